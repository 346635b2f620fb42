#include "segment/CutOutFinger.h"

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/WideVectors.h"
#include "segment/FingertipWindow.h"
#include "segment/ReduceByFive.h"
#include "segment/UprightGeometry.h"
#include "segment/UprightView.h"

namespace tavrin {

namespace {

// 0.9 v truncated in double precision is 9 v / 10 in integers for every grey value (the
// double nearest 0.9 lies just above it), so the lanes below may use the integer form.
constexpr bool DarkeningIsNineTenths() {
    for (int v = 0; v < 256; ++v)
        if (static_cast<int>(0.9 * v) != 9 * v / 10) return false;
    return true;
}
static_assert(DarkeningIsNineTenths());

}  // namespace

void DarkenFinger(ByteMap image) {
    std::int64_t sum = 0, count = 0;
    const std::size_t n = image.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen pixels at a time: the non-white ones and their sum, by sums of absolute
    // differences against zero. Each row of partial sums stays far below 2^63.
    {
        const __m128i white = _mm_set1_epi8(static_cast<char>(255)), one = _mm_set1_epi8(1);
        __m128i total = _mm_setzero_si128(), pixels = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(image.data + i));
            const __m128i grey = _mm_andnot_si128(_mm_cmpeq_epi8(v, white), _mm_set1_epi8(-1));
            total = _mm_add_epi64(total, _mm_sad_epu8(_mm_and_si128(v, grey), _mm_setzero_si128()));
            pixels = _mm_add_epi64(pixels, _mm_sad_epu8(_mm_and_si128(grey, one), _mm_setzero_si128()));
        }
        alignas(16) std::int64_t t[2], p[2];
        _mm_store_si128(reinterpret_cast<__m128i *>(t), total);
        _mm_store_si128(reinterpret_cast<__m128i *>(p), pixels);
        sum = t[0] + t[1];
        count = p[0] + p[1];
    }
#endif
    for (; i < n; ++i) {
        if (image.data[i] < 255) {
            sum += image.data[i];
            ++count;
        }
    }
    const std::int64_t mean = sum / (count + 1);
    // Pixels below min(mean, 255) become 9 v / 10.
    const std::int64_t limit = mean < 255 ? mean : 255;
    if (limit <= 0) return;
    i = 0;
#if defined(__SSE2__)
    {
        const __m128i below = _mm_set1_epi8(static_cast<char>(limit - 1)), zero = _mm_setzero_si128();
        const __m128i nine = _mm_set1_epi16(9), tenth = _mm_set1_epi16(6554);  // (x * 6554) >> 16 = x / 10 for x < 16384
        for (; i + 16 <= n; i += 16) {
            __m128i *p = reinterpret_cast<__m128i *>(image.data + i);
            const __m128i v = _mm_loadu_si128(p);
            const __m128i dark = _mm_cmpeq_epi8(_mm_min_epu8(v, below), v);  // v < limit
            const __m128i lo = _mm_mulhi_epu16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), nine), tenth);
            const __m128i hi = _mm_mulhi_epu16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), nine), tenth);
            const __m128i darker = _mm_packus_epi16(lo, hi);
            _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(dark, darker), _mm_andnot_si128(dark, v)));
        }
    }
#endif
    for (; i < n; ++i) {
        const std::uint8_t v = image.data[i];
        if (v < limit) image.data[i] = static_cast<std::uint8_t>(9 * v / 10);
    }
}

namespace {

// Samples output row r into dst from column c while c + 8 <= width; returns where it stopped.
// The rotated positions and the sampling range come eight at a time, by the same
// single-precision operations in the same order as UprightRotation::Map and InsideSampling;
// the bilinear samples and the finger test in lanes too.
#if TAVRIN_HAS_WIDE
TAVRIN_WIDE int SampleRowWide(const CutOutInput &in, const std::uint8_t *paddedMap, int finger, const UprightRotation &rotation,
                              int r, ByteMap out, float centreRow, float centreCol, std::uint8_t *dst) {
    const float dy = static_cast<float>(r - out.height / 2);
    const __m256 rowTerm = _mm256_set1_ps(dy * rotation.cosine), colTerm = _mm256_set1_ps(dy * rotation.sine);
    const __m256 sine = _mm256_set1_ps(rotation.sine), cosine = _mm256_set1_ps(rotation.cosine);
    const __m256 centreR = _mm256_set1_ps(centreRow), centreC = _mm256_set1_ps(centreCol);
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 rowLimit = _mm256_set1_ps(static_cast<float>(in.crop.height - 1));
    const __m256 colLimit = _mm256_set1_ps(static_cast<float>(in.crop.width - 1));
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i stride = _mm256_set1_epi32(in.crop.width);  // the crop is far below 2^31 bytes
    int c = 0;
    for (; c + 8 <= out.width; c += 8) {
        const __m256 dx = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(c - out.width / 2), steps));
        const __m256 row = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, sine), centreR), rowTerm);
        const __m256 col = _mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(dx, cosine), centreC), colTerm);
        const __m256 inside = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(row, one, _CMP_GE_OQ), _mm256_cmp_ps(row, rowLimit, _CMP_LT_OQ)),
                                            _mm256_and_ps(_mm256_cmp_ps(col, one, _CMP_GE_OQ), _mm256_cmp_ps(col, colLimit, _CMP_LT_OQ)));
        if (_mm256_movemask_ps(inside) == 0) continue;
        // SampleBilinear in lanes. Each pair of neighbours comes from one 32-bit load ending at
        // the right one (bytes c - 2 .. c + 1: row and column are at least 1 inside the range).
        const __m256i r0 = _mm256_cvttps_epi32(row), c0 = _mm256_cvttps_epi32(col);
        const __m256 fr = _mm256_sub_ps(row, _mm256_cvtepi32_ps(r0)), fc = _mm256_sub_ps(col, _mm256_cvtepi32_ps(c0));
        const __m256i topAt = _mm256_add_epi32(_mm256_mullo_epi32(r0, stride), _mm256_sub_epi32(c0, _mm256_set1_epi32(2)));
        const __m256i laneMask = _mm256_castps_si256(inside);
        const __m256i top = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int *>(in.crop.data), topAt, laneMask, 1);
        const __m256i bottom = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int *>(in.crop.data),
                                                           _mm256_add_epi32(topAt, stride), laneMask, 1);
        const __m256i low = _mm256_set1_epi32(0xFF);
        const __m256 t0 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(top, 16), low));
        const __m256 t1 = _mm256_cvtepi32_ps(_mm256_srli_epi32(top, 24));
        const __m256 b0 = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(bottom, 16), low));
        const __m256 b1 = _mm256_cvtepi32_ps(_mm256_srli_epi32(bottom, 24));
        const __m256 gr = _mm256_sub_ps(one, fr), gc = _mm256_sub_ps(one, fc);
        const __m256 value = _mm256_add_ps(_mm256_mul_ps(gr, _mm256_add_ps(_mm256_mul_ps(gc, t0), _mm256_mul_ps(fc, t1))),
                                           _mm256_mul_ps(fr, _mm256_add_ps(_mm256_mul_ps(gc, b0), _mm256_mul_ps(fc, b1))));
        // The reduced map's pixel: (x * 52429) >> 18 is x / 5 for every x below 81920.
        static_assert(kReductionScale == 5);
        const __m256i fifth = _mm256_set1_epi32(52429);
        const __m256i mapRow = _mm256_srli_epi32(_mm256_mullo_epi32(r0, fifth), 18);
        const __m256i mapCol = _mm256_srli_epi32(_mm256_mullo_epi32(c0, fifth), 18);
        // The finger test in lanes, from the copy of the finger map with spare bytes for a
        // 32-bit load at its last pixel; lanes not taken keep the white already there.
        const __m256i mapAt = _mm256_add_epi32(_mm256_mullo_epi32(mapRow, _mm256_set1_epi32(in.fingerMap.width)), mapCol);
        const __m256i cell =
            _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int *>(paddedMap), mapAt, laneMask, 1);
        const __m256i take = _mm256_and_si256(laneMask, _mm256_cmpeq_epi32(_mm256_and_si256(cell, low), _mm256_set1_epi32(finger)));
        const __m256i sample = _mm256_blendv_epi8(_mm256_set1_epi32(255), _mm256_and_si256(_mm256_cvttps_epi32(value), low), take);
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(sample), _mm256_extracti128_si256(sample, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + c), _mm_packus_epi16(words, words));
    }
    return c;
}
#endif

}  // namespace

void CutOutFinger(const CutOutInput &in, int finger, const RegionRecord &record, ByteMap out,
                  std::int32_t placement[8], ByteMap upright, [[maybe_unused]] VectorForm form) {
    const int rw = in.reduced.width, rh = in.reduced.height;
    const int windowWidth = ReducedSize(out.width), windowHeight = ReducedSize(out.height);

    std::vector<std::uint8_t> viewStore;
    if (upright.empty()) {
        viewStore.resize(in.reduced.size());
        upright = ByteMap(viewStore.data(), rw, rh);
    }
    UprightView(in.reduced, in.fingerMap, finger, record, upright);
    const FingertipWindow window = FindFingertipWindow(upright, windowWidth, windowHeight);

    // Window corners back into the reduced image, then to crop pixels.
    const UprightRotation rotation(record.Angle);
    const int cornerX[4] = {window.left, window.right, window.left, window.right};
    const int cornerY[4] = {window.top, window.top, window.bottom, window.bottom};
    for (int k = 0; k < 4; ++k) {
        float row, col;
        rotation.Map(static_cast<float>(cornerX[k] - rw / 2), static_cast<float>(cornerY[k] - rh / 2), record.MeanRow,
                     record.MeanCol, row, col);
        placement[2 * k] = static_cast<std::int32_t>(col) * kReductionScale;
        placement[2 * k + 1] = static_cast<std::int32_t>(row) * kReductionScale;
    }

    // Sample the window from the crop; only pixels on this finger are taken.
    const float centreRow = static_cast<float>(placement[3] + placement[5]) * 0.5f;
    const float centreCol = static_cast<float>(placement[2] + placement[4]) * 0.5f;
    const int cw = in.crop.width, ch = in.crop.height;
    std::fill(out.data, out.data + out.size(), std::uint8_t{255});
    [[maybe_unused]] const bool wide = form == VectorForm::kWide && WideVectorsAvailable();
#if TAVRIN_HAS_WIDE
    std::vector<std::uint8_t> paddedMap;
    if (wide) {
        paddedMap.assign(in.fingerMap.size() + 3, 0);
        std::copy(in.fingerMap.data, in.fingerMap.data + in.fingerMap.size(), paddedMap.begin());
    }
#endif
    for (int r = 0; r < out.height; ++r) {
        std::uint8_t *dst = out.row(r);
        int c = 0;
#if TAVRIN_HAS_WIDE
        if (wide) c = SampleRowWide(in, paddedMap.data(), finger, rotation, r, out, centreRow, centreCol, dst);
#endif
        for (; c < out.width; ++c) {
            float row, col;
            rotation.Map(static_cast<float>(c - out.width / 2), static_cast<float>(r - out.height / 2), centreRow,
                         centreCol, row, col);
            if (!InsideSampling(row, ch) || !InsideSampling(col, cw)) continue;
            const int mapRow = static_cast<int>(row) / kReductionScale, mapCol = static_cast<int>(col) / kReductionScale;
            if (in.fingerMap.at(mapCol, mapRow) != finger) continue;
            dst[c] = static_cast<std::uint8_t>(SampleBilinear(in.crop, row, col));
        }
    }
    DarkenFinger(out);

    for (int k = 0; k < 4; ++k) {
        placement[2 * k] += in.box.left;
        placement[2 * k + 1] += in.box.top;
    }
}

}  // namespace tavrin
