// Ridge walks over a labelled skeleton. A path starts with two entries (both the start
// point, or a feature point and one of its neighbours) and grows at index n.
#pragma once

#include "common/ByteMap.h"
#include "minutiae/Skeleton.h"

namespace tavrin {

struct RidgePath {
    static constexpr int kCapacity = 16;  // tracing stops at 13 points, the spur walk at 16
    SkeletonPoint p[kCapacity];
    int n = 0;

    void Start(SkeletonPoint a) { Start(a, a); }
    void Start(SkeletonPoint a, SkeletonPoint b) {
        p[0] = a;
        p[1] = b;
        n = 2;
    }
    SkeletonPoint Last() const { return p[n - 1]; }
};

// Longest path a trace builds: start entries plus 11 steps.
constexpr int kTraceLimit = 13;

// Follows the ridge from the path's last point while it runs through ordinary pixels (code 1),
// at most 11 steps; the first pixel of another code is included. Returns 0 on a dead end,
// else 1 when the last point differs from the start point (0 when it does not).
int TraceRidge(ConstByteMap image, RidgePath &path);

// The walk behind TraceRidge and TraceBranch (alongBranch: the branch rules).
int TraceRidgeWalk(ConstByteMap image, RidgePath &path, bool alongBranch);

}  // namespace tavrin
