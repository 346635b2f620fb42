/*
 * Gives the reference point from the detected core, or else from an estimate. The estimate passes
 * one record per block through three steps in fixed order: flow change, block points, then the
 * choice of the centre.
 */
#include "minutiae/FindReferencePoint.h"

#include "common/ScratchArena.h"

#include "minutiae/EstimateCentre.h"
#include "minutiae/MeasureFlowChange.h"
#include "minutiae/PlaceBlockPoints.h"

namespace tavrin {

ReferencePoint FindReferencePoint(const ExtractionGeometry &g, ConstByteMap skeleton, ConstByteMap mask,
                                  ConstByteMap blockDirection, const SingularPoints &sp, ScratchArena *scratch) {
    ReferencePoint out;
    // A 0 in either coordinate means no core.
    if (sp.coreColumn != 0 && sp.coreRow != 0) {
        out.column = sp.coreColumn - g.padLeft;
        out.row = sp.coreRow - g.padTop;
        return out;
    }
    const ScratchScope scope(scratch);
    ScratchBuffer<CentreCandidate> records(scratch, blockDirection.size(), CentreCandidate{});
    const CentreCandidateMap map{records.data(), blockDirection.width, blockDirection.height};
    MeasureFlowChange(blockDirection, mask, map);
    PlaceBlockPoints(skeleton, map);
    const CentreEstimate centre = EstimateCentre(skeleton, mask, map, scratch);
    out.result = centre.result;
    // On failure column and row keep their default 0, so callers must look at result first.
    if (centre.result == 0) {
        out.column = centre.centre.x - g.padLeft;
        out.row = centre.centre.y - g.padTop;
    }
    return out;
}

}  // namespace tavrin
