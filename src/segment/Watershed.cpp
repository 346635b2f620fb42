#include "segment/Watershed.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tavrin {

namespace {

constexpr std::int32_t kUnreached = -1;
constexpr std::int32_t kMasked = -2;
constexpr std::int32_t kWatershedLine = 0;
constexpr std::int32_t kLevelMarker = -1;  // queue entry that advances the distance

constexpr int kStepX[8] = {0, 0, 1, 1, 1, -1, -1, -1};
constexpr int kStepY[8] = {1, -1, 1, -1, 0, 1, -1, 0};

// FIFO over a fixed ring. While one level is processed the queue holds each of the level's
// pixels at most once (a pixel is queued only while its distance is 0, or while it is still
// masked during flooding, and both change on queueing) plus at most one level marker, so
// a ring of pixelCount + 1 entries can never overflow.
class PixelQueue {
public:
    explicit PixelQueue(std::size_t capacity) : ring_(capacity) {}
    bool empty() const { return size_ == 0; }
    void push(std::int32_t v) {
        ring_[(head_ + size_) % ring_.size()] = v;
        ++size_;
    }
    std::int32_t pop() {
        const std::int32_t v = ring_[head_];
        head_ = (head_ + 1) % ring_.size();
        --size_;
        return v;
    }

private:
    std::vector<std::int32_t> ring_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

}  // namespace

int Watershed(ConstByteMap image, Int32Map labels) {
    const int w = image.width, h = image.height;
    const std::size_t n = image.size();
    if (n == 0) return 0;

    // Counting sort filling each level's range from its end: within a level, pixels come in
    // descending index order.
    std::size_t levelStart[257] = {};
    for (std::size_t i = 0; i < n; ++i) ++levelStart[image.data[i] + 1];
    for (int v = 0; v < 256; ++v) levelStart[v + 1] += levelStart[v];
    std::vector<std::int32_t> order(n);
    {
        std::size_t fill[256];
        for (int v = 0; v < 256; ++v) fill[v] = levelStart[v + 1];
        for (std::size_t i = 0; i < n; ++i) order[--fill[image.data[i]]] = static_cast<std::int32_t>(i);
    }

    std::int32_t *label = labels.data;
    std::fill(label, label + n, kUnreached);
    std::vector<std::int32_t> distance(n, 0);
    PixelQueue queue(n + 1);
    std::int32_t basins = 0;

    // Calls visit(q) for each neighbour index of p inside the image, in the fixed order.
    const auto forNeighbours = [w, h](std::int32_t p, auto &&visit) {
        const int x = p % w, y = p / w;
        for (int k = 0; k < 8; ++k) {
            const int nx = x + kStepX[k], ny = y + kStepY[k];
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            visit(ny * w + nx);
        }
    };

    for (int level = 0; level < 256; ++level) {
        const std::size_t first = levelStart[level], last = levelStart[level + 1];
        if (first == last) continue;

        for (std::size_t i = first; i < last; ++i) label[order[i]] = kMasked;
        for (std::size_t i = first; i < last; ++i) {
            const std::int32_t p = order[i];
            bool touches = false;
            forNeighbours(p, [&](std::int32_t q) { touches = touches || label[q] >= 0; });
            if (touches) {
                distance[p] = 1;
                queue.push(p);
            }
        }

        // Grow the existing basins into the level, one distance step per marker.
        std::int32_t currentDistance = 1;
        queue.push(kLevelMarker);
        for (;;) {
            std::int32_t p = queue.pop();
            if (p == kLevelMarker) {
                if (queue.empty()) break;
                queue.push(kLevelMarker);
                ++currentDistance;
                p = queue.pop();
            }
            forNeighbours(p, [&](std::int32_t q) {
                if (distance[q] < currentDistance && label[q] >= 0) {
                    if (label[q] > 0) {
                        if (label[p] == kMasked || label[p] == kWatershedLine) label[p] = label[q];
                        else if (label[p] != label[q]) label[p] = kWatershedLine;
                    } else if (label[p] == kMasked) {
                        label[p] = kWatershedLine;
                    }
                } else if (label[q] == kMasked && distance[q] == 0) {
                    distance[q] = currentDistance + 1;
                    queue.push(q);
                }
            });
        }

        // Pixels still masked start new basins.
        for (std::size_t i = first; i < last; ++i) distance[order[i]] = 0;
        for (std::size_t i = first; i < last; ++i) {
            const std::int32_t p = order[i];
            if (label[p] != kMasked) continue;
            ++basins;
            label[p] = basins;
            queue.push(p);
            while (!queue.empty()) {
                const std::int32_t q = queue.pop();
                forNeighbours(q, [&](std::int32_t r) {
                    if (label[r] == kMasked) {
                        label[r] = basins;
                        queue.push(r);
                    }
                });
            }
        }
    }

    // A basin pixel next to a smaller basin label becomes watershed (in place, raster order).
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t m = label[i];
        if (m <= 0) continue;
        bool smaller = false;
        forNeighbours(static_cast<std::int32_t>(i), [&](std::int32_t q) { smaller = smaller || (label[q] >= 1 && label[q] < m); });
        if (smaller) label[i] = kWatershedLine;
    }
    return basins;
}

void BasinImage(ConstInt32Map labels, ByteMap out) {
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const std::int32_t v = labels.data[i];
        out.data[i] = v == kWatershedLine ? std::uint8_t{255} : static_cast<std::uint8_t>(v & 0xFF);
    }
}

}  // namespace tavrin
