/*
 * Sorts pixels into texture classes with two box means run one after the other: the first gives
 * the local mean, the second averages the distances from it into a local deviation. The mean picks
 * the bright or the ordinary set of limits, and the deviation picks the class within that set.
 * SSE2 handles sixteen pixels at a time and the scalar loops finish the rest with the same limits.
 */
#include "quality/ClassifyTexture.h"

#include <cstdlib>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/BoxMean.h"

namespace tavrin {

void ClassifyTexture(ConstByteMap smoothed, ByteMap classes, int brightLimit, ScratchArena *scratch) {
    if (smoothed.empty() || classes.width != smoothed.width || classes.height != smoothed.height) return;
    constexpr int kRadius = 8;  // 17 x 17 windows
    const ScratchScope scope(scratch);
    ScratchBuffer<std::uint8_t> meanBuffer(scratch, smoothed.size()), deviationBuffer(scratch, smoothed.size()),
        spreadBuffer(scratch, smoothed.size());
    const ByteMap mean(meanBuffer.data(), smoothed.width, smoothed.height);
    // This map lives in deviationBuffer, while the deviation map lives in spreadBuffer.
    const ByteMap absolute(deviationBuffer.data(), smoothed.width, smoothed.height);
    const ByteMap deviation(spreadBuffer.data(), smoothed.width, smoothed.height);
    BoxMean(smoothed, mean, kRadius);
    const std::size_t n = smoothed.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    auto load = [](const std::uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
    for (; i + 16 <= n; i += 16) {
        const __m128i v = load(smoothed.data + i), m = load(mean.data + i);
        // Saturating subtraction leaves 0 in one direction, so the OR is the absolute difference:
        // 10 against 30 gives 0 | 20 = 20.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(absolute.data + i), _mm_or_si128(_mm_subs_epu8(v, m), _mm_subs_epu8(m, v)));
    }
#endif
    for (; i < n; ++i) absolute[i] = static_cast<std::uint8_t>(std::abs(smoothed[i] - mean[i]));
    BoxMean(ConstByteMap(absolute), deviation, kRadius);
    i = 0;
#if defined(__SSE2__)
    // Sixteen pixels at a time: unsigned byte comparisons through minimum and maximum.
    {
        // min(d, limit - 1) equals d exactly when d < limit. For limit 8, d = 7 passes, while d =
        // 8 becomes 7 and fails.
        auto below = [](__m128i d, int limit) {  // d < limit, 1 <= limit <= 255
            return _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(static_cast<char>(limit - 1))), d);
        };
        auto select = [](__m128i where, int value) { return _mm_and_si128(where, _mm_set1_epi8(static_cast<char>(value))); };
        // m > brightLimit: never from 255 on, always below 0.
        const bool never = brightLimit >= 255, always = brightLimit < 0;
        // The test is m >= brightLimit + 1, which fits a byte only for limits up to 254; hence the
        // separate flags outside that range.
        const __m128i aboveBright = _mm_set1_epi8(static_cast<char>(never || always ? 0 : brightLimit + 1));
        const __m128i forced = _mm_set1_epi8(static_cast<char>(always ? -1 : 0));
        for (; i + 16 <= n; i += 16) {
            const __m128i m = load(mean.data + i), d = load(deviation.data + i);
            const __m128i bright = never ? _mm_setzero_si128()
                                         : _mm_or_si128(forced, _mm_cmpeq_epi8(_mm_max_epu8(m, aboveBright), m));
            const __m128i b1 = below(d, 8), b2 = below(d, 20), n1 = below(d, 5), n2 = below(d, 17);
            // b1 lies inside b2, so the andnot keeps the two class values from being ORed
            // together; from 20 on both are clear and the byte stays 0.
            const __m128i brightClass =
                _mm_or_si128(select(b1, kTextureBright), _mm_andnot_si128(b1, select(b2, kTextureBrightFaint)));
            const __m128i otherClass = _mm_or_si128(select(n1, kTextureFlat), _mm_andnot_si128(n1, select(n2, kTextureFaint)));
            static_assert(kTextureRidged == 0, "the ridged class is the cleared byte");
            _mm_storeu_si128(reinterpret_cast<__m128i *>(classes.data + i),
                             _mm_or_si128(_mm_and_si128(bright, brightClass), _mm_andnot_si128(bright, otherClass)));
        }
    }
#endif
    // Takes the tail, or the whole image without SSE2; limits here and above must change together.
    for (; i < n; ++i) {
        const int m = mean[i], d = deviation[i];
        std::uint8_t c = kTextureRidged;
        if (m > brightLimit) {
            if (d < 8) c = kTextureBright;
            else if (d < 20) c = kTextureBrightFaint;
        } else {
            if (d < 5) c = kTextureFlat;
            else if (d < 17) c = kTextureFaint;
        }
        classes[i] = c;
    }
}

}  // namespace tavrin
