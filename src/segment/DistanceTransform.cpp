#include "segment/DistanceTransform.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace tavrin {

namespace {

constexpr float kEmptyCell = 1000000.0f;
constexpr float kEnvelopeBound = 1e20f;

// Working arrays of one envelope, sized once for the longer of a row's cells and a column.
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

}  // namespace

void DistanceTransform(ConstByteMap in, ByteMap out) {
    const int w = in.width, h = in.height;
    if (w <= 0 || h <= 0) return;
    const int rowCells = 2 * w;
    Envelope envelope(static_cast<std::size_t>(rowCells > h ? rowCells : h));

    // Rows: cell 0 is a site, cells 1 .. w - 1 are empty, cells w .. 2w - 1 hold the row.
    std::vector<std::uint8_t> rowDistance(in.size());
    envelope.cost[0] = 0.0f;
    for (int v = 1; v < w; ++v) envelope.cost[v] = kEmptyCell;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *src = in.row(y);
        for (int x = 0; x < w; ++x) envelope.cost[w + x] = src[x] < 250 ? static_cast<float>(src[x]) : kEmptyCell;
        envelope.Solve(rowCells);
        std::uint8_t *dst = rowDistance.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x)
            dst[x] = static_cast<std::uint8_t>(std::abs(w + x - envelope.lowest[w + x]) & 0xFF);
    }

    // Columns: parabolas (y - v)^2 + g(v)^2 over the column's cells.
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) {
            const float g = rowDistance[static_cast<std::size_t>(y) * w + x];
            envelope.cost[y] = g * g;
        }
        envelope.Solve(h);
        for (int y = 0; y < h; ++y) {
            const int v = envelope.lowest[y];
            const int g = rowDistance[static_cast<std::size_t>(v) * w + x];
            const int squared = g * g + (y - v) * (y - v);
            const int distance = static_cast<int>(std::sqrt(static_cast<double>(squared)));
            out.at(x, y) = static_cast<std::uint8_t>(distance & 0xFF);
        }
    }
}

}  // namespace tavrin
