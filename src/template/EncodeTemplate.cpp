/*
 * Turns the labels 3 and 5 of the skeleton into template bytes by way of a fixed array of
 * candidates. The scan fills the array, the two filters only flag entries, and the survivors are
 * then packed to the front. Two sorts follow: the first, by distance from the reference point,
 * decides which minutiae stay, and the second orders those by x. The overload for ExtractorState
 * gathers the input and hands over to the main one.
 */
#include "template/EncodeTemplate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "template/EncodeDirection.h"
#include "template/FeatureTemplate.h"

namespace tavrin {

namespace {

struct Candidate {
    Minutia m;
    bool removed = false;
    std::int64_t key = 0;  // squared distance from the reference point
};

// The 15 x 15 window round (x, y), clipped to the image, touches no block without direction.
bool WindowHasDirection(const EncoderInput &in, int x, int y) {
    const int h = in.geometry.paddedHeight, w = in.geometry.paddedWidth;
    const int r0 = std::max(y - 7, 0) / 8, r1 = std::min(y + 7, h - 1) / 8;
    const int c0 = std::max(x - 7, 0) / 8, c1 = std::min(x + 7, w - 1) / 8;
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            if (!in.blockDirection.contains(c, r) || in.blockDirection.at(c, r) >= 8) return false;
    return true;
}

// The reliability map is read at half resolution, so pixel (101, 60) uses entry (50, 30). A point
// outside the map counts as unreliable.
bool Reliable(const EncoderInput &in, int x, int y) {
    const int hx = x >> 1, hy = y >> 1;
    return in.reliabilityMap.contains(hx, hy) && in.reliabilityMap.at(hx, hy) <= 220;
}

// Bit j set where row[x + j] is a ridge ending (3) or a bifurcation (5), for j < 16.
unsigned MinutiaLabels16(const std::uint8_t *row, int x) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(3)), _mm_cmpeq_epi8(v, _mm_set1_epi8(5)))));
#else
    unsigned bits = 0;
    for (int j = 0; j < 16; ++j) bits |= static_cast<unsigned>(row[x + j] == 3 || row[x + j] == 5) << j;
    return bits;
#endif
}

int ScanCandidates(const EncoderInput &in, ByteMap skeleton, Candidate *list) {
    const ExtractionGeometry &g = in.geometry;
    int count = 0;
    const int last = g.paddedWidth - 10;  // columns 9 .. last
    for (int y = 9; y <= g.paddedHeight - 10; ++y) {
        const std::uint8_t *row = skeleton.row(y);
        // Sixteen columns at a time are passed over while none holds a minutia label.
        for (int x = 9; x <= last; ++x) {
            // A full window must end at or before last: with last = 40, x = 25 still reads 25..40,
            // and from x = 26 the columns are tested one by one.
            if (x + 16 <= last + 1) {
                const unsigned labels = MinutiaLabels16(row, x);
                if (labels == 0) {
                    x += 15;
                    continue;
                }
                // Jumps to the lowest set bit: labels 0x28 at x = 9 lead to column 12, and the
                // next window starts at 13, so the label at column 14 is still found.
                x += __builtin_ctz(labels);
            }
            const std::uint8_t v = row[x];
            if (v != 3 && v != 5) continue;
            // These tests come before the ridge tracing, which is then spent only on points that
            // can be kept. Once the list is full, later points in row order are passed over.
            if (count >= kMaxEncoderCandidates || !WindowHasDirection(in, x, y) || !Reliable(in, x, y)) continue;
            const int dir = FindMinutiaDirection(skeleton, x, y);
            if (dir < 0 || dir >= 128) continue;
            Candidate &c = list[count++];
            c.m.direction = dir;
            c.m.type = v == 3 ? kRidgeEnding : kBifurcation;
            // Coordinates count from the centre of the unpadded image: x = 140 with padLeft 4 and
            // width 256 gives 8.
            c.m.x = x - g.padLeft - g.width / 2;
            c.m.y = y - g.padTop - g.height / 2;
            c.removed = false;
            // The reference point is in input-image pixels, so only the padding comes off here,
            // not the half size.
            const std::int64_t kx = x - g.padLeft - in.refX, ky = y - g.padTop - in.refY;
            c.key = kx * kx + ky * ky;
        }
    }
    return count;
}

// More than two other candidates within 15 pixels: all of them are a cluster.
void FilterClusters(Candidate *list, int count) {
    // Neighbours count whether or not they are crowded themselves, so the outcome does not depend
    // on list order. A point with just two neighbours stays, even beside a crowded one.
    bool crowded[kMaxEncoderCandidates] = {};
    for (int i = 0; i < count; ++i) {
        int near = 0;
        for (int j = 0; j < count; ++j) {
            if (j == i) continue;
            const int dx = list[i].m.x - list[j].m.x, dy = list[i].m.y - list[j].m.y;
            if (std::abs(dy) <= 15 && PairDistance(dx, dy) <= 15) ++near;
        }
        crowded[i] = near > 2;
    }
    for (int i = 0; i < count; ++i)
        if (crowded[i]) list[i].removed = true;
}

// Greedy in list order, and a removed entry takes no further one with it: if 0 and 1 are opposed
// and 1 and 2 as well, 0 and 1 go and 2 stays.
void FilterOpposedPairs(Candidate *list, int count) {
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < count && !list[i].removed; ++j) {
            if (j == i || list[j].removed) continue;
            if (IsOpposedPair(list[i].m, list[j].m)) list[i].removed = list[j].removed = true;
        }
}

}  // namespace

bool IsOpposedPair(const Minutia &a, const Minutia &b) {
    const int dx = a.x - b.x, dy = a.y - b.y;
    if (std::abs(dy) > 10) return false;
    const int d = PairDistance(dx, dy);
    if (d > 10) return false;
    if ((a.type == kRidgeEnding || b.type == kRidgeEnding) && d > 5) return false;
    // Brings the difference into 0..127, since % keeps the sign: 5 - 70 = -65 becomes 63, one step
    // from opposite. Accepted are 54..74, the same range whichever minutia comes first.
    const int delta = ((a.direction - b.direction) % 128 + 128) % 128;
    return std::abs(delta - 64) < 11;
}

int EncodeTemplate(const EncoderInput &in, ByteMap skeleton, std::uint8_t *out) {
    const ExtractionGeometry &g = in.geometry;
    if (out == nullptr || in.templateSize < kHeaderSize || skeleton.empty() || skeleton.width != g.paddedWidth ||
        skeleton.height != g.paddedHeight || in.maxMinutiae < 0)
        return kNoTemplate;
    std::memset(out, 0, static_cast<std::size_t>(in.templateSize));

    Candidate list[kMaxEncoderCandidates];
    int count = ScanCandidates(in, skeleton, list);
    FilterClusters(list, count);
    FilterOpposedPairs(list, count);
    int alive = 0;
    for (int i = 0; i < count; ++i)
        if (!list[i].removed) list[alive++] = list[i];
    count = alive;

    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (list[j].key < list[i].key) std::swap(list[i], list[j]);
    // Never more than the layout and the buffer hold.
    int keep = std::min({count, in.maxMinutiae, 255});
    while (keep > 0 && MinutiaOffset(keep - 1, in.maxMinutiae) + kMinutiaBytes > in.templateSize) --keep;
    // Only the kept entries are reordered, so this sort cannot change the choice made by distance.
    for (int i = 0; i < keep; ++i)
        for (int j = i + 1; j < keep; ++j)
            if (list[j].m.x > list[i].m.x) std::swap(list[i], list[j]);

    WriteU16LE(out + kOffReferenceX, static_cast<std::uint16_t>(static_cast<std::int16_t>(in.refX)));
    WriteU16LE(out + kOffReferenceY, static_cast<std::uint16_t>(static_cast<std::int16_t>(in.refY)));
    out[kOffCount] = static_cast<std::uint8_t>(keep);
    WriteU16LE(out + kOffHalfWidth, static_cast<std::uint16_t>(g.width / 2));
    WriteU16LE(out + kOffHalfHeight, static_cast<std::uint16_t>(g.height / 2));
    out[kOffCapacity] = static_cast<std::uint8_t>(in.maxMinutiae);
    // Has to follow the header writes: in the compact layout minutiae from index 56 on occupy
    // header bytes, and index 57, at offset 4, replaces the reference x.
    for (int i = 0; i < keep; ++i) EncodeMinutia(list[i].m, out + MinutiaOffset(i, in.maxMinutiae));
    return keep;
}

int EncodeTemplate(const ExtractorState &state, ByteMap skeletonImage, ConstByteMap reliabilityMap, int refX, int refY) {
    if (state.configured == 0 || state.templateBuffer == nullptr || state.blockDirection == nullptr) return kNoTemplate;
    EncoderInput in;
    in.geometry = state.geometry;
    in.maxMinutiae = state.maxMinutiae;
    in.templateSize = state.templateSize;
    in.blockDirection = ConstByteMap{state.blockDirection, state.geometry.blockColumns, state.geometry.blockRows};
    in.reliabilityMap = reliabilityMap;
    in.refX = refX;
    in.refY = refY;
    return EncodeTemplate(in, skeletonImage, state.templateBuffer);
}

}  // namespace tavrin
