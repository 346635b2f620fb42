/*
 * Counts the plain ridge pixels in the 8 x 8 skeleton square of each candidate, then walks the
 * square again up to the middle one. Records in other states are skipped, so the states must be
 * set before this runs.
 */
#include "minutiae/PlaceBlockPoints.h"

#include <algorithm>

#include "minutiae/Skeleton.h"

namespace tavrin {

void PlaceBlockPoints(ConstByteMap skeleton, CentreCandidateMap records) {
    for (int r = 0; r < records.height; ++r) {
        for (int c = 0; c < records.width; ++c) {
            CentreCandidate &rec = records.at(c, r);
            if (rec.state != kCentreCandidate) continue;
            const int x0 = 8 * c, x1 = std::min(8 * c + 8, skeleton.width);
            const int y0 = 8 * r, y1 = std::min(8 * r + 8, skeleton.height);
            int count = 0;
            for (int x = x0; x < x1; ++x)
                for (int y = y0; y < y1; ++y) count += skeleton.at(x, y) == kSkelRidge;
            if (count < 4) {
                rec.state = kCentreRejected;
                continue;
            }
            // Of 5 pixels the third is taken, of 4 the second; the count cannot change between the
            // walks, so a point is found.
            const int wanted = (count + 1) / 2;
            int seen = 0;
            for (int x = x0; x < x1 && seen < wanted; ++x)
                for (int y = y0; y < y1 && seen < wanted; ++y)
                    if (skeleton.at(x, y) == kSkelRidge && ++seen == wanted) {
                        rec.pointColumn = x;
                        rec.pointRow = y;
                    }
        }
    }
}

}  // namespace tavrin
