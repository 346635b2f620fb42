// Template encoding: the ridge endings (3) and bifurcations (5) left in the labelled skeleton
// become the minutiae of a FeatureTemplate. Candidates in unreliable or directionless areas
// are dropped, each survivor gets a direction by ridge tracing, clusters and opposed pairs are
// removed, and the minutiae nearest the reference point are written, by x descending.
#pragma once

#include <cstdint>

#include "common/ByteMap.h"
#include "extract/ExtractorState.h"
#include "template/FeatureTemplate.h"

namespace tavrin {

constexpr int kNoTemplate = -1;
constexpr int kMaxEncoderCandidates = 250;

struct EncoderInput {
    ExtractionGeometry geometry;
    int maxMinutiae = 80;            // 62 (compact 256-byte layout), 80 or 128; also the capacity code
    int templateSize = 400;          // bytes of templateBuffer
    ConstByteMap blockDirection;     // blockColumns x blockRows; 8 or more = no ridge direction
    ConstByteMap reliabilityMap;     // halfWidth x halfHeight; 0 clear ... 255 none
    int refX = 0, refY = 0;          // reference point in input-image pixels
};

// skeletonImage: paddedWidth x paddedHeight; its pixels are visited and left unchanged.
// Zeroes templateSize bytes of templateBuffer, writes the template and returns its minutia
// count (0 is a valid template), or kNoTemplate when the input cannot describe a template.
int EncodeTemplate(const EncoderInput &input, ByteMap skeletonImage, std::uint8_t *templateBuffer);

// Two minutiae that point at each other from close by: within 10 pixels (5 when either is a
// ridge ending) and with directions within 10 steps of opposite. Both are dropped.
bool IsOpposedPair(const Minutia &a, const Minutia &b);

// The extraction driver's form: geometry, capacity, block directions and the template buffer
// come from the extractor state. kNoTemplate when the state is not configured.
int EncodeTemplate(const ExtractorState &state, ByteMap skeletonImage, ConstByteMap reliabilityMap, int refX, int refY);

}  // namespace tavrin
