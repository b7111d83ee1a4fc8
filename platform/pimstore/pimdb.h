// The personal-information database of the device (\.device\pim.db): one SQLite file shared by
// every process of the device, holding the task store's and the message store's tables. Each
// library that uses it links its own copy of this code and keeps its own connection, opened by
// coredll's device-database code.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "wintypes.h"

namespace pimdb {

// Adds tables a component needs; applied (CREATE ... IF NOT EXISTS) to every new connection.
// Called from a static initialiser, before any Run.
void AddSchema(const char* sql);

// Runs op inside one transaction (BEGIN IMMEDIATE when write, so that a killed process leaves
// all or nothing, and another process's write is waited for). op returns true to commit. False
// when the database cannot be opened, op fails, or the commit fails.
bool Run(bool write, const std::function<bool(sqlite3*)>& op);

// A prepared statement of the operation under way (from the connection's cache), done with when it
// goes out of scope.
class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  Stmt& Int(int i, int64_t v);
  Stmt& Real(int i, double v);
  Stmt& Blob(int i, const void* p, size_t n);  // empty data binds an empty blob, not NULL
  Stmt& Text16(int i, const std::u16string& t) { return Blob(i, t.data(), t.size() * 2); }
  Stmt& Null(int i);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  // Steps once, expecting the statement to be done (an insert, an update).
  bool Exec() { return ok() && Step() == SQLITE_DONE; }
  int64_t ColInt(int i) const { return sqlite3_column_int64(stmt_, i); }
  double ColReal(int i) const { return sqlite3_column_double(stmt_, i); }
  bool ColNull(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
  int ColType(int i) const { return sqlite3_column_type(stmt_, i); }
  std::u16string ColText16(int i) const;
  std::vector<BYTE> ColBlob(int i) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool cached_ = false;  // the connection's own, reset rather than finalised
};

}  // namespace pimdb
