// The gallery engine: the database file read once into memory, every template prepared for
// matching, identification spread over a pool of threads, enrolment with its checks, and
// removal. Readers (identify, verify, count, list) share a lock; writers hold it alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "match/PreparedSide.h"
#include "search/GalleryStore.h"
#include "search/ParallelRange.h"
#include "search/SampleTemplate.h"

namespace tavrin::search {

// Results, numbered as the C interface numbers them.
enum class GalleryResult : std::int32_t {
    kOk = 0,
    kArgument = 1,
    kMemory = 2,
    kIo = 3,
    kNotGallery = 4,
    kTemplate = 5,
    kNoFinger = 6,
    kLowQuality = 7,
    kOtherFinger = 8,
    kFingerFull = 9,
    kNotFound = 10,
    kReadOnly = 11,
    kInternal = 12,
};

constexpr int kMaxFingerPosition = 10;
constexpr std::size_t kMaxSubjectIdBytes = 255;
constexpr int kMaxImpressionsLimit = 100;
constexpr int kDefaultLevel = 5;

struct GallerySettings {
    int maxImpressions = 3;
    int qualityThreshold = 40;
    int checkLevel = 5;
};

// One impression held in memory.
struct GalleryEntry {
    std::int64_t id = 0;         // enrolment order
    std::int64_t subjectId = 0;  // subject enrolment order
    std::uint32_t subjectSlot = 0;
    int finger = 0;
    int impression = 0;
    int quality = -1;
    std::int64_t enrolledAt = 0;
    std::string source;
    std::vector<std::uint8_t> feature;
    PreparedSide side;
    bool hasCC = false;
    std::int8_t cc[48] = {};
};

struct EnrollRequest {
    std::string subject;
    int finger = 0;
    bool check = false;
    bool replaceWorst = false;
    std::string source;
};

struct EnrollOutcome {
    int impression = 0;
    int quality = -1;
    int replaced = 0;
    int checkScore = 0;
    int minutiae = 0;
};

struct IdentifyRequest {
    int finger = 0;          // 0 = every impression
    int maxCandidates = 10;
    int threads = 0;         // 0 = every core
    int level = kDefaultLevel;
    int prefilterPercent = 0;  // 0 = off
};

struct Candidate {
    std::string subject;
    std::int64_t subjectId = 0;
    int score = 0;
    int pairs = 0;
    int level = 0;
    int finger = 0;
    int impression = 0;
};

struct VerifyOutcome {
    bool matched = false;
    int score = 0;
    int pairs = 0;
    int finger = 0;
    int impression = 0;
    int compared = 0;
};

struct ImpressionInfo {
    std::string subject;
    int finger = 0;
    int impression = 0;
    int quality = -1;
    int minutiae = 0;
    std::int64_t enrolledAt = 0;
    std::int64_t order = 0;
    std::string source;
};

struct GalleryCounts {
    std::int64_t subjects = 0;
    std::int64_t fingers = 0;
    std::int64_t impressions = 0;
};

class Gallery {
public:
    // Opens the file, reads every impression and prepares it (on every core).
    GalleryResult Open(const std::string &path, bool create, bool readOnly, std::string &error);

    GallerySettings Settings() const;
    GalleryResult SetSettings(const GallerySettings &settings);

    GalleryResult Enroll(const EnrollRequest &request, const SampleTemplate &sample, EnrollOutcome &outcome);
    // finger -1: the whole subject; impression 0: the whole finger.
    GalleryResult Remove(const std::string &subject, int finger, int impression, int &removed);
    GalleryCounts Count() const;
    // subject empty: every impression.
    GalleryResult List(const std::string &subject, std::vector<ImpressionInfo> &out) const;
    GalleryResult Templates(const std::string &subject, int finger, int impression, std::vector<std::uint8_t> &feature,
                            std::vector<std::uint8_t> &record);

    GalleryResult Identify(const IdentifyRequest &request, const SampleTemplate &probe, std::vector<Candidate> &out,
                           std::int64_t &compared) const;
    GalleryResult Verify(const std::string &subject, int finger, int level, const SampleTemplate &probe,
                         VerifyOutcome &out) const;

    // Memory of the impressions held: the prepared sides' heap bytes, and everything (entry
    // records, templates, sources and prepared sides).
    struct MemoryUse {
        std::size_t prepared = 0;
        std::size_t total = 0;
    };
    MemoryUse Memory() const;

    // Adds many templates in one transaction without the enrolment checks (each must be a
    // usable FeatureTemplate; impression numbers are taken as given). For building large
    // galleries in tests and benchmarks.
    GalleryResult EnrollMany(std::vector<StoredImpression> &items);

private:
    struct Subject {
        std::int64_t id = 0;
        std::string name;
        bool live = false;
    };

    GalleryResult AddEntries(std::vector<StoredImpression> &stored, unsigned threads);
    std::uint32_t SlotOf(std::int64_t subjectId, const std::string &name);

    // Readers share mutex_; a writer first takes turnstile_, which new readers pass through
    // on their way in, so that a stream of identifications cannot keep a writer waiting.
    struct ReadLock {
        explicit ReadLock(const Gallery &g) : lock(g.mutex_, std::defer_lock) {
            { const std::lock_guard<std::mutex> pass(g.turnstile_); }
            lock.lock();
        }
        std::shared_lock<std::shared_mutex> lock;
    };
    struct WriteLock {
        explicit WriteLock(Gallery &g) : gate(g.turnstile_), lock(g.mutex_) {}
        std::lock_guard<std::mutex> gate;
        std::unique_lock<std::shared_mutex> lock;
    };

    mutable std::mutex turnstile_;
    mutable std::shared_mutex mutex_;
    GalleryStore store_;
    GallerySettings settings_;
    std::vector<GalleryEntry> entries_;  // by id (enrolment order)
    std::vector<Subject> subjects_;      // by slot
    std::unordered_map<std::string, std::uint32_t> slotByName_;
    mutable WorkerPool pool_;  // the threads of preparation and identification
};

}  // namespace tavrin::search
