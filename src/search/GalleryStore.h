// The gallery's database file: one SQLite database holding the settings, the subjects and
// their impressions. Every statement binds its values (no SQL is ever built from input);
// every change is one transaction, so a process killed at any point leaves either the whole
// change or none of it. The journal is a write-ahead log; synchronous=NORMAL keeps every
// committed change across a crash of the process (a power loss may lose the last commits but
// never leaves a broken file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace tavrin::search {

// The schema version this code writes and reads (PRAGMA user_version), and the application id
// that marks a gallery file ("TVGL").
constexpr int kSchemaVersion = 1;
constexpr std::int32_t kApplicationId = 0x5456474C;

struct StoreSettings {
    int maxImpressions = 3;
    int qualityThreshold = 40;
    int checkLevel = 5;
};

// One stored impression.
struct StoredImpression {
    std::int64_t id = 0;         // row id: enrolment order, never reused
    std::int64_t subjectId = 0;  // the subject's row id: the subject's enrolment order
    std::string subjectName;
    int finger = 0;
    int impression = 0;
    int quality = -1;
    std::string source;
    std::int64_t enrolledAt = 0;
    std::vector<std::uint8_t> feature;  // FeatureTemplate
    std::vector<std::uint8_t> record;   // ISO/IEC 19794-2 record
};

enum class StoreResult { kOk, kIo, kNotGallery, kReadOnly, kNotFound };

class GalleryStore {
public:
    GalleryStore() = default;
    ~GalleryStore();
    GalleryStore(const GalleryStore &) = delete;
    GalleryStore &operator=(const GalleryStore &) = delete;

    // Opens (and with create, makes) the gallery file. A new file gets the schema and the
    // default settings; an existing one is only read here.
    StoreResult Open(const std::string &path, bool create, bool readOnly, std::string &error);
    void Close();
    bool ReadOnly() const { return readOnly_; }

    StoreResult LoadSettings(StoreSettings &settings);
    StoreResult SaveSettings(const StoreSettings &settings);
    // Every impression with its subject, in enrolment order.
    StoreResult LoadAll(std::vector<StoredImpression> &out);

    // Adds one impression (creating its subject when subjectId is 0) and, when replaceId is
    // not 0, deletes that impression in the same transaction. Fills in.id, in.subjectId and
    // in.enrolledAt (when 0).
    StoreResult Insert(StoredImpression &in, std::int64_t replaceId);
    // The same for many impressions in one transaction (subjects looked up or made by name).
    StoreResult InsertMany(std::vector<StoredImpression> &items);
    // Deletes the impressions with these ids and every subject left without impressions, in
    // one transaction.
    StoreResult Delete(const std::vector<std::int64_t> &ids);
    // The stored ISO/IEC 19794-2 record of one impression.
    StoreResult LoadRecord(std::int64_t id, std::vector<std::uint8_t> &record);

    const std::string &LastError() const { return error_; }

private:
    StoreResult Fail(StoreResult r, const char *what);
    bool Exec(const char *sql);
    StoreResult CreateSchema();
    StoreResult SaveSettingsInTransaction(const StoreSettings &settings);
    StoreResult InsertOne(StoredImpression &in);
    StoreResult Begin();
    StoreResult Commit();
    void Rollback();

    sqlite3 *db_ = nullptr;
    bool readOnly_ = false;
    std::string error_;
};

}  // namespace tavrin::search
