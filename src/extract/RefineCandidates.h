// Groups neighbouring candidate blocks of one type and places each group on the
// half-resolution pixel where the directions spread most.
#pragma once

#include "common/ByteMap.h"
#include "extract/SingularCandidates.h"

namespace tavrin {

// candidates hold coarse block positions; points receive half-resolution pixel positions
// with the cluster's type, each (column, row, type) once.
void RefineCandidates(ConstByteMap orientation, const SingularCandidates &candidates, SingularCandidates &points);

}  // namespace tavrin
