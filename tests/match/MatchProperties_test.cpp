// Properties of the whole comparison on generated templates: a moved second impression of a
// finger scores above the level-5 threshold, an unrelated finger stays below level 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "MatchTestUtil.h"
#include "match/CompareTemplates.h"
#include "match/CompareTwoFinger.h"

namespace tavrin {
namespace {

constexpr int kLevel1Threshold = 466;
constexpr int kLevel5Threshold = 1467;

struct Rates {
    int genuineAbove = 0, genuine = 0;
    int impostorAbove1 = 0, impostorAbove5 = 0, impostor = 0;
};

int Compare(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b, NeighbourVariant variant) {
    int score = 0, pairs = 0;
    RunComparison(a.data(), b.data(), variant, score, pairs, nullptr);
    return score;
}

Rates MeasureRates(NeighbourVariant variant, int trials, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> count(30, 60);
    Rates r;
    for (int t = 0; t < trials; ++t) {
        const int layout = (t % 2) ? kCapacity600 : kCapacity400;
        const test::FingerModel finger = test::RandomFingerModel(rng);
        std::vector<Minutia> base = test::FingerMinutiae(rng, finger, count(rng));
        std::vector<Minutia> moved = test::MovedImpression(rng, finger, base);
        test::SortByXDescending(base);
        const auto a = test::MakeTemplate(base, layout, 150, 200);
        const auto b = test::MakeTemplate(moved, layout, 150, 200);
        ++r.genuine;
        if (Compare(a, b, variant) > kLevel5Threshold) ++r.genuineAbove;

        const test::FingerModel other = test::RandomFingerModel(rng);
        std::vector<Minutia> unrelated = test::FingerMinutiae(rng, other, count(rng));
        test::SortByXDescending(unrelated);
        const auto c = test::MakeTemplate(unrelated, layout, 150, 200);
        ++r.impostor;
        const int s = Compare(a, c, variant);
        if (s > kLevel1Threshold) ++r.impostorAbove1;
        if (s > kLevel5Threshold) ++r.impostorAbove5;
    }
    return r;
}

// Percentages of trials; the thresholds are those of the one-finger security levels.
struct Percentages {
    double genuine, impostor1, impostor5;
};

Percentages Report(const Rates &r, const char *name) {
    const Percentages p{100.0 * r.genuineAbove / r.genuine, 100.0 * r.impostorAbove1 / r.impostor,
                        100.0 * r.impostorAbove5 / r.impostor};
    std::printf("[ %s ] moved copies above level 5: %d/%d (%.1f %%); unrelated above level 1: %d/%d (%.2f %%), "
                "above level 5: %d/%d (%.2f %%)\n",
                name, r.genuineAbove, r.genuine, p.genuine, r.impostorAbove1, r.impostor, p.impostor1, r.impostorAbove5,
                r.impostor, p.impostor5);
    return p;
}

TEST(MatchProperties, MovedCopiesMatchAndUnrelatedFingersDoNotSectorVariant) {
    const Percentages p = Report(MeasureRates(NeighbourVariant::kSector, 600, 20240611u), "sector");
    EXPECT_GE(p.genuine, 95.0);
    EXPECT_LT(p.impostor1, 1.0);
}

// The nearest-neighbour structure ignores on which side a neighbour lies, so unrelated
// fingers with the same smooth ridge flow agree locally more often: their scores pass the
// one-finger level-1 threshold in several per cent of trials (the two-finger entries leave
// the decision to their caller), while the separation at level 5 holds.
TEST(MatchProperties, MovedCopiesMatchAndUnrelatedFingersDoNotNearestVariant) {
    const Percentages p = Report(MeasureRates(NeighbourVariant::kNearest, 600, 20240612u), "nearest");
    EXPECT_GE(p.genuine, 95.0);
    EXPECT_LT(p.impostor5, 1.0);
    EXPECT_LT(p.impostor1, 15.0);
}

}  // namespace
}  // namespace tavrin
