#include "common/BoxMean.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/ExactDivide.h"
#include "common/RowSums.h"
#include "common/WideVectors.h"

namespace tavrin {

#if TAVRIN_HAS_WIDE
namespace {

// Interior means o[x] for x from x0 while x + 16 <= end: (window sum * m) >> 32.
TAVRIN_WIDE int InteriorMeansWide(const std::uint32_t *p, int r, std::uint32_t m, std::uint8_t *o, int x, int end) {
    const __m256i vm = _mm256_set1_epi32(static_cast<int>(m));
    for (; x + 16 <= end; x += 16) {
        const __m256i a = MultiplyHighWide(_mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + x + r + 1)),
                                                            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + x - r))),
                                           vm);
        const __m256i b = MultiplyHighWide(_mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + x + 8 + r + 1)),
                                                            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + x + 8 - r))),
                                           vm);
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o + x),
                         _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)));
    }
    return x;
}

// The 3 x 3 mean over the whole map: interior pixels sixteen at a time as (sum * 7282) >> 16,
// which is sum / 9 for every sum up to 2295; the pixels of the outermost rows and columns by
// their clipped windows.
TAVRIN_WIDE void Mean3x3Wide(ConstByteMap source, std::uint8_t *out) {
    const int w = source.width, h = source.height;
    auto clipped = [&](int x, int y) {
        int sum = 0, count = 0;
        for (int yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy)
            for (int xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx) {
                sum += source.at(xx, yy);
                ++count;
            }
        return static_cast<std::uint8_t>(sum / count);
    };
    auto widen = [](const std::uint8_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
    for (int y = 0; y < h; ++y) {
        std::uint8_t *o = out + static_cast<std::ptrdiff_t>(y) * w;
        if (y == 0 || y == h - 1) {
            for (int x = 0; x < w; ++x) o[x] = clipped(x, y);
            continue;
        }
        const std::uint8_t *rows[3] = {source.row(y - 1), source.row(y), source.row(y + 1)};
        o[0] = clipped(0, y);
        int x = 1;
        for (; x + 16 <= w - 1; x += 16) {
            __m256i sum = _mm256_setzero_si256();
            for (const std::uint8_t *row : rows)
                for (int dx = -1; dx <= 1; ++dx) sum = _mm256_add_epi16(sum, _mm256_cvtepu8_epi16(widen(row + x + dx)));
            const __m256i mean = _mm256_mulhi_epu16(sum, _mm256_set1_epi16(7282));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + x),
                             _mm_packus_epi16(_mm256_castsi256_si128(mean), _mm256_extracti128_si256(mean, 1)));
        }
        for (; x < w - 1; ++x) {
            int sum = 0;
            for (const std::uint8_t *row : rows) sum += row[x - 1] + row[x] + row[x + 1];
            o[x] = static_cast<std::uint8_t>(sum / 9);
        }
        o[w - 1] = clipped(w - 1, y);
    }
}

// A multiplier and shift with floor(s / d) = (s * multiplier) >> (16 + shift) for every
// s <= 255 d, or multiplier 0 when there is none below 2^16.
struct NarrowDivider {
    std::uint32_t multiplier = 0;
    int shift = 0;
    explicit NarrowDivider(std::uint32_t d) {
        for (int k = 0; k < 16 && d > 1; ++k) {
            const std::uint64_t power = std::uint64_t{1} << (16 + k);
            const std::uint64_t m = (power + d - 1) / d;
            if (m >= 65536) break;
            if (std::uint64_t{255} * d * (m * d - power) < power) {
                multiplier = static_cast<std::uint32_t>(m);
                shift = k;
                return;
            }
        }
    }
};

// Prefix sums modulo 2^16 of n 16-bit values (n a multiple of 16): prefix[i] = column[0] + ...
// + column[i - 1]. A window sum below 2^16 is the wrapped difference of two of them.
TAVRIN_WIDE void PrefixSums16Wide(const std::uint16_t *column, std::uint16_t *prefix, int n) {
    prefix[0] = 0;
    __m256i carry = _mm256_setzero_si256();
    const __m256i lastWord = _mm256_set1_epi16(0x0F0E);  // bytes 14 and 15 of each half
    for (int i = 0; i < n; i += 16) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(column + i));
        v = _mm256_add_epi16(v, _mm256_slli_si256(v, 2));
        v = _mm256_add_epi16(v, _mm256_slli_si256(v, 4));
        v = _mm256_add_epi16(v, _mm256_slli_si256(v, 8));
        // The low half's total carries into the high half.
        const __m256i lowTotal = _mm256_shuffle_epi8(v, lastWord);
        v = _mm256_add_epi16(v, _mm256_permute2x128_si256(lowTotal, lowTotal, 0x08));
        v = _mm256_add_epi16(v, carry);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(prefix + i + 1), v);
        const __m256i highTotal = _mm256_shuffle_epi8(v, lastWord);
        carry = _mm256_permute2x128_si256(highTotal, highTotal, 0x11);
    }
}

// Adds (or removes) one source row to 16-bit column sums.
TAVRIN_WIDE void AddRow16(std::uint16_t *band, const std::uint8_t *row, int w, bool add) {
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        __m256i *c = reinterpret_cast<__m256i *>(band + x);
        const __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x)));
        _mm256_storeu_si256(c, add ? _mm256_add_epi16(_mm256_loadu_si256(c), v) : _mm256_sub_epi16(_mm256_loadu_si256(c), v));
    }
    for (; x < w; ++x) band[x] = static_cast<std::uint16_t>(add ? band[x] + row[x] : band[x] - row[x]);
}

// The box mean of radius 1 .. 7 with every sum in 16 bits ((2r + 1)^2 * 255 < 2^16): column
// sums and wrapped prefix sums sixteen at a time, interior means by a 16-bit multiply and
// shift. Returns false (and writes nothing) when a count has no such divider.
TAVRIN_WIDE bool BoxMeanNarrowWide(ConstByteMap source, std::uint8_t *out, int r) {
    const int w = source.width, h = source.height, side = 2 * r + 1;
    const int lead = r + 1;
    const int span = (lead + w + r + 1 + 15) & ~15;
    std::vector<std::uint16_t> column(static_cast<std::size_t>(span) + 16, 0), prefix(static_cast<std::size_t>(span) + 17, 0);
    // One divider per count of rows, for the interior columns.
    std::vector<NarrowDivider> dividers;
    for (int rows = 1; rows <= std::min(side, h); ++rows) {
        dividers.emplace_back(static_cast<std::uint32_t>(rows) * static_cast<std::uint32_t>(std::min(side, w)));
        if (dividers.back().multiplier == 0 && rows * std::min(side, w) > 1) return false;
    }
    std::uint16_t *band = column.data() + lead;
    for (int y = 0; y <= std::min(r, h - 1); ++y) AddRow16(band, source.row(y), w, true);
    const int interiorBegin = std::min(r, w), interiorEnd = std::max(interiorBegin, w - r);
    for (int y = 0; y < h; ++y) {
        if (y > 0) {
            if (y + r < h) AddRow16(band, source.row(y + r), w, true);
            if (y - r - 1 >= 0) AddRow16(band, source.row(y - r - 1), w, false);
        }
        PrefixSums16Wide(column.data(), prefix.data(), span);
        const int rows = std::min(h - 1, y + r) - std::max(0, y - r) + 1;
        const std::uint16_t *p = prefix.data();
        std::uint8_t *o = out + static_cast<std::ptrdiff_t>(y) * w;
        // Window of column x: band columns x - r .. x + r, at prefix indices x + 1 .. x + 2r + 2.
        auto clipped = [&](int x) {
            const int x0 = std::max(0, x - r), x1 = std::min(w - 1, x + r);
            const std::uint16_t sum = static_cast<std::uint16_t>(p[x + 2 * r + 2] - p[x + 1]);
            return static_cast<std::uint8_t>(sum / (rows * (x1 - x0 + 1)));
        };
        int x = 0;
        for (; x < interiorBegin; ++x) o[x] = clipped(x);
        const NarrowDivider &d = dividers[static_cast<std::size_t>(rows - 1)];
        if (d.multiplier != 0) {
            const __m256i m = _mm256_set1_epi16(static_cast<short>(d.multiplier));
            const __m128i shift = _mm_cvtsi32_si128(d.shift);
            for (; x + 16 <= interiorEnd; x += 16) {
                const __m256i sum = _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + x + 2 * r + 2)),
                                                     _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + x + 1)));
                const __m256i mean = _mm256_srl_epi16(_mm256_mulhi_epu16(sum, m), shift);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(o + x),
                                 _mm_packus_epi16(_mm256_castsi256_si128(mean), _mm256_extracti128_si256(mean, 1)));
            }
        }
        for (; x < w; ++x) o[x] = clipped(x);
    }
    return true;
}

}  // namespace
#endif

void BoxMean(ConstByteMap source, ByteMap destination, int radius) {
    BoxMean(source, destination, radius, PreferredVectorForm());
}

void BoxMean(ConstByteMap source, ByteMap destination, int radius, VectorForm form) {
    [[maybe_unused]] const bool wide = form == VectorForm::kWide && WideVectorsAvailable();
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

#if TAVRIN_HAS_WIDE
    if (wide && r == 1 && w >= 3 && h >= 3) {
        Mean3x3Wide(source, out);
        if (!aside.empty()) std::copy(aside.begin(), aside.end(), destination.data);
        return;
    }
#endif
#if TAVRIN_HAS_WIDE
    if (wide && r <= 7 && BoxMeanNarrowWide(source, out, r)) {
        if (!aside.empty()) std::copy(aside.begin(), aside.end(), destination.data);
        return;
    }
#endif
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
    auto update = [&](const std::uint8_t *enters, const std::uint8_t *leaves) {
#if TAVRIN_HAS_WIDE
        if (wide) return UpdateColumnSumsWide(column.data(), enters, leaves, w);
#endif
        UpdateColumnSums(column.data(), enters, leaves, w);
    };
    for (int y = 0; y <= std::min(r, h - 1); ++y) update(source.row(y), nullptr);

    // Columns x - r .. x + r lie inside the row for interiorBegin <= x < interiorEnd.
    const int interiorBegin = std::min(r, w);
    const int interiorEnd = std::max(interiorBegin, w - r);
    for (int y = 0; y < h; ++y) {
        if (y > 0) {
            const std::uint8_t *enters = y + r < h ? source.row(y + r) : nullptr;
            const std::uint8_t *leaves = y - r - 1 >= 0 ? source.row(y - r - 1) : nullptr;
            if (enters || leaves) update(enters, leaves);
        }
#if TAVRIN_HAS_WIDE
        if (wide)
            PrefixSumsWide(column.data(), prefix.data(), w);
        else
#endif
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
#if TAVRIN_HAS_WIDE
            if (wide) x = InteriorMeansWide(p, r, m, o, x, interiorEnd);
#endif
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
