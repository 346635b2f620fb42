/*
 * Finds the non-blank part of an image and copies it out. White pixels are counted per row and per
 * column in one pass, then each side is scanned inwards to its first non-blank line.
 */
#include "segment/CropSource.h"

#include <cstring>
#include <vector>

namespace tavrin {

namespace {

constexpr int kMargin = 20;

// With a length of 100, 95 white pixels make a blank line and 94 do not.
bool IsBlank(int whiteCount, int length) { return 0.95 * length <= whiteCount; }

}  // namespace

CropBox FindCropBox(ConstByteMap source) {
    const int w = source.width, h = source.height;
    CropBox box;
    box.top = 0;
    box.bottom = h;
    box.left = 0;
    box.right = w;

    std::vector<int> rowWhite(static_cast<std::size_t>(h), 0);
    std::vector<int> columnWhite(static_cast<std::size_t>(w), 0);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *row = source.row(y);
        int count = 0;
        for (int x = 0; x < w; ++x) {
            const int white = row[x] == 255;
            count += white;
            columnWhite[x] += white;
        }
        rowWhite[y] = count;
    }

    for (int r = 0; r < h; ++r) {
        if (!IsBlank(rowWhite[r], w)) {
            // A first non-blank row of 50 gives top 30; row 12 gives 0.
            box.top = r > kMargin ? r - kMargin : 0;
            break;
        }
    }
    // Stops at row 1: if only row 0 has content, bottom keeps its initial h and the box is not
    // empty.
    for (int r = h - 1; r >= 1; --r) {
        if (!IsBlank(rowWhite[r], w)) {
            box.bottom = r < h - kMargin ? r + kMargin : h - 1;
            break;
        }
    }
    for (int c = 0; c < w; ++c) {
        if (!IsBlank(columnWhite[c], h)) {
            box.left = c > kMargin ? c - kMargin : 0;
            break;
        }
    }
    for (int c = w - 1; c >= 1; --c) {
        if (!IsBlank(columnWhite[c], h)) {
            box.right = c < w - kMargin ? c + kMargin : w - 1;
            break;
        }
    }
    return box;
}

// The crop's size drives the copy, so the box must lie inside the source.
void CopyCrop(ConstByteMap source, const CropBox &box, ByteMap crop) {
    for (int y = 0; y < crop.height; ++y)
        std::memcpy(crop.row(y), source.row(box.top + y) + box.left, static_cast<std::size_t>(crop.width));
}

}  // namespace tavrin
