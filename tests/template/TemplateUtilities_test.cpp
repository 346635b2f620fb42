/*
 * Exercises the operations that shrink, update, convert and compare whole templates. Sources come
 * mostly from MakeTemplate with fixed random seeds, pass through one operation, and are then
 * checked by decoding the minutiae or comparing raw bytes. ResizeTemplate writes to a separate
 * buffer, while UpdateTemplate and ConvertLegacyTemplate change the template in place, so the
 * tests copy or decode what they need beforehand. CCDistance needs a vector in both templates,
 * which AppendCCVector or a hand-set flag provides.
 */
#include "template/TemplateUtilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "TemplateTestUtil.h"
#include "template/CCVector.h"

namespace tavrin {
namespace {

using test::MakeTemplate;
using test::RandomMinutiae;

// Reads slots straight after the header in stored order, so it does not find minutiae that a
// compact template keeps inside its header.
std::vector<Minutia> DecodeAll(const std::vector<std::uint8_t> &t) {
    std::vector<Minutia> m;
    for (int i = 0; i < t[kOffCount]; ++i) m.push_back(DecodeMinutia(&t[kHeaderSize + 4 * i]));
    return m;
}

TEST(TempletResize, RefusesSizesOffTheGridAndLargeSourcesWithoutTouchingTheDestination) {
    std::mt19937 rng(1);
    const auto t = MakeTemplate(RandomMinutiae(rng, 40));
    std::vector<std::uint8_t> out(600, 0xAB);
    for (int size : {100, 401, 8, 16, 0, -16}) {
        EXPECT_EQ(ResizeTemplate(out.data(), t.data(), size), 1) << size;
    }
    const auto big = MakeTemplate(RandomMinutiae(rng, 93), kCapacity600, 150, 150, 1024);
    // 400 bytes give (400 - 32) / 4 = 92 slots; a source of 93 answers 2 instead of being cut
    // down. The 0xAB fill reveals any write made before a refusal.
    EXPECT_EQ(ResizeTemplate(out.data(), big.data(), 400), 2);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xAB; }));
}

// A compact template in a buffer of exactly 32 + 4n bytes, as its count asks, with every
// byte set so that a read of the header slots is not a read of zeros.
std::vector<std::uint8_t> CompactWithCount(int n) {
    std::vector<std::uint8_t> t(static_cast<std::size_t>(kHeaderSize + kMinutiaBytes * n));
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint8_t>(i * 7);
    // The header fields go in after the fill, which would otherwise overwrite them.
    t[kOffCount] = static_cast<std::uint8_t>(n);
    t[kOffCapacity] = kCapacityCompact;
    t[kOffFlags] = 0;
    return t;
}

TEST(TempletResize, CompactSourcesAboveTheirLayoutAreRefusedUntouched) {
    for (int n : {63, 91, 200, 255}) {
        const auto source = CompactWithCount(n);
        // 112 and 256 bytes have 20 and 56 slots, fewer than any n here, while 400 has room for 63
        // or 91, so the refusal cannot depend on the target size.
        for (int size : {112, 256, 400}) {  // choosing path and copying path alike
            std::vector<std::uint8_t> out(static_cast<std::size_t>(size), 0xAB);
            EXPECT_EQ(ResizeTemplate(out.data(), source.data(), size), 2) << n << " " << size;
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xAB; }));
        }
    }
    // A full compact template still resizes: the six header slots are read as minutiae.
    std::mt19937 rng(11);
    const auto minutiae = RandomMinutiae(rng, 62, 250);
    const auto full = MakeTemplate(minutiae, kCapacityCompact, 150, 150, 256);
    std::vector<std::uint8_t> out(112, 0);
    ASSERT_EQ(ResizeTemplate(out.data(), full.data(), 112), 0);
    EXPECT_EQ(out[kOffCount], 20);
    for (const Minutia &kept : DecodeAll(out)) {
        EXPECT_TRUE(std::any_of(minutiae.begin(), minutiae.end(), [&](const Minutia &m) {
            return (std::abs(m.x) & 0xFF) == (std::abs(kept.x) & 0xFF) && (std::abs(m.y) & 0xFF) == (std::abs(kept.y) & 0xFF) &&
                   m.direction == kept.direction;
        }));
    }
}

TEST(TempletResize, WholeTemplateIsCopiedAndLosesItsVectorFlag) {
    std::mt19937 rng(2);
    auto t = MakeTemplate(RandomMinutiae(rng, 80));
    AppendCCVector(t.data());
    ASSERT_TRUE(t[kOffFlags] & kFlagCCVector);
    // 80 minutiae end at byte 352, so the smaller size fits them exactly and has no room for the
    // vector. At 400 the vector's bytes 352 to 399 are copied too, yet the flag is still cleared.
    for (int size : {400, 352}) {
        std::vector<std::uint8_t> out(400, 0xAB);
        ASSERT_EQ(ResizeTemplate(out.data(), t.data(), size), 0);
        EXPECT_EQ(out[kOffCount], 80);
        EXPECT_EQ(out[kOffFlags] & kFlagCCVector, 0);
        // With the flags put back, the copy must equal the source byte for byte.
        out[kOffFlags] = t[kOffFlags];
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + size, t.begin())) << size;
    }
}

TEST(TempletResize, KeepsTheMinutiaeNearestTheCentreOrderedBySignedLowByte) {
    std::mt19937 rng(3);
    const auto minutiae = RandomMinutiae(rng, 60, 250);
    const auto t = MakeTemplate(minutiae);
    std::vector<std::uint8_t> out(112, 0);
    ASSERT_EQ(ResizeTemplate(out.data(), t.data(), 112), 0);  // m = 20
    EXPECT_EQ(out[kOffCount], 20);
    // Expected: the 20 smallest keys b1^2 + b2^2 (low bytes only).
    auto key = [](const Minutia &m) {
        const int b1 = std::abs(m.x) & 0xFF, b2 = std::abs(m.y) & 0xFF;
        return b1 * b1 + b2 * b2;
    };
    std::vector<int> keys;
    for (const Minutia &m : minutiae) keys.push_back(key(m));
    std::sort(keys.begin(), keys.end());
    // Multisets of keys are compared rather than minutiae, because either of two minutiae at equal
    // distance may be kept.
    std::multiset<int> got, want(keys.begin(), keys.begin() + 20);
    int previous = 1 << 30;
    for (int i = 0; i < 20; ++i) {
        const std::uint8_t *b = &out[kHeaderSize + 4 * i];
        const Minutia m = DecodeMinutia(b);
        got.insert(key(m));
        // Bit 0x80 of the last byte is the sign of x, so a stored 44 with that bit set sorts as
        // -44.
        const int v = (b[3] & 0x80) ? -b[1] : b[1];
        EXPECT_LE(v, previous);
        previous = v;
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(out[kOffCapacity], kCapacity400);
}

TEST(UpdateTemplate, SixtyMinutiaeGetCapacity80AndAVectorAfterThem) {
    std::mt19937 rng(4);
    auto t = MakeTemplate(RandomMinutiae(rng, 60), kCapacity600);
    const auto before = DecodeAll(t);
    ASSERT_EQ(UpdateTemplate(t.data()), 0);
    EXPECT_EQ(t[kOffCapacity], 80);
    EXPECT_TRUE(t[kOffFlags] & kFlagCCVector);
    std::uint8_t expected[48];
    // The expected vector comes from the minutiae decoded before the update and must sit right
    // behind them, at 32 + 4 * 60 = 272.
    ComputeCCVector(before.data(), 60, expected);
    EXPECT_TRUE(std::equal(expected, expected + 48, t.begin() + 272));
    EXPECT_EQ(DecodeAll(t).size(), before.size());
}

TEST(UpdateTemplate, HundredMinutiaeKeepTheEightyNearestTheCentre) {
    std::mt19937 rng(5);
    const auto minutiae = RandomMinutiae(rng, 100, 200);
    auto t = MakeTemplate(minutiae, kCapacity600, 250, 250, 600);
    ASSERT_EQ(UpdateTemplate(t.data()), 0);
    EXPECT_EQ(t[kOffCount], 80);
    EXPECT_EQ(t[kOffCapacity], kCapacity600);  // unchanged
    std::vector<int> radii;
    for (const Minutia &m : minutiae) radii.push_back(m.x * m.x + m.y * m.y);
    std::sort(radii.begin(), radii.end());
    const auto kept = DecodeAll(t);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // radii[79] is the 80th smallest squared distance, so ties at the cut pass whichever
        // minutia was kept.
        EXPECT_LE(kept[i].x * kept[i].x + kept[i].y * kept[i].y, radii[79]);
        if (i) {
            EXPECT_GE(kept[i - 1].x, kept[i].x);
        }
    }
    std::uint8_t expected[48];
    // The vector must describe the 80 kept minutiae, not the original 100, so selection has to
    // come before it is computed.
    ComputeCCVector(kept.data(), 80, expected);
    EXPECT_TRUE(std::equal(expected, expected + 48, t.begin() + 352));
}

TEST(UpdateTemplate, Flag205IsResetBeforeTheVectorFlagIsSet) {
    std::mt19937 rng(6);
    auto t = MakeTemplate(RandomMinutiae(rng, 30));
    // 205 is 0xCD and already contains 0x04, so merely setting the vector flag would leave 205.
    t[kOffFlags] = 205;
    UpdateTemplate(t.data());
    EXPECT_EQ(t[kOffFlags], 0x04);
}

TEST(UpdateTemplate, CompactTemplateIsLeftAlone) {
    std::mt19937 rng(7);
    auto t = MakeTemplate(RandomMinutiae(rng, 62), kCapacityCompact, 150, 150, 256);
    const auto before = t;
    // Doing nothing still answers 0; the full 256 bytes leave no room for a vector.
    EXPECT_EQ(UpdateTemplate(t.data()), 0);
    EXPECT_EQ(t, before);
}

TEST(ConvertLegacy, StripsTheLegacyBlockOnlyWhenFlagged) {
    std::mt19937 rng(8);
    auto t = MakeTemplate(RandomMinutiae(rng, 10));
    const auto plain = t;
    std::int32_t size = -1;
    EXPECT_EQ(ConvertLegacyTemplate(t.data(), &size), 1);
    EXPECT_EQ(size, -1);
    EXPECT_EQ(t, plain);
    t[kOffFlags] = kFlagLegacy | kFlagCCVector;
    // Ten minutiae end at byte 72, where the legacy block begins with its count, high byte first,
    // then three bytes per triplet. The length is taken before conversion, which clears the flag
    // that announces the block.
    t[72] = 0;
    t[73] = 2;  // k = 2 legacy triplets
    EXPECT_EQ(TemplateLength(t.data()), 72u + 2 + 6);
    EXPECT_EQ(ConvertLegacyTemplate(t.data(), &size), 0);
    EXPECT_EQ(size, 72);
    EXPECT_EQ(t[kOffFlags], kFlagCCVector);
}

TEST(CCDistance, SignMagnitudeDifferences) {
    std::mt19937 rng(9);
    auto a = MakeTemplate(RandomMinutiae(rng, 20));
    AppendCCVector(a.data());
    EXPECT_EQ(CCDistance(a.data(), a.data()), 0);
    auto b = MakeTemplate(RandomMinutiae(rng, 30));
    std::fill(a.begin() + CCVectorOffset(20), a.begin() + CCVectorOffset(20) + 48, 0);
    std::fill(b.begin() + CCVectorOffset(30), b.begin() + CCVectorOffset(30) + 48, 0);
    b[kOffFlags] = kFlagCCVector;
    // With both vectors zeroed, this pair alone makes the distance: |-5 - 5| = 10. Read as two's
    // complement, 0x85 would be -123 and give 128.
    a[CCVectorOffset(20) + 7] = 0x85;  // -5
    b[CCVectorOffset(30) + 7] = 0x05;  // +5
    EXPECT_EQ(CCDistance(a.data(), b.data()), 10);
    // A compact template with more than 44 minutiae has no vector.
    auto compact = MakeTemplate(RandomMinutiae(rng, 50), kCapacityCompact, 150, 150, 256);
    // 44 minutiae and a vector fill 256 bytes exactly; 50 would need 280. The flag is set by hand
    // so that -1 must come from the layout.
    compact[kOffFlags] = kFlagCCVector;
    EXPECT_EQ(CCDistance(compact.data(), a.data()), -1);
}

TEST(CCDistance, TemplatesWithoutAVectorAnswerMinusOne) {
    // Exactly 32 + 4n bytes: the template ends with its minutiae.
    std::mt19937 rng(10);
    const auto made = MakeTemplate(RandomMinutiae(rng, 10));
    // Cut at byte 72, this copy has nothing where a vector would be, so the answer has to come
    // from the flag. Both argument orders are tried because either side may lack one.
    const std::vector<std::uint8_t> bare(made.begin(), made.begin() + CCVectorOffset(10));
    auto vectorMade = MakeTemplate(RandomMinutiae(rng, 10));
    AppendCCVector(vectorMade.data());
    const std::vector<std::uint8_t> withVector(vectorMade.begin(), vectorMade.begin() + CCVectorOffset(10) + kCCVectorBytes);
    EXPECT_EQ(CCDistance(bare.data(), bare.data()), -1);
    EXPECT_EQ(CCDistance(bare.data(), withVector.data()), -1);
    EXPECT_EQ(CCDistance(withVector.data(), bare.data()), -1);
    EXPECT_EQ(CCDistance(withVector.data(), withVector.data()), 0);
}

}  // namespace
}  // namespace tavrin
