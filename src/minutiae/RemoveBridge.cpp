/*
 * Measures the direction of each branch over its first pixels and compares the three pairwise. A
 * branch lying across both others is tried first as a bridge; if it does not end at a bifurcation,
 * control falls through to the side branch rule, which needs exactly one branch that does.
 */
#include "minutiae/RemoveBridge.h"

#include <algorithm>
#include <cstdlib>

#include "minutiae/RidgeAngle.h"

namespace tavrin {

namespace {

// Directions 170 and -170 differ by 340, which folds to the true 20 degrees.
int Fold(int d) { return d > 180 ? 360 - d : d; }
bool Across(int d) { return d >= 45 && d <= 135; }

std::uint8_t &At(ByteMap image, SkeletonPoint p) { return image.at(p.x, p.y); }

}  // namespace

int RemoveBridge(ByteMap image, const RidgePath branches[3]) {
    int angle[3];
    for (int b = 0; b < 3; ++b) {
        const RidgePath &path = branches[b];
        // Requires at least two points in the path; longer paths are measured only as far as p[8].
        const int m = std::min(path.n - 1, 8);
        angle[b] = StepDegrees(path.p[1], path.p[m]);
    }
    const int d01 = Fold(std::abs(angle[0] - angle[1]));
    const int d12 = Fold(std::abs(angle[1] - angle[2]));
    const int d20 = Fold(std::abs(angle[2] - angle[0]));
    const SkeletonPoint bif = branches[0].p[0];

    int across = -1;
    if (Across(d20) && Across(d01)) across = 0;
    else if (Across(d01) && Across(d12)) across = 1;
    else if (Across(d12) && Across(d20)) across = 2;
    if (across >= 0) {
        const RidgePath &path = branches[across];
        if (At(image, path.Last()) == kSkelBifurcation) {
            At(image, bif) = kSkelRidge;
            for (int i = 1; i <= path.n - 2; ++i) At(image, path.p[i]) = 0;
            std::uint8_t &end = At(image, path.Last());
            end = Demote(end);
            return 1;
        }
    }

    int side = -1, reaching = 0;
    for (int b = 0; b < 3; ++b) {
        if (At(image, branches[b].Last()) == kSkelBifurcation) {
            side = b;
            ++reaching;
        }
    }
    if (reaching != 1) return 0;
    // With the other branches at 0 and 180 and this one at 30, the sum is 30 + 150 = 180, within
    // 151 to 209.
    const int s = side == 0 ? d20 + d01 : side == 1 ? d01 + d12 : d12 + d20;
    if (s < 151 || s > 209) return 1;
    const RidgePath &path = branches[side];
    for (int i = 1; i <= path.n - 3; ++i) At(image, path.p[i]) = 0;
    At(image, bif) = kSkelRidge;
    At(image, path.Last()) = kSkelRidge;
    return 1;
}

}  // namespace tavrin
