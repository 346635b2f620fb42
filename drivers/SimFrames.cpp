/*
 * Fills caller-owned 8-bit grey buffers with finger images whose contrast follows a score. Render
 * is the entry point: with no folder it shades a pattern that Synthetic computes and keeps,
 * otherwise it places images that LoadFolder read on the first call. Both kinds of picture are
 * cached in the object, so later frames mostly cost a copy with shading. The caller provides width
 * times height bytes and a finger count of at least 1.
 */
#include "SimFrames.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace sim {

namespace {

constexpr std::size_t kMaxImages = 64;

// Accepts binary PGM with 255 as the maximum value and sides from 1 to 8192, which bounds the
// allocation. Comment lines may stand before each of the three header numbers. A file with fewer
// pixels than its header promises is refused.
bool ReadPgm(const std::string &path, std::uint32_t &width, std::uint32_t &height, std::vector<std::uint8_t> &pixels) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic;
    if (magic != "P5") return false;
    long values[3];
    for (long &v : values) {
        in >> std::ws;
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
            in >> std::ws;
        }
        if (!(in >> v)) return false;
    }
    if (values[0] <= 0 || values[1] <= 0 || values[0] > 8192 || values[1] > 8192 || values[2] != 255) return false;
    // Only one byte may be skipped here: pixel values can equal whitespace codes, so std::ws could
    // eat image data.
    in.get();  // the single whitespace after the header
    width = static_cast<std::uint32_t>(values[0]);
    height = static_cast<std::uint32_t>(values[1]);
    pixels.resize(std::size_t{width} * height);
    in.read(reinterpret_cast<char *>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    return static_cast<std::size_t>(in.gcount()) == pixels.size();
}

}  // namespace

bool FrameSource::LoadFolder(std::string &error) {
    // Set before the scan so that a folder that failed is not read again; Render then repeats the
    // error from the empty image list.
    loaded_ = true;
    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(folder_, ec))
        if (entry.path().extension() == ".pgm") paths.push_back(entry.path().string());
    // Directory order is unspecified, so sorting is what makes the frame sequence repeatable. The
    // cap follows the sort and counts unreadable files too.
    std::sort(paths.begin(), paths.end());
    if (paths.size() > kMaxImages) paths.resize(kMaxImages);
    for (const std::string &path : paths) {
        Grey g;
        if (ReadPgm(path, g.width, g.height, g.pixels)) images_.push_back(std::move(g));
    }
    if (images_.empty()) {
        error = folder_ + ": no 8-bit binary PGM images to serve as frames";
        return false;
    }
    return true;
}

// Concentric ridges (period 9 pixels) in one or two elliptic finger areas on white.
void FrameSource::Synthetic(std::uint32_t width, std::uint32_t height, int fingers) {
    if (pattern_.width == width && pattern_.height == height && patternFingers_ == fingers) return;
    pattern_.width = width;
    pattern_.height = height;
    patternFingers_ = fingers;
    pattern_.pixels.assign(std::size_t{width} * height, 255);
    // At 800x750 with two fingers each cell is 400 wide, the centres lie at x 200 and 600, and the
    // ellipse radii are 152 and 315.
    const double cellWidth = static_cast<double>(width) / fingers;
    for (int f = 0; f < fingers; ++f) {
        const double cx = cellWidth * (f + 0.5), cy = height * 0.5;
        const double rx = cellWidth * 0.38, ry = height * 0.42;
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = static_cast<std::uint32_t>(cellWidth * f); x < cellWidth * (f + 1) && x < width; ++x) {
                const double dx = (x - cx) / rx, dy = (y - cy) / ry;
                if (dx * dx + dy * dy > 1.0) continue;
                const double r = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy) * 0.7);
                // Grey swings between 18 and 238: light at r = 0, darkest at r = 4.5, light again
                // at 9.
                const double v = 128.0 + 110.0 * std::cos(r * (2.0 * 3.14159265358979 / 9.0));
                pattern_.pixels[std::size_t{y} * width + x] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
            }
        }
    }
}

bool FrameSource::Render(std::uint8_t *frame, std::uint32_t width, std::uint32_t height, std::uint32_t index,
                         std::uint32_t score, int fingers, std::string &error) {
    // The cap keeps the shading below from going under 0 and wrapping. With score 40 a pixel of 18
    // becomes 255 - 237 * 40 / 100 = 161; score 0 gives plain white.
    const std::uint32_t contrast = std::min<std::uint32_t>(score, 100);
    auto shade = [contrast](std::uint8_t v) {
        return static_cast<std::uint8_t>(255 - (255 - v) * contrast / 100);
    };
    if (folder_.empty()) {
        Synthetic(width, height, fingers);
        for (std::size_t i = 0; i < pattern_.pixels.size(); ++i) frame[i] = shade(pattern_.pixels[i]);
        return true;
    }
    if (!loaded_ && !LoadFolder(error)) return false;
    if (images_.empty()) {
        error = folder_ + ": no 8-bit binary PGM images to serve as frames";
        return false;
    }
    std::memset(frame, 255, std::size_t{width} * height);
    const std::uint32_t cellWidth = width / static_cast<std::uint32_t>(fingers);
    for (int f = 0; f < fingers; ++f) {
        // Each frame takes the next images in turn: with five images and two fingers, frame 0
        // shows 0 and 1, frame 1 shows 2 and 3, frame 2 shows 4 and 0.
        const Grey &g = images_[(std::size_t{index} * fingers + f) % images_.size()];
        // Centre the image in its cell, cropping what does not fit.
        const auto offX = static_cast<std::int64_t>(cellWidth * f) + (static_cast<std::int64_t>(cellWidth) - g.width) / 2;
        // Signed arithmetic is needed because an oversized image starts outside the frame: 800
        // rows in 750 give -25, so 25 rows are lost at the top and 25 at the bottom.
        const auto offY = (static_cast<std::int64_t>(height) - g.height) / 2;
        for (std::uint32_t y = 0; y < g.height; ++y) {
            const std::int64_t ty = offY + y;
            if (ty < 0 || ty >= height) continue;
            for (std::uint32_t x = 0; x < g.width; ++x) {
                const std::int64_t tx = offX + x;
                // Clipping to the cell rather than to the frame keeps a wide image from painting
                // over the neighbouring finger.
                if (tx < static_cast<std::int64_t>(cellWidth * f) || tx >= static_cast<std::int64_t>(cellWidth * (f + 1)))
                    continue;
                frame[ty * width + tx] = shade(g.pixels[std::size_t{y} * g.width + x]);
            }
        }
    }
    return true;
}

}  // namespace sim
