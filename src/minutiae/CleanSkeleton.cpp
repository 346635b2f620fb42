#include "minutiae/CleanSkeleton.h"

#include <algorithm>

#include "common/WideVectors.h"

namespace tavrin {

namespace {

#if TAVRIN_HAS_WIDE
// Ridge bits (low bits) of thirty-two pixels from q, one per mask bit.
TAVRIN_WIDE inline unsigned RidgeBits(const std::uint8_t *q) {
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_slli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(q)), 7)));
}

// Thirty-two pixels x .. x + 31 of a row. A pixel's rule reads its left neighbour as it stands
// after that neighbour's own turn, and everything else as it stands before the row's turn
// (the row above is done, the row below and the pixels to the right are not). Whether a pixel
// is still a ridge afterwards is then a function of one bit, the left neighbour's outcome;
// composing these functions over the group, doubling the span each step, gives every
// pixel's outcome at once, from the outcome of the pixel before the group.
TAVRIN_WIDE void CleanGroupWide(const std::uint8_t *up, std::uint8_t *cur, const std::uint8_t *dn, int x) {
    const unsigned ridge = RidgeBits(cur + x);
    if (ridge == 0) return;
    const unsigned r = RidgeBits(cur + x + 1);
    const unsigned u = RidgeBits(up + x), ul = RidgeBits(up + x - 1), ur = RidgeBits(up + x + 1);
    const unsigned d = RidgeBits(dn + x), dl = RidgeBits(dn + x - 1), dr = RidgeBits(dn + x + 1);
    const unsigned withLeft = (u & ~dr) | (d & ~ur);         // cleared with a ridge on the left
    const unsigned right = r & ((d & ~ul) | (u & ~dl));      // cleared whatever the left
    const unsigned three = u & r & d, two = (u & r) | (u & d) | (r & d);  // of l + u + r + d >= 3
    unsigned f0 = ridge & ~(right | three);                  // still a ridge after a non-ridge on the left
    unsigned f1 = ridge & ~(withLeft | right | two);         // still a ridge after a ridge on the left
    for (int span = 1; span < 32; span *= 2) {
        const unsigned g0 = f0 << span, g1 = (f1 << span) | ((1u << span) - 1);  // identity before the group
        const unsigned h0 = (g0 & f1) | (~g0 & f0), h1 = (g1 & f1) | (~g1 & f0);
        f0 = h0;
        f1 = h1;
    }
    const unsigned after = (cur[x - 1] & 1) ? f1 : f0;  // the pixel before the group is done
    for (unsigned cleared = ridge & ~after; cleared; cleared &= cleared - 1) cur[x + __builtin_ctz(cleared)] = 0;
}
#endif

}  // namespace

void CleanSkeleton(ByteMap image, SkeletonRegion region) {
    const int x0 = std::max(region.x0, 1), x1 = std::min(region.x1, image.width - 1);
    const int y0 = std::max(region.y0, 1), y1 = std::min(region.y1, image.height - 1);
    [[maybe_unused]] const bool wide = WideVectorsAvailable();
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t *up = image.row(y - 1);
        std::uint8_t *cur = image.row(y);
        const std::uint8_t *dn = image.row(y + 1);
        int x = x0;
#if TAVRIN_HAS_WIDE
        // Loads reach x + 32, inside the row while x + 32 < width; x1 <= width - 1.
        if (wide)
            for (; x + 32 <= x1; x += 32) CleanGroupWide(up, cur, dn, x);
#endif
        for (; x < x1; ++x) {
            if (!IsRidge(cur[x])) continue;
            const bool l = IsRidge(cur[x - 1]), r = IsRidge(cur[x + 1]);
            const bool u = IsRidge(up[x]), d = IsRidge(dn[x]);
            const bool ul = IsRidge(up[x - 1]), ur = IsRidge(up[x + 1]);
            const bool dl = IsRidge(dn[x - 1]), dr = IsRidge(dn[x + 1]);
            if (l && ((u && !dr) || (d && !ur))) {
                cur[x] = 0;
            } else if (r && ((d && !ul) || (u && !dl))) {
                cur[x] = 0;
            } else if (l + u + r + d >= 3) {
                cur[x] = 0;
            }
        }
    }
}

}  // namespace tavrin
