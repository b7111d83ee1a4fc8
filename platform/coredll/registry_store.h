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

// One subkey (name, written) or value (name, type, data) of a listing.
struct Item {
  std::u16string name;
  DWORD type = 0;
  std::vector<BYTE> data;
  uint64_t written = 0;
};

// A handle's listing read ahead: the items from index `first` on, taken from one state of the
// database. While the database stays in that state, the next indexes are answered from here, and
// past the last one read the listing goes on after its name instead of counting from the first
// item again, so that a walk over every item costs about one step per item.
struct Cursor {
  bool valid = false;
  DWORD first = 0;
  std::vector<Item> items;
  bool end = false;          // nothing follows the last item
  std::string lastFold;      // the last item's folded name
  uint64_t connection = 0;   // which opening of the database it was read in
  bool shared = false;       // version is the device's registry write sequence, not the database's
  int64_t version = 0;       // the sequence, or the database's data version (other connections' commits)
  uint64_t writes = 0;       // this process's writes then
};

// The index-th subkey or value in the order of their names ignoring case, as *item (valid until
// the cursor changes); ERROR_NO_MORE_ITEMS past the last one. `at` is the handle's cursor.
LONG EnumKey(int64_t key, DWORD index, Cursor* at, const Item** item);
LONG EnumValue(int64_t key, DWORD index, Cursor* at, const Item** item);
// Statement steps the listings have taken in this process, so that their cost can be checked.
uint64_t ListingSteps();

}  // namespace coredll::reg
