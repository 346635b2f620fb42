// Every FCD_ comparison entry on two arbitrary templates in exactly-sized heap blocks, with
// the identities between them:
// - FCD_CompareTwo = FCD_Match2fingerRegion = FCD_Verify2fingerRegion (sector variant, given
//   order) = FCD_Verify2fingerReverseRegion with the arguments swapped;
// - FCD_Match2finger = FCD_CompareTwo_Old = FCD_Verify2finger (nearest variant) =
//   FCD_Verify2fingerReverse with the arguments swapped;
// - FCD_VerifyOne2One and FCD_Verify decide from the scores of FCD_CompareTwo both ways;
// - FCD_FakeTest answers 0 without pairs;
// and the result rules: 0, 5, 6 or 104; score 0..9999 and pairs only on 0; a template that
// cannot be decoded as the first is 5, as the second 6.
//
// Input: level byte, prepare byte, template A, template B.
#include <algorithm>

#include "FuzzCommon.h"
#include "tavrin.h"

using fuzz::Buffer;

namespace {

constexpr int kVerifyThreshold[10] = {873, 1074, 1275, 1553, 1741, 2175, 2391, 2635, 3703, 4081};

struct Outcome {
    int result, score, pairs;
    bool operator==(const Outcome &o) const { return result == o.result && score == o.score && pairs == o.pairs; }
};

using Compare4 = std::int32_t (*)(const std::uint8_t *, const std::uint8_t *, std::int32_t *, std::int32_t *);
using Compare5 = std::int32_t (*)(const std::uint8_t *, const std::uint8_t *, std::int32_t *, std::int32_t *,
                                  std::int32_t);

Outcome Run(Compare4 f, const Buffer &a, const Buffer &b) {
    std::int32_t s = -1, p = -1;
    const int r = f(a.data(), b.data(), &s, &p);
    return {r, s, p};
}
Outcome Run(Compare5 f, const Buffer &a, const Buffer &b, int prepare) {
    std::int32_t s = -1, p = -1;
    const int r = f(a.data(), b.data(), &s, &p, prepare);
    return {r, s, p};
}

void CheckRules(const Outcome &o, const Buffer &a) {
    FUZZ_CHECK(o.result == 0 || o.result == 5 || o.result == 6 || o.result == 104, o.result);
    if (o.result != 0) {
        FUZZ_CHECK(o.score == 0 && o.pairs == 0, o.score, o.pairs);
    } else {
        FUZZ_CHECK(o.score >= 0 && o.score <= 9999, o.score);
        FUZZ_CHECK(o.pairs >= 0 && o.pairs <= a.data()[fuzz::kCountAt], o.pairs);
    }
}

// Decoding failures: the first template's is 5, the second's 6 (when the first decodes);
// whether a template decodes does not depend on its place.
void CheckDecoding(const Outcome &ab, const Outcome &ba) {
    const bool aDecodes = ab.result != 5, bDecodes = ba.result != 5;
    const auto expect = [](const Outcome &o, bool first, bool second) {
        if (!first) return o.result == 5;
        if (!second) return o.result == 6;
        return o.result == 0 || o.result == 104;
    };
    FUZZ_CHECK(expect(ab, aDecodes, bDecodes), ab.result, ba.result);
    FUZZ_CHECK(expect(ba, bDecodes, aDecodes), ba.result, ab.result);
}

bool Passes(const Outcome &o, int level) { return o.result == 0 && o.score > kVerifyThreshold[level]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    fuzz::Cursor in(data, size);
    const std::uint32_t level = in.Byte() % 12;  // 10, 11: above the table
    const int prepare = in.Byte() & 1;
    const Buffer a = fuzz::TakeTemplate(in);
    const Buffer b = fuzz::TakeTemplate(in);

    // Sector variant, both orders.
    const Outcome ab = Run(FCD_CompareTwo, a, b), ba = Run(FCD_CompareTwo, b, a);
    CheckRules(ab, a);
    CheckRules(ba, b);
    CheckDecoding(ab, ba);
    FUZZ_CHECK(Run(FCD_Match2fingerRegion, a, b) == ab);
    FUZZ_CHECK(Run(FCD_Verify2fingerRegion, a, b, prepare) == ab);
    FUZZ_CHECK(Run(FCD_Verify2fingerReverseRegion, b, a, prepare) == ab);
    FUZZ_CHECK(Run(FCD_Verify2fingerReverseRegion, a, b, prepare) == ba);

    // Nearest variant, both orders.
    const Outcome nab = Run(FCD_Verify2finger, a, b, prepare);
    const Outcome nba = Run(FCD_Verify2finger, b, a, prepare);
    CheckRules(nab, a);
    CheckRules(nba, b);
    CheckDecoding(nab, nba);
    // Decoding does not depend on the variant.
    FUZZ_CHECK((nab.result == 5) == (ab.result == 5) && (nab.result == 6) == (ab.result == 6), nab.result, ab.result);
    FUZZ_CHECK(Run(FCD_Match2finger, a, b) == nab);
    FUZZ_CHECK(Run(FCD_CompareTwo_Old, a, b) == nab);
    FUZZ_CHECK(Run(FCD_Verify2fingerReverse, b, a, prepare) == nab);
    FUZZ_CHECK(Run(FCD_Verify2fingerReverse, a, b, prepare) == nba);

    // Verification by threshold.
    const int one = FCD_VerifyOne2One(a.data(), b.data(), level);
    if (level > 9) {
        FUZZ_CHECK(one == 109, one);
    } else {
        FUZZ_CHECK(one == ((Passes(ab, level) && Passes(ba, level)) ? 0 : 103), one);
        // Probe b against the enrolled a, then against the enrolled b itself.
        const Outcome bb = Run(FCD_CompareTwo, b, b);
        const auto pass = [&](int s1, int s2) {
            const int s = std::max(s1, s2);
            return s >= 1 && s > kVerifyThreshold[level];
        };
        const bool expected = pass(ba.score, ab.score) || pass(bb.score, bb.score);
        const int v = FCD_Verify(a.data(), b.data(), b.data(), static_cast<std::int32_t>(level));
        FUZZ_CHECK(v == (expected ? 0 : 104), v);
    }

    const int fake = FCD_FakeTest(a.data(), b.data());
    FUZZ_CHECK(fake == 0 || fake == 107, fake);
    if (ab.pairs < 1) FUZZ_CHECK(fake == 0, fake);
    return 0;
}
