#include "quality/RateImageQuality.h"

#include <vector>

#include "extract/ExtractorState.h"
#include "extract/OrientationTables.h"
#include "extract/SmoothAlongRidges.h"
#include "quality/BlockClarity.h"
#include "quality/BlockContrast.h"
#include "quality/ClassifyTexture.h"
#include "quality/CloseRowGaps.h"
#include "quality/CrossSmooth.h"
#include "quality/DirectionDifferences.h"
#include "quality/Disagreement.h"
#include "quality/ErodeAreas.h"
#include "quality/EstimateDirectionAtScale.h"
#include "quality/FindQualitySingularPoints.h"
#include "quality/KeepLargeAreas.h"
#include "quality/MaskSparseReliability.h"
#include "quality/MinutiaSpread.h"
#include "template/FeatureTemplate.h"
#include "quality/QualityBlockDirection.h"
#include "quality/QualityCentre.h"
#include "quality/QualityRidgePeriod.h"
#include "quality/QualityScore.h"
#include "quality/RepairAroundSingularPoints.h"
#include "quality/Resample.h"
#include "quality/Upsample.h"

namespace tavrin {
namespace {

// One owned byte map of the rating, allocated (and zeroed) once per call.
struct Map {
    std::vector<std::uint8_t> bytes;
    ByteMap view;
    Map(int w, int h) : bytes(static_cast<std::size_t>(w) * h, 0), view(bytes.data(), w, h) {}
    Map(const Map &) = delete;
    Map &operator=(const Map &) = delete;
    operator ByteMap() const { return view; }
    operator ConstByteMap() const { return view; }
    std::uint8_t &operator[](std::size_t i) { return bytes[i]; }
    std::size_t size() const { return bytes.size(); }
};

// Hands the rating's maps to an observer; without one every report is a pointer test.
class Reporter {
public:
    explicit Reporter(StageObserver *observer) : observer_(observer) {}
    void operator()(const char *name, StageMapKind kind, ConstByteMap map, int cellSize) const {
        if (observer_ == nullptr) return;
        StageReport r;
        r.name = name;
        r.kind = kind;
        r.map = map;
        r.cellSize = cellSize;
        observer_->OnStage(r);
    }
    void Points(const SingularPoints &record) const {
        if (observer_ == nullptr) return;
        const int entries[4][3] = {{record.coreColumn, record.coreRow, 1},
                                   {record.oppositeCoreColumn, record.oppositeCoreRow, 2},
                                   {record.leftDeltaColumn, record.leftDeltaRow, 3},
                                   {record.rightDeltaColumn, record.rightDeltaRow, 3}};
        StagePoint points[4];
        int n = 0;
        for (const auto &e : entries)
            if (e[0] != 0 && e[1] != 0) points[n++] = {e[0], e[1], e[2], -1};
        StageReport r;
        r.name = "singular-points";
        r.kind = StageMapKind::kPoints;
        r.points = points;
        r.pointCount = n;
        observer_->OnStage(r);
    }

private:
    StageObserver *observer_;
};

// Both reliabilities averaged; the fine one then marked unreliable (254) on bright texture
// where the two scales disagree.
void CombineReliability(Map &fine, const Map &coarse, Map &mean, const Map &textureHalf, const Map &disagreement) {
    for (std::size_t i = 0; i < mean.size(); ++i) {
        mean[i] = fine[i] = static_cast<std::uint8_t>((fine[i] + coarse.bytes[i]) >> 1);
        if (textureHalf.bytes[i] >= 64 && disagreement.bytes[i] >= 3) fine[i] = 254;
    }
}

// Area pixels: those of an area block, and every pixel whose upsampled fine direction (after
// the masking of sparse reliability) is exactly 0. The rule reads the direction map: on an
// image without ridges every fine direction is masked, so it adds no area there and such an
// image keeps its rating of 50.
void MarkAreaPixels(const Map &areaBlocks, const Map &directionFine, Map &foreground) {
    const int w = foreground.view.width, h = foreground.view.height;
    const UpsampledView blocks(areaBlocks, w, h), directions(directionFine, w, h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *b = blocks.SourceRow(y), *d = directions.SourceRow(y);
        std::uint8_t *out = foreground.view.row(y);
        for (int x = 0; x < w; ++x) out[x] = blocks.At(b, x) == 255 || directions.At(d, x) == 0 ? 255 : 0;
    }
}

// Area count, clarity sum over the area, and the area pixels where the block maps agree but
// the pixel maps do not.
void MeasureArea(const Map &foreground, const Map &blockScore, const Map &blockDisagreement,
                 const Map &pixelDisagreement, QualityMeasures &m) {
    const int w = foreground.view.width, h = foreground.view.height;
    const ConstByteMap pixels = pixelDisagreement;
    const UpsampledView score(blockScore, w, h), agreement(blockDisagreement, w, h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t *area = foreground.view.row(y);
        const std::uint8_t *s = score.SourceRow(y), *a = agreement.SourceRow(y);
        // The last row or column of an odd-sized image has no half-resolution pixel.
        const std::uint8_t *p = y / 2 < pixels.height ? pixels.row(y / 2) : nullptr;
        for (int x = 0; x < w; ++x) {
            if (area[x] != 255) continue;
            ++m.areaCount;
            m.clarityPixelSum += score.At(s, x);
            if (agreement.At(a, x) == 0 && p && x / 2 < pixels.width && p[x / 2] > 3) ++m.noisyCount;
        }
    }
}

// Sum of the block ridge periods over the area pixels. Area pixels beyond the block grid
// (only where the block upsampling factor exceeds 8, on images of a few blocks) add nothing.
std::int64_t SumAreaPeriods(const Map &foreground, const Map &periodBlocks) {
    const ConstByteMap area = foreground, periods = periodBlocks;
    std::int64_t sum = 0;
    for (int y = 0; y < area.height && y / 8 < periods.height; ++y) {
        const std::uint8_t *a = area.row(y), *p = periods.row(y / 8);
        for (int x = 0; x < area.width && x / 8 < periods.width; ++x)
            if (a[x] == 255) sum += p[x / 8];
    }
    return sum;
}

void CopyMaskBit(Map &to, const Map &from) {
    for (std::size_t i = 0; i < to.size(); ++i) to[i] |= from.bytes[i] & kMaskedBit;
}

}  // namespace

std::int32_t RateImageQuality(std::int32_t width, std::int32_t height, const std::uint8_t *image,
                              const std::uint8_t *featureTemplate, StageObserver *observer) {
    if (width <= 0 || height <= 0 || image == nullptr) return 0;
    // A compact template claiming more minutiae than its layout holds is no template of
    // this image: such a call is refused like the other unusable arguments.
    if (featureTemplate != nullptr && !LayoutHoldsCount(featureTemplate)) return 0;
    const Reporter report(observer);
    const int hw = width >> 1, hh = height >> 1, bc = width / 8, br = height / 8;
    Map smoothed(width, height), textureClass(width, height), foreground(width, height);
    Map textureHalf(hw, hh), differences(kDifferenceTerms * hw, hh), directionFine(hw, hh), directionCoarse(hw, hh);
    Map reliabilityFine(hw, hh), reliabilityCoarse(hw, hh), reliabilityMean(hw, hh), pixelDisagreement(hw, hh);
    Map contrastScore(bc, br), clarityScore(bc, br), areaBlocks(bc, br), blockScore(bc, br), roughnessSum(bc, br);
    Map blockDirectionFine(bc, br), blockDirectionCoarse(bc, br), blockDisagreement(bc, br), periodBlocks(bc, br);

    // Smoothing, texture, and the ridge directions at two scales.
    CrossSmooth(ConstByteMap(image, width, height), smoothed);
    ClassifyTexture(smoothed, textureClass, kQualityBrightLimit);
    Resample(textureClass, textureHalf);
    DirectionDifferences(smoothed, textureHalf, differences);
    EstimateDirectionAtScale(differences, textureHalf, directionFine, reliabilityFine, kFineRadius);
    EstimateDirectionAtScale(differences, textureHalf, directionCoarse, reliabilityCoarse, kCoarseRadius);
    Disagreement(pixelDisagreement, directionFine, directionCoarse);
    CombineReliability(reliabilityFine, reliabilityCoarse, reliabilityMean, textureHalf, pixelDisagreement);
    MaskSparseReliability(directionFine, reliabilityFine, 5);
    report("smoothed", StageMapKind::kGrey, smoothed, 1);
    report("direction-fine", StageMapKind::kDirectionCodes, directionFine, 2);
    report("direction-coarse", StageMapKind::kDirectionCodes, directionCoarse, 2);
    report("reliability-mean", StageMapKind::kReliability, reliabilityMean, 2);

    // Fingerprint area from block contrast and clarity, cleaned up on the block grid.
    BlockContrast(smoothed, contrastScore, areaBlocks);
    KeepLargeAreas(areaBlocks);
    BlockClarity(reliabilityMean, clarityScore, areaBlocks);
    KeepLargeAreas(areaBlocks);
    MarkAreaPixels(areaBlocks, directionFine, foreground);
    Resample(foreground, areaBlocks);
    KeepLargeAreas(areaBlocks);
    CloseRowGaps(areaBlocks);
    ErodeAreas(areaBlocks);
    Upsample(areaBlocks, foreground);
    report("foreground", StageMapKind::kGrey, foreground, 1);

    // Block directions of both scales and the measurements over the area.
    for (std::size_t i = 0; i < blockScore.size(); ++i)
        blockScore[i] = static_cast<std::uint8_t>((contrastScore[i] + clarityScore[i]) >> 1);
    CopyMaskBit(directionCoarse, directionFine);
    QualityBlockDirection(directionFine, blockDirectionFine);
    SmoothQualityBlocks(blockDirectionFine);
    QualityBlockDirection(directionCoarse, blockDirectionCoarse);
    CopyMaskBit(blockDirectionFine, blockDirectionCoarse);
    Disagreement(blockDisagreement, blockDirectionFine, blockDirectionCoarse);
    QualityMeasures measures;
    measures.width = width;
    measures.height = height;
    MeasureArea(foreground, blockScore, blockDisagreement, pixelDisagreement, measures);
    report("block-direction-fine", StageMapKind::kDirectionCodes, blockDirectionFine, 8);
    report("block-direction-coarse", StageMapKind::kDirectionCodes, blockDirectionCoarse, 8);

    // Singular points, repair of the coarse directions, ridge smoothing and ridge period.
    SingularPoints record;
    FindQualitySingularPoints(blockDirectionFine, blockDirectionCoarse, directionFine, roughnessSum, record);
    RepairAroundSingularPoints(directionCoarse, blockDirectionFine, blockDirectionCoarse, blockDisagreement, record);
    SmoothAlongRidges(smoothed, directionCoarse, 2);
    QualityRidgePeriod(smoothed, blockDirectionCoarse, periodBlocks);
    measures.periodSum = SumAreaPeriods(foreground, periodBlocks);
    report.Points(record);
    report("ridge-smoothed", StageMapKind::kGrey, smoothed, 1);
    report("period-blocks", StageMapKind::kRidgePeriod, periodBlocks, 8);

    // Minutiae, the centre and the shape of the area round it, and the score.
    const std::vector<MinutiaPosition> minutiae = DecodeMinutiaPositions(featureTemplate);
    measures.minutiaTerm = MinutiaSpread(minutiae);
    const ShapeBalance shape = MeasureShapeBalance(foreground, FindQualityCentre(record, minutiae, roughnessSum));
    measures.r1 = shape.r1;
    measures.r2 = shape.r2;
    return ScoreQuality(measures).quality;
}

std::int32_t RateImageQuality(std::int32_t width, std::int32_t height, const std::uint8_t *image,
                              const std::uint8_t *featureTemplate) {
    return RateImageQuality(width, height, image, featureTemplate, nullptr);
}

}  // namespace tavrin
