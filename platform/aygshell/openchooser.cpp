// The shell's file chooser: GetOpenFileNameEx, and the classic GetOpenFileNameW and GetSaveFileNameW
// of the touch-screen platform, all one full-screen page of the device's folders and files.
//
// Sections: the request | the rows of a folder | the page | entry points.
//
// The page lists one folder: its sub-folders first, then the files that match the request's current
// filter, each by name (ignoring case) with its date; hidden entries (dot names, the runtime's own
// \.device) are left out. Up and down move, the action key or the left soft key opens a folder or
// chooses a file, Back goes up a folder (and cancels at the device's root), the right soft key cancels.
// For saving, a name box sits above the list; the left key saves under that name in the folder shown.
#include <algorithm>
#include <string>
#include <vector>

#include "aygshell.h"
#include "commctrl.h"
#include "openchooser_res.h"

namespace aygshell {
namespace {

// ---- The request ----
// The fields both records share, in the same places: OPENFILENAMEEX only adds two at its end.
struct Request {
  OPENFILENAMEW* ofn;
  bool save;
  std::u16string folder;  // the folder shown, ending in a backslash ("\" is the device's root)
  std::u16string select;  // the name to focus when the folder is first shown
  WNDPROC listProc = nullptr;
};

const DWORD kNoFile = 0xFFFFFFFF;

// Pattern i (0-based) of the request's filter pairs; "*.*" when there is none.
std::u16string FilterPattern(const OPENFILENAMEW* ofn) {
  int index = ofn->nFilterIndex ? static_cast<int>(ofn->nFilterIndex) - 1 : 0;
  for (LPCWSTR p = ofn->lpstrFilter; p && *p;) {
    LPCWSTR pattern = p + wcslen(p) + 1;
    if (index-- == 0) return pattern;
    if (!*pattern) break;
    p = pattern + wcslen(pattern) + 1;
  }
  return TEXT("*.*");
}

bool EqualsIgnoringCase(const std::u16string& a, size_t at, const std::u16string& b) {
  return a.size() >= at + b.size() && _wcsnicmp(a.c_str() + at, b.c_str(), b.size()) == 0;
}

// One pattern: "*" and "*.*" take every name, "*.EXT" the names ending in ".EXT", "NAME.*" the names
// starting so; without a star the whole name must match. Case is ignored.
bool MatchOne(const std::u16string& name, const std::u16string& pattern) {
  if (pattern.empty() || pattern == TEXT("*") || pattern == TEXT("*.*")) return true;
  size_t star = pattern.find(u'*');
  if (star == std::u16string::npos) return name.size() == pattern.size() && EqualsIgnoringCase(name, 0, pattern);
  std::u16string head = pattern.substr(0, star), tail = pattern.substr(star + 1);
  if (tail == TEXT(".*")) tail.clear();
  if (name.size() < head.size() + tail.size()) return false;
  return EqualsIgnoringCase(name, 0, head) && EqualsIgnoringCase(name, name.size() - tail.size(), tail);
}

// A filter's pattern may name several, separated by semicolons.
bool MatchesFilter(const std::u16string& name, const std::u16string& filter) {
  size_t start = 0;
  while (true) {
    size_t end = filter.find(u';', start);
    if (MatchOne(name, filter.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start)))
      return true;
    if (end == std::u16string::npos) return false;
    start = end + 1;
  }
}

bool IsFolder(const std::u16string& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != kNoFile && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::u16string WithBackslash(std::u16string folder) {
  if (folder.empty() || folder.back() != u'\\') folder += u'\\';
  if (folder[0] != u'\\') folder.insert(folder.begin(), u'\\');
  return folder;
}

// Where the page opens, as the platform documents it: the folder of the current file when it names
// one (that file is then focused), else the initial folder, else My Documents, else the root.
void ChooseStart(Request* r) {
  const OPENFILENAMEW* ofn = r->ofn;
  std::u16string file = ofn->lpstrFile ? std::u16string(ofn->lpstrFile) : std::u16string();
  size_t slash = file.find_last_of(u'\\');
  if (slash != std::u16string::npos && IsFolder(file.substr(0, slash + 1))) {
    r->folder = WithBackslash(file.substr(0, slash + 1));
    r->select = file.substr(slash + 1);
  } else if (ofn->lpstrInitialDir && ofn->lpstrInitialDir[0] && IsFolder(ofn->lpstrInitialDir)) {
    r->folder = WithBackslash(ofn->lpstrInitialDir);
    r->select = slash == std::u16string::npos ? file : file.substr(slash + 1);
  } else {
    WCHAR documents[MAX_PATH] = {};
    SHGetSpecialFolderPath(nullptr, documents, CSIDL_PERSONAL, FALSE);
    r->folder = documents[0] && IsFolder(documents) ? WithBackslash(documents) : std::u16string(TEXT("\\"));
    r->select = slash == std::u16string::npos ? file : file.substr(slash + 1);
  }
}

// ---- The rows of a folder ----
struct Row {
  std::u16string name;
  bool folder = false;
  FILETIME written{};
};

std::vector<Row> ReadFolder(const std::u16string& folder, const std::u16string& filter) {
  std::vector<Row> rows;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + TEXT("*")).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return rows;
  do {
    std::u16string name = found.cFileName;
    if (name.empty() || name[0] == u'.' || (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)) continue;
    bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!isFolder && !MatchesFilter(name, filter)) continue;
    rows.push_back(Row{name, isFolder, found.ftLastWriteTime});
  } while (FindNextFileW(find, &found));
  FindClose(find);
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.folder != b.folder) return a.folder;
    int byName = _wcsicmp(a.name.c_str(), b.name.c_str());
    return byName != 0 ? byName < 0 : a.name < b.name;
  });
  return rows;
}

// The short date the list shows: month/day/two-digit year, in the device's local time.
std::u16string ShortDate(const FILETIME& written) {
  FILETIME local{};
  SYSTEMTIME t{};
  if (!FileTimeToLocalFileTime(&written, &local) || !FileTimeToSystemTime(&local, &t)) return std::u16string();
  WCHAR text[32];
  swprintf(text, TEXT("%d/%d/%02d"), t.wMonth, t.wDay, t.wYear % 100);
  return text;
}

// ---- The page ----
HMODULE ShellModule() { return GetModuleHandleW(TEXT("aygshell.dll")); }

Request* RequestOf(HWND dialog) { return reinterpret_cast<Request*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

HWND ListOf(HWND dialog) { return GetDlgItem(dialog, IDC_CHOOSER_LIST); }

int FocusedRow(HWND list) {
  return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

// What a row holds: its entry name (column 0 shows a folder with a trailing backslash) and kind.
bool RowAt(HWND list, int row, std::u16string* name, bool* folder) {
  WCHAR text[MAX_PATH + 2] = {};
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = row;
  item.pszText = text;
  item.cchTextMax = MAX_PATH + 2;
  if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return false;
  *name = text;
  *folder = item.lParam != 0;
  if (*folder && !name->empty() && name->back() == u'\\') name->pop_back();
  return true;
}

// The list fills the page below its top; the date column keeps the room its text needs.
void FitList(HWND dialog) {
  HWND list = ListOf(dialog);
  RECT client{}, r{}, page{};
  GetClientRect(dialog, &client);
  GetWindowRect(list, &r);
  GetWindowRect(dialog, &page);
  POINT top{r.left - page.left, r.top - page.top};  // the page has no frame: its client starts at its corner
  int width = std::max(0, static_cast<int>(client.right));
  SetWindowPos(list, nullptr, 0, top.y, width, std::max(0, static_cast<int>(client.bottom - top.y)), SWP_NOZORDER);
  HDC dc = GetDC(list);
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SIZE extent{};
  GetTextExtentPoint32W(dc, TEXT("00/00/00"), 8, &extent);
  SelectObject(dc, old);
  ReleaseDC(list, dc);
  int date = extent.cx + 8;
  int name = std::max(0, width - date - GetSystemMetrics(SM_CXVSCROLL));
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(name, 0));
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(date, 0));
}

// Shows r->folder; the row named `select` gets the focus (the first row otherwise).
void ShowFolder(HWND dialog, Request* r, const std::u16string& select) {
  HWND list = ListOf(dialog);
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  std::vector<Row> rows = ReadFolder(r->folder, FilterPattern(r->ofn));
  int focus = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    std::u16string shown = rows[i].name + (rows[i].folder ? TEXT("\\") : TEXT(""));
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = static_cast<int>(i);
    item.pszText = shown.data();
    item.lParam = rows[i].folder ? 1 : 0;
    int at = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    std::u16string date = ShortDate(rows[i].written);
    LVITEMW sub{};
    sub.iSubItem = 1;
    sub.pszText = date.data();
    SendMessageW(list, LVM_SETITEMTEXTW, at, reinterpret_cast<LPARAM>(&sub));
    if (!select.empty() && _wcsicmp(rows[i].name.c_str(), select.c_str()) == 0) focus = at;
  }
  if (!rows.empty()) {
    LVITEMW state{};
    state.state = state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, focus, reinterpret_cast<LPARAM>(&state));
    SendMessageW(list, LVM_ENSUREVISIBLE, focus, FALSE);
  }
}

// One folder up, focusing the folder we left. False at the device's root.
bool GoUp(HWND dialog, Request* r) {
  if (r->folder.size() <= 1) return false;
  std::u16string inner = r->folder.substr(0, r->folder.size() - 1);
  size_t slash = inner.find_last_of(u'\\');
  if (slash == std::u16string::npos) return false;
  std::u16string left = inner.substr(slash + 1);
  r->folder = inner.substr(0, slash + 1);
  ShowFolder(dialog, r, left);
  return true;
}

// Writes the chosen path into the caller's buffer with the offsets of its name and extension. False,
// with the buffer untouched, when it does not fit.
bool Deliver(Request* r, const std::u16string& path) {
  OPENFILENAMEW* ofn = r->ofn;
  if (!ofn->lpstrFile || path.size() + 1 > ofn->nMaxFile || path.size() + 1 > 0xFFFF) return false;
  std::copy(path.begin(), path.end(), ofn->lpstrFile);
  ofn->lpstrFile[path.size()] = 0;
  size_t name = path.find_last_of(u'\\') + 1;
  size_t dot = path.find_last_of(u'.');
  ofn->nFileOffset = static_cast<WORD>(name);
  ofn->nFileExtension = static_cast<WORD>(dot != std::u16string::npos && dot >= name ? dot + 1 : path.size());
  return true;
}

bool Descend(HWND dialog, Request* r, const std::u16string& name) {
  std::u16string inner = r->folder + name + TEXT("\\");
  if (inner.size() >= MAX_PATH) return false;
  r->folder = inner;
  ShowFolder(dialog, r, std::u16string());
  return true;
}

// Saving under the name box's text in the folder shown: the default extension is added to a name
// without one, and an existing file is replaced only when the user says so.
void Save(HWND dialog, Request* r) {
  WCHAR typed[MAX_PATH] = {};
  GetDlgItemTextW(dialog, IDC_CHOOSER_NAME, typed, MAX_PATH);
  std::u16string name = typed;
  if (name.empty() || name.find_first_of(TEXT("\\/:*?\"<>|")) != std::u16string::npos) {
    MessageBeep(MB_ICONHAND);
    return;
  }
  if (name.find(u'.') == std::u16string::npos && r->ofn->lpstrDefExt && r->ofn->lpstrDefExt[0])
    name += std::u16string(TEXT(".")) + r->ofn->lpstrDefExt;
  std::u16string path = r->folder + name;
  if (path.size() >= MAX_PATH || path.size() + 1 > r->ofn->nMaxFile) {
    MessageBeep(MB_ICONHAND);
    return;
  }
  if ((r->ofn->Flags & OFN_OVERWRITEPROMPT) && GetFileAttributesW(path.c_str()) != kNoFile) {
    std::u16string text = name + TEXT(" already exists.\r\nDo you want to replace it?");
    if (MessageBoxW(dialog, text.c_str(), TEXT("Save As"), MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return;
  }
  if (Deliver(r, path)) EndDialog(dialog, TRUE);
}

// The left soft key or the action key on the list: open a folder, or choose (or, saving, name) a file.
void Act(HWND dialog, Request* r) {
  HWND list = ListOf(dialog);
  std::u16string name;
  bool folder = false;
  bool onList = GetFocus() == list;
  if ((onList || !r->save) && RowAt(list, FocusedRow(list), &name, &folder)) {
    if (folder) {
      if (!Descend(dialog, r, name)) MessageBeep(MB_ICONHAND);
      return;
    }
    if (!r->save) {
      if (!Deliver(r, r->folder + name)) {
        MessageBeep(MB_ICONHAND);
        return;
      }
      EndDialog(dialog, TRUE);
      return;
    }
    // Saving: a file picked in the list gives its name to the box.
    SetDlgItemTextW(dialog, IDC_CHOOSER_NAME, name.c_str());
    HWND box = GetDlgItem(dialog, IDC_CHOOSER_NAME);
    SetFocus(box);
    SendMessageW(box, EM_SETSEL, 0, -1);
    return;
  }
  if (r->save) Save(dialog, r);
  else MessageBeep(MB_ICONHAND);  // an empty folder has nothing to choose
}

// The action key reaches the list itself rather than the dialog's default button.
LRESULT CALLBACK ListKeys(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  Request* r = RequestOf(GetParent(list));
  WNDPROC base = r ? r->listProc : DefWindowProcW;
  if (message == WM_GETDLGCODE) {
    LRESULT code = CallWindowProcW(base, list, message, wParam, lParam);
    const MSG* m = reinterpret_cast<const MSG*>(lParam);
    if (m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN) code |= DLGC_WANTMESSAGE;
    return code;
  }
  if (message == WM_KEYDOWN && wParam == VK_RETURN) {
    PostMessageW(GetParent(list), WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    return 0;
  }
  // Saving, Up on the first row goes back to the name box above.
  if (message == WM_KEYDOWN && wParam == VK_UP && r && r->save && FocusedRow(list) <= 0) {
    SetFocus(GetDlgItem(GetParent(list), IDC_CHOOSER_NAME));
    return 0;
  }
  return CallWindowProcW(base, list, message, wParam, lParam);
}

BOOL OnInit(HWND dialog, Request* r) {
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(r));
  SHINITDLGINFO init{SHIDIM_FLAGS, dialog, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN};
  SHInitDialog(&init);
  SHMENUBARINFO bar{};
  bar.cbSize = sizeof bar;
  bar.hwndParent = dialog;
  bar.nToolBarId = r->save ? IDR_CHOOSER_SAVE_BAR : IDR_CHOOSER_OPEN_BAR;
  bar.hInstRes = ShellModule();
  if (!SHCreateMenuBar(&bar)) {
    EndDialog(dialog, FALSE);
    return TRUE;
  }
  SendMessageW(bar.hwndMB, SHCMBM_OVERRIDEKEY, VK_TBACK, MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY,
                                                                     SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
  if (r->ofn->lpstrTitle && r->ofn->lpstrTitle[0]) SetWindowTextW(dialog, r->ofn->lpstrTitle);

  HWND list = ListOf(dialog);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
  LVCOLUMNW column{};
  column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
  column.fmt = LVCFMT_LEFT;
  column.pszText = const_cast<LPWSTR>(TEXT("Name"));
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  column.fmt = LVCFMT_RIGHT;
  column.pszText = const_cast<LPWSTR>(TEXT("Date"));
  SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
  r->listProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ListKeys)));
  FitList(dialog);
  ShowFolder(dialog, r, r->select);
  if (r->save) {
    // The label and the name box span the page, less their left edge on each side.
    RECT client{};
    GetClientRect(dialog, &client);
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      if (child == list) continue;
      RECT rc{};
      GetWindowRect(child, &rc);
      SetWindowPos(child, nullptr, 0, 0, std::max(0, static_cast<int>(client.right - 2 * rc.left)),
                   rc.bottom - rc.top, SWP_NOMOVE | SWP_NOZORDER);
    }
    HWND box = GetDlgItem(dialog, IDC_CHOOSER_NAME);
    SetDlgItemTextW(dialog, IDC_CHOOSER_NAME, r->select.c_str());
    SetFocus(box);
  } else {
    SetFocus(list);
  }
  return FALSE;
}

// Back: in a name box with text it deletes; elsewhere it goes up a folder, or cancels at the root.
void OnBack(HWND dialog, Request* r, WPARAM wParam, LPARAM lParam) {
  if (LOWORD(lParam) & MOD_KEYUP) return;
  HWND focus = GetFocus();
  if (r->save && focus == GetDlgItem(dialog, IDC_CHOOSER_NAME) && GetWindowTextLengthW(focus) > 0) {
    SHSendBackToFocusWindow(WM_HOTKEY, wParam, lParam);
    return;
  }
  if (!GoUp(dialog, r)) EndDialog(dialog, FALSE);
}

INT_PTR CALLBACK ChooserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  Request* r = message == WM_INITDIALOG ? reinterpret_cast<Request*>(lParam) : RequestOf(dialog);
  if (!r) return FALSE;
  switch (message) {
    case WM_INITDIALOG:
      return OnInit(dialog, r);
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) Act(dialog, r);
      else if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, FALSE);
      else return FALSE;
      return TRUE;
    case WM_HOTKEY:
      if (HIWORD(lParam) == VK_TBACK) {
        OnBack(dialog, r, wParam, lParam);
        return TRUE;
      }
      return FALSE;
    case WM_SIZE:
      FitList(dialog);
      return TRUE;
  }
  return FALSE;
}

BOOL RunChooser(OPENFILENAMEW* ofn, bool save) {
  if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  InitCommonControls();
  Request request{ofn, save, {}, {}};
  ChooseStart(&request);
  HMODULE shell = ShellModule();
  UINT id = save ? IDD_CHOOSER_SAVE : IDD_CHOOSER_OPEN;
  HRSRC found = FindResourceW(shell, MAKEINTRESOURCEW(id), RT_DIALOG);
  HGLOBAL loaded = found ? LoadResource(shell, found) : nullptr;
  auto tmpl = loaded ? static_cast<LPCDLGTEMPLATEW>(LockResource(loaded)) : nullptr;
  if (!tmpl) return FALSE;
  INT_PTR result = DialogBoxIndirectParamW(shell, tmpl, ofn->hwndOwner, ChooserProc, reinterpret_cast<LPARAM>(&request));
  return result == TRUE;
}

}  // namespace
}  // namespace aygshell

// ---- Entry points ----
// The sort order and view flags of the newer record are the platform's own: this page always lists
// by kind and name.
extern "C" BOOL GetOpenFileNameEx(LPOPENFILENAMEEX request) {
  return aygshell::RunChooser(reinterpret_cast<OPENFILENAMEW*>(request), false);
}

extern "C" BOOL GetOpenFileNameW(LPOPENFILENAMEW request) { return aygshell::RunChooser(request, false); }

extern "C" BOOL GetSaveFileNameW(LPOPENFILENAMEW request) { return aygshell::RunChooser(request, true); }
