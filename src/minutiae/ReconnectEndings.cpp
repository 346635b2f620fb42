/*
 * Scans a region for ridge endings and tries to join each to another ending nearby. Possible
 * partners are gathered from a window, sorted by squared distance and tested in that order for
 * facing direction, mutual choice and a clear gap; the first to pass all three is joined. A join
 * rewrites the image at once, so the endings scanned later see its result.
 */
#include "minutiae/ReconnectEndings.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "minutiae/CleanSkeleton.h"
#include "minutiae/DrawRidgeLine.h"
#include "minutiae/EndingDirection.h"
#include "minutiae/IsGapClear.h"
#include "minutiae/IsMutualPartner.h"
#include "minutiae/LabelCrossings.h"

namespace tavrin {

namespace {

constexpr int kWindow = 10;
constexpr int kMaxCandidates = 20;

struct Candidate {
    SkeletonPoint p;
    int d2;
};

// Bit i: pixel (x0 + i, y) is an ending, for x0 <= x0 + i <= x1 (at most 32 columns).
unsigned EndingsOf(ConstByteMap image, int x0, int x1, int y) {
    if (x1 < x0) return 0;
    const std::uint8_t *p = image.row(y) + x0;
    const int n = x1 - x0 + 1;
    // A shift by 32 would be undefined, hence the separate full mask. The vector loads below may
    // run on into the next row, and this mask drops those columns.
    const unsigned within = n >= 32 ? ~0u : (1u << n) - 1;
#if defined(__SSE2__)
    if (static_cast<std::size_t>(y) * image.width + x0 + 32 <= image.size()) {  // two loads of sixteen stay in the map
        const __m128i ending = _mm_set1_epi8(static_cast<char>(kSkelEnding));
        const unsigned lo = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), ending)));
        const unsigned hi = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16)), ending)));
        return (lo | hi << 16) & within;
    }
#endif
    unsigned found = 0;
    for (int i = 0; i < n && i < 32; ++i) found |= static_cast<unsigned>(p[i] == kSkelEnding) << i;
    return found;
}

// Tries to join the ending e to one of the endings around it; true when joined.
bool JoinEnding(ByteMap image, SkeletonPoint e) {
    Candidate list[kMaxCandidates];
    int count = 0;
    // Partners must lie at least 8 pixels inside the image. The window spans at most 21 columns,
    // so a row of it fits the 32 bits of EndingsOf.
    const int x0 = std::max(e.x - kWindow, 8), x1 = std::min(e.x + kWindow, image.width - 9);
    const int y0 = std::max(e.y - kWindow, 8), y1 = std::min(e.y + kWindow, image.height - 9);
    for (int y = y0; y <= y1 && count < kMaxCandidates; ++y) {
        unsigned found = EndingsOf(image, x0, x1, y);
        // The ending must not be its own partner at distance 0. The range test keeps the shift
        // valid when e itself lies outside the clipped window.
        if (y == e.y && e.x >= x0 && e.x <= x1) found &= ~(1u << (e.x - x0));
        for (; found && count < kMaxCandidates; found &= found - 1) {
            const int x = x0 + __builtin_ctz(found);
            list[count++] = {{x, y}, (e.x - x) * (e.x - x) + (e.y - y) * (e.y - y)};
        }
    }
    if (count == 0) return false;
    // Exchange sort; equal distances may swap places, and that order is the one used.
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (list[j].d2 < list[i].d2) std::swap(list[i], list[j]);

    const EndingDirectionResult de = EndingDirection(image, e);
    if (!de.ok) return false;
    for (int i = 0; i < count; ++i) {
        const SkeletonPoint q = list[i].p;
        const EndingDirectionResult dq = EndingDirection(image, q);
        if (!dq.ok) continue;
        // Directions 10 and 200 differ by 190, 10 away from opposite, and pass; 10 and 100 are 90
        // away and fail.
        if (!EndingsFace(de.degrees, dq.degrees)) continue;
        if (IsMutualPartner(image, e, q) != 1 || IsGapClear(image, e, q) != 2) continue;
        DrawRidgeLine(image, e, q);
        image.at(e.x, e.y) = kSkelRidge;
        image.at(q.x, q.y) = kSkelRidge;
        const SkeletonRegion box{std::min(e.x, q.x), std::min(e.y, q.y), std::max(e.x, q.x), std::max(e.y, q.y)};
        CleanSkeleton(image, box);
        LabelCrossings(image, box);
        // Stop after one join: the list and the direction of e were taken from the image before
        // the line was drawn.
        return true;
    }
    return false;
}

}  // namespace

// The region's x1 and y1 are exclusive, and a region reaching past the image is clipped.
void ReconnectEndings(ByteMap image, SkeletonRegion region) {
    const int x0 = std::max(region.x0, 0), x1 = std::min(region.x1, image.width);
    const int y0 = std::max(region.y0, 0), y1 = std::min(region.y1, image.height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (image.at(x, y) == kSkelEnding) JoinEnding(image, {x, y});
}

}  // namespace tavrin
