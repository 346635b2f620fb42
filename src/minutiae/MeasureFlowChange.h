// Marks the interior blocks of the fingerprint where the block direction changes against
// the eight neighbouring blocks: candidates for the centre of the pattern.
#pragma once

#include "common/ByteMap.h"
#include "minutiae/CentreCandidate.h"

namespace tavrin {

// blockDirection holds direction classes 0..8 (larger values count as 8); foregroundMask is
// the half-resolution mask (0 = fingerprint). Sets the state of every interior record.
void MeasureFlowChange(ConstByteMap blockDirection, ConstByteMap foregroundMask, CentreCandidateMap records);

}  // namespace tavrin
