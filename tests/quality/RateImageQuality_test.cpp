// The whole rating: degenerate inputs, the final score's terms, and the rating of synthetic
// images.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "QualityTestUtil.h"
#include "extract/ExtractTemplateLocked.h"
#include "quality/QualityCentre.h"
#include "quality/QualityScore.h"
#include "quality/RateImageQuality.h"

namespace tavrin {
namespace {

// Tests the rating from the outside and in its parts. RateImageQuality is run on whole images,
// where mostly bounds and relations are checked: results within 0 to 99, clear ridges above noise,
// the same result with an observer or beside other threads. ScoreQuality and AreaReference get
// measures set by hand, so their terms can be checked as numbers, and the centre and shape
// functions get small maps. Two results recur: 50 for an image without fingerprint area or
// minutiae, and 0 for refused input.
TEST(RateImageQuality, UniformImageWithoutMinutiaeRates50) {
    struct Size {
        int w, h;
    };
    for (const Size s : {Size{500, 500}, Size{300, 300}, Size{301, 299}, Size{296, 560}, Size{64, 40}}) {
        for (int grey : {0, 128, 255}) {
            const std::vector<std::uint8_t> image(static_cast<std::size_t>(s.w) * s.h, static_cast<std::uint8_t>(grey));
            const std::vector<std::uint8_t> empty = test::MakeTemplate({}, s.w / 2, s.h / 2);
            EXPECT_EQ(RateImageQuality(s.w, s.h, image.data(), empty.data()), 50) << s.w << "x" << s.h << " grey " << grey;
            const RateImageFn rate = RateImageQuality;  // the form the processing entries take
            EXPECT_EQ(rate(s.w, s.h, image.data(), nullptr), 50) << s.w << "x" << s.h;
        }
    }
}

// Sizes down to a single pixel leave the half-size and block maps tiny or without any pixels, yet
// the result has to stay a valid rating.
TEST(RateImageQuality, DegenerateInputsRateWithinBounds) {
    struct Size {
        int w, h;
    };
    for (const Size s : {Size{1, 1}, Size{2, 2}, Size{3, 500}, Size{500, 3}, Size{7, 7}, Size{8, 8}, Size{9, 17},
                         Size{23, 23}, Size{27, 27}, Size{40, 40}}) {
        const std::vector<std::uint8_t> ridges = test::RidgeImage(s.w, s.h, 30, 8);
        const int q = RateImageQuality(s.w, s.h, ridges.data(), nullptr);
        EXPECT_GE(q, 0) << s.w << "x" << s.h;
        EXPECT_LE(q, 99) << s.w << "x" << s.h;
    }
    // The buffer holds one byte, so a size of zero or below must be turned away before pixels are
    // read.
    const std::uint8_t pixel = 0;
    EXPECT_EQ(RateImageQuality(0, 10, &pixel, nullptr), 0);
    EXPECT_EQ(RateImageQuality(10, -1, &pixel, nullptr), 0);
    EXPECT_EQ(RateImageQuality(10, 10, nullptr, nullptr), 0);
}

// Counts the maps the rating reports.
class CountingObserver : public StageObserver {
public:
    void OnStage(const StageReport &r) override {
        ++reports;
        // Reports of points are left out of the check, since their content is the point list and
        // not a map.
        if (r.kind != StageMapKind::kPoints && r.map.empty()) ++emptyMaps;
    }
    int reports = 0, emptyMaps = 0;
};

TEST(RateImageQuality, AnObserverSeesTheMapsAndChangesNothing) {
    const std::vector<std::uint8_t> image = test::RidgeImage(160, 120, 75, 9);
    CountingObserver observer;
    EXPECT_EQ(RateImageQuality(160, 120, image.data(), nullptr, &observer), RateImageQuality(160, 120, image.data(), nullptr));
    // Without this lower bound the check for empty maps would also pass if nothing were reported.
    EXPECT_GE(observer.reports, 10);
    EXPECT_EQ(observer.emptyMaps, 0);
}

TEST(RateImageQuality, CompactTemplateAboveItsLayoutIsRefused) {
    const std::vector<std::uint8_t> image = test::RidgeImage(200, 200, 60, 9);
    // A rating above 0 without a template shows that the zeros below come from the template and
    // not from the image.
    const int withoutMinutiae = RateImageQuality(200, 200, image.data(), nullptr);
    ASSERT_GT(withoutMinutiae, 0);
    // Exactly 32 + 4n bytes, as the count asks.
    for (int n : {63, 200, 255}) {
        // The buffer ends exactly where the count says the minutiae end, for example 32 + 4 * 63 =
        // 284 bytes, while the compact layout has 256 bytes and room for 62.
        std::vector<std::uint8_t> t(static_cast<std::size_t>(kHeaderSize + kMinutiaBytes * n), 0x33);
        t[kOffCount] = static_cast<std::uint8_t>(n);
        t[kOffCapacity] = kCapacityCompact;
        EXPECT_EQ(RateImageQuality(200, 200, image.data(), t.data()), 0) << n;
    }
    // At its capacity a compact template rates, header slots included.
    std::vector<std::uint8_t> full(256, 0);
    // Behind the 32 header bytes there is room for only (256 - 32) / 4 = 56 minutiae; the other
    // six sit in the header, so positions must come from MinutiaOffset.
    full[kOffCount] = 62;
    full[kOffCapacity] = kCapacityCompact;
    WriteU16LE(&full[kOffHalfWidth], 100);
    WriteU16LE(&full[kOffHalfHeight], 100);
    // Places the minutiae on a grid of eight columns with 20 pixels between them. Coordinates
    // relative to the centre run from -70 to 70 and so stay inside the half size of 100.
    for (int i = 0; i < 62; ++i)
        EncodeMinutia(Minutia{(i % 8) * 20 - 70, (i / 8) * 20 - 70, 0, 1}, &full[MinutiaOffset(i, kCapacityCompact)]);
    const int q = RateImageQuality(200, 200, image.data(), full.data());
    EXPECT_GT(q, 0);
    EXPECT_LE(q, 99);
}

TEST(RateImageQuality, MinutiaeOutsideTheImageAreHarmless) {
    const std::vector<std::uint8_t> image = test::RidgeImage(200, 200, 60, 9);
    std::vector<MinutiaPosition> outside;
    // Each position is at least 300 columns and 400 rows from the centre, while the image reaches
    // only 100 either way. The signs vary so that points fall off different sides.
    for (int i = 0; i < 20; ++i) outside.push_back({(i % 2 ? 1 : -1) * (300 + 20 * i), (i % 3 ? 1 : -1) * (400 + 9 * i)});
    const std::vector<std::uint8_t> t = test::MakeTemplate(outside, 100, 100);
    const int q = RateImageQuality(200, 200, image.data(), t.data());
    EXPECT_GE(q, 0);
    EXPECT_LE(q, 99);
}

TEST(RateImageQuality, ClearRidgesRateAboveNoise) {
    const int w = 320, h = 320;
    const std::vector<std::uint8_t> ridges = test::RidgeImage(w, h, 30, 9, 90);
    std::vector<std::uint8_t> noise(ridges.size());
    // A fixed seed gives the same noise on each run. The top byte of the state is used because the
    // low bits of this generator have short periods.
    unsigned state = 12345;
    for (std::uint8_t &v : noise) {
        state = state * 1103515245u + 12345u;
        v = static_cast<std::uint8_t>(state >> 24);
    }
    const int clear = RateImageQuality(w, h, ridges.data(), nullptr);
    const int noisy = RateImageQuality(w, h, noise.data(), nullptr);
    EXPECT_GT(clear, noisy);
}

TEST(RateImageQuality, RatingsBesideEachOtherAgree) {
    // Every working map belongs to its call: ratings running at the same time give the
    // results they give alone.
    const std::vector<std::uint8_t> a = test::RidgeImage(240, 200, 40, 9), b = test::RidgeImage(200, 240, 100, 11);
    // The expected values are computed before any thread starts, so they come from ratings that
    // ran alone.
    const int expectedA = RateImageQuality(240, 200, a.data(), nullptr);
    const int expectedB = RateImageQuality(200, 240, b.data(), nullptr);
    int results[4] = {-1, -1, -1, -1};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            // The index is captured by value because the loop goes on changing it; each thread
            // writes its own element, and results is read only after the joins.
            results[i] = i % 2 ? RateImageQuality(200, 240, b.data(), nullptr) : RateImageQuality(240, 200, a.data(), nullptr);
        });
    for (std::thread &t : threads) t.join();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(results[i], i % 2 ? expectedB : expectedA) << i;
}

TEST(QualityScore, AreaReferenceFollowsImageSizeAndRidgePeriod) {
    struct Case {
        int w, h;
        double period;
        std::int64_t expected;
    };
    // The period moves the reference in steps: up to 70 it is 0.8 of the middle value, above 90 it
    // is 1.2 of it. For 500 x 500 that is 68000, 85000 and 102000. The cases at 70.0, 70.5, 90.0
    // and 90.5 fix on which side the limits fall.
    const Case cases[] = {
        {500, 500, 80.0, 85000},  {500, 500, 90.5, 102000}, {500, 500, 90.0, 85000},
        {500, 500, 70.0, 68000},  {500, 500, 70.5, 85000},  {300, 300, 80.0, 72000},
        {300, 300, 95.0, 86400},  {300, 300, 0.0, 57600},   {1, 1, 80.0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AreaReference(c.w, c.h, c.period), c.expected) << c.w << "x" << c.h << " " << c.period;
}

TEST(QualityScore, NoAreaAtAllRates50WithoutMinutiae) {
    QualityMeasures m;
    // No area is set, so the score takes the whole image, 500 * 500 = 250000, as the area. That
    // also keeps the divisions by the area defined.
    m.width = m.height = 500;
    const QualityTerms t = ScoreQuality(m);
    EXPECT_EQ(t.areaCount, 250000);
    EXPECT_EQ(t.areaPercent, 100);
    EXPECT_EQ(t.consistency, 100);
    EXPECT_EQ(t.clarity, 0);
    EXPECT_EQ(t.shape, 100);
    EXPECT_EQ(t.quality, 50);
}

TEST(QualityScore, ConsistencyIsZeroAtSeventyPercentNoise) {
    QualityMeasures m;
    m.width = m.height = 500;
    m.areaCount = 100000;  // above the reference: no area adjustment
    // A mean period of 80 selects the middle reference of 85000, which the area of 100000 exceeds.
    m.periodSum = 80 * m.areaCount;
    struct Case {
        std::int64_t noisy;
        int consistency;
    };
    // The values follow 100 * (0.7 - noisy share) / 0.7, truncated towards zero. A share of 0.71
    // gives -1.4 and so -1; a share of 1 gives -42.9 and so -42. The term itself is not limited at
    // 0.
    for (const Case c : {Case{70000, 0}, Case{0, 100}, Case{71000, -1}, Case{100000, -42}, Case{40000, 42}}) {
        m.noisyCount = c.noisy;
        EXPECT_EQ(ScoreQuality(m).consistency, c.consistency) << c.noisy;
    }
}

TEST(QualityScore, SmallAreasCountMoreAgainstTheirTerms) {
    QualityMeasures m;
    m.width = m.height = 500;
    m.areaCount = 42500;  // half of the reference of 85000
    m.periodSum = 80 * m.areaCount;
    m.clarityPixelSum = 200 * m.areaCount;
    const QualityTerms t = ScoreQuality(m);
    EXPECT_EQ(t.areaPercent, 50);
    // The factor is about 1.385, which turns 42500 into 58846.
    EXPECT_EQ(t.adjustedArea, static_cast<std::int64_t>((50 / 130.0 + 1) * 42500));
    // The enlarged area is the divisor, so the clarity falls to 8500000 / 58846 / 2.5, truncated
    // to 57; over the real area it would be 80.
    EXPECT_EQ(t.clarity, static_cast<int>(200.0 * 42500 / t.adjustedArea / 2.5));
    EXPECT_EQ(t.shape, 50);  // shape 100 scaled by the area percentage
}

TEST(QualityScore, ResultStaysWithin0And99) {
    QualityMeasures best;
    best.width = best.height = 500;
    best.areaCount = 200000;
    best.periodSum = 80 * best.areaCount;
    // A mean of 255 gives 255 / 2.5 = 102, more than a full term, so the upper limit has to act.
    best.clarityPixelSum = 255 * best.areaCount;
    best.minutiaTerm = 100;
    EXPECT_EQ(ScoreQuality(best).quality, 99);
    QualityMeasures worst = best;
    // With the whole area noisy the consistency is -42, which at a weight of one tenth is the -4.2
    // named below.
    worst.noisyCount = worst.areaCount;
    worst.clarityPixelSum = 0;
    worst.minutiaTerm = 0;
    worst.r1 = worst.r2 = 0;
    EXPECT_EQ(ScoreQuality(worst).quality, 0);  // -4.2 truncated and limited
}

TEST(QualityCentre, SymmetricAreaGivesFullShape) {
    const int w = 41, h = 31;
    std::vector<std::uint8_t> area(w * h, 0);
    // The area spans columns 10 to 30 and rows 5 to 25, so its middle is (20, 15) with 10 pixels
    // to each side.
    for (int y = 5; y <= 25; ++y)
        for (int x = 10; x <= 30; ++x) area[y * w + x] = 255;
    const ConstByteMap map(area.data(), w, h);
    const ShapeBalance centred = MeasureShapeBalance(map, {true, 20, 15});
    EXPECT_DOUBLE_EQ(centred.r1, 1.0);
    EXPECT_DOUBLE_EQ(centred.r2, 1.0);
    // From (15, 10) there are 5 pixels on the near side and 15 on the far side in both directions.
    // Each ratio is the smaller over the greater.
    const ShapeBalance offset = MeasureShapeBalance(map, {true, 15, 10});
    EXPECT_DOUBLE_EQ(offset.r1, 5.0 / 15.0);
    EXPECT_DOUBLE_EQ(offset.r2, 5.0 / 15.0);
    const ShapeBalance edge = MeasureShapeBalance(map, {true, 10, 15});  // nothing left of it
    EXPECT_DOUBLE_EQ(edge.r2, 0.0);
    // A centre outside the area cannot be balanced against it and gives full ratios instead of
    // zeros.
    const ShapeBalance outside = MeasureShapeBalance(map, {true, 2, 2});
    EXPECT_DOUBLE_EQ(outside.r1, 1.0);
    EXPECT_DOUBLE_EQ(outside.r2, 1.0);
}

TEST(QualityCentre, CoreFirstElseRoughestMinutia) {
    std::vector<std::uint8_t> roughness(10 * 10, 0);
    roughness[3 * 10 + 4] = 20;
    roughness[5 * 10 + 5] = 20;
    const ConstByteMap map(roughness.data(), 10, 10);
    SingularPoints record;
    // Blocks are 8 pixels wide, so (35, 25) falls in block (4, 3) and (44, 44) in block (5, 5),
    // both with roughness 20. The first two positions lie outside the map and must be passed over
    // without a lookup.
    const std::vector<MinutiaPosition> minutiae = {{-5, 3}, {900, 10}, {10, 10}, {35, 25}, {44, 44}};
    const QualityCentre byMinutia = FindQualityCentre(record, minutiae, map);
    EXPECT_TRUE(byMinutia.found);
    EXPECT_EQ(byMinutia.x, 35);  // the first of the two roughest blocks
    // Once the record has a core, it is taken as the centre even though usable minutiae are
    // present.
    record.coreColumn = 60;
    record.coreRow = 70;
    const QualityCentre byCore = FindQualityCentre(record, minutiae, map);
    EXPECT_EQ(byCore.x, 60);
    EXPECT_EQ(byCore.y, 70);
    // With neither a core nor a minutia inside the map, the result is marked as not found.
    EXPECT_FALSE(FindQualityCentre(SingularPoints{}, {{-5, 3}, {900, 10}}, map).found);
}

}  // namespace
}  // namespace tavrin
