#include "minutiae/LabelCrossings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/ScratchArena.h"

namespace tavrin {

namespace {

// Ring R, UR, U, UL, L, DL, D, DR of the pixel at p, low bits only.
inline int CrossingSum(const std::uint8_t *p, std::ptrdiff_t w) {
    const int n[8] = {p[1] & 1, p[1 - w] & 1, p[-w] & 1, p[-1 - w] & 1, p[-1] & 1, p[w - 1] & 1, p[w] & 1, p[w + 1] & 1};
    int s = 0;
    for (int k = 0; k < 8; ++k) s += n[k] != n[(k + 1) & 7];
    return s;
}

void LabelColumnByColumn(ByteMap image, int x0, int x1, int y0, int y1) {
    const int w = image.width;
    for (int x = x0; x < x1; ++x) {
        for (int y = y0; y < y1; ++y) {
            std::uint8_t *p = image.data + static_cast<std::ptrdiff_t>(y) * w + x;
            if (*p == 0) continue;
            *p = CrossingCode(CrossingSum(p, w));
        }
    }
}

// The labelling on bit planes, when it gives what the column order gives. A pixel read by a
// later one matters only through its low bit, so the order makes no difference unless some
// nonzero pixel changes its low bit while a nonzero neighbour is still to read it: then every
// code follows from the pixels as they were before the call, all of them at once. Three
// planes are read from the region and the ring round it (nonzero, low bit, equal to 1); one
// sweep looks for such a pixel (then the caller labels column by column) and finds the codes
// that differ from the bytes, which are written when the sweep found none. Bit b of a plane
// row is column x0 - 1 + b.
class CrossingBits {
public:
    using Word = std::uint64_t;

    // Planes too large for the local ones come from scratch (within the caller's scope) when
    // given, else from the heap.
    CrossingBits(ConstByteMap image, int x0, int x1, int y0, int y1, ScratchArena *scratch)
        : image_(image), x0_(x0), y0_(y0), bits_(x1 - x0 + 2), words_((bits_ + 63) / 64),
          stride_(static_cast<std::size_t>(words_) + 2), rows_(y1 - y0 + 2),
          large_(scratch, PlanesSize() > local_.size() ? PlanesSize() : 0) {
        planes_ = large_.empty() ? local_.data() : large_.data();
        for (int r = 0; r < rows_; ++r) Read(r);
    }

    // Labels the region and returns true, or returns false having changed nothing when some
    // nonzero pixel with a nonzero neighbour would change its low bit.
    bool Label(ByteMap image) {
        bool overflow = false;
        for (int r = 1; r < rows_ - 1; ++r)
            for (int i = 0; i < words_; ++i) {
                const Word candidates = Plane(kNonzero, r)[i] & Region(i);
                if (candidates == 0) continue;
                const Ring low(*this, kLowBit, r, i);
                const Word codeOdd = low.Any() & ~low.All();  // a transition round the pixel
                const Word flips = candidates & (Plane(kLowBit, r)[i] ^ codeOdd);
                if (flips != 0 && (flips & Ring(*this, kNonzero, r, i).Any()) != 0) return false;
                Sum sum;
                low.CrossingSum(sum);
                // Nonzero pixels other than ordinary ones (sum 4, code 1) already holding 1.
                const Word write = candidates & ~(sum.fours & ~sum.twos & ~sum.eights & Plane(kOne, r)[i]);
                if (write == 0) continue;
                if (pending_ < kPending) codes_[pending_++] = {r, i, write, sum};
                else overflow = true;
            }
        for (int k = 0; k < pending_; ++k) Write(image, codes_[k]);
        if (overflow) {  // more words to write than the list holds: the rest from a second sweep
            for (int r = 1; r < rows_ - 1; ++r)
                for (int i = 0; i < words_; ++i) {
                    const Word candidates = Plane(kNonzero, r)[i] & Region(i);
                    if (candidates == 0) continue;
                    Sum sum;
                    Ring(*this, kLowBit, r, i).CrossingSum(sum);
                    Write(image, {r, i, candidates & ~(sum.fours & ~sum.twos & ~sum.eights & Plane(kOne, r)[i]), sum});
                }
        }
        return true;
    }

private:
    // Twice the number of changes round the ring of every pixel of a word, as bit planes of
    // weight 2, 4 and 8 (the number is even).
    struct Sum {
        Word twos, fours, eights;
    };
    struct Codes {
        int r, i;
        Word write;  // the pixels to write
        Sum sum;
    };
    static constexpr int kPending = 96;

    void Write(ByteMap image, const Codes &c) const {
        std::uint8_t *row = image.row(y0_ - 1 + c.r) + (x0_ - 1) + 64 * c.i;
        for (Word w = c.write; w; w &= w - 1) {
            const int j = __builtin_ctzll(w);
            const int s = 2 * static_cast<int>(c.sum.twos >> j & 1) + 4 * static_cast<int>(c.sum.fours >> j & 1) +
                          8 * static_cast<int>(c.sum.eights >> j & 1);
            row[j] = CrossingCode(s);
        }
    }

    enum Kind { kNonzero = 0, kLowBit = 1, kOne = 2 };

    // The eight neighbours of the pixels of a word in one plane, in ring order R, UR, U, UL,
    // L, DL, D, DR.
    struct Ring {
        Word n[8];
        Ring(const CrossingBits &b, Kind kind, int r, int i) {
            const Word *up = b.Plane(kind, r - 1), *here = b.Plane(kind, r), *down = b.Plane(kind, r + 1);
            n[0] = Right(here, i), n[1] = Right(up, i), n[2] = up[i], n[3] = Left(up, i);
            n[4] = Left(here, i), n[5] = Left(down, i), n[6] = down[i], n[7] = Right(down, i);
        }
        Word Any() const { return n[0] | n[1] | n[2] | n[3] | n[4] | n[5] | n[6] | n[7]; }
        Word All() const { return n[0] & n[1] & n[2] & n[3] & n[4] & n[5] & n[6] & n[7]; }
        // The number of changes between ring neighbours, added bit by bit.
        void CrossingSum(Sum &sum) const {
            Word t[8];
            for (int k = 0; k < 8; ++k) t[k] = n[k] ^ n[(k + 1) & 7];
            Word s0, c0, s1, c1, s2, c2, ones, c3;
            Add(t[0], t[1], t[2], s0, c0);
            Add(t[3], t[4], t[5], s1, c1);
            s2 = t[6] ^ t[7];
            c2 = t[6] & t[7];
            Add(s0, s1, s2, ones, c3);  // ones is 0: the sum is even
            Word s4, c4;
            Add(c0, c1, c2, s4, c4);
            sum.twos = s4 ^ c3;
            const Word c5 = s4 & c3;
            sum.fours = c4 ^ c5;
            sum.eights = c4 & c5;
        }
        static void Add(Word a, Word b, Word c, Word &sum, Word &carry) {
            const Word t = a ^ b;
            sum = t ^ c;
            carry = (a & b) | (t & c);
        }
    };

    static Word Left(const Word *row, int i) { return (row[i] << 1) | (row[i - 1] >> 63); }
    static Word Right(const Word *row, int i) { return (row[i] >> 1) | (row[i + 1] << 63); }

    const Word *Plane(Kind kind, int r) const {
        return planes_ + (static_cast<std::size_t>(kind) * rows_ + static_cast<std::size_t>(r)) * stride_ + 1;
    }
    Word *Plane(Kind kind, int r) { return planes_ + (static_cast<std::size_t>(kind) * rows_ + static_cast<std::size_t>(r)) * stride_ + 1; }
    // The bits of the region's columns, 1 .. bits - 2.
    Word Region(int i) const {
        const int lo = std::max(1 - 64 * i, 0), hi = std::min(bits_ - 1 - 64 * i, 64);
        if (lo >= hi) return 0;
        return (hi >= 64 ? ~Word{0} : (Word{1} << hi) - 1) & ~((Word{1} << lo) - 1);
    }

    // Row y0 - 1 + r, columns x0 - 1 .. x1, into the planes.
    void Read(int r) {
        const std::uint8_t *src = image_.row(y0_ - 1 + r) + (x0_ - 1);
        Word *nonzero = Plane(kNonzero, r), *low = Plane(kLowBit, r), *one = Plane(kOne, r);
        nonzero[-1] = low[-1] = one[-1] = nonzero[words_] = low[words_] = one[words_] = 0;
        for (int i = 0; i < words_; ++i) {
            const int n = std::min(64, bits_ - 64 * i);
            Word nz = 0, lo = 0, eq = 0;
#if defined(__SSE2__)
            // Sixteen at a time; the last sixteen end at the word's last column and overlap
            // the ones before (the region is at least sixteen wide).
            const __m128i zero = _mm_setzero_si128(), bit = _mm_set1_epi8(1);
            for (int j = 0; j < n; j += 16) {
                const int at = std::min(j, n - 16);
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 64 * i + at));
                const auto mask = [&](__m128i m) {
                    return static_cast<Word>(static_cast<unsigned>(_mm_movemask_epi8(m)) >> (j - at)) << j;
                };
                nz |= mask(_mm_xor_si128(_mm_cmpeq_epi8(v, zero), _mm_set1_epi8(-1)));
                lo |= mask(_mm_cmpeq_epi8(_mm_and_si128(v, bit), bit));
                eq |= mask(_mm_cmpeq_epi8(v, bit));
            }
#else
            for (int j = 0; j < n; ++j) {
                const int v = src[64 * i + j];
                nz |= static_cast<Word>(v != 0) << j;
                lo |= static_cast<Word>(v & 1) << j;
                eq |= static_cast<Word>(v == 1) << j;
            }
#endif
            nonzero[i] = nz;
            low[i] = lo;
            one[i] = eq;
        }
    }

    ConstByteMap image_;
    int x0_, y0_, bits_, words_;
    std::size_t stride_;
    int rows_;
    std::size_t PlanesSize() const { return 3 * stride_ * static_cast<std::size_t>(rows_); }

    std::array<Word, 512> local_;  // regions of a block or two, without the heap
    ScratchBuffer<Word> large_;
    Word *planes_ = nullptr;
    int pending_ = 0;
    std::array<Codes, kPending> codes_;
};

}  // namespace

void LabelCrossings(ByteMap image, SkeletonRegion region, ScratchArena *scratch) {
    const int x0 = std::max(region.x0, 2), x1 = std::min(region.x1, image.width - 1);
    const int y0 = std::max(region.y0, 8), y1 = std::min(region.y1, image.height - 1);
    if (x0 >= x1 || y0 >= y1) return;
    if (x1 - x0 >= 16) {  // narrower ones are quicker pixel by pixel
        const ScratchScope scope(scratch);
        CrossingBits bits(image, x0, x1, y0, y1, scratch);
        if (bits.Label(image)) return;
    }
    LabelColumnByColumn(image, x0, x1, y0, y1);
}

}  // namespace tavrin
