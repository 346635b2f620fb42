#include "minutiae/MajorityVote.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "minutiae/BinariseRidges.h"

namespace tavrin {

void MajorityVote(ByteMap image) {
    if (image.empty()) return;
    const int w = image.width, h = image.height;
    constexpr int kVoteLimit = 909;  // at least five of nine at 200

    if (w >= 3 && h >= 3) {
        // Copies of the last three unvoted rows, and the per-column sum of rows y - 1 .. y + 1.
        std::vector<std::uint8_t> saved(static_cast<std::size_t>(3) * w);
        auto savedRow = [&](int y) { return saved.data() + static_cast<std::size_t>(y % 3) * w; };
        std::copy_n(image.row(0), w, savedRow(0));
        std::vector<std::int32_t> column(static_cast<std::size_t>(w));
        for (int x = 0; x < w; ++x) column[x] = image.at(x, 0) + image.at(x, 1) + image.at(x, 2);
        for (int y = 1; y <= h - 2; ++y) {
            std::uint8_t *row = image.row(y);
            std::copy_n(row, w, savedRow(y));
            if (y > 1) {
                const std::uint8_t *entering = image.row(y + 1);
                const std::uint8_t *leaving = savedRow(y - 2);
                for (int x = 0; x < w; ++x) column[x] += entering[x] - leaving[x];
            }
            for (int x = 1; x <= w - 2; ++x)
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
