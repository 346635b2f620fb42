// Inspection of an extraction run: the driver reports every stage's result to an observer,
// by a stable stage name, so that a person (or a test) can look at each map. Without an
// observer the run pays one pointer test per stage.
#pragma once

#include "common/ByteMap.h"

namespace tavrin {

// What a reported map holds, so that a viewer knows how to draw it.
enum class StageMapKind {
    kGrey,            // 8-bit grey image
    kMask,            // 0 = fingerprint, 1 = background
    kReliability,     // 0 = one clear direction .. 255 = none
    kDirectionCodes,  // 0..119 in 1.5 degree steps, 127 none, bit 7 masked
    kDirectionClass,  // 0..7 in 22.5 degree steps, 8 none
    kRidgePeriod,     // tenths of a pixel (40..200), 0 none, 252..255 no estimate
    kBinary,          // 0 ridge, 200 valley
    kSkeleton,        // labelled skeleton codes
    kPoints,          // no map: only the point list
};

// A point of a stage: position in pixels of the padded full-resolution frame.
struct StagePoint {
    int column = 0;
    int row = 0;
    int kind = 0;       // 1 core, 2 opposite core, 3 delta, 4 ridge ending, 5 bifurcation, 6 reference point
                        // (singular-point directions in 1.5-degree steps, minutia directions in 128ths of a turn)
    int direction = -1; // stage-specific direction, -1 when none
};

struct StageReport {
    const char *name = "";       // stable stage name, e.g. "pixel-orientation-1"
    StageMapKind kind = StageMapKind::kGrey;
    ConstByteMap map;            // may be empty for kPoints
    int cellSize = 1;            // padded pixels per map entry along each axis (1, 2, 8, 16)
    const StagePoint *points = nullptr;
    int pointCount = 0;
};

class StageObserver {
public:
    virtual void OnStage(const StageReport &report) = 0;

protected:
    ~StageObserver() = default;
};

}  // namespace tavrin
