// Pinned outcomes of whole comparisons: result code, score, pair count and pair list of a few
// hundred generated template pairs in both neighbourhood variants, folded into one checksum
// per group. The matcher is tuned for speed; any change in what it computes shows up here.
//
// The templates are generated with integer arithmetic only (own random generator, rotation
// through the matcher's sine and cosine tables), so the pinned values hold on every
// platform and build type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "match/CompareTemplates.h"
#include "match/MatchDistance.h"
#include "template/FeatureTemplate.h"
#include "template/TemplateTestUtil.h"

namespace tavrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// splitmix64: the same sequence everywhere.
struct Rng {
    std::uint64_t state;
    std::uint64_t Next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int Uniform(int lo, int hi) {  // lo..hi inclusive
        return lo + static_cast<int>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
};

struct Flow {
    int coreX, coreY, turn;  // turn in 128 steps per turn
};

// Loop-like ridge flow: half the direction from the core, turned, with a random sense.
int FlowDirection(const Flow &f, int x, int y, Rng &rng) {
    const int theta = MatchDistance(x - f.coreX, y - f.coreY).angle;  // 0..128
    int d = theta / 2 + f.turn + 32 + (rng.Uniform(0, 1) ? 64 : 0);
    return ((d % 128) + 128) % 128;
}

std::vector<Minutia> Finger(Rng &rng, const Flow &f, int n, int rangeX, int rangeY, int spacing) {
    std::vector<Minutia> m;
    int attempts = 0;
    while (static_cast<int>(m.size()) < n) {
        const int x = rng.Uniform(-rangeX, rangeX), y = rng.Uniform(-rangeY, rangeY);
        // Give up on the spacing when the area is crowded: duplicates and near neighbours are
        // valid input too.
        bool far = ++attempts > 40 * n;
        if (!far) {
            far = true;
            for (const Minutia &o : m)
                if ((o.x - x) * (o.x - x) + (o.y - y) * (o.y - y) < spacing * spacing) far = false;
        }
        if (far) m.push_back(Minutia{x, y, FlowDirection(f, x, y, rng), rng.Uniform(0, 1)});
    }
    return m;
}

void SortByXDescending(std::vector<Minutia> &m) {
    std::stable_sort(m.begin(), m.end(), [](const Minutia &a, const Minutia &b) { return a.x > b.x; });
}

int ClampCoordinate(int v) { return v < -511 ? -511 : (v > 511 ? 511 : v); }

// A second impression: turned by up to +-10 direction steps (about 28 degrees), shifted,
// a share lost, some added, jittered by up to `jitter` pixels and direction steps.
std::vector<Minutia> Moved(Rng &rng, const Flow &f, const std::vector<Minutia> &in, int maxShift, int jitter) {
    const MatcherTables &t = GetMatcherTables();
    const int steps = rng.Uniform(-10, 10);
    const int k = (steps + 128) % 128;
    const int c = t.cosTable[k], s = t.sinTable[k];
    const int tx = rng.Uniform(-maxShift, maxShift), ty = rng.Uniform(-maxShift, maxShift);
    std::vector<Minutia> kept = in;
    for (std::size_t q = kept.size(); q > 1; --q) std::swap(kept[q - 1], kept[rng.Next() % q]);
    kept.resize(kept.size() - kept.size() / 5);
    std::vector<Minutia> out;
    for (const Minutia &m : kept) {
        Minutia o = m;
        o.x = ClampCoordinate((c * m.x - s * m.y) / 1000 + tx + rng.Uniform(-jitter, jitter));
        o.y = ClampCoordinate((s * m.x + c * m.y) / 1000 + ty + rng.Uniform(-jitter, jitter));
        o.direction = ((m.direction + steps + rng.Uniform(-jitter, jitter)) % 128 + 128) % 128;
        out.push_back(o);
    }
    const int add = static_cast<int>(in.size()) / 10;
    for (int q = 0; q < add; ++q) {
        const int x = rng.Uniform(-140, 140), y = rng.Uniform(-190, 190);
        out.push_back(Minutia{x, y, (FlowDirection(f, x, y, rng) + steps + 128) % 128, rng.Uniform(0, 1)});
    }
    return out;
}

Flow RandomFlow(Rng &rng) { return Flow{rng.Uniform(-60, 60), rng.Uniform(-60, 60), rng.Uniform(-12, 12)}; }

struct Checksum {
    std::uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a over 32-bit words
    void Add(std::int32_t v) {
        auto u = static_cast<std::uint32_t>(v);
        for (int b = 0; b < 4; ++b, u >>= 8) hash = (hash ^ (u & 0xFF)) * 0x100000001B3ull;
    }
};

// What the groups cover, so that the pins are known to reach every outcome.
struct Coverage {
    int comparisons = 0, ok = 0, noAnchor = 0, unusable = 0, fullScore = 0, longLists = 0, positive = 0;
};

void Run(const Bytes &a, const Bytes &b, Checksum &sum, Coverage &cov) {
    for (const NeighbourVariant v : {NeighbourVariant::kSector, NeighbourVariant::kNearest}) {
        int score = -1, pairs = -1;
        MatchedPairs list;
        std::fill_n(list.aColumn, MatcherParams::kMaxListedPairs, -7);
        const int r = RunComparison(a.data(), b.data(), v, score, pairs, &list);
        sum.Add(r);
        sum.Add(score);
        sum.Add(pairs);
        if (r == 0) {
            // The list is written only for a finished comparison.
            for (int k = 0; k < MatcherParams::kMaxListedPairs; ++k) {
                sum.Add(list.aColumn[k]);
                sum.Add(list.aRow[k]);
                sum.Add(list.bColumn[k]);
                sum.Add(list.bRow[k]);
            }
        }
        ++cov.comparisons;
        cov.ok += r == 0;
        cov.noAnchor += r == kCompareNoAnchor;
        cov.unusable += r == kCompareFirstUnusable || r == kCompareSecondUnusable;
        cov.fullScore += score == 9999;
        cov.positive += score > 0 && score < 9999;
        cov.longLists += pairs > MatcherParams::kMaxListedPairs;
    }
}

Bytes Make(const std::vector<Minutia> &m, int halfWidth, int halfHeight) {
    return test::MakeTemplate(m, kCapacity600, halfWidth, halfHeight,
                              static_cast<std::size_t>(kMaxTemplateBytes));
}

// Typical templates: 20..70 minutiae of a 300 x 400 image, moved copies and other fingers.
void TypicalGroup(Checksum &sum, Coverage &cov) {
    Rng rng{101};
    for (int trial = 0; trial < 60; ++trial) {
        const Flow f = RandomFlow(rng);
        std::vector<Minutia> base = Finger(rng, f, rng.Uniform(20, 70), 140, 190, 12);
        std::vector<Minutia> moved = Moved(rng, f, base, 60, rng.Uniform(1, 7));
        // Drawn one after the other: the order in which arguments are evaluated is the compiler's.
        const int otherCount = rng.Uniform(20, 70);
        const Flow otherFlow = RandomFlow(rng);
        std::vector<Minutia> other = Finger(rng, otherFlow, otherCount, 140, 190, 12);
        SortByXDescending(base);
        SortByXDescending(moved);
        SortByXDescending(other);
        const Bytes a = Make(base, 150, 200), b = Make(moved, 150, 200), o = Make(other, 150, 200);
        Run(a, b, sum, cov);
        Run(b, a, sum, cov);
        Run(a, o, sum, cov);
    }
}

// Odd headers: counts up to 255, half widths and heights from 0 to 65535, tables in stored
// order that is not sorted by x, minutiae anywhere in the coordinate range.
void OddHeaderGroup(Checksum &sum, Coverage &cov) {
    Rng rng{202};
    const int halfSizes[] = {0, 1, 7, 100, 150, 220, 511, 512, 513, 800, 1024, 4000, 65535};
    for (int trial = 0; trial < 50; ++trial) {
        const Flow f = RandomFlow(rng);
        const int n = trial < 8 ? 255 : rng.Uniform(8, 255);
        const int range = rng.Uniform(0, 3) == 0 ? 511 : rng.Uniform(60, 400);
        std::vector<Minutia> base = Finger(rng, f, n, range, range, 8);
        std::vector<Minutia> moved = Moved(rng, f, base, 120, rng.Uniform(1, 5));
        if (moved.size() < 8) moved = base;
        if (moved.size() > 255) moved.resize(255);
        if (trial % 4 != 3) {
            SortByXDescending(base);
            SortByXDescending(moved);
        }
        const int wa = halfSizes[rng.Uniform(0, 12)], ha = halfSizes[rng.Uniform(0, 12)];
        const int wb = rng.Uniform(0, 1) ? wa : halfSizes[rng.Uniform(0, 12)];
        const int hb = rng.Uniform(0, 1) ? ha : halfSizes[rng.Uniform(0, 12)];
        const Bytes a = Make(base, wa, ha), b = Make(moved, wb, hb);
        Run(a, b, sum, cov);
        Run(a, a, sum, cov);
    }
}

// Arbitrary bytes: any direction, type and position pattern, including repeated positions.
void RandomBytesGroup(Checksum &sum, Coverage &cov) {
    Rng rng{303};
    for (int trial = 0; trial < 40; ++trial) {
        Bytes t[2];
        for (Bytes &b : t) {
            b.assign(static_cast<std::size_t>(kMaxTemplateBytes), 0);
            for (std::uint8_t &v : b) v = static_cast<std::uint8_t>(rng.Next());
            b[kOffCount] = static_cast<std::uint8_t>(trial % 5 == 0 ? rng.Uniform(0, 12) : rng.Uniform(8, 255));
            b[kOffCapacity] = rng.Uniform(0, 9) == 0 ? kCapacityCompact : kCapacity600;
            // Coordinates near the centre often enough that neighbourhoods form.
            if (trial % 2 == 0)
                for (int i = 0; i < 255; ++i) b[static_cast<std::size_t>(kHeaderSize + 4 * i + 3)] &= 0xC0;
        }
        Run(t[0], t[1], sum, cov);
        Run(t[0], t[0], sum, cov);
    }
}

struct Group {
    const char *name;
    void (*run)(Checksum &, Coverage &);
    std::uint64_t expected;
};

TEST(CompareRegression, OutcomesOfGeneratedComparisonsArePinned) {
    const Group groups[] = {
        {"typical", TypicalGroup, 0x2F3900AD6F8E8042ull},
        {"odd headers", OddHeaderGroup, 0x11787973DDCAAF23ull},
        {"random bytes", RandomBytesGroup, 0xCC07E83D5438F228ull},
    };
    Coverage total;
    for (const Group &g : groups) {
        Checksum sum;
        Coverage cov;
        g.run(sum, cov);
        std::printf("[ %s ] %d comparisons: %d compared (%d full score, %d scored, %d with over 92 pairs), "
                    "%d without anchor, %d unusable; checksum 0x%016" PRIX64 "\n",
                    g.name, cov.comparisons, cov.ok, cov.fullScore, cov.positive, cov.longLists, cov.noAnchor,
                    cov.unusable, sum.hash);
        EXPECT_EQ(sum.hash, g.expected) << g.name;
        total.comparisons += cov.comparisons;
        total.ok += cov.ok;
        total.noAnchor += cov.noAnchor;
        total.unusable += cov.unusable;
        total.fullScore += cov.fullScore;
        total.positive += cov.positive;
        total.longLists += cov.longLists;
    }
    // The pins reach every kind of outcome.
    EXPECT_GT(total.ok, 100);
    EXPECT_GT(total.noAnchor, 10);
    EXPECT_GT(total.unusable, 5);
    EXPECT_GT(total.fullScore, 10);
    EXPECT_GT(total.positive, 100);
    EXPECT_GT(total.longLists, 5);
}

// Each thread compares with a workspace of its own: the same pinned outcomes while four
// threads run the group at once.
TEST(CompareRegression, ConcurrentComparisonsGiveThePinnedOutcomes) {
    std::uint64_t hashes[4] = {};
    std::vector<std::thread> threads;
    for (std::uint64_t &h : hashes)
        threads.emplace_back([&h] {
            Checksum sum;
            Coverage cov;
            TypicalGroup(sum, cov);
            h = sum.hash;
        });
    for (std::thread &t : threads) t.join();
    for (const std::uint64_t h : hashes) EXPECT_EQ(h, 0x2F3900AD6F8E8042ull);
}

}  // namespace
}  // namespace tavrin
