// Decoded minutia tables for stage tests: a template built from minutiae, decoded, indexed
// and given its neighbourhoods as a comparison does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "match/BuildColumnIndex.h"
#include "match/BuildNearestNeighbours.h"
#include "match/BuildSectorNeighbours.h"
#include "match/DecodeForMatching.h"
#include "match/MatchTypes.h"
#include "template/TemplateTestUtil.h"
#include "MatchTestUtil.h"

namespace tavrin::test {

struct DecodedSide {
    std::unique_ptr<MatchSide> side = std::make_unique<MatchSide>();
    ColumnIndex index;
    int n() const { return side->header.count; }
    MatchMinutia *table() const { return side->table; }
};

inline DecodedSide Decode(const std::vector<Minutia> &m, NeighbourVariant variant, int halfWidth = 150,
                          int halfHeight = 200) {
    DecodedSide d;
    const auto t = MakeTemplate(m, kCapacity600, halfWidth, halfHeight);
    EXPECT_EQ(DecodeForMatching(t.data(), d.side->header, d.side->table), kDecodeOk);
    BuildColumnIndex(d.side->header, d.side->table, d.index);
    if (variant == NeighbourVariant::kSector) BuildSectorNeighbours(GetMatcherTables(), d.side->header, d.side->table, d.index);
    else BuildNearestNeighbours(GetMatcherTables(), d.side->header, d.side->table, d.index);
    return d;
}

// Two decoded sides of generated templates, each sorted by x descending: `count` minutiae of
// a random finger, and a moved impression of them when genuine, else 40 minutiae of another
// random finger.
struct DecodedPair {
    DecodedSide a, b;
};
inline DecodedPair GeneratedPair(std::mt19937 &rng, int count, bool genuine, NeighbourVariant variant) {
    const FingerModel f = RandomFingerModel(rng);
    std::vector<Minutia> a = FingerMinutiae(rng, f, count);
    std::vector<Minutia> b = genuine ? MovedImpression(rng, f, a) : FingerMinutiae(rng, RandomFingerModel(rng), 40);
    SortByXDescending(a);
    SortByXDescending(b);
    return {Decode(a, variant), Decode(b, variant)};
}

}  // namespace tavrin::test
