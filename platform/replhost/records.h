// The host's own bookkeeping for one desktop folder: per note name, the device's identifier and path
// and the desktop file as it was at the end of the last session, and the identity of the device the
// records were made with. Kept in one SQLite file inside the folder. Changes are grouped in
// transactions that the session commits as it goes, so a session cut short keeps what it committed;
// whatever it lost can only make the next session treat a note as new, which merges and deletes
// nothing.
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
  uint64_t inode = 0;      // 0 when not known: the file is then read to tell whether it changed
  bool pending = false;    // a transfer to the device was started and may not have finished
};

// Why the records file could not be used. Only Damaged sets a file aside: a full disk or an I/O
// error says nothing about the file, whose history must survive it.
enum class RecordsFailure { None, Damaged, Full, Io };

class Records {
 public:
  Records() = default;
  ~Records();
  Records(const Records&) = delete;
  Records& operator=(const Records&) = delete;

  // Opens (creating) DIR/.replhost.db. A file that is not a records database, or a damaged one, is
  // set aside as .replhost.db.damaged and a new one started (the next session then treats every note
  // as new, which loses nothing). False with a message when no database can be had at all; then
  // failure() tells whether the disk was full.
  bool Open(const std::string& dir, std::string* error);
  // Every record, by name.
  bool Load(std::map<std::string, Record>& out, std::string* error);
  bool Put(const Record& r, std::string* error);
  bool Erase(const std::string& name, std::string* error);

  // The identity of the device these records belong to ("" when none was noted yet).
  bool Identity(std::string& id, std::string* error);
  // Forgets every record and notes the device they will belong to, in one transaction.
  bool StartOver(const std::string& id, std::string* error);

  // Groups the changes that follow until Commit (nested calls are not needed and not allowed).
  bool Begin(std::string* error);
  bool Commit(std::string* error);
  bool InTransaction() const { return inTransaction_; }

  // What the last failing call met.
  RecordsFailure failure() const { return failure_; }

 private:
  bool OpenFile(const std::string& path, std::string* error);
  bool Fail(std::string* error, const std::string& what);
  bool Exec(const char* sql, std::string* error);
  void Close();
  sqlite3* db_ = nullptr;
  // A session writes a record per note: the two statements are prepared once per open file.
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* erase_ = nullptr;
  // The statement, prepared on first use; null when it cannot be.
  sqlite3_stmt* Prepared(sqlite3_stmt*& slot, const char* sql);
  bool inTransaction_ = false;
  RecordsFailure failure_ = RecordsFailure::None;
};

// The words for a failure that is not damage, or "" for the others.
const char* RecordsFailureWords(RecordsFailure f);

}  // namespace replhost
