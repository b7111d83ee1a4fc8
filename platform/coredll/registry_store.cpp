// The registry's database.
//
//   Connection      the device database (registry.db) and the batch that may be open on it
//   Write sequence  the device-wide counter of committed writes
//   Statements      the retry that follows setting a file aside, one transaction per write
//   Keys            walk and create paths, liveness, delete a tree
//   Values          get, set, delete
//   Listing         subkeys and values by index, read ahead per handle
//   Batches         many writes as one transaction
#include "registry_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "devicedb.h"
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

DeviceDb& Store() {
  static DeviceDb* db = [] {
    auto* d = new DeviceDb("registry.db", "registry", "registry");  // lives as long as the process
    d->AddSchema(kSchema);
    return d;
  }();
  return *db;
}

sqlite3* g_db = nullptr;  // the connection of the operation under way
uint64_t g_writes = 0;    // counts this process's writes, committed or not
// An open batch: BEGIN IMMEDIATE on the connection of opening g_batchOpening, each write inside it a
// savepoint. Lost when that connection goes (device switch, fork, file set aside).
bool g_batch = false;
bool g_batchLost = false;
uint64_t g_batchOpening = 0;
bool g_damaged = false;  // a statement of this call met a damaged file

// The connection, after noticing a batch that went with an earlier one.
sqlite3* Db() {
  g_db = Store().Get();
  if (g_batch && (!g_db || Store().openings() != g_batchOpening)) {
    g_batch = false;
    g_batchLost = true;
  }
  return g_db;
}

// ---- Write sequence ----

// A counter shared by every process of the device (\.device\registry.seq, mapped), raised after
// each committed registry write, so that a listing read ahead can tell that nothing changed since
// without opening a database transaction. Null when it cannot be mapped; the listing then asks
// the database.
uint64_t* g_seq = nullptr;
bool g_seqTried = false;

uint64_t* SeqWord() {
  if (g_seqTried) return g_seq;
  g_seqTried = true;
  int fd = open(DeviceStatePath("registry.seq").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_size >= 8 || ftruncate(fd, 8) == 0)) {
    void* p = mmap(nullptr, 8, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p != MAP_FAILED) g_seq = static_cast<uint64_t*>(p);
  }
  close(fd);
  return g_seq;
}

void RaiseSeq() {
  if (uint64_t* w = SeqWord()) __atomic_add_fetch(w, 1, __ATOMIC_SEQ_CST);
}

void ForgetSeq() {
  std::lock_guard<std::mutex> hold(Store().lock());
  if (g_seq) munmap(g_seq, 8);
  g_seq = nullptr;
  g_seqTried = false;
}

[[maybe_unused]] const bool g_seqReset = (RegisterDeviceReset(ForgetSeq), true);

// ---- Statements ----

LONG ErrorOf(int rc) {
  if (DeviceDb::IsDamage(rc)) g_damaged = true;
  if ((rc & 0xff) == SQLITE_NOMEM) return ERROR_NOT_ENOUGH_MEMORY;
  return ERROR_BADDB;
}

// A cached statement, reset and with its bindings cleared; null after a failure (the code in *err).
sqlite3_stmt* Stmt(const char* sql, LONG* err) {
  int rc = SQLITE_OK;
  sqlite3_stmt* s = Store().Cached(sql, &rc);
  if (!s) *err = ErrorOf(rc);
  return s;
}

const BYTE kNothing = 0;  // a non-null pointer, so that empty data binds as an empty blob, not NULL

void BindBlob(sqlite3_stmt* s, int i, const void* p, size_t n) {
  sqlite3_bind_blob64(s, i, n ? p : &kNothing, n, SQLITE_TRANSIENT);
}
void BindName(sqlite3_stmt* s, int i, const std::u16string& t) { BindBlob(s, i, t.data(), t.size() * 2); }

// Names compare by their upper-cased units, kept big-endian so that the database's byte order is
// the order of the units. The fold is stored with every name, so it stays the one the stores on
// devices were written with (ASCII and Latin-1 letters raised): raising more letters here would leave
// their existing names unfound until the stored folds are rebuilt.
char16_t StoredFold(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 0x20);
  return c;
}
std::string Fold(const std::u16string& name) {
  std::string out;
  out.reserve(name.size() * 2);
  for (char16_t u : name) {
    char16_t c = StoredFold(u);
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
  std::lock_guard<std::mutex> hold(Store().lock());
  LONG result = ERROR_BADDB;
  for (int attempt = 0; attempt < 2; ++attempt) {
    g_damaged = false;
    if (!Db()) return ERROR_BADDB;
    result = op();
    // A stepped statement left as it is would hold its read snapshot into the next call.
    Store().ResetUsed();
    if (!g_damaged) return result;
    // A batch's earlier writes went with the damaged file; its later ones must not land alone in
    // the new one, so the batch ends here as lost.
    bool inBatch = g_batch;
    Store().SetAside();
    RaiseSeq();
    if (inBatch) {
      g_batch = false;
      g_batchLost = true;
      return result;
    }
  }
  return result;
}

// Every write runs inside BEGIN IMMEDIATE ... COMMIT (the busy timeout covers the wait for another
// process's write), so that a killed process leaves all or nothing; inside a batch it is a savepoint
// of the batch's transaction instead, undone alone when it fails.
template <typename F>
LONG Transaction(F body) {
  // The writes of a batch that was lost must not land one by one outside it.
  if (g_batchLost) return ERROR_BADDB;
  const char* begin = g_batch ? "SAVEPOINT one" : "BEGIN IMMEDIATE";
  const char* commit = g_batch ? "RELEASE one" : "COMMIT";
  const char* undo = g_batch ? "ROLLBACK TO one; RELEASE one" : "ROLLBACK";
  int rc = sqlite3_exec(g_db, begin, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return ErrorOf(rc);
  ++g_writes;
  LONG result = body();
  if (result == ERROR_SUCCESS && FaultShouldFail(qrt::Fault::Registry)) {
    DWORD armed = FaultError(qrt::Fault::Registry);
    result = armed ? static_cast<LONG>(armed) : ERROR_BADDB;  // what a write the database refuses returns
  }
  if (result == ERROR_SUCCESS) {
    // Raised on both sides of the commit, so that a process dying between its commit and the second
    // raise can leave stale only a listing read in the instant between the first raise and the commit.
    if (!g_batch) RaiseSeq();
    rc = sqlite3_exec(g_db, commit, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
      if (!g_batch) RaiseSeq();
      return ERROR_SUCCESS;
    }
    result = ErrorOf(rc);
  }
  sqlite3_exec(g_db, undo, nullptr, nullptr, nullptr);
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

namespace {

std::atomic<uint64_t> g_listingSteps{0};

// Rows read ahead in one go: enough to make the per-call cost small, bounded in bytes so that a key
// of large values does not fill memory.
constexpr int kAheadRows = 256;
constexpr size_t kAheadBytes = 256 * 1024;

struct Listing {
  const char* fromStart;   // ?1 the key, ?2 the offset, ?3 the row limit
  const char* afterFold;   // the same, with ?4 a folded name the rows come after
  bool values;
};

const Listing kKeyListing = {
    "SELECT name, written, fold FROM keys WHERE parent = ?1 ORDER BY fold LIMIT ?3 OFFSET ?2",
    "SELECT name, written, fold FROM keys WHERE parent = ?1 AND fold > ?4 ORDER BY fold LIMIT ?3 OFFSET ?2", false};
const Listing kValueListing = {
    "SELECT name, 0, fold, type, data FROM vals WHERE key = ?1 ORDER BY fold LIMIT ?3 OFFSET ?2",
    "SELECT name, 0, fold, type, data FROM vals WHERE key = ?1 AND fold > ?4 ORDER BY fold LIMIT ?3 OFFSET ?2",
    true};

// Other connections' commits since this connection's last look, as a number that changes with
// each; it also opens the read snapshot the rest of the call uses. -1 on failure (*err set).
int64_t OthersVersion(LONG* err) {
  sqlite3_stmt* s = Stmt("PRAGMA data_version", err);
  if (!s) return -1;
  int rc = sqlite3_step(s);
  g_listingSteps += static_cast<uint64_t>(sqlite3_stmt_status(s, SQLITE_STMTSTATUS_VM_STEP, 1));
  if (rc != SQLITE_ROW) {
    *err = ErrorOf(rc);
    return -1;
  }
  return sqlite3_column_int64(s, 0);
}

// Reads the items from index on into the cursor, after its last item when it still holds.
LONG Refill(const Listing& l, int64_t key, DWORD index, bool fresh, Cursor* at) {
  LONG err = Alive(key);
  if (err != ERROR_SUCCESS) return err;
  bool after = fresh && !at->items.empty() && index >= at->first + at->items.size();
  sqlite3_stmt* s = Stmt(after ? l.afterFold : l.fromStart, &err);
  if (!s) return err;
  sqlite3_bind_int64(s, 1, key);
  sqlite3_bind_int64(s, 2, after ? index - (at->first + at->items.size()) : index);
  sqlite3_bind_int64(s, 3, kAheadRows);
  if (after) BindBlob(s, 4, at->lastFold.data(), at->lastFold.size());
  std::vector<Item> items;
  std::string lastFold;
  size_t bytes = 0;
  bool end = true;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    Item it;
    it.name = NameColumn(s, 0);
    it.written = static_cast<uint64_t>(sqlite3_column_int64(s, 1));
    if (l.values) {
      it.type = static_cast<DWORD>(sqlite3_column_int64(s, 3));
      it.data = DataColumn(s, 4);
    }
    bytes += it.name.size() * 2 + it.data.size();
    items.push_back(std::move(it));
    const char* f = static_cast<const char*>(sqlite3_column_blob(s, 2));
    lastFold.assign(f ? f : "", static_cast<size_t>(sqlite3_column_bytes(s, 2)));
    if (bytes >= kAheadBytes || items.size() == static_cast<size_t>(kAheadRows)) {
      end = false;
      break;
    }
  }
  g_listingSteps += static_cast<uint64_t>(sqlite3_stmt_status(s, SQLITE_STMTSTATUS_VM_STEP, 1));
  if (end && rc != SQLITE_DONE) {
    at->valid = false;
    return ErrorOf(rc);
  }
  at->first = index;
  at->items = std::move(items);
  at->end = end;
  at->lastFold = std::move(lastFold);
  return ERROR_SUCCESS;
}

LONG List(const Listing& l, int64_t key, DWORD index, Cursor* at, const Item** item) {
  return Run([&]() -> LONG {
    LONG err = ERROR_SUCCESS;
    // Read before the items are, so that a write committed meanwhile shows as a change next time.
    uint64_t* seq = SeqWord();
    int64_t version = seq ? static_cast<int64_t>(__atomic_load_n(seq, __ATOMIC_SEQ_CST)) : OthersVersion(&err);
    if (version < 0) return err;
    bool fresh = at->valid && at->shared == (seq != nullptr) && at->connection == Store().openings() &&
                 at->version == version && at->writes == g_writes && index >= at->first;
    bool held = fresh && (index < at->first + at->items.size() || at->end);
    if (!held) {
      err = Refill(l, key, index, fresh, at);
      if (err != ERROR_SUCCESS) {
        at->valid = false;
        return err;
      }
      at->valid = true;
      at->connection = Store().openings();
      at->version = version;
      at->shared = seq != nullptr;
      at->writes = g_writes;
    }
    if (index - at->first >= at->items.size()) return ERROR_NO_MORE_ITEMS;
    *item = &at->items[index - at->first];
    return ERROR_SUCCESS;
  });
}

}  // namespace

uint64_t ListingSteps() { return g_listingSteps.load(); }

LONG EnumKey(int64_t key, DWORD index, Cursor* at, const Item** item) { return List(kKeyListing, key, index, at, item); }

LONG EnumValue(int64_t key, DWORD index, Cursor* at, const Item** item) {
  return List(kValueListing, key, index, at, item);
}

}  // namespace coredll::reg

// ---- Batches ----

namespace qrt {

using namespace coredll::reg;

LONG BeginRegistryBatch() {
  std::lock_guard<std::mutex> hold(Store().lock());
  if (g_batch) return ERROR_BUSY;
  if (!Db()) return ERROR_BADDB;
  int rc = sqlite3_exec(g_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return ErrorOf(rc);
  g_batch = true;
  g_batchLost = false;
  g_batchOpening = Store().openings();
  return ERROR_SUCCESS;
}

LONG EndRegistryBatch(bool commit) {
  std::lock_guard<std::mutex> hold(Store().lock());
  Db();
  if (!g_batch) {
    bool lost = g_batchLost;
    g_batchLost = false;
    return lost && commit ? ERROR_BADDB : lost ? ERROR_SUCCESS : ERROR_INVALID_FUNCTION;
  }
  g_batch = false;
  ++g_writes;  // what a dropped batch wrote is gone again
  if (commit) {
    RaiseSeq();
    int rc = sqlite3_exec(g_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
      RaiseSeq();
      return ERROR_SUCCESS;
    }
    sqlite3_exec(g_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return ErrorOf(rc);
  }
  sqlite3_exec(g_db, "ROLLBACK", nullptr, nullptr, nullptr);
  return ERROR_SUCCESS;
}

}  // namespace qrt
