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

#include <time.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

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

bool ArchiveDbMayExist() {
  {
    std::lock_guard<std::mutex> hold(g_dbLock);
    if (g_db && g_dbPid == getpid()) return true;
  }
  struct stat st;
  return stat(DeviceStatePath("attributes.db").c_str(), &st) == 0;
}

namespace {

// ---- Answer cache ----
// A walk over thousands of notes asks for every file's ARCHIVE bit again and again; the answer can
// only change with the file's change time (writing the content and setting or removing the extended
// attribute all set it). So an answer read from the attribute is kept per inode with the change time
// and stamp it was read at, and reused while both are the same. Only files whose change time lay
// clearly in the past when asked are kept: within the file system's timestamp step a later change
// could keep the same change time.
struct CachedAnswer {
  struct timespec ctime;
  std::string stamp;
  bool cleared;
};
struct InodeKey {
  dev_t dev;
  ino_t ino;
  bool operator==(const InodeKey&) const = default;
};
struct InodeHash {
  size_t operator()(const InodeKey& k) const { return std::hash<uint64_t>()(k.ino * 1000003u ^ k.dev); }
};
std::mutex g_cacheLock;
std::unordered_map<InodeKey, CachedAnswer, InodeHash> g_cache;
constexpr size_t kCacheLimit = 1 << 16;
constexpr long long kSettledNs = 50LL * 1000 * 1000;

bool Settled(const struct timespec& ctime) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  long long age = (static_cast<long long>(now.tv_sec) - ctime.tv_sec) * 1000000000LL + (now.tv_nsec - ctime.tv_nsec);
  return age > kSettledNs;
}

bool SameTime(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool CachedLookup(const struct stat& st, const std::string& stamp, bool& cleared) {
  std::lock_guard<std::mutex> hold(g_cacheLock);
  auto it = g_cache.find({st.st_dev, st.st_ino});
  if (it == g_cache.end() || !SameTime(it->second.ctime, st.st_ctim) || it->second.stamp != stamp) return false;
  cleared = it->second.cleared;
  return true;
}

void CacheAnswer(const struct stat& st, const std::string& stamp, bool cleared) {
  if (!Settled(st.st_ctim)) return;
  std::lock_guard<std::mutex> hold(g_cacheLock);
  if (g_cache.size() >= kCacheLimit) g_cache.clear();
  g_cache[{st.st_dev, st.st_ino}] = {st.st_ctim, stamp, cleared};
}

void ForgetCachedAnswer(const std::string& hostPath) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0) return;
  std::lock_guard<std::mutex> hold(g_cacheLock);
  g_cache.erase({st.st_dev, st.st_ino});
}

[[maybe_unused]] const bool g_cacheReset = (RegisterDeviceReset([] {
  std::lock_guard<std::mutex> hold(g_cacheLock);
  g_cache.clear();
}), true);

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
  ForgetCachedAnswer(hostPath);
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
  ForgetCachedAnswer(hostPath);
  removexattr(hostPath.c_str(), kXattr);
  DbRun(false, "DELETE FROM archive_cleared WHERE path = ?1", KeyOf(hostPath), nullptr, nullptr);
}

bool ArchiveCleared(const std::string& hostPath, const struct stat& st, bool consultDb) {
  const std::string now = StampOf(st);
  bool cleared = false;
  if (CachedLookup(st, now, cleared)) return cleared;
  char buf[128];
  ssize_t n = getxattr(hostPath.c_str(), kXattr, buf, sizeof buf);
  if (n >= 0 && std::string(buf, static_cast<size_t>(n)) == now) {
    CacheAnswer(st, now, true);
    return true;
  }
  // No matching attribute: the record may still be in the database, where it goes when the
  // attribute could not be written (no xattrs here, or a file we may not write). Most devices never
  // need that database; without it there is nothing to look up (and no key to canonicalise, which
  // costs a readlink per path component).
  const bool xattrsWork = n >= 0 || errno == ENODATA;
  if (!consultDb || !ArchiveDbMayExist()) {
    // A "not cleared" may be kept only where a clearing would land in the attribute (and so change
    // the change time): a writable file on a file system with attributes.
    if (xattrsWork && (st.st_mode & S_IWUSR)) CacheAnswer(st, now, false);
    return false;
  }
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
