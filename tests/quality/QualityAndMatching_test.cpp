// Over a data set, genuine comparisons of two images that both rate in the top third score
// higher on average than genuine comparisons that involve an image of the bottom third.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/TestData.h"
#include "extract/ExtractorState.h"
#include "extract/RunExtraction.h"
#include "match/CompareTemplates.h"
#include "quality/RateImageQuality.h"

namespace tavrin {
namespace {

// Links the rating to the matcher: images are extracted and rated, the ratings of a set are sorted
// to find the limits of its thirds, and then pairs of the same finger are compared. Rated holds
// what the pair loop needs from each image, so extraction and rating run once per image. The
// limits are taken per data set, while the score sums and counts run on over all sets, and the
// averages are compared only at the end.
struct Rated {
    int finger = 0;
    int quality = 0;
    std::vector<std::uint8_t> featureTemplate;  // empty when extraction failed
};

TEST(QualityAndMatching, GenuineScoresFollowQuality) {
    TAVRIN_REQUIRE_DATA();
    double topSum = 0, bottomSum = 0;
    int topCount = 0, bottomCount = 0;
    for (const std::string &set : test::FingerDataSets()) {
        std::vector<Rated> rated;
        for (const test::DataImage &entry : test::ListDataSet(set)) {
            if (entry.impression > 3) continue;  // three impressions of every finger
            const io::GreyImage image = test::LoadImageOrFail(entry.path);
            ExtractorState state;
            Rated r;
            r.finger = entry.finger;
            if (ConfigureExtractor(state, image.width, image.height, 500, 600) == kConfigureOk) {
                r.featureTemplate.assign(static_cast<std::size_t>(state.templateSize), 0);
                std::int32_t length = 0;
                // The buffer must have its full size before extraction, so a failure empties it
                // again; an empty vector is the mark of failure that the rating and the pair loop
                // test.
                if (RunExtraction(state, image.pixels.data(), r.featureTemplate.data(), &length) != kExtractOk)
                    r.featureTemplate.clear();
            }
            r.quality = RateImageQuality(image.width, image.height, image.pixels.data(),
                                         r.featureTemplate.empty() ? nullptr : r.featureTemplate.data());
            rated.push_back(std::move(r));
        }
        if (rated.size() < 6) continue;
        std::vector<int> qualities;
        for (const Rated &r : rated) qualities.push_back(r.quality);
        std::sort(qualities.begin(), qualities.end());
        // With 30 ratings the limits are the sorted values at index 10 and 20. Ratings equal to
        // the lower limit are not in the bottom third, so ties can make that group smaller than a
        // third.
        const int bottom = qualities[qualities.size() / 3];      // below it: bottom third
        const int top = qualities[2 * qualities.size() / 3];     // at or above it: top third
        for (std::size_t i = 0; i < rated.size(); ++i)
            for (std::size_t j = i + 1; j < rated.size(); ++j) {
                const Rated &a = rated[i], &b = rated[j];
                if (a.finger != b.finger) continue;
                int score = 0, pairs = 0;
                // A pair with a failed extraction is not dropped; it enters its group with score
                // 0.
                if (!a.featureTemplate.empty() && !b.featureTemplate.empty())
                    CompareTemplates(a.featureTemplate.data(), b.featureTemplate.data(), score, pairs);
                // Pairs that meet neither condition, such as one top and one middle image, count
                // in neither group.
                if (a.quality >= top && b.quality >= top) {
                    topSum += score;
                    ++topCount;
                } else if (a.quality < bottom || b.quality < bottom) {
                    bottomSum += score;
                    ++bottomCount;
                }
            }
    }
    // Both counts are divisors below, so an empty group has to end the test here.
    ASSERT_GT(topCount, 0);
    ASSERT_GT(bottomCount, 0);
    std::printf("genuine scores: both in the top third %.1f (%d pairs), one in the bottom third %.1f (%d pairs)\n",
                topSum / topCount, topCount, bottomSum / bottomCount, bottomCount);
    EXPECT_GT(topSum / topCount, bottomSum / bottomCount);
}

}  // namespace
}  // namespace tavrin
