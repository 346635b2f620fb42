// The final quality score from the rating's measurements.
#pragma once

#include <cstdint>

namespace tavrin {

struct QualityMeasures {
    int width = 0, height = 0;
    std::int64_t areaCount = 0;        // fingerprint-area pixels
    std::int64_t clarityPixelSum = 0;  // block score summed over the area pixels
    std::int64_t noisyCount = 0;       // area pixels where the pixel directions disagree
    std::int64_t periodSum = 0;        // ridge period code summed over the area pixels
    int minutiaTerm = 0;
    double r1 = 1.0, r2 = 1.0;         // vertical and horizontal balance round the centre
};

struct QualityTerms {
    std::int64_t areaCount = 0;  // the area, or the whole image when there is none
    double periodMean = 0.0;
    std::int64_t areaReference = 0;
    int areaPercent = 0;
    std::int64_t adjustedArea = 0;
    int consistency = 0;  // -42 .. 100
    int clarity = 0;
    int shape = 0;
    int quality = 0;      // 0 .. 99
};

// Area a finger of this size and ridge period should cover: 85000 pixels, or 0.8 of the
// image when that is smaller; 1.2 times that for a mean period above 9 pixels (90), 0.8
// times for 7 pixels or less.
std::int64_t AreaReference(int width, int height, double periodMean);

// The weighted sum 0.1 consistency + 0.4 clarity + 0.1 minutiae + 0.4 shape, limited to
// 0..99, with the intermediate terms; double precision where the rating calls for it.
QualityTerms ScoreQuality(const QualityMeasures &m);

}  // namespace tavrin
