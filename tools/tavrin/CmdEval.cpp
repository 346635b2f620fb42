// tavrin eval DIR... : the verification test of a fingerprint collection (and, with
// --identify, its identification test), every image extracted and every comparison made on
// all cores.
//
// Images are named <finger>_<impression> (the finger id split off at the last '_'). Genuine
// comparisons: every pair of impressions of one finger; impostor comparisons: the first
// impression of each finger against the first impression of every other finger, or with
// --all-impostors every pair of impressions of different fingers.
//
// The score of a comparison is the higher of the two directions of FCD_CompareTwo (A against
// B and B against A). That is the score tavrin match (Tavrin_CompareTwo) decides by: it
// compares A with B, and B with A when the first score is not above the level's threshold,
// so it matches at level L exactly when this score is strictly above the threshold of L. At
// a threshold t a comparison is a match when its score is strictly above t, as there.
//
// An image that cannot be read, whose extraction fails, or whose template has fewer minutiae
// than the matcher accepts is a failure to enrol: it stays in the protocol and every
// comparison with it scores 0.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Batch.h"
#include "Command.h"
#include "Pictures.h"
#include "eval/Collection.h"
#include "eval/ErrorRates.h"
#include "frame/ScanContext.h"
#include "imageio/ImageFile.h"
#include "match/DecodeForMatching.h"
#include "tavrin.h"
#include "template/FeatureTemplate.h"

namespace tavrin::cli {
namespace {

// Works in phases over flat lists shared by all collections: extract the images, plan the
// comparisons, run them, summarise and print each collection, then write the optional score, JSON
// and DET files. A collection finds its slice of the results through firstImage and firstPair, so
// the lists must be filled in the order of the runs. Pairs point straight at extraction results,
// which therefore have to be complete, and stay in place, before any pair is built. The workers
// write only to the result slot of their own index; everything after them runs on one thread.
constexpr const char *kUsage =
    "eval DIR... [--threads N] [--json FILE] [--det FILE.png|.svg] [--scores FILE] [--identify] [--enrol K] "
    "[--all-impostors]";
// Both the length asked of the match curve and the number of rank columns printed, which keeps the
// header and the rates aligned.
constexpr int kMaxRank = 10;
// FNMR is reported at FMR 1 %, 0.1 % and 0.01 %.
constexpr int kFmrDenominators[] = {100, 1000, 10000};
// Parallel to kFmrDenominators and to Summary::atFmr. The loops over them count to a literal 3, so
// a new operating point means changing all of these together.
constexpr const char *kFmrNames[] = {"1 %", "0.1 %", "0.01 %"};
// Result code written for a direction that was not compared (an image failed to enrol).
constexpr int kNotCompared = -1;

// Uses the steady clock, which wall-clock adjustments do not move. Only the difference of two
// readings has a meaning.
double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Tells three cases apart: not read (both flags false), extracted but unusable (only extracted
// set), and enrolled (both set). featureTemplate is filled in the last case only, and problem in
// the other two.
struct ImageResult {
    bool enrolled = false;
    bool extracted = false;  // the extractor ran (the image could be read)
    int minutiae = 0;
    std::string problem;  // why it failed to enrol
    std::vector<std::uint8_t> featureTemplate;
    double seconds = 0;   // extraction time (reading excluded)
};

// The defaults are already the right outcome for a pair with an image that failed to enrol: score
// 0, no time, and kNotCompared in both directions.
struct PairResult {
    int scoreAB = 0, pairsAB = 0, resultAB = kNotCompared;
    int scoreBA = 0, pairsBA = 0, resultBA = kNotCompared;
    int score = 0, pairs = 0;
    double seconds = 0;  // both directions
};

struct LevelRates {
    int threshold = 0;
    std::size_t falseMatches = 0, falseNonMatches = 0;
    double fmr = 0, fnmr = 0;
};

// Filled once by Summarise and then read by the printer, the JSON writer and the DET drawing. A
// mean over nothing is NaN rather than 0.
struct Summary {
    std::size_t failuresToEnrol = 0;
    double meanMinutiae = 0;
    std::size_t genuine = 0, impostor = 0;
    eval::EqualErrorRate eer;
    eval::OperatingPoint atFmr[3];
    LevelRates levels[kSecurityLevels];
    std::vector<eval::DetPoint> det;
    double extractionMs = 0, comparisonUs = 0;  // mean per image, per FCD_CompareTwo call
    std::size_t extracted = 0, compareCalls = 0;
    // Identification.
    std::size_t probes = 0;
    // Stays empty, like probes stays 0, when identification is off.
    std::vector<double> cmc;
};

// Image indexes in the plan count from the start of this collection. If the first collection has
// 80 images, the second has firstImage 80, and its image 5 is entry 85 of the run's list.
struct CollectionRun {
    eval::Collection collection;
    std::size_t firstImage = 0;  // offset of its images in the run's image list
    std::vector<eval::PlannedPair> plan;
    std::size_t firstPair = 0;   // offset of its pairs in the run's pair list
    Summary summary;
};

// Accepts the text only if strtol consumes all of it and the number lies in lo to hi: "12x" stops
// at the x and is rejected. errno is cleared first because strtol signals overflow through it
// without resetting it. On rejection value keeps its old content.
bool ParseCount(const std::string &text, long lo, long hi, long &value) {
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || !end || *end || errno || v < lo || v > hi) return false;
    value = v;
    return true;
}

// ---- Output helpers -------------------------------------------------------------------------

std::string JsonString(const std::string &text) {
    std::string out(1, '"');
    out.append(JsonEscape(text));
    out.push_back('"');
    return out;
}

// Rates as fractions with 17 significant digits, so a reader gets the exact double; null for NaN.
std::string JsonNumber(double v) {
    // Infinities become null as well, since JSON can express neither them nor NaN.
    if (!std::isfinite(v)) return "null";
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

// Turns a fraction into a percentage, 0.0123 into "1.23 %", and shows a rate that does not exist
// as "-".
std::string Percent(double v) {
    if (!std::isfinite(v)) return "-";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f %%", v * 100.0);
    return buffer;
}

// The use is a bit mask, as one comparison can serve both tests. A pair with neither verification
// bit is named "identification".
const char *UseName(std::uint8_t use) {
    const bool verification = use & (eval::kUseGenuine | eval::kUseImpostor);
    const bool identification = use & eval::kUseIdentification;
    return verification && identification ? "verification+identification" : verification ? "verification" : "identification";
}

// ---- The work -------------------------------------------------------------------------------

void ExtractAll(const std::vector<const eval::CollectionImage *> &images, unsigned workers,
                std::vector<ImageResult> &results) {
    // Sized before the workers start, so each task can write to its own element without a lock and
    // no element moves meanwhile.
    results.assign(images.size(), ImageResult{});
    // One extractor per worker number, so tasks running under different numbers share none, and
    // each is reused from image to image.
    std::vector<std::unique_ptr<WorkerExtractor>> extractors(workers);
    for (auto &e : extractors) e = std::make_unique<WorkerExtractor>();
    Progress progress("extracting", images.size());
    const std::vector<std::size_t> failed = ParallelFor(
        images.size(), workers,
        [&](std::size_t i, unsigned worker) {
            ImageResult &out = results[i];
            io::GreyImage image;
            std::string error;
            if (!io::ReadImage(images[i]->path, image, error)) {
                out.problem = error;
                return;
            }
            const double start = Seconds();
            Extracted e = extractors[worker]->Extract(image.pixels.data(), image.width, image.height, false);
            out.seconds = Seconds() - start;
            // Set before the result is checked, so an image whose extraction fails still counts in
            // the mean extraction time.
            out.extracted = true;
            // The size test also guards the read of the minutiae count from the header just below.
            if (e.result != 0 || e.featureTemplate.size() < static_cast<std::size_t>(kHeaderSize)) {
                out.problem = "extraction failed (result " + std::to_string(e.result) + ")";
                return;
            }
            out.minutiae = e.featureTemplate[kOffCount];
            if (out.minutiae < kLeastMatchableMinutiae) {
                out.problem = std::to_string(out.minutiae) + " minutiae, fewer than the matcher accepts";
                return;
            }
            // Reached only by usable templates, so a template that was too sparse is dropped with
            // the local object.
            out.featureTemplate = std::move(e.featureTemplate);
            out.enrolled = true;
        },
        [&](std::size_t done) { progress.Update(done); });
    progress.Finish();
    // These are the indexes whose task did not complete. Resetting the entry discards flags and
    // times it may have set before failing, so it counts neither as enrolled nor as extracted.
    for (const std::size_t i : failed) {
        results[i] = ImageResult{};
        results[i].problem = "extraction failed (out of memory)";
    }
}

// Points into the vector of extraction results and owns nothing, so that vector must not be
// resized or reassigned while pairs exist.
struct PairRef {
    const ImageResult *a, *b;
};

// Runs both directions of each pair in one task and keeps the better one. Results line up with
// refs by index, which is how Summarise and WriteScores find them again.
void CompareAll(const std::vector<PairRef> &refs, unsigned workers, std::vector<PairResult> &results) {
    results.assign(refs.size(), PairResult{});
    Progress progress("comparing", refs.size());
    const std::vector<std::size_t> failed = ParallelFor(
        refs.size(), workers,
        [&](std::size_t i, unsigned) {
            PairResult &out = results[i];
            const ImageResult &a = *refs[i].a, &b = *refs[i].b;
            // Leaving the defaults in place also keeps resultAB at kNotCompared, by which
            // Summarise excludes the pair from the timing.
            if (!a.enrolled || !b.enrolled) return;  // scores 0
            const double start = Seconds();
            std::int32_t s = 0, p = 0;
            out.resultAB = FCD_CompareTwo(a.featureTemplate.data(), b.featureTemplate.data(), &s, &p);
            // Copied out at once, because the reverse comparison reuses s and p.
            out.scoreAB = s;
            out.pairsAB = p;
            out.resultBA = FCD_CompareTwo(b.featureTemplate.data(), a.featureTemplate.data(), &s, &p);
            out.scoreBA = s;
            out.pairsBA = p;
            out.seconds = Seconds() - start;
            // A failed direction reports score 0; the pair count goes with the chosen score.
            const bool reverse = out.scoreBA > out.scoreAB;
            out.score = reverse ? out.scoreBA : out.scoreAB;
            out.pairs = reverse ? out.pairsBA : out.pairsAB;
        },
        [&](std::size_t done) { progress.Update(done); });
    progress.Finish();
    // FCD_CompareTwo never throws; a failure here can only be the bookkeeping's own.
    for (const std::size_t i : failed) results[i] = PairResult{};
}

// Reduces one collection's slice of the shared results to its Summary. It adds to counters in
// run.summary, so it must be called once per run, after all comparisons are done. An enrol of 0
// skips the identification part.
void Summarise(CollectionRun &run, const std::vector<ImageResult> &images, const std::vector<PairResult> &pairs,
               int enrol) {
    Summary &s = run.summary;
    const eval::Collection &c = run.collection;
    std::size_t minutiaeSum = 0, enrolled = 0;
    double extractionSeconds = 0;
    for (std::size_t i = 0; i < c.images.size(); ++i) {
        const ImageResult &r = images[run.firstImage + i];
        // The two means have different bases: minutiae are averaged over enrolled images, time
        // over all images the extractor ran on.
        if (r.enrolled) {
            ++enrolled;
            minutiaeSum += static_cast<std::size_t>(r.minutiae);
        }
        if (r.extracted) {
            extractionSeconds += r.seconds;
            ++s.extracted;
        }
    }
    s.failuresToEnrol = c.images.size() - enrolled;
    // NaN marks a mean without any data and is written to the JSON as null.
    s.meanMinutiae = enrolled ? static_cast<double>(minutiaeSum) / static_cast<double>(enrolled) : std::nan("");
    s.extractionMs = s.extracted ? extractionSeconds * 1000.0 / static_cast<double>(s.extracted) : std::nan("");

    std::vector<int> genuine, impostor;
    double compareSeconds = 0;
    for (std::size_t k = 0; k < run.plan.size(); ++k) {
        const PairResult &r = pairs[run.firstPair + k];
        // A pair planned for identification alone enters neither list. Comparisons with a failed
        // image enter with score 0, so a failure to enrol counts against the error rates instead
        // of vanishing from them.
        if (run.plan[k].use & eval::kUseGenuine) genuine.push_back(r.score);
        if (run.plan[k].use & eval::kUseImpostor) impostor.push_back(r.score);
        // Each compared pair stands for two calls: 1000 pairs taking 0.05 s in total give 2000
        // calls and 25 us per call.
        if (r.resultAB != kNotCompared) {
            compareSeconds += r.seconds;
            s.compareCalls += 2;
        }
    }
    s.comparisonUs = s.compareCalls ? compareSeconds * 1e6 / static_cast<double>(s.compareCalls) : std::nan("");
    // The sizes are taken here because the next statement moves both vectors away.
    s.genuine = genuine.size();
    s.impostor = impostor.size();
    const eval::ErrorRates rates(std::move(genuine), std::move(impostor));
    s.eer = eval::ComputeEqualErrorRate(rates);
    // The target is passed as a denominator: 1000 stands for an FMR of 1/1000, or 0.1 %.
    for (int k = 0; k < 3; ++k) s.atFmr[k] = eval::FnmrAtFmr(rates, kFmrDenominators[k]);
    for (int l = 0; l < kSecurityLevels; ++l) {
        LevelRates &level = s.levels[l];
        // Index l holds level l + 1, and the rates are computed at the default thresholds.
        level.threshold = kDefaultSecurityThresholds[l];
        level.falseMatches = rates.FalseMatches(level.threshold);
        level.falseNonMatches = rates.FalseNonMatches(level.threshold);
        level.fmr = rates.Fmr(level.threshold);
        level.fnmr = rates.Fnmr(level.threshold);
    }
    s.det = eval::DetCurve(rates);

    if (enrol > 0) {
        std::unordered_map<std::uint64_t, int> score;  // unordered image pair -> score
        for (std::size_t k = 0; k < run.plan.size(); ++k) {
            const auto [a, b, use] = run.plan[k];
            // The smaller index goes into the upper 32 bits, so the pairs (7, 3) and (3, 7) share
            // one key and the lookup below need not know in which order a pair was planned.
            score[(static_cast<std::uint64_t>(std::min(a, b)) << 32) | std::max(a, b)] = pairs[run.firstPair + k].score;
        }
        const eval::IdentificationSets sets = eval::SplitForIdentification(c, enrol);
        std::vector<int> ranks;
        for (const std::uint32_t probe : sets.probes) {
            // A finger's score for the probe is the best over its enrolled impressions.
            std::vector<int> fingerScores(c.fingers.size(), 0);
            // at() throws for a pair that is not in the map, so the plan has to hold each probe
            // against each enrolled impression. That requires planning with the same enrol value
            // that is passed here. Enrolled impressions scoring 12, 0 and 55 give the finger 55; a
            // finger with none stays at 0.
            for (std::size_t f = 0; f < sets.enrolled.size(); ++f)
                for (const std::uint32_t e : sets.enrolled[f])
                    fingerScores[f] = std::max(fingerScores[f],
                                               score.at((static_cast<std::uint64_t>(std::min(probe, e)) << 32) | std::max(probe, e)));
            // Ranks the finger the probe really belongs to among all fingers of the collection.
            ranks.push_back(eval::IdentificationRank(fingerScores, static_cast<std::size_t>(c.images[probe].fingerIndex)));
        }
        s.probes = ranks.size();
        s.cmc = eval::CumulativeMatchCurve(ranks, kMaxRank);
    }
}

// Prints what Summarise stored and computes no rates beyond the smallest FMR step, so it must run
// after it.
void PrintSummary(const CollectionRun &run, int enrol) {
    const Summary &s = run.summary;
    const eval::Collection &c = run.collection;
    std::printf("collection %s (%s)\n", c.label.c_str(), c.dir.c_str());
    std::printf("  images              %zu of %zu fingers, %zu failures to enrol, mean minutiae %.1f\n", c.images.size(),
                c.fingers.size(), s.failuresToEnrol, s.meanMinutiae);
    std::printf("  comparisons         %zu genuine, %zu impostor", s.genuine, s.impostor);
    // Shows the resolution of the test: with 4950 impostor comparisons a single false match is
    // already an FMR of 0.02 %. The condition avoids dividing by zero.
    if (s.impostor) std::printf(" (one false match = FMR %s)", Percent(1.0 / static_cast<double>(s.impostor)).c_str());
    std::printf("\n  EER                 %s (between %s and %s, thresholds %d and %d)\n", Percent(s.eer.eer).c_str(),
                Percent(s.eer.low).c_str(), Percent(s.eer.high).c_str(), s.eer.t1, s.eer.t2);
    for (int k = 0; k < 3; ++k)
        std::printf("  FNMR at FMR %-7s %s (threshold %d, FMR %s)\n", kFmrNames[k], Percent(s.atFmr[k].fnmr).c_str(),
                    s.atFmr[k].threshold, Percent(s.atFmr[k].fmr).c_str());
    std::printf("  level  threshold        FMR       FNMR\n");
    // The level number comes from the element's address within the array, so the loop has to bind
    // by reference; a copy would have an unrelated address.
    for (const LevelRates &l : s.levels)
        std::printf("  %5d  %9d  %9s  %9s\n", static_cast<int>(&l - s.levels) + 1, l.threshold, Percent(l.fmr).c_str(),
                    Percent(l.fnmr).c_str());
    std::printf("  time                %.2f ms per extraction, %.1f us per comparison (one direction)\n", s.extractionMs,
                s.comparisonUs);
    if (enrol > 0) {
        std::printf("  identification      %d enrolled impression%s per finger, %zu probes\n", enrol, enrol == 1 ? "" : "s",
                    s.probes);
        std::printf("    rank");
        for (int r = 1; r <= kMaxRank; ++r) std::printf(" %7d", r);
        std::printf("\n    rate");
        for (const double v : s.cmc) {
            // A rate that is not finite keeps the dash. The cells are padded to the same width as
            // the rank numbers above them.
            char cell[16] = "-";
            if (std::isfinite(v)) std::snprintf(cell, sizeof cell, "%.1f%%", v * 100.0);
            std::printf(" %7s", cell);
        }
        std::printf("\n");
    }
    std::printf("\n");
}

// Writes the document piece by piece, putting each comma before an element rather than after it so
// that none trails. Write errors are not checked line by line but once at the end. On failure
// error is set and false returned.
bool WriteJson(const std::string &path, const std::vector<CollectionRun> &runs, const std::vector<ImageResult> &images,
               const eval::ProtocolOptions &options, unsigned workers, std::string &error) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    std::fprintf(f, "{\n  \"protocol\": {\"impostors\": %s, \"enrol\": %d, \"threads\": %u},\n",
                 options.allImpostors ? "\"all\"" : "\"first\"", options.enrol, workers);
    std::fprintf(f, "  \"security_thresholds\": [");
    for (int l = 0; l < kSecurityLevels; ++l) std::fprintf(f, "%s%d", l ? ", " : "", kDefaultSecurityThresholds[l]);
    std::fprintf(f, "],\n  \"collections\": [");
    for (std::size_t ri = 0; ri < runs.size(); ++ri) {
        const CollectionRun &run = runs[ri];
        const Summary &s = run.summary;
        std::fprintf(f, "%s\n    {\n      \"dir\": %s,\n      \"label\": %s,\n", ri ? "," : "",
                     JsonString(run.collection.dir).c_str(), JsonString(run.collection.label).c_str());
        std::fprintf(f, "      \"images\": %zu,\n      \"fingers\": %zu,\n      \"failures_to_enrol\": %zu,\n",
                     run.collection.images.size(), run.collection.fingers.size(), s.failuresToEnrol);
        std::fprintf(f, "      \"failed_images\": [");
        // The index cannot decide about the comma here, because enrolled images are skipped and
        // the first failed one may come late in the list.
        bool first = true;
        for (std::size_t i = 0; i < run.collection.images.size(); ++i) {
            const ImageResult &r = images[run.firstImage + i];
            if (r.enrolled) continue;
            std::fprintf(f, "%s{\"file\": %s, \"problem\": %s}", first ? "" : ", ", JsonString(run.collection.images[i].file).c_str(),
                         JsonString(r.problem).c_str());
            first = false;
        }
        std::fprintf(f, "],\n      \"mean_minutiae\": %s,\n", JsonNumber(s.meanMinutiae).c_str());
        std::fprintf(f, "      \"genuine\": %zu,\n      \"impostor\": %zu,\n", s.genuine, s.impostor);
        std::fprintf(f, "      \"eer\": %s,\n      \"eer_low\": %s,\n      \"eer_high\": %s,\n      \"eer_thresholds\": [%d, %d],\n",
                     JsonNumber(s.eer.eer).c_str(), JsonNumber(s.eer.low).c_str(), JsonNumber(s.eer.high).c_str(), s.eer.t1,
                     s.eer.t2);
        std::fprintf(f, "      \"fnmr_at_fmr\": [");
        for (int k = 0; k < 3; ++k)
            std::fprintf(f, "%s{\"fmr_target\": %s, \"threshold\": %d, \"fmr\": %s, \"fnmr\": %s}", k ? ", " : "",
                         JsonNumber(1.0 / kFmrDenominators[k]).c_str(), s.atFmr[k].threshold, JsonNumber(s.atFmr[k].fmr).c_str(),
                         JsonNumber(s.atFmr[k].fnmr).c_str());
        std::fprintf(f, "],\n      \"levels\": [");
        for (int l = 0; l < kSecurityLevels; ++l) {
            const LevelRates &v = s.levels[l];
            std::fprintf(f, "%s\n        {\"level\": %d, \"threshold\": %d, \"false_matches\": %zu, \"false_non_matches\": %zu, "
                            "\"fmr\": %s, \"fnmr\": %s}",
                         l ? "," : "", l + 1, v.threshold, v.falseMatches, v.falseNonMatches, JsonNumber(v.fmr).c_str(),
                         JsonNumber(v.fnmr).c_str());
        }
        std::fprintf(f, "\n      ],\n      \"det\": [");
        // Each point is a compact array of threshold, FMR and FNMR, in that order.
        for (std::size_t k = 0; k < s.det.size(); ++k)
            std::fprintf(f, "%s[%d, %s, %s]", k ? ", " : "", s.det[k].threshold, JsonNumber(s.det[k].fmr).c_str(),
                         JsonNumber(s.det[k].fnmr).c_str());
        std::fprintf(f, "],\n      \"time\": {\"ms_per_extraction\": %s, \"us_per_comparison\": %s, \"extractions\": %zu, "
                        "\"comparisons\": %zu}",
                     JsonNumber(s.extractionMs).c_str(), JsonNumber(s.comparisonUs).c_str(), s.extracted, s.compareCalls);
        // Without identification the whole key is absent, so a reader must treat it as optional.
        if (options.enrol > 0) {
            std::fprintf(f, ",\n      \"identification\": {\"enrol\": %d, \"probes\": %zu, \"ranks\": [", options.enrol, s.probes);
            for (std::size_t r = 0; r < s.cmc.size(); ++r) std::fprintf(f, "%s%s", r ? ", " : "", JsonNumber(s.cmc[r]).c_str());
            std::fprintf(f, "]}");
        }
        std::fprintf(f, "\n    }");
    }
    std::fprintf(f, "\n  ]\n}\n");
    // The error flag has to be read while the stream is still open. fclose stands left of the ||
    // so that it runs even after a failed write, and its own result matters because it flushes the
    // remaining buffer.
    const bool ok = !std::ferror(f);
    if (std::fclose(f) != 0 || !ok) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// Walks the plans in the same order as the comparisons were run, so firstPair + k is the result of
// planned pair k.
bool WriteScores(const std::string &path, const std::vector<CollectionRun> &runs, const std::vector<PairResult> &pairs,
                 std::string &error) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // One line per comparison, tab-separated; score is the higher of the two directions.
    std::fprintf(f, "collection\ta\tb\tgenuine\tuse\tscore\tpairs\tscore_ab\tpairs_ab\tresult_ab\tscore_ba\tpairs_ba\tresult_ba\n");
    for (const CollectionRun &run : runs) {
        const auto &images = run.collection.images;
        for (std::size_t k = 0; k < run.plan.size(); ++k) {
            const eval::PlannedPair &p = run.plan[k];
            const PairResult &r = pairs[run.firstPair + k];
            // The genuine column is derived from the finger indexes, not from the use bits, so it
            // is also right for pairs planned only for identification.
            std::fprintf(f, "%s\t%s\t%s\t%d\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\n", run.collection.dir.c_str(),
                         images[p.a].file.c_str(), images[p.b].file.c_str(),
                         images[p.a].fingerIndex == images[p.b].fingerIndex ? 1 : 0, UseName(p.use), r.score, r.pairs,
                         r.scoreAB, r.pairsAB, r.resultAB, r.scoreBA, r.pairsBA, r.resultBA);
        }
    }
    const bool ok = !std::ferror(f);
    // Closes the file even when an earlier write failed, and treats a failing final flush as an
    // error too.
    if (std::fclose(f) != 0 || !ok) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// Checks the options and lists all folders before the long work begins, so a mistyped argument
// costs no extraction. Usage and listing errors end the run at once, while an output file that
// cannot be written only changes the exit code.
int RunEval(const Args &argsIn) {
    Args args = argsIn;
    std::string threadsText, jsonPath, detPath, scoresPath, enrolText;
    const bool threadsGiven = TakeOption(args, "--threads", threadsText);
    const bool json = TakeOption(args, "--json", jsonPath);
    const bool det = TakeOption(args, "--det", detPath);
    const bool scores = TakeOption(args, "--scores", scoresPath);
    const bool enrolGiven = TakeOption(args, "--enrol", enrolText);
    // The flag is taken first because || stops at a true left side: with the operands swapped,
    // --identify given along with --enrol would stay in args and be rejected as unknown.
    const bool identify = TakeFlag(args, "--identify") || enrolGiven;
    eval::ProtocolOptions options;
    options.allImpostors = TakeFlag(args, "--all-impostors");
    long threads = 0, enrol = 1;
    if (threadsGiven && !ParseCount(threadsText, 1, 1024, threads)) return Usage(kUsage);
    if (enrolGiven && !ParseCount(enrolText, 1, 1000, enrol)) return Usage(kUsage);
    // From here on 0 means no identification test. --identify alone enrols one impression per
    // finger.
    options.enrol = identify ? static_cast<int>(enrol) : 0;
    if (args.empty() || (json && jsonPath.empty()) || (scores && scoresPath.empty())) return Usage(kUsage);
    for (const std::string &a : args)
        if (a.rfind("--", 0) == 0) return Usage(kUsage);
    // Both picture checks come before any image is read, since the curves are drawn only at the
    // very end.
    if (det && !PicturesAvailable()) {
        std::fprintf(stderr, "tavrin: --det: %s\n", kNoPictures);
        return kExitUsage;
    }
    if (det && !PictureFormatKnown(detPath)) {
        std::fprintf(stderr, "tavrin: --det: %s: the picture must be a .png or .svg file\n", detPath.c_str());
        return kExitUsage;
    }

    // Sized once and never grown, because imageList and the plans refer to images held inside
    // these elements.
    std::vector<CollectionRun> runs(args.size());
    std::vector<const eval::CollectionImage *> imageList;
    std::vector<PairRef> pairRefs;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string error;
        if (!eval::ListCollection(args[i], runs[i].collection, error)) {
            std::fprintf(stderr, "tavrin: %s\n", error.c_str());
            return kExitUsage;
        }
        // The folder name is written unescaped into the tab-separated score file, where such a
        // character would shift columns or split a line.
        for (const char c : args[i])
            if (c == '\t' || c == '\n' || c == '\r') {
                std::fprintf(stderr, "tavrin: folder names with tabs or line breaks are not accepted\n");
                return kExitUsage;
            }
    }
    for (CollectionRun &run : runs) {
        // Taken before this run's images are appended, so it is the index of the first of them.
        run.firstImage = imageList.size();
        for (const eval::CollectionImage &image : run.collection.images) imageList.push_back(&image);
    }

    // Without --threads the value is 0, a count the option itself does not accept, and WorkerCount
    // picks the number.
    const unsigned workers = WorkerCount(static_cast<unsigned>(threads));
    std::vector<ImageResult> images;
    ExtractAll(imageList, workers, images);
    for (std::size_t i = 0; i < images.size(); ++i)
        if (!images[i].enrolled) std::fprintf(stderr, "tavrin: failure to enrol %s: %s\n", imageList[i]->path.c_str(), images[i].problem.c_str());

    // Must follow ExtractAll, which reassigns images: pointers taken earlier would dangle. The
    // collection-relative plan indexes are shifted by firstImage to reach the shared list.
    for (CollectionRun &run : runs) {
        run.plan = eval::PlanComparisons(run.collection, options);
        run.firstPair = pairRefs.size();
        for (const eval::PlannedPair &p : run.plan)
            pairRefs.push_back({&images[run.firstImage + p.a], &images[run.firstImage + p.b]});
    }
    std::vector<PairResult> pairs;
    CompareAll(pairRefs, workers, pairs);

    // Each run is summarised before any file is written, since the writers and the DET series read
    // run.summary.
    for (CollectionRun &run : runs) {
        Summarise(run, images, pairs, options.enrol);
        PrintSummary(run, options.enrol);
    }

    // A failed output is reported and remembered, but the remaining outputs are still attempted.
    // The error string is reused, and each writer sets it anew on failure.
    int exit = kExitOk;
    std::string error;
    if (scores && !WriteScores(scoresPath, runs, pairs, error)) {
        std::fprintf(stderr, "tavrin: %s\n", error.c_str());
        exit = kExitFailure;
    }
    if (json && !WriteJson(jsonPath, runs, images, options, workers, error)) {
        std::fprintf(stderr, "tavrin: %s\n", error.c_str());
        exit = kExitFailure;
    }
    // Each collection becomes one series, with its nine or however many level points alongside the
    // curve, and all series go into a single picture.
    if (det) {
        std::vector<DetSeries> series;
        for (const CollectionRun &run : runs) {
            DetSeries d;
            d.label = run.collection.label;
            d.points = run.summary.det;
            d.eer = run.summary.eer.eer;
            for (const LevelRates &l : run.summary.levels) d.levels.push_back({l.threshold, l.fmr, l.fnmr});
            d.genuine = run.summary.genuine;
            d.impostor = run.summary.impostor;
            series.push_back(std::move(d));
        }
        const std::string subtitle = std::string("genuine: every pair of impressions of a finger; impostor: ") +
                                     (options.allImpostors ? "every pair of impressions of different fingers"
                                                           : "first impressions of different fingers");
        if (!DrawDetCurves(detPath, series, subtitle, error)) {
            std::fprintf(stderr, "tavrin: %s\n", error.c_str());
            exit = kExitFailure;
        }
    }
    return exit;
}

}  // namespace
TAVRIN_COMMAND("eval", kUsage,
               "evaluate collections of <finger>_<impression> images: EER, FNMR at FMR, rates at levels 1..9, DET "
               "curves, identification ranks",
               RunEval);
}  // namespace tavrin::cli
