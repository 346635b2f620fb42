#include "segment/DistanceTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/WideVectors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrin {

namespace {

constexpr float kEmptyCell = 1000000.0f;
constexpr float kEnvelopeBound = 1e20f;

// Working arrays of one envelope over up to `cells` cells.
struct Envelope {
    std::vector<float> cost;        // f(v) per cell
    std::vector<int> vertex;        // parabolas of the lower envelope
    std::vector<float> bound;       // left bounds of those parabolas, one more than vertices
    std::vector<int> lowest;        // parabola lowest at each cell

    explicit Envelope(std::size_t cells) : cost(cells), vertex(cells), bound(cells + 1), lowest(cells) {}

    // Intersection of the parabolas rooted at q and p (single precision).
    float Intersection(int q, int p) const {
        const float fq = static_cast<float>(q), fp = static_cast<float>(p);
        return ((cost[q] + fq * fq) - (cost[p] + fp * fp)) / (2.0f * fq - 2.0f * fp);
    }

    // Fills lowest[0 .. n - 1] with the parabola lowest at each cell.
    void Solve(int n) {
        int k = 0;
        vertex[0] = 0;
        bound[0] = -kEnvelopeBound;
        bound[1] = kEnvelopeBound;
        for (int q = 1; q < n; ++q) {
            float s = Intersection(q, vertex[k]);
            while (s <= bound[k]) {
                --k;
                s = Intersection(q, vertex[k]);
            }
            ++k;
            vertex[k] = q;
            bound[k] = s;
            bound[k + 1] = kEnvelopeBound;
        }
        k = 0;
        for (int q = 0; q < n; ++q) {
            while (bound[k + 1] < static_cast<float>(q)) ++k;
            lowest[q] = vertex[k];
        }
    }
};

// The row pass leaves the square of each row distance (taken to its low 8 bits) as a 16-bit
// value, in rows of a whole number of blocks of sixteen; the padding is 0.
std::size_t PaddedStride(int w) { return (static_cast<std::size_t>(w) + 15) / 16 * 16; }

std::uint16_t SquareOfLowByte(int distance) {
    const int g = distance & 0xFF;
    return static_cast<std::uint16_t>(g * g);
}

// The row pass by envelopes: cell 0 is a site, cells 1 .. w - 1 are empty, cells w .. 2w - 1
// hold the row.
void RowSquaresByEnvelope(ConstByteMap in, std::uint16_t *squares, std::size_t stride) {
    const int w = in.width;
    Envelope envelope(2 * static_cast<std::size_t>(w));
    envelope.cost[0] = 0.0f;
    for (int v = 1; v < w; ++v) envelope.cost[v] = kEmptyCell;
    for (int y = 0; y < in.height; ++y) {
        const std::uint8_t *src = in.row(y);
        for (int x = 0; x < w; ++x) envelope.cost[w + x] = src[x] < 250 ? static_cast<float>(src[x]) : kEmptyCell;
        envelope.Solve(2 * w);
        std::uint16_t *dst = squares + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < w; ++x) dst[x] = SquareOfLowByte(std::abs(w + x - envelope.lowest[w + x]));
    }
}

// Whether every site (pixel below 250) is 0, so that no site parabola of the row pass is
// raised. As a byte, v - 1 is below 249 just for the sites from 1 to 249.
bool SitesAreZero(ConstByteMap in) {
    std::uint8_t raised = 0;
    for (std::size_t i = 0; i < in.size(); ++i) raised |= static_cast<std::uint8_t>(in.data[i] - 1) < 249 ? 1 : 0;
    return raised == 0;
}

// When every site is 0 and a row has at most 500 pixels, the envelopes of the row pass give
// each pixel's distance to its nearest site, the virtual one 'width' places before the row
// included. Every cell is below 1000, where a site parabola stays below 999^2 < 10^6, under
// every empty one. In single precision the intersection of two sites, or of two empty cells,
// is exact ((q + p) / 2 from exact integers); an empty cell q after a site p meets it at
// p + d / 2 + 500000 / d >= 1000 (d = q - p), and a site q after an empty cell p at
// q - d / 2 - 500000 / d <= q - 1000 < 0, on the same sides of 1000 and 0 after rounding. So
// a site pops every empty cell above it and then meets only sites, exactly as without the
// empty cells, and the empty cells left on the envelope begin at 1000, past the last cell.
constexpr int kNearestSiteWidth = 500;

// Index of the first pixel from x on whose being a site (below 250) differs from `site`, or
// the row's width.
int RunEnd(const std::uint8_t *row, int x, int w, bool site) {
#if defined(__SSE2__)
    const __m128i highestSite = _mm_set1_epi8(static_cast<char>(249));
    const unsigned same = site ? 0xFFFFu : 0u;
    for (; x + 16 <= w; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
        const unsigned sites = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, highestSite), v)));
        if ((sites ^ same) != 0) return x + __builtin_ctz(sites ^ same);
    }
#endif
    while (x < w && (row[x] < 250) == site) ++x;
    return x;
}

// The row pass by nearest sites, run by run: a site is 0, and a pixel of a run without sites
// measures to the site before the run (or the virtual one) or the site after it.
void RowSquaresToNearestSite(ConstByteMap in, std::uint16_t *squares, std::size_t stride) {
    const int w = in.width;
    for (int y = 0; y < in.height; ++y) {
        const std::uint8_t *src = in.row(y);
        std::uint16_t *dst = squares + static_cast<std::size_t>(y) * stride;
        for (int a = 0; a < w;) {
            const bool site = src[a] < 250;
            const int b = RunEnd(src, a, w, site);
            if (site) {
                std::fill(dst + a, dst + b, std::uint16_t{0});
            } else {
                const int before = a > 0 ? a - 1 : -w, after = b < w ? b : 4 * w;
                for (int x = a; x < b; ++x) dst[x] = SquareOfLowByte(std::min(x - before, after - x));
            }
            a = b;
        }
    }
}

// The column pass by envelopes: single-precision parabolas (y - v)^2 + g(v)^2.
void ColumnDistancesByEnvelope(const std::uint16_t *squares, std::size_t stride, int w, int h, ByteMap out) {
    Envelope envelope(static_cast<std::size_t>(h));
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) envelope.cost[y] = static_cast<float>(squares[static_cast<std::size_t>(y) * stride + x]);
        envelope.Solve(h);
        for (int y = 0; y < h; ++y) {
            const int v = envelope.lowest[y];
            const int squared = squares[static_cast<std::size_t>(v) * stride + x] + (y - v) * (y - v);
            const int distance = static_cast<int>(std::sqrt(static_cast<double>(squared)));
            out.at(x, y) = static_cast<std::uint8_t>(distance & 0xFF);
        }
    }
}

// Up to this many cells the single-precision envelope of the column pass finds, at every
// cell, a parabola that is lowest there in exact arithmetic, so the column pass is the exact
// least (y - v)^2 + g(v)^2. The lifted costs g^2 + v^2 are integers below 2^24, exact in
// single precision, and an intersection is their difference over 2(q - p), rounded once. Not
// being a whole number, it lies at least 1 / (2(n - 1)) from every cell, more than half a
// rounding step at any cell while (n - 1)^2 < 2^23: rounding never carries an intersection
// onto or across a cell. Then, by induction over the parabolas added, each cell's parabola
// stays a lowest one whatever the rounded comparisons drop: a cell past the new bound lies
// past the exact intersection with every parabola kept or dropped over it, and a cell before
// the bound lies before the exact intersection with the parabola that now ends there.
constexpr int kExactColumnCells = 2000;

#if TAVRIN_HAS_WIDE
TAVRIN_WIDE inline __m256i Squares(const std::uint16_t *squares, std::size_t stride, int row, int x) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(squares + static_cast<std::size_t>(row) * stride + x));
}

// Truncated square roots of eight 16-bit values. Below 2^16 the single-precision root is
// within 2^-16 of the true one, and a root that is not whole lies more than 1/512 from the
// next whole number, so it truncates as the double-precision root does.
TAVRIN_WIDE inline __m256i TruncatedRoot(__m128i words) {
    return _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(words))));
}

// The exact column pass sixteen columns at a time: per pixel the least g(y +- t)^2 + t^2 for
// t = 0, 1, 2, ... while t^2 is below the best so far in some lane (a farther row cannot do
// better). Every best stays at most 255^2 (t = 0), so 16 bits hold it, sums saturate above
// it harmlessly, and the distance is at most 255.
TAVRIN_WIDE void ColumnDistancesWide(const std::uint16_t *squares, std::size_t stride, int w, int h, ByteMap out) {
    alignas(16) std::uint8_t block[16];
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; x += 16) {
            __m256i best = Squares(squares, stride, y, x);
            for (int t = 1; t <= y || y + t < h; ++t) {
                const __m256i step = _mm256_set1_epi16(static_cast<short>(t * t));
                const __m256i above = _mm256_subs_epu16(best, step);
                if (_mm256_testz_si256(above, above)) break;
                if (t <= y) best = _mm256_min_epu16(best, _mm256_adds_epu16(Squares(squares, stride, y - t, x), step));
                if (y + t < h) best = _mm256_min_epu16(best, _mm256_adds_epu16(Squares(squares, stride, y + t, x), step));
            }
            const __m256i words = _mm256_permute4x64_epi64(
                _mm256_packus_epi32(TruncatedRoot(_mm256_castsi256_si128(best)), TruncatedRoot(_mm256_extracti128_si256(best, 1))),
                0xD8);
            const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
            std::uint8_t *dst = out.row(y) + x;
            if (x + 16 <= w) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), bytes);
            } else {
                _mm_store_si128(reinterpret_cast<__m128i *>(block), bytes);
                std::copy(block, block + (w - x), dst);
            }
        }
    }
}
#endif

}  // namespace

void DistanceTransform(ConstByteMap in, ByteMap out, [[maybe_unused]] VectorForm form) {
    const int w = in.width, h = in.height;
    if (w <= 0 || h <= 0) return;
    const std::size_t stride = PaddedStride(w);
    std::vector<std::uint16_t> squares(stride * static_cast<std::size_t>(h), 0);
    if (w <= kNearestSiteWidth && SitesAreZero(in)) RowSquaresToNearestSite(in, squares.data(), stride);
    else RowSquaresByEnvelope(in, squares.data(), stride);
#if TAVRIN_HAS_WIDE
    if (form == VectorForm::kWide && WideVectorsAvailable() && h <= kExactColumnCells) {
        ColumnDistancesWide(squares.data(), stride, w, h, out);
        return;
    }
#endif
    ColumnDistancesByEnvelope(squares.data(), stride, w, h, out);
}

void DistanceTransform(ConstByteMap in, ByteMap out) { DistanceTransform(in, out, PreferredVectorForm()); }

}  // namespace tavrin
