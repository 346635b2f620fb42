// The gallery on the real fingerprint images: identification scores against the scanner
// interface's own comparison of each pair, fusion over several impressions, identical lists
// on every thread count, and the enrolment refusals, which leave the file untouched.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "search/GalleryTestUtil.h"
#include "search/PairScore.h"
#include "frame/ScanContext.h"
#include "tavrin.h"

namespace tavrin::test {
namespace {

// The score and pair count Tavrin_CompareTwo reports for (probe, enrolled) at a level.
struct Reported {
    int score = 0;
    int pairs = 0;
};

// Owns one library handle from construction to destruction. Compare supplies the reference results
// that the gallery's scores are held against.
class CompareContext {
public:
    CompareContext() { Tavrin_Init(&h_); }
    ~CompareContext() { Tavrin_Terminate(&h_); }
    // Gets the result by two routes, one call on the handle and one or two single-direction calls,
    // and expects both to agree before returning the first.
    Reported Compare(const std::vector<std::uint8_t> &probe, const std::vector<std::uint8_t> &enrolled, int level) {
        TemplateEntry a{0, static_cast<std::uint32_t>(probe.size()), const_cast<std::uint8_t *>(probe.data())};
        TemplateEntry b{0, static_cast<std::uint32_t>(enrolled.size()), const_cast<std::uint8_t *>(enrolled.data())};
        std::uint32_t s = 0, p = 0;
        Tavrin_CompareTwo(h_, TAVRIN_TEMPLATE_FEATURE600, &a, TAVRIN_TEMPLATE_FEATURE600, &b,
                          static_cast<std::uint32_t>(level), &s, &p);
        // The same from FCD_CompareTwo one direction at a time, with the role swap rule.
        std::int32_t s1 = 0, p1 = 0;
        const std::int32_t r1 = FCD_CompareTwo(probe.data(), enrolled.data(), &s1, &p1);
        // The second direction runs when the first fails or its score only equals the threshold or
        // stays below it. It writes over the same s1 and p1, so the later result stands and not
        // the better of the two.
        if (r1 != 0 || s1 <= search::kSecurityThresholds[level]) FCD_CompareTwo(enrolled.data(), probe.data(), &s1, &p1);
        EXPECT_EQ(static_cast<std::uint32_t>(s1), s);
        EXPECT_EQ(static_cast<std::uint32_t>(p1), p);
        return {static_cast<int>(s), static_cast<int>(p)};
    }

private:
    TAVRIN_HANDLE h_ = nullptr;
};

struct Listed {
    std::string subject;
    int score, pairs, level, finger, impression;
    // Compares every field, so comparing two vectors of Listed also checks the order of the
    // candidates.
    bool operator==(const Listed &) const = default;
};

// Runs one identification and copies the C list into values that outlive it. The tests pass 1000
// for k, which has to stay at or above the number of enrolled subjects for their size checks and
// lookups to hold.
std::vector<Listed> Identify(TavrinGallery *g, const std::vector<std::uint8_t> &probe, int level, int threads, int k) {
    TavrinGalleryIdentifyParams params{0, k, threads, level, 0};
    const TavrinGallerySample sample = TemplateSample(probe);
    TavrinGalleryCandidateList *list = nullptr;
    EXPECT_EQ(TavrinGallery_Identify(g, &params, &sample, &list), TAVRIN_GALLERY_OK);
    std::vector<Listed> out;
    // EXPECT_EQ above does not stop the function, so a null list has to be caught here; the caller
    // then sees an empty result.
    if (!list) return out;
    for (std::uint32_t c = 0; c < list->Count; ++c) {
        const TavrinGalleryCandidate &x = list->Items[c];
        out.push_back({x.SubjectId, x.Score, x.PairCount, x.Level, x.FingerPosition, x.Impression});
    }
    TavrinGallery_FreeCandidateList(list);
    return out;
}

// The size test comes first because a failed extraction leaves the feature empty, and byte 13
// could not be read then.
bool Usable(const RealTemplate &t) { return t.feature.size() > 13 && t.feature[13] >= 8; }

// Enrols the templates through the C interface, without checks, in the order given.
void EnrollAll(TavrinGallery *g, const std::vector<const RealTemplate *> &list) {
    for (const RealTemplate *t : list) {
        // Held in a named variable because params keeps only the pointer from c_str(), which must
        // stay valid until the enrolment returns.
        const std::string id = SubjectOf(*t);
        const TavrinGalleryEnrollParams params{id.c_str(), 0, 0, nullptr};
        const TavrinGallerySample s = TemplateSample(t->feature, t->quality);
        ASSERT_EQ(TavrinGallery_Enroll(g, &params, &s, nullptr), TAVRIN_GALLERY_OK) << id;
    }
}

TEST(GalleryReal, ThresholdsAreTheScannerInterfaces) {
    // One table is indexed by the level itself and the other from zero, so level 1 is compared
    // with element 0.
    for (int l = 1; l <= search::kLevels; ++l) EXPECT_EQ(search::kSecurityThresholds[l], kDefaultSecurityThresholds[l - 1]);
}

// Enrols impression 1 of each finger and probes with the other impressions. Every candidate's
// score and pair count must equal the direct comparison of the same two templates.
TEST(GalleryReal, EveryCandidateScoresAsTheScannerComparisonOfThePair) {
    TAVRIN_REQUIRE_DATA();
    const std::vector<RealTemplate> &all = RealTemplates();
    std::vector<const RealTemplate *> enrolled, probes;
    for (const RealTemplate &t : all) {
        if (!Usable(t)) continue;
        (t.impression == 1 ? enrolled : probes).push_back(&t);
    }
    ASSERT_GE(enrolled.size(), 30u);
    TempFolder dir;
    TavrinGallery *g = nullptr;
    ASSERT_EQ(TavrinGallery_Open(dir.File("g.db").c_str(), TAVRIN_GALLERY_OPEN_CREATE, &g), TAVRIN_GALLERY_OK);
    EnrollAll(g, enrolled);

    CompareContext context;
    int rankOne = 0, checkedPairs = 0, secondRuns = 0;
    for (std::size_t p = 0; p < probes.size(); ++p) {
        const RealTemplate &probe = *probes[p];
        // Level 5 for every probe; levels 1 and 9 (other swap decisions) for some.
        for (const int level : {5, 1, 9}) {
            // Every eighth probe runs all three levels and the rest only level 5: probe 8 is
            // identified three times, probe 9 once.
            if (level != 5 && p % 8 != 0) continue;
            const std::vector<Listed> got = Identify(g, probe.feature, level, 0, 1000);
            // Only impression 1 is enrolled, so each template is a subject of its own and must
            // appear once in the list. The check also protects the use of got[0] further down.
            ASSERT_EQ(got.size(), enrolled.size());
            std::map<std::string, Reported> expected;
            for (const RealTemplate *e : enrolled) {
                // Keyed by subject, which works only while a subject has a single enrolled
                // impression; with more, the later result would replace the earlier one.
                expected[SubjectOf(*e)] = context.Compare(probe.feature, e->feature, level);
                ++checkedPairs;
            }
            for (std::size_t c = 0; c < got.size(); ++c) {
                const Reported &r = expected.at(got[c].subject);
                EXPECT_EQ(got[c].score, r.score) << SubjectOf(probe) << "_" << probe.impression << " vs " << got[c].subject;
                EXPECT_EQ(got[c].pairs, r.pairs) << SubjectOf(probe) << " vs " << got[c].subject;
                // The level reported follows from the score reached, not from the level that was
                // asked for.
                EXPECT_EQ(got[c].level, search::LevelReached(r.score));
                if (c > 0) {
                    // The order is by falling score, then by falling pair count. Candidates equal
                    // in both may stand in either order.
                    EXPECT_TRUE(got[c - 1].score > got[c].score ||
                                (got[c - 1].score == got[c].score && got[c - 1].pairs >= got[c].pairs));
                }
            }
            // The best candidate is the best of the one-by-one comparisons.
            int bestScore = -1;
            for (const auto &[id, r] : expected) bestScore = std::max(bestScore, r.score);
            EXPECT_EQ(got[0].score, bestScore);
            // Counted at level 5 only, so that a probe adds at most one and the total can be set
            // against probes.size().
            if (level == 5 && got[0].subject == SubjectOf(probe)) ++rankOne;
            // Adds 1 when even the best score is not above the threshold. By the swap rule a first
            // direction above it would have been kept, so for such a probe the second direction
            // ran on every pair.
            if (level == 5) secondRuns += got[0].score <= search::kSecurityThresholds[5];
        }
    }
    TavrinGallery_Close(g);
    // A sanity floor only (the rates are measured by the benchmark): most probes find their finger.
    EXPECT_GT(rankOne, static_cast<int>(probes.size()) * 3 / 4) << rankOne << " of " << probes.size();
    EXPECT_GT(secondRuns, 0) << "no probe exercised the role swap";
    RecordProperty("checked_pairs", checkedPairs);
}

// Enrols up to three impressions per finger and probes with the fourth and fifth. Identification
// and verification must both report the impression that the pairwise comparisons find best.
TEST(GalleryReal, FusionTakesTheBestImpressionOnEveryThreadCount) {
    TAVRIN_REQUIRE_DATA();
    const std::vector<RealTemplate> &all = RealTemplates();
    std::vector<const RealTemplate *> enrolled, probes;
    for (const RealTemplate &t : all) {
        if (!Usable(t)) continue;
        if (t.impression <= 3) enrolled.push_back(&t);
        else if (t.impression <= 5) probes.push_back(&t);
    }
    TempFolder dir;
    TavrinGallery *g = nullptr;
    ASSERT_EQ(TavrinGallery_Open(dir.File("g.db").c_str(), TAVRIN_GALLERY_OPEN_CREATE, &g), TAVRIN_GALLERY_OK);
    EnrollAll(g, enrolled);

    CompareContext context;
    // hardware_concurrency() may return 0 when the count is unknown; the maximum turns that into
    // one thread.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (std::size_t p = 0; p < probes.size(); ++p) {
        const RealTemplate &probe = *probes[p];
        const std::vector<Listed> one = Identify(g, probe.feature, 5, cores, 1000);
        // The list made with all cores is the reference for the runs on one and two threads. Odd
        // probes skip these repeats.
        if (p % 2 == 0) {
            EXPECT_EQ(Identify(g, probe.feature, 5, 1, 1000), one);
            EXPECT_EQ(Identify(g, probe.feature, 5, 2, 1000), one);
        }
        // The pairwise check is limited to every third probe: probe 6 gets both checks, probe 3
        // only this one and probe 5 neither.
        if (p % 3 != 0) continue;
        // The true subject's entry: the best of its impressions, the first enrolled of equal ones.
        Reported best{-1, -1};
        // number counts the subject's usable impressions in enrolment order, from 1. If impression
        // 2 was not usable, impression 3 is number 2, and this is the value the gallery must
        // report.
        int bestImpression = 0, number = 0;
        for (const RealTemplate *e : enrolled) {
            if (SubjectOf(*e) != SubjectOf(probe)) continue;
            ++number;
            const Reported r = context.Compare(probe.feature, e->feature, 5);
            // Strict comparisons keep the earlier of two equal results: for score/pairs of 40/12,
            // 55/10 and 55/10 the second impression is chosen.
            if (r.score > best.score || (r.score == best.score && r.pairs > best.pairs)) {
                best = r;
                bestImpression = number;
            }
        }
        const auto it = std::find_if(one.begin(), one.end(), [&](const Listed &l) { return l.subject == SubjectOf(probe); });
        // Must stop the test, because the lines below dereference the iterator.
        ASSERT_NE(it, one.end());
        EXPECT_EQ(it->score, best.score);
        EXPECT_EQ(it->pairs, best.pairs);
        EXPECT_EQ(it->impression, bestImpression);

        // Verification of the true subject: the same best impression decides.
        const TavrinGallerySample s = TemplateSample(probe.feature);
        TavrinGalleryVerifyResult v{};
        ASSERT_EQ(TavrinGallery_Verify(g, SubjectOf(probe).c_str(), 0, 5, &s, &v), TAVRIN_GALLERY_OK);
        EXPECT_EQ(v.Score, best.score);
        EXPECT_EQ(v.Impression, bestImpression);
        // A match needs a score above the threshold; a score equal to it does not match, the same
        // boundary as in the swap rule.
        EXPECT_EQ(v.Matched, best.score > search::kSecurityThresholds[5] ? 1 : 0);
        // All enrolled impressions of the subject are compared, even when an early one already
        // matches.
        EXPECT_EQ(v.Compared, number);
    }
    TavrinGallery_Close(g);
}

TEST(GalleryReal, RefusedEnrolmentsAreDistinctAndLeaveTheFileUnchanged) {
    TAVRIN_REQUIRE_DATA();
    const std::vector<DataImage> images = ListDataSet(FingerDataSets().front());
    // Index 8 is read below, so at least nine images are needed.
    ASSERT_GE(images.size(), 9u);
    const io::GreyImage first = LoadImageOrFail(images[0].path);   // finger A, impression 1
    const io::GreyImage second = LoadImageOrFail(images[1].path);  // finger A, impression 2
    const io::GreyImage other = LoadImageOrFail(images[8].path);   // finger B
    // Guards the choice of index 8: the refusal as another finger means nothing if both images
    // show the same one.
    ASSERT_NE(images[0].finger, images[8].finger);
    const std::vector<std::uint8_t> blank(static_cast<std::size_t>(first.width) * first.height, 255);

    TempFolder dir;
    const std::string path = dir.File("g.db");
    TavrinGallery *g = nullptr;
    ASSERT_EQ(TavrinGallery_Open(path.c_str(), TAVRIN_GALLERY_OPEN_CREATE, &g), TAVRIN_GALLERY_OK);
    // The same parameters serve every enrolment here, so each sample claims to be subject A and a
    // refusal can only come from the sample or the settings.
    const TavrinGalleryEnrollParams checked{"A", 2, TAVRIN_GALLERY_ENROLL_CHECK, "a1"};
    TavrinGalleryEnrollResult result{};
    const TavrinGallerySample a1 = ImageSample(first.pixels, first.width, first.height);
    ASSERT_EQ(TavrinGallery_Enroll(g, &checked, &a1, &result), TAVRIN_GALLERY_OK);
    const int quality = result.Quality;
    ASSERT_GE(quality, 40);
    TavrinGallery_Close(g);
    // The baseline is read while the gallery is closed; the refusals that follow are compared with
    // it byte by byte.
    const std::vector<std::uint8_t> before = ReadBytes(path);
    ASSERT_FALSE(before.empty());

    ASSERT_EQ(TavrinGallery_Open(path.c_str(), 0, &g), TAVRIN_GALLERY_OK);
    const TavrinGallerySample blankSample = ImageSample(blank, first.width, first.height);
    const TavrinGallerySample otherSample = ImageSample(other.pixels, other.width, other.height);
    const TavrinGallerySample secondSample = ImageSample(second.pixels, second.width, second.height);
    EXPECT_EQ(TavrinGallery_Enroll(g, &checked, &blankSample, &result), TAVRIN_GALLERY_ERR_NO_FINGER);
    EXPECT_EQ(TavrinGallery_Enroll(g, &checked, &otherSample, &result), TAVRIN_GALLERY_ERR_OTHER_FINGER);
    EXPECT_LE(result.CheckScore, search::kSecurityThresholds[5]);
    EXPECT_EQ(ReadBytes(path), before) << "the file changed while refused enrolments ran";
    // Low quality: the same genuine impression against a threshold above its rating.
    TavrinGallerySettings settings{};
    ASSERT_EQ(TavrinGallery_GetSettings(g, &settings), TAVRIN_GALLERY_OK);
    // Changes only the local copy. The file must still equal the baseline after the close below,
    // and the new threshold is written once the gallery is open again.
    settings.QualityThreshold = 99;
    TavrinGallery_Close(g);
    EXPECT_EQ(ReadBytes(path), before);
    // Settings are a write of their own: refusals are measured against the file after it.
    ASSERT_EQ(TavrinGallery_Open(path.c_str(), 0, &g), TAVRIN_GALLERY_OK);
    ASSERT_EQ(TavrinGallery_SetSettings(g, &settings), TAVRIN_GALLERY_OK);
    TavrinGallery_Close(g);
    const std::vector<std::uint8_t> withSettings = ReadBytes(path);
    ASSERT_EQ(TavrinGallery_Open(path.c_str(), 0, &g), TAVRIN_GALLERY_OK);
    EXPECT_EQ(TavrinGallery_Enroll(g, &checked, &secondSample, &result), TAVRIN_GALLERY_ERR_LOW_QUALITY);
    EXPECT_LT(result.Quality, 99);
    EXPECT_EQ(ReadBytes(path), withSettings) << "the file changed while a refused enrolment ran";
    TavrinGallery_Close(g);
    EXPECT_EQ(ReadBytes(path), withSettings);
    // Storing the settings changes their content but not the length of the file.
    EXPECT_EQ(withSettings.size(), before.size());

    // With an accepting threshold the same impression passes both checks.
    ASSERT_EQ(TavrinGallery_Open(path.c_str(), 0, &g), TAVRIN_GALLERY_OK);
    settings.QualityThreshold = 0;
    ASSERT_EQ(TavrinGallery_SetSettings(g, &settings), TAVRIN_GALLERY_OK);
    EXPECT_EQ(TavrinGallery_Enroll(g, &checked, &secondSample, &result), TAVRIN_GALLERY_OK);
    // Number 2 shows that the three refused enrolments used up no impression number.
    EXPECT_EQ(result.Impression, 2);
    EXPECT_GT(result.CheckScore, search::kSecurityThresholds[5]);
    TavrinGallery_Close(g);
}

}  // namespace
}  // namespace tavrin::test
