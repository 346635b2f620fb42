// Shared vocabulary of the skeleton stages: pixel points, rectangular regions and the two
// neighbour orders. Skeleton codes: 0 none, 1 ordinary ridge pixel, 3 ridge ending,
// 5 bifurcation, 9 crossing; neighbour tests look at bit 0 only.
#pragma once

#include <cstdint>

#include "common/ByteMap.h"

namespace tavrin {

struct SkeletonPoint {
    int x = 0;  // column
    int y = 0;  // row
    friend constexpr bool operator==(SkeletonPoint a, SkeletonPoint b) { return a.x == b.x && a.y == b.y; }
};

// Rectangle x0 <= x < x1, y0 <= y < y1.
struct SkeletonRegion {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Skeleton codes.
constexpr std::uint8_t kSkelNone = 0;
constexpr std::uint8_t kSkelRidge = 1;
constexpr std::uint8_t kSkelEnding = 3;
constexpr std::uint8_t kSkelBifurcation = 5;
constexpr std::uint8_t kSkelCrossing = 9;

// Ring order k = 0..7: R, UR, U, UL, L, DL, D, DR as (column, row) offsets, rows downwards.
constexpr int kRingDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kRingDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};

// Tracing order: the 4-neighbours R, U, L, D first, then the diagonals UR, UL, DL, DR.
constexpr int kTraceDx[8] = {1, 0, -1, 0, 1, -1, -1, 1};
constexpr int kTraceDy[8] = {0, -1, 0, 1, -1, -1, 1, 1};

inline bool IsRidge(std::uint8_t v) { return (v & 1) != 0; }

// Working area of a padded skeleton: the map less its 8-pixel frame.
inline SkeletonRegion WorkingArea(ConstByteMap image) { return {8, 8, image.width - 8, image.height - 8}; }

// Removal of a feature point by one degree: an ending disappears, a bifurcation becomes an
// ordinary ridge pixel, a crossing a bifurcation; other values stay.
inline std::uint8_t Demote(std::uint8_t v) {
    switch (v) {
        case kSkelEnding: return kSkelNone;
        case kSkelBifurcation: return kSkelRidge;
        case kSkelCrossing: return kSkelBifurcation;
        default: return v;
    }
}

}  // namespace tavrin
