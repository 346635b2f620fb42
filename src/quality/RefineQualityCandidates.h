// Clustering of the rating's singular-point candidates and their placement on the pixel of
// widest direction spread.
#pragma once

#include "common/ByteMap.h"
#include "quality/QualityCandidates.h"

namespace tavrin {

// Candidates of one type closer than sqrt(3) blocks to a member join its cluster. Each
// cluster becomes one point: the half-resolution pixel of its member blocks (4 x 4 pixels
// each, cut to halfWidth - 2 and halfHeight - 2) with the highest dispersion score on
// directionFine, at twice its coordinates; the lowest member score, the highest flag and the
// highest roughness.
QualityCandidateList RefineQualityCandidates(ConstByteMap directionFine, const QualityCandidateList &candidates);

}  // namespace tavrin
