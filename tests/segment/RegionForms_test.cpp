// The distance transform and the watershed against plain forms of the same computations (the
// single-precision parabola envelopes over every row and column; the flooding one pixel at
// a time with a FIFO of level markers and bounds-checked neighbours), in the baseline and
// the 256-bit forms, on images of awkward sizes: every byte and label must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "common/WideVectors.h"
#include "segment/DistanceTransform.h"
#include "segment/Watershed.h"

namespace tavrin {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Labels = std::vector<std::int32_t>;

struct Size {
    int w, h;
};

// Lower envelope of the parabolas (q - v)^2 + cost[v] in single precision: the parabola
// lowest at each cell.
std::vector<int> PlainEnvelope(const std::vector<float> &cost) {
    const int n = static_cast<int>(cost.size());
    const auto cross = [&](int q, int p) {
        const float fq = static_cast<float>(q), fp = static_cast<float>(p);
        return ((cost[q] + fq * fq) - (cost[p] + fp * fp)) / (2.0f * fq - 2.0f * fp);
    };
    std::vector<int> vertex(n), lowest(n);
    std::vector<float> bound(n + 1);
    int k = 0;
    bound[0] = -1e20f;
    bound[1] = 1e20f;
    for (int q = 1; q < n; ++q) {
        float s = cross(q, vertex[k]);
        while (s <= bound[k]) s = cross(q, vertex[--k]);
        vertex[++k] = q;
        bound[k] = s;
        bound[k + 1] = 1e20f;
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (bound[k + 1] < static_cast<float>(q)) ++k;
        lowest[q] = vertex[k];
    }
    return lowest;
}

// The distance transform by envelopes throughout: each row after a site 'width' places
// before it (empty cells cost 10^6, a site its value), then each column.
Bytes PlainDistanceTransform(const Bytes &in, int w, int h) {
    Bytes row(in.size()), out(in.size());
    for (int y = 0; y < h; ++y) {
        std::vector<float> cost(2 * static_cast<std::size_t>(w), 1000000.0f);
        cost[0] = 0.0f;
        for (int x = 0; x < w; ++x) {
            const std::uint8_t v = in[static_cast<std::size_t>(y) * w + x];
            if (v < 250) cost[w + x] = v;
        }
        const std::vector<int> lowest = PlainEnvelope(cost);
        for (int x = 0; x < w; ++x)
            row[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(std::abs(w + x - lowest[w + x]) & 0xFF);
    }
    for (int x = 0; x < w; ++x) {
        std::vector<float> cost(h);
        for (int y = 0; y < h; ++y) {
            const int g = row[static_cast<std::size_t>(y) * w + x];
            cost[y] = static_cast<float>(g * g);
        }
        const std::vector<int> lowest = PlainEnvelope(cost);
        for (int y = 0; y < h; ++y) {
            const int v = lowest[y], g = row[static_cast<std::size_t>(v) * w + x];
            out[static_cast<std::size_t>(y) * w + x] =
                static_cast<std::uint8_t>(static_cast<int>(std::sqrt(static_cast<double>(g * g + (y - v) * (y - v)))) & 0xFF);
        }
    }
    return out;
}

// Masks of 0 and 255: scattered sites of a given density, or filled ellipses (finger-like
// blobs, rows without any site, runs longer than a vector); or any grey values, so that sites
// carry their own cost.
Bytes DistanceInput(int w, int h, int kind, std::mt19937 &rng) {
    Bytes image(static_cast<std::size_t>(w) * h, 255);
    std::uniform_int_distribution<int> percent(0, 99), any(0, 255);
    const int density[] = {0, 1, 10, 50, 97};
    if (kind < 5) {
        for (auto &v : image) v = percent(rng) < density[kind] ? 0 : 255;
    } else if (kind == 5) {
        std::uniform_real_distribution<double> cx(0, w), cy(0, h), r(1, 0.4 * std::max(w, h));
        for (int e = 0; e < 3; ++e) {
            const double ex = cx(rng), ey = cy(rng), rx = r(rng), ry = r(rng);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if ((x - ex) * (x - ex) / (rx * rx) + (y - ey) * (y - ey) / (ry * ry) <= 1.0)
                        image[static_cast<std::size_t>(y) * w + x] = 0;
        }
    } else {
        for (auto &v : image) v = static_cast<std::uint8_t>(percent(rng) < 20 ? any(rng) : 255);
    }
    return image;
}

TEST(DistanceForms, BothFormsGiveThePlainEnvelopes) {
    std::mt19937 rng(7);
    const bool wide = WideVectorsAvailable();
    // Rows of up to 500 pixels are measured to the nearest site, wider ones by envelopes;
    // columns of up to 2000 pixels by the exact least distance in the 256-bit form.
    const Size sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 3}, {17, 5}, {40, 23}, {131, 83}, {500, 12}, {501, 7}, {7, 300}, {3, 2001}};
    for (const Size s : sizes) {
        for (int kind = 0; kind < 7; ++kind) {
            const Bytes in = DistanceInput(s.w, s.h, kind, rng);
            const Bytes expected = PlainDistanceTransform(in, s.w, s.h);
            for (const VectorForm form : {VectorForm::kBaseline, VectorForm::kWide}) {
                if (form == VectorForm::kWide && !wide) continue;
                Bytes got(in.size(), 77);
                DistanceTransform(ConstByteMap(in.data(), s.w, s.h), ByteMap(got.data(), s.w, s.h), form);
                EXPECT_EQ(got, expected) << s.w << "x" << s.h << " kind " << kind << (form == VectorForm::kWide ? " wide" : "");
            }
        }
    }
}

// The flooding written out plainly: counting sort (descending index within a level), every
// level masked, its pixels next to a label queued, growth one distance per marker, masked
// leftovers flooded as new basins, and the final raster pass in place.
int PlainWatershed(const Bytes &image, int w, int h, Labels &label) {
    constexpr std::int32_t kUnreached = -1, kMasked = -2, kLine = 0, kMarker = -1;
    const int dx[8] = {0, 0, 1, 1, 1, -1, -1, -1}, dy[8] = {1, -1, 1, -1, 0, 1, -1, 0};
    const std::size_t n = image.size();
    std::size_t start[257] = {};
    for (std::uint8_t v : image) ++start[v + 1];
    for (int v = 0; v < 256; ++v) start[v + 1] += start[v];
    std::vector<std::int32_t> order(n);
    std::size_t fill[256];
    for (int v = 0; v < 256; ++v) fill[v] = start[v + 1];
    for (std::size_t i = 0; i < n; ++i) order[--fill[image[i]]] = static_cast<std::int32_t>(i);
    label.assign(n, kUnreached);
    std::vector<std::int32_t> dist(n, 0), queue;
    std::size_t head = 0;
    const auto push = [&](std::int32_t v) { queue.push_back(v); };
    const auto pop = [&] { return queue[head++]; };
    const auto empty = [&] { return head == queue.size(); };
    const auto around = [&](std::int32_t p, auto &&visit) {
        for (int k = 0; k < 8; ++k) {
            const int x = p % w + dx[k], y = p / w + dy[k];
            if (x >= 0 && y >= 0 && x < w && y < h) visit(y * w + x);
        }
    };
    std::int32_t basins = 0;
    for (int level = 0; level < 256; ++level) {
        for (std::size_t i = start[level]; i < start[level + 1]; ++i) label[order[i]] = kMasked;
        for (std::size_t i = start[level]; i < start[level + 1]; ++i) {
            bool touches = false;
            around(order[i], [&](std::int32_t q) { touches = touches || label[q] >= 0; });
            if (touches) {
                dist[order[i]] = 1;
                push(order[i]);
            }
        }
        std::int32_t current = 1;
        push(kMarker);
        for (;;) {
            std::int32_t p = pop();
            if (p == kMarker) {
                if (empty()) break;
                push(kMarker);
                ++current;
                p = pop();
            }
            around(p, [&](std::int32_t q) {
                if (dist[q] < current && label[q] >= 0) {
                    if (label[q] > 0) {
                        if (label[p] == kMasked || label[p] == kLine) label[p] = label[q];
                        else if (label[p] != label[q]) label[p] = kLine;
                    } else if (label[p] == kMasked) {
                        label[p] = kLine;
                    }
                } else if (label[q] == kMasked && dist[q] == 0) {
                    dist[q] = current + 1;
                    push(q);
                }
            });
        }
        for (std::size_t i = start[level]; i < start[level + 1]; ++i) dist[order[i]] = 0;
        for (std::size_t i = start[level]; i < start[level + 1]; ++i) {
            if (label[order[i]] != kMasked) continue;
            label[order[i]] = ++basins;
            push(order[i]);
            while (!empty()) {
                around(pop(), [&](std::int32_t r) {
                    if (label[r] == kMasked) {
                        label[r] = basins;
                        push(r);
                    }
                });
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t m = label[i];
        bool smaller = false;
        around(static_cast<std::int32_t>(i), [&](std::int32_t q) { smaller = smaller || (label[q] >= 1 && label[q] < m); });
        if (m > 0 && smaller) label[i] = kLine;
    }
    return basins;
}

const Size kSizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {3, 5}, {9, 4}, {16, 16}, {17, 33}, {40, 23}, {131, 83}};

// Noise of a few grey values (plateaus, ties and basins that meet at every step), noise
// smoothed into hills and pits, and rings of a distance-like map around random pits.
Bytes TestImage(int w, int h, int kind, std::mt19937 &rng) {
    Bytes image(static_cast<std::size_t>(w) * h);
    const auto at = [&](int x, int y) -> std::uint8_t & { return image[static_cast<std::size_t>(y) * w + x]; };
    if (kind == 0) {
        std::uniform_int_distribution<int> level(0, 3);
        for (auto &v : image) v = static_cast<std::uint8_t>(40 * level(rng));
    } else if (kind == 1) {
        std::uniform_int_distribution<int> any(0, 255);
        Bytes noise(image.size());
        for (auto &v : noise) v = static_cast<std::uint8_t>(any(rng));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int sum = 0, count = 0;
                for (int yy = std::max(0, y - 2); yy <= std::min(h - 1, y + 2); ++yy)
                    for (int xx = std::max(0, x - 2); xx <= std::min(w - 1, x + 2); ++xx, ++count)
                        sum += noise[static_cast<std::size_t>(yy) * w + xx];
                at(x, y) = static_cast<std::uint8_t>(sum / count);
            }
    } else {
        std::uniform_int_distribution<int> px(0, w - 1), py(0, h - 1);
        const int pits = 1 + (w * h) / 300;
        std::vector<std::pair<int, int>> centres;
        for (int i = 0; i < pits; ++i) centres.emplace_back(px(rng), py(rng));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int best = 1 << 30;
                for (const auto &[cx, cy] : centres) best = std::min(best, (x - cx) * (x - cx) + (y - cy) * (y - cy));
                at(x, y) = static_cast<std::uint8_t>(std::min(255, 3 * best / 4));
            }
    }
    return image;
}

TEST(WatershedForms, BothFormsFloodLikeThePlainForm) {
    std::mt19937 rng(11);
    const bool wide = WideVectorsAvailable();
    for (const Size s : kSizes) {
        for (int kind = 0; kind < 3; ++kind) {
            for (int round = 0; round < 3; ++round) {
                const Bytes image = TestImage(s.w, s.h, kind, rng);
                Labels expected;
                const int basins = PlainWatershed(image, s.w, s.h, expected);
                for (const VectorForm form : {VectorForm::kBaseline, VectorForm::kWide}) {
                    if (form == VectorForm::kWide && !wide) continue;
                    Labels got(image.size(), 12345);
                    EXPECT_EQ(Watershed(ConstByteMap(image.data(), s.w, s.h), Int32Map(got.data(), s.w, s.h), form), basins)
                        << s.w << "x" << s.h << " kind " << kind;
                    EXPECT_EQ(got, expected) << s.w << "x" << s.h << " kind " << kind << (form == VectorForm::kWide ? " wide" : "");
                }
            }
        }
    }
}

}  // namespace
}  // namespace tavrin
