// The matcher's small integer rules in 16-bit lanes, for the stages that judge and score
// eight combinations at a time. Each gives exactly what its scalar rule gives.
#pragma once

#include <cstdint>

#include "match/MatcherParams.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace tavrin {

inline __m128i AbsLanes(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// Fold lane by lane (a difference of two directions, or of two folded differences).
inline __m128i FoldLanes(__m128i d) {
    const __m128i half = _mm_set1_epi16(MatcherParams::kHalfTurn), range = _mm_set1_epi16(MatcherParams::kDirectionRange);
    return _mm_add_epi16(_mm_sub_epi16(d, _mm_and_si128(_mm_cmpgt_epi16(d, half), range)),
                         _mm_and_si128(_mm_cmplt_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), half)), range));
}

// AngleDiffScoreRule(d) = max(11 - 2d - (d == 0), d > 6 ? 1 : 2).
inline __m128i AngleScoreLanes(__m128i d) {
    const __m128i steep = _mm_add_epi16(_mm_sub_epi16(_mm_set1_epi16(11), _mm_add_epi16(d, d)),
                                        _mm_cmpeq_epi16(d, _mm_setzero_si128()));
    return _mm_max_epi16(steep, _mm_add_epi16(_mm_set1_epi16(2), _mm_cmpgt_epi16(d, _mm_set1_epi16(6))));
}

// DistDiffScoreRule(d) = 10 - d / 3, with d / 3 = (d * 21846) >> 16 for d below 32768.
inline __m128i DistScoreLanes(__m128i d) { return _mm_sub_epi16(_mm_set1_epi16(10), _mm_mulhi_epu16(d, _mm_set1_epi16(21846))); }

// The distance tolerance of the vote, min(DistTol(d), 20) for d >= 0: the table's rule
// clamp((25000 + 1900 k) / 10000, 7, 30) is clamp((19 k + 250) / 100, 7, 30), with k = min(d, 724)
// and x / 100 = (x * 5243) >> 19 for x below 43690 (here at most 14006).
inline __m128i DistToleranceLanes(__m128i d) {
    const __m128i k = _mm_min_epi16(d, _mm_set1_epi16(724));
    const __m128i x = _mm_add_epi16(_mm_mullo_epi16(k, _mm_set1_epi16(19)), _mm_set1_epi16(250));
    const __m128i t = _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(5243)), 3);
    return _mm_min_epi16(_mm_max_epi16(t, _mm_set1_epi16(7)), _mm_set1_epi16(20));
}

// The angle tolerance table as steps: it never increases up to distance 723, and stays
// within 3..9, so it falls at most six times; entry 724 (every distance beyond) keeps its own
// value.
struct AngleToleranceSteps {
    std::int16_t first;    // at distance 0
    std::int16_t last;     // at 724 and beyond
    std::int16_t drop[6];  // from this distance on the tolerance is first - 1 - s or less (32767: never up to 723)
};

// The steps of an angle tolerance table of 725 entries (as MatcherTables holds it).
inline AngleToleranceSteps MakeAngleToleranceSteps(const std::uint8_t *angleTolerance) {
    AngleToleranceSteps steps{};
    steps.first = angleTolerance[0];
    steps.last = angleTolerance[724];
    for (int s = 0; s < 6; ++s) {
        // The first distance up to 723 whose tolerance is level or less (the entries never increase).
        const int level = steps.first - 1 - s;
        int lo = 0, hi = 724;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (angleTolerance[mid] <= level) hi = mid;
            else lo = mid + 1;
        }
        steps.drop[s] = static_cast<std::int16_t>(lo < 724 ? lo : 32767);
    }
    return steps;
}

// AngleTol(d) of each lane (d >= 0) from its steps.
inline __m128i AngleToleranceLanes(const AngleToleranceSteps &steps, __m128i d) {
    const __m128i k = _mm_min_epi16(d, _mm_set1_epi16(723));
    __m128i t = _mm_set1_epi16(steps.first);
    for (int s = 0; s < 6; ++s)
        t = _mm_add_epi16(t, _mm_cmpgt_epi16(k, _mm_set1_epi16(static_cast<short>(steps.drop[s] - 1))));
    const __m128i beyond = _mm_cmpgt_epi16(d, _mm_set1_epi16(723));
    return _mm_or_si128(_mm_andnot_si128(beyond, t), _mm_and_si128(beyond, _mm_set1_epi16(steps.last)));
}

}  // namespace tavrin

#endif
