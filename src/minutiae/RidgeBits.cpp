#include "minutiae/RidgeBits.h"

#include <algorithm>
#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrin {

namespace {

using Word = std::uint64_t;

constexpr int kFrame = 8;
constexpr Word kEvenBits = 0x5555555555555555ull;

// Bit j: the pixel left (right) of column 64i + j of the row.
inline Word FromLeft(const Word *row, int i) { return (row[i] << 1) | (row[i - 1] >> 63); }
inline Word FromRight(const Word *row, int i) { return (row[i] >> 1) | (row[i + 1] << 63); }

// Bits lo .. hi - 1 of a word (0 <= lo <= hi <= 64).
inline Word Span(int lo, int hi) {
    if (lo >= hi) return 0;
    const Word upTo = hi >= 64 ? ~Word{0} : (Word{1} << hi) - 1;
    return upTo & ~((Word{1} << lo) - 1);
}

// A row resolved from left to right, where pixel j follows rule f1 when pixel j - 1 came out
// set and rule f0 when it did not (bit -1 is `carry`): every pixel's outcome at once. Where
// the two rules agree, or the pixel before can only come out clear, the outcome is f0;
// otherwise the functions "outcome of j given the outcome of j - 1" are composed over all
// earlier pixels, doubling the span each step.
inline Word Resolve(Word f0, Word f1, Word carry) {
    if (((f0 ^ f1) & (((f0 | f1) << 1) | carry)) == 0) return f0;
    for (int span = 1; span < 64; span *= 2) {
        const Word g0 = f0 << span, g1 = (f1 << span) | ((Word{1} << span) - 1);  // identity before the word
        const Word h0 = (g0 & f1) | (~g0 & f0), h1 = (g1 & f1) | (~g1 & f0);
        f0 = h0;
        f1 = h1;
    }
    return carry ? f1 : f0;
}

// Resolve with f1 = 0: pixel j comes out set when f_j is and pixel j - 1 did not, so every run
// of set bits in f gives its first, third, fifth ... pixel. A run's first bit follows a clear
// one (or the carry); adding its bit to the run clears the runs that start on an even bit.
inline Word Alternate(Word f, Word carry) {
    const Word starts = f & ~((f << 1) | carry);
    const Word evenRuns = f & ~(f + (starts & kEvenBits));
    return (evenRuns & kEvenBits) | (f & ~evenRuns & ~kEvenBits);
}

// Eight bytes 0 or 1 from the bits of a byte, lowest bit first.
constexpr std::array<std::uint64_t, 256> kBytesOfBits = [] {
    std::array<std::uint64_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        for (int k = 0; k < 8; ++k)
            if (b >> k & 1) t[b] |= std::uint64_t{1} << (8 * k);
    return t;
}();

}  // namespace

RidgeBits::RidgeBits(ConstByteMap image, ScratchArena *scratch)
    : width_(image.empty() ? 0 : image.width), height_(image.empty() ? 0 : image.height), words_((width_ + 63) / 64),
      open_(scratch, static_cast<std::size_t>(height_) * (words_ + 2), 0), gone_(scratch, open_.size(), 0),
      deleted_(scratch, open_.size(), 0), work_(scratch, static_cast<std::size_t>(words_), 0), inImage_(scratch, work_.size(), 0) {
    for (int i = 0; i < words_; ++i) {
        work_[i] = Span(std::max(kFrame - 64 * i, 0), std::min(width_ - kFrame - 64 * i, 64));
        inImage_[i] = Span(0, std::min(width_ - 64 * i, 64));
    }
    Word stray = 0;  // pixels neither 0 nor 200 and above
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t *src = image.row(y);
        Word *open = Open(y), *gone = Gone(y);
        for (int i = 0; i < words_; ++i) {
            const int x0 = 64 * i, n = std::min(64, width_ - x0);
            Word o = 0, g = 0;
            int j = 0;
#if defined(__SSE2__)
            const __m128i valley = _mm_set1_epi8(static_cast<char>(200));
            for (; j + 16 <= n; j += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x0 + j));
                o |= static_cast<Word>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())))) << j;
                g |= static_cast<Word>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, valley), v)))) << j;
            }
#endif
            for (; j < n; ++j) {
                const int v = src[x0 + j];
                o |= static_cast<Word>(v == 0) << j;
                g |= static_cast<Word>(v >= 200) << j;
            }
            open[i] = o;
            gone[i] = g;
            stray |= ~(o | g) & Span(0, n);
        }
    }
    valid_ = stray == 0;
}

// What the iteration settled in row y is open again, what it deleted is gone.
void RidgeBits::Settle(int y) {
    Word *open = Open(y), *gone = Gone(y), *deleted = Deleted(y);
    for (int i = 0; i < words_; ++i) {
        gone[i] |= deleted[i];
        deleted[i] = 0;
        open[i] = ~gone[i] & inImage_[i];
    }
}

template <bool kVertical>
bool RidgeBits::Pass() {
    Word any = 0;
    for (int y = kFrame; y < height_ - kFrame; ++y) {
        // The vertical pass ends the iteration: two rows on, nothing reads a row any more.
        if (kVertical && y >= kFrame + 2) Settle(y - 2);
        const Word *openUp = Open(y - 1), *goneUp = Gone(y - 1);  // already passed
        const Word *openDown = Open(y + 1), *goneDown = Gone(y + 1);
        const Word *gone = Gone(y);
        Word *open = Open(y), *deleted = Deleted(y);
        Word previous = open[-1];  // the word before, as the pass found it
        Word carry = 0;            // whether the pass changed its last pixel
        for (int i = 0; i < words_; ++i) {
            const Word here = open[i];
            const Word candidates = here & work_[i];
            const Word before = previous;
            previous = here;
            if (candidates == 0) {
                carry = 0;
                continue;
            }
            const Word left = (here << 1) | (before >> 63), right = (here >> 1) | (open[i + 1] << 63);
            const Word u = openUp[i], ul = FromLeft(openUp, i), ur = FromRight(openUp, i);
            const Word d = openDown[i], dl = FromLeft(openDown, i), dr = FromRight(openDown, i);
            const Word goneUl = FromLeft(goneUp, i), goneUr = FromRight(goneUp, i);
            const Word goneDl = FromLeft(goneDown, i), goneDr = FromRight(goneDown, i);
            Word changed, removed;
            if (!kVertical) {
                const Word edge = FromLeft(gone, i);  // left neighbour gone
                const Word delEdge = right & (ur | u | d | dr) & (u | goneUl) & (d | goneDl);
                const Word delInner = FromRight(gone, i) & left & (dl | d | u | ul) & (d | goneDr) & (u | goneUr);
                const Word deleteNow = (edge & delEdge) | (~edge & delInner);
                // A changed left neighbour is neither open nor gone: then no rule applies.
                changed = Alternate((deleteNow | edge) & candidates, carry);
                removed = changed & deleteNow;
            } else {
                const Word edge = goneUp[i];  // upper neighbour gone
                const Word goneD = goneDown[i];
                const Word delEdge = d & (dr | right | left | dl) & (right | goneUr) & (left | goneUl);
                const Word delInner = goneD & u & (ul | left | right | ur) & (left | goneDl) & (right | goneDr);
                // The same with the left neighbour changed, neither open nor gone.
                const Word delEdgeAfter = d & (dr | right | dl) & (right | goneUr) & goneUl;
                const Word delInnerAfter = goneD & u & (ul | right | ur) & goneDl & (right | goneDr);
                const Word deleteNow = (edge & delEdge) | (~edge & delInner);
                const Word deleteAfter = (edge & delEdgeAfter) | (~edge & delInnerAfter);
                changed = Resolve((deleteNow | edge) & candidates, (deleteAfter | edge) & candidates, carry);
                const Word after = (changed << 1) | carry;  // the left neighbour changed
                removed = changed & ((after & deleteAfter) | (~after & deleteNow));
            }
            carry = changed >> 63;
            open[i] = here & ~changed;
            deleted[i] |= removed;
            any |= removed;
        }
    }
    if (kVertical)
        for (int y = std::max(kFrame, height_ - kFrame - 2); y < height_ - kFrame; ++y) Settle(y);
    return any != 0;
}

int RidgeBits::Thin() {
    if (width_ < 2 * kFrame + 1 || height_ < 2 * kFrame + 1) return 0;
    int iterations = 0;
    for (;;) {
        ++iterations;
        const bool horizontal = Pass<false>();
        const bool vertical = Pass<true>();
        if (!horizontal && !vertical) break;
    }
    return iterations;
}

void RidgeBits::Clean() {
    for (int y = kFrame; y < height_ - kFrame; ++y) {
        const Word *up = Open(y - 1), *down = Open(y + 1);  // the row above is already cleaned
        Word *ridge = Open(y);
        Word carry = 0;  // the pixel before the word, as it came out
        for (int i = 0; i < words_; ++i) {
            const Word here = ridge[i];
            const Word candidates = here & work_[i];
            if (candidates == 0) {
                carry = here >> 63;
                continue;
            }
            const Word u = up[i], ul = FromLeft(up, i), ur = FromRight(up, i);
            const Word d = down[i], dl = FromLeft(down, i), dr = FromRight(down, i);
            const Word r = FromRight(ridge, i);  // not yet visited
            const Word withLeft = (u & ~dr) | (d & ~ur);       // cleared with a ridge on the left
            const Word right = r & ((d & ~ul) | (u & ~dl));    // cleared whatever the left
            const Word three = u & r & d, two = (u & r) | (u & d) | (r & d);  // of l + u + r + d >= 3
            const Word fixed = here & ~work_[i];               // pixels outside the area stay
            const Word stays = Resolve((candidates & ~(right | three)) | fixed, (candidates & ~(withLeft | right | two)) | fixed, carry);
            ridge[i] = stays;
            carry = stays >> 63;
        }
    }
}

void RidgeBits::Write(ByteMap image) const {
    for (int y = 0; y < height_; ++y) {
        std::uint8_t *dst = image.row(y);
        const Word *open = Open(y);
        for (int i = 0; i < words_; ++i) {
            const int x0 = 64 * i, n = std::min(64, width_ - x0);
            const Word bits = open[i];
            int j = 0;
            for (; j + 8 <= n; j += 8) std::memcpy(dst + x0 + j, &kBytesOfBits[(bits >> j) & 0xFF], 8);
            for (; j < n; ++j) dst[x0 + j] = static_cast<std::uint8_t>(bits >> j & 1);
        }
    }
}

}  // namespace tavrin
