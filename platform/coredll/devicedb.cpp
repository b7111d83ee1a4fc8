// A device database: opening, fork and device switch, setting a damaged file aside, statements.
#include "devicedb.h"

#include <errno.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "internal.h"
#include "winbase.h"

namespace coredll {
namespace {

// Every device database of the process, so that a device switch closes them all.
std::mutex g_listLock;
std::vector<DeviceDb*>& Open() {
  static std::vector<DeviceDb*> all;
  return all;
}

void CloseAll() {
  std::lock_guard<std::mutex> hold(g_listLock);
  for (DeviceDb* db : Open()) {
    std::lock_guard<std::mutex> holdDb(db->lock());
    db->Close();
  }
}

[[maybe_unused]] const bool g_registered = (RegisterDeviceReset(CloseAll), true);

}  // namespace

DeviceDb::DeviceDb(const char* file, const char* label, const char* fresh) : file_(file), label_(label), fresh_(fresh) {
  std::lock_guard<std::mutex> hold(g_listLock);
  Open().push_back(this);
}

DeviceDb::~DeviceDb() {
  std::lock_guard<std::mutex> hold(g_listLock);
  auto& all = Open();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void DeviceDb::AddSchema(const char* sql) { schemas_.push_back(sql); }

bool DeviceDb::IsDamage(int rc) {
  rc &= 0xff;
  return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

// A connection inherited over fork belongs to the parent: it is forgotten, never used or closed.
void DeviceDb::Drop(bool close) {
  for (auto& [sql, stmt] : stmts_)
    if (close) sqlite3_finalize(stmt);
  stmts_.clear();
  used_.clear();
  if (db_ && close) sqlite3_close(db_);
  db_ = nullptr;
}

void DeviceDb::Close() { Drop(pid_ == ThisProcess()); }

void DeviceDb::SetAside() {
  Close();
  std::string path = DeviceStatePath(file_);
  std::string name = file_;
  struct stat st;
  for (int n = 1; n < 100000; ++n) {
    std::string target = path + ".damaged-" + std::to_string(n);
    if (lstat(target.c_str(), &st) == 0) continue;
    if (rename(path.c_str(), target.c_str()) != 0 && errno != ENOENT) return;
    rename((path + "-wal").c_str(), (target + "-wal").c_str());
    rename((path + "-shm").c_str(), (target + "-shm").c_str());
    std::string line = std::string(label_) + ": damaged " + name + " set aside as " + name + ".damaged-" +
                       std::to_string(n) + "; a new " + fresh_ + " was started\n";
    OutputDebugStringW(qrt::FromUtf8(line).c_str());
    return;
  }
}

sqlite3* DeviceDb::Get() {
  if (db_ && pid_ != ThisProcess()) Drop(false);
  if (db_) return db_;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string path = DeviceStatePath(file_);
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
      for (const char* schema : schemas_)
        if (rc == SQLITE_OK) rc = sqlite3_exec(db, schema, nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) {
      db_ = db;
      pid_ = ThisProcess();
      ++openings_;
      return db_;
    }
    if (db) sqlite3_close(db);
    // Only a file that is not a database (or a broken one) is set aside; a busy or unreadable one is
    // left for the next call, since another process may be holding it.
    if (!IsDamage(rc) && rc != SQLITE_CANTOPEN) return nullptr;
    if (rc == SQLITE_CANTOPEN) {
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    }
    pid_ = ThisProcess();
    SetAside();
  }
  return nullptr;
}

sqlite3_stmt* DeviceDb::Cached(const char* sql, int* rc) {
  if (!Get()) {
    *rc = SQLITE_CANTOPEN;
    return nullptr;
  }
  auto it = stmts_.find(sql);
  if (it != stmts_.end()) {
    sqlite3_reset(it->second);
    sqlite3_clear_bindings(it->second);
    used_.push_back(it->second);
    return it->second;
  }
  sqlite3_stmt* stmt = nullptr;
  *rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (*rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  stmts_.emplace(sql, stmt);
  used_.push_back(stmt);
  return stmt;
}

void DeviceDb::ResetUsed() {
  for (sqlite3_stmt* s : used_) sqlite3_reset(s);
  used_.clear();
}

}  // namespace coredll
