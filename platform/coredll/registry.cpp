// The Reg* calls: argument rules and size rules of the platform on top of the registry's database.
//
//   Handles    a table of open keys; an HKEY is a slot number with the slot's generation
//   Names      splitting key paths, name limits
//   Keys       create, open, close, flush, delete
//   Values     query, set, delete
//   Listing    RegEnumKeyExW, RegEnumValueW
#include <cstring>
#include <mutex>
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
};

constexpr uint32_t kMaxSlots = 0xFFFF;
std::mutex g_handleLock;
std::vector<Slot> g_slots;

// Handle values stay below 0x40000000, clear of the predefined roots, and are never zero.
HKEY Encode(size_t index, uint32_t generation) {
  ULONG_PTR v = (static_cast<ULONG_PTR>(generation & 0x3FFF) << 16) | (index + 1);
  return reinterpret_cast<HKEY>(v);
}

// The key id behind an HKEY; 0 for a value that is not an open key.
int64_t Resolve(HKEY h) {
  if (h == HKEY_CLASSES_ROOT) return kClassesRoot;
  if (h == HKEY_CURRENT_USER) return kCurrentUser;
  if (h == HKEY_LOCAL_MACHINE) return kLocalMachine;
  ULONG_PTR v = reinterpret_cast<ULONG_PTR>(h);
  if (v == 0 || v >= 0x40000000) return 0;
  size_t index = (v & 0xFFFF) - 1;
  uint32_t generation = static_cast<uint32_t>(v >> 16);
  std::lock_guard<std::mutex> hold(g_handleLock);
  if (index >= g_slots.size()) return 0;
  const Slot& s = g_slots[index];
  return s.used && (s.generation & 0x3FFF) == generation ? s.key : 0;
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
  *out = Encode(index, s.generation);
  return ERROR_SUCCESS;
}

bool CloseHandle(HKEY h) {
  ULONG_PTR v = reinterpret_cast<ULONG_PTR>(h);
  if (v == 0 || v >= 0x40000000) return false;
  size_t index = (v & 0xFFFF) - 1;
  std::lock_guard<std::mutex> hold(g_handleLock);
  if (index >= g_slots.size()) return false;
  Slot& s = g_slots[index];
  if (!s.used || (s.generation & 0x3FFF) != (v >> 16)) return false;
  s.used = false;
  // Generation 0 would make a handle value without its generation bits; skip it.
  s.generation = (s.generation + 1) & 0x3FFF;
  if (s.generation == 0) s.generation = 1;
  return true;
}

// Keys opened on one device mean nothing on the next.
void ResetHandles() {
  std::lock_guard<std::mutex> hold(g_handleLock);
  for (Slot& s : g_slots) {
    if (!s.used) continue;
    s.used = false;
    s.generation = (s.generation + 1) & 0x3FFF;
    if (s.generation == 0) s.generation = 1;
  }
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

extern "C" LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                              LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  int64_t key = Resolve(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  if (!lpName || !lpcchName || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
  std::u16string name;
  FILETIME written{};
  LONG err = EnumKey(key, dwIndex, &name, &written);
  if (err != ERROR_SUCCESS) return err;
  // Keys here have no class; an empty one is reported when asked for.
  if (lpClass && *lpcchClass < 1) return ERROR_MORE_DATA;
  err = CopyName(name, lpName, lpcchName);
  if (err != ERROR_SUCCESS) return err;
  if (lpClass) {
    lpClass[0] = 0;
    *lpcchClass = 0;
  } else if (lpcchClass) {
    *lpcchClass = 0;
  }
  if (lpftLastWriteTime) *lpftLastWriteTime = written;
  return ERROR_SUCCESS;
}

extern "C" LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                              LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  int64_t key = Resolve(hKey);
  if (!key) return ERROR_INVALID_HANDLE;
  if (!lpValueName || !lpcchValueName || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  std::u16string name;
  DWORD type = 0;
  std::vector<BYTE> data;
  LONG err = EnumValue(key, dwIndex, &name, &type, &data);
  if (err != ERROR_SUCCESS) return err;
  DWORD size = static_cast<DWORD>(data.size());
  if (*lpcchValueName < name.size() + 1) return ERROR_MORE_DATA;
  if (lpType) *lpType = type;
  if (lpData && *lpcbData < size) {
    *lpcbData = size;
    CopyName(name, lpValueName, lpcchValueName);
    return ERROR_MORE_DATA;
  }
  CopyName(name, lpValueName, lpcchValueName);
  if (lpData && size) memcpy(lpData, data.data(), size);
  if (lpcbData) *lpcbData = size;
  return ERROR_SUCCESS;
}
