/*
 * Keeps a gallery in an SQLite file with tables for settings, subjects and impressions. Open must
 * succeed before the other calls; it tells a gallery from other files by the application id and
 * schema version, and builds the tables in an empty database when creation is allowed. Loads read
 * straight from the tables, while changes run between Begin and Commit and are rolled back on
 * failure. Failures reported through Fail leave their text in error_, which Open hands to its
 * caller. Methods share the one connection and take no lock themselves, so the owner has to keep
 * calls apart.
 */
#include "search/GalleryStore.h"

#include <sqlite3.h>

#include <ctime>
#include <map>

namespace tavrin::search {

namespace {

// The schema of version 1. A subject holds impressions per finger position; the unique key
// keeps impression numbers distinct within a finger.
constexpr const char *kSchema =
    "CREATE TABLE settings("
    "  key TEXT PRIMARY KEY NOT NULL,"
    "  value INTEGER NOT NULL);"
    "CREATE TABLE subjects("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  name TEXT NOT NULL UNIQUE,"
    "  created INTEGER NOT NULL);"
    "CREATE TABLE impressions("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  subject INTEGER NOT NULL REFERENCES subjects(id) ON DELETE CASCADE,"
    "  finger INTEGER NOT NULL CHECK(finger BETWEEN 0 AND 10),"
    "  impression INTEGER NOT NULL CHECK(impression >= 1),"
    "  quality INTEGER NOT NULL,"
    "  source TEXT NOT NULL,"
    "  enrolled INTEGER NOT NULL,"
    "  feature BLOB NOT NULL,"
    "  record BLOB NOT NULL,"
    "  UNIQUE(subject, finger, impression));";

// A prepared statement released on every path.
class Statement {
public:
    // A failed prepare or bind is remembered in ok_: later binds do nothing and Step returns
    // SQLITE_ERROR. Callers can therefore bind a whole row unchecked and test only the result of
    // Step.
    Statement(sqlite3 *db, const char *sql) { ok_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) == SQLITE_OK; }
    ~Statement() { sqlite3_finalize(stmt_); }
    // Two copies would finalize the same statement twice.
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    bool Ok() const { return ok_; }
    sqlite3_stmt *Get() const { return stmt_; }
    void Bind(int i, std::int64_t v) { ok_ = ok_ && sqlite3_bind_int64(stmt_, i, v) == SQLITE_OK; }
    void Bind(int i, const std::string &v) {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so a temporary string may be bound and
        // destroyed before Step runs.
        ok_ = ok_ && sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    void Bind(int i, const std::vector<std::uint8_t> &v) {
        // A zero-length blob is still a blob (never NULL).
        ok_ = ok_ && sqlite3_bind_blob(stmt_, i, v.empty() ? "" : static_cast<const void *>(v.data()),
                                       static_cast<int>(v.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    int Step() { return ok_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    // A statement that has been stepped must be reset before it takes new values. The loops that
    // reuse one statement call this after each row.
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t Int(int c) const { return sqlite3_column_int64(stmt_, c); }
    std::string Text(int c) const {
        const unsigned char *t = sqlite3_column_text(stmt_, c);
        // The text is fetched before its length, so the byte count belongs to the UTF-8 form. NULL
        // reads as an empty string.
        return t ? std::string(reinterpret_cast<const char *>(t), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c)))
                 : std::string();
    }
    std::vector<std::uint8_t> Blob(int c) const {
        const auto *b = static_cast<const std::uint8_t *>(sqlite3_column_blob(stmt_, c));
        const int n = sqlite3_column_bytes(stmt_, c);
        // SQLite returns a null pointer for a zero-length blob, so the pointer is tested along
        // with the size and the result is an empty vector.
        return b && n > 0 ? std::vector<std::uint8_t>(b, b + n) : std::vector<std::uint8_t>();
    }

private:
    sqlite3_stmt *stmt_ = nullptr;
    bool ok_ = false;
};

// Reads the first column of the first row, so it also serves the count query in Open. value is
// left unchanged on failure.
bool IntPragma(sqlite3 *db, const char *sql, std::int64_t &value) {
    Statement s(db, sql);
    if (s.Step() != SQLITE_ROW) return false;
    value = s.Int(0);
    return true;
}

}  // namespace

GalleryStore::~GalleryStore() { Close(); }

void GalleryStore::Close() {
    // The pointer is cleared afterwards, so closing again, as the destructor does after a failed
    // Open, has no effect.
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

// Adds SQLite's message for the latest failure, so it has to run before anything else uses the
// connection. That is why callers store its result first and roll back second. It returns r
// unchanged to allow use in a return statement.
StoreResult GalleryStore::Fail(StoreResult r, const char *what) {
    error_ = what;
    if (db_) {
        error_ += ": ";
        error_ += sqlite3_errmsg(db_);
    }
    return r;
}

// Runs several statements separated by semicolons and stops at the first that fails. What ran
// before it stays done unless a transaction is open around the call.
bool GalleryStore::Exec(const char *sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

StoreResult GalleryStore::Open(const std::string &path, bool create, bool readOnly, std::string &error) {
    // Reopening drops the earlier connection first, so one object never holds two.
    Close();
    readOnly_ = readOnly;
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (create && !readOnly) flags |= SQLITE_OPEN_CREATE;
    // Each gallery serialises its own use of the connection; the full mutex also guards it.
    flags |= SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    StoreResult r = StoreResult::kOk;
    // SQLite normally supplies a connection even when opening fails. Fail takes the message from
    // it, and the Close at the end releases it.
    if (rc != SQLITE_OK) {
        r = Fail(StoreResult::kIo, "cannot open the gallery");
    } else {
        // Waits up to 5000 ms for a lock held by another connection before a statement fails as
        // busy.
        sqlite3_busy_timeout(db_, 5000);
        std::int64_t appId = 0, version = 0, objects = 0;
        // Opening does not yet read the file, so a file that is no database shows up here as
        // SQLITE_NOTADB. All three values must be 0 for a new gallery: a database of another
        // program may well have both ids at 0, and its tables then keep the schema from being
        // written into it.
        if (!IntPragma(db_, "PRAGMA application_id", appId) || !IntPragma(db_, "PRAGMA user_version", version) ||
            !IntPragma(db_, "SELECT count(*) FROM sqlite_master", objects)) {
            const int code = sqlite3_errcode(db_);
            r = Fail(code == SQLITE_NOTADB ? StoreResult::kNotGallery : StoreResult::kIo, "cannot read the gallery");
        } else if (appId == 0 && version == 0 && objects == 0) {
            // An empty database: a new gallery.
            if (readOnly || !create) r = Fail(StoreResult::kNotGallery, "the file holds no gallery");
            else r = CreateSchema();
        } else if (appId != kApplicationId) {
            r = Fail(StoreResult::kNotGallery, "the file is not a gallery");
        } else if (version > kSchemaVersion || version < 1) {
            // Versions from 1 up to kSchemaVersion are accepted.
            r = Fail(StoreResult::kNotGallery, "the gallery has a schema this version cannot read");
        }
        if (r == StoreResult::kOk && !readOnly && !Exec("PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL"))
            r = Fail(StoreResult::kIo, "cannot configure the gallery");
    }
    // The text is copied out before closing. After a failure db_ is null and the object can be
    // opened again.
    if (r != StoreResult::kOk) {
        error = error_;
        Close();
    }
    return r;
}

StoreResult GalleryStore::CreateSchema() {
    // The journal mode cannot be switched to WAL inside a transaction, so this comes before Begin.
    // The mode is stored in the file and holds for later openings.
    if (!Exec("PRAGMA journal_mode=WAL")) return Fail(StoreResult::kIo, "cannot set the journal mode");
    if (Begin() != StoreResult::kOk) return StoreResult::kIo;
    // The pragmas take constants only; the version numbers are our own.
    const std::string pragmas = "PRAGMA application_id=" + std::to_string(kApplicationId) +
                                "; PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
    // Tables, ids and default settings are committed together. If creation stops halfway, the
    // rollback leaves an empty database with both ids at 0, which a later Open with create again
    // takes for a new gallery.
    if (!Exec(kSchema) || !Exec(pragmas.c_str())) {
        const StoreResult r = Fail(StoreResult::kIo, "cannot create the gallery");
        Rollback();
        return r;
    }
    if (SaveSettingsInTransaction(StoreSettings{}) != StoreResult::kOk) {
        Rollback();
        return StoreResult::kIo;
    }
    return Commit();
}

StoreResult GalleryStore::Begin() {
    // IMMEDIATE takes the write lock at once, so a wait for another writer happens here and not
    // halfway through the changes. Transactions do not nest: a second Begin before Commit or
    // Rollback fails.
    if (!Exec("BEGIN IMMEDIATE")) return Fail(StoreResult::kIo, "cannot start a transaction");
    return StoreResult::kOk;
}

StoreResult GalleryStore::Commit() {
    if (!Exec("COMMIT")) {
        const StoreResult r = Fail(StoreResult::kIo, "cannot commit");
        // A failed COMMIT can leave the transaction open, which would make the next Begin fail.
        Rollback();
        return r;
    }
    return StoreResult::kOk;
}

void GalleryStore::Rollback() {
    // SQLite ends the transaction by itself on some errors, such as a full disk. Autocommit is
    // then on again, and there is nothing left to roll back.
    if (db_ && !sqlite3_get_autocommit(db_)) Exec("ROLLBACK");
}

// Expects the caller to have begun a transaction and leaves commit or rollback to it. CreateSchema
// and SaveSettings share it. The key is the primary key, so an existing row is replaced, not
// doubled.
StoreResult GalleryStore::SaveSettingsInTransaction(const StoreSettings &settings) {
    Statement s(db_, "INSERT OR REPLACE INTO settings(key, value) VALUES(?1, ?2)");
    const std::pair<const char *, int> values[] = {{"max_impressions", settings.maxImpressions},
                                                   {"quality_threshold", settings.qualityThreshold},
                                                   {"check_level", settings.checkLevel}};
    for (const auto &[key, value] : values) {
        s.Bind(1, std::string(key));
        s.Bind(2, value);
        if (s.Step() != SQLITE_DONE) return Fail(StoreResult::kIo, "cannot write the settings");
        s.Reset();
    }
    return StoreResult::kOk;
}

StoreResult GalleryStore::LoadSettings(StoreSettings &settings) {
    Statement s(db_, "SELECT key, value FROM settings");
    if (!s.Ok()) return Fail(StoreResult::kNotGallery, "cannot read the settings");
    // Starts from the defaults, so a key absent from the table keeps its default and an unknown
    // key is ignored.
    StoreSettings out;
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        const std::string key = s.Text(0);
        const std::int64_t v = s.Int(1);
        // Keeps the cast to int within range. A stored 5000000 is skipped and that setting stays
        // at its default.
        if (v < -1000000 || v > 1000000) continue;
        if (key == "max_impressions") out.maxImpressions = static_cast<int>(v);
        else if (key == "quality_threshold") out.qualityThreshold = static_cast<int>(v);
        else if (key == "check_level") out.checkLevel = static_cast<int>(v);
    }
    if (rc != SQLITE_DONE) return Fail(StoreResult::kIo, "cannot read the settings");
    // Assigned only after the last row was read, so a failure leaves the caller's settings as they
    // were.
    settings = out;
    return StoreResult::kOk;
}

StoreResult GalleryStore::SaveSettings(const StoreSettings &settings) {
    if (readOnly_) return StoreResult::kReadOnly;
    if (Begin() != StoreResult::kOk) return StoreResult::kIo;
    if (SaveSettingsInTransaction(settings) != StoreResult::kOk) {
        Rollback();
        return StoreResult::kIo;
    }
    return Commit();
}

// Rows arrive by ascending id, the enrolment order in which the gallery keeps its entries. If
// reading fails midway, out holds the rows read so far, so it may be used only on kOk.
StoreResult GalleryStore::LoadAll(std::vector<StoredImpression> &out) {
    out.clear();
    Statement s(db_,
                "SELECT i.id, i.subject, s.name, i.finger, i.impression, i.quality, i.source, i.enrolled, i.feature, "
                "i.record FROM impressions i JOIN subjects s ON s.id = i.subject "
                "ORDER BY i.id");
    if (!s.Ok()) return Fail(StoreResult::kNotGallery, "cannot read the impressions");
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        StoredImpression m;
        m.id = s.Int(0);
        m.subjectId = s.Int(1);
        m.subjectName = s.Text(2);
        m.finger = static_cast<int>(s.Int(3));
        m.impression = static_cast<int>(s.Int(4));
        m.quality = static_cast<int>(s.Int(5));
        m.source = s.Text(6);
        m.enrolledAt = s.Int(7);
        m.feature = s.Blob(8);
        m.record = s.Blob(9);
        out.push_back(std::move(m));
    }
    if (rc != SQLITE_DONE) return Fail(StoreResult::kIo, "cannot read the impressions");
    return StoreResult::kOk;
}

// Adds one impression inside the caller's transaction and fills in what was open in the record:
// the time if it was 0, the subject id if it was 0, and the new row id.
StoreResult GalleryStore::InsertOne(StoredImpression &in) {
    if (in.enrolledAt == 0) in.enrolledAt = static_cast<std::int64_t>(std::time(nullptr));
    if (in.subjectId == 0) {
        Statement find(db_, "SELECT id FROM subjects WHERE name = ?1");
        find.Bind(1, in.subjectName);
        const int rc = find.Step();
        // A known name gives its existing id. SQLITE_DONE means no such row, so the subject is
        // added; anything else is a real failure and must not lead to an insert.
        if (rc == SQLITE_ROW) {
            in.subjectId = find.Int(0);
        } else if (rc == SQLITE_DONE) {
            Statement add(db_, "INSERT INTO subjects(name, created) VALUES(?1, ?2)");
            add.Bind(1, in.subjectName);
            add.Bind(2, in.enrolledAt);
            if (add.Step() != SQLITE_DONE) return Fail(StoreResult::kIo, "cannot add the subject");
            // The connection remembers only its latest insert, so the id must be taken before the
            // impression is added.
            in.subjectId = sqlite3_last_insert_rowid(db_);
        } else {
            return Fail(StoreResult::kIo, "cannot look up the subject");
        }
    }
    Statement s(db_,
                "INSERT INTO impressions(subject, finger, impression, quality, source, enrolled, feature, record) "
                "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    s.Bind(1, in.subjectId);
    s.Bind(2, in.finger);
    s.Bind(3, in.impression);
    s.Bind(4, in.quality);
    s.Bind(5, in.source);
    s.Bind(6, in.enrolledAt);
    s.Bind(7, in.feature);
    s.Bind(8, in.record);
    // The unique key acts here: a second impression 2 for the same subject and finger is refused
    // and reported as kIo.
    if (s.Step() != SQLITE_DONE) return Fail(StoreResult::kIo, "cannot add the impression");
    in.id = sqlite3_last_insert_rowid(db_);
    return StoreResult::kOk;
}

StoreResult GalleryStore::Insert(StoredImpression &in, std::int64_t replaceId) {
    if (readOnly_) return StoreResult::kReadOnly;
    if (Begin() != StoreResult::kOk) return StoreResult::kIo;
    // An id of 0 means nothing is replaced. The old row goes first because the new one may take
    // over its impression number, which the unique key would refuse while both exist. One
    // transaction covers both steps, so a failed insert brings the old impression back.
    if (replaceId != 0) {
        Statement del(db_, "DELETE FROM impressions WHERE id = ?1");
        del.Bind(1, replaceId);
        if (del.Step() != SQLITE_DONE) {
            const StoreResult r = Fail(StoreResult::kIo, "cannot replace the impression");
            Rollback();
            return r;
        }
    }
    // InsertOne may have stored the id of a subject just created. A rollback removes that subject,
    // so the earlier value is restored, and a retry looks the name up again.
    const std::int64_t subjectBefore = in.subjectId;
    const StoreResult r = InsertOne(in);
    if (r != StoreResult::kOk) {
        Rollback();
        in.subjectId = subjectBefore;
        return r;
    }
    const StoreResult c = Commit();
    if (c != StoreResult::kOk) in.subjectId = subjectBefore;
    return c;
}

StoreResult GalleryStore::InsertMany(std::vector<StoredImpression> &items) {
    if (readOnly_) return StoreResult::kReadOnly;
    if (Begin() != StoreResult::kOk) return StoreResult::kIo;
    // Subject ids by name, so 100 impressions of one new subject need one lookup instead of 100.
    std::map<std::string, std::int64_t> made;
    for (StoredImpression &in : items) {
        if (in.subjectId == 0) {
            const auto it = made.find(in.subjectName);
            if (it != made.end()) in.subjectId = it->second;
        }
        const StoreResult r = InsertOne(in);
        if (r != StoreResult::kOk) {
            // One bad item undoes the whole batch, including the items before it.
            Rollback();
            return r;
        }
        made[in.subjectName] = in.subjectId;
    }
    return Commit();
}

StoreResult GalleryStore::LoadRecord(std::int64_t id, std::vector<std::uint8_t> &record) {
    Statement s(db_, "SELECT record FROM impressions WHERE id = ?1");
    s.Bind(1, id);
    const int rc = s.Step();
    // Finishing without a row means no impression has this id. That is an ordinary answer, so no
    // error text is set.
    if (rc == SQLITE_DONE) return StoreResult::kNotFound;
    if (rc != SQLITE_ROW) return Fail(StoreResult::kIo, "cannot read the record");
    record = s.Blob(0);
    return StoreResult::kOk;
}

StoreResult GalleryStore::Delete(const std::vector<std::int64_t> &ids) {
    if (readOnly_) return StoreResult::kReadOnly;
    if (Begin() != StoreResult::kOk) return StoreResult::kIo;
    Statement del(db_, "DELETE FROM impressions WHERE id = ?1");
    // An id without a row is no error: the DELETE completes and removes nothing. A real failure
    // undoes the removals made before it.
    for (const std::int64_t id : ids) {
        del.Bind(1, id);
        if (del.Step() != SQLITE_DONE) {
            const StoreResult r = Fail(StoreResult::kIo, "cannot remove the impression");
            Rollback();
            return r;
        }
        del.Reset();
    }
    // Drops subjects left without impressions, in the same transaction. If a subject had two
    // impressions and both were removed, its row goes too; with one remaining it stays.
    // AUTOINCREMENT does not reuse ids, so the same name enrolled later gets a new one.
    if (!Exec("DELETE FROM subjects WHERE id NOT IN (SELECT subject FROM impressions)")) {
        const StoreResult r = Fail(StoreResult::kIo, "cannot remove the subject");
        Rollback();
        return r;
    }
    return Commit();
}

}  // namespace tavrin::search
