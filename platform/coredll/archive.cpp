// The ARCHIVE bit's memory: the change stamp at the moment of clearing, marked in an extended
// attribute with its change time in \.device\archive.db, or, where the file takes no attribute, in
// \.device\attributes.db (see attributes.h).
//
//   Stamp     what identifies one state of a file's content
//   Database  the two stores, opened on first need and dropped when the device changes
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

long long Nanoseconds(const struct timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

// What a program can put back (modification time, size) and the inode: the attribute's mark.
std::string StampOf(const struct stat& st) {
  return std::to_string(Nanoseconds(st.st_mtim)) + ":" + std::to_string(static_cast<long long>(st.st_size)) + ":" +
         std::to_string(static_cast<unsigned long long>(st.st_ino));
}

// The mark and the change time, which every change of the inode moves and no program can set back
// (`touch -r` after an edit keeps size and modification time, never this).
std::string FullStampOf(const struct stat& st) { return StampOf(st) + ":" + std::to_string(Nanoseconds(st.st_ctim)); }

// The same four numbers, compared as numbers: a walk compares one for every file it lists.
struct FullStamp {
  long long mtime = 0, size = 0, ctime = 0;
  unsigned long long ino = 0;
  bool operator==(const FullStamp&) const = default;
};

FullStamp FullOf(const struct stat& st) {
  return {Nanoseconds(st.st_mtim), static_cast<long long>(st.st_size), Nanoseconds(st.st_ctim),
          static_cast<unsigned long long>(st.st_ino)};
}

// Reads the text FullStampOf writes; false for anything else.
bool ParseFull(const std::string& text, FullStamp& out) {
  const char* p = text.c_str();
  char* end = nullptr;
  errno = 0;
  out.mtime = strtoll(p, &end, 10);
  if (end == p || *end != ':') return false;
  p = end + 1;
  out.size = strtoll(p, &end, 10);
  if (end == p || *end != ':') return false;
  p = end + 1;
  out.ino = strtoull(p, &end, 10);
  if (end == p || *end != ':') return false;
  p = end + 1;
  out.ctime = strtoll(p, &end, 10);
  return end != p && *end == 0 && errno == 0;
}

// The database key: one file reached through a link or another spelling is still one file.
std::string KeyOf(const std::string& hostPath) {
  char buf[PATH_MAX];
  return realpath(hostPath.c_str(), buf) ? std::string(buf) : hostPath;
}

bool NoXattrs(int err) { return err == ENOTSUP || err == EOPNOTSUPP || err == EPERM || err == EACCES; }

// ---- Database ----

// Two stores: `fallback` holds whole records by path for files that take no extended attribute;
// `stamps` holds, per inode, the full stamp read right after the attribute was written (writing it
// moves the change time, so the time cannot live in the attribute itself).
struct Store {
  const char* file;
  const char* schema;
  sqlite3* db = nullptr;
  pid_t pid = 0;
  // Statements by their text (always one of this file's literals): a walk clears the marks of
  // thousands of notes, and preparing each statement anew cost as much as running it.
  std::unordered_map<const char*, sqlite3_stmt*> statements;
};
std::mutex g_dbLock;
Store g_fallback{"attributes.db", "CREATE TABLE IF NOT EXISTS archive_cleared(path TEXT PRIMARY KEY, stamp TEXT NOT NULL)"};
Store g_stamps{"archive.db",
               "CREATE TABLE IF NOT EXISTS cleared(dev INTEGER NOT NULL, ino INTEGER NOT NULL, stamp TEXT NOT NULL, "
               "PRIMARY KEY(dev, ino))"};
std::atomic<uint64_t> g_clearings{0};

void CloseDb() {
  std::lock_guard<std::mutex> hold(g_dbLock);
  for (Store* s : {&g_fallback, &g_stamps}) {
    if (s->db && s->pid == ThisProcess()) {
      for (auto& [sql, stmt] : s->statements) sqlite3_finalize(stmt);
      sqlite3_close(s->db);
    }
    s->statements.clear();
    s->db = nullptr;
  }
}

[[maybe_unused]] const bool g_registered = (RegisterDeviceReset(CloseDb), true);

// Opens a store (creating it only when `create`); called with g_dbLock held.
sqlite3* Db(Store& s, bool create) {
  // A connection must not be used across fork(); a child opens its own (the parent's is left alone).
  if (s.db && s.pid != ThisProcess()) {
    s.db = nullptr;
    s.statements.clear();
  }
  if (s.db) return s.db;
  std::string path = DeviceStatePath(s.file);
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
  // A record lost to a power failure only makes its file read as changed again: no sync per clearing.
  sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  if (sqlite3_exec(db, s.schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  s.db = db;
  s.pid = ThisProcess();
  return s.db;
}

// One statement with text or integer parameters; `result` receives the first column of a row.
struct Param {
  const std::string* text = nullptr;
  long long number = 0;
};

bool DbRun(Store& s, bool create, const char* sql, std::initializer_list<Param> params, std::string* result) {
  std::lock_guard<std::mutex> hold(g_dbLock);
  sqlite3* db = Db(s, create);
  if (!db) return false;
  sqlite3_stmt*& stmt = s.statements[sql];
  if (!stmt && sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    stmt = nullptr;
    return false;
  }
  int i = 1;
  for (const Param& p : params) {
    if (p.text)
      sqlite3_bind_text(stmt, i++, p.text->data(), static_cast<int>(p.text->size()), SQLITE_TRANSIENT);
    else
      sqlite3_bind_int64(stmt, i++, p.number);
  }
  int rc = sqlite3_step(stmt);
  bool ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
  if (rc == SQLITE_ROW && result) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    *result = text ? reinterpret_cast<const char*>(text) : "";
  } else if (result) {
    ok = false;
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  return ok;
}

bool DbRun(bool create, const char* sql, const std::string& a, const std::string* b, std::string* result) {
  if (b) return DbRun(g_fallback, create, sql, {Param{&a}, Param{b}}, result);
  return DbRun(g_fallback, create, sql, {Param{&a}}, result);
}

Param Dev(const struct stat& st) { return Param{nullptr, static_cast<long long>(st.st_dev)}; }
Param Ino(const struct stat& st) { return Param{nullptr, static_cast<long long>(st.st_ino)}; }

}  // namespace

bool ArchiveDbMayExist() {
  {
    std::lock_guard<std::mutex> hold(g_dbLock);
    if (g_fallback.db && g_fallback.pid == ThisProcess()) return true;
  }
  struct stat st;
  return stat(DeviceStatePath(g_fallback.file).c_str(), &st) == 0;
}

namespace {

// Drops a file's record in the fallback store, when there is one: most devices never make it, and
// without it there is no key to canonicalise (a readlink per path component).
void DropFallbackRecord(const std::string& hostPath) {
  if (ArchiveDbMayExist()) DbRun(false, "DELETE FROM archive_cleared WHERE path = ?1", KeyOf(hostPath), nullptr, nullptr);
}

// ---- Answer cache ----
// A walk over thousands of notes asks for every file's ARCHIVE bit again and again; the answer can
// only change with the file's change time (writing the content and setting or removing the extended
// attribute all set it). So an answer read from the attribute is kept per inode with the change time
// and stamp it was read at, and reused while both are the same. Only files whose change time lay
// clearly in the past when asked are kept: within the file system's timestamp step a later change
// could keep the same change time.
struct CachedAnswer {
  FullStamp stamp;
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

bool CachedLookup(const struct stat& st, const FullStamp& stamp, bool& cleared) {
  std::lock_guard<std::mutex> hold(g_cacheLock);
  auto it = g_cache.find({st.st_dev, st.st_ino});
  if (it == g_cache.end() || !(it->second.stamp == stamp)) return false;
  cleared = it->second.cleared;
  return true;
}

void CacheAnswer(const struct stat& st, const FullStamp& stamp, bool cleared) {
  if (!Settled(st.st_ctim)) return;
  std::lock_guard<std::mutex> hold(g_cacheLock);
  if (g_cache.size() >= kCacheLimit) g_cache.clear();
  g_cache[{st.st_dev, st.st_ino}] = {stamp, cleared};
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

// ---- Stamps kept across processes ----
// The stamps store is read whole once per process (a walk then answers each cleared file from its
// stat alone) and a row another process wrote later is read on demand. A remembered row can be
// trusted while it matches: every clearing and forgetting writes or removes the attribute first,
// which moves the change time.

std::mutex g_rowsLock;
bool g_rowsLoaded = false;
std::unordered_map<InodeKey, FullStamp, InodeHash> g_rows;

[[maybe_unused]] const bool g_rowsReset = (RegisterDeviceReset([] {
  std::lock_guard<std::mutex> hold(g_rowsLock);
  g_rows.clear();
  g_rowsLoaded = false;
}), true);

void LoadRows() {
  {
    std::lock_guard<std::mutex> hold(g_rowsLock);
    if (g_rowsLoaded) return;
    g_rowsLoaded = true;
  }
  std::unordered_map<InodeKey, FullStamp, InodeHash> rows;
  {
    std::lock_guard<std::mutex> hold(g_dbLock);
    sqlite3* db = Db(g_stamps, false);
    sqlite3_stmt* stmt = nullptr;
    if (db && sqlite3_prepare_v2(db, "SELECT dev, ino, stamp FROM cleared", -1, &stmt, nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 2);
        if (!text) continue;
        InodeKey key{static_cast<dev_t>(sqlite3_column_int64(stmt, 0)), static_cast<ino_t>(sqlite3_column_int64(stmt, 1))};
        FullStamp stamp;
        if (ParseFull(reinterpret_cast<const char*>(text), stamp)) rows[key] = stamp;
      }
    }
    if (stmt) sqlite3_finalize(stmt);
  }
  std::lock_guard<std::mutex> hold(g_rowsLock);
  for (auto& [key, stamp] : rows) g_rows.emplace(key, std::move(stamp));
}

bool RememberedRowMatches(const struct stat& st, const FullStamp& full) {
  LoadRows();
  std::lock_guard<std::mutex> hold(g_rowsLock);
  auto it = g_rows.find({st.st_dev, st.st_ino});
  return it != g_rows.end() && it->second == full;
}

// Remembers the row's stamp as text (null: no row); a text that is no stamp matches nothing.
void RememberRow(const struct stat& st, const std::string* full) {
  FullStamp stamp;
  std::lock_guard<std::mutex> hold(g_rowsLock);
  if (full && ParseFull(*full, stamp))
    g_rows[{st.st_dev, st.st_ino}] = stamp;
  else
    g_rows.erase({st.st_dev, st.st_ino});
}

bool StoredRowMatches(const struct stat& st, const FullStamp& full) {
  std::string text;
  if (!DbRun(g_stamps, false, "SELECT stamp FROM cleared WHERE dev = ?1 AND ino = ?2", {Dev(st), Ino(st)}, &text))
    return false;
  RememberRow(st, &text);
  FullStamp stamp;
  return ParseFull(text, stamp) && stamp == full;
}

// Writes the row for the file as it is now, when its attribute's mark still matches.
bool WriteRow(const std::string& hostPath, const std::string& mark) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0) return true;  // gone meanwhile: nothing left to clear
  if (StampOf(st) != mark) return true;  // changed meanwhile: it stays changed
  const std::string full = FullStampOf(st);
  if (!DbRun(g_stamps, true, "INSERT OR REPLACE INTO cleared(dev, ino, stamp) VALUES(?1, ?2, ?3)",
             {Dev(st), Ino(st), Param{&full}}, nullptr))
    return false;
  RememberRow(st, &full);
  return true;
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
  ForgetCachedAnswer(hostPath);
  if (setxattr(hostPath.c_str(), kXattr, stamp.data(), stamp.size(), 0) == 0) {
    // A stale database row (from before the file system gained xattrs) must not contradict it.
    DropFallbackRecord(hostPath);
    if (!WriteRow(hostPath, stamp)) {
      SetLastError(ERROR_CANTWRITE);
      return false;
    }
    return true;
  }
  int err = errno;
  if (!NoXattrs(err)) {
    SetLastErrorFromErrno(err);
    return false;
  }
  // No attribute is written here, so the change time stays as it is and goes into the record.
  std::string full = FullStampOf(st);
  if (!DbRun(true, "INSERT OR REPLACE INTO archive_cleared(path, stamp) VALUES(?1, ?2)", KeyOf(hostPath),
             &full, nullptr)) {
    SetLastError(ERROR_CANTWRITE);
    return false;
  }
  return true;
}

void KeepArchiveCleared(const std::string& hostPath) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0) return;
  ForgetCachedAnswer(hostPath);
  const std::string mark = StampOf(st);
  char buf[128];
  ssize_t n = getxattr(hostPath.c_str(), kXattr, buf, sizeof buf);
  if (n >= 0 && std::string(buf, static_cast<size_t>(n)) == mark) {
    WriteRow(hostPath, mark);
    return;
  }
  std::string full = FullStampOf(st);
  if (ArchiveDbMayExist())
    DbRun(false, "UPDATE archive_cleared SET stamp = ?2 WHERE path = ?1", KeyOf(hostPath), &full, nullptr);
}

void ForgetArchiveCleared(const std::string& hostPath) {
  ForgetCachedAnswer(hostPath);
  struct stat st;
  const bool exists = stat(hostPath.c_str(), &st) == 0;
  if (exists) RememberRow(st, nullptr);
  // Without the attribute no row can match any more (removing it, or whoever removed it, moved the
  // change time); with it, the row goes too.
  if (removexattr(hostPath.c_str(), kXattr) == 0 && exists)
    DbRun(g_stamps, false, "DELETE FROM cleared WHERE dev = ?1 AND ino = ?2", {Dev(st), Ino(st)}, nullptr);
  DropFallbackRecord(hostPath);
}

bool ArchiveCleared(const std::string& hostPath, const struct stat& st, bool consultDb, bool* lasting) {
  const FullStamp now = FullOf(st);
  bool ignored;
  bool& lasts = lasting ? *lasting : ignored;
  lasts = true;
  bool cleared = false;
  if (CachedLookup(st, now, cleared)) return cleared;
  if (RememberedRowMatches(st, now)) return true;
  char buf[128];
  ssize_t n = getxattr(hostPath.c_str(), kXattr, buf, sizeof buf);
  const bool xattrsWork = n >= 0 || errno == ENODATA;
  if (n >= 0 && std::string(buf, static_cast<size_t>(n)) == StampOf(st)) {
    // Marked at this content; whether nothing touched the file since, only its change time tells.
    if (StoredRowMatches(st, now)) {
      CacheAnswer(st, now, true);
      return true;
    }
    lasts = false;  // perhaps a clearing between its mark and its row
  }
  // A "not cleared" lasts until the file's next change only where a clearing would land in the
  // attribute (and so change the change time): a writable file on a file system with attributes.
  static const uid_t self = geteuid();
  if (!xattrsWork || !(st.st_mode & S_IWUSR) || st.st_uid != self) lasts = false;
  // No matching attribute: the record may still be in the database, where it goes when the
  // attribute could not be written (no xattrs here, or a file we may not write). Most devices never
  // need that database; without it there is nothing to look up (and no key to canonicalise, which
  // costs a readlink per path component).
  if (!consultDb || !ArchiveDbMayExist()) {
    if (lasts) CacheAnswer(st, now, false);
    return false;
  }
  lasts = false;
  std::string stamp;
  if (!DbRun(false, "SELECT stamp FROM archive_cleared WHERE path = ?1", KeyOf(hostPath), nullptr, &stamp))
    return false;
  return stamp == FullStampOf(st);
}

std::string ArchiveKey(const std::string& hostPath) { return KeyOf(hostPath); }

void MoveArchiveRecord(const std::string& fromKey, const std::string& toHost) {
  std::string to = KeyOf(toHost);
  DbRun(false, "UPDATE OR REPLACE archive_cleared SET path = ?2 WHERE path = ?1", fromKey, &to, nullptr);
}

}  // namespace coredll
