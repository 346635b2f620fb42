#include "segment/CountFingerBlobs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrin {

int CountFingerBlobs(ConstByteMap mask) {
    const int w = mask.width, h = mask.height;
    if (w <= 0 || h <= 0) return 0;
    constexpr std::uint8_t kFinger = 200;
    // Finger pixels not yet reached, on the mask with a frame of one pixel that is never a
    // finger: a neighbour is one fixed index step away.
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(w) + 2;
    std::vector<std::uint8_t> open(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h + 2), 0);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *row = mask.row(y);
        std::uint8_t *dst = open.data() + (y + 1) * stride + 1;
        for (int x = 0; x < w; ++x) dst[x] = row[x] >= kFinger ? 1 : 0;
    }
    const std::ptrdiff_t step[8] = {-stride - 1, -stride, -stride + 1, -1, 1, stride - 1, stride, stride + 1};
    std::vector<std::size_t> queue(mask.size());
    std::vector<std::size_t> sizes;
    for (std::size_t start = 0; start < open.size(); ++start) {
        if (!open[start]) continue;
        // Flood one blob breadth first; the queue's used part is its pixel count.
        std::size_t head = 0, tail = 0;
        queue[tail++] = start;
        open[start] = 0;
        while (head < tail) {
            const std::size_t p = queue[head++];
            for (const std::ptrdiff_t s : step) {
                const std::size_t q = p + s;
                if (!open[q]) continue;
                open[q] = 0;
                queue[tail++] = q;
            }
        }
        sizes.push_back(tail);
    }
    if (sizes.empty()) return 0;
    const std::size_t largest = *std::max_element(sizes.begin(), sizes.end());
    return static_cast<int>(std::count_if(sizes.begin(), sizes.end(), [largest](std::size_t s) { return 3 * s >= largest; }));
}

}  // namespace tavrin
