// The main window.
//
//   State        the bar, the left key's mode, the shell's activation record
//   Helpers      the "Menu" pop-up, relabelling, the title, the input panel, Time/Date
//   Commands     the command table
//   Messages     the window procedure
#include "mainwnd.h"

#include <cstring>

#include "about.h"
#include "aygshell.h"
#include "appstate.h"
#include "choosers.h"
#include "device_probe.h"
#include "documents.h"
#include "edithost.h"
#include "editor_hooks.h"
#include "find.h"
#include "font_dialog.h"
#include "help.h"
#include "recent.h"
#include "resource.h"
#include "sendvia.h"
#include "settings.h"
#include "settings_dialogs.h"
#include "textfile.h"

// Builds the main window, keeps it in step with the input panel, and turns messages and menu
// commands into calls on the document, find, font and settings code. Creation makes the menu bar
// before any document, because the left key's label and the "Menu" pop-up are reached through the
// bar's handle. Work that must wait for the current message to end, such as opening the starting
// document or running the left key's command, is posted back to the window. Destruction clears the
// shared handles as it goes.
HWND g_hwndMenuBar = nullptr;
LeftKeyMode g_leftKeyMode = LeftKeyOpen;

namespace {

constexpr UINT kMsgEditPopup = 1000;  // private: show the Edit pop-up at (wParam, lParam)
constexpr int kOpenPathCommand = 35001;
constexpr int kAssociationsCommand = 40011;

// Zeroed and sized in WM_CREATE, then handed to the shell on both activation and setting changes.
// The shell keeps state in it between those calls, so it must outlive any single message.
SHACTIVATEINFO g_activate;

struct ModeEntry {
  LPCWSTR label;
  int command;
};
// Indexed directly by g_leftKeyMode, so the rows must stay in the order of the LeftKeyMode values.
const ModeEntry kModes[] = {
    {TEXT("Open"), IDM_OPEN},           {TEXT("Save"), IDM_SAVE},          {TEXT("Save As"), IDM_SAVE_AS},
    {TEXT("Find Next"), IDM_FIND_NEXT}, {TEXT("Edit"), IDM_EDIT_KEY},
};

}  // namespace

// ---- Helpers ----

bool SetBarButtonText(int command, LPCWSTR text) {
  TBBUTTONINFOW info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  // Only the text is marked valid, so the button's command, state and menu stay as they are.
  info.dwMask = TBIF_TEXT;
  info.pszText = const_cast<LPWSTR>(text);
  return SendMessageW(g_hwndMenuBar, TB_SETBUTTONINFOW, command, reinterpret_cast<LPARAM>(&info)) != 0;
}

// Mode and label change together, so the key runs the command it shows: IDM_LEFT_KEY looks up the
// same kModes row.
void SetLeftKeyMode(LeftKeyMode mode) {
  g_leftKeyMode = mode;
  SetBarButtonText(IDM_LEFT_KEY, kModes[mode].label);
}

void SetSaveLeftKeyMode() { SetLeftKeyMode(g_document.hasPath ? LeftKeySave : LeftKeySaveAs); }

// The shell keeps a bar button's pop-up menu in the button's lParam, which is read here. The
// handle belongs to the bar, so callers may change the menu's items but must not destroy it. Null
// when there is no bar or no such button.
HMENU MainMenuPopup() {
  if (!g_hwndMenuBar) return nullptr;
  TBBUTTONINFOW info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  info.dwMask = TBIF_LPARAM;
  if (SendMessageW(g_hwndMenuBar, TB_GETBUTTONINFOW, IDM_MENU_KEY, reinterpret_cast<LPARAM>(&info)) < 0)
    return nullptr;
  return reinterpret_cast<HMENU>(info.lParam);
}

// Joins up to two parts, giving for example "notes.txt - 120 chars". With the name switched off,
// the program's title takes its place before the count.
void UpdateTitle() {
  if (IsPocketPC()) return;
  WCHAR title[300] = {};
  if (!LoadStringW(g_hInstance, IDS_APP_TITLE, title, 32)) wcscpy(title, TEXT("Quillet Mobile"));
  if (g_settings.showTitleName) {
    if (g_document.hasPath) {
      CMyString name = g_document.path.AfterLast('\\');
      const WCHAR* wide = name.GetWide();
      // wcsncpy writes no terminator when the name fills all 259 units, hence the explicit zero
      // after it. The rest of the 300 units leaves room for the separator and the longest count.
      wcsncpy(title, wide ? wide : TEXT(""), 259);
      title[259] = 0;
    } else {
      wcscpy(title, TEXT("Untitled"));
    }
  }
  if (g_settings.showTitleTextInfo) {
    if (title[0]) wcscat(title, TEXT(" - "));
    WCHAR count[32];
    _snwprintf(count, 32, TEXT("%d chars"), static_cast<int>(SendMessageW(g_hwndEditor, WM_GETTEXTLENGTH, 0, 0)));
    wcscat(title, count);
  }
  SetWindowTextW(g_hwndMain, title);
}

int FollowInputPanel(HWND window, WPARAM wParam, LPARAM lParam) {
  if (wParam != SPI_SETSIPINFO) return 0;
  SIPINFO sip;
  std::memset(&sip, 0, sizeof sip);
  sip.cbSize = sizeof sip;
  if (SHSipInfo(SPI_GETSIPINFO, static_cast<UINT>(lParam), &sip, 0) != 1) return 0;
  int w = sip.rcVisibleDesktop.right - sip.rcVisibleDesktop.left;
  int h = sip.rcVisibleDesktop.bottom - sip.rcVisibleDesktop.top;
  // The bar's height comes off unless the panel is both shown and docked. A visible height of 320
  // with a bar of 26 gives a window 294 high.
  if ((sip.fdwFlags & (SIPF_ON | SIPF_DOCKED)) != (SIPF_ON | SIPF_DOCKED)) {
    RECT bar{};
    if (HWND mb = SHFindMenuBar(window); mb && GetWindowRect(mb, &bar)) h -= bar.bottom - bar.top;
  }
  // The zero position is ignored because of SWP_NOMOVE. The new size brings a WM_SIZE, which fits
  // the editor to the window.
  SetWindowPos(window, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER);
  return 1;
}

void InsertTimeDate() {
  WCHAR buffer[260];
  // The count returned includes the terminator. "10:30" gives 6, so the space replaces the
  // terminator at index 5 and the date starts at index 6.
  int n = GetTimeFormatW(LOCALE_SYSTEM_DEFAULT, 0, nullptr, nullptr, buffer, 260);
  if (n < 1) n = 1;  // no time: the date alone, after the space
  buffer[n - 1] = ' ';
  buffer[n] = 0;
  if (!GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_LONGDATE, nullptr, nullptr, buffer + n, 260 - n)) buffer[n] = 0;
  SendMessageW(g_hwndEditor, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(buffer));
}

namespace {

void CheckMark(bool on) {
  if (HMENU menu = MainMenuPopup()) CheckMenuItem(menu, IDM_MARK, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

void GoTo(bool end) {
  LRESULT n = end ? SendMessageW(g_hwndEditor, WM_GETTEXTLENGTH, 0, 0) : 0;
  // Equal start and end make an empty selection, which is just the caret. EM_SETSEL does not
  // scroll, so the caret is brought into view separately.
  SendMessageW(g_hwndEditor, EM_SETSEL, n, n);
  SendMessageW(g_hwndEditor, EM_SCROLLCARET, 0, 0);
}

// A refusal in ConfirmDiscard leaves before anything is saved. The saving comes before
// DestroyWindow, since WM_DESTROY takes the editor and its font away.
void ExitCommand(HWND hwnd) {
  if (!ConfirmDiscard()) return;
  if (g_document.hasPath) RememberSelection();
  SaveRecentList();
  SaveFont(FontKey, &g_settings.displayFont);
  SaveGeneralSettings();
  SaveInputMethod();
  DestroyWindow(hwnd);
}

void ShowEditPopup(HWND hwnd, int x, int y) {
  HMENU menu = LoadMenuW(g_hInstance, MAKEINTRESOURCEW(IDM_EDIT_POPUP_MENU));
  if (!menu) return;
  HMENU popup = GetSubMenu(menu, EDIT_POPUP_POS);
  // The point is the middle of the menu's bottom edge, so it opens upwards. The call returns once
  // the menu has closed, and the choice reaches hwnd as a WM_COMMAND.
  if (popup) TrackPopupMenuEx(popup, TPM_CENTERALIGN | TPM_BOTTOMALIGN, x, y, hwnd, nullptr);
  DestroyMenu(menu);  // the pop-up goes with the menu it belongs to
}

// ---- Commands ----

LRESULT OnCommand(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  const int command = LOWORD(wParam);
  // One unsigned comparison covers eight commands: offset 7 passes, 8 does not, and an id below
  // the first wraps to a huge number. The whole wParam is tested, so a control's notification code
  // in the high word prevents a match.
  if (static_cast<unsigned>(wParam - RecentFirstCommand) <= 7) {
    OpenRecent(static_cast<int>(wParam - RecentFirstCommand));
    return 1;
  }
  switch (command) {
    // Any notification from the edit control lands here, whatever its code, so the character count
    // in the title follows typing.
    case EditorControlId:
      UpdateTitle();
      return 1;
    case IDM_EDIT_KEY: {
      Sleep(50);  // lets the bar finish its own handling of the key first
      RECT r{};
      GetWindowRect(hwnd, &r);
      PostMessageW(hwnd, kMsgEditPopup, static_cast<WPARAM>((r.right - r.left) / 2), r.bottom);
      return 1;
    }
    case kOpenPathCommand: OpenDocumentByPath(); return 1;
    case IDM_LEFT_KEY: PostMessageW(hwnd, WM_COMMAND, kModes[g_leftKeyMode].command, 0); return 1;
    case IDM_NEW:
      if (!ConfirmDiscard()) return 1;
      if (g_document.hasPath) RememberSelection();
      NewDocument();
      return 1;
    case IDM_OPEN: OpenCommand(); return 1;
    case IDM_SAVE: SaveCommand(); return 1;
    case IDM_SAVE_AS: SaveAsCommand(); return 1;
    case IDM_INSERT_FILE: InsertFileCommand(); return 1;
    case IDM_COPY: MarkCommand(WM_COPY); return 1;
    case IDM_CUT: MarkCommand(WM_CUT); return 1;
    case IDM_PASTE: MarkCommand(WM_PASTE); return 1;
    case IDM_CLEAR: MarkCommand(WM_CLEAR); return 1;
    case IDM_UNDO: MarkCommand(WM_UNDO); return 1;
    case IDM_TIMEDATE: InsertTimeDate(); return 1;
    case IDM_DISPLAY_FONT: DisplayFontCommand(hwnd); return 1;
    case IDM_WORDWRAP:
      CreateEditor(TRUE);
      UpdateTitle();
      return 1;
    case IDM_CLEAR_RECENT: ClearRecent(); return 1;
    case IDM_SEND_VIA: SendViaMessaging(); return 1;
    case IDM_PROPERTIES:
      ShowFileProperties(hwnd);
      UpdateTitle();
      return 1;
    case IDM_FIND:
      // Any result but 0 leaves the key as it was, unlike Find Next, which then falls back to Save
      // or Save As.
      if (FindCommand() == 0) SetLeftKeyMode(LeftKeyFindNext);
      return 1;
    case IDM_FIND_NEXT:
      if (FindNextCommand() == 0) {
        SetLeftKeyMode(LeftKeyFindNext);
      } else {
        SetSaveLeftKeyMode();
      }
      return 1;
    case IDM_GOTO_START: GoTo(false); return 1;
    case IDM_GOTO_END: GoTo(true); return 1;
    case IDM_MARK:
      MarkCommand(2);
      // The state is read back from the focused control instead of being tracked here, so check
      // mark and key label follow what it reports.
      if (IsMarking(GetFocus())) {
        CheckMark(true);
        SetLeftKeyMode(LeftKeyEdit);
      } else {
        CheckMark(false);
        SetSaveLeftKeyMode();
      }
      return 1;
    case IDM_ABOUT: AboutCommand(hwnd, g_hInstance); return 1;
    case IDM_SETTINGS: SettingsCommand(hwnd); return 1;
    case kAssociationsCommand: RunSettingsPage(hwnd, IDD_FILE_ASSOCIATIONS, FileAssociationsDialog); return 1;
    case IDM_EXIT: ExitCommand(hwnd); return 1;
    case IDM_HELP: ShowHelp(hwnd, IDS_TOPIC_MAIN); return 1;
    default:
      (void)kAssociationsCommand;
      return DefWindowProcW(hwnd, WM_COMMAND, wParam, lParam);
  }
}

}  // namespace

// ---- Messages ----

LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      // Set before anything else because the calls below can need the window while CreateWindow
      // has not yet returned its handle.
      g_hwndMain = hwnd;
      std::memset(&g_activate, 0, sizeof g_activate);
      g_activate.cbSize = sizeof g_activate;
      SHMENUBARINFO mbi;
      std::memset(&mbi, 0, sizeof mbi);
      mbi.cbSize = sizeof mbi;
      mbi.hwndParent = hwnd;
      mbi.nToolBarId = IDR_MAIN_BAR;
      mbi.hInstRes = g_hInstance;
      // Answering -1 makes the window's creation fail, so the program never runs without its bar.
      if (!SHCreateMenuBar(&mbi)) return -1;
      g_hwndMenuBar = mbi.hwndMB;
      AddHelpMenuItem(hwnd, IDM_MENU_KEY);
      // Acts as if the panel had just changed, which gives the window its first size.
      FollowInputPanel(hwnd, SPI_SETSIPINFO, 0);
      SetUpDocumentLocation();
      if (g_document.path.length == 0) {
        NewDocument();
      } else {
        PostMessageW(hwnd, WM_COMMAND, kOpenPathCommand, 0);
      }
      return 0;
    }
    case WM_DESTROY: {
      if (g_hwndSipPref) {
        DestroyWindow(g_hwndSipPref);
        g_hwndSipPref = nullptr;
      }
      if (g_hwndEditor) {
        // The font is detached from the control before it is deleted, so the editor never holds a
        // dead handle.
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(g_hwndEditor, WM_GETFONT, 0, 0));
        SendMessageW(g_hwndEditor, WM_SETFONT, 0, FALSE);
        if (font) DeleteObject(font);
        HWND editor = g_hwndEditor;
        // Cleared before the destruction, so that a message arriving meanwhile finds no editor to
        // size or focus.
        g_hwndEditor = nullptr;
        DestroyWindow(editor);
      }
      if (g_hwndMenuBar) {
        DestroyWindow(g_hwndMenuBar);
        g_hwndMenuBar = nullptr;
      }
      PostQuitMessage(0);
      return 1;
    }
    case WM_SIZE: {
      RECT r{};
      GetClientRect(hwnd, &r);
      if (g_hwndEditor) SetWindowPos(g_hwndEditor, nullptr, r.left, r.top, r.right, r.bottom, SWP_NOZORDER);
      return 1;
    }
    case WM_ACTIVATE:
      SHHandleWMActivate(hwnd, wParam, lParam, &g_activate, 0);
      if (g_hwndEditor) SetFocus(g_hwndEditor);
      return 1;
    case WM_SETTINGCHANGE:
      FollowInputPanel(hwnd, wParam, lParam);
      SHHandleWMSettingChange(hwnd, wParam, lParam, &g_activate);
      return 1;
    case WM_COPYDATA: {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (!data || data->dwData != 1) return 1;
      if (SendMessageW(g_hwndEditor, EM_GETMODIFY, 0, 0)) {
        if (!ConfirmSaveBeforeOpen()) return 1;
        // Sent, not posted: the save must be over before g_document.path is replaced below.
        SendMessageW(hwnd, WM_COMMAND, IDM_SAVE, 0);
      }
      // The sender's text need not be terminated within cbData: take at most what it holds.
      size_t units = data->lpData ? data->cbData / sizeof(WCHAR) : 0;
      const WCHAR* text = static_cast<const WCHAR*>(data->lpData);
      size_t n = 0;
      while (n < units && text[n]) ++n;
      WCHAR path[MAX_PATH];
      // A longer path is cut to MAX_PATH - 1 units, leaving room for the terminator. Null data
      // gives n = 0 and an empty path, and the copy is skipped.
      if (n >= MAX_PATH) n = MAX_PATH - 1;
      if (n) std::memcpy(path, text, n * sizeof(WCHAR));
      path[n] = 0;
      g_document.path = path;
      LastLocation = path;
      OpenDocumentByPath();
      return 1;
    }
    case WM_NOTIFY: return DefWindowProcW(hwnd, message, wParam, lParam);
    case WM_HELP: ShowHelp(hwnd, IDS_TOPIC_MAIN); return 1;
    // Marking can change without the menu command, so the check mark is refreshed each time a menu
    // is about to open.
    case WM_INITMENUPOPUP: CheckMark(IsMarking(GetFocus()) != 0); return 1;
    case WM_LBUTTONDOWN: {
      SHRGINFO info;
      std::memset(&info, 0, sizeof info);
      info.cbSize = sizeof info;
      info.hwndClient = hwnd;
      // The cast to short keeps the sign: a low word of 0xFFFF means -1, not 65535.
      info.ptDown.x = static_cast<short>(LOWORD(lParam));
      info.ptDown.y = static_cast<short>(HIWORD(lParam));
      info.dwFlags = SHRG_NOTIFYPARENT;
      return SHRecognizeGesture(&info);
    }
    case kMsgEditPopup:
      ShowEditPopup(hwnd, static_cast<int>(wParam), static_cast<int>(lParam));
      return 1;
    case WM_COMMAND: return OnCommand(hwnd, wParam, lParam);
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}
