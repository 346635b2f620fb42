/*
 * Extends a path one ridge pixel at a time, taking the first usable neighbour in table order,
 * until no neighbour is left, the code changes, the border is met or the path is full.
 */
#include "minutiae/TraceRidge.h"

#include <cstdlib>

namespace tavrin {

int TraceRidgeWalk(ConstByteMap image, RidgePath &path, bool alongBranch) {
    for (;;) {
        const SkeletonPoint last = path.Last();
        // The path must already hold two entries; the one before the last bars a step straight
        // back.
        const SkeletonPoint before = path.p[path.n - 2];
        bool appended = false;
        for (int k = 0; k < 8; ++k) {
            const SkeletonPoint q{last.x + kTraceDx[k], last.y + kTraceDy[k]};
            if (!image.contains(q.x, q.y) || !IsRidge(image.at(q.x, q.y)) || q == before) continue;
            // Along a branch the walk never cuts back across a corner of the point before.
            if (alongBranch && std::abs(q.x - before.x) + std::abs(q.y - before.y) == 1) continue;
            path.p[path.n++] = q;
            appended = true;
            break;
        }
        const SkeletonPoint end = path.Last();
        if (alongBranch && appended && image.at(end.x, end.y) == kSkelBifurcation) return 2;
        // A point on the outermost row or column is dropped again, so a path begun with two equal
        // entries that gets no further returns 0.
        if (end.x < 1 || end.x > image.width - 2 || end.y < 1 || end.y > image.height - 2) {
            --path.n;
            return path.Last() == path.p[0] ? 0 : 1;
        }
        if (!appended) return 0;
        if (image.at(end.x, end.y) != kSkelRidge || path.n >= kTraceLimit) return end == path.p[0] ? 0 : 1;
    }
}

int TraceRidge(ConstByteMap image, RidgePath &path) { return TraceRidgeWalk(image, path, false); }

}  // namespace tavrin
