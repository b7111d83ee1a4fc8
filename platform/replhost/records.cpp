// The records file (see records.h).
#include "records.h"

#include <cstdio>

namespace replhost {
namespace {

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS notes("
    " name TEXT PRIMARY KEY NOT NULL,"
    " oid INTEGER NOT NULL,"
    " path TEXT NOT NULL,"
    " size INTEGER NOT NULL,"
    " mtime INTEGER NOT NULL,"
    " hash INTEGER NOT NULL)";

bool SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// One prepared statement, finalized on every path out.
struct Statement {
  sqlite3_stmt* s = nullptr;
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
  ~Statement() { sqlite3_finalize(s); }
};

}  // namespace

Records::~Records() { Close(); }

void Records::Close() {
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

bool Records::OpenFile(const std::string& path, std::string* error) {
  Close();
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    return SetError(error, sqlite3_errmsg(db_));
  sqlite3_busy_timeout(db_, 5000);
  // Everything is checked before anything is written, so a file that is not ours is set aside as
  // it was.
  char* msg = nullptr;
  int rc = SQLITE_OK;
  {
    Statement check(db_, "PRAGMA quick_check");
    const unsigned char* verdict = nullptr;
    if (check.s && sqlite3_step(check.s) == SQLITE_ROW) verdict = sqlite3_column_text(check.s, 0);
    if (!verdict || std::string(reinterpret_cast<const char*>(verdict)) != "ok") rc = SQLITE_CORRUPT;
  }
  if (rc == SQLITE_OK) rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, &msg);
  // The schema must be ours: a table of another shape would only fail later, note by note.
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(db_, "SELECT name, oid, path, size, mtime, hash FROM notes LIMIT 0", nullptr, nullptr, &msg);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    std::string text = msg ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    Close();
    return SetError(error, text);
  }
  return true;
}

bool Records::Open(const std::string& dir, std::string* error) {
  const std::string path = dir + "/" + kRecordsFile;
  std::string first;
  if (OpenFile(path, &first)) return true;
  const std::string aside = path + ".damaged";
  if (std::rename(path.c_str(), aside.c_str()) != 0)
    return SetError(error, "the records file " + path + " cannot be used (" + first + ")");
  std::remove((path + "-wal").c_str());
  std::remove((path + "-shm").c_str());
  fprintf(stderr, "replhost: the records file %s was damaged (%s); it was set aside as %s\n", path.c_str(),
          first.c_str(), aside.c_str());
  return OpenFile(path, error);
}

bool Records::Load(std::map<std::string, Record>& out, std::string* error) {
  out.clear();
  if (!db_) return SetError(error, "the records file is not open");
  Statement q(db_, "SELECT name, oid, path, size, mtime, hash FROM notes");
  if (!q.s) return SetError(error, sqlite3_errmsg(db_));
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
    out[r.name] = r;
  }
  if (rc != SQLITE_DONE) return SetError(error, sqlite3_errmsg(db_));
  return true;
}

bool Records::Put(const Record& r, std::string* error) {
  if (!db_) return SetError(error, "the records file is not open");
  Statement q(db_, "INSERT OR REPLACE INTO notes(name, oid, path, size, mtime, hash) VALUES(?,?,?,?,?,?)");
  if (!q.s) return SetError(error, sqlite3_errmsg(db_));
  sqlite3_bind_text(q.s, 1, r.name.data(), static_cast<int>(r.name.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(q.s, 2, r.oid);
  sqlite3_bind_text(q.s, 3, r.devicePath.data(), static_cast<int>(r.devicePath.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(q.s, 4, r.size);
  sqlite3_bind_int64(q.s, 5, r.mtimeNs);
  sqlite3_bind_int64(q.s, 6, static_cast<sqlite3_int64>(r.hash));
  if (sqlite3_step(q.s) != SQLITE_DONE) return SetError(error, sqlite3_errmsg(db_));
  return true;
}

bool Records::Erase(const std::string& name, std::string* error) {
  if (!db_) return SetError(error, "the records file is not open");
  Statement q(db_, "DELETE FROM notes WHERE name = ?");
  if (!q.s) return SetError(error, sqlite3_errmsg(db_));
  sqlite3_bind_text(q.s, 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(q.s) != SQLITE_DONE) return SetError(error, sqlite3_errmsg(db_));
  return true;
}

}  // namespace replhost
