/*
 * Finds a minutia's direction by walking along the nonzero pixels that lead away from it and
 * taking the angle to where the walk stops. Code 3 gets one walk; code 5 gets three, whose angles
 * are reduced to one by bisecting the closest pair. Bit 0x80 marks visited pixels in the image
 * itself during a call and is cleared before it returns, so pixel codes must stay below 0x80.
 */
#include "template/EncodeDirection.h"

#include <cstdlib>

#include "template/FeatureTemplate.h"

namespace tavrin {

namespace {

constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kDy[8] = {0, -1, -1, -1, 0, 1, 1, 1};
constexpr std::uint8_t kVisit = 0x80;
constexpr int kEndingLimit = 15;
constexpr int kBranchLimit = 20;

// Angles wrap at 128, so a difference of 118 folds to 10.
int Fold(int d) { return d > 64 ? 128 - d : d; }

}  // namespace

// The caller marks the points already in xs and ys, or the walk could turn back onto them; only
// points added here are unmarked at the end.
int TraceEncoderRidge(ByteMap img, int *xs, int *ys, int count, int limit) {
    const int first = count;
    bool deadEnd = false;
    for (;;) {
        const int lx = xs[count - 1], ly = ys[count - 1];
        int k = 0;
        for (; k < 8; ++k) {
            const int x = lx + kDx[k], y = ly + kDy[k];
            if (!img.contains(x, y)) continue;
            const std::uint8_t v = img.at(x, y);
            if (v != 0 && v < kVisit) break;
        }
        if (k == 8) {
            deadEnd = true;
            break;
        }
        const int x = lx + kDx[k], y = ly + kDy[k];
        xs[count] = x;
        ys[count] = y;
        ++count;
        std::uint8_t &v = img.at(x, y);
        v |= kVisit;
        // Index `limit` is the last one written, so the arrays need limit + 1 entries.
        if (count > limit || (v & 0x7F) != 1) break;
    }
    for (int i = first; i < count; ++i) img.at(xs[i], ys[i]) &= 0x7F;
    return deadEnd && count <= 10 ? 0 : count;
}

int BifurcationDirection(int a1, int a2, int a3) {
    const int d12 = Fold(std::abs(a1 - a2)), d23 = Fold(std::abs(a2 - a3)), d13 = Fold(std::abs(a1 - a3));
    int p = a1, q = a2;
    // On ties the later test wins.
    if (d12 <= d23 && d12 <= d13) p = a1, q = a2;
    if (d23 <= d12 && d23 <= d13) p = a2, q = a3;
    if (d13 <= d12 && d13 <= d23) p = a3, q = a1;
    const int diff = std::abs(p - q);
    if (diff < 64) return (p + q) >> 1;
    // The pair straddles the wrap: for 10 and 120, half of 18 is added to 120, and 129 wraps to 1.
    int dir = ((128 - diff) >> 1) + (p >= 64 ? p : q);
    if (dir >= 128) dir -= 128;
    return dir;
}

int FindMinutiaDirection(ByteMap img, int x, int y) {
    if (!img.contains(x, y)) return -1;
    std::uint8_t &centre = img.at(x, y);
    const std::uint8_t code = centre;
    int xs[kBranchLimit + 1], ys[kBranchLimit + 1];
    if (code == 3) {
        centre |= kVisit;
        xs[0] = x;
        ys[0] = y;
        const int n = TraceEncoderRidge(img, xs, ys, 1, kEndingLimit);
        centre = code;
        if (n == 0) return -1;
        return PairAngle(xs[n - 1] - x, ys[n - 1] - y);
    }
    if (code != 5) return -1;

    centre |= kVisit;
    int bx[3], by[3], found = 0;
    for (int k = 0; k < 8 && found < 3; ++k) {
        const int nx = x + kDx[k], ny = y + kDy[k];
        if (!img.contains(nx, ny) || img.at(nx, ny) == 0) continue;
        bx[found] = nx;
        by[found] = ny;
        // Marking all the branches before the first walk keeps each walk from stepping into a
        // sibling's first pixel.
        img.at(nx, ny) |= kVisit;
        ++found;
    }
    int angle[3];
    bool ok = found == 3;
    for (int b = 0; b < 3 && ok; ++b) {
        xs[0] = x;
        ys[0] = y;
        xs[1] = bx[b];
        ys[1] = by[b];
        const int n = TraceEncoderRidge(img, xs, ys, 2, kBranchLimit);
        if (n == 0) ok = false;
        else angle[b] = PairAngle(xs[n - 1] - x, ys[n - 1] - y);
    }
    // The marks go whichever way the candidate ends.
    for (int b = 0; b < found; ++b) img.at(bx[b], by[b]) &= 0x7F;
    centre = code;
    if (!ok) return -1;
    return BifurcationDirection(angle[0], angle[1], angle[2]);
}

}  // namespace tavrin
