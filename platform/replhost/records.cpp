// The records file (see records.h).
//   schema    the tables, and the columns later versions added
//   open      checking a file before anything is written, setting a damaged one aside
//   records   load, put, erase, transactions, the device identity
#include "records.h"

#include <sys/statvfs.h>

#include <cstdio>

namespace replhost {
namespace {

// ---- schema ----
const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS notes("
    " name TEXT PRIMARY KEY NOT NULL,"
    " oid INTEGER NOT NULL,"
    " path TEXT NOT NULL,"
    " size INTEGER NOT NULL,"
    " mtime INTEGER NOT NULL,"
    " hash INTEGER NOT NULL,"
    " inode INTEGER NOT NULL DEFAULT 0,"
    " pending INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)";

// Columns a records file of an earlier version lacks; added with their defaults.
const char* const kAddedColumns[] = {"inode", "pending"};

// One prepared statement, finalized on every path out.
struct Statement {
  // Stays null when the SQL cannot be prepared, so callers test it before binding or stepping.
  // Finalizing null does nothing, which keeps the destructor correct in that case too.
  sqlite3_stmt* s = nullptr;
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
  ~Statement() { sqlite3_finalize(s); }
};

RecordsFailure Classify(int rc) {
  // The low byte of an extended code is its primary code. For example, 4874 (the shared-memory
  // file could not grow) & 0xFF = 10, SQLITE_IOERR, which falls to the default and gives Io.
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return RecordsFailure::None;
    case SQLITE_FULL:
      return RecordsFailure::Full;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_ERROR:  // a table of another shape, or SQL that does not fit the file
    case SQLITE_SCHEMA:
    case SQLITE_MISMATCH:
      return RecordsFailure::Damaged;
    default:  // I/O, permissions, locks, memory: nothing said about the file itself
      return RecordsFailure::Io;
  }
}

}  // namespace

const char* RecordsFailureWords(RecordsFailure f) {
  switch (f) {
    case RecordsFailure::Full:
      return "the desktop disk is full";
    case RecordsFailure::Io:
      return "the desktop disk could not be read or written";
    default:
      return "";
  }
}

Records::~Records() { Close(); }

void Records::Close() {
  for (sqlite3_stmt** slot : {&put_, &erase_}) {
    sqlite3_finalize(*slot);
    *slot = nullptr;
  }
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  inTransaction_ = false;
}

// Call this straight after the failing call and before Close: it reads the connection's last
// error, which the next SQLite call may replace. It returns false so that callers can return its
// result directly.
bool Records::Fail(std::string* error, const std::string& what) {
  const int rc = db_ ? sqlite3_extended_errcode(db_) : SQLITE_CANTOPEN;
  failure_ = Classify(rc);
  // A failure for which SQLite holds no error code counts as Io, not Damaged, because Damaged
  // would make Open set the file aside.
  if (failure_ == RecordsFailure::None) failure_ = RecordsFailure::Io;
  if (error) *error = what.empty() ? std::string(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)) : what;
  return false;
}

// The other methods call this with empty SQL when db_ is null, to get the same "not open" failure
// and message.
bool Records::Exec(const char* sql, std::string* error) {
  if (!db_) {
    failure_ = RecordsFailure::Io;
    if (error) *error = "the records file is not open";
    return false;
  }
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return Fail(error, "");
  return true;
}

// ---- open ----
bool Records::OpenFile(const std::string& path, std::string* error) {
  Close();
  failure_ = RecordsFailure::None;
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    // A failed open usually still leaves a handle carrying the error, so the error is read first
    // and the handle released after.
    Fail(error, "");
    Close();
    return false;
  }
  sqlite3_extended_result_codes(db_, 1);
  // Another connection's lock is waited for up to 5 seconds. After that the busy code classifies
  // as Io, so a file merely in use is not set aside.
  sqlite3_busy_timeout(db_, 5000);
  // Everything is checked before anything is written, so a file that is not ours is set aside as
  // it was.
  int checkRc = SQLITE_OK;
  std::string verdict;
  {
    // A sound file answers with the single row "ok"; otherwise the first row describes a problem.
    // The inner block finalizes the statement before any Close below.
    Statement check(db_, "PRAGMA quick_check");
    checkRc = check.s ? sqlite3_step(check.s) : sqlite3_errcode(db_);
    const unsigned char* v = checkRc == SQLITE_ROW ? sqlite3_column_text(check.s, 0) : nullptr;
    if (v) verdict = reinterpret_cast<const char*>(v);
  }
  if (checkRc != SQLITE_ROW) {
    Fail(error, "");
    Close();
    return false;
  }
  // Here SQLite reported the damage as an ordinary row, not as an error code. Fail would therefore
  // arrive at Io, so the failure is set by hand.
  if (verdict != "ok") {
    failure_ = RecordsFailure::Damaged;
    if (error) *error = verdict.empty() ? "the check found damage" : verdict;
    Close();
    return false;
  }
  // The schema must be ours: a table of another shape would only fail later, note by note.
  bool exists = false;
  {
    Statement q(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'notes'");
    exists = q.s && sqlite3_step(q.s) == SQLITE_ROW;
  }
  // LIMIT 0 reads no rows but still makes SQLite resolve every column, so a missing one fails as
  // SQLITE_ERROR, which is Damaged. inode and pending are left out of the list because an older
  // file may rightly lack them.
  bool ok = !exists || Exec("SELECT name, oid, path, size, mtime, hash FROM notes LIMIT 0", error);
  ok = ok && Exec(kSchema, error);
  for (const char* column : kAddedColumns) {
    if (!ok) break;
    const std::string probe = std::string("SELECT ") + column + " FROM notes LIMIT 0";
    // Runs outside Exec because a missing column is an expected answer here and must not touch
    // failure_ or the caller's message. A table just created from kSchema passes both probes.
    if (sqlite3_exec(db_, probe.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      const std::string add = std::string("ALTER TABLE notes ADD COLUMN ") + column + " INTEGER NOT NULL DEFAULT 0";
      ok = Exec(add.c_str(), error);
    }
  }
  ok = ok && Exec("PRAGMA journal_mode=WAL", error);
  if (!ok) {
    // Close leaves failure_ alone, so Open can still choose by it.
    Close();
    return false;
  }
  return true;
}

bool Records::Open(const std::string& dir, std::string* error) {
  const std::string path = dir + "/" + kRecordsFile;
  std::string first;
  if (OpenFile(path, &first)) return true;
  // A full disk or an I/O error is not damage: the file and its history stay as they are. SQLite
  // meets a full disk as an I/O error when its shared-memory file cannot grow.
  struct statvfs fs;
  if (failure_ == RecordsFailure::Io && statvfs(dir.c_str(), &fs) == 0 && fs.f_bavail == 0)
    failure_ = RecordsFailure::Full;
  if (failure_ != RecordsFailure::Damaged) {
    if (error) *error = std::string(RecordsFailureWords(failure_)) + " (" + first + ")";
    return false;
  }
  const std::string aside = path + ".damaged";
  // rename replaces an earlier ".damaged" file, so only the latest one is kept.
  if (std::rename(path.c_str(), aside.c_str()) != 0) {
    failure_ = RecordsFailure::Io;
    if (error) *error = "the records file " + path + " cannot be used (" + first + ")";
    return false;
  }
  // These side files belong to the database just moved away and must not be found beside the new
  // one.
  std::remove((path + "-wal").c_str());
  std::remove((path + "-shm").c_str());
  fprintf(stderr, "replhost: the records file %s was damaged (%s); it was set aside as %s\n", path.c_str(),
          first.c_str(), aside.c_str());
  return OpenFile(path, error);
}

// ---- records ----
bool Records::Load(std::map<std::string, Record>& out, std::string* error) {
  out.clear();
  if (!db_) return Exec("", error);
  // In the map's own order (BINARY is byte order, as std::string compares), so each record goes
  // in at the end.
  Statement q(db_, "SELECT name, oid, path, size, mtime, hash, inode, pending FROM notes ORDER BY name");
  if (!q.s) return Fail(error, "");
  int rc;
  while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
    Record r;
    const unsigned char* name = sqlite3_column_text(q.s, 0);
    const unsigned char* path = sqlite3_column_text(q.s, 2);
    r.name = name ? reinterpret_cast<const char*>(name) : "";
    r.oid = static_cast<uint32_t>(sqlite3_column_int64(q.s, 1));
    r.devicePath = path ? reinterpret_cast<const char*>(path) : "";
    r.size = sqlite3_column_int64(q.s, 3);
    r.mtimeNs = sqlite3_column_int64(q.s, 4);
    r.hash = static_cast<uint64_t>(sqlite3_column_int64(q.s, 5));
    r.inode = static_cast<uint64_t>(sqlite3_column_int64(q.s, 6));
    r.pending = sqlite3_column_int64(q.s, 7) != 0;
    out.insert_or_assign(out.end(), r.name, std::move(r));
  }
  if (rc != SQLITE_DONE) return Fail(error, "");
  return true;
}

sqlite3_stmt* Records::Prepared(sqlite3_stmt*& slot, const char* sql) {
  if (!slot && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr) != SQLITE_OK) {
    sqlite3_finalize(slot);
    slot = nullptr;
  }
  return slot;
}

namespace {
// Runs a prepared statement once and makes it ready for the next use.
bool StepOnce(sqlite3_stmt* s) {
  const bool done = sqlite3_step(s) == SQLITE_DONE;
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  return done;
}
}  // namespace

bool Records::Put(const Record& r, std::string* error) {
  if (!db_) return Exec("", error);
  sqlite3_stmt* q = Prepared(put_,
                             "INSERT OR REPLACE INTO notes(name, oid, path, size, mtime, hash, inode, pending) "
                             "VALUES(?,?,?,?,?,?,?,?)");
  if (!q) return Fail(error, "");
  sqlite3_bind_text(q, 1, r.name.data(), static_cast<int>(r.name.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(q, 2, r.oid);
  sqlite3_bind_text(q, 3, r.devicePath.data(), static_cast<int>(r.devicePath.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(q, 4, r.size);
  sqlite3_bind_int64(q, 5, r.mtimeNs);
  sqlite3_bind_int64(q, 6, static_cast<sqlite3_int64>(r.hash));
  sqlite3_bind_int64(q, 7, static_cast<sqlite3_int64>(r.inode));
  sqlite3_bind_int64(q, 8, r.pending ? 1 : 0);
  if (!StepOnce(q)) return Fail(error, "");
  return true;
}

bool Records::Erase(const std::string& name, std::string* error) {
  if (!db_) return Exec("", error);
  sqlite3_stmt* q = Prepared(erase_, "DELETE FROM notes WHERE name = ?");
  if (!q) return Fail(error, "");
  sqlite3_bind_text(q, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  if (!StepOnce(q)) return Fail(error, "");
  return true;
}

bool Records::Identity(std::string& id, std::string* error) {
  id.clear();
  if (!db_) return Exec("", error);
  Statement q(db_, "SELECT value FROM meta WHERE key = 'device'");
  if (!q.s) return Fail(error, "");
  int rc = sqlite3_step(q.s);
  if (rc == SQLITE_ROW) {
    const unsigned char* v = sqlite3_column_text(q.s, 0);
    id = v ? reinterpret_cast<const char*>(v) : "";
    return true;
  }
  // No row is not an error: id stays empty and the call succeeds.
  if (rc != SQLITE_DONE) return Fail(error, "");
  return true;
}

bool Records::StartOver(const std::string& id, std::string* error) {
  // Inside a caller's transaction this neither commits nor rolls back; the caller decides what
  // becomes of the changes, even after a failure.
  const bool outer = !inTransaction_;
  if (outer && !Begin(error)) return false;
  bool ok = Exec("DELETE FROM notes", error);
  if (ok) {
    Statement q(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES('device', ?)");
    ok = q.s != nullptr;
    if (ok) {
      sqlite3_bind_text(q.s, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
      ok = sqlite3_step(q.s) == SQLITE_DONE;
    }
    // Must come before the ROLLBACK below, which would replace the connection's error.
    if (!ok) Fail(error, "");
  }
  if (!ok) {
    if (outer) {
      // Bypasses Exec so that failure_ and the message keep the first cause.
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      inTransaction_ = false;
    }
    return false;
  }
  return outer ? Commit(error) : true;
}

bool Records::Begin(std::string* error) {
  // IMMEDIATE takes the write lock now, so a competing writer shows up here and not halfway
  // through a group of changes.
  if (!Exec("BEGIN IMMEDIATE", error)) return false;
  inTransaction_ = true;
  return true;
}

bool Records::Commit(std::string* error) {
  if (!inTransaction_) return true;
  if (!Exec("COMMIT", error)) {
    // A commit that failed leaves the transaction open: give it up, the file keeps its last commit.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    inTransaction_ = false;
    return false;
  }
  inTransaction_ = false;
  return true;
}

}  // namespace replhost
