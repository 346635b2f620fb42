// DirectionFromSums for eight pixels at once in 256-bit lanes: the same integers as the
// scalar form, lane by lane. Only for functions compiled as TAVRIN_WIDE.
#pragma once

#include "common/WideVectors.h"
#include <cstdint>

#include "extract/DirectionFromSums.h"

#if TAVRIN_HAS_WIDE

namespace tavrin {

// Truncated quotients of eight signed 32-bit numerators by eight nonzero signed 32-bit
// divisors, through double precision. Exact: both operands are exact doubles, and with
// |numerator| < 2^53 the rounding error of the quotient stays below 1/|divisor|, the
// least distance of a non-integral quotient from an integer.
TAVRIN_WIDE inline __m256i DivideTruncatingWide(__m256i n, __m256i d) {
    const __m256d nl = _mm256_cvtepi32_pd(_mm256_castsi256_si128(n));
    const __m256d nh = _mm256_cvtepi32_pd(_mm256_extracti128_si256(n, 1));
    const __m256d dl = _mm256_cvtepi32_pd(_mm256_castsi256_si128(d));
    const __m256d dh = _mm256_cvtepi32_pd(_mm256_extracti128_si256(d, 1));
    const __m128i ql = _mm256_cvttpd_epi32(_mm256_div_pd(nl, dl));
    const __m128i qh = _mm256_cvttpd_epi32(_mm256_div_pd(nh, dh));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(ql), qh, 1);
}

// floor(x / d) of eight unsigned 32-bit lanes as (x * m) >> shift with 64-bit products, for
// a multiplier and shift that are exact for every 32-bit x (m = 0x51EB851F, shift 37 for 100;
// m = 0x88888889, shift 36 for 30).
TAVRIN_WIDE inline __m256i DivideUnsignedWide(__m256i x, std::uint32_t m, int shift) {
    const __m256i mv = _mm256_set1_epi32(static_cast<int>(m));
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(x, mv), count);
    const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32), mv), count);
    return _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
}

// The diagonal scaling (s * numerator / denominator, truncating) of non-negative sums, by
// multiply and shift for the two denominators in use, else by division.
TAVRIN_WIDE inline __m256i ScaleDiagonalWide(__m256i s, const DirectionRule &rule) {
    const __m256i scaled = _mm256_mullo_epi32(s, _mm256_set1_epi32(rule.diagonalNumerator));
    if (rule.diagonalNumerator >= 0) {
        if (rule.diagonalDenominator == 100) return DivideUnsignedWide(scaled, 0x51EB851Fu, 37);
        if (rule.diagonalDenominator == 128) return _mm256_srli_epi32(scaled, 7);
    }
    return DivideTruncatingWide(scaled, _mm256_set1_epi32(rule.diagonalDenominator));
}

// The flanking pairs (p, q), outer pair (r, l) and code of the best candidate so far.
struct DirectionCandidateLanes {
    __m256i p, q, r, l, code, best;
    TAVRIN_WIDE void Consider(__m256i cp, __m256i cq, __m256i cr, __m256i cl, int candidate) {
        const __m256i pq = _mm256_add_epi32(cp, cq);
        const __m256i take = _mm256_cmpgt_epi32(best, pq);
        p = _mm256_blendv_epi8(p, cp, take);
        q = _mm256_blendv_epi8(q, cq, take);
        r = _mm256_blendv_epi8(r, cr, take);
        l = _mm256_blendv_epi8(l, cl, take);
        code = _mm256_blendv_epi8(code, _mm256_set1_epi32(candidate), take);
        best = _mm256_blendv_epi8(best, pq, take);
    }
};

// prefix[i] = sum of the 16-bit band sums column[0 .. i - 1] for 0 <= i <= n, n a multiple of 8
// (the window sums of the direction estimators as one difference of two prefix sums), for
// the four bands of the estimators at once: band k at column + k * n and its prefix sums at
// prefix + k * (n + 1), four independent carry chains side by side.
TAVRIN_WIDE inline void PrefixSumsOfFourBandsWide(const std::uint16_t *column, std::int32_t *prefix, int n) {
    const std::uint16_t *c[4] = {column, column + n, column + 2 * n, column + 3 * n};
    std::int32_t *p[4] = {prefix, prefix + (n + 1), prefix + 2 * (n + 1), prefix + 3 * (n + 1)};
    __m256i carry[4];
    for (int k = 0; k < 4; ++k) {
        p[k][0] = 0;
        carry[k] = _mm256_setzero_si256();
    }
    const __m256i last = _mm256_set1_epi32(7);
    for (int i = 0; i < n; i += 8) {
        for (int k = 0; k < 4; ++k) {
            __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(c[k] + i)));
            v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
            v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
            const __m256i lowTotal = _mm256_shuffle_epi32(v, 0xFF);
            v = _mm256_add_epi32(v, _mm256_permute2x128_si256(lowTotal, lowTotal, 0x08));
            v = _mm256_add_epi32(v, carry[k]);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(p[k] + i + 1), v);
            carry[k] = _mm256_permutevar8x32_epi32(v, last);
        }
    }
}

struct DirectionLanes {
    __m256i code;         // 0..119 or 127, one per 32-bit lane
    __m256i reliability;  // 0..rule.reliabilityScale
};

TAVRIN_WIDE inline DirectionLanes DirectionFromSumsWide(__m256i s0, __m256i s45, __m256i s90, __m256i s135,
                                                        const DirectionRule &rule = {}) {
    const __m256i d0 = s0, d90 = s90;
    // The sums are non-negative (sums of absolute differences).
    const __m256i d45 = ScaleDiagonalWide(s45, rule);
    const __m256i d135 = ScaleDiagonalWide(s135, rule);
    const __m256i m = _mm256_max_epi32(_mm256_max_epi32(d0, d45), _mm256_max_epi32(d90, d135));

    // Candidates in the scalar order; a later one wins only with a strictly smaller P + Q.
    DirectionCandidateLanes c{d45, d90, d135, d0, _mm256_set1_epi32(45), _mm256_add_epi32(d45, d90)};
    c.Consider(d90, d135, d0, d45, 75);
    c.Consider(d135, d0, d45, d90, 105);
    c.Consider(d0, d45, d90, d135, 15);
    const __m256i p = c.p, q = c.q, r = c.r, l = c.l;
    __m256i code = c.code;

    const __m256i one = _mm256_set1_epi32(1);
    const __m256i scale = _mm256_set1_epi32(rule.reliabilityScale);
    const __m256i n = _mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(p, q), _mm256_add_epi32(r, l)), _mm256_slli_epi32(m, 2));
    const __m256i noDirection = _mm256_cmpeq_epi32(n, _mm256_setzero_si256());
    const __m256i rl3 = _mm256_mullo_epi32(_mm256_sub_epi32(r, l), _mm256_set1_epi32(3));
    const __m256i spread = _mm256_mullo_epi32(_mm256_add_epi32(_mm256_sub_epi32(rl3, p), q), _mm256_set1_epi32(15));
    const __m256i offset = DivideTruncatingWide(spread, _mm256_blendv_epi8(n, one, noDirection));
    code = _mm256_add_epi32(code, offset);
    code = _mm256_andnot_si256(_mm256_cmpeq_epi32(code, _mm256_set1_epi32(120)), code);

    const __m256i pAbove = _mm256_cmpgt_epi32(p, q);  // q < p: (lo, hi) = (q, l)
    const __m256i lo = _mm256_blendv_epi8(p, q, pAbove);
    const __m256i hi = _mm256_blendv_epi8(r, l, pAbove);
    // t = (hi - lo) (15 - |offset|) / 30, truncating towards zero: the quotient of the
    // magnitude with the sign put back.
    const __m256i spreadT =
        _mm256_mullo_epi32(_mm256_sub_epi32(hi, lo), _mm256_sub_epi32(_mm256_set1_epi32(15), _mm256_abs_epi32(offset)));
    const __m256i t = _mm256_sign_epi32(DivideUnsignedWide(_mm256_abs_epi32(spreadT), 0x88888889u, 36), spreadT);
    const __m256i value = _mm256_andnot_si256(_mm256_cmpgt_epi32(t, lo), _mm256_sub_epi32(lo, t));
    const __m256i below = _mm256_add_epi32(hi, t);
    const __m256i belowZero = _mm256_cmpeq_epi32(below, _mm256_setzero_si256());
    __m256i reliability =
        DivideTruncatingWide(_mm256_mullo_epi32(scale, value), _mm256_blendv_epi8(below, one, belowZero));
    const __m256i flat = _mm256_cmpgt_epi32(_mm256_set1_epi32(rule.flatBelow), m);
    reliability = _mm256_blendv_epi8(reliability, scale, _mm256_or_si256(_mm256_or_si256(belowZero, flat), noDirection));
    code = _mm256_blendv_epi8(code, _mm256_set1_epi32(kNoDirection), noDirection);
    return {code, reliability};
}

}  // namespace tavrin

#endif  // TAVRIN_HAS_WIDE
