#include "common/BoxMean.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/ExactDivide.h"
#include "common/RowSums.h"

namespace tavrin {

void BoxMean(ConstByteMap source, ByteMap destination, int radius) {
    if (source.empty() || destination.width != source.width || destination.height != source.height) return;
    const int w = source.width;
    const int h = source.height;
    const int r = std::max(radius, 0);
    if (r == 0 || source.size() == 1) {  // every window holds the pixel alone
        if (destination.data != source.data) std::copy(source.data, source.data + source.size(), destination.data);
        return;
    }

    // When filtering in place, the result is collected aside and copied at the end.
    std::vector<std::uint8_t> aside;
    std::uint8_t *out = destination.data;
    if (destination.data == source.data) {
        aside.resize(source.size());
        out = aside.data();
    }

    // Window sizes: rows (clipped) times columns (clipped), at most side x side.
    const std::uint64_t side = 2ULL * r + 1;
    const int maxRows = static_cast<int>(std::min<std::uint64_t>(side, static_cast<std::uint64_t>(h)));
    const int maxCols = static_cast<int>(std::min<std::uint64_t>(side, static_cast<std::uint64_t>(w)));
    const std::uint32_t maxCount = static_cast<std::uint32_t>(maxRows) * static_cast<std::uint32_t>(maxCols);
    // Every count divides through its reciprocal when the largest sum and count allow it.
    const bool exact = ExactDivider::Exact(std::uint64_t{255} * maxCount, maxCount);
    std::vector<ExactDivider> divider;
    if (exact) {
        divider.reserve(maxCount + 1);
        for (std::uint32_t d = 0; d <= maxCount; ++d) divider.emplace_back(d);
    }
    auto mean = [&](std::uint32_t sum, std::uint32_t count) {
        return static_cast<std::uint8_t>(exact ? divider[count](sum) : sum / count);
    };

    std::vector<std::uint32_t> column(static_cast<std::size_t>(w), 0);
    std::vector<std::uint32_t> prefix(static_cast<std::size_t>(w) + 1);
    for (int y = 0; y <= std::min(r, h - 1); ++y) UpdateColumnSums(column.data(), source.row(y), nullptr, w);

    // Columns x - r .. x + r lie inside the row for interiorBegin <= x < interiorEnd.
    const int interiorBegin = std::min(r, w);
    const int interiorEnd = std::max(interiorBegin, w - r);
    for (int y = 0; y < h; ++y) {
        if (y > 0) {
            const std::uint8_t *enters = y + r < h ? source.row(y + r) : nullptr;
            const std::uint8_t *leaves = y - r - 1 >= 0 ? source.row(y - r - 1) : nullptr;
            if (enters || leaves) UpdateColumnSums(column.data(), enters, leaves, w);
        }
        PrefixSums(column.data(), prefix.data(), w);
        const std::uint32_t rows = static_cast<std::uint32_t>(std::min(h - 1, y + r) - std::max(0, y - r) + 1);
        std::uint8_t *o = out + static_cast<std::ptrdiff_t>(y) * w;
        const std::uint32_t *p = prefix.data();

        auto clipped = [&](int x) {
            const int x0 = std::max(0, x - r), x1 = std::min(w, x + r + 1);
            return mean(p[x1] - p[x0], rows * static_cast<std::uint32_t>(x1 - x0));
        };
        for (int x = 0; x < interiorBegin; ++x) o[x] = clipped(x);
        int x = interiorBegin;
        if (exact && interiorBegin < interiorEnd) {  // then side <= w, and count <= maxCount
            const std::uint32_t count = rows * static_cast<std::uint32_t>(side);
            const std::uint32_t m = divider[count].multiplier();  // count >= 3 here
#if defined(__SSE2__)
            const __m128i vm = _mm_set1_epi32(static_cast<int>(m));
            auto quarter = [&](int at) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at + r + 1));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at - r));
                return MultiplyHigh(_mm_sub_epi32(a, b), vm);
            };
            for (; x + 16 <= interiorEnd; x += 16) {
                const __m128i q01 = _mm_packs_epi32(quarter(x), quarter(x + 4));
                const __m128i q23 = _mm_packs_epi32(quarter(x + 8), quarter(x + 12));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o + x), _mm_packus_epi16(q01, q23));
            }
#endif
            for (; x < interiorEnd; ++x)
                o[x] = static_cast<std::uint8_t>((std::uint64_t{p[x + r + 1] - p[x - r]} * m) >> 32);
        }
        for (; x < w; ++x) o[x] = clipped(x);
    }
    if (!aside.empty()) std::copy(aside.begin(), aside.end(), destination.data);
}

}  // namespace tavrin
