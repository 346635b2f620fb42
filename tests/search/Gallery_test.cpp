// The gallery through its C interface on generated fingers: deterministic ranking of ties,
// persistence, removal, full fingers, files that are not galleries, read-only use, argument
// checks, and a writer killed in the middle of enrolling.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "match/PreparedSide.h"
#include "search/GalleryTestUtil.h"

namespace tavrin::test {
namespace {

// Holds a candidate by value, so results outlive the freed list. Equality covers all six fields,
// so comparing two vectors checks the order, the scores and the chosen impression together.
struct Listed {
    std::string subject;
    int score, pairs, level, finger, impression;
    bool operator==(const Listed &) const = default;
};

// Returns an empty vector when the call gives no list, after recording the failure. EXPECT is
// needed here because ASSERT returns without a value and so cannot stand in a function that
// returns a vector.
std::vector<Listed> Identify(TavrinGallery *g, const std::vector<std::uint8_t> &probe, int threads, int finger = 0,
                             int k = 1000) {
    TavrinGalleryIdentifyParams params{finger, k, threads, 5, 0};
    const TavrinGallerySample sample = TemplateSample(probe);
    TavrinGalleryCandidateList *list = nullptr;
    EXPECT_EQ(TavrinGallery_Identify(g, &params, &sample, &list), TAVRIN_GALLERY_OK);
    std::vector<Listed> out;
    if (!list) return out;
    for (std::uint32_t c = 0; c < list->Count; ++c) {
        const TavrinGalleryCandidate &x = list->Items[c];
        out.push_back({x.SubjectId, x.Score, x.PairCount, x.Level, x.FingerPosition, x.Impression});
    }
    // The subject ids were copied into strings above, so nothing in out depends on the list once
    // it is freed.
    TavrinGallery_FreeCandidateList(list);
    return out;
}

// Hands the result code back instead of asserting on it, so a test can expect a refusal as easily
// as a success. The default quality of 60 lies above the 40 that the enrolment checks ask for.
std::int32_t Enroll(TavrinGallery *g, const std::string &id, int finger, const std::vector<std::uint8_t> &t,
                    int quality = 60, std::uint32_t flags = 0, TavrinGalleryEnrollResult *result = nullptr) {
    const TavrinGalleryEnrollParams params{id.c_str(), finger, flags, "generated"};
    const TavrinGallerySample s = TemplateSample(t, quality);
    return TavrinGallery_Enroll(g, &params, &s, result);
}

struct Impression {
    std::string subject;
    int finger, impression, quality;
    bool operator<(const Impression &o) const {
        return std::tie(subject, finger, impression, quality) < std::tie(o.subject, o.finger, o.impression, o.quality);
    }
    bool operator==(const Impression &) const = default;
};

// A failed call gives an empty vector and records nothing, so compare the result with a non-empty
// expectation, as the tests below do; an empty one would not tell failure from an empty gallery.
std::vector<Impression> ListAll(TavrinGallery *g, const char *subject = nullptr) {
    TavrinGalleryImpressionList *list = nullptr;
    std::vector<Impression> out;
    if (TavrinGallery_List(g, subject, &list) != TAVRIN_GALLERY_OK) return out;
    for (std::uint32_t k = 0; k < list->Count; ++k)
        out.push_back({list->Items[k].SubjectId, list->Items[k].FingerPosition, list->Items[k].Impression,
                       list->Items[k].Quality});
    TavrinGallery_FreeImpressionList(list);
    return out;
}

// Each test gets its own gallery file in its own folder. TearDown closes the handle before the
// members, and with them the folder object, are destroyed.
class GalleryTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.File("g.db");
        ASSERT_EQ(TavrinGallery_Open(path_.c_str(), TAVRIN_GALLERY_OPEN_CREATE, &g_), TAVRIN_GALLERY_OK);
    }
    void TearDown() override { TavrinGallery_Close(g_); }
    // Reads the gallery back from the file, so checks after it see what was stored rather than
    // what was in memory. With the default flags nothing is created. The handle is cleared before
    // opening, so that a failed open does not leave TearDown a handle that is already closed.
    void Reopen(std::uint32_t flags = 0) {
        TavrinGallery_Close(g_);
        g_ = nullptr;
        ASSERT_EQ(TavrinGallery_Open(path_.c_str(), flags, &g_), TAVRIN_GALLERY_OK);
    }

    TempFolder dir_;
    std::string path_;
    TavrinGallery *g_ = nullptr;
};

TEST_F(GalleryTest, TiesRankByEnrolmentOrderOnEveryThreadCount) {
    // The first index is the finger, the second its impression. Finger 0 gives the shared
    // template, finger 5 the unrelated print of "late", and fingers 1 to 4 the subjects that must
    // rank below the tie.
    const auto fingers = GeneratedFingers(6, 3, 11);
    const auto &shared = fingers[0][0];
    // Subjects holding the same template (identical scores and pair counts), enrolled in an
    // order that is not the order of their names. "late" holds an unrelated print first and
    // the shared one second; "dup" holds the shared one twice.
    for (const char *id : {"m", "a", "z"}) ASSERT_EQ(Enroll(g_, id, 1, shared), TAVRIN_GALLERY_OK);
    ASSERT_EQ(Enroll(g_, "late", 1, fingers[5][0]), TAVRIN_GALLERY_OK);
    ASSERT_EQ(Enroll(g_, "late", 1, shared), TAVRIN_GALLERY_OK);
    ASSERT_EQ(Enroll(g_, "dup", 1, shared), TAVRIN_GALLERY_OK);
    ASSERT_EQ(Enroll(g_, "dup", 1, shared), TAVRIN_GALLERY_OK);
    for (int f = 1; f < 5; ++f)
        for (int i = 0; i < 2; ++i) ASSERT_EQ(Enroll(g_, "other" + std::to_string(f), 1, fingers[f][i]), TAVRIN_GALLERY_OK);

    // A moved impression of the shared finger, and the shared template itself (saturated score).
    for (const auto *probe : {&fingers[0][2], &shared}) {
        // The run on one thread is the reference for the other thread counts.
        const std::vector<Listed> one = Identify(g_, *probe, 1);
        // Five subjects share the template and four are others, which makes nine. "late" and "dup"
        // have two impressions each but appear once, since a subject is listed with its best
        // impression.
        ASSERT_EQ(one.size(), 9u);
        // Collects the subjects level with the leader in both score and pair count. Sorting by
        // name would give a, dup, late, m, z, so the expected order can come only from enrolment.
        std::vector<std::string> top;
        for (const Listed &l : one)
            if (l.score == one[0].score && l.pairs == one[0].pairs) top.push_back(l.subject);
        EXPECT_EQ(top, (std::vector<std::string>{"m", "a", "z", "late", "dup"}));
        EXPECT_GT(one[0].score, 1467);
        EXPECT_EQ(one[3].impression, 2);  // late: its second impression gave the score
        EXPECT_EQ(one[4].impression, 1);  // dup: of equal impressions the first enrolled
        for (const int threads : {2, 3, 8, 0}) EXPECT_EQ(Identify(g_, *probe, threads), one) << threads;
        // A limit of 4 cuts through the tie of five: m, a, z and late stay and dup drops out.
        // Choosing the best k must therefore break ties by the same rule as the full ranking.
        EXPECT_EQ(Identify(g_, *probe, 0, 0, 4), std::vector<Listed>(one.begin(), one.begin() + 4));
    }
    EXPECT_EQ(Identify(g_, shared, 1)[0].score, 9999);
    // The ranking survives a reopen (enrolment order is stored).
    const std::vector<Listed> before = Identify(g_, fingers[0][2], 1);
    Reopen();
    EXPECT_EQ(Identify(g_, fingers[0][2], 0), before);
}

TEST_F(GalleryTest, FingerPositionsAndTopK) {
    const auto fingers = GeneratedFingers(3, 2, 5);
    // The stored position need not match the generated index: generated finger 0 goes in as
    // position 2, finger 1 as position 3 and finger 2 as position 0.
    ASSERT_EQ(Enroll(g_, "s", 2, fingers[0][0]), TAVRIN_GALLERY_OK);
    ASSERT_EQ(Enroll(g_, "s", 3, fingers[1][0]), TAVRIN_GALLERY_OK);
    ASSERT_EQ(Enroll(g_, "u", 0, fingers[2][0]), TAVRIN_GALLERY_OK);  // position unknown
    // A probe of finger 3 meets only s's finger 3 and u's unknown finger.
    const std::vector<Listed> three = Identify(g_, fingers[1][1], 0, 3);
    ASSERT_EQ(three.size(), 2u);
    EXPECT_EQ(three[0].subject, "s");
    EXPECT_EQ(three[0].finger, 3);
    // Unknown position: every impression, s's best finger wins.
    const std::vector<Listed> any = Identify(g_, fingers[0][1], 0, 0);
    // Three impressions are compared but two candidates come back, because both fingers of s
    // compete for one entry.
    ASSERT_EQ(any.size(), 2u);
    EXPECT_EQ(any[0].subject, "s");
    EXPECT_EQ(any[0].finger, 2);
    EXPECT_EQ(Identify(g_, fingers[0][1], 0, 0, 1).size(), 1u);
    TavrinGalleryCounts c{};
    ASSERT_EQ(TavrinGallery_Count(g_, &c), TAVRIN_GALLERY_OK);
    EXPECT_EQ(c.Subjects, 2);
    // An unknown position counts as a finger too: s with 2 and 3, and u with 0.
    EXPECT_EQ(c.Fingers, 3);
    EXPECT_EQ(c.Impressions, 3);
}

TEST_F(GalleryTest, FullFingersRefuseOrReplaceTheWorst) {
    // The first field is the number of impressions a finger may hold, here two, so the third
    // enrolment on a finger meets the limit.
    TavrinGallerySettings s{2, 40, 5};
    ASSERT_EQ(TavrinGallery_SetSettings(g_, &s), TAVRIN_GALLERY_OK);
    const auto f = GeneratedFingers(1, 4, 3)[0];
    TavrinGalleryEnrollResult r{};
    ASSERT_EQ(Enroll(g_, "p", 1, f[0], 50), TAVRIN_GALLERY_OK);
    ASSERT_EQ(Enroll(g_, "p", 1, f[1], 50), TAVRIN_GALLERY_OK);
    // Quality 90 beats both stored prints, yet the enrolment is refused: without the replace flag
    // a full finger is left as it is.
    EXPECT_EQ(Enroll(g_, "p", 1, f[2], 90, 0, &r), TAVRIN_GALLERY_ERR_FINGER_FULL);
    EXPECT_EQ(Enroll(g_, "p", 2, f[2], 90), TAVRIN_GALLERY_OK) << "another finger has room";
    // Of two equal worst qualities the older one goes; the newcomer takes its number.
    ASSERT_EQ(Enroll(g_, "p", 1, f[2], 90, TAVRIN_GALLERY_ENROLL_REPLACE_WORST, &r), TAVRIN_GALLERY_OK);
    EXPECT_EQ(r.Replaced, 1);
    EXPECT_EQ(r.Impression, 1);
    // Finger 1 now holds quality 90 as number 1 and 50 as number 2, so the 50 gives way to the 70
    // and number 2 is used again.
    ASSERT_EQ(Enroll(g_, "p", 1, f[3], 70, TAVRIN_GALLERY_ENROLL_REPLACE_WORST, &r), TAVRIN_GALLERY_OK);
    EXPECT_EQ(r.Replaced, 2);
    // The list runs by subject, finger and impression number, not by time: the 70 on finger 1 was
    // enrolled after the print on finger 2 but stands before it.
    const std::vector<Impression> want = {{"p", 1, 1, 90}, {"p", 1, 2, 70}, {"p", 2, 1, 90}};
    EXPECT_EQ(ListAll(g_), want);
    Reopen();
    EXPECT_EQ(ListAll(g_), want);
    TavrinGallerySettings read{};
    ASSERT_EQ(TavrinGallery_GetSettings(g_, &read), TAVRIN_GALLERY_OK);
    // The settings live in the gallery file, since the reopened handle was never given them.
    EXPECT_EQ(read.MaxImpressions, 2);
    // Each row breaks one field and keeps the other two valid: 0 and 101 in the first, 100 and -1
    // in the second, 0 and 10 in the third.
    const TavrinGallerySettings bad[] = {{0, 40, 5}, {101, 40, 5}, {3, 100, 5}, {3, -1, 5}, {3, 40, 0}, {3, 40, 10}};
    for (const TavrinGallerySettings &b : bad) EXPECT_EQ(TavrinGallery_SetSettings(g_, &b), TAVRIN_GALLERY_ERR_ARGUMENT);
}

TEST_F(GalleryTest, TheChecksRefuseAnotherFingerAndLowQuality) {
    const auto fingers = GeneratedFingers(2, 2, 9);
    TavrinGalleryEnrollResult r{};
    const std::uint32_t check = TAVRIN_GALLERY_ENROLL_CHECK;
    // No settings are changed in this test, so the gallery's initial limit applies: 39 is refused
    // and 40 is accepted below, which makes the limit inclusive. An unknown quality, -1, fails the
    // check as well.
    EXPECT_EQ(Enroll(g_, "c", 1, fingers[0][0], 39, check, &r), TAVRIN_GALLERY_ERR_LOW_QUALITY);
    EXPECT_EQ(Enroll(g_, "c", 1, fingers[0][0], -1, check, &r), TAVRIN_GALLERY_ERR_LOW_QUALITY) << "unknown quality";
    // The first print of a finger passes with nothing stored to compare it with; the comparison
    // starts with the next one.
    ASSERT_EQ(Enroll(g_, "c", 1, fingers[0][0], 40, check, &r), TAVRIN_GALLERY_OK);
    // The quality of 80 is good enough, so the refusal comes from comparing this print with the
    // one stored at position 1, which is of another finger.
    EXPECT_EQ(Enroll(g_, "c", 1, fingers[1][0], 80, check, &r), TAVRIN_GALLERY_ERR_OTHER_FINGER);
    EXPECT_EQ(Enroll(g_, "c", 1, fingers[0][1], 80, check, &r), TAVRIN_GALLERY_OK);
    EXPECT_GT(r.CheckScore, 1467);
    // Without the checks anything usable goes in; another finger position starts afresh.
    EXPECT_EQ(Enroll(g_, "c", 2, fingers[1][0], 80, check, &r), TAVRIN_GALLERY_OK);
    EXPECT_EQ(Enroll(g_, "c", 1, fingers[1][1], 10, 0, &r), TAVRIN_GALLERY_OK);
    // Four enrolments succeeded, three at position 1 and one at position 2. The three refused ones
    // must have stored nothing.
    EXPECT_EQ(ListAll(g_).size(), 4u);
}

TEST_F(GalleryTest, RemovalOfImpressionsFingersAndSubjects) {
    const auto f = GeneratedFingers(2, 3, 21);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Enroll(g_, "r", 1, f[0][i]), TAVRIN_GALLERY_OK);
    ASSERT_EQ(Enroll(g_, "r", 2, f[1][0]), TAVRIN_GALLERY_OK);
    ASSERT_EQ(Enroll(g_, "q", 1, f[1][1]), TAVRIN_GALLERY_OK);
    std::int32_t removed = -1;
    // The arguments after the subject are the finger and the impression number. A finger of -1
    // stands for all fingers of the subject and an impression of 0 for all impressions of the
    // finger, as the calls below use them.
    EXPECT_EQ(TavrinGallery_Remove(g_, "r", 1, 2, &removed), TAVRIN_GALLERY_OK);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(TavrinGallery_Remove(g_, "r", 1, 2, &removed), TAVRIN_GALLERY_ERR_NOT_FOUND);
    EXPECT_EQ(TavrinGallery_Remove(g_, "nobody", -1, 0, &removed), TAVRIN_GALLERY_ERR_NOT_FOUND);
    // A single impression can be named only together with its finger, so number 1 on "all fingers"
    // is an argument error and not a search that finds nothing.
    EXPECT_EQ(TavrinGallery_Remove(g_, "r", -1, 1, &removed), TAVRIN_GALLERY_ERR_ARGUMENT);
    // A new impression takes the free number.
    TavrinGalleryEnrollResult r{};
    ASSERT_EQ(Enroll(g_, "r", 1, f[0][1], 60, 0, &r), TAVRIN_GALLERY_OK);
    EXPECT_EQ(r.Impression, 2);
    EXPECT_EQ(TavrinGallery_Remove(g_, "r", 1, 0, &removed), TAVRIN_GALLERY_OK);
    // Numbers 1 and 3 from the start and the refilled 2.
    EXPECT_EQ(removed, 3);
    EXPECT_EQ(ListAll(g_, "r"), (std::vector<Impression>{{"r", 2, 1, 60}}));
    EXPECT_EQ(TavrinGallery_Remove(g_, "r", -1, 0, &removed), TAVRIN_GALLERY_OK);
    EXPECT_EQ(removed, 1);
    TavrinGalleryImpressionList *list = nullptr;
    // A subject disappears with its last impression, so asking for it reports not found instead of
    // giving an empty list.
    EXPECT_EQ(TavrinGallery_List(g_, "r", &list), TAVRIN_GALLERY_ERR_NOT_FOUND);
    // Only q is left, in memory and in the file; r can come back as a new subject, enrolled after q.
    Reopen();
    EXPECT_EQ(ListAll(g_), (std::vector<Impression>{{"q", 1, 1, 60}}));
    ASSERT_EQ(Enroll(g_, "r", 1, f[1][1]), TAVRIN_GALLERY_OK);
    // Both subjects hold the same template and tie. In this test r was first enrolled before q, so
    // q leading shows that removal also gave up r's old place in the order.
    const std::vector<Listed> tie = Identify(g_, f[1][1], 0);
    ASSERT_EQ(tie.size(), 2u);
    EXPECT_EQ(tie[0].subject, "q");
    EXPECT_EQ(tie[0].score, tie[1].score);
    TavrinGalleryCounts c{};
    ASSERT_EQ(TavrinGallery_Count(g_, &c), TAVRIN_GALLERY_OK);
    EXPECT_EQ(c.Subjects, 2);
}

TEST_F(GalleryTest, StoredTemplatesAndIdsComeBackUnchanged) {
    const auto f = GeneratedFingers(1, 1, 4)[0];
    // The id holds a quote, SQL text and the two UTF-8 bytes of a non-ASCII letter. It has to be
    // handled as plain data and come back byte for byte, also when it is used to look up a
    // template.
    const std::string odd = "x'); DROP TABLE subjects; --\xc3\xa9";
    ASSERT_EQ(Enroll(g_, odd, 4, f[0]), TAVRIN_GALLERY_OK);
    Reopen(TAVRIN_GALLERY_OPEN_READONLY);
    EXPECT_EQ(ListAll(g_), (std::vector<Impression>{{odd, 4, 1, 60}}));
    std::uint32_t featureSize = 0, recordSize = 0;
    // Null buffers of size 0 ask for the sizes alone; the vectors are then made to fit.
    ASSERT_EQ(TavrinGallery_GetTemplate(g_, odd.c_str(), 4, 1, nullptr, 0, &featureSize, nullptr, 0, &recordSize),
              TAVRIN_GALLERY_OK);
    std::vector<std::uint8_t> feature(featureSize), record(recordSize);
    // One byte too few is refused instead of giving a shortened template. This call also receives
    // the address of featureSize, and the next one passes that value as the capacity, so it must
    // still be the full size afterwards.
    EXPECT_EQ(TavrinGallery_GetTemplate(g_, odd.c_str(), 4, 1, feature.data(), featureSize - 1, &featureSize, nullptr,
                                        0, nullptr),
              TAVRIN_GALLERY_ERR_ARGUMENT);
    ASSERT_EQ(TavrinGallery_GetTemplate(g_, odd.c_str(), 4, 1, feature.data(), featureSize, &featureSize,
                                        record.data(), recordSize, &recordSize),
              TAVRIN_GALLERY_OK);
    EXPECT_EQ(feature, f[0]);
    // The exchange record holds the finger position and reads back as a probe that matches.
    ASSERT_GT(record.size(), 28u);
    EXPECT_EQ(record[24], 4);
    const std::vector<std::uint8_t> probe = f[0];
    const TavrinGallerySample iso = TemplateSample(record, -1, TAVRIN_GALLERY_TEMPLATE_ISO);
    TavrinGalleryVerifyResult v{};
    ASSERT_EQ(TavrinGallery_Verify(g_, odd.c_str(), 4, 9, &iso, &v), TAVRIN_GALLERY_OK);
    EXPECT_EQ(v.Matched, 1);
    // The template is valid and the subject removed below exists, so the read-only opening is the
    // one reason left for these two refusals.
    EXPECT_EQ(Enroll(g_, "w", 1, f[0]), TAVRIN_GALLERY_ERR_READ_ONLY);
    std::int32_t removed = 0;
    EXPECT_EQ(TavrinGallery_Remove(g_, odd.c_str(), -1, 0, &removed), TAVRIN_GALLERY_ERR_READ_ONLY);
}

// Sixteen bytes are enough for the letter, a 32-bit number with its sign and the terminating zero,
// 13 at most.
std::string FingerId(int f) {
    char text[16];
    std::snprintf(text, sizeof text, "f%d", f);
    return text;
}

TEST_F(GalleryTest, IdentificationsRunBesideEachOtherAndBesideEnrolment) {
    const auto fingers = GeneratedFingers(12, 2, 17);
    // These four are enrolled before a reader starts and are never removed, so reader t can always
    // expect finger t to lead. Impression 0 is stored and impression 1 is the probe.
    for (int f = 0; f < 4; ++f) ASSERT_EQ(Enroll(g_, FingerId(f), 1, fingers[f][0]), TAVRIN_GALLERY_OK);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, runs{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            while (!stop.load()) {
                // Four readers ask for two threads each, so several searches compete inside the
                // gallery while the loop below changes it.
                const std::vector<Listed> got = Identify(g_, fingers[t][1], 2);
                // Whatever was enrolled so far: the true finger leads, every list is ordered.
                if (got.empty() || got[0].subject != FingerId(t)) ++bad;
                // Equal neighbours are allowed; only a score that rises down the list counts as
                // bad.
                for (std::size_t c = 1; c < got.size(); ++c)
                    if (got[c - 1].score < got[c].score) ++bad;
                ++runs;
            }
        });
    // Writes from the main thread while the readers search. Of 4 to 11, the numbers 6 and 9 divide
    // by three and are removed again, so the gallery both grows and shrinks under the readers.
    for (int f = 4; f < 12; ++f) {
        EXPECT_EQ(Enroll(g_, FingerId(f), 1, fingers[f][0]), TAVRIN_GALLERY_OK);
        std::int32_t removed = 0;
        if (f % 3 == 0) {
            EXPECT_EQ(TavrinGallery_Remove(g_, FingerId(f).c_str(), -1, 0, &removed), TAVRIN_GALLERY_OK);
        }
    }
    while (runs.load() < 8) std::this_thread::yield();
    // At least eight searches have finished by now, counted over all readers, so the test has
    // exercised them even if the enrolments were quicker than the threads were to start.
    stop = true;
    for (std::thread &t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(Identify(g_, fingers[0][1], 0).size(), 10u);  // f6 and f9 were removed
}

TEST(GalleryFiles, FilesThatAreNotGalleriesAreRefused) {
    TempFolder dir;
    TavrinGallery *g = nullptr;
    EXPECT_EQ(TavrinGallery_Open(dir.File("absent.db").c_str(), 0, &g), TAVRIN_GALLERY_ERR_IO);
    EXPECT_EQ(TavrinGallery_Open(dir.File("absent.db").c_str(), TAVRIN_GALLERY_OPEN_READONLY, &g), TAVRIN_GALLERY_ERR_IO);
    // A refused open must not leave a new file behind, or a mistyped path would turn into an empty
    // gallery.
    EXPECT_FALSE(std::filesystem::exists(dir.File("absent.db")));
    {
        // The stream is a temporary and closes at the end of the statement, so the text is on file
        // before the gallery opens it.
        std::ofstream(dir.File("text.db")) << "not a database at all, just some text that is long enough to read";
    }
    // The create flag applies to a file that does not exist yet; it must not turn existing foreign
    // content into a gallery.
    EXPECT_EQ(TavrinGallery_Open(dir.File("text.db").c_str(), TAVRIN_GALLERY_OPEN_CREATE, &g),
              TAVRIN_GALLERY_ERR_NOT_GALLERY);
    // Another SQLite database, and a gallery of a newer schema.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.File("other.db").c_str(), &db), SQLITE_OK);
    // Opening alone writes nothing in SQLite, so a table is made to get a real database file with
    // a valid header.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(TavrinGallery_Open(dir.File("other.db").c_str(), TAVRIN_GALLERY_OPEN_CREATE, &g),
              TAVRIN_GALLERY_ERR_NOT_GALLERY);
    ASSERT_EQ(TavrinGallery_Open(dir.File("new.db").c_str(), TAVRIN_GALLERY_OPEN_CREATE, &g), TAVRIN_GALLERY_OK);
    TavrinGallery_Close(g);
    ASSERT_EQ(sqlite3_open(dir.File("new.db").c_str(), &db), SQLITE_OK);
    // Starts from a true gallery and changes nothing but the version number in the SQLite header,
    // so the refusal can come only from that number.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=2", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(TavrinGallery_Open(dir.File("new.db").c_str(), 0, &g), TAVRIN_GALLERY_ERR_NOT_GALLERY);
}

TEST(GalleryApi, ArgumentsAndSamplesAreChecked) {
    TempFolder dir;
    TavrinGallery *g = nullptr;
    EXPECT_EQ(TavrinGallery_Open(nullptr, TAVRIN_GALLERY_OPEN_CREATE, &g), TAVRIN_GALLERY_ERR_ARGUMENT);
    // Creating and read-only exclude each other, and the 8 below is a flag value the call does not
    // accept. Both are refused before the valid open that follows.
    EXPECT_EQ(TavrinGallery_Open(dir.File("g.db").c_str(), TAVRIN_GALLERY_OPEN_CREATE | TAVRIN_GALLERY_OPEN_READONLY, &g),
              TAVRIN_GALLERY_ERR_ARGUMENT);
    EXPECT_EQ(TavrinGallery_Open(dir.File("g.db").c_str(), 8, &g), TAVRIN_GALLERY_ERR_ARGUMENT);
    ASSERT_EQ(TavrinGallery_Open(dir.File("g.db").c_str(), TAVRIN_GALLERY_OPEN_CREATE, &g), TAVRIN_GALLERY_OK);
    const auto f = GeneratedFingers(1, 1, 8)[0][0];
    std::mt19937 rng(3);
    // This template is well formed and merely holds too little, so it is expected to report no
    // finger, while the compact and the cut ones are template errors.
    const std::vector<std::uint8_t> seven = Trimmed(MakeTemplate(RandomMinutiae(rng, 7)));
    const std::vector<std::uint8_t> compact = MakeTemplate(RandomMinutiae(rng, 30), kCapacityCompact, 150, 150, 256);
    std::vector<std::uint8_t> cut = f;
    cut.resize(cut.size() - 3);
    // All white, and used twice: as a blank 100 by 100 image, and with a stated size of 100 by
    // 101, which needs 10100 bytes where 10000 are given.
    const std::vector<std::uint8_t> pixels(100 * 100, 255);

    struct SampleCase {
        const char *name;
        TavrinGallerySample sample;
        std::int32_t expected;
    };
    // Each of the bad samples starts out valid and has one thing changed, so the expected code
    // belongs to that change.
    TavrinGallerySample shortImage = ImageSample(pixels, 100, 101);
    TavrinGallerySample badKind = TemplateSample(f);
    badKind.Kind = 2;
    TavrinGallerySample badType = TemplateSample(f);
    badType.TemplateType = 4;
    TavrinGallerySample badQuality = TemplateSample(f, 100);
    const SampleCase cases[] = {
        {"image shorter than its size", shortImage, TAVRIN_GALLERY_ERR_ARGUMENT},
        {"unknown kind", badKind, TAVRIN_GALLERY_ERR_ARGUMENT},
        {"unknown template type", badType, TAVRIN_GALLERY_ERR_ARGUMENT},
        {"quality above 99", badQuality, TAVRIN_GALLERY_ERR_ARGUMENT},
        {"template cut short", TemplateSample(cut), TAVRIN_GALLERY_ERR_TEMPLATE},
        {"compact layout", TemplateSample(compact), TAVRIN_GALLERY_ERR_TEMPLATE},
        {"not a record", TemplateSample(f, -1, TAVRIN_GALLERY_TEMPLATE_ISO), TAVRIN_GALLERY_ERR_TEMPLATE},
        {"seven minutiae", TemplateSample(seven), TAVRIN_GALLERY_ERR_NO_FINGER},
        {"blank image", ImageSample(pixels, 100, 100), TAVRIN_GALLERY_ERR_NO_FINGER},
    };
    // Valid parameters, so in the loop below the sample alone decides the result. Enrolment and
    // identification have to judge a sample alike.
    const TavrinGalleryEnrollParams params{"s", 1, 0, nullptr};
    for (const SampleCase &c : cases) {
        EXPECT_EQ(TavrinGallery_Enroll(g, &params, &c.sample, nullptr), c.expected) << c.name;
        TavrinGalleryCandidateList *list = nullptr;
        EXPECT_EQ(TavrinGallery_Identify(g, nullptr, &c.sample, &list), c.expected) << c.name;
        // A refused search leaves the list pointer null, so there is nothing to free.
        EXPECT_EQ(list, nullptr);
    }
    const TavrinGallerySample good = TemplateSample(f);
    const std::string longId(256, 'x');
    // In order: an id that is null, empty or 256 characters long, a finger of -1 or 11, and a flag
    // value that is not accepted.
    const TavrinGalleryEnrollParams badParams[] = {
        {nullptr, 1, 0, nullptr}, {"", 1, 0, nullptr}, {longId.c_str(), 1, 0, nullptr},
        {"s", -1, 0, nullptr},    {"s", 11, 0, nullptr}, {"s", 1, 4, nullptr}};
    for (const TavrinGalleryEnrollParams &p : badParams)
        EXPECT_EQ(TavrinGallery_Enroll(g, &p, &good, nullptr), TAVRIN_GALLERY_ERR_ARGUMENT);
    EXPECT_EQ(TavrinGallery_Enroll(nullptr, &params, &good, nullptr), TAVRIN_GALLERY_ERR_ARGUMENT);
    ASSERT_EQ(TavrinGallery_Enroll(g, &params, &good, nullptr), TAVRIN_GALLERY_OK);

    // One field is wrong in each row: finger -1 and 11, a list limit of 0, -1 threads, then 10 in
    // the fourth field and 100 in the last.
    const TavrinGalleryIdentifyParams badIdentify[] = {{-1, 10, 0, 5, 0}, {11, 10, 0, 5, 0}, {0, 0, 0, 5, 0},
                                                       {0, 10, -1, 5, 0}, {0, 10, 0, 10, 0}, {0, 10, 0, 5, 100}};
    for (const TavrinGalleryIdentifyParams &p : badIdentify) {
        TavrinGalleryCandidateList *list = nullptr;
        EXPECT_EQ(TavrinGallery_Identify(g, &p, &good, &list), TAVRIN_GALLERY_ERR_ARGUMENT);
    }
    TavrinGalleryCandidateList *list = nullptr;
    ASSERT_EQ(TavrinGallery_Identify(g, nullptr, &good, &list), TAVRIN_GALLERY_OK);
    // The single candidate also shows that none of the refused enrolments above stored anything.
    // Null parameters are accepted here and stand for the defaults.
    ASSERT_EQ(list->Count, 1u);
    EXPECT_STREQ(list->Items[0].SubjectId, "s");
    TavrinGallery_FreeCandidateList(list);
    TavrinGalleryVerifyResult v{};
    EXPECT_EQ(TavrinGallery_Verify(g, "s", 1, 0, &good, &v), TAVRIN_GALLERY_ERR_ARGUMENT);
    // Not found covers both a known subject without that finger and, in the next line, an unknown
    // subject.
    EXPECT_EQ(TavrinGallery_Verify(g, "s", 2, 5, &good, &v), TAVRIN_GALLERY_ERR_NOT_FOUND);
    EXPECT_EQ(TavrinGallery_Verify(g, "t", 0, 5, &good, &v), TAVRIN_GALLERY_ERR_NOT_FOUND);
    TavrinGallery_Close(g);

    std::set<std::string> names;
    // The codes run without gaps from 0 to the internal error. The set drops repeated names, so
    // its size below proves that no two codes share one.
    for (int code = 0; code <= TAVRIN_GALLERY_ERR_INTERNAL; ++code) {
        names.insert(TavrinGallery_ResultName(code));
        EXPECT_STRNE(TavrinGallery_ResultMessage(code), "unknown result");
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(TAVRIN_GALLERY_ERR_INTERNAL + 1));
    EXPECT_STREQ(TavrinGallery_ResultName(-1), "unknown result");
    EXPECT_STREQ(TavrinGallery_ResultName(TAVRIN_GALLERY_ERR_INTERNAL + 1), "unknown result");
}

// A child process enrols without end (new subjects, full fingers replacing their worst) and is
// killed at some moment; the file must then hold only whole impressions.
TEST(GalleryCrash, AKilledWriterLeavesAConsistentGallery) {
    TempFolder dir;
    const std::string path = dir.File("g.db");
    const auto fingers = GeneratedFingers(4, 4, 31);
    {
        // The limit of two impressions is stored here for the writers to find. The handle is
        // closed before the fork, because an SQLite connection must not be carried into a child
        // process.
        TavrinGallery *g = nullptr;
        ASSERT_EQ(TavrinGallery_Open(path.c_str(), TAVRIN_GALLERY_OPEN_CREATE, &g), TAVRIN_GALLERY_OK);
        TavrinGallerySettings s{2, 40, 5};
        ASSERT_EQ(TavrinGallery_SetSettings(g, &s), TAVRIN_GALLERY_OK);
        TavrinGallery_Close(g);
    }
    // All rounds use the same file, so the second and third writers continue on what a killed one
    // left behind.
    for (const int killAfterMs : {40, 150, 400}) {
        // The writer says when its first enrolment is in, and is killed some time after that,
        // however slowly it starts (a loaded machine, a sanitiser build).
        int started[2];
        ASSERT_EQ(pipe(started), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child must never return into the test framework. It leaves through _exit, which
        // skips exit handlers and buffered output inherited from the parent, or by being killed.
        // Its codes 3, 4 and 5 show up in the message below.
        if (child == 0) {
            close(started[0]);
            TavrinGallery *g = nullptr;
            if (TavrinGallery_Open(path.c_str(), 0, &g) != TAVRIN_GALLERY_OK) _exit(3);
            for (unsigned n = 0;; ++n) {
                // Step 0 enrols s0 and removes it at once, since 0 divides by seven. Step 1 enrols
                // s1, which stays, so step 2 is the first moment at which an impression is sure to
                // be there.
                if (n == 2 && write(started[1], "1", 1) != 1) _exit(5);  // one impression is in
                // Subject and finger repeat every 150 steps. On an empty gallery steps 2, 152 and
                // 302 all reach finger 3 of s2, and the third finds two impressions and has to
                // replace one.
                const std::string id = "s" + std::to_string(n % 50);
                const auto &t = fingers[n % 4][(n / 4) % 4];
                const TavrinGalleryEnrollParams p{id.c_str(), static_cast<int32_t>(1 + n % 3),
                                                  TAVRIN_GALLERY_ENROLL_REPLACE_WORST, "loop"};
                // Changing qualities make the worst impression of a full finger differ from case
                // to case.
                const TavrinGallerySample sample = TemplateSample(t, static_cast<int>(n % 90));
                if (TavrinGallery_Enroll(g, &p, &sample, nullptr) != TAVRIN_GALLERY_OK) _exit(4);
                if (n % 7 == 0) TavrinGallery_Remove(g, id.c_str(), static_cast<int32_t>(1 + n % 3), 0, nullptr);
            }
        }
        // With the parent's copy of the write end closed, the read below returns 0 if the child
        // dies before writing, instead of waiting for ever.
        close(started[1]);
        char byte = 0;
        const bool enrolled = read(started[0], &byte, 1) == 1;
        close(started[0]);
        if (enrolled) std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
        // SIGKILL cannot be caught, so the writer gets no chance to finish or clean up. The call
        // also succeeds on a child that has already exited but was not waited for; the check of
        // the status below tells the two apart.
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with " << WEXITSTATUS(status);

        // The file itself: intact, and every row whole.
        sqlite3 *db = nullptr;
        // Plain SQLite looks at the file before the gallery opens it again, so these checks do not
        // rely on the gallery's own reading.
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        // Gives the first column of the first row as text, or an empty string if the statement
        // fails or has no row. That matches neither "ok" nor "0", so a failed query fails its
        // check. The text is copied before finalize releases it.
        auto single = [db](const char *sql) {
            sqlite3_stmt *st = nullptr;
            std::string out;
            if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                out = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
            sqlite3_finalize(st);
            return out;
        };
        EXPECT_EQ(single("PRAGMA integrity_check"), "ok");
        // A kill between writing a subject and its first impression, or between removing the last
        // impression and its subject, would show up here unless both happen in one transaction.
        EXPECT_EQ(single("SELECT count(*) FROM subjects WHERE id NOT IN (SELECT subject FROM impressions)"), "0");
        // The limit was set to two, so a third row would mean that a replacement stored the new
        // print without removing the old one.
        EXPECT_EQ(single("SELECT count(*) FROM (SELECT 1 FROM impressions GROUP BY subject, finger HAVING count(*) > 2)"),
                  "0");
        EXPECT_EQ(single("SELECT count(*) FROM impressions WHERE length(record) < 30 OR length(feature) < 32"), "0");
        const int rows = std::stoi(single("SELECT count(*) FROM impressions"));
        sqlite3_close(db);

        // And through the gallery: every stored template prepares and scores as enrolled.
        TavrinGallery *g = nullptr;
        ASSERT_EQ(TavrinGallery_Open(path.c_str(), 0, &g), TAVRIN_GALLERY_OK);
        TavrinGalleryCounts c{};
        ASSERT_EQ(TavrinGallery_Count(g, &c), TAVRIN_GALLERY_OK);
        EXPECT_EQ(c.Impressions, rows);
        EXPECT_GT(rows, 0) << "the writer was killed before its first enrolment; nothing was tested";
        TavrinGalleryCandidateList *list = nullptr;
        TavrinGalleryIdentifyParams params{0, 100, 0, 5, 0};
        const TavrinGallerySample probe = TemplateSample(fingers[0][0]);
        ASSERT_EQ(TavrinGallery_Identify(g, &params, &probe, &list), TAVRIN_GALLERY_OK);
        // Finger 0 lets the probe meet all positions, so the number compared equals the row count
        // only if no stored template was left out.
        EXPECT_EQ(list->Compared, rows);
        TavrinGallery_FreeCandidateList(list);
        // Closed before the next round forks, for the same reason as above.
        TavrinGallery_Close(g);
    }
}

}  // namespace
}  // namespace tavrin::test
