// Finger segmentation of a flat two-finger image: finds up to two fingers and cuts each out
// as an upright image of a requested size, white outside the finger, with the corners of the
// cut in source pixels. Working memory is per call; calls may run in parallel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "common/ByteMap.h"

namespace tavrin {

enum SegmentResult : int {
    kSegmentRefused = 100,      // empty or oversized source, no target buffer or one too small
    kSegmentOneFinger = 101,    // first output holds the finger; second white, placement 0
    kSegmentTwoFingers = 102,   // both outputs hold a finger, the left one first
    kSegmentTooMany = 103,      // three or more fingers (selected, or finger-sized blobs); outputs white
    kSegmentNoFinger = 104,     // both outputs white, placements 0
    kSegmentNoMemory = 105,     // working memory could not be had; outputs are not meaningful
};

// Largest source side accepted; beyond it the reduced-scale arithmetic would lose exactness.
constexpr int kSegmentMaxSide = 32767;

// One output finger image. A requested width or height below 100 means 500; `capacity` is the
// number of bytes at `pixels` and must hold the (replaced) width x height.
struct FingerTarget {
    std::uint8_t *pixels = nullptr;
    std::size_t capacity = 0;
    int width = 0;
    int height = 0;
    std::int32_t placement[8] = {};  // (x, y): top left, top right, bottom left, bottom right
};

// Requested size after the rule that replaces sizes below 100 by 500.
constexpr int EffectiveTargetSide(int requested) { return requested < 100 ? 500 : requested; }

// Optional observer of the working images, by stage name: "crop", "reduced", "mask",
// "distance", "distance_smoothed", "basins", "fingers", "upright_1", "upright_2". When absent
// the stages cost nothing extra.
using SegmentObserver = std::function<void(std::string_view stage, ConstByteMap image)>;

// The source must be at most kSegmentMaxSide on a side; it may be smaller than the targets,
// whose windows are then white wherever they reach past the source. Never throws (an
// observer must not throw either).
int SegmentFingers(ConstByteMap source, FingerTarget &first, FingerTarget &second,
                   const SegmentObserver *observer = nullptr);

}  // namespace tavrin
