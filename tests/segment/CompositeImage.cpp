/*
 * Builds a test image of two fingers from two single-finger images and measures how well a
 * quadrilateral covers one of them. Turn rotates each image and finds the extent of its ridge
 * pixels; ComposeTwoFingers uses those extents, not the image sizes, to set the fingers side by
 * side. While drawing it records in an owner map which finger each ridge pixel came from.
 * PlacementCoverage later reads that map and the ridge counts, so it needs a finished composite.
 */
#include "CompositeImage.h"

#include <algorithm>
#include <cmath>

namespace tavrin::test {

namespace {

constexpr int kRidgeBelow = 200;   // a finger pixel darker than this counts as ridge
constexpr int kWhiteFrom = 250;    // the single-finger images' paper background becomes white
constexpr int kMargin = 60;

// The finger turned about its centre into a square white image.
struct Turned {
    int size = 0;
    std::vector<std::uint8_t> pixels;
    int minX = 0, maxX = -1, minY = 0, maxY = -1;  // extent of the ridge pixels
};

// Walks over the target pixels and looks up the source point of each, so the turned image has no
// holes. The side is the image diagonal plus two, which fits any angle.
Turned Turn(const io::GreyImage &image, double degrees) {
    Turned t;
    t.size = static_cast<int>(std::ceil(std::hypot(image.width, image.height))) + 2;
    t.pixels.assign(static_cast<std::size_t>(t.size) * t.size, 255);
    const double a = degrees * 3.14159265358979 / 180.0, s = std::sin(a), c = std::cos(a);
    const double half = t.size / 2.0, cx = image.width / 2.0, cy = image.height / 2.0;
    // The minima start past the last pixel and the maxima at -1, so the first ridge pixel sets all
    // four.
    t.minX = t.minY = t.size;
    for (int y = 0; y < t.size; ++y) {
        for (int x = 0; x < t.size; ++x) {
            const double dx = x - half, dy = y - half;
            // The inverse rotation about both centres. At 90 degrees a target 10 right of the
            // centre reads the source 10 above it, so the finger turns clockwise on screen.
            const double u = dx * c + dy * s + cx, v = -dx * s + dy * c + cy;
            // Stops one pixel early because the interpolation also reads the right and lower
            // neighbours.
            if (u < 0 || v < 0 || u >= image.width - 1 || v >= image.height - 1) continue;
            const int iu = static_cast<int>(u), iv = static_cast<int>(v);
            const double fu = u - iu, fv = v - iv;
            const auto at = [&](int px, int py) { return image.pixels[static_cast<std::size_t>(py) * image.width + px]; };
            const double value = (1 - fv) * ((1 - fu) * at(iu, iv) + fu * at(iu + 1, iv)) +
                                 fv * ((1 - fu) * at(iu, iv + 1) + fu * at(iu + 1, iv + 1));
            const int g = static_cast<int>(value);
            t.pixels[static_cast<std::size_t>(y) * t.size + x] = static_cast<std::uint8_t>(g >= kWhiteFrom ? 255 : g);
            if (g < kRidgeBelow) {
                t.minX = std::min(t.minX, x);
                t.maxX = std::max(t.maxX, x);
                t.minY = std::min(t.minY, y);
                t.maxY = std::max(t.maxY, y);
            }
        }
    }
    return t;
}

}  // namespace

Composite ComposeTwoFingers(const CompositeFinger &left, const CompositeFinger &right, int gap, int minWidth,
                            int minHeight) {
    const Turned turned[2] = {Turn(*left.image, left.angleDegrees), Turn(*right.image, right.angleDegrees)};
    const int shift[2] = {left.verticalShift, right.verticalShift};
    const int width0 = turned[0].maxX - turned[0].minX + 1, width1 = turned[1].maxX - turned[1].minX + 1;
    const int height0 = turned[0].maxY - turned[0].minY + 1, height1 = turned[1].maxY - turned[1].minY + 1;

    Composite c;
    c.canvas.width = std::max(minWidth, 2 * kMargin + width0 + width1 + gap);
    // The shift counts twice because the fingers are centred first. With height 300 and shift 40
    // the canvas is 500 high: centring leaves 100 on each side, and the shift still leaves the
    // margin of 60.
    c.canvas.height = std::max(minHeight, 2 * kMargin + std::max(height0, height1) + 2 * std::max(std::abs(shift[0]), std::abs(shift[1])));
    c.canvas.pixels.assign(static_cast<std::size_t>(c.canvas.width) * c.canvas.height, 255);
    c.owner.assign(c.canvas.pixels.size(), 0);

    // Ridge areas side by side, centred in the canvas as a pair and vertically.
    const int left0 = (c.canvas.width - (width0 + width1 + gap)) / 2;
    const int areaLeft[2] = {left0, left0 + width0 + gap};
    for (int k = 0; k < 2; ++k) {
        const Turned &t = turned[k];
        // Brings the first ridge column, not the edge of the turned square, to the start of the
        // finger's area.
        const int offsetX = areaLeft[k] - t.minX;
        const int offsetY = (c.canvas.height - (t.maxY - t.minY + 1)) / 2 - t.minY + shift[k];
        for (int y = 0; y < t.size; ++y) {
            const int cy = y + offsetY;
            if (cy < 0 || cy >= c.canvas.height) continue;
            for (int x = 0; x < t.size; ++x) {
                const int cx = x + offsetX;
                if (cx < 0 || cx >= c.canvas.width) continue;
                const std::uint8_t v = t.pixels[static_cast<std::size_t>(y) * t.size + x];
                const std::size_t i = static_cast<std::size_t>(cy) * c.canvas.width + cx;
                // The darker value wins, so the white surround of one finger cannot erase ridges
                // of the other.
                c.canvas.pixels[i] = std::min(c.canvas.pixels[i], v);
                // One bit per finger: a pixel where both have ridges holds 3 and counts for both.
                if (v < kRidgeBelow) c.owner[i] |= static_cast<std::uint8_t>(1 << k);
            }
        }
    }
    for (std::uint8_t o : c.owner) {
        c.ridgePixels[0] += o & 1;
        c.ridgePixels[1] += (o >> 1) & 1;
    }
    return c;
}

double PlacementCoverage(const Composite &c, int k, const std::int32_t placement[8]) {
    // Corners in order around the quadrilateral: top left, top right, bottom right, bottom left.
    const double px[4] = {double(placement[0]), double(placement[2]), double(placement[6]), double(placement[4])};
    const double py[4] = {double(placement[1]), double(placement[3]), double(placement[7]), double(placement[5])};
    int inside = 0;
    for (int y = 0; y < c.canvas.height; ++y) {
        for (int x = 0; x < c.canvas.width; ++x) {
            if (!((c.owner[static_cast<std::size_t>(y) * c.canvas.width + x] >> k) & 1)) continue;
            bool positive = false, negative = false;
            for (int e = 0; e < 4; ++e) {
                const int f = (e + 1) % 4;
                // The sign tells on which side of the edge the pixel lies. A pixel is inside a
                // convex outline if the signs never differ, whichever way the corners run; a zero,
                // on the edge, counts as inside.
                const double cross = (px[f] - px[e]) * (y - py[e]) - (py[f] - py[e]) * (x - px[e]);
                positive = positive || cross > 0;
                negative = negative || cross < 0;
            }
            inside += !(positive && negative);
        }
    }
    return c.ridgePixels[k] ? static_cast<double>(inside) / c.ridgePixels[k] : 0.0;
}

}  // namespace tavrin::test
