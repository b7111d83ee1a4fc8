// One SQLite database of the device (\.device\<file>), shared by every process of the device: its
// opening (WAL, busy timeout, schema), fork and device switch, setting a damaged file aside, and a
// cache of prepared statements. The registry and the personal-information store each keep one.
// Not locked by itself: its owner holds lock() around every use.
#pragma once
#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace coredll {

class DeviceDb {
 public:
  // `file` is the name in \.device; `label` starts the debug-log line ("registry"), `fresh` names
  // what is started instead of a damaged file ("registry", "store").
  DeviceDb(const char* file, const char* label, const char* fresh);
  ~DeviceDb();
  DeviceDb(const DeviceDb&) = delete;
  DeviceDb& operator=(const DeviceDb&) = delete;

  std::mutex& lock() { return lock_; }
  // Tables applied (CREATE ... IF NOT EXISTS) to every new connection; added before the first Get.
  void AddSchema(const char* sql);

  // This process's connection, opened on first use. Null when the file cannot be opened even after
  // setting it aside, or is busy with another process for now.
  sqlite3* Get();
  // Counts the openings, so that what was read through one is not trusted through the next.
  uint64_t openings() const { return openings_; }

  // A cached statement of Get()'s connection, reset with its bindings cleared; null with the SQLite
  // code in *rc. `sql` is compared by its text.
  sqlite3_stmt* Cached(const char* sql, int* rc);
  // Resets every cached statement handed out since the last call, so that none holds its read
  // snapshot into the next operation.
  void ResetUsed();

  // Closes the connection (or forgets it, when it was inherited over fork). Every open transaction
  // of it ends undone.
  void Close();
  // Moves the file with its journals to the first free <file>.damaged-<n> and logs one line; the
  // next Get starts a new file.
  void SetAside();
  static bool IsDamage(int rc);

 private:
  void Drop(bool close);

  std::mutex lock_;
  const char* file_;
  const char* label_;
  const char* fresh_;
  std::vector<const char*> schemas_;
  sqlite3* db_ = nullptr;
  pid_t pid_ = 0;
  uint64_t openings_ = 0;
  std::unordered_map<std::string, sqlite3_stmt*> stmts_;
  std::vector<sqlite3_stmt*> used_;
};

}  // namespace coredll
