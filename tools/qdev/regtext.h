// The registry's text forms, apart from the registry itself: value types and data as typed on the
// command line and shown by `reg query`, and the registry editor's export format (written and parsed
// into plain records). Nothing here touches a key.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "windows.h"

namespace qdev {

// A key path as typed: a root (short or long name, any case) and the path below it.
struct KeyPath {
  HKEY root = nullptr;
  std::u16string rootName;  // the long name, as exports write it
  std::u16string sub;       // empty for the root itself
};
bool ParseKeyPath(const std::string& text, KeyPath* out, std::string* error);

// ---- command-line forms ----
std::string TypeName(DWORD type);
// TYPE and DATA of `reg set` into the bytes to store.
bool ParseTypedData(const std::string& type, const std::string& data, DWORD* typeOut, std::vector<BYTE>* bytes,
                    std::string* error);
// The data as `reg query` shows it (UTF-8).
std::string ShowData(DWORD type, const std::vector<BYTE>& bytes);

// ---- export ----
extern const char kExportHeader[];
std::string ExportSection(const std::u16string& fullKey);
std::string ExportValue(const std::u16string& name, DWORD type, const std::vector<BYTE>& bytes);

// ---- import ----
struct ImportEntry {
  enum Kind { Key, DeleteKey, Value, DeleteValue } kind = Key;
  int line = 0;
  KeyPath key;              // Key, DeleteKey: the section's key; values: the section they belong to
  std::u16string name;      // values
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};
// File bytes (UTF-8, with or without its byte-order mark, or UTF-16LE with FF FE) into entries.
// False with "line N: ..." at the first malformed line (a NUL character anywhere is one); nothing is
// applied by the parser.
bool ParseExport(const std::string& bytes, std::vector<ImportEntry>* out, std::string* error);

}  // namespace qdev
