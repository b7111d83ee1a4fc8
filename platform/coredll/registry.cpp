// The Reg* calls: argument rules and size rules of the platform on top of the registry's database.
//
//   Handles    a table of open keys; an HKEY is a slot number with the slot's generation
//   Names      splitting key paths, name limits
//   Keys       create, open, close, flush, delete
//   Values     query, set, delete
//   Listing    RegEnumKeyExW, RegEnumValueW
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "internal.h"
#include "registry_store.h"
#include "winerror.h"
#include "winreg.h"

namespace coredll::reg {
namespace {

// ---- Handles ----

struct Slot {
  int64_t key = 0;
  uint32_t generation = 1;
  bool used = false;
  Cursor keys, values;  // where RegEnumKeyExW and RegEnumValueW last stopped on this handle
};

constexpr uint32_t kMaxSlots = 0xFFFF;
std::mutex g_handleLock;
std::vector<Slot> g_slots;
Slot g_roots[3];  // the predefined keys' cursors

// Handle values stay below 0x40000000, clear of the predefined roots, and are never zero.
HKEY Encode(size_t index, uint32_t generation) {
  ULONG_PTR v = (static_cast<ULONG_PTR>(generation & 0x3FFF) << 16) | (index + 1);
  return reinterpret_cast<HKEY>(v);
}

// The slot behind an HKEY (a predefined key's own); null for a value that is not an open key.
// The caller holds g_handleLock.
Slot* SlotOf(HKEY h) {
  if (h == HKEY_CLASSES_ROOT) return &g_roots[0];
  if (h == HKEY_CURRENT_USER) return &g_roots[1];
  if (h == HKEY_LOCAL_MACHINE) return &g_roots[2];
  ULONG_PTR v = reinterpret_cast<ULONG_PTR>(h);
  if (v == 0 || v >= 0x40000000) return nullptr;
  size_t index = (v & 0xFFFF) - 1;
  if (index >= g_slots.size()) return nullptr;
  Slot& s = g_slots[index];
  return s.used && (s.generation & 0x3FFF) == (v >> 16) ? &s : nullptr;
}

// The key id behind an HKEY; 0 for a value that is not an open key.
int64_t Resolve(HKEY h) {
  if (h == HKEY_CLASSES_ROOT) return kClassesRoot;
  if (h == HKEY_CURRENT_USER) return kCurrentUser;
  if (h == HKEY_LOCAL_MACHINE) return kLocalMachine;
  std::lock_guard<std::mutex> hold(g_handleLock);
  const Slot* s = SlotOf(h);
  return s ? s->key : 0;
}

// A handle's cursor, taken out of the table so that the database is asked without the table locked
// (a second listing of the same handle meanwhile starts a cursor of its own).
Cursor TakeCursor(HKEY h, bool values) {
  std::lock_guard<std::mutex> hold(g_handleLock);
  Slot* s = SlotOf(h);
  return s ? std::exchange(values ? s->values : s->keys, Cursor{}) : Cursor{};
}

// Kept only while the handle is still the one it was read for.
void KeepCursor(HKEY h, bool values, Cursor&& c) {
  std::lock_guard<std::mutex> hold(g_handleLock);
  if (Slot* s = SlotOf(h)) (values ? s->values : s->keys) = std::move(c);
}

LONG OpenHandle(int64_t key, HKEY* out) {
  std::lock_guard<std::mutex> hold(g_handleLock);
  size_t index = 0;
  while (index < g_slots.size() && g_slots[index].used) ++index;
  if (index == g_slots.size()) {
    if (g_slots.size() >= kMaxSlots) return ERROR_NOT_ENOUGH_MEMORY;
    g_slots.emplace_back();
  }
  Slot& s = g_slots[index];
  s.used = true;
  s.key = key;
  s.keys = Cursor{};
  s.values = Cursor{};
  *out = Encode(index, s.generation);
  return ERROR_SUCCESS;
}

void Release(Slot* s) {
  s->used = false;
  s->keys = s->values = Cursor{};  // what was read ahead is given back with the handle
  // Generation 0 would make a handle value without its generation bits; skip it.
  s->generation = (s->generation + 1) & 0x3FFF;
  if (s->generation == 0) s->generation = 1;
}

bool CloseHandle(HKEY h) {
  std::lock_guard<std::mutex> hold(g_handleLock);
  Slot* s = SlotOf(h);
  if (!s || s->key == 0) return false;  // no slot, or a predefined key's
  Release(s);
  return true;
}

// Keys opened on one device mean nothing on the next.
void ResetHandles() {
  std::lock_guard<std::mutex> hold(g_handleLock);
  for (Slot& s : g_slots)
    if (s.used) Release(&s);
  for (Slot& s : g_roots) s.keys = s.values = Cursor{};
}

[[maybe_unused]] const bool g_registered = (RegisterDeviceReset(ResetHandles), true);

// ---- Names ----

constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;

// Splits "a\b\c" into its keys. A trailing backslash is allowed; a leading one or an empty key
// between two backslashes is not a path.
LONG SplitPath(LPCWSTR text, std::vector<std::u16string>* out) {
  out->clear();
  if (!text || !*text) return ERROR_SUCCESS;
  if (*text == u'\\') return ERROR_INVALID_PARAMETER;
  std::u16string part;
  for (const WCHAR* p = text;; ++p) {
    if (*p == u'\\' || *p == 0) {
      if (part.empty()) {
        if (*p == 0) break;
        return ERROR_INVALID_PARAMETER;
      }
      if (part.size() > kMaxKeyName) return ERROR_INVALID_PARAMETER;
      out->push_back(std::move(part));
      part.clear();
      if (*p == 0) break;
    } else {
      part.push_back(*p);
    }
  }
  return ERROR_SUCCESS;
}

LONG ValueName(LPCWSTR text, std::u16string* out) {
  *out = text ? std::u16string(text) : std::u16string();
  return out->size() > kMaxValueName ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

// Copies name with its terminator into a buffer of *cch characters; ERROR_MORE_DATA (buffer and
// count left alone) when it does not fit, else *cch is the length without the terminator.
LONG CopyName(const std::u16string& name, LPWSTR buffer, LPDWORD cch) {
  if (*cch < name.size() + 1) return ERROR_MORE_DATA;
  memcpy(buffer, name.data(), name.size() * sizeof(WCHAR));
  buffer[name.size()] = 0;
  *cch = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

}  // namespace
}  // namespace coredll::reg

using namespace coredll::reg;

// ---- Keys ----

// Opens (and with create, first makes) the key at subKey below hKey. The result handle is written only
// on success.
static LONG OpenPath(HKEY hKey, LPCWSTR subKey, bool create, PHKEY result, bool* created) {
  if (!result) return ERROR_INVALID_PARAMETER;
  int64_t parent = Resolve(hKey);
  if (!parent) return ERROR_INVALID_HANDLE;
  std::vector<std::u16string> path;
  LONG err = SplitPath(subKey, &path);
  if (err != ERROR_SUCCESS) return err;
  int64_t id = 0;
  err = WalkPath(parent, path, create, &id, created);
  if (err != ERROR_SUCCESS) return err;
  HKEY opened = nullptr;
  err = OpenHandle(id, &opened);
  if (err == ERROR_SUCCESS) *result = opened;
  return err;
}

extern "C" LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                                REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                                LPDWORD lpdwDisposition) {
  bool created = false;
  LONG err = OpenPath(hKey, lpSubKey, true, phkResult, &created);
  if (err == ERROR_SUCCESS && lpdwDisposition)
    *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return err;
}

extern "C" LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  bool created = false;
  return OpenPath(hKey, lpSubKey, false, phkResult, &created);
}

extern "C" LONG RegCloseKey(HKEY hKey) {
  if (hKey == HKEY_CLASSES_ROOT || hKey == HKEY_CURRENT_USER || hKey == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  return CloseHandle(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Every write is already committed when its call returns.
extern "C" LONG RegFlushKey(HKEY hKey) { return Resolve(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE; }

extern "C" LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  int64_t parent = Resolve(hKey);
  if (!parent) return ERROR_INVALID_HANDLE;
  std::vector<std::u16string> path;
  LONG err = SplitPath(lpSubKey, &path);
  if (err != ERROR_SUCCESS) return err;
  // The roots themselves cannot be deleted, nor a key through its own handle.
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  int64_t id = 0;
  bool created = false;
  err = WalkPath(parent, path, false, &id, &created);
  if (err != ERROR_SUCCESS) return err;
  return DeleteKeyTree(id);
}

// ---- Values ----

extern "C" LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                 LPDWORD lpcbData) {
  int64_t key = Resolve(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  std::u16string name;
  LONG err = ValueName(lpValueName, &name);
  if (err != ERROR_SUCCESS) return err;
  DWORD type = 0;
  std::vector<BYTE> data;
  err = GetValue(key, name, &type, &data);
  if (err != ERROR_SUCCESS) return err;
  if (lpType) *lpType = type;
  if (!lpcbData) return ERROR_SUCCESS;
  DWORD size = static_cast<DWORD>(data.size());
  if (lpData && *lpcbData < size) {
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  if (lpData && size) memcpy(lpData, data.data(), size);
  *lpcbData = size;
  return ERROR_SUCCESS;
}

extern "C" LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                               DWORD cbData) {
  int64_t key = Resolve(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  std::u16string name;
  LONG err = ValueName(lpValueName, &name);
  if (err != ERROR_SUCCESS) return err;
  return SetValue(key, name, dwType, lpData, cbData);
}

extern "C" LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  int64_t key = Resolve(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  std::u16string name;
  LONG err = ValueName(lpValueName, &name);
  if (err != ERROR_SUCCESS) return err;
  return DeleteValue(key, name);
}

// ---- Listing ----

// The item into the caller's buffers, by the platform's size rules.
static LONG CopyKey(const Item& item, LPWSTR lpName, LPDWORD lpcchName, LPWSTR lpClass, LPDWORD lpcchClass,
                    PFILETIME lpftLastWriteTime) {
  // Keys here have no class; an empty one is reported when asked for.
  if (lpClass && *lpcchClass < 1) return ERROR_MORE_DATA;
  LONG err = CopyName(item.name, lpName, lpcchName);
  if (err != ERROR_SUCCESS) return err;
  if (lpClass) {
    lpClass[0] = 0;
    *lpcchClass = 0;
  } else if (lpcchClass) {
    *lpcchClass = 0;
  }
  if (lpftLastWriteTime) {
    lpftLastWriteTime->dwLowDateTime = static_cast<DWORD>(item.written);
    lpftLastWriteTime->dwHighDateTime = static_cast<DWORD>(item.written >> 32);
  }
  return ERROR_SUCCESS;
}

static LONG CopyValue(const Item& item, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
  DWORD size = static_cast<DWORD>(item.data.size());
  if (*lpcchValueName < item.name.size() + 1) return ERROR_MORE_DATA;
  if (lpType) *lpType = item.type;
  if (lpData && *lpcbData < size) {
    *lpcbData = size;
    CopyName(item.name, lpValueName, lpcchValueName);
    return ERROR_MORE_DATA;
  }
  CopyName(item.name, lpValueName, lpcchValueName);
  if (lpData && size) memcpy(lpData, item.data.data(), size);
  if (lpcbData) *lpcbData = size;
  return ERROR_SUCCESS;
}

extern "C" LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                              LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  int64_t key = Resolve(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  if (!lpName || !lpcchName || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
  Cursor at = TakeCursor(hKey, false);
  const Item* item = nullptr;
  LONG err = EnumKey(key, dwIndex, &at, &item);
  if (err == ERROR_SUCCESS) err = CopyKey(*item, lpName, lpcchName, lpClass, lpcchClass, lpftLastWriteTime);
  KeepCursor(hKey, false, std::move(at));
  return err;
}

extern "C" LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                              LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  int64_t key = Resolve(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  if (!lpValueName || !lpcchValueName || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  Cursor at = TakeCursor(hKey, true);
  const Item* item = nullptr;
  LONG err = EnumValue(key, dwIndex, &at, &item);
  if (err == ERROR_SUCCESS) err = CopyValue(*item, lpValueName, lpcchValueName, lpType, lpData, lpcbData);
  KeepCursor(hKey, true, std::move(at));
  return err;
}
