// Helpers of the extraction tests: synthetic ridge images of known direction and an observer
// that keeps a copy of every stage map of a run.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/ByteMap.h"
#include "extract/StageObserver.h"

namespace tavrin::test {

constexpr double kPi = 3.14159265358979323846;

struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    Image() = default;
    Image(int w, int h, std::uint8_t fill = 0) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
    ByteMap map() { return {pixels.data(), width, height}; }
    ConstByteMap view() const { return {pixels.data(), width, height}; }
    std::uint8_t &at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Dark sinusoidal ridges of the given period (pixels) running at angleDegrees (from +x towards
// +y, y downwards) inside an ellipse filling `fill` of the image; white outside.
inline Image StraightRidges(int w, int h, double angleDegrees, double period, double fill = 0.8) {
    Image img(w, h, 255);
    const double a = angleDegrees * kPi / 180.0;
    const double rx = fill * w / 2, ry = fill * h / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double ex = (x - w / 2.0) / rx, ey = (y - h / 2.0) / ry;
            if (ex * ex + ey * ey > 1.0) continue;
            const double n = -x * std::sin(a) + y * std::cos(a);
            img.at(x, y) = static_cast<std::uint8_t>(std::lround(128 + 100 * std::cos(2 * kPi * n / period)));
        }
    return img;
}

// Concentric circular ridges round (cx, cy) inside an ellipse filling `fill`; white outside.
inline Image ConcentricRidges(int w, int h, double cx, double cy, double period, double fill = 0.85) {
    Image img(w, h, 255);
    const double rx = fill * w / 2, ry = fill * h / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double ex = (x - w / 2.0) / rx, ey = (y - h / 2.0) / ry;
            if (ex * ex + ey * ey > 1.0) continue;
            const double r = std::hypot(x - cx, y - cy);
            img.at(x, y) = static_cast<std::uint8_t>(std::lround(128 + 100 * std::cos(2 * kPi * r / period)));
        }
    return img;
}

// Angular distance of two direction codes on the half turn of 120.
inline int CodeDistance(int a, int b) {
    const int d = std::abs(a - b) % 120;
    return d > 60 ? 120 - d : d;
}

// Direction code of an angle in degrees, 0..119.
inline int CodeOfDegrees(double degrees) {
    double d = std::fmod(degrees, 180.0);
    if (d < 0) d += 180.0;
    return static_cast<int>(std::lround(d / 1.5)) % 120;
}

struct RecordedStage {
    std::string name;
    StageMapKind kind = StageMapKind::kGrey;
    int width = 0, height = 0, cellSize = 1;
    std::vector<std::uint8_t> pixels;
    std::vector<StagePoint> points;
    ConstByteMap view() const { return {pixels.data(), width, height}; }
};

class RecordingObserver : public StageObserver {
public:
    void OnStage(const StageReport &r) override {
        RecordedStage s;
        s.name = r.name;
        s.kind = r.kind;
        s.width = r.map.width;
        s.height = r.map.height;
        s.cellSize = r.cellSize;
        if (!r.map.empty()) s.pixels.assign(r.map.data, r.map.data + r.map.size());
        if (r.points) s.points.assign(r.points, r.points + r.pointCount);
        order.push_back(s.name);
        stages[s.name] = std::move(s);
    }
    const RecordedStage *Find(const std::string &name) const {
        auto it = stages.find(name);
        return it == stages.end() ? nullptr : &it->second;
    }
    std::vector<std::string> order;
    std::map<std::string, RecordedStage> stages;
};

}  // namespace tavrin::test

namespace tavrin::test {

// A loop: circular ridges over (cx, cy) and vertical straight ridges below it, so that the
// ridges arch over the centre and open downwards (a core of Poincare index +1).
inline Image LoopRidges(int w, int h, double cx, double cy, double period, double fill = 0.85) {
    Image img(w, h, 255);
    const double rx = fill * w / 2, ry = fill * h / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double ex = (x - w / 2.0) / rx, ey = (y - h / 2.0) / ry;
            if (ex * ex + ey * ey > 1.0) continue;
            const double d = y < cy ? std::hypot(x - cx, y - cy) : std::abs(x - cx);
            img.at(x, y) = static_cast<std::uint8_t>(std::lround(128 + 100 * std::cos(2 * kPi * d / period)));
        }
    return img;
}

}  // namespace tavrin::test
