#include "minutiae/ThinSkeleton.h"

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/WideVectors.h"
#include "minutiae/RidgeBits.h"

namespace tavrin {

namespace {

constexpr int kBackground = 200;
// Iteration marks t (settled now) and 200 - t (deleted now) must stay on their side of the
// final threshold of 100. After iteration 99 the marks are folded back, settled -> 0 and
// deleted -> 200, and counting restarts at 1. Both predicates only tell "this iteration"
// from "an earlier one", so the fold changes nothing and arbitrarily thick areas still thin.
constexpr int kLastMark = 99;

struct Marks {
    int t;
    bool open(int v) const { return v < t; }                 // ridge, not settled this iteration
    bool gone(int v) const { return v > kBackground - t; }   // valley or deleted earlier
};

// One pixel of a pass (P open): settles or deletes it in place. Returns whether it went.
template <bool kVertical>
inline bool ThinPixel(const std::uint8_t *up, std::uint8_t *cur, const std::uint8_t *dn, int x, const Marks m) {
    const int ul = up[x - 1], u = up[x], ur = up[x + 1];
    const int l = cur[x - 1], r = cur[x + 1];
    const int dl = dn[x - 1], d = dn[x], dr = dn[x + 1];
    bool remove;
    if (!kVertical) {
        if (m.gone(l)) {
            remove = m.open(r) && (m.open(ur) || m.open(u) || m.open(d) || m.open(dr)) &&
                     (m.open(u) || m.gone(ul)) && (m.open(d) || m.gone(dl));
            if (!remove) {
                cur[x] = static_cast<std::uint8_t>(m.t);
                return false;
            }
        } else {
            remove = m.gone(r) && m.open(l) && (m.open(dl) || m.open(d) || m.open(u) || m.open(ul)) &&
                     (m.open(d) || m.gone(dr)) && (m.open(u) || m.gone(ur));
        }
    } else {
        if (m.gone(u)) {
            remove = m.open(d) && (m.open(dr) || m.open(r) || m.open(l) || m.open(dl)) &&
                     (m.open(r) || m.gone(ur)) && (m.open(l) || m.gone(ul));
            if (!remove) {
                cur[x] = static_cast<std::uint8_t>(m.t);
                return false;
            }
        } else {
            remove = m.gone(d) && m.open(u) && (m.open(ul) || m.open(l) || m.open(r) || m.open(ur)) &&
                     (m.open(l) || m.gone(dl)) && (m.open(r) || m.gone(dr));
        }
    }
    if (remove) cur[x] = static_cast<std::uint8_t>(kBackground - m.t);
    return remove;
}

#if defined(__SSE2__)
// Sixteen pixels x .. x + 15 of a row at once. The rules are evaluated for all of them from
// the values as they stand: the row above is final for this pass, the row below and the
// pixels to the right are not yet visited. Only the left neighbour changes while the group
// is worked through: a pixel settled or deleted just before is neither open nor gone for its
// right-hand neighbour. The rules are therefore also evaluated with the left neighbour in
// that state, and the pixels are then resolved from left to right.
template <bool kVertical>
inline bool ThinGroup(const std::uint8_t *up, std::uint8_t *cur, const std::uint8_t *dn, int x, const Marks m,
                      unsigned openMask) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i belowT = _mm_set1_epi8(static_cast<char>(m.t - 1));
    const __m128i goneFrom = _mm_set1_epi8(static_cast<char>(kBackground - m.t));
    auto load = [](const std::uint8_t *q) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q)); };
    auto open = [&](const std::uint8_t *q) { return _mm_cmpeq_epi8(_mm_subs_epu8(load(q), belowT), zero); };
    auto notGone = [&](const std::uint8_t *q) { return _mm_cmpeq_epi8(_mm_subs_epu8(load(q), goneFrom), zero); };
    const __m128i oUL = open(up + x - 1), oU = open(up + x), oUR = open(up + x + 1);
    const __m128i oL = open(cur + x - 1), oR = open(cur + x + 1);
    const __m128i oDL = open(dn + x - 1), oD = open(dn + x), oDR = open(dn + x + 1);
    const __m128i ngUL = notGone(up + x - 1), ngUR = notGone(up + x + 1);
    const __m128i ngDL = notGone(dn + x - 1), ngDR = notGone(dn + x + 1);
    auto orNotGone = [](__m128i o, __m128i ng) { return _mm_or_si128(o, _mm_andnot_si128(ng, _mm_set1_epi8(-1))); };
    auto any = [](__m128i a, __m128i b, __m128i c, __m128i d) { return _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)); };
    auto all = [](__m128i a, __m128i b, __m128i c) { return _mm_and_si128(_mm_and_si128(a, b), c); };
    __m128i edge, delEdge, delInner, delEdgeAfter, delInnerAfter;
    if (!kVertical) {
        edge = _mm_andnot_si128(notGone(cur + x - 1), _mm_set1_epi8(-1));  // gone(L)
        delEdge = all(oR, any(oUR, oU, oD, oDR), _mm_and_si128(orNotGone(oU, ngUL), orNotGone(oD, ngDL)));
        const __m128i goneR = _mm_andnot_si128(notGone(cur + x + 1), _mm_set1_epi8(-1));
        delInner = all(_mm_and_si128(goneR, oL), any(oDL, oD, oU, oUL), _mm_and_si128(orNotGone(oD, ngDR), orNotGone(oU, ngUR)));
        delEdgeAfter = zero;   // a changed left neighbour is not gone: the inner rule applies,
        delInnerAfter = zero;  // and it asks for an open one
    } else {
        edge = _mm_andnot_si128(notGone(up + x), _mm_set1_epi8(-1));  // gone(U)
        const __m128i goneD = _mm_andnot_si128(notGone(dn + x), _mm_set1_epi8(-1));
        delEdge = all(oD, any(oDR, oR, oL, oDL), _mm_and_si128(orNotGone(oR, ngUR), orNotGone(oL, ngUL)));
        delInner = all(_mm_and_si128(goneD, oU), any(oUL, oL, oR, oUR), _mm_and_si128(orNotGone(oL, ngDL), orNotGone(oR, ngDR)));
        // The same with the left neighbour neither open nor gone.
        const __m128i goneUL = _mm_andnot_si128(ngUL, _mm_set1_epi8(-1)), goneDL = _mm_andnot_si128(ngDL, _mm_set1_epi8(-1));
        delEdgeAfter = all(oD, any(oDR, oR, oDL, zero), _mm_and_si128(orNotGone(oR, ngUR), goneUL));
        delInnerAfter = all(_mm_and_si128(goneD, oU), any(oUL, oR, oUR, zero), _mm_and_si128(goneDL, orNotGone(oR, ngDR)));
    }
    const unsigned edgeMask = static_cast<unsigned>(_mm_movemask_epi8(edge));
    const unsigned deleteNow = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_and_si128(edge, delEdge), _mm_andnot_si128(edge, delInner))));
    const unsigned deleteAfter = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_and_si128(edge, delEdgeAfter), _mm_andnot_si128(edge, delInnerAfter))));
    // In the horizontal pass a changed left neighbour is never gone, so the edge rule cannot
    // apply then; in the vertical pass the edge is decided by the row above alone.
    const unsigned edgeAfter = kVertical ? edgeMask : 0u;
    const auto settled = static_cast<std::uint8_t>(m.t);
    const auto deleted = static_cast<std::uint8_t>(kBackground - m.t);
    unsigned changed = 0;
    bool anyDeleted = false;
    for (unsigned pending = openMask; pending; pending &= pending - 1) {
        const int j = __builtin_ctz(pending);
        const bool after = j > 0 && (changed >> (j - 1) & 1u);
        const unsigned bit = 1u << j;
        const bool del = ((after ? deleteAfter : deleteNow) & bit) != 0;
        const bool isEdge = ((after ? edgeAfter : edgeMask) & bit) != 0;
        if (del) {
            cur[x + j] = deleted;
            anyDeleted = true;
            changed |= bit;
        } else if (isEdge) {
            cur[x + j] = settled;
            changed |= bit;
        }
    }
    return anyDeleted;
}
#endif

#if TAVRIN_HAS_WIDE
// ThinGroup for thirty-two pixels in 256-bit lanes: the same rules and the same resolution
// from left to right.
TAVRIN_WIDE inline __m256i LoadWide(const std::uint8_t *q) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q)); }
TAVRIN_WIDE inline __m256i OpenWide(const std::uint8_t *q, __m256i belowT) {
    return _mm256_cmpeq_epi8(_mm256_subs_epu8(LoadWide(q), belowT), _mm256_setzero_si256());
}
TAVRIN_WIDE inline __m256i NotGoneWide(const std::uint8_t *q, __m256i goneFrom) {
    return _mm256_cmpeq_epi8(_mm256_subs_epu8(LoadWide(q), goneFrom), _mm256_setzero_si256());
}
TAVRIN_WIDE inline __m256i NotWide(__m256i a) { return _mm256_xor_si256(a, _mm256_set1_epi8(-1)); }
TAVRIN_WIDE inline __m256i OrNotGoneWide(__m256i o, __m256i ng) { return _mm256_or_si256(o, NotWide(ng)); }
TAVRIN_WIDE inline __m256i AnyWide(__m256i a, __m256i b, __m256i c, __m256i d) {
    return _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
}
TAVRIN_WIDE inline __m256i AllWide(__m256i a, __m256i b, __m256i c) { return _mm256_and_si256(_mm256_and_si256(a, b), c); }
TAVRIN_WIDE inline unsigned MaskWide(__m256i v) { return static_cast<unsigned>(_mm256_movemask_epi8(v)); }

// 0xFF in byte j where bit j of the mask is set.
TAVRIN_WIDE inline __m256i BytesOfMask(unsigned mask) {
    const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(mask)),
                                               _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                                                2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

template <bool kVertical>
TAVRIN_WIDE bool ThinGroupWide(const std::uint8_t *up, std::uint8_t *cur, const std::uint8_t *dn, int x, const Marks m,
                               unsigned openMask) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i belowT = _mm256_set1_epi8(static_cast<char>(m.t - 1));
    const __m256i goneFrom = _mm256_set1_epi8(static_cast<char>(kBackground - m.t));
    const __m256i oUL = OpenWide(up + x - 1, belowT), oU = OpenWide(up + x, belowT), oUR = OpenWide(up + x + 1, belowT);
    const __m256i oL = OpenWide(cur + x - 1, belowT), oR = OpenWide(cur + x + 1, belowT);
    const __m256i oDL = OpenWide(dn + x - 1, belowT), oD = OpenWide(dn + x, belowT), oDR = OpenWide(dn + x + 1, belowT);
    const __m256i ngUL = NotGoneWide(up + x - 1, goneFrom), ngUR = NotGoneWide(up + x + 1, goneFrom);
    const __m256i ngDL = NotGoneWide(dn + x - 1, goneFrom), ngDR = NotGoneWide(dn + x + 1, goneFrom);
    __m256i edge, delEdge, delInner, delEdgeAfter, delInnerAfter;
    if (!kVertical) {
        edge = NotWide(NotGoneWide(cur + x - 1, goneFrom));  // gone(L)
        delEdge = AllWide(oR, AnyWide(oUR, oU, oD, oDR), _mm256_and_si256(OrNotGoneWide(oU, ngUL), OrNotGoneWide(oD, ngDL)));
        const __m256i goneR = NotWide(NotGoneWide(cur + x + 1, goneFrom));
        delInner = AllWide(_mm256_and_si256(goneR, oL), AnyWide(oDL, oD, oU, oUL),
                           _mm256_and_si256(OrNotGoneWide(oD, ngDR), OrNotGoneWide(oU, ngUR)));
        delEdgeAfter = zero;
        delInnerAfter = zero;
    } else {
        edge = NotWide(NotGoneWide(up + x, goneFrom));  // gone(U)
        const __m256i goneD = NotWide(NotGoneWide(dn + x, goneFrom));
        delEdge = AllWide(oD, AnyWide(oDR, oR, oL, oDL), _mm256_and_si256(OrNotGoneWide(oR, ngUR), OrNotGoneWide(oL, ngUL)));
        delInner = AllWide(_mm256_and_si256(goneD, oU), AnyWide(oUL, oL, oR, oUR),
                           _mm256_and_si256(OrNotGoneWide(oL, ngDL), OrNotGoneWide(oR, ngDR)));
        const __m256i goneUL = NotWide(ngUL), goneDL = NotWide(ngDL);
        delEdgeAfter = AllWide(oD, AnyWide(oDR, oR, oDL, zero), _mm256_and_si256(OrNotGoneWide(oR, ngUR), goneUL));
        delInnerAfter = AllWide(_mm256_and_si256(goneD, oU), AnyWide(oUL, oR, oUR, zero), _mm256_and_si256(goneDL, OrNotGoneWide(oR, ngDR)));
    }
    const unsigned edgeMask = MaskWide(edge);
    const unsigned deleteNow = MaskWide(_mm256_or_si256(_mm256_and_si256(edge, delEdge), _mm256_andnot_si256(edge, delInner)));
    const unsigned deleteAfter =
        MaskWide(_mm256_or_si256(_mm256_and_si256(edge, delEdgeAfter), _mm256_andnot_si256(edge, delInnerAfter)));
    const unsigned edgeAfter = kVertical ? edgeMask : 0u;
    // The left-to-right resolution without a loop. Pixel j changes (is deleted or settled) by
    // one rule when pixel j - 1 did not change and by the other when it did: a function of one
    // bit per pixel, given by its values for "did not" (f0) and "did" (f1); a pixel that is not
    // open never changes. Composing these functions over all earlier pixels, doubling the span
    // each step, gives every pixel's outcome at once.
    unsigned f0 = (deleteNow | edgeMask) & openMask, f1 = (deleteAfter | edgeAfter) & openMask;
    for (int span = 1; span < 32; span *= 2) {
        const unsigned g0 = f0 << span, g1 = (f1 << span) | ((1u << span) - 1);  // identity before the row's group
        const unsigned h0 = (g0 & f1) | (~g0 & f0), h1 = (g1 & f1) | (~g1 & f0);
        f0 = h0;
        f1 = h1;
    }
    const unsigned after = f0 << 1;  // pixel j - 1 changed
    const unsigned deleteMask = openMask & ((after & deleteAfter) | (~after & deleteNow));
    const unsigned settleMask = openMask & ~deleteMask & ((after & edgeAfter) | (~after & edgeMask));
    if ((deleteMask | settleMask) == 0) return false;
    const __m256i current = LoadWide(cur + x);
    __m256i next = _mm256_blendv_epi8(current, _mm256_set1_epi8(static_cast<char>(kBackground - m.t)), BytesOfMask(deleteMask));
    next = _mm256_blendv_epi8(next, _mm256_set1_epi8(static_cast<char>(m.t)), BytesOfMask(settleMask));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(cur + x), next);
    return deleteMask != 0;
}

// Groups of thirty-two from x while the loads one pixel to the right stay in the row; returns
// where it stopped and adds to any.
template <bool kVertical>
TAVRIN_WIDE int ThinRowWide(const std::uint8_t *up, std::uint8_t *cur, const std::uint8_t *dn, int x, int w, const Marks m,
                            bool &any) {
    const __m256i belowT = _mm256_set1_epi8(static_cast<char>(m.t - 1));
    for (; x + 33 <= w; x += 32) {
        unsigned openMask = MaskWide(OpenWide(cur + x, belowT));
        if (x + 32 > w - 8) openMask &= (1u << (w - 8 - x)) - 1;  // the working area ends 8 before the edge
        if (openMask == 0) continue;
        any |= ThinGroupWide<kVertical>(up, cur, dn, x, m, openMask);
    }
    return x;
}
#endif

// One pass over the working area. Horizontal pass: left and right edges are peeled; the
// vertical pass is the same with rows and columns exchanged. Returns whether any pixel went.
template <bool kVertical>
bool ThinPass(ByteMap image, const Marks m, bool wide) {
    const int w = image.width;
    bool any = false;
    (void)wide;
    for (int y = 8; y < image.height - 8; ++y) {
        const std::uint8_t *up = image.row(y - 1);
        std::uint8_t *cur = image.row(y);
        const std::uint8_t *dn = image.row(y + 1);
        int x = 8;
#if TAVRIN_HAS_WIDE
        if (wide) x = ThinRowWide<kVertical>(up, cur, dn, x, w, m, any);
#endif
#if defined(__SSE2__)
        // Groups of sixteen, as long as the loads one pixel to the right stay in the row.
        const __m128i belowT = _mm_set1_epi8(static_cast<char>(m.t - 1));
        for (; x + 17 <= w; x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cur + x));
            unsigned openMask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(v, belowT), _mm_setzero_si128())));
            if (x + 16 > w - 8) openMask &= (1u << (w - 8 - x)) - 1;  // the working area ends 8 before the edge
            if (openMask == 0) continue;
            any |= ThinGroup<kVertical>(up, cur, dn, x, m, openMask);
        }
#endif
        for (; x < w - 8; ++x)
            if (m.open(cur[x])) any |= ThinPixel<kVertical>(up, cur, dn, x, m);
    }
    return any;
}

}  // namespace

int ThinSkeleton(ByteMap image) {
    RidgeBits bits(image);
    if (!bits.Valid()) return ThinSkeletonBytes(image, PreferredVectorForm());
    const int iterations = bits.Thin();
    bits.Write(image);
    return iterations;
}

int ThinSkeletonBytes(ByteMap image, VectorForm form) {
    int iterations = 0;
    const bool wide = form == VectorForm::kWide && WideVectorsAvailable();  // thirty-two pixels at a time
    if (image.width >= 17 && image.height >= 17) {
        int t = 1;
        for (;;) {
            ++iterations;
            const Marks m{t};
            const bool horizontal = ThinPass<false>(image, m, wide);
            const bool vertical = ThinPass<true>(image, m, wide);
            if (!horizontal && !vertical) break;
            if (t < kLastMark) {
                ++t;
                continue;
            }
            for (int y = 8; y < image.height - 8; ++y) {
                std::uint8_t *row = image.row(y);
                for (int x = 8; x < image.width - 8; ++x) row[x] = row[x] < 100 ? 0 : kBackground;
            }
            t = 1;
        }
    }
    const std::size_t n = image.size();
    for (std::size_t i = 0; i < n; ++i) image[i] = image[i] < 100 ? 1 : 0;
    return iterations;
}

}  // namespace tavrin
