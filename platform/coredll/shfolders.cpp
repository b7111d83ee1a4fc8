// SHGetSpecialFolderPath: the device's standard folders by CSIDL. It lives in the kernel, as on the
// device, so a library without a screen (the sync provider) can ask for them.
#include "aygshell.h"

namespace {

constexpr int kCreateFlag = 0x8000;  // CSIDL_FLAG_CREATE: the same as fCreate

struct Folder {
  int csidl;
  const WCHAR* path;
};
constexpr Folder kFolders[] = {
    {CSIDL_PERSONAL, TEXT("\\My Documents")},
    {CSIDL_TEMPLATES, TEXT("\\My Documents\\Templates")},
    {CSIDL_APPDATA, TEXT("\\Application Data")},
    {CSIDL_WINDOWS, TEXT("\\Windows")},
    {CSIDL_PROGRAM_FILES, TEXT("\\Program Files")},
    {CSIDL_STARTMENU, TEXT("\\Windows\\Start Menu")},
    {CSIDL_PROGRAMS, TEXT("\\Windows\\Start Menu\\Programs")},
    {CSIDL_STARTUP, TEXT("\\Windows\\StartUp")},
    {CSIDL_FAVORITES, TEXT("\\Windows\\Favorites")},
    {CSIDL_RECENT, TEXT("\\Windows\\Recent")},
    {CSIDL_FONTS, TEXT("\\Windows\\Fonts")},
    {CSIDL_DESKTOPDIRECTORY, TEXT("\\Windows\\Desktop")},
};

// Creates every missing folder of a device path.
bool MakeFolders(const WCHAR* path) {
  WCHAR part[MAX_PATH] = {};
  size_t n = wcslen(path);
  for (size_t i = 1; i <= n; ++i) {
    if (i == n || path[i] == u'\\') {
      for (size_t k = 0; k < i; ++k) part[k] = path[k];
      part[i] = 0;
      if (!CreateDirectoryW(part, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
  }
  return true;
}

}  // namespace

// The buffer is MAX_PATH characters, as the platform requires of the caller.
extern "C" BOOL SHGetSpecialFolderPath(HWND, LPWSTR buffer, int folder, BOOL create) {
  if (!buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool make = create || (folder & kCreateFlag);
  int csidl = folder & ~kCreateFlag;
  for (const Folder& f : kFolders) {
    if (f.csidl != csidl) continue;
    if (make && !MakeFolders(f.path)) return FALSE;
    wcscpy(buffer, f.path);
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}
