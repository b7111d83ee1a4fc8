// The personal-information database over the device-database opening of coredll: schema,
// transactions with setting a damaged file aside, and statements from the connection's cache.
#include "pimdb.h"

#include <algorithm>
#include <cstring>

#include "devicedb.h"

namespace pimdb {
namespace {

coredll::DeviceDb& Pim() {
  static coredll::DeviceDb* db = new coredll::DeviceDb("pim.db", "pim", "store");  // lives as long as the library
  return *db;
}

// Cached statements held by a live Stmt of the operation under way: a second Stmt of the same text
// meanwhile gets one of its own.
std::vector<sqlite3_stmt*> g_held;
bool g_damaged = false;  // a statement of the operation under way met a damaged file

const BYTE kNothing = 0;

}  // namespace

void AddSchema(const char* sql) {
  std::lock_guard<std::mutex> hold(Pim().lock());
  Pim().AddSchema(sql);
}

bool Run(bool write, const std::function<bool(sqlite3*)>& op) {
  coredll::DeviceDb& pim = Pim();
  std::lock_guard<std::mutex> hold(pim.lock());
  sqlite3* db = pim.Get();
  if (!db) return false;
  g_damaged = false;
  int rc = sqlite3_exec(db, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
  bool good = false;
  if (rc == SQLITE_OK) {
    try {
      good = op(db);
    } catch (...) {
      good = false;  // an allocation failure inside op: nothing of it is kept
    }
    pim.ResetUsed();
    rc = good ? sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) : SQLITE_OK;
    if (!good || rc != SQLITE_OK) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  // A damaged file is set aside so that the next operation starts a new store; this one has failed.
  if (g_damaged || coredll::DeviceDb::IsDamage(rc)) {
    pim.SetAside();
    return false;
  }
  return good && rc == SQLITE_OK;
}

Stmt::Stmt(sqlite3* db, const char* sql) {
  int rc = SQLITE_OK;
  if (db == Pim().Get()) {
    sqlite3_stmt* cached = Pim().Cached(sql, &rc);
    if (cached && std::find(g_held.begin(), g_held.end(), cached) == g_held.end()) {
      stmt_ = cached;
      cached_ = true;
      g_held.push_back(cached);
      return;
    }
  }
  if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
    if (coredll::DeviceDb::IsDamage(sqlite3_errcode(db))) g_damaged = true;
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Stmt::~Stmt() {
  if (!cached_) {
    sqlite3_finalize(stmt_);
    return;
  }
  sqlite3_reset(stmt_);
  g_held.erase(std::find(g_held.begin(), g_held.end(), stmt_));
}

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
int Stmt::Step() {
  if (!stmt_) return SQLITE_MISUSE;
  int rc = sqlite3_step(stmt_);
  if (coredll::DeviceDb::IsDamage(rc)) g_damaged = true;
  return rc;
}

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
