#include "extract/RunExtraction.h"

#include <algorithm>
#include <new>
#include <vector>

#include "extract/CoreDirection.h"
#include "extract/EstimateBlockDirection.h"
#include "extract/EstimatePixelOrientation.h"
#include "extract/FindSingularPoints.h"
#include "extract/MarkUnreliable.h"
#include "extract/PadImage.h"
#include "extract/PrepareImage.h"
#include "extract/QuantiseDirections.h"
#include "extract/SmoothAlongRidges.h"
#include "extract/SmoothBlockDirection.h"
#include "extract/SubsampleByTwo.h"
#include "minutiae/BinariseRidges.h"
#include "minutiae/DetectMinutiae.h"
#include "minutiae/EstimateRidgePeriod.h"
#include "minutiae/FindReferencePoint.h"
#include "minutiae/ThinRidges.h"
#include "template/EncodeTemplate.h"
#include "template/FeatureTemplate.h"
#include "template/TemplateUtilities.h"

namespace tavrin {
namespace {

// Every buffer of one run, sized from the geometry captured at the start of the run, so that
// no stage can work on a size other than its buffers'. Taken from the state's working memory,
// which the run gives back on every path.
struct RunBuffers {
    ScratchBuffer<std::uint8_t> input, foregroundMask, paddedImage, halfImage, pixelOrientation;
    ScratchBuffer<std::uint8_t> blockDirection, blockRidgePeriod, templateBuffer;

    RunBuffers(const ExtractionGeometry &g, std::int32_t templateSize, ScratchArena *scratch)
        : input(scratch, Area(g.width, g.height)),
          foregroundMask(scratch, Area(g.halfWidth(), g.halfHeight()), 1),
          paddedImage(scratch, Area(g.paddedWidth, g.paddedHeight)),
          halfImage(scratch, Area(g.halfWidth(), g.halfHeight()), 0),
          pixelOrientation(scratch, Area(g.halfWidth(), g.halfHeight()), 0),
          blockDirection(scratch, Area(g.blockColumns, g.blockRows), 0),
          blockRidgePeriod(scratch, Area(g.blockColumns, g.blockRows), 0),
          templateBuffer(scratch, static_cast<std::size_t>(templateSize), 0) {}
    static std::size_t Area(std::int32_t w, std::int32_t h) { return static_cast<std::size_t>(w) * h; }
};

// Points the state's run maps at the buffers for the run, and clears them on every exit.
class RunMapsBinding {
public:
    RunMapsBinding(ExtractorState &state, RunBuffers &b) : state_(state) {
        state.blockDirection = b.blockDirection.data();
        state.blockRidgePeriod = b.blockRidgePeriod.data();
        state.templateBuffer = b.templateBuffer.data();
    }
    ~RunMapsBinding() { state_.blockDirection = state_.blockRidgePeriod = state_.templateBuffer = nullptr; }
    RunMapsBinding(const RunMapsBinding &) = delete;
    RunMapsBinding &operator=(const RunMapsBinding &) = delete;

private:
    ExtractorState &state_;
};

// The singular points as a point list for inspection.
int SingularPointList(const SingularPoints &s, StagePoint (&points)[4]) {
    int n = 0;
    if (s.HasCore()) points[n++] = {s.coreColumn, s.coreRow, 1, s.coreDirection};
    if (s.oppositeCoreColumn && s.oppositeCoreRow) points[n++] = {s.oppositeCoreColumn, s.oppositeCoreRow, 2, -1};
    if (s.leftDeltaColumn && s.leftDeltaRow) points[n++] = {s.leftDeltaColumn, s.leftDeltaRow, 3, -1};
    if (s.rightDeltaColumn && s.rightDeltaRow) points[n++] = {s.rightDeltaColumn, s.rightDeltaRow, 3, -1};
    return n;
}

// The minutiae of a finished template as points on the padded frame, for inspection.
void ReportMinutiae(StageObserver &observer, const std::uint8_t *t, const ExtractionGeometry &g) {
    const int n = t[kOffCount];
    const int code = t[kOffCapacity];
    std::vector<StagePoint> points;
    points.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const Minutia m = DecodeMinutia(t + MinutiaOffset(i, code));
        points.push_back({m.x + g.width / 2 + g.padLeft, m.y + g.height / 2 + g.padTop,
                          m.type == kRidgeEnding ? 4 : 5, m.direction});
    }
    observer.OnStage({"minutiae", StageMapKind::kPoints, ConstByteMap(), 1, points.data(), n});
}

std::int32_t RunStages(ExtractorState &state, const ExtractionGeometry &g, RunBuffers &b, const std::uint8_t *image,
                       std::uint8_t *templateOut, std::int32_t *templateLength, StageObserver *observer) {
    const int hw = g.halfWidth(), hh = g.halfHeight();
    ByteMap input(b.input.data(), g.width, g.height);
    ByteMap mask(b.foregroundMask.data(), hw, hh);
    ByteMap padded(b.paddedImage.data(), g.paddedWidth, g.paddedHeight);
    ByteMap half(b.halfImage.data(), hw, hh);  // later the reliability map
    ByteMap orientation(b.pixelOrientation.data(), hw, hh);
    ByteMap blocks(b.blockDirection.data(), g.blockColumns, g.blockRows);
    ByteMap periods(b.blockRidgePeriod.data(), g.blockColumns, g.blockRows);
    auto report = [observer](const char *name, StageMapKind kind, ConstByteMap map, int cellSize) {
        if (observer) observer->OnStage({name, kind, map, cellSize, nullptr, 0});
    };

    std::copy(image, image + b.input.size(), b.input.begin());                    // 4. image preparation
    PrepareImage(input, mask, g, &state.scratch);
    if (PadImage(input, padded, state) != 0) return kExtractNotConfigured;         // 5. padding
    report("prepared", StageMapKind::kGrey, padded, 1);
    report("foreground-mask", StageMapKind::kMask, mask, 2);
    SubsampleByTwo(padded, half);                                                  // 7. half resolution
    EstimatePixelOrientation(half, orientation, 6, mask, &state.scratch);          // 8. first orientation pass
    report("reliability-1", StageMapKind::kReliability, half, 2);
    MarkUnreliable(orientation, half, 16, &state.scratch);
    report("pixel-orientation-1", StageMapKind::kDirectionCodes, orientation, 2);
    EstimateBlockDirection(orientation, blocks, BlockDirectionRule::kExtractor, &state.scratch);
    SmoothBlockDirection(blocks, BlockSmoothingRule::kExtractor, &state.scratch);
    report("block-direction-1", StageMapKind::kDirectionCodes, blocks, 8);
    SingularPoints &singular = state.singularPoints;                               // 9. singular points
    FindSingularPoints(orientation, half, singular, nullptr, &state.scratch);
    if (singular.HasCore()) singular.coreDirection = CoreDirection(orientation, singular.coreRow >> 1, singular.coreColumn >> 1);
    if (observer) {
        StagePoint points[4];
        const int n = SingularPointList(singular, points);
        observer->OnStage({"singular-points", StageMapKind::kPoints, ConstByteMap(), 1, points, n});
    }
    SmoothAlongRidges(padded, blocks, 8, &state.scratch);                          // 10. first smoothing
    report("smoothed-1", StageMapKind::kGrey, padded, 1);
    SubsampleByTwo(padded, half);                                                  // 11.
    EstimatePixelOrientation(half, orientation, 6, ConstByteMap(), &state.scratch); // 12. second orientation pass
    report("reliability-2", StageMapKind::kReliability, half, 2);
    MarkUnreliable(orientation, half, 12, &state.scratch);
    report("pixel-orientation-2", StageMapKind::kDirectionCodes, orientation, 2);
    SmoothAlongRidges(padded, orientation, 2, &state.scratch);                     // 13. second smoothing
    report("smoothed-2", StageMapKind::kGrey, padded, 1);
    EstimateBlockDirection(orientation, blocks, BlockDirectionRule::kExtractor, &state.scratch);  // 14. block classes
    report("block-direction-2", StageMapKind::kDirectionCodes, blocks, 8);
    if (state.configured != 0) QuantiseDirections(blocks);
    report("block-class", StageMapKind::kDirectionClass, blocks, 8);
    if (state.configured == 0) return kExtractNotConfigured;                       // 15. ridge period
    EstimateRidgePeriod(padded, blocks, periods, {}, &state.scratch);
    report("ridge-period", StageMapKind::kRidgePeriod, periods, 8);
    if (state.configured == 0) return kExtractNotConfigured;                       // 16. binarisation
    BinariseRidges(padded, orientation, periods, &state.scratch);
    report("binary", StageMapKind::kBinary, padded, 1);
    if (state.configured == 0) return kExtractNotConfigured;                       // 17. thinning, minutiae
    ThinRidges(padded, &state.scratch);
    report("skeleton", StageMapKind::kSkeleton, padded, 1);
    DetectMinutiae(padded, g.blockColumns, g.blockRows, &state.scratch);
    report("labelled-skeleton", StageMapKind::kSkeleton, padded, 1);
    const SingularPoints singularCopy = singular;
    if (state.configured == 0) return kExtractFailed;
    const ReferencePoint reference = FindReferencePoint(g, padded, mask, blocks, singularCopy, &state.scratch);  // 18.
    if (reference.result != 0) return reference.result;
    if (observer) {
        const StagePoint point{reference.column + g.padLeft, reference.row + g.padTop, 6, -1};
        observer->OnStage({"reference-point", StageMapKind::kPoints, ConstByteMap(), 1, &point, 1});
    }
    const int n = EncodeTemplate(state, padded, half, reference.column, reference.row);
    if (n == kNoTemplate) return kExtractNotConfigured;
    std::uint8_t *t = b.templateBuffer.data();
    const std::int32_t size = static_cast<std::int32_t>(b.templateBuffer.size());
    // The compact 256-byte layout has room for the CC vector only up to 44 minutiae.
    if (CCVectorOffset(n) + kCCVectorBytes <= size) AppendCCVector(t);
    if (observer) ReportMinutiae(*observer, t, g);
    *templateLength = std::min<std::int32_t>(CCVectorOffset(n) + kCCVectorBytes, size);
    std::copy(t, t + size, templateOut);
    return kExtractOk;
}

}  // namespace

std::int32_t RunExtraction(ExtractorState &state, const std::uint8_t *image, std::uint8_t *templateOut,
                           std::int32_t *templateLength, StageObserver *observer) {
    // A missing output would be written through below; it is refused like a missing image.
    if (image == nullptr || templateOut == nullptr || templateLength == nullptr) return kExtractFailed;
    const ExtractionGeometry geometry = state.geometry;  // the run's own copy
    const std::int32_t templateSize = state.templateSize;
    if (state.everConfigured == 0) return kExtractNeverConfigured;
    // Only a configured state says how large the caller's buffer is: the template size of a
    // released or refused configuration may be another caller's, so nothing is written then.
    if (state.configured == 0 || geometry.width <= 0 || geometry.height <= 0) return kExtractNotConfigured;
    std::fill(templateOut, templateOut + templateSize, std::uint8_t{0});
    // The working memory goes back to the state however the run ends.
    struct ScratchReset {
        ScratchArena &scratch;
        ~ScratchReset() { scratch.Reset(); }
    } reset{state.scratch};
    try {
        RunBuffers buffers(geometry, templateSize, &state.scratch);
        RunMapsBinding binding(state, buffers);
        return RunStages(state, geometry, buffers, image, templateOut, templateLength, observer);
    } catch (const std::bad_alloc &) {
        return kExtractOutOfMemory;  // every buffer already allocated is released by now
    }
}

}  // namespace tavrin
