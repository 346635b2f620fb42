#include "segment/CountFingerBlobs.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tavrin {

int CountFingerBlobs(ConstByteMap mask) {
    const int w = mask.width, h = mask.height;
    const std::size_t n = mask.size();
    constexpr std::uint8_t kFinger = 200;
    std::vector<std::uint8_t> seen(n, 0);
    std::vector<std::int32_t> queue;
    queue.reserve(n);
    std::vector<std::size_t> sizes;
    for (std::size_t start = 0; start < n; ++start) {
        if (seen[start] || mask.data[start] < kFinger) continue;
        // Flood one blob breadth first; the queue's used part is its pixel count.
        queue.clear();
        queue.push_back(static_cast<std::int32_t>(start));
        seen[start] = 1;
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const int x = queue[head] % w, y = queue[head] / w;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const std::size_t q = static_cast<std::size_t>(ny) * w + nx;
                    if (seen[q] || mask.data[q] < kFinger) continue;
                    seen[q] = 1;
                    queue.push_back(static_cast<std::int32_t>(q));
                }
            }
        }
        sizes.push_back(queue.size());
    }
    if (sizes.empty()) return 0;
    const std::size_t largest = *std::max_element(sizes.begin(), sizes.end());
    return static_cast<int>(std::count_if(sizes.begin(), sizes.end(), [largest](std::size_t s) { return 3 * s >= largest; }));
}

}  // namespace tavrin
