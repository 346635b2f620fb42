// Fixed-capacity lists of singular-point candidates and points: block or pixel positions with
// a type (1 core opening downwards, 2 core opening upwards, 3 delta).
#pragma once

#include <array>

namespace tavrin {

enum SingularType : int { kSingularTaken = 0, kCoreDown = 1, kCoreUp = 2, kDelta = 3 };

struct SingularCandidates {
    static constexpr int kCapacity = 100;
    int count = 0;
    std::array<int, kCapacity> column{}, row{}, type{};

    // A full list keeps its entries and drops the new one: on a large noisy image the first
    // entries in scan order are kept. Returns false when dropped.
    bool Append(int c, int r, int t) {
        if (count >= kCapacity) return false;
        column[count] = c;
        row[count] = r;
        type[count] = t;
        ++count;
        return true;
    }
};

}  // namespace tavrin
