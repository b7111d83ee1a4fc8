// The host's own bookkeeping for one desktop folder: per note name, the device's identifier and path
// and the desktop file as it was at the end of the last session. Kept in one SQLite file inside the
// folder; every change is its own committed transaction, so a session cut short keeps what it did.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <string>

namespace replhost {

// The records file's name inside the desktop folder (hidden, so it never takes part itself).
inline constexpr const char* kRecordsFile = ".replhost.db";

struct Record {
  std::string name;        // desktop-relative, "/" separated
  uint32_t oid = 0;        // the device's identifier; 0 while the device has not named it
  std::string devicePath;  // the device path the identifier stood for (UTF-8), empty when unknown
  int64_t size = 0;        // the desktop file at the last session
  int64_t mtimeNs = 0;
  uint64_t hash = 0;
};

class Records {
 public:
  Records() = default;
  ~Records();
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;

  // Opens (creating) DIR/.replhost.db. A file that is not a records database, or a damaged one, is
  // set aside as .replhost.db.damaged and a new one started (the next session then treats every note
  // as new, which loses nothing). False with a message when no database can be had at all.
  bool Open(const std::string& dir, std::string* error);
  // Every record, by name.
  bool Load(std::map<std::string, Record>& out, std::string* error);
  bool Put(const Record& r, std::string* error);
  bool Erase(const std::string& name, std::string* error);

 private:
  bool OpenFile(const std::string& path, std::string* error);
  void Close();
  sqlite3* db_ = nullptr;
};

}  // namespace replhost
