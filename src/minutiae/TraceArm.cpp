/*
 * Walks greedily from the start, marking pixels as it goes so that none it has marked is entered
 * again, and returns the last position together with the marked pixels.
 */
#include "minutiae/TraceArm.h"

namespace tavrin {

ArmTrace TraceArm(ConstByteMap skeleton, SkeletonPoint start, ByteMap markMap) {
    ArmTrace arm;
    SkeletonPoint cur = start;
    for (int step = 0; step < ArmTrace::kMaxSteps; ++step) {
        bool moved = false, ended = false;
        for (int dx = -1; dx <= 1 && !moved; ++dx)
            for (int dy = -1; dy <= 1 && !moved; ++dy) {
                if (dx == 0 && dy == 0) continue;
                const int x = cur.x + dx, y = cur.y + dy;
                // The start is not marked here, so the walk can step back onto it unless the
                // caller has marked it.
                if (!skeleton.contains(x, y) || !markMap.contains(x, y) || markMap.at(x, y) != 0) continue;
                const std::uint8_t v = skeleton.at(x, y);
                if (v != kSkelRidge && v != kSkelEnding && v != kSkelBifurcation) continue;
                cur = {x, y};
                ++arm.length;
                moved = true;
                if (v == kSkelEnding) {
                    ended = true;
                } else {
                    // The length is at most 31, so the mark is never 0 and the pixel counts as
                    // taken.
                    markMap.at(x, y) = static_cast<std::uint8_t>(arm.length & 0xFF);
                    arm.marked[arm.markedCount++] = cur;
                }
            }
        if (!moved || ended) break;
    }
    arm.end = cur;
    return arm;
}

}  // namespace tavrin
