/*
 * Places a window over the fingertip in an upright view. Columns are scanned first, because the
 * row scans look just between the left and right edges found there. Those edges affect the window
 * through the rows alone: its height follows the finger found, while sideways it stays centred on
 * the view.
 */
#include "segment/FingertipWindow.h"

#include <cstdint>

namespace tavrin {

namespace {

constexpr std::uint8_t kDarkBelow = 200;
constexpr std::uint8_t kWhiteFrom = 230;
constexpr int kDarkRun = 21;   // dark lines met (not necessarily adjacent) before the edge
constexpr int kWhiteRun = 11;  // white lines in a row after the edge

// True when a pixel of column c (of row r between left and right - 1) is below `limit`.
bool ColumnHasBelow(ConstByteMap view, int c, std::uint8_t limit) {
    for (int r = 0; r < view.height; ++r)
        if (view.at(c, r) < limit) return true;
    return false;
}

bool RowHasBelow(ConstByteMap view, int r, int left, int right, std::uint8_t limit) {
    const std::uint8_t *row = view.row(r);
    for (int c = left; c < right; ++c)
        if (row[c] < limit) return true;
    return false;
}

}  // namespace

FingertipWindow FindFingertipWindow(ConstByteMap view, int windowWidth, int windowHeight) {
    const int w = view.width, h = view.height;
    FingertipWindow t;

    t.tipLeft = 0;
    // Gaps do not reset the count. With columns 10 to 30 dark, the 21st is 30 and the edge becomes
    // 10; fewer than 21 leave it at 0.
    for (int c = 0, dark = 0; c < w; ++c) {
        if (ColumnHasBelow(view, c, kDarkBelow) && ++dark == kDarkRun) {
            t.tipLeft = c - (kDarkRun - 1);
            break;
        }
    }
    t.tipRight = w;
    // Starting a sixth of the width further in keeps a white gap near the left edge from ending
    // the finger.
    for (int c = t.tipLeft + w / 6, white = 0; c < w; ++c) {
        white = ColumnHasBelow(view, c, kWhiteFrom) ? 0 : white + 1;
        if (white == kWhiteRun) {
            t.tipRight = c - (kWhiteRun - 1);
            break;
        }
    }
    t.tipTop = 0;
    for (int r = 0, dark = 0; r < h; ++r) {
        if (RowHasBelow(view, r, t.tipLeft, t.tipRight, kDarkBelow) && ++dark == kDarkRun) {
            t.tipTop = r - (kDarkRun - 1);
            break;
        }
    }
    t.tipBottom = h;
    for (int r = t.tipTop + h / 6, white = 0; r < h; ++r) {
        white = RowHasBelow(view, r, t.tipLeft, t.tipRight, kWhiteFrom) ? 0 : white + 1;
        if (white == kWhiteRun) {
            t.tipBottom = r - (kWhiteRun - 1);
            break;
        }
    }

    const int top = t.tipTop >= 1 ? t.tipTop : 0;
    const int fingerHeight = t.tipBottom - top;
    int centre;
    // For h = 200 and windowHeight = 100, finger heights of 70, 130 and 90 give centres 100, top +
    // 50 and 95.
    if (0.8 * windowHeight > fingerHeight) centre = h / 2;  // short finger: centred
    else if (fingerHeight > windowHeight) centre = top + windowHeight / 2;  // flush with the tip
    else centre = h / 2 - 5;

    // Halving rounds down, so an odd windowHeight of 101 spans 100 rows.
    t.top = centre - windowHeight / 2;
    t.bottom = centre + windowHeight / 2;
    t.left = w / 2 - windowWidth / 2;
    t.right = w / 2 + windowWidth / 2;
    return t;
}

}  // namespace tavrin
