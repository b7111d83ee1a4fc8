// The personal-information database: connection (per process and per device), schema, setting a
// damaged file aside, transactions and statements.
#include "pimdb.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "internal.h"
#include "winbase.h"

namespace pimdb {
namespace {

std::mutex g_lock;
sqlite3* g_db = nullptr;
pid_t g_pid = 0;

std::vector<const char*>& Schemas() {
  static std::vector<const char*> schemas;
  return schemas;
}

// A connection inherited over fork belongs to the parent: it is forgotten, never closed.
void Drop() {
  if (g_db && g_pid == getpid()) sqlite3_close(g_db);
  g_db = nullptr;
}

void CloseForDeviceSwitch() {
  std::lock_guard<std::mutex> hold(g_lock);
  Drop();
}

[[maybe_unused]] const bool g_registered = (coredll::RegisterDeviceReset(CloseForDeviceSwitch), true);

bool IsDamage(int rc) {
  rc &= 0xff;
  return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

// Moves a damaged pim.db aside (pim.db.damaged-<n>) so that the device starts a new one and the old
// file stays for whoever wants to look at it.
void SetAside() {
  Drop();
  std::string path = coredll::DeviceStatePath("pim.db");
  struct stat st;
  for (int n = 1; n < 100000; ++n) {
    std::string target = path + ".damaged-" + std::to_string(n);
    if (lstat(target.c_str(), &st) == 0) continue;
    if (rename(path.c_str(), target.c_str()) != 0 && errno != ENOENT) return;
    rename((path + "-wal").c_str(), (target + "-wal").c_str());
    rename((path + "-shm").c_str(), (target + "-shm").c_str());
    std::u16string line = u"pim: damaged pim.db set aside as pim.db.damaged-" +
                          qrt::FromUtf8(std::to_string(n)) + u"; a new store was started\n";
    OutputDebugStringW(line.c_str());
    return;
  }
}

sqlite3* Db() {
  if (g_db && g_pid != getpid()) g_db = nullptr;
  if (g_db) return g_db;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string path = coredll::DeviceStatePath("pim.db");
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_busy_timeout(db, 5000);
      sqlite3_extended_result_codes(db, 1);
      rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
      for (const char* schema : Schemas())
        if (rc == SQLITE_OK) rc = sqlite3_exec(db, schema, nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) {
      g_db = db;
      g_pid = getpid();
      return g_db;
    }
    if (db) sqlite3_close(db);
    // A busy file belongs to another process for now; only a file that is no database is set aside.
    if (!IsDamage(rc)) return nullptr;
    SetAside();
  }
  return nullptr;
}

const BYTE kNothing = 0;

}  // namespace

void AddSchema(const char* sql) {
  std::lock_guard<std::mutex> hold(g_lock);
  Schemas().push_back(sql);
}

bool Run(bool write, const std::function<bool(sqlite3*)>& op) {
  std::lock_guard<std::mutex> hold(g_lock);
  sqlite3* db = Db();
  if (!db) return false;
  if (sqlite3_exec(db, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  bool good = false;
  try {
    good = op(db);
  } catch (...) {
    good = false;  // an allocation failure inside op: nothing of it is kept
  }
  if (good && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

Stmt::Stmt(sqlite3* db, const char* sql) {
  if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}
Stmt::~Stmt() { sqlite3_finalize(stmt_); }

Stmt& Stmt::Int(int i, int64_t v) {
  if (stmt_) sqlite3_bind_int64(stmt_, i, v);
  return *this;
}
Stmt& Stmt::Real(int i, double v) {
  if (stmt_) sqlite3_bind_double(stmt_, i, v);
  return *this;
}
Stmt& Stmt::Blob(int i, const void* p, size_t n) {
  if (stmt_) sqlite3_bind_blob64(stmt_, i, n ? p : &kNothing, n, SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::Null(int i) {
  if (stmt_) sqlite3_bind_null(stmt_, i);
  return *this;
}
int Stmt::Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE; }

std::u16string Stmt::ColText16(int i) const {
  const void* p = sqlite3_column_blob(stmt_, i);
  int n = sqlite3_column_bytes(stmt_, i);
  std::u16string out(static_cast<size_t>(n) / 2, u'\0');
  if (p && n >= 2) memcpy(out.data(), p, out.size() * 2);
  return out;
}
std::vector<BYTE> Stmt::ColBlob(int i) const {
  const BYTE* p = static_cast<const BYTE*>(sqlite3_column_blob(stmt_, i));
  int n = sqlite3_column_bytes(stmt_, i);
  return p ? std::vector<BYTE>(p, p + n) : std::vector<BYTE>();
}

}  // namespace pimdb
