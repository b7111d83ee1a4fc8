// The recent-files list.
//
//   List       the entries, PushRecent, RememberSelection, ClearRecent, OpenRecent
//   Menu       the Recent pop-up of the File menu
//   Registry   SaveRecentList, LoadRecentList
#include "recent.h"

#include <cstring>

#include "aygshell.h"
#include "appstate.h"
#include "documents.h"
#include "editor_hooks.h"
#include "mainwnd.h"

CRecentMenu g_recent;

CRecent::CRecent() {
  for (int i = 0; i < RecentCapacity; ++i) {
    items[i].name = &RecentNames[i];
    items[i].location = &RecentLocations[i];
  }
}

CRecentMenu::~CRecentMenu() {
  // An attached pop-up belongs to the File menu and goes with it.
  if (popup && !attached) DestroyMenu(popup);
}

namespace {

CRecentItem* Items() { return g_recent.list.items; }

void CopyEntry(int to, int from) {
  CRecentItem* it = Items();
  *it[to].name = *it[from].name;
  *it[to].location = *it[from].location;
  it[to].selectionStart = it[from].selectionStart;
  it[to].selectionEnd = it[from].selectionEnd;
}

HKEY OpenSettingsKey() {
  LPCWSTR path = SettingsKey.GetWide();
  if (!path) return nullptr;
  WCHAR noClass[] = TEXT("");
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, noClass, 0, 0, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

// "Name3", "Position23" …: the value name with the entry's digit appended.
void ValueName(WCHAR* out, const char* stem, int i) {
  int n = 0;
  for (; stem[n]; ++n) out[n] = static_cast<WCHAR>(stem[n]);
  out[n++] = static_cast<WCHAR>('0' + i);
  out[n] = 0;
}

bool WriteText(HKEY key, const char* stem, int i, const CMyString& text) {
  WCHAR name[16];
  ValueName(name, stem, i);
  static const char empty[1] = {0};
  const char* bytes = text.text && text.length > 0 ? text.text : empty;
  DWORD size = static_cast<DWORD>(text.text ? text.length : 0) + 1;
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes), size) == ERROR_SUCCESS;
}

void WriteNumber(HKEY key, const char* stem, int i, DWORD value) {
  WCHAR name[16];
  ValueName(name, stem, i);
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// Reads an 8-bit text value (up to 4096 bytes) into `out`, cut at its first zero byte.
bool ReadText(HKEY key, const char* stem, int i, CMyString* out) {
  WCHAR name[16];
  ValueName(name, stem, i);
  static char buffer[4096 + 1];
  DWORD size = 4096;
  if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
    return false;
  buffer[size <= 4096 ? size : 4096] = 0;
  *out = buffer;
  return true;
}

DWORD ReadNumber(HKEY key, const char* stem, int i) {
  WCHAR name[16];
  ValueName(name, stem, i);
  DWORD value = 0, size = sizeof value;
  if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      size != sizeof value)
    return 0;
  return value;
}

}  // namespace

// ---- List ----

int PushRecent(const CMyString& name, const CMyString& location, int keepSelection) {
  UpdateTitle();
  CRecentItem* it = Items();
  int match = -1;
  for (int i = 0; i < RecentCapacity && match < 0; ++i) {
    const CMyString& l = *it[i].location;
    if (l.text && location.text && l.length == location.length && std::memcmp(l.text, location.text, l.length) == 0)
      match = i;
  }
  DWORD keptStart = 0, keptEnd = 0;
  if (match >= 0) {
    keptStart = it[match].selectionStart;
    keptEnd = it[match].selectionEnd;
  }
  for (int i = (match >= 0 ? match : RecentCapacity - 1); i > 0; --i) CopyEntry(i, i - 1);
  // The caller's strings may be entry 0's own, which the shift has just copied to entry 1.
  CMyString newName(name), newLocation(location);
  *it[0].name = newName;
  *it[0].location = newLocation;
  if (!keepSelection) {
    RememberSelection();
  } else {
    it[0].selectionStart = keptStart;
    it[0].selectionEnd = keptEnd;
  }
  SaveRecentList();
  return RebuildRecentMenu();
}

int RememberSelection() {
  // Entry 0 holds the current document only after it was opened or saved; a new note is in no entry,
  // and its selection must not overwrite the one remembered for the file it replaced.
  const CMyString& first = *Items()[0].location;
  if (!first.text || !g_document.path.text || first.length != g_document.path.length ||
      std::memcmp(first.text, g_document.path.text, first.length) != 0)
    return 0;
  DWORD start = 0, end = 0;
  SendMessageW(g_hwndEditor, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  Items()[0].selectionStart = start;
  Items()[0].selectionEnd = end;
  return 0;
}

int ClearRecent() {
  for (int i = 0; i < RecentCapacity; ++i) {
    Items()[i].name->Clear();
    Items()[i].location->Clear();
  }
  return RebuildRecentMenu();
}

void OpenRecent(int index) {
  if (index < 0 || index >= RecentCapacity) return;
  if (!ConfirmDiscard()) return;
  if (g_document.hasPath) RememberSelection();
  g_document.path = *Items()[index].location;
  OpenDocumentByPath();
  SendMessageW(g_hwndEditor, EM_SETSEL, Items()[0].selectionStart, Items()[0].selectionEnd);
  SendMessageW(g_hwndEditor, EM_SCROLLCARET, 0, 0);
}

// ---- Menu ----

int CountMenuItems(HMENU menu) {
  int n = 0;
  for (; n < 256; ++n) {
    MENUITEMINFOW info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    if (!GetMenuItemInfoW(menu, n, TRUE, &info)) break;
  }
  return n;
}

int RebuildRecentMenu() {
  HMENU mainMenu = MainMenuPopup();
  HMENU file = mainMenu ? GetSubMenu(mainMenu, 2) : nullptr;
  if (g_recent.popup) {
    if (g_recent.attached) {
      if (file) DeleteMenu(file, CountMenuItems(file) - 1, MF_BYPOSITION);
      g_recent.attached = false;
    } else {
      DestroyMenu(g_recent.popup);
    }
    g_recent.popup = nullptr;
  }
  g_recent.popup = CreatePopupMenu();
  if (!g_recent.popup) return 0;
  int n = 0;
  for (; n < RecentCapacity && Items()[n].IsPresent(); ++n) {
    InsertMenuW(g_recent.popup, n, MF_BYPOSITION | MF_STRING, RecentFirstCommand + n, Items()[n].name->GetWide());
  }
  if (n == 0 || !file) return 0;
  InsertMenuW(g_recent.popup, n, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
  InsertMenuW(g_recent.popup, n + 1, MF_BYPOSITION | MF_STRING, ClearRecentCommand, TEXT("Clear Recent"));
  InsertMenuW(file, static_cast<UINT>(-1), MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(g_recent.popup),
              TEXT("Recent"));
  g_recent.attached = true;
  return 0;
}

// ---- Registry ----

void SaveRecentList() {
  HKEY key = OpenSettingsKey();
  if (!key) return;
  for (int i = 0; i < RecentCapacity; ++i) {
    if (!WriteText(key, "Name", i, *Items()[i].name) || !WriteText(key, "Location", i, *Items()[i].location)) break;
    WriteNumber(key, "Position", i, Items()[i].selectionStart);
    WriteNumber(key, "Position2", i, Items()[i].selectionEnd);
  }
  RegCloseKey(key);
}

int LoadRecentList() {
  HKEY key = OpenSettingsKey();
  if (!key) return -1;
  int result = 0;
  for (int i = 0; i < RecentCapacity; ++i) {
    CRecentItem& item = Items()[i];
    if (!ReadText(key, "Name", i, item.name)) {
      result = -1;
      break;
    }
    if (item.name->length == 0) break;
    if (!ReadText(key, "Location", i, item.location)) {
      result = -1;
      break;
    }
    if (item.location->length == 0) break;
    item.selectionStart = ReadNumber(key, "Position", i);
    item.selectionEnd = ReadNumber(key, "Position2", i);
  }
  RegCloseKey(key);
  return result;
}
