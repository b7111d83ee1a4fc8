// Registry benchmarks: on an open key, the median cost of RegQueryValueExW (a REG_DWORD and a short
// REG_SZ) and of RegSetValueExW, each against a bare SQLite prepared statement doing the same read or
// committed write on a table of the registry's shape, in a database of its own, with the same journal
// mode (WAL) and synchronous setting (NORMAL), in the same run. Then a listing of a key of 100,000
// values with RegEnumValueW (names and data) against one bare SQLite scan of the same rows of the
// registry's own file, and `qdev reg export` of that key when the qdev program sits beside this one.
//
//   bench_registry [--runs N] [--calls N] [--values N] [--dir DIR]
//
// Sections: options and timing · the peer (bare SQLite) · the registry · the long listing · main.
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "qrt.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

// ---- options and timing ----

struct Options {
  int runs = 15;
  int calls = 2000;  // per run for reads; writes use a quarter of it
  int values = 100000;  // in the listed key
  std::string dir;
};

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Median over runs of the cost of one call, in microseconds.
double PerCall(int runs, int calls, const std::function<bool(int)>& call) {
  std::vector<double> t;
  for (int r = 0; r < runs; ++r) {
    double t0 = Now();
    for (int i = 0; i < calls; ++i)
      if (!call(i)) {
        fprintf(stderr, "bench_registry: a measured call failed\n");
        exit(1);
      }
    t.push_back((Now() - t0) * 1e6 / calls);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// ---- the peer (bare SQLite) ----

// The registry's value table, with one row per measured value.
class Peer {
 public:
  bool Open(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      return false;
    const char* setup =
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
        "CREATE TABLE IF NOT EXISTS vals(key INTEGER NOT NULL, name BLOB NOT NULL, fold BLOB NOT NULL,"
        " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, fold)) WITHOUT ROWID;";
    return sqlite3_exec(db_, setup, nullptr, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(db_, "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2", -1, &get_, nullptr) ==
               SQLITE_OK &&
           sqlite3_prepare_v2(db_,
                              "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
                              " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data",
                              -1, &set_, nullptr) == SQLITE_OK;
  }
  ~Peer() {
    sqlite3_finalize(get_);
    sqlite3_finalize(set_);
    sqlite3_close(db_);
  }
  bool Set(const std::string& name, int type, const void* data, int size) {
    sqlite3_bind_int64(set_, 1, 100);
    sqlite3_bind_blob(set_, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_blob(set_, 3, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_int(set_, 4, type);
    sqlite3_bind_blob(set_, 5, data, size, SQLITE_STATIC);
    bool done = sqlite3_step(set_) == SQLITE_DONE;
    sqlite3_reset(set_);
    return done;
  }
  // Reads the row and copies its data out, as a query does.
  bool Get(const std::string& name, BYTE* out, int room) {
    sqlite3_bind_int64(get_, 1, 100);
    sqlite3_bind_blob(get_, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    bool found = sqlite3_step(get_) == SQLITE_ROW;
    if (found) {
      int n = sqlite3_column_bytes(get_, 1);
      found = n <= room && sqlite3_column_int(get_, 0) > 0;
      if (found) memcpy(out, sqlite3_column_blob(get_, 1), static_cast<size_t>(n));
    }
    sqlite3_reset(get_);
    return found;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* set_ = nullptr;
};

// ---- the registry ----

const WCHAR kShortText[] = TEXT("Quillet notes");

// ---- the long listing ----

// Fills Software\Bench\Many with `count` values in one batch of writes through the platform calls.
bool FillMany(int count) {
  HKEY h = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, TEXT("Software\\Bench\\Many"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                      nullptr) != ERROR_SUCCESS)
    return false;
  bool ok = qrt::BeginRegistryBatch() == ERROR_SUCCESS;
  for (int i = 0; ok && i < count; ++i) {
    std::u16string name = qrt::FromUtf8("Value " + std::to_string(i));
    DWORD v = static_cast<DWORD>(i);
    ok = RegSetValueExW(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) == ERROR_SUCCESS;
  }
  ok = qrt::EndRegistryBatch(ok) == ERROR_SUCCESS && ok;
  RegCloseKey(h);
  return ok;
}

// Every value of the key with its name and data, as an export reads them; the number listed.
long ListWithRegistry() {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, TEXT("Software\\Bench\\Many"), 0, KEY_READ, &h) != ERROR_SUCCESS) return -1;
  WCHAR name[256];
  BYTE data[256];
  long n = 0;
  for (DWORD i = 0;; ++i) {
    DWORD cch = 256, size = sizeof data, type = 0;
    LONG rc = RegEnumValueW(h, i, name, &cch, nullptr, &type, data, &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return -1;
    ++n;
  }
  RegCloseKey(h);
  return n;
}

// The same rows read by one statement on the registry's own file, copied out as the call does.
long ListWithSqlite(const std::string& file) {
  sqlite3* db = nullptr;
  long n = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    const char* sql =
        "SELECT name, type, data FROM vals WHERE key = (SELECT key FROM vals GROUP BY key ORDER BY count(*) DESC"
        " LIMIT 1) ORDER BY fold";
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK) {
      WCHAR name[256];
      BYTE data[256];
      n = 0;
      while (sqlite3_step(s) == SQLITE_ROW) {
        size_t cch = static_cast<size_t>(sqlite3_column_bytes(s, 0));
        size_t size = static_cast<size_t>(sqlite3_column_bytes(s, 2));
        if (cch > sizeof name || size > sizeof data) {
          n = -1;
          break;
        }
        memcpy(name, sqlite3_column_blob(s, 0), cch);
        if (size) memcpy(data, sqlite3_column_blob(s, 2), size);
        n += sqlite3_column_int(s, 1) > 0;
      }
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return n;
}

// Seconds `qdev reg export` of the key takes, or a negative number when there is no qdev beside
// this program.
double ExportSeconds(const std::string& device) {
  std::error_code ec;
  fs::path qdev = fs::read_symlink("/proc/self/exe", ec).parent_path() / "qdev";
  if (ec || !fs::exists(qdev)) return -1;
  fflush(stdout);
  double t0 = Now();
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(1);
    execl(qdev.c_str(), "qdev", "--device", device.c_str(), "reg", "export", "HKCU\\Software\\Bench\\Many",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = -1;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -2;
  return Now() - t0;
}

}  // namespace

// ---- main ----

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) o.runs = std::max(1, atoi(argv[++i]));
    else if (a == "--calls" && i + 1 < argc) o.calls = std::max(4, atoi(argv[++i]));
    else if (a == "--values" && i + 1 < argc) o.values = std::max(1, atoi(argv[++i]));
    else if (a == "--dir" && i + 1 < argc) o.dir = argv[++i];
    else {
      fprintf(stderr, "usage: bench_registry [--runs N] [--calls N] [--values N] [--dir DIR]\n");
      return 2;
    }
  }
  std::string base = o.dir.empty() ? fs::temp_directory_path().string() : o.dir;
  std::string tmpl = base + "/bench_registry.XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    fprintf(stderr, "bench_registry: cannot make a folder in %s\n", base.c_str());
    return 1;
  }
  std::string work = tmpl;
  struct Cleanup {
    std::string path;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } cleanup{work};

  if (!qrt::UseDevice(work + "/device")) {
    fprintf(stderr, "bench_registry: cannot make the device\n");
    return 1;
  }
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, TEXT("Software\\Bench"), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    fprintf(stderr, "bench_registry: cannot create the key\n");
    return 1;
  }
  DWORD dw = 42;
  RegSetValueExW(key, TEXT("Count"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dw), sizeof dw);
  RegSetValueExW(key, TEXT("Title"), 0, REG_SZ, reinterpret_cast<const BYTE*>(kShortText), sizeof kShortText);

  Peer peer;
  if (!peer.Open(work + "/peer.db")) {
    fprintf(stderr, "bench_registry: cannot open the peer database\n");
    return 1;
  }
  // Names as the registry keeps them: UTF-16, and their folded form.
  const std::string countName("C\0o\0u\0n\0t\0", 10), titleName("T\0i\0t\0l\0e\0", 10);
  peer.Set(countName, REG_DWORD, &dw, sizeof dw);
  peer.Set(titleName, REG_SZ, kShortText, sizeof kShortText);

  const int reads = o.calls, writes = std::max(1, o.calls / 4);
  BYTE buf[256];
  auto query = [&](const WCHAR* name, DWORD want) {
    return [&, name, want](int) {
      DWORD type = 0, size = sizeof buf;
      return RegQueryValueExW(key, name, nullptr, &type, buf, &size) == ERROR_SUCCESS && size == want;
    };
  };
  double regDword = PerCall(o.runs, reads, query(TEXT("Count"), sizeof(DWORD)));
  double peerDword = PerCall(o.runs, reads, [&](int) { return peer.Get(countName, buf, sizeof buf); });
  double regSz = PerCall(o.runs, reads, query(TEXT("Title"), sizeof kShortText));
  double peerSz = PerCall(o.runs, reads, [&](int) { return peer.Get(titleName, buf, sizeof buf); });
  double regSet = PerCall(o.runs, writes, [&](int i) {
    DWORD v = static_cast<DWORD>(i);
    return RegSetValueExW(key, TEXT("Count"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v) ==
           ERROR_SUCCESS;
  });
  double peerSet = PerCall(o.runs, writes, [&](int i) {
    DWORD v = static_cast<DWORD>(i);
    return peer.Set(countName, REG_DWORD, &v, sizeof v);
  });
  RegCloseKey(key);

  printf("RegQueryValueExW REG_DWORD   %8.3f us   sqlite read  %8.3f us   ratio %.2f\n", regDword, peerDword,
         regDword / peerDword);
  printf("RegQueryValueExW short REG_SZ %7.3f us   sqlite read  %8.3f us   ratio %.2f\n", regSz, peerSz,
         regSz / peerSz);
  printf("RegSetValueExW REG_DWORD     %8.3f us   sqlite write %8.3f us   ratio %.2f\n", regSet, peerSet,
         regSet / peerSet);
  printf("(median of %d runs; %d reads, %d committed writes per run; WAL, synchronous=NORMAL)\n", o.runs, reads,
         writes);
  // The query figure is the worse of the two value kinds.
  printf("figure reg_query_vs_sqlite %.2f\n", std::max(regDword / peerDword, regSz / peerSz));
  printf("figure reg_set_vs_sqlite %.2f\n", regSet / peerSet);

  if (!FillMany(o.values)) {
    fprintf(stderr, "bench_registry: cannot fill the long key\n");
    return 1;
  }
  const std::string file = work + "/device/.device/registry.db";
  const int listRuns = std::max(1, std::min(o.runs, 5));
  long listed = 0, scanned = 0;
  double regList = PerCall(listRuns, 1, [&](int) { return (listed = ListWithRegistry()) == o.values; });
  double sqlList = PerCall(listRuns, 1, [&](int) { return (scanned = ListWithSqlite(file)) == o.values; });
  printf("RegEnumValueW over %d values %9.1f ms   sqlite scan %9.1f ms   ratio %.2f\n", o.values, regList / 1e3,
         sqlList / 1e3, regList / sqlList);
  double exportSeconds = ExportSeconds(work + "/device");
  if (exportSeconds == -2) {
    fprintf(stderr, "bench_registry: qdev reg export failed\n");
    return 1;
  }
  if (exportSeconds >= 0) printf("qdev reg export of %d values   %.2f s\n", o.values, exportSeconds);
  printf("figure reg_enum_100k_vs_sqlite %.2f\n", regList / sqlList);
  return 0;
}
