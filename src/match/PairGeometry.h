// The measured pairs of one template: for minutiae i and j the distance and the table angle
// (the angle of the cell of |dx|, |dy|, before the signs turn it) that MatchDistance gives
// for the vector between them. Both are the same for i -> j and j -> i; the direction of
// either vector follows from the table angle and the signs of its sides. The nearest search
// measures each pair once into it, both ways, for every pair less than 220 columns and 320
// rows apart, and then selects each minutia's neighbours from its row. Every other entry
// holds kUnmeasured (the diagonal too).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "match/MatchTypes.h"

namespace tavrin {

struct PairGeometry {
    static constexpr std::uint16_t kUnmeasured = 0xFFFF;  // above every measured distance
    // Rows of n rounded up to whole blocks of eight, plus one block: a block of eight stored
    // at any column below n stays inside its row. At most 256 rows of 264 entries (about
    // 200 KB for a table of 255 minutiae).
    static constexpr int Stride(int n) { return ((n + 7) & ~7) + 8; }

    int count = 0;
    int stride = 0;
    // Rows of the largest table seen so far (whole blocks of rows): grown once, then reused.
    std::vector<std::uint16_t> distance;
    std::vector<std::uint8_t> angle;

    // Every pair of an n-minutia table unmeasured (the whole rows, padding included).
    void Reset(int n) {
        count = n;
        stride = Stride(n);
        const std::size_t cells = static_cast<std::size_t>((n + 7) & ~7) * static_cast<std::size_t>(stride);
        if (distance.size() < cells) {
            distance.resize(cells);
            angle.resize(cells);
        }
        std::memset(distance.data(), 0xFF, sizeof(std::uint16_t) * static_cast<std::size_t>(n) * static_cast<std::size_t>(stride));
    }
    // Rows 0 .. n rounded up to a multiple of eight, minus one, may be written.
    std::uint16_t *DistanceRow(int i) { return distance.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(stride); }
    std::uint8_t *AngleRow(int i) { return angle.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(stride); }
    const std::uint16_t *DistanceRow(int i) const {
        return distance.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(stride);
    }
    const std::uint8_t *AngleRow(int i) const {
        return angle.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(stride);
    }
};

}  // namespace tavrin
