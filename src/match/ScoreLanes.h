// The matcher's small integer rules in 16-bit lanes, for the stages that judge and score
// eight combinations at a time. Each gives exactly what its scalar rule gives.
#pragma once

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

}  // namespace tavrin

#endif
