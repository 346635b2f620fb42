// Singular-point candidates of the quality rating: block positions with a type, a template
// misfit as score, a flag for rough surroundings and the roughness of the block.
#pragma once

#include <array>

namespace tavrin {

// One candidate (block column and row) or, after refinement, one point (full-resolution
// pixel column and row). type: 1 core opening downwards, 2 core opening upwards, 3 delta.
struct QualityCandidate {
    int column = 0;
    int row = 0;
    int type = 0;
    int score = 0;      // template misfit, lower is better
    int flag = 0;       // 1 when both block maps are rough round the block
    int roughness = 0;  // fine + coarse roughness of the block
};

struct QualityCandidateList {
    static constexpr int kCapacity = 100;
    int count = 0;
    std::array<QualityCandidate, kCapacity> entries{};

    // A full list keeps its entries: the first ones in scan order win.
    void Append(const QualityCandidate &c) {
        if (count < kCapacity) entries[count++] = c;
    }
    bool Full() const { return count >= kCapacity; }
};

}  // namespace tavrin
