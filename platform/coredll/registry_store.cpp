// The registry's database.
//
//   Connection  open (WAL, busy timeout, schema), fork and device switch, setting a damaged file aside
//   Statements  the per-connection cache and the retry that follows setting a file aside
//   Keys        walk and create paths, liveness, delete a tree
//   Values      get, set, delete
//   Listing     subkeys and values by index
#include "registry_store.h"

#include <errno.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

#include "internal.h"
#include "wcs16.h"
#include "winbase.h"
#include "winerror.h"

namespace coredll::reg {
namespace {

// ---- Connection ----

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
    " name BLOB NOT NULL, fold BLOB NOT NULL, written INTEGER NOT NULL DEFAULT 0, UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals(key INTEGER NOT NULL, name BLOB NOT NULL, fold BLOB NOT NULL,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, fold)) WITHOUT ROWID;"
    "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES"
    " (1, 0, X'', X'01'), (2, 0, X'', X'02'), (3, 0, X'', X'03');";

std::mutex g_lock;
sqlite3* g_db = nullptr;
pid_t g_pid = 0;
std::map<const char*, sqlite3_stmt*> g_stmts;
bool g_damaged = false;  // a statement of this call met a damaged file

void Drop(bool close) {
  for (auto& [sql, stmt] : g_stmts)
    if (close) sqlite3_finalize(stmt);
  g_stmts.clear();
  if (g_db && close) sqlite3_close(g_db);
  g_db = nullptr;
}

void CloseDb() {
  std::lock_guard<std::mutex> hold(g_lock);
  Drop(g_pid == getpid());
}

[[maybe_unused]] const bool g_registered = (RegisterDeviceReset(CloseDb), true);

bool IsDamage(int rc) {
  rc &= 0xff;
  return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

// Moves registry.db (with its journal files) to the first free registry.db.damaged-<n>, so that the
// device keeps working with a new registry and the old file stays for whoever wants to look at it.
void SetAside() {
  Drop(g_pid == getpid());
  std::string path = DeviceStatePath("registry.db");
  struct stat st;
  for (int n = 1; n < 100000; ++n) {
    std::string target = path + ".damaged-" + std::to_string(n);
    if (lstat(target.c_str(), &st) == 0) continue;
    if (rename(path.c_str(), target.c_str()) != 0 && errno != ENOENT) return;
    rename((path + "-wal").c_str(), (target + "-wal").c_str());
    rename((path + "-shm").c_str(), (target + "-shm").c_str());
    std::u16string line = u"registry: damaged registry.db set aside as registry.db.damaged-" +
                          qrt::FromUtf8(std::to_string(n)) + u"; a new registry was started\n";
    OutputDebugStringW(line.c_str());
    return;
  }
}

// Opens the connection; null when the file cannot be opened even after setting it aside.
sqlite3* Db() {
  if (g_db && g_pid != getpid()) Drop(false);  // the parent's connection is not ours to use or close
  if (g_db) return g_db;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string path = DeviceStatePath("registry.db");
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_busy_timeout(db, 5000);
      sqlite3_extended_result_codes(db, 1);
      rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
      // With WAL, NORMAL still keeps every committed write when a process dies; only a power loss
      // may take the last ones back.
      if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) {
      g_db = db;
      g_pid = getpid();
      return g_db;
    }
    if (db) sqlite3_close(db);
    // Only a file that is not a database (or a broken one) is set aside; a busy or unreadable one is
    // left for the next call, since another process may be holding it.
    if (!IsDamage(rc) && rc != SQLITE_CANTOPEN) return nullptr;
    if (rc == SQLITE_CANTOPEN) {
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    }
    g_pid = getpid();
    SetAside();
  }
  return nullptr;
}

// ---- Statements ----

LONG ErrorOf(int rc) {
  if (IsDamage(rc)) g_damaged = true;
  if ((rc & 0xff) == SQLITE_NOMEM) return ERROR_NOT_ENOUGH_MEMORY;
  return ERROR_BADDB;
}

// A cached statement, reset and with its bindings cleared; null after a failure (the code in *err).
sqlite3_stmt* Stmt(const char* sql, LONG* err) {
  auto it = g_stmts.find(sql);
  if (it != g_stmts.end()) {
    sqlite3_reset(it->second);
    sqlite3_clear_bindings(it->second);
    return it->second;
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(g_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    *err = ErrorOf(rc);
    return nullptr;
  }
  g_stmts.emplace(sql, stmt);
  return stmt;
}

const BYTE kNothing = 0;  // a non-null pointer, so that empty data binds as an empty blob, not NULL

void BindBlob(sqlite3_stmt* s, int i, const void* p, size_t n) {
  sqlite3_bind_blob64(s, i, n ? p : &kNothing, n, SQLITE_TRANSIENT);
}
void BindName(sqlite3_stmt* s, int i, const std::u16string& t) { BindBlob(s, i, t.data(), t.size() * 2); }

// Names compare by their upper-cased units, kept big-endian so that the database's byte order is
// the order of the units.
std::string Fold(const std::u16string& name) {
  std::u16string up = name;
  _wcsupr(up.data());
  std::string out;
  out.reserve(up.size() * 2);
  for (char16_t c : up) {
    out.push_back(static_cast<char>(c >> 8));
    out.push_back(static_cast<char>(c & 0xff));
  }
  return out;
}
void BindFold(sqlite3_stmt* s, int i, const std::u16string& t) {
  std::string f = Fold(t);
  BindBlob(s, i, f.data(), f.size());
}

std::u16string NameColumn(sqlite3_stmt* s, int i) {
  const void* p = sqlite3_column_blob(s, i);
  int n = sqlite3_column_bytes(s, i);
  std::u16string out(static_cast<size_t>(n) / 2, u'\0');
  if (p && n >= 2) memcpy(out.data(), p, out.size() * 2);
  return out;
}
std::vector<BYTE> DataColumn(sqlite3_stmt* s, int i) {
  const BYTE* p = static_cast<const BYTE*>(sqlite3_column_blob(s, i));
  int n = sqlite3_column_bytes(s, i);
  return p ? std::vector<BYTE>(p, p + n) : std::vector<BYTE>();
}

int64_t Now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  FILETIME ft = FileTimeFromTimespec(ts);
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

// Runs one registry operation under the lock; when it met a damaged file, the file is set aside
// and the operation runs once more on the new registry.
template <typename F>
LONG Run(F op) {
  std::lock_guard<std::mutex> hold(g_lock);
  LONG result = ERROR_BADDB;
  for (int attempt = 0; attempt < 2; ++attempt) {
    g_damaged = false;
    if (!Db()) return ERROR_BADDB;
    result = op();
    // A stepped statement left as it is would hold its read snapshot into the next call.
    for (auto& [sql, stmt] : g_stmts) sqlite3_reset(stmt);
    if (!g_damaged) return result;
    SetAside();
  }
  return result;
}

// Writes of more than one statement run inside BEGIN IMMEDIATE ... COMMIT (the busy timeout covers
// the wait for another process's write), so that a killed process leaves all or nothing.
template <typename F>
LONG Transaction(F body) {
  int rc = sqlite3_exec(g_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return ErrorOf(rc);
  LONG result = body();
  if (result == ERROR_SUCCESS) {
    rc = sqlite3_exec(g_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return ERROR_SUCCESS;
    result = ErrorOf(rc);
  }
  sqlite3_exec(g_db, "ROLLBACK", nullptr, nullptr, nullptr);
  return result;
}

// ---- Keys ----

LONG Alive(int64_t id) {
  LONG err = ERROR_BADDB;
  sqlite3_stmt* s = Stmt("SELECT 1 FROM keys WHERE id = ?1", &err);
  if (!s) return err;
  sqlite3_bind_int64(s, 1, id);
  int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) return ERROR_SUCCESS;
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
  return ErrorOf(rc);
}

LONG Child(int64_t parent, const std::u16string& name, bool create, int64_t* id, bool* created) {
  LONG err = ERROR_BADDB;
  sqlite3_stmt* s = Stmt("SELECT id FROM keys WHERE parent = ?1 AND fold = ?2", &err);
  if (!s) return err;
  sqlite3_bind_int64(s, 1, parent);
  BindFold(s, 2, name);
  int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) {
    *id = sqlite3_column_int64(s, 0);
    *created = false;
    return ERROR_SUCCESS;
  }
  if (rc != SQLITE_DONE) return ErrorOf(rc);
  if (!create) return ERROR_FILE_NOT_FOUND;
  s = Stmt("INSERT INTO keys(parent, name, fold, written) VALUES(?1, ?2, ?3, ?4)", &err);
  if (!s) return err;
  sqlite3_bind_int64(s, 1, parent);
  BindName(s, 2, name);
  BindFold(s, 3, name);
  sqlite3_bind_int64(s, 4, Now());
  rc = sqlite3_step(s);
  if (rc != SQLITE_DONE) return ErrorOf(rc);
  *id = sqlite3_last_insert_rowid(g_db);
  *created = true;
  return ERROR_SUCCESS;
}

LONG Walk(int64_t parent, const std::vector<std::u16string>& path, bool create, int64_t* id, bool* created) {
  LONG err = Alive(parent);
  if (err != ERROR_SUCCESS) return err;
  int64_t at = parent;
  bool fresh = false;
  for (const auto& name : path) {
    err = Child(at, name, create, &at, &fresh);
    if (err != ERROR_SUCCESS) return err;
  }
  *id = at;
  *created = fresh;
  return ERROR_SUCCESS;
}

}  // namespace

LONG WalkPath(int64_t parent, const std::vector<std::u16string>& path, bool create, int64_t* id, bool* created) {
  return Run([&] {
    if (!create) return Walk(parent, path, false, id, created);
    return Transaction([&] { return Walk(parent, path, true, id, created); });
  });
}

LONG KeyAlive(int64_t id) {
  return Run([&] { return Alive(id); });
}

LONG DeleteKeyTree(int64_t id) {
  return Run([&] {
    return Transaction([&]() -> LONG {
      LONG err = Alive(id);
      if (err != ERROR_SUCCESS) return err == ERROR_KEY_DELETED ? ERROR_FILE_NOT_FOUND : err;
      static const char* const kSteps[] = {
          "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id)"
          " DELETE FROM vals WHERE key IN sub",
          "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id)"
          " DELETE FROM keys WHERE id IN sub"};
      for (const char* sql : kSteps) {
        sqlite3_stmt* s = Stmt(sql, &err);
        if (!s) return err;
        sqlite3_bind_int64(s, 1, id);
        int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE) return ErrorOf(rc);
      }
      return ERROR_SUCCESS;
    });
  });
}

// ---- Values ----

LONG GetValue(int64_t key, const std::u16string& name, DWORD* type, std::vector<BYTE>* data) {
  return Run([&]() -> LONG {
    LONG err = Alive(key);
    if (err != ERROR_SUCCESS) return err;
    sqlite3_stmt* s = Stmt("SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2", &err);
    if (!s) return err;
    sqlite3_bind_int64(s, 1, key);
    BindFold(s, 2, name);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW) return ErrorOf(rc);
    *type = static_cast<DWORD>(sqlite3_column_int64(s, 0));
    *data = DataColumn(s, 1);
    return ERROR_SUCCESS;
  });
}

LONG SetValue(int64_t key, const std::u16string& name, DWORD type, const BYTE* data, DWORD size) {
  return Run([&] {
    return Transaction([&]() -> LONG {
      LONG err = Alive(key);
      if (err != ERROR_SUCCESS) return err;
      // A value set again under another spelling keeps the spelling it was created with.
      sqlite3_stmt* s = Stmt(
          "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
          " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data",
          &err);
      if (!s) return err;
      sqlite3_bind_int64(s, 1, key);
      BindName(s, 2, name);
      BindFold(s, 3, name);
      sqlite3_bind_int64(s, 4, type);
      BindBlob(s, 5, data, size);
      int rc = sqlite3_step(s);
      if (rc != SQLITE_DONE) return ErrorOf(rc);
      s = Stmt("UPDATE keys SET written = ?2 WHERE id = ?1", &err);
      if (!s) return err;
      sqlite3_bind_int64(s, 1, key);
      sqlite3_bind_int64(s, 2, Now());
      rc = sqlite3_step(s);
      return rc == SQLITE_DONE ? ERROR_SUCCESS : ErrorOf(rc);
    });
  });
}

LONG DeleteValue(int64_t key, const std::u16string& name) {
  return Run([&] {
    return Transaction([&]() -> LONG {
      LONG err = Alive(key);
      if (err != ERROR_SUCCESS) return err;
      sqlite3_stmt* s = Stmt("DELETE FROM vals WHERE key = ?1 AND fold = ?2", &err);
      if (!s) return err;
      sqlite3_bind_int64(s, 1, key);
      BindFold(s, 2, name);
      int rc = sqlite3_step(s);
      if (rc != SQLITE_DONE) return ErrorOf(rc);
      return sqlite3_changes(g_db) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
  });
}

// ---- Listing ----

LONG EnumKey(int64_t key, DWORD index, std::u16string* name, FILETIME* written) {
  return Run([&]() -> LONG {
    LONG err = Alive(key);
    if (err != ERROR_SUCCESS) return err;
    sqlite3_stmt* s = Stmt("SELECT name, written FROM keys WHERE parent = ?1 ORDER BY fold LIMIT 1 OFFSET ?2", &err);
    if (!s) return err;
    sqlite3_bind_int64(s, 1, key);
    sqlite3_bind_int64(s, 2, index);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return ErrorOf(rc);
    *name = NameColumn(s, 0);
    uint64_t t = static_cast<uint64_t>(sqlite3_column_int64(s, 1));
    written->dwLowDateTime = static_cast<DWORD>(t);
    written->dwHighDateTime = static_cast<DWORD>(t >> 32);
    return ERROR_SUCCESS;
  });
}

LONG EnumValue(int64_t key, DWORD index, std::u16string* name, DWORD* type, std::vector<BYTE>* data) {
  return Run([&]() -> LONG {
    LONG err = Alive(key);
    if (err != ERROR_SUCCESS) return err;
    sqlite3_stmt* s = Stmt("SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY fold LIMIT 1 OFFSET ?2", &err);
    if (!s) return err;
    sqlite3_bind_int64(s, 1, key);
    sqlite3_bind_int64(s, 2, index);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (rc != SQLITE_ROW) return ErrorOf(rc);
    *name = NameColumn(s, 0);
    *type = static_cast<DWORD>(sqlite3_column_int64(s, 1));
    *data = DataColumn(s, 2);
    return ERROR_SUCCESS;
  });
}

}  // namespace coredll::reg
