/*
 * Keeps enrolled finger templates in a database and, prepared for comparing, in memory, and
 * answers searches from the memory copy. Open loads everything and so comes before the other
 * calls. Changes hold the write lock and go to the database first; the entries and subject tables
 * follow only once that has succeeded. Queries hold the read lock, so the entries cannot move
 * while they are being compared. entries_ stays in enrolment order, on which the rules for ties
 * rest, and an entry names its subject by an index into subjects_.
 */
#include "search/Gallery.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include "match/CompareTemplates.h"
#include "search/PairScore.h"
#include "search/ParallelRange.h"
#include "template/ExchangeRecord.h"
#include "template/FeatureTemplate.h"

namespace tavrin::search {

namespace {

// Indices handed to a thread at a time: large enough that the counter is rarely touched,
// small enough that the threads finish together.
constexpr std::size_t kCompareChunk = 16;
constexpr std::size_t kPrepareChunk = 64;

// There is no default case, so a compiler that checks enum switches can point out a new
// StoreResult. kIo leaves the switch and shares the final return with any value outside the
// enumeration.
GalleryResult FromStore(StoreResult r) {
    switch (r) {
        case StoreResult::kOk: return GalleryResult::kOk;
        case StoreResult::kNotGallery: return GalleryResult::kNotGallery;
        case StoreResult::kReadOnly: return GalleryResult::kReadOnly;
        case StoreResult::kNotFound: return GalleryResult::kNotFound;
        case StoreResult::kIo: break;
    }
    return GalleryResult::kIo;
}

// Levels run from 1 to kLevels inclusive. checkLevel is later used as an index into
// kSecurityThresholds, so an unchecked value could read outside that table.
bool ValidSettings(const GallerySettings &s) {
    return s.maxImpressions >= 1 && s.maxImpressions <= kMaxImpressionsLimit && s.qualityThreshold >= 0 &&
           s.qualityThreshold <= 99 && s.checkLevel >= 1 && s.checkLevel <= kLevels;
}

// The limit counts bytes, not characters, so a name with multi-byte characters reaches it sooner.
// A zero byte is refused because code that reads the name as a C string would stop there, and two
// different names could then look the same.
bool ValidSubject(const std::string &subject) {
    return !subject.empty() && subject.size() <= kMaxSubjectIdBytes && subject.find('\0') == std::string::npos;
}

// Whether result a ranks above b: higher score, then more pairs; ties are left to the caller's
// order (enrolment order).
bool Better(const PairScore &a, const PairScore &b) {
    return a.score != b.score ? a.score > b.score : a.pairs > b.pairs;
}

// Sum of absolute differences over 48 signed bytes; smaller means more alike. The bytes are
// promoted to int before subtracting, so 100 against -100 adds 200 without overflow, and the
// largest sum is 48 * 255 = 12240.
int CCDistance(const std::int8_t *a, const std::int8_t *b) {
    int d = 0;
    for (int r = 0; r < 48; ++r) d += a[r] > b[r] ? a[r] - b[r] : b[r] - a[r];
    return d;
}

}  // namespace

GalleryResult Gallery::Open(const std::string &path, bool create, bool readOnly, std::string &error) {
    const WriteLock lock(*this);
    const StoreResult opened = store_.Open(path, create, readOnly, error);
    if (opened != StoreResult::kOk) return FromStore(opened);
    StoreSettings stored;
    if (store_.LoadSettings(stored) != StoreResult::kOk) {
        error = store_.LastError();
        return GalleryResult::kNotGallery;
    }
    const GallerySettings read{stored.maxImpressions, stored.qualityThreshold, stored.checkLevel};
    // Values out of range (written by something else) fall back to the defaults.
    settings_ = ValidSettings(read) ? read : GallerySettings{};
    std::vector<StoredImpression> all;
    const StoreResult loaded = store_.LoadAll(all);
    if (loaded != StoreResult::kOk) {
        error = store_.LastError();
        return FromStore(loaded);
    }
    return AddEntries(all, 0);
}

// Appends stored impressions to entries_ and prepares them for comparing. The caller must hold the
// write lock, as Open and EnrollMany do. The source and feature of the stored items are moved out,
// so the caller must not rely on them afterwards.
GalleryResult Gallery::AddEntries(std::vector<StoredImpression> &stored, unsigned threads) {
    // The vector is grown to its final size before the threads start. Growing it later would move
    // the entries that they are writing to.
    const std::size_t first = entries_.size();
    entries_.resize(first + stored.size());
    for (std::size_t k = 0; k < stored.size(); ++k) {
        StoredImpression &s = stored[k];
        GalleryEntry &e = entries_[first + k];
        e.id = s.id;
        e.subjectId = s.subjectId;
        // Slots are given out in this serial loop because SlotOf changes the shared subject
        // tables. The parallel part below writes only to the entries of its own index range and so
        // needs no lock among the threads.
        e.subjectSlot = SlotOf(s.subjectId, s.subjectName);
        e.finger = s.finger;
        e.impression = s.impression;
        e.quality = s.quality;
        e.enrolledAt = s.enrolledAt;
        e.source = std::move(s.source);
        e.feature = std::move(s.feature);
    }
    // Decoding and neighbourhoods on every core. A stored template that is not sound stays
    // listed but is never compared (its side stays empty).
    const bool ok = pool_.Run(stored.size(), kPrepareChunk, ThreadsFor(static_cast<int>(threads), stored.size(), kPrepareChunk),
                                  [&](std::size_t begin, std::size_t end) {
                                      for (std::size_t k = begin; k < end; ++k) {
                                          GalleryEntry &e = entries_[first + k];
                                          if (CheckTemplate(e.feature.data(), e.feature.size()) == nullptr)
                                              PrepareSide(e.feature.data(), false, e.side);
                                          e.hasCC = ReadCCVector(e.feature, e.cc);
                                      }
                                  });
    if (!ok) {
        entries_.resize(first);
        return GalleryResult::kMemory;
    }
    return GalleryResult::kOk;
}

// Returns the index of a subject in subjects_, adding the subject when the name is new. Slots are
// not reused: Remove only marks one as not live and drops its name, so the same name enrolled
// again gets a new slot and the indices held by other entries stay right.
std::uint32_t Gallery::SlotOf(std::int64_t subjectId, const std::string &name) {
    const auto it = slotByName_.find(name);
    if (it != slotByName_.end()) return it->second;
    const auto slot = static_cast<std::uint32_t>(subjects_.size());
    subjects_.push_back(Subject{subjectId, name, true});
    slotByName_.emplace(name, slot);
    return slot;
}

GallerySettings Gallery::Settings() const {
    const ReadLock lock(*this);
    return settings_;
}

// The settings in memory change only after the database has taken them, so the two agree when
// saving fails. A lower maxImpressions removes nothing already enrolled; it takes effect at the
// next Enroll.
GalleryResult Gallery::SetSettings(const GallerySettings &settings) {
    if (!ValidSettings(settings)) return GalleryResult::kArgument;
    const WriteLock lock(*this);
    if (store_.ReadOnly()) return GalleryResult::kReadOnly;
    const StoreResult r = store_.SaveSettings({settings.maxImpressions, settings.qualityThreshold, settings.checkLevel});
    if (r != StoreResult::kOk) return FromStore(r);
    settings_ = settings;
    return GalleryResult::kOk;
}

// Enrols one impression: prepare the sample, optionally check it against the finger's other
// impressions, choose its number, store it, then add it to memory. The write lock is held
// throughout, so the number and the replaced entry chosen on the way are still right when they are
// used.
GalleryResult Gallery::Enroll(const EnrollRequest &request, const SampleTemplate &sample, EnrollOutcome &outcome) {
    if (!ValidSubject(request.subject) || request.finger < 0 || request.finger > kMaxFingerPosition)
        return GalleryResult::kArgument;
    const WriteLock lock(*this);
    if (store_.ReadOnly()) return GalleryResult::kReadOnly;

    GalleryEntry entry;
    if (PrepareSide(sample.feature.data(), false, entry.side) != kCompareOk) return GalleryResult::kNoFinger;
    // The outcome is reset only here, so the earlier returns leave the caller's value untouched.
    // Later refusals still report the quality, the minutiae and any check score reached.
    outcome = EnrollOutcome{};
    outcome.quality = sample.quality;
    outcome.minutiae = entry.side.header.count;

    const auto known = slotByName_.find(request.subject);
    std::vector<const GalleryEntry *> finger;  // the finger's impressions, in enrolment order
    if (known != slotByName_.end())
        for (const GalleryEntry &e : entries_)
            if (e.subjectSlot == known->second && e.finger == request.finger) finger.push_back(&e);

    if (request.check) {
        // A quality equal to the threshold is accepted.
        if (sample.quality < settings_.qualityThreshold) return GalleryResult::kLowQuality;
        bool matches = false;
        for (const GalleryEntry *e : finger) {
            if (e->side.table.empty()) continue;
            const PairScore s = ScorePair(entry.side, e->side, settings_.checkLevel);
            // The loop does not stop at the first match, so checkScore is the highest score over
            // all the impressions compared.
            outcome.checkScore = std::max(outcome.checkScore, s.score);
            matches = matches || s.score > kSecurityThresholds[settings_.checkLevel];
        }
        // The first impression of a finger has nothing to be checked against and passes.
        if (!finger.empty() && !matches) return GalleryResult::kOtherFinger;
    }

    std::int64_t replaceId = 0;
    int number = 1;
    // The test is >= rather than == because a finger can hold more than the limit, after the limit
    // was lowered or through EnrollMany. With 5 impressions and a limit of 3, one replacement
    // leaves 5.
    if (static_cast<int>(finger.size()) >= settings_.maxImpressions) {
        if (!request.replaceWorst) return GalleryResult::kFingerFull;
        const GalleryEntry *worst = finger.front();  // lowest quality; of equal ones the oldest
        for (const GalleryEntry *e : finger)
            if (e->quality < worst->quality) worst = e;
        replaceId = worst->id;
        // The new impression takes over the number of the one it replaces.
        number = worst->impression;
        outcome.replaced = worst->impression;
    } else {
        // Finds the lowest free number, so gaps left by Remove are filled first: with 1, 2 and 4
        // in use the new impression becomes 3.
        std::set<int> used;
        for (const GalleryEntry *e : finger) used.insert(e->impression);
        while (used.count(number)) ++number;
    }

    StoredImpression stored;
    // Id 0 stands for a subject not yet known; its real id is read back from stored after the
    // insert.
    stored.subjectId = known != slotByName_.end() ? subjects_[known->second].id : 0;
    stored.subjectName = request.subject;
    stored.finger = request.finger;
    stored.impression = number;
    stored.quality = sample.quality;
    stored.source = request.source;
    stored.feature = sample.feature;
    // The exchange record goes only to the database. The entry in memory keeps just the feature
    // template, and Templates loads the record when asked.
    stored.record = ExchangeRecord(sample, request.finger);
    entry.feature = sample.feature;
    entry.hasCC = ReadCCVector(entry.feature, entry.cc);
    // Room for the new entry and subject first, so that nothing can fail once the database
    // holds the impression.
    // (Growing by doubling keeps one enrolment after another linear in all.)
    if (entries_.size() == entries_.capacity()) entries_.reserve(2 * entries_.size() + 16);
    // If each request is granted exactly, the capacity goes from 0 to 16, 48 and 112. The reserve
    // of entries_ above may move the entries, so the pointers in finger and worst must not be used
    // from there on; only replaceId and number carry over.
    if (subjects_.size() == subjects_.capacity()) subjects_.reserve(2 * subjects_.size() + 16);
    // Tests whether one more name would make the map rehash: with a load factor of 1, 13 buckets
    // and 13 names, 14 > 13 reserves for 42. A rehash invalidates the iterator known, which is
    // last read above.
    if (static_cast<float>(slotByName_.size() + 1) >
        static_cast<float>(slotByName_.bucket_count()) * slotByName_.max_load_factor())
        slotByName_.reserve(2 * slotByName_.size() + 16);

    // Insertion and replacement go to the store in one call; a replaceId of 0 means that nothing
    // is replaced.
    const StoreResult r = store_.Insert(stored, replaceId);
    if (r != StoreResult::kOk) return FromStore(r);

    // The old entry is erased and the new one appended, not written in its place, which keeps
    // entries_ in enrolment order even though the impression number is an old one. The search
    // finds its entry because the id was taken from entries_ under the same lock.
    if (replaceId != 0)
        entries_.erase(std::find_if(entries_.begin(), entries_.end(),
                                    [replaceId](const GalleryEntry &e) { return e.id == replaceId; }));
    entry.id = stored.id;
    entry.subjectId = stored.subjectId;
    entry.subjectSlot = SlotOf(stored.subjectId, stored.subjectName);
    entry.finger = stored.finger;
    entry.impression = stored.impression;
    entry.quality = stored.quality;
    entry.enrolledAt = stored.enrolledAt;
    entry.source = std::move(stored.source);
    entries_.push_back(std::move(entry));
    outcome.impression = number;
    return GalleryResult::kOk;
}

// Stores a batch whose impression numbers are set by the caller. The quality check, the match
// check and the limit per finger of Enroll are not applied here. Every item is validated before
// the store is called, so one bad item refuses the whole batch with nothing written.
GalleryResult Gallery::EnrollMany(std::vector<StoredImpression> &items) {
    const WriteLock lock(*this);
    if (store_.ReadOnly()) return GalleryResult::kReadOnly;
    for (StoredImpression &s : items) {
        if (!ValidSubject(s.subjectName) || s.finger < 0 || s.finger > kMaxFingerPosition || s.impression < 1)
            return GalleryResult::kArgument;
        const auto known = slotByName_.find(s.subjectName);
        s.subjectId = known != slotByName_.end() ? subjects_[known->second].id : 0;
    }
    const StoreResult r = store_.InsertMany(items);
    if (r != StoreResult::kOk) return FromStore(r);
    // AddEntries takes the ids and enrolment times from the items, so it must run after
    // InsertMany.
    return AddEntries(items, 0);
}

// Removes one impression, one finger or a whole subject: finger 2 with impression 1 selects a
// single number, finger 2 with impression 0 all of that finger, and finger -1 with impression 0
// everything. The value for all fingers is -1 because 0 is itself a stored position, the unknown
// one.
GalleryResult Gallery::Remove(const std::string &subject, int finger, int impression, int &removed) {
    removed = 0;
    if (!ValidSubject(subject) || finger < -1 || finger > kMaxFingerPosition || impression < 0 ||
        (finger == -1 && impression != 0))
        return GalleryResult::kArgument;
    const WriteLock lock(*this);
    if (store_.ReadOnly()) return GalleryResult::kReadOnly;
    const auto known = slotByName_.find(subject);
    if (known == slotByName_.end()) return GalleryResult::kNotFound;
    const std::uint32_t slot = known->second;
    auto selected = [&](const GalleryEntry &e) {
        return e.subjectSlot == slot && (finger < 0 || e.finger == finger) && (impression == 0 || e.impression == impression);
    };
    std::vector<std::int64_t> ids;
    bool othersLeft = false;
    for (const GalleryEntry &e : entries_) {
        if (selected(e)) ids.push_back(e.id);
        else if (e.subjectSlot == slot) othersLeft = true;
    }
    if (ids.empty()) return GalleryResult::kNotFound;
    const StoreResult r = store_.Delete(ids);
    if (r != StoreResult::kOk) return FromStore(r);
    // remove_if keeps the order of the remaining entries, so enrolment order survives.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), selected), entries_.end());
    // With the last impression gone the name is forgotten, but the element of subjects_ stays:
    // erasing it would shift the slots of all later subjects.
    if (!othersLeft) {
        subjects_[slot].live = false;
        slotByName_.erase(known);
    }
    removed = static_cast<int>(ids.size());
    return GalleryResult::kOk;
}

GalleryCounts Gallery::Count() const {
    const ReadLock lock(*this);
    GalleryCounts c;
    c.subjects = static_cast<std::int64_t>(slotByName_.size());
    c.impressions = static_cast<std::int64_t>(entries_.size());
    // Fingers are counted as distinct pairs of subject and position. Impressions A1, A1, A2 and B1
    // give 2 subjects, 4 impressions and 3 fingers; position 0 counts as a finger of its own.
    std::set<std::pair<std::uint32_t, int>> fingers;
    for (const GalleryEntry &e : entries_) fingers.emplace(e.subjectSlot, e.finger);
    c.fingers = static_cast<std::int64_t>(fingers.size());
    return c;
}

// An empty subject lists the whole gallery, while an unknown name is kNotFound. The order is by
// subject id, finger and impression, not by enrolment; only pointers are sorted, so entries_
// itself keeps its order.
GalleryResult Gallery::List(const std::string &subject, std::vector<ImpressionInfo> &out) const {
    out.clear();
    const ReadLock lock(*this);
    std::uint32_t slot = 0;
    if (!subject.empty()) {
        const auto known = slotByName_.find(subject);
        if (known == slotByName_.end()) return GalleryResult::kNotFound;
        slot = known->second;
    }
    std::vector<const GalleryEntry *> chosen;
    for (const GalleryEntry &e : entries_)
        if (subject.empty() || e.subjectSlot == slot) chosen.push_back(&e);
    std::sort(chosen.begin(), chosen.end(), [](const GalleryEntry *a, const GalleryEntry *b) {
        return std::tie(a->subjectId, a->finger, a->impression) < std::tie(b->subjectId, b->finger, b->impression);
    });
    out.reserve(chosen.size());
    // Templates that failed the check on loading are listed too, so the size is tested before the
    // count byte is read; a template too short for it shows 0.
    for (const GalleryEntry *e : chosen)
        out.push_back(ImpressionInfo{subjects_[e->subjectSlot].name, e->finger, e->impression, e->quality,
                                     e->feature.size() > static_cast<std::size_t>(kOffCount) ? e->feature[kOffCount] : 0,
                                     e->enrolledAt, e->id, e->source});
    return GalleryResult::kOk;
}

// Finger and impression must match exactly; 0 is no wildcard here, unlike the finger in Verify.
// The feature is copied from memory only after the record has been loaded from the store.
GalleryResult Gallery::Templates(const std::string &subject, int finger, int impression,
                                 std::vector<std::uint8_t> &feature, std::vector<std::uint8_t> &record) {
    const ReadLock lock(*this);
    const auto known = slotByName_.find(subject);
    if (known == slotByName_.end()) return GalleryResult::kNotFound;
    for (const GalleryEntry &e : entries_) {
        if (e.subjectSlot != known->second || e.finger != finger || e.impression != impression) continue;
        const StoreResult r = store_.LoadRecord(e.id, record);
        if (r != StoreResult::kOk) return FromStore(r);
        feature = e.feature;
        return GalleryResult::kOk;
    }
    return GalleryResult::kNotFound;
}

// Compares the probe with the chosen impressions, keeps the best one per subject and returns the
// best maxCandidates subjects. Candidates are not cut off at a threshold: weak ones are returned
// too, with the level their score reaches.
GalleryResult Gallery::Identify(const IdentifyRequest &request, const SampleTemplate &probe, std::vector<Candidate> &out,
                                std::int64_t &compared) const {
    out.clear();
    compared = 0;
    if (request.finger < 0 || request.finger > kMaxFingerPosition || request.maxCandidates < 1 || request.level < 1 ||
        request.level > kLevels || request.threads < 0 || request.prefilterPercent < 0 || request.prefilterPercent > 99)
        return GalleryResult::kArgument;
    // The probe is prepared before the lock is taken, so this work does not hold up a writer.
    PreparedSide probeSide;
    if (PrepareSide(probe.feature.data(), true, probeSide) != kCompareOk) return GalleryResult::kNoFinger;
    std::int8_t probeCC[48];
    const bool probeHasCC = ReadCCVector(probe.feature, probeCC);

    const ReadLock lock(*this);
    // Impressions of the probe's position, and of unknown position (which may be that finger).
    std::vector<std::uint32_t> chosen;
    chosen.reserve(entries_.size());
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        const GalleryEntry &e = entries_[k];
        if (e.side.table.empty()) continue;
        if (request.finger == 0 || e.finger == request.finger || e.finger == 0)
            chosen.push_back(static_cast<std::uint32_t>(k));
    }

    // A probe without a vector cannot be ranked by distance, so the prefilter is skipped and all
    // chosen impressions are compared.
    if (request.prefilterPercent > 0 && probeHasCC) {
        // Keep the given share of the impressions with a vector, nearest first (ties by
        // enrolment order); those without one are always compared.
        std::vector<std::pair<int, std::uint32_t>> near;
        std::vector<std::uint32_t> kept;
        for (const std::uint32_t k : chosen) {
            if (entries_[k].hasCC) near.emplace_back(CCDistance(probeCC, entries_[k].cc), k);
            else kept.push_back(k);
        }
        // Rounds up, so at least one is kept whenever there are any: 3 vectors at 10 percent give
        // (30 + 99) / 100 = 1.
        const std::size_t keep = (near.size() * static_cast<std::size_t>(request.prefilterPercent) + 99) / 100;
        // Rounding up can keep them all even below 100 percent: 10 vectors at 99 percent give 1089
        // / 100 = 10. Otherwise nth_element only separates the nearest from the rest, without
        // sorting them. The pairs compare by distance, then by index.
        if (keep < near.size()) {
            std::nth_element(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(keep), near.end());
            near.resize(keep);
        }
        for (const auto &n : near) kept.push_back(n.second);
        // Brings the indices back into enrolment order, which the choice between equal scores
        // below depends on.
        std::sort(kept.begin(), kept.end());
        chosen.swap(kept);
    }

    // scores runs parallel to chosen, and a thread writes only the elements of its own range. The
    // read lock is held until all have finished.
    std::vector<PairScore> scores(chosen.size());
    const bool ok = pool_.Run(chosen.size(), kCompareChunk, ThreadsFor(request.threads, chosen.size(), kCompareChunk),
                                  [&](std::size_t begin, std::size_t end) {
                                      for (std::size_t k = begin; k < end; ++k)
                                          scores[k] = ScorePair(probeSide, entries_[chosen[k]].side, request.level);
                                  });
    if (!ok) return GalleryResult::kMemory;
    compared = static_cast<std::int64_t>(chosen.size());

    // Fusion: a subject's best impression; of equal ones the first enrolled (entries are in
    // enrolment order).
    std::vector<std::int64_t> best(subjects_.size(), -1);
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        // best holds positions in chosen, not in entries_: with chosen = {0, 2, 5}, a value of 2
        // means entry 5. Subjects without a compared impression, removed ones included, stay at -1
        // and are skipped below.
        std::int64_t &b = best[entries_[chosen[k]].subjectSlot];
        if (b < 0 || Better(scores[k], scores[static_cast<std::size_t>(b)])) b = static_cast<std::int64_t>(k);
    }
    // The best K subjects are chosen on their scores alone; only those become candidates.
    struct Ranked {
        int score, pairs;
        std::int64_t subjectId;
        std::size_t slot, k;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(best.size());
    for (std::size_t slot = 0; slot < best.size(); ++slot) {
        if (best[slot] < 0) continue;
        const std::size_t k = static_cast<std::size_t>(best[slot]);
        ranked.push_back(Ranked{scores[k].score, scores[k].pairs, subjects_[slot].id, slot, k});
    }
    // Equal scores and pairs fall back to the lower subject id, so the ranking does not depend on
    // the number of threads.
    const auto order = [](const Ranked &a, const Ranked &b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.pairs != b.pairs) return a.pairs > b.pairs;
        return a.subjectId < b.subjectId;
    };
    const std::size_t k = std::min(ranked.size(), static_cast<std::size_t>(request.maxCandidates));
    // Only the first k places are put in order. k is capped at the number of ranked subjects,
    // which keeps the middle iterator within the vector.
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(k), ranked.end(), order);
    std::vector<Candidate> all;
    all.reserve(k);
    for (std::size_t i = 0; i < k; ++i) {
        const Ranked &r = ranked[i];
        const GalleryEntry &e = entries_[chosen[r.k]];
        all.push_back(Candidate{subjects_[r.slot].name, r.subjectId, r.score, r.pairs, LevelReached(r.score), e.finger,
                                e.impression});
    }
    // The result is handed over only when complete, so a failed search leaves out empty.
    out.swap(all);
    return GalleryResult::kOk;
}

// Compares the probe with one subject's impressions and reports the best of them. Finger 0 accepts
// any position, and impressions of unknown position are compared whatever finger is asked for.
GalleryResult Gallery::Verify(const std::string &subject, int finger, int level, const SampleTemplate &probe,
                              VerifyOutcome &out) const {
    out = VerifyOutcome{};
    if (!ValidSubject(subject) || finger < 0 || finger > kMaxFingerPosition || level < 1 || level > kLevels)
        return GalleryResult::kArgument;
    PreparedSide probeSide;
    if (PrepareSide(probe.feature.data(), true, probeSide) != kCompareOk) return GalleryResult::kNoFinger;
    const ReadLock lock(*this);
    const auto known = slotByName_.find(subject);
    if (known == slotByName_.end()) return GalleryResult::kNotFound;
    PairScore best;
    const GalleryEntry *decided = nullptr;
    for (const GalleryEntry &e : entries_) {
        if (e.subjectSlot != known->second || e.side.table.empty()) continue;
        if (finger != 0 && e.finger != finger && e.finger != 0) continue;
        const PairScore s = ScorePair(probeSide, e.side, level);
        ++out.compared;
        // The first impression compared is taken whatever its score, so decided is set even when
        // that score is no better than the initial value of best.
        if (!decided || Better(s, best)) {
            best = s;
            decided = &e;
        }
    }
    // A known subject also gives kNotFound when none of its impressions fits the finger or can be
    // compared.
    if (!decided) return GalleryResult::kNotFound;
    // The score must exceed the threshold; one equal to it is no match, as in the check of Enroll.
    out.matched = best.score > kSecurityThresholds[level];
    out.score = best.score;
    out.pairs = best.pairs;
    out.finger = decided->finger;
    out.impression = decided->impression;
    return GalleryResult::kOk;
}

// Estimates the memory held by the entries; prepared is a part of total, not an addition to it.
// Subject names and the index by name are not counted.
Gallery::MemoryUse Gallery::Memory() const {
    const ReadLock lock(*this);
    MemoryUse m;
    for (const GalleryEntry &e : entries_) {
        m.prepared += e.side.HeapBytes();
        // A source string with a capacity of up to 15 is taken to lie inside the string object,
        // already covered by sizeof; a longer one adds its buffer and the terminator, so capacity
        // 30 adds 31 bytes.
        m.total += sizeof(GalleryEntry) + e.side.HeapBytes() + e.feature.capacity() +
                   (e.source.capacity() > 15 ? e.source.capacity() + 1 : 0);
    }
    // Reserved but unused places count as well, since Enroll grows the vector well ahead of need.
    m.total += (entries_.capacity() - entries_.size()) * sizeof(GalleryEntry);
    return m;
}

}  // namespace tavrin::search
