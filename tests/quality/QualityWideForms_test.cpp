// The 256-bit forms of the rating's stages against their baseline forms on random maps of
// awkward sizes. Skips without wide vectors (or with TAVRIN_NO_WIDE_VECTORS set).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/WideVectors.h"
#include "quality/DirectionDifferences.h"
#include "quality/EstimateDirectionAtScale.h"

namespace tavrin {
namespace {

// Runs the baseline and the wide form of EstimateDirectionAtScale on equal copies of random input
// and demands identical codes and reliabilities. The widths include 1, 3, 37 and 131, which leave
// a remainder beside full vectors, and the radii run from 0 to 200, wider than the largest map.
// The generator has a fixed seed, so a failure repeats with the same data.
TEST(QualityWideForms, DirectionAtScaleMatchesTheBaseline) {
    // The wide form is called directly further down, so this check has to come before it.
    if (!WideVectorsAvailable()) GTEST_SKIP() << "no 256-bit vectors here (or switched off)";
    std::mt19937 rng(21);
    struct Size {
        int w, h;
    } sizes[] = {{1, 1}, {3, 7}, {9, 9}, {10, 31}, {37, 12}, {64, 64}, {131, 77}};
    std::uniform_int_distribution<int> any(0, 255), die(0, 7);
    for (const Size s : sizes)
        for (int radius : {0, 1, 3, 15, 200})
            for (int kind = 0; kind < 3; ++kind) {  // any differences, small ones, none but a few specks
                std::vector<std::uint8_t> differences(static_cast<std::size_t>(kDifferenceTerms) * s.w * s.h);
                for (std::uint8_t &d : differences)
                    d = static_cast<std::uint8_t>(kind == 0 ? any(rng) : kind == 1 ? any(rng) % 3 : any(rng) < 2 ? any(rng) : 0);
                std::vector<std::uint8_t> mask(static_cast<std::size_t>(s.w) * s.h), codes(mask.size());
                // About one value in eight is 255 and one in eight lies in 128 to 254, both
                // masked; the rest, 0 to 127, are ordinary pixels.
                for (std::uint8_t &m : mask) {
                    const int k = die(rng);
                    m = static_cast<std::uint8_t>(k == 0 ? 255 : k == 1 ? 128 + any(rng) % 127 : any(rng) % 128);
                }
                // Some codes already carry 0x80 on entry. Both forms get the same copy, so bytes
                // that only one of them overwrites would show as a difference.
                for (std::uint8_t &c : codes) c = die(rng) == 0 ? 0x80 : 0;
                std::vector<std::uint8_t> codesA = codes, codesB = codes, relA(mask.size(), 9), relB(mask.size(), 9);
                const ConstByteMap d(differences.data(), kDifferenceTerms * s.w, s.h), m(mask.data(), s.w, s.h);
                EstimateDirectionAtScaleBaseline(d, m, ByteMap(codesA.data(), s.w, s.h), ByteMap(relA.data(), s.w, s.h), radius);
                EstimateDirectionAtScaleWide(d, m, ByteMap(codesB.data(), s.w, s.h), ByteMap(relB.data(), s.w, s.h), radius);
                ASSERT_EQ(codesA, codesB) << s.w << "x" << s.h << " r " << radius << " kind " << kind;
                ASSERT_EQ(relA, relB) << s.w << "x" << s.h << " r " << radius << " kind " << kind;
            }
}

}  // namespace
}  // namespace tavrin
