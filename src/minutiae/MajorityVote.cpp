#include "minutiae/MajorityVote.h"

#include <algorithm>
#include <cstddef>
#include "common/ScratchArena.h"

#include "common/WideVectors.h"
#include "minutiae/BinariseRidges.h"

namespace tavrin {

namespace {

constexpr int kVoteLimit = 909;  // at least five of nine at 200

#if TAVRIN_HAS_WIDE
// The first column VoteRowWide leaves: sixteen at a time from column 1 while the loads one to
// the right stay in the row.
constexpr int WideVoteEnd(int w) { return w >= 18 ? 1 + 16 * ((w - 18) / 16 + 1) : 1; }
static_assert(WideVoteEnd(17) == 1 && WideVoteEnd(18) == 17 && WideVoteEnd(33) == 17 && WideVoteEnd(34) == 33);

// Row y voted from the unvoted rows above, at and below it: the 3 x 3 sums of sixteen pixels
// in 16-bit lanes (at most 2295) against the limit; returns the first column not done.
TAVRIN_WIDE int VoteRowWide(const std::uint8_t *above, const std::uint8_t *at, const std::uint8_t *below, std::uint8_t *out,
                            int w) {
    const __m256i limit = _mm256_set1_epi16(kVoteLimit - 1);
    int x = 1;
    for (; x < WideVoteEnd(w); x += 16) {
        __m256i sum = _mm256_setzero_si256();
        for (const std::uint8_t *row : {above, at, below})
            for (int dx = -1; dx <= 1; ++dx)
                sum = _mm256_add_epi16(sum, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x + dx))));
        const __m256i valley = _mm256_cmpgt_epi16(sum, limit);  // sum >= kVoteLimit
        const __m256i bytes = _mm256_and_si256(valley, _mm256_set1_epi16(kValleyPixel));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x),
                         _mm_packus_epi16(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1)));
    }
    return x;
}
#endif

}  // namespace

void MajorityVote(ByteMap image) { MajorityVote(image, PreferredVectorForm()); }

void MajorityVote(ByteMap image, VectorForm form, ScratchArena *scratch) {
    if (image.empty()) return;
    const int w = image.width, h = image.height;
    [[maybe_unused]] const bool wide = form == VectorForm::kWide && WideVectorsAvailable();

    if (w >= 3 && h >= 3) {
        // Copies of the last three unvoted rows, and the per-column sum of rows y - 1 .. y + 1
        // (kept for the columns the sixteen-wide votes leave, all of them without those).
        const ScratchScope scope(scratch);
        ScratchBuffer<std::uint8_t> saved(scratch, static_cast<std::size_t>(3) * w, 0);
        auto savedRow = [&](int y) { return saved.data() + static_cast<std::size_t>(y % 3) * w; };
        std::copy_n(image.row(0), w, savedRow(0));
        int first = 0;  // the first column sum the scalar votes read
#if TAVRIN_HAS_WIDE
        if (wide) first = WideVoteEnd(w) - 1;
#endif
        ScratchBuffer<std::int32_t> column(scratch, static_cast<std::size_t>(w), 0);
        for (int x = first; x < w; ++x) column[x] = image.at(x, 0) + image.at(x, 1) + image.at(x, 2);
        for (int y = 1; y <= h - 2; ++y) {
            std::uint8_t *row = image.row(y);
            std::copy_n(row, w, savedRow(y));
            if (y > 1) {
                const std::uint8_t *entering = image.row(y + 1);
                const std::uint8_t *leaving = savedRow(y - 2);
                for (int x = first; x < w; ++x) column[x] += entering[x] - leaving[x];
            }
            int x = 1;
#if TAVRIN_HAS_WIDE
            static_assert(kRidgePixel == 0, "a ridge vote is the cleared byte");
            if (wide) x = VoteRowWide(savedRow(y - 1), savedRow(y), image.row(y + 1), row, w);
#endif
            for (; x <= w - 2; ++x)
                row[x] = column[x - 1] + column[x] + column[x + 1] < kVoteLimit ? kRidgePixel : kValleyPixel;
        }
    }
    std::fill_n(image.row(0), w, kValleyPixel);
    std::fill_n(image.row(h - 1), w, kValleyPixel);
    for (int y = 0; y < h; ++y) {
        image.at(0, y) = kValleyPixel;
        image.at(w - 1, y) = kValleyPixel;
    }
}

}  // namespace tavrin
