// The file choosers behind Save As, Open and Insert File, and the File Properties screen.
//
// Sections: paths and filters | Save File As | choosing a file to open | the file-open list |
// File Properties.
//
// Every path these screens compose lives in a buffer of MAX_PATH units: a composition that would not
// fit is refused with a beep and the screen stays open, so nothing is ever cut or overrun.
#include "choosers.h"

#include "aygshell.h"
#include "appstate.h"
#include "commctrl.h"
#include "device_probe.h"
#include "dialog_layout.h"
#include "help.h"

#include <cstring>
#include "resource.h"

namespace {

// ---- Paths and filters ----

// One Save File As or file-open list at a time: its request and its bold label font.
OPENFILENAMEW* g_request = nullptr;
HFONT g_dialogFont = nullptr;

const DWORD kNoFile = 0xFFFFFFFF;

// Copies at most count units of text into a buffer of MAX_PATH units, always terminated.
void CopyPart(LPWSTR out, LPCWSTR text, int count) {
  if (!out) return;
  if (count > MAX_PATH - 1) count = MAX_PATH - 1;
  for (int i = 0; i < count; ++i) out[i] = text[i];
  out[count] = 0;
}

// Appends text to a zero-terminated buffer of `capacity` units. False, with the buffer unchanged,
// when the result would not fit.
bool AppendPath(LPWSTR buffer, DWORD capacity, LPCWSTR text) {
  size_t have = wcslen(buffer), add = wcslen(text);
  if (have + add + 1 > capacity) return false;
  for (size_t i = 0; i <= add; ++i) buffer[have + i] = text[i];
  return true;
}

// Ends the dialog and lets the bold label font go first.
void EndChooser(HWND dialog, INT_PTR result) {
  if (g_dialogFont) DeleteObject(g_dialogFont);
  g_dialogFont = nullptr;
  EndDialog(dialog, result);
}

// The start of both choosers' pages: the request kept, full screen with the bar, bold labels. False
// (the dialog already ending with -10) when the bar cannot be made.
bool BeginChooser(HWND dialog, OPENFILENAMEW* request, UINT barId) {
  g_request = request;
  if (!InitFullScreenDialog(dialog, request->hInstance, barId, 5, true)) {
    EndDialog(dialog, -10);
    return false;
  }
  g_dialogFont = CreateBoldFont();
  FitDialogControls(dialog, g_dialogFont);
  return true;
}

// The filter pairs of a request: description then pattern, each zero-terminated, ended by an empty
// description. Index is 0-based; null when there is no such pair.
LPCWSTR FilterDescription(LPCWSTR filters, int index) {
  if (!filters || index < 0) return nullptr;
  for (LPCWSTR p = filters; *p;) {
    LPCWSTR pattern = p + wcslen(p) + 1;
    if (index-- == 0) return p;
    if (!*pattern) return nullptr;
    p = pattern + wcslen(pattern) + 1;
  }
  return nullptr;
}

LPCWSTR FilterPattern(LPCWSTR filters, int index) {
  LPCWSTR description = FilterDescription(filters, index);
  return description ? description + wcslen(description) + 1 : nullptr;
}

// The storage cards: root folders that are mounted (temporary) and writable.
bool IsStorageCard(const WIN32_FIND_DATAW& found) {
  DWORD a = found.dwFileAttributes;
  return (a & FILE_ATTRIBUTE_TEMPORARY) && (a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_READONLY);
}

// True when "\name\" occurs in folder (case matters, as the device's own dialog compares).
bool FolderNames(LPCWSTR folder, LPCWSTR name) {
  WCHAR enclosed[MAX_PATH + 2] = TEXT("\\");
  if (!AppendPath(enclosed, MAX_PATH + 2, name) || !AppendPath(enclosed, MAX_PATH + 2, TEXT("\\"))) return false;
  return wcsstr(folder, enclosed) != nullptr;
}

// The main-memory My Documents folder as the platform reports it (no trailing backslash).
void MyDocuments(LPWSTR buffer) {
  buffer[0] = 0;
  if (!SHGetSpecialFolderPath(nullptr, buffer, CSIDL_PERSONAL, FALSE)) buffer[0] = 0;
}

int ListSelection(HWND dialog, int id) {
  return static_cast<int>(SendDlgItemMessageW(dialog, id, LB_GETCURSEL, 0, 0));
}

void AddListItem(HWND list, LPCWSTR text) { SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }

// ---- Save File As ----

// Fills a place list with `first` and then the entries `pattern` finds that `wanted` accepts, in
// enumeration order; the last one named in the current folder is selected (`first` when none is).
void FillPlaceList(HWND list, LPCWSTR first, LPCWSTR pattern, bool (*wanted)(const WIN32_FIND_DATAW&),
                   LPCWSTR currentFolder) {
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  AddListItem(list, first);
  int selected = 0, count = 0;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (!wanted(found)) continue;
      ++count;
      AddListItem(list, found.cFileName);
      if (FolderNames(currentFolder, found.cFileName)) selected = count;
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  SendMessageW(list, LB_SETCURSEL, selected, 0);
}

bool IsFolder(const WIN32_FIND_DATAW& found) { return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// Folder: "None" and the sub-folders of My Documents. Location: "Main Memory" and the storage cards.
void FillFolderList(HWND dialog, LPCWSTR currentFolder) {
  WCHAR pattern[MAX_PATH];
  MyDocuments(pattern);
  if (!AppendPath(pattern, MAX_PATH, TEXT("\\*"))) pattern[0] = 0;
  FillPlaceList(GetDlgItem(dialog, IDC_SAVEAS_FOLDER), TEXT("None"), pattern, IsFolder, currentFolder);
}

void FillLocationList(HWND dialog, LPCWSTR currentFolder) {
  FillPlaceList(GetDlgItem(dialog, IDC_SAVEAS_LOCATION), TEXT("Main Memory"), TEXT("\\*"), IsStorageCard,
                currentFolder);
}

// Fills the Type list with the request's filter descriptions. Selects nFilterIndex's type, or when
// that is 0 the last filter whose pattern gives the current extension.
void FillTypeList(HWND dialog, const OPENFILENAMEW* request, LPCWSTR extension) {
  HWND list = GetDlgItem(dialog, IDC_SAVEAS_TYPE);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  int matched = 0, count = 0;
  for (int i = 0; LPCWSTR description = FilterDescription(request->lpstrFilter, i); ++i, ++count) {
    AddListItem(list, description);
    LPCWSTR pattern = FilterPattern(request->lpstrFilter, i);
    if (wcslen(pattern) >= 2 && wcscmp(pattern + 2, extension) == 0) matched = i;
  }
  int selected = request->nFilterIndex != 0 ? static_cast<int>(request->nFilterIndex) - 1 : matched;
  // An index past the list would leave no type to save with: the first one stands in.
  if (selected < 0 || selected >= count) selected = 0;
  SendMessageW(list, LB_SETCURSEL, selected, 0);
}

BOOL OnSaveInit(HWND dialog, OPENFILENAMEW* request) {
  if (!BeginChooser(dialog, request, IDR_SAVEAS_BAR)) return TRUE;

  WCHAR drive[MAX_PATH], folder[MAX_PATH], name[MAX_PATH], extension[MAX_PATH];
  SplitPath(request->lpstrFile ? request->lpstrFile : TEXT(""), drive, folder, name, extension);
  SetDlgItemTextW(dialog, IDC_SAVEAS_NAME, name);
  if (!extension[0] && request->lpstrDefExt) CopyPart(extension, request->lpstrDefExt, wcslen(request->lpstrDefExt));

  FillFolderList(dialog, folder);
  FillTypeList(dialog, request, extension);
  FillLocationList(dialog, folder);
  SetFocus(GetDlgItem(dialog, IDC_SAVEAS_NAME));
  return FALSE;  // the focus is set
}

// Text of the selected item of a list into a buffer of MAX_PATH units; empty when it would not fit.
void SelectedText(HWND dialog, int id, LPWSTR out) {
  out[0] = 0;
  HWND list = GetDlgItem(dialog, id);
  LRESULT sel = SendMessageW(list, LB_GETCURSEL, 0, 0);
  if (sel < 0) return;
  LRESULT length = SendMessageW(list, LB_GETTEXTLEN, sel, 0);
  if (length < 0 || length >= MAX_PATH) return;
  SendMessageW(list, LB_GETTEXT, sel, reinterpret_cast<LPARAM>(out));
}

bool Ask(HWND dialog, LPCWSTR text) {
  MessageBeep(MB_ICONQUESTION);
  return MessageBoxW(dialog, text, TEXT("Save As"), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Builds [\card]\My Documents\[folder\]name.extension from the dialog's fields. False when a part
// would not fit in MAX_PATH units.
bool ComposeSavePath(HWND dialog, OPENFILENAMEW* request, LPWSTR base, LPWSTR folderPath, LPWSTR path) {
  WCHAR text[MAX_PATH], documents[MAX_PATH];
  base[0] = 0;
  if (ListSelection(dialog, IDC_SAVEAS_LOCATION) > 0) {
    SelectedText(dialog, IDC_SAVEAS_LOCATION, text);
    if (!AppendPath(base, MAX_PATH, TEXT("\\")) || !AppendPath(base, MAX_PATH, text)) return false;
  }
  MyDocuments(documents);
  if (!AppendPath(base, MAX_PATH, documents) || !AppendPath(base, MAX_PATH, TEXT("\\"))) return false;

  wcscpy(folderPath, base);
  if (ListSelection(dialog, IDC_SAVEAS_FOLDER) > 0) {
    SelectedText(dialog, IDC_SAVEAS_FOLDER, text);
    if (!AppendPath(folderPath, MAX_PATH, text) || !AppendPath(folderPath, MAX_PATH, TEXT("\\"))) return false;
  }

  wcscpy(path, folderPath);
  GetDlgItemTextW(dialog, IDC_SAVEAS_NAME, text, MAX_PATH);
  if (!AppendPath(path, MAX_PATH, text)) return false;

  int type = ListSelection(dialog, IDC_SAVEAS_TYPE);
  if (type < 0) type = 0;
  request->nFilterIndex = static_cast<DWORD>(type + 1);
  LPCWSTR pattern = FilterPattern(request->lpstrFilter, type);
  if (!pattern || !pattern[0] || !pattern[1]) {
    // A pattern without an extension takes the default one; the extension is always added.
    if (!AppendPath(path, MAX_PATH, TEXT(".")) ||
        !AppendPath(path, MAX_PATH, request->lpstrDefExt ? request->lpstrDefExt : TEXT("")))
      return false;
  } else if (!AppendPath(path, MAX_PATH, pattern + 1)) {
    return false;
  }
  return true;
}

void OnSave(HWND dialog) {
  OPENFILENAMEW* request = g_request;
  WCHAR base[MAX_PATH], folderPath[MAX_PATH], path[MAX_PATH];
  if (!ComposeSavePath(dialog, request, base, folderPath, path) || !request->lpstrFile ||
      wcslen(path) + 1 > request->nMaxFile) {
    MessageBeep(MB_ICONHAND);  // the name is too long for the device: the user shortens it
    return;
  }
  if ((request->Flags & OFN_OVERWRITEPROMPT) && GetFileAttributesW(path) != kNoFile &&
      !Ask(dialog, TEXT("The file already exists. Would you like to overwrite the current file?")))
    return;
  if ((request->Flags & OFN_PATHMUSTEXIST) && GetFileAttributesW(folderPath) == kNoFile) {
    if (!Ask(dialog, TEXT("The folder does not exist. Would you like to create the folder?"))) return;
    // A folder that cannot be made shows up as the save's own failure.
    CreateDirectoryW(base, nullptr);
    CreateDirectoryW(folderPath, nullptr);
  }
  wcscpy(request->lpstrFile, path);
  EndChooser(dialog, 1);
}

INT_PTR CALLBACK SaveFileProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnSaveInit(dialog, reinterpret_cast<OPENFILENAMEW*>(lParam));
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDM_OK:
        case IDM_DIALOG_SAVE:
          OnSave(dialog);
          return TRUE;
        case IDM_CANCEL:
          EndChooser(dialog, 2);
          return TRUE;
      }
      return FALSE;
    case WM_SIZE:
      FitDialogControls(dialog, g_dialogFont);
      return TRUE;
    case WM_HELP:
      // The file screens share one topic of the help page.
      ShowHelp(dialog, IDS_TOPIC_PROPERTIES);
      return TRUE;
    case WM_HOTKEY:
      return RouteBackKey(message, wParam, lParam);
  }
  return FALSE;
}

// ---- The file-open list ----
//
// The list shows the folder being browsed: its sub-folders first (each with a trailing backslash),
// then the files that match the request's current filter, both by name, ignoring case; hidden entries
// are left out. The left key reads "Expand" on a folder, "Select" on a file and "Up Folder" once Up
// is pressed on the first row (or when the folder is empty); the action key always acts on the row.

WCHAR g_listFolder[MAX_PATH];  // the folder shown, ending in a backslash
enum class LeftKey { UpFolder, Expand, Select };
LeftKey g_leftKey = LeftKey::UpFolder;
WNDPROC g_listProc = nullptr;
const UINT kMsgOpenRow = WM_APP + 1;

HWND ListView(HWND dialog) { return GetDlgItem(dialog, IDC_OPENLIST_LIST); }

int FocusedRow(HWND list) {
  return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

bool RowIsFolder(HWND list, int row) {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = row;
  return SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) && item.lParam != 0;
}

// The row's entry name (without the backslash a folder row shows) into a buffer of MAX_PATH units.
void RowName(HWND list, int row, LPWSTR out) {
  LVITEMW item{};
  item.iSubItem = 0;
  item.pszText = out;
  item.cchTextMax = MAX_PATH;
  out[0] = 0;
  LRESULT n = SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
  if (n > 0 && out[n - 1] == u'\\') out[n - 1] = 0;
}

void SetLeftKey(HWND dialog, LeftKey key) {
  g_leftKey = key;
  UINT label = key == LeftKey::UpFolder ? IDS_UP_FOLDER : key == LeftKey::Expand ? IDS_EXPAND : IDS_SELECT;
  SetSoftKeyLabel(dialog, IDM_OK, IDM_OK, label);
}

void LabelForRow(HWND dialog) {
  HWND list = ListView(dialog);
  int row = FocusedRow(list);
  if (row < 0) SetLeftKey(dialog, LeftKey::UpFolder);
  else SetLeftKey(dialog, RowIsFolder(list, row) ? LeftKey::Expand : LeftKey::Select);
}

// Case-insensitive: "*.*" takes everything, "*.EXT" the names ending in ".EXT".
bool MatchesFilter(LPCWSTR name, LPCWSTR pattern) {
  if (!pattern || !pattern[0] || wcscmp(pattern, TEXT("*.*")) == 0 || wcscmp(pattern, TEXT("*")) == 0) return true;
  LPCWSTR tail = pattern[0] == u'*' ? pattern + 1 : pattern;
  size_t n = wcslen(name), t = wcslen(tail);
  return n >= t && _wcsicmp(name + n - t, tail) == 0;
}

struct Row {
  WCHAR text[MAX_PATH + 1];
  bool folder;
};

int CompareRows(const Row& a, const Row& b) {
  if (a.folder != b.folder) return a.folder ? -1 : 1;
  return _wcsicmp(a.text, b.text);
}

// Rows kept while a folder is read: the phone's folders are small, and a folder larger than this shows
// its first entries only.
const int kMaxRows = 512;

void InsertRow(HWND list, int at, const Row& row) {
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = at;
  item.pszText = const_cast<LPWSTR>(row.text);
  item.lParam = row.folder ? 1 : 0;
  SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

// Shows g_listFolder: its name above the list, its rows in the list; `select` names the row to focus.
void FillOpenList(HWND dialog, LPCWSTR select) {
  HWND list = ListView(dialog);
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);

  // The folder's own name in the box above (the root shows as a backslash).
  WCHAR drive[MAX_PATH], folder[MAX_PATH], name[MAX_PATH], extension[MAX_PATH];
  WCHAR shown[MAX_PATH];
  wcscpy(shown, g_listFolder);
  size_t length = wcslen(shown);
  if (length > 1) shown[length - 1] = 0;
  SplitPath(shown, drive, folder, name, extension);
  if (extension[0]) AppendPath(name, MAX_PATH, TEXT(".")), AppendPath(name, MAX_PATH, extension);
  SetDlgItemTextW(dialog, IDC_OPENLIST_NAME, name[0] ? name : TEXT("\\"));

  int index = g_request->nFilterIndex ? static_cast<int>(g_request->nFilterIndex) - 1 : 0;
  LPCWSTR pattern = FilterPattern(g_request->lpstrFilter, index);
  static Row rows[kMaxRows];
  int count = 0;
  WCHAR search[MAX_PATH];
  wcscpy(search, g_listFolder);
  if (AppendPath(search, MAX_PATH, TEXT("*"))) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(search, &found);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) || found.cFileName[0] == u'.') continue;
        bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (!isFolder && !MatchesFilter(found.cFileName, pattern)) continue;
        Row& row = rows[count];
        wcscpy(row.text, found.cFileName);
        row.folder = isFolder;
        if (isFolder) wcscat(row.text, TEXT("\\"));
        // Insertion keeps the rows in order as they come.
        int at = count++;
        while (at > 0 && CompareRows(rows[at], rows[at - 1]) < 0) {
          Row swap = rows[at];
          rows[at] = rows[at - 1];
          rows[at - 1] = swap;
          --at;
        }
      } while (count < kMaxRows && FindNextFileW(find, &found));
      FindClose(find);
    }
  }
  int focus = 0;
  for (int i = 0; i < count; ++i) {
    InsertRow(list, i, rows[i]);
    WCHAR plain[MAX_PATH + 1];
    wcscpy(plain, rows[i].text);
    if (rows[i].folder) plain[wcslen(plain) - 1] = 0;
    if (select && _wcsicmp(plain, select) == 0) focus = i;
  }
  if (count > 0) {
    LVITEMW state{};
    state.state = state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, focus, reinterpret_cast<LPARAM>(&state));
    SendMessageW(list, LVM_ENSUREVISIBLE, focus, FALSE);
  }
  LabelForRow(dialog);
}

// Goes up one folder, focusing the folder we came from. False at the device's root.
bool GoUp(HWND dialog) {
  size_t length = wcslen(g_listFolder);
  if (length <= 1) return false;
  WCHAR left[MAX_PATH];
  wcscpy(left, g_listFolder);
  left[length - 1] = 0;
  WCHAR* cut = wcsrchr(left, u'\\');
  if (!cut) return false;
  WCHAR came[MAX_PATH];
  wcscpy(came, cut + 1);
  cut[1] = 0;
  wcscpy(g_listFolder, left);
  FillOpenList(dialog, came);
  return true;
}

// The action on the focused row: open a folder, or choose a file and end the dialog with 1.
void OpenRow(HWND dialog) {
  HWND list = ListView(dialog);
  int row = FocusedRow(list);
  if (row < 0) {
    MessageBeep(MB_ICONHAND);
    return;
  }
  WCHAR name[MAX_PATH], path[MAX_PATH];
  RowName(list, row, name);
  wcscpy(path, g_listFolder);
  if (RowIsFolder(list, row)) {
    if (!AppendPath(path, MAX_PATH, name) || !AppendPath(path, MAX_PATH, TEXT("\\"))) {
      MessageBeep(MB_ICONHAND);
      return;
    }
    wcscpy(g_listFolder, path);
    FillOpenList(dialog, nullptr);
    return;
  }
  if (!AppendPath(path, MAX_PATH, name) || !g_request->lpstrFile || wcslen(path) + 1 > g_request->nMaxFile) {
    MessageBeep(MB_ICONHAND);
    return;
  }
  wcscpy(g_request->lpstrFile, path);
  EndChooser(dialog, 1);
}

// The list keeps its own keys; we watch Up on the first row (the way to "Up Folder") and take the
// action key, so that it works on the row whatever the left key reads.
LRESULT CALLBACK OpenListKeys(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_GETDLGCODE) {
    const MSG* m = reinterpret_cast<const MSG*>(lParam);
    LRESULT code = CallWindowProcW(g_listProc, list, message, wParam, lParam);
    if (m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN) code |= DLGC_WANTMESSAGE;
    return code;
  }
  if (message == WM_KEYDOWN && wParam == VK_RETURN) {
    PostMessageW(GetParent(list), kMsgOpenRow, 0, 0);
    return 0;
  }
  if (message == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN)) {
    int before = FocusedRow(list);
    LRESULT r = CallWindowProcW(g_listProc, list, message, wParam, lParam);
    HWND dialog = GetParent(list);
    if (wParam == VK_UP && before <= 0) SetLeftKey(dialog, LeftKey::UpFolder);
    else LabelForRow(dialog);
    return r;
  }
  return CallWindowProcW(g_listProc, list, message, wParam, lParam);
}

// The list fills the dialog below the name box, its one column as wide as the list less a scroll bar.
void FitOpenList(HWND dialog) {
  HWND list = ListView(dialog);
  RECT client{}, r{}, page{};
  GetClientRect(dialog, &client);
  GetWindowRect(list, &r);
  GetWindowRect(dialog, &page);
  // A full-screen page has no frame, so its client area starts at its corner.
  POINT topLeft{r.left - page.left, r.top - page.top};
  int width = client.right - 2 * topLeft.x;
  int height = client.bottom - topLeft.y;
  SetWindowPos(list, nullptr, 0, 0, width > 0 ? width : 0, height > 0 ? height : 0, SWP_NOMOVE | SWP_NOZORDER);
  int column = client.right - GetSystemMetrics(SM_CXVSCROLL) - topLeft.x;
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(column > 0 ? column : 0, 0));
}

BOOL OnOpenListInit(HWND dialog, OPENFILENAMEW* request) {
  if (!BeginChooser(dialog, request, IDR_OPENLIST_BAR)) return TRUE;

  // Where to start: the folder of the current file, else the initial folder, else My Documents.
  WCHAR drive[MAX_PATH], folder[MAX_PATH], name[MAX_PATH], extension[MAX_PATH];
  LPCWSTR start = request->lpstrFile && request->lpstrFile[0] ? request->lpstrFile : nullptr;
  g_listFolder[0] = 0;
  name[0] = 0;
  if (start) {
    SplitPath(start, drive, folder, name, extension);
    if (extension[0]) AppendPath(name, MAX_PATH, TEXT(".")), AppendPath(name, MAX_PATH, extension);
    wcscpy(g_listFolder, drive);
    AppendPath(g_listFolder, MAX_PATH, folder);
  } else if (request->lpstrInitialDir && wcslen(request->lpstrInitialDir) + 2 <= MAX_PATH) {
    wcscpy(g_listFolder, request->lpstrInitialDir);
    size_t n = wcslen(g_listFolder);
    if (n == 0 || g_listFolder[n - 1] != u'\\') wcscat(g_listFolder, TEXT("\\"));
  }
  DWORD attributes = g_listFolder[0] ? GetFileAttributesW(g_listFolder) : kNoFile;
  if (attributes == kNoFile || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    MyDocuments(g_listFolder);
    if (!AppendPath(g_listFolder, MAX_PATH, TEXT("\\"))) wcscpy(g_listFolder, TEXT("\\"));
  }
  if (g_listFolder[0] != u'\\') {
    // A relative start (a card's name, as the last location may hold) lies under the root.
    WCHAR rooted[MAX_PATH] = TEXT("\\");
    if (AppendPath(rooted, MAX_PATH, g_listFolder)) wcscpy(g_listFolder, rooted);
  }
  EnableWindow(GetDlgItem(dialog, IDC_OPENLIST_NAME), FALSE);

  // Title: "Select [All]", with the current filter's description.
  WCHAR select[64], title[MAX_PATH];
  if (LoadStringW(request->hInstance, IDS_SELECT, select, 64) <= 0) wcscpy(select, TEXT("Select"));
  LPCWSTR description = FilterDescription(request->lpstrFilter, request->nFilterIndex ? request->nFilterIndex - 1 : 0);
  _snwprintf(title, MAX_PATH - 1, TEXT("%s [%s]"), select, description ? description : TEXT(""));
  title[MAX_PATH - 1] = 0;
  SetWindowTextW(dialog, title);

  HWND list = ListView(dialog);
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, 0x20000060);
  LVCOLUMNW column{};
  column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
  column.fmt = LVCFMT_LEFT;
  column.pszText = const_cast<LPWSTR>(TEXT(""));
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  SendMessageW(list, LVM_SETITEMCOUNT, 16, 0);
  g_listProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OpenListKeys)));
  FitOpenList(dialog);
  FillOpenList(dialog, name);
  SetFocus(list);
  return FALSE;
}

INT_PTR CALLBACK OpenListProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnOpenListInit(dialog, reinterpret_cast<OPENFILENAMEW*>(lParam));
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDM_OK:
        case IDM_DIALOG_SAVE:
          if (g_leftKey == LeftKey::UpFolder) {
            if (!GoUp(dialog)) MessageBeep(MB_ICONHAND);  // nothing above the device's root
          } else {
            OpenRow(dialog);
          }
          return TRUE;
        case IDM_CANCEL:
          EndChooser(dialog, 2);
          return TRUE;
      }
      return FALSE;
    case kMsgOpenRow:
      OpenRow(dialog);
      return TRUE;
    case WM_SIZE:
      FitDialogControls(dialog, g_dialogFont);
      FitOpenList(dialog);
      return TRUE;
    case WM_HELP:
      ShowHelp(dialog, IDS_TOPIC_PROPERTIES);
      return TRUE;
    case WM_HOTKEY:
      return RouteBackKey(message, wParam, lParam);
  }
  return FALSE;
}

// ---- File Properties ----

// The Location box spans the page, less its left edge on each side.
void WidenLocation(HWND dialog) {
  HWND box = GetDlgItem(dialog, IDC_PROP_LOCATION);
  RECT client{}, r{};
  GetClientRect(dialog, &client);
  GetWindowRect(box, &r);
  int width = client.right - 2 * r.left;
  SetWindowPos(box, nullptr, 0, 0, width > 0 ? width : 0, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
}

BOOL OnPropertiesInit(HWND dialog) {
  if (!InitFullScreenDialog(dialog, g_hInstance, IDR_SETTINGS_BAR,
                            SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN, true)) {
    EndDialog(dialog, -1);
    return TRUE;
  }
  g_dialogFont = CreateBoldFont();
  FitDialogControls(dialog, g_dialogFont);
  WidenLocation(dialog);

  CMyString size;
  size.AppendNumber(static_cast<int>(SendMessageW(g_hwndEditor, WM_GETTEXTLENGTH, 0, 0)));
  SetDlgItemTextW(dialog, IDC_PROP_SIZE, size.GetWide());
  if (!g_document.hasPath) {
    SetDlgItemTextW(dialog, IDC_PROP_NAME, TEXT("Not Saved"));
    SetDlgItemTextW(dialog, IDC_PROP_LOCATION, TEXT("Not Saved"));
  } else {
    CMyString name = g_document.path.AfterLast('\\');
    CMyString location = g_document.path.SplitAtLast('\\', TRUE);
    location.Append("\\", 1);
    SetDlgItemTextW(dialog, IDC_PROP_NAME, name.GetWide());
    SetDlgItemTextW(dialog, IDC_PROP_LOCATION, location.GetWide());
  }
  return TRUE;
}

INT_PTR CALLBACK PropertiesProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnPropertiesInit(dialog);
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDM_OK:
        case IDM_SETTINGS_DONE:
          EndChooser(dialog, 0);
          return TRUE;
        case IDM_CANCEL:  // Back, when no text field has the focus
        case IDM_SETTINGS_CANCEL:
          EndChooser(dialog, 2);
          return TRUE;
      }
      return FALSE;
    case WM_SIZE:
      FitDialogControls(dialog, g_dialogFont);
      WidenLocation(dialog);
      return TRUE;
    case WM_HELP:
      ShowHelp(dialog, IDS_TOPIC_PROPERTIES);
      return TRUE;
    case WM_HOTKEY:
      return RouteBackKey(message, wParam, lParam);
  }
  return FALSE;
}

}  // namespace

void SplitPath(LPCWSTR path, LPWSTR drive, LPWSTR folder, LPWSTR name, LPWSTR extension) {
  if (!path) path = TEXT("");
  int lastDot = -1, afterSeparator = 0, afterColon = -1, length = 0;
  for (; path[length]; ++length) {
    WCHAR c = path[length];
    if (c == u'.') lastDot = length;
    else if (c == u'\\' || c == u'/') afterSeparator = length + 1;
    else if (c == u':' && afterColon < 0) afterColon = length + 1;
  }
  int nameEnd = length;
  if (lastDot > afterSeparator) {
    CopyPart(extension, path + lastDot + 1, length - lastDot - 1);
    nameEnd = lastDot;
  } else {
    CopyPart(extension, path, 0);
  }
  CopyPart(name, path + afterSeparator, nameEnd - afterSeparator);
  if (afterColon < 0) {
    CopyPart(drive, path, 0);
    CopyPart(folder, path, afterSeparator);
  } else {
    CopyPart(drive, path, afterColon);
    CopyPart(folder, path + afterColon, afterSeparator > afterColon ? afterSeparator - afterColon : 0);
  }
}

BOOL RunSaveFileDialog(OPENFILENAMEW* request) {
  ProbeDevice();
  if (g_deviceFlags.platformIsPocketPC) return GetSaveFileNameW(request);
  LPCDLGTEMPLATEW dialog = LoadDialogTemplate(request->hInstance, IDD_SAVEAS);
  if (!dialog) return FALSE;
  INT_PTR result = DialogBoxIndirectParamW(request->hInstance, dialog, request->hwndOwner, SaveFileProc,
                                           reinterpret_cast<LPARAM>(request));
  g_request = nullptr;
  return result == 1;
}

BOOL RunOpenFileDialog(OPENFILENAMEW* request) {
  ProbeDevice();
  if (g_deviceFlags.osMajorVersion > 4) {
    OPENFILENAMEEX ex;
    memset(&ex, 0, sizeof ex);
    ex.lStructSize = sizeof ex;
    ex.hwndOwner = request->hwndOwner;
    ex.hInstance = request->hInstance;
    ex.lpstrFilter = request->lpstrFilter;
    ex.nFilterIndex = request->nFilterIndex;
    ex.lpstrFile = request->lpstrFile;
    ex.nMaxFile = request->nMaxFile;
    ex.lpstrInitialDir = request->lpstrInitialDir;
    ex.lpstrTitle = request->lpstrTitle;
    ex.Flags = request->Flags;
    ex.ExFlags = 2;
    if (HMODULE library = LoadLibraryW(TEXT("coredll.dll"))) {
      FARPROC found = GetProcAddressW(library, TEXT("GetOpenFileNameEx"));
      if (!found) found = GetProcAddressW(library, TEXT("GetOpenFileNameExW"));
      if (!found) {
        FreeLibrary(library);
        library = LoadLibraryW(TEXT("aygshell.dll"));
        found = library ? GetProcAddressW(library, TEXT("GetOpenFileNameEx")) : nullptr;
        if (!found && library) FreeLibrary(library);
      }
      if (found) {
        BOOL result = reinterpret_cast<LPFNGETOPENFILENAMEEX>(reinterpret_cast<void*>(found))(&ex);
        FreeLibrary(library);
        return result;
      }
    }
  }
  if (g_deviceFlags.platformIsPocketPC) return GetOpenFileNameW(request);
  return RunOpenListDialog(request);
}

BOOL RunOpenListDialog(OPENFILENAMEW* request) {
  if (!request->hInstance) request->hInstance = GetModuleHandleW(nullptr);
  LPCDLGTEMPLATEW dialog = LoadDialogTemplate(request->hInstance, IDD_OPENLIST);
  if (!dialog) return 0;
  INT_PTR result = DialogBoxIndirectParamW(request->hInstance, dialog, request->hwndOwner, OpenListProc,
                                           reinterpret_cast<LPARAM>(request));
  g_request = nullptr;
  return result == 1 ? 1 : 0;
}

void ShowFileProperties(HWND owner) {
  LPCDLGTEMPLATEW dialog = LoadDialogTemplate(g_hInstance, IDD_PROPERTIES);
  if (!dialog) return;
  DialogBoxIndirectParamW(g_hInstance, dialog, owner, PropertiesProc, 0);
}
