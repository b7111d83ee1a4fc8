// The registry's database: keys and values of one device in \.device\registry.db, shared by every
// process of the device. Every call returns the platform's error code; none throws.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "wintypes.h"

namespace coredll::reg {

// Ids of the three roots; every other key has an id the database gives it and never reuses.
constexpr int64_t kClassesRoot = 1;
constexpr int64_t kCurrentUser = 2;
constexpr int64_t kLocalMachine = 3;

// Finds (or, with create, makes) every key of `path` (components already split) below `parent`.
// `created` tells whether the last key was new. ERROR_FILE_NOT_FOUND when a key is missing and not
// created; ERROR_KEY_DELETED when `parent` itself is gone.
LONG WalkPath(int64_t parent, const std::vector<std::u16string>& path, bool create, int64_t* id, bool* created);
LONG KeyAlive(int64_t id);
// Removes the key with all its keys and values below it.
LONG DeleteKeyTree(int64_t id);

LONG GetValue(int64_t key, const std::u16string& name, DWORD* type, std::vector<BYTE>* data);
LONG SetValue(int64_t key, const std::u16string& name, DWORD type, const BYTE* data, DWORD size);
LONG DeleteValue(int64_t key, const std::u16string& name);

// The index-th subkey or value in the order of their names ignoring case; ERROR_NO_MORE_ITEMS past
// the last one.
LONG EnumKey(int64_t key, DWORD index, std::u16string* name, FILETIME* written);
LONG EnumValue(int64_t key, DWORD index, std::u16string* name, DWORD* type, std::vector<BYTE>* data);

}  // namespace coredll::reg
