// The ARCHIVE bit's memory: the change stamp at the moment of clearing, kept in an extended attribute
// or, where there is none, in \.device\attributes.db (see attributes.h).
//
//   Stamp     what identifies one state of a file's content
//   Database  the fallback store, opened on first need and dropped when the device changes
//   Records   record, forget, test, move
#include <errno.h>
#include <limits.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "attributes.h"

namespace coredll {
namespace {

constexpr const char* kXattr = "user.quillet.archive";

// ---- Stamp ----

std::string StampOf(const struct stat& st) {
  long long ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return std::to_string(ns) + ":" + std::to_string(static_cast<long long>(st.st_size)) + ":" +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

// The database key: one file reached through a link or another spelling is still one file.
std::string KeyOf(const std::string& hostPath) {
  char buf[PATH_MAX];
  return realpath(hostPath.c_str(), buf) ? std::string(buf) : hostPath;
}

bool NoXattrs(int err) { return err == ENOTSUP || err == EOPNOTSUPP || err == EPERM || err == EACCES; }

// ---- Database ----

std::mutex g_dbLock;
sqlite3* g_db = nullptr;
pid_t g_dbPid = 0;
std::atomic<uint64_t> g_clearings{0};

void CloseDb() {
  std::lock_guard<std::mutex> hold(g_dbLock);
  if (g_db && g_dbPid == getpid()) sqlite3_close(g_db);
  g_db = nullptr;
}

[[maybe_unused]] const bool g_registered = (RegisterDeviceReset(CloseDb), true);

// Opens the database (creating it only when `create`); called with g_dbLock held.
sqlite3* Db(bool create) {
  // A connection must not be used across fork(); a child opens its own (the parent's is left alone).
  if (g_db && g_dbPid != getpid()) g_db = nullptr;
  if (g_db) return g_db;
  std::string path = DeviceStatePath("attributes.db");
  struct stat st;
  if (!create && stat(path.c_str(), &st) != 0) return nullptr;
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    if (db) sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  if (sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS archive_cleared(path TEXT PRIMARY KEY, stamp TEXT NOT NULL)",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  g_db = db;
  g_dbPid = getpid();
  return g_db;
}

bool DbRun(bool create, const char* sql, const std::string& a, const std::string* b, std::string* result) {
  std::lock_guard<std::mutex> hold(g_dbLock);
  sqlite3* db = Db(create);
  if (!db) return false;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return false;
  sqlite3_bind_text(stmt, 1, a.data(), static_cast<int>(a.size()), SQLITE_TRANSIENT);
  if (b) sqlite3_bind_text(stmt, 2, b->data(), static_cast<int>(b->size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(stmt);
  bool ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
  if (rc == SQLITE_ROW && result) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    *result = text ? reinterpret_cast<const char*>(text) : "";
  } else if (result) {
    ok = false;
  }
  sqlite3_finalize(stmt);
  return ok;
}

}  // namespace

// ---- Records ----

uint64_t ArchiveClearings() { return g_clearings.load(std::memory_order_relaxed); }

bool RecordArchiveCleared(const std::string& hostPath) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  std::string stamp = StampOf(st);
  g_clearings.fetch_add(1, std::memory_order_relaxed);
  if (setxattr(hostPath.c_str(), kXattr, stamp.data(), stamp.size(), 0) == 0) {
    // A stale database row (from before the file system gained xattrs) must not contradict it.
    DbRun(false, "DELETE FROM archive_cleared WHERE path = ?1", KeyOf(hostPath), nullptr, nullptr);
    return true;
  }
  int err = errno;
  if (!NoXattrs(err)) {
    SetLastErrorFromErrno(err);
    return false;
  }
  if (!DbRun(true, "INSERT OR REPLACE INTO archive_cleared(path, stamp) VALUES(?1, ?2)", KeyOf(hostPath),
             &stamp, nullptr)) {
    SetLastError(ERROR_CANTWRITE);
    return false;
  }
  return true;
}

void ForgetArchiveCleared(const std::string& hostPath) {
  removexattr(hostPath.c_str(), kXattr);
  DbRun(false, "DELETE FROM archive_cleared WHERE path = ?1", KeyOf(hostPath), nullptr, nullptr);
}

bool ArchiveCleared(const std::string& hostPath, const struct stat& st) {
  const std::string now = StampOf(st);
  char buf[128];
  ssize_t n = getxattr(hostPath.c_str(), kXattr, buf, sizeof buf);
  if (n >= 0 && std::string(buf, static_cast<size_t>(n)) == now) return true;
  // No matching attribute: the record may still be in the database, where it goes when the
  // attribute could not be written (no xattrs here, or a file we may not write).
  std::string stamp;
  if (!DbRun(false, "SELECT stamp FROM archive_cleared WHERE path = ?1", KeyOf(hostPath), nullptr, &stamp))
    return false;
  return stamp == now;
}

std::string ArchiveKey(const std::string& hostPath) { return KeyOf(hostPath); }

void MoveArchiveRecord(const std::string& fromKey, const std::string& toHost) {
  std::string to = KeyOf(toHost);
  DbRun(false, "UPDATE OR REPLACE archive_cleared SET path = ?2 WHERE path = ?1", fromKey, &to, nullptr);
}

}  // namespace coredll
