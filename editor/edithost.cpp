// The editor control host.
//
//   Creation        CreateEditor: the CAPEDIT control, re-created with its text when wrap changes
//   Input methods   the names of the four EM_SETINPUTMODE values
//   Mark mode       MarkCommand, SetMarking, IsMarking, MarkWindowProc, the Mark menu and its options
#include "edithost.h"

#include <cstring>

#include "aygshell.h"
#include "appstate.h"
#include "device_probe.h"
#include "mainwnd.h"
#include "resource.h"
#include "settings.h"

// Builds the editor control and lets its window procedure be swapped for one that turns plain
// arrow keys into selection. CreateEditor replaces g_hwndEditor as a whole, since the wrap style
// is chosen when the control is created. SetMarking installs MarkWindowProc on the focused window
// and keeps the former procedure in g_savedProc, through which unhandled messages pass on. An
// arrow pressed while marking goes through MarkArrow, which holds Shift down and posts the key
// again; its key-up then lets ReleaseKeys lift Shift. Leaving runs through the MarkLeaveCommand
// message, so keys and procedure are restored in one place.
HWND g_hwndSipPref = nullptr;
BOOLEAN g_wordMark = FALSE;
BOOLEAN g_boldMark = FALSE;
BOOLEAN g_fullMenu = FALSE;

namespace {

constexpr DWORD kStyleWrap = 0x50211004;    // child, visible, vertical scroll, tab stop, want return, multi-line
constexpr DWORD kStyleNoWrap = 0x50311004;  // the same with a horizontal scroll bar: lines scroll sideways
constexpr int kRockerKey = 0x83;            // reads as down while an arrow of the navigation rocker is

WNDPROC g_savedProc = nullptr;  // the marking window's own procedure

}  // namespace

// ---- Creation ----

int CreateEditor(BOOL toggleWrap) {
  BOOL modified = FALSE;
  WCHAR* text = nullptr;
  HFONT font = nullptr;
  if (g_hwndEditor) {
    modified = static_cast<BOOL>(SendMessageW(g_hwndEditor, EM_GETMODIFY, 0, 0));
    LRESULT n = SendMessageW(g_hwndEditor, WM_GETTEXTLENGTH, 0, 0);
    // One unit more than the text length, for the terminator: a text of 5 units takes 6 units, or
    // 12 bytes. From here until its LocalFree the copy is the sole holder of the document.
    text = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (static_cast<size_t>(n) + 1) * sizeof(WCHAR)));
    if (!text) {
      // Without room for the copy a new control would start empty in place of the document: the
      // control stays as it is, with its text, its style and the wrap setting.
      MessageBoxW(g_hwndMain,
                  TEXT("There is not enough memory to re-create the editor window.\r\nThe text is kept as it is."),
                  TEXT("Memory Error"), MB_OK | MB_ICONHAND);
      return 0;
    }
    SendMessageW(g_hwndEditor, WM_GETTEXT, static_cast<WPARAM>(n + 1), reinterpret_cast<LPARAM>(text));
    text[n] = 0;
    font = reinterpret_cast<HFONT>(SendMessageW(g_hwndEditor, WM_GETFONT, 0, 0));
    // The font outlives the control: the new one takes it over.
    SendMessageW(g_hwndEditor, WM_SETFONT, 0, FALSE);
    HWND old = g_hwndEditor;
    // The global is cleared before DestroyWindow, which sends messages synchronously, so a handler
    // running during the destruction finds null and not a dying control.
    g_hwndEditor = nullptr;
    DestroyWindow(old);
  }
  // Toggled only after the copy has succeeded, because the early return above promises an
  // unchanged wrap setting.
  if (toggleWrap) g_settings.wordWrap = !g_settings.wordWrap;

  RECT rect{};
  GetWindowRect(g_hwndMain, &rect);
  // Four border widths and the menu height come off the bottom edge: with the bottom at 320, a
  // border of 1 and a menu of 26, the control is 320 - 4 - 26 = 290 high.
  int height = rect.bottom - 4 * GetSystemMetrics(SM_CYBORDER) - GetSystemMetrics(SM_CYMENU);
  if (HMENU menu = MainMenuPopup())
    CheckMenuItem(menu, IDM_WORDWRAP, MF_BYCOMMAND | (g_settings.wordWrap ? MF_CHECKED : MF_UNCHECKED));

  g_hwndEditor = CreateWindowExW(0, TEXT("CAPEDIT"), TEXT(""), g_settings.wordWrap ? kStyleWrap : kStyleNoWrap,
                                 g_settings.leftMarginSize, 0, rect.right, height, g_hwndMain,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(EditorControlId)), g_hInstance, nullptr);
  if (!g_hwndEditor) {
    // The code is read first, since the clean-up calls below may overwrite the thread's last
    // error.
    DWORD code = GetLastError();
    if (text) LocalFree(text);
    // The old control gave up this font and no new one has taken it, so it is deleted here.
    if (font) DeleteObject(font);
    WCHAR message[96];
    // The fixed text is 43 units and a 32-bit number has at most 10 digits, so the message with
    // its terminator stays well within 96.
    _snwprintf(message, 96, TEXT("Unable to create new Editor Window.\r\nCode: %u"), static_cast<unsigned>(code));
    MessageBoxW(g_hwndMain, message, TEXT("Fatal Error"), MB_ICONERROR);
    PostQuitMessage(0);
    return 0;
  }
  // A font is made from the settings on first creation, or when the old control reported none;
  // otherwise the carried-over handle is used again.
  if (!font) font = CreateFontIndirectW(&g_settings.displayFont);
  SendMessageW(g_hwndEditor, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  // The limit belongs to the control and not to its text, so each new control needs it again.
  SendMessageW(g_hwndEditor, EM_LIMITTEXT, 0xFFFFFFFF, 0);
  if (IsPocketPC()) {
    // The previous input-panel control goes first, so that repeated wrap changes do not pile up
    // children with the same identifier.
    if (g_hwndSipPref) DestroyWindow(g_hwndSipPref);
    g_hwndSipPref = CreateWindowExW(0, WC_SIPPREF, TEXT(""), WS_CHILD, 0, 0, 0, 0, g_hwndMain,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(SipPrefControlId)), g_hInstance,
                                    nullptr);
  }
  if (text) {
    SendMessageW(g_hwndEditor, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    LocalFree(text);
  }
  SetFocus(g_hwndEditor);
  ShowWindow(g_hwndEditor, SW_SHOW);
  // Must follow WM_SETTEXT, which changes the modified flag itself; otherwise a wrap change would
  // lose the mark of unsaved edits.
  SendMessageW(g_hwndEditor, EM_SETMODIFY, modified, 0);
  SaveWordWrap();
  return 0;
}

// ---- Input methods ----

namespace {
// The lookups below share these arrays, so a name taken by position maps back to its value:
// position 2 gives kT9, for which InputMethodFromName returns 1.
const WCHAR kMultiTap[] = TEXT("Spell (Multi-tap)");
const WCHAR kT9[] = TEXT("Amibiguous (T9)");
const WCHAR kNumbers[] = TEXT("Number (123)");
const WCHAR kText[] = TEXT("Text (abc)");
}  // namespace

LPCWSTR InputMethodName(int value) {
  switch (value) {
    case 0: return kMultiTap;
    case 1: return kT9;
    case 2: return kNumbers;
    default: return kText;
  }
}

// The loop tries values 0 to 2 with an exact, case-sensitive comparison. Value 3 needs no test,
// because null and unknown names end there too.
int InputMethodFromName(LPCWSTR name) {
  if (!name) return 3;
  for (int v = 0; v < 3; ++v) {
    if (wcscmp(name, InputMethodName(v)) == 0) return v;
  }
  return 3;
}

// Positions are not values: the text entry comes first here and last among the values, so position
// 1 is value 0 and position 0 is value 3.
LPCWSTR InputMethodAtIndex(int position) {
  switch (position) {
    case 1: return kMultiTap;
    case 2: return kT9;
    case 3: return kNumbers;
    default: return kText;
  }
}

// ---- Mark mode ----

namespace {

void PressKey(BYTE vk) { keybd_event(vk, static_cast<BYTE>(MapVirtualKeyW(vk, 0)), KEYEVENTF_EXTENDEDKEY, 0); }
void ReleaseKey(BYTE vk) {
  keybd_event(vk, static_cast<BYTE>(MapVirtualKeyW(vk, 0)), KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
}

// Simulated Shift (and Control, for word marking) must never stay down after the key that needed it:
// the keyboard state is shared with every program of the phone.
void ReleaseKeys() {
  // A negative result means the key is down. Control is pressed only after Shift in MarkArrow, so
  // with Shift up there is nothing to lift.
  if (GetAsyncKeyState(VK_SHIFT) >= 0) return;
  ReleaseKey(VK_SHIFT);
  if (g_wordMark && GetAsyncKeyState(VK_CONTROL) < 0) ReleaseKey(VK_CONTROL);
}

LRESULT PassOn(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return g_savedProc ? CallWindowProcW(g_savedProc, window, message, wParam, lParam)
                     : DefWindowProcW(window, message, wParam, lParam);
}

// Runs twice for one key press. The first pass presses Shift and posts the key again; when that
// copy arrives, Shift reads as down and the first line hands it to the control, which extends the
// selection. Without that test the key would be posted without end.
LRESULT MarkArrow(HWND window, WPARAM wParam, LPARAM lParam) {
  if (GetAsyncKeyState(VK_SHIFT) < 0) return PassOn(window, WM_KEYDOWN, wParam, lParam);
  PressKey(VK_SHIFT);
  // Sampled before the wait below, during which the user may let go of the rocker.
  bool fromRocker = GetAsyncKeyState(kRockerKey) < 0;
  MSG up;
  bool waiting = !PeekMessageW(&up, window, WM_KEYUP, WM_KEYUP, PM_NOREMOVE);
  // Waits up to 50 times 10 ms, about half a second, for the key-up, so that a short press can be
  // posted again as a down and up pair in the right order.
  for (int tries = 0; waiting && tries < 50; ++tries) {
    Sleep(10);
    waiting = !PeekMessageW(&up, window, WM_KEYUP, WM_KEYUP, PM_NOREMOVE);
  }
  if (PeekMessageW(&up, window, WM_KEYUP, WM_KEYUP, PM_REMOVE | PM_NOYIELD)) {
    if (TranslateMessage(&up)) {
      MSG ch;
      // A character made from the key-up is taken off the queue; it is put back only when its code
      // differs from the arrow's key code.
      if (PeekMessageW(&ch, window, WM_CHAR, WM_CHAR, PM_REMOVE | PM_NOYIELD) && LOWORD(ch.wParam) != LOWORD(wParam))
        PostMessageW(window, ch.message, ch.wParam, ch.lParam);
    }
    WPARAM key = LOWORD(wParam);
    bool pressControl = false;
    if (g_wordMark) {
      // In word marking, Left and Right always get Control. Up and Down get it only from the
      // rocker, where they become Left and Right; from other keys they still select by line, with
      // Shift alone.
      if (key == VK_UP || key == VK_DOWN) {
        if (fromRocker) {
          WPARAM turned = key == VK_UP ? VK_LEFT : VK_RIGHT;
          // Only the low word, the key code, is replaced: VK_UP, 0x26, becomes VK_LEFT, 0x25. The
          // key-up gets the same change, so that both halves name one key.
          wParam = (wParam & ~static_cast<WPARAM>(0xFFFF)) | turned;
          up.wParam = (up.wParam & ~static_cast<WPARAM>(0xFFFF)) | turned;
          pressControl = true;
        }
      } else {
        pressControl = true;
      }
      if (pressControl && GetAsyncKeyState(VK_CONTROL) >= 0) PressKey(VK_CONTROL);
    }
    PostMessageW(window, WM_KEYDOWN, wParam, lParam);
    // Posted after the key-down, so the control sees the arrow while Shift is held, and the key-up
    // case of MarkWindowProc releases Shift afterwards.
    PostMessageW(up.hwnd, up.message, up.wParam, up.lParam);
    return 0;
  }
  // The key is still held after the wait. The down goes out alone, and Shift stays pressed until
  // the real key-up arrives.
  PostMessageW(window, WM_KEYDOWN, wParam, lParam);
  return 0;
}

// The nearest window at or above `window` that has a soft-key bar.
HWND BarOwnerOf(HWND window) {
  for (HWND w = GetParent(window); w; w = GetParent(w)) {
    if (SHFindMenuBar(w)) return w;
  }
  return nullptr;
}

void ShowMarkMenu(HWND window) {
  HWND anchor = BarOwnerOf(window);
  RECT rect{};
  if (anchor) GetWindowRect(anchor, &rect);
  HMENU menu = BuildMarkMenu(window);
  if (!menu) return;
  int cmd = TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_BOTTOMALIGN | TPM_CENTERALIGN, (rect.right - rect.left) / 2,
                             rect.bottom, window, nullptr);
  // The menu returns the chosen identifier, or 0 when dismissed. Leaving is posted, so it runs
  // after the current message is finished.
  if (cmd == MarkLeaveCommand) {
    PostMessageW(window, WM_COMMAND, MarkLeaveCommand, 0);
  } else if (cmd != 0) {
    MarkCommand(cmd);
  }
  DestroyMenu(menu);
}

}  // namespace

BOOL IsMarking(HWND window) {
  // The window's current procedure is the test, so no separate flag can fall out of step with it.
  return window && reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)) == MarkWindowProc;
}

void SetMarking(BOOL on) {
  HWND window = GetFocus();
  if (!on) {
    SendMessageW(window, WM_COMMAND, MarkLeaveCommand, 0);
    return;
  }
  // Installing twice would save MarkWindowProc as its own predecessor, and PassOn would then call
  // itself without end.
  if (!window || IsMarking(window)) return;
  g_savedProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MarkWindowProc)));
}

// Acts on the focused window. Returns 1 for a command carried out and 0 for an unknown code, while
// code 10 only asks whether the window is marking.
LRESULT MarkCommand(int code) {
  HWND window = GetFocus();
  switch (code) {
    case 2:
      SetMarking(!IsMarking(window));
      return 1;
    case 4:
      g_wordMark = !g_wordMark;
      SaveMarkOptions();
      return 1;
    case 10:
      return IsMarking(window);
    case WM_CUT:
    case WM_COPY:
    case WM_PASTE:
    case WM_CLEAR:
      // Sent and not posted, so Shift is up and the control's own procedure is back before the
      // clipboard message reaches it.
      SetMarking(FALSE);
      SendMessageW(window, code, 0, 0);
      return 1;
    case WM_UNDO:
      SendMessageW(window, WM_UNDO, 0, 0);
      return 1;
    default:
      return 0;
  }
}

LRESULT CALLBACK MarkWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KILLFOCUS:
      // Posted, so the control handles the loss of focus first and Mark mode ends afterwards.
      PostMessageW(window, WM_COMMAND, MarkLeaveCommand, 0);
      return PassOn(window, message, wParam, lParam);
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_BACK: return 0;
        case VK_RETURN:
          // Shift is lifted before the menu opens, since the menu would otherwise run with a
          // simulated key held down.
          ReleaseKeys();
          PostMessageW(window, WM_COMMAND, MarkMenuCommand, 0);
          return 0;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
          return MarkArrow(window, wParam, lParam);
        default:
          return PassOn(window, message, wParam, lParam);
      }
    case WM_KEYUP:
      switch (wParam) {
        case VK_RETURN: return 0;
        case VK_ESCAPE:
          PostMessageW(window, WM_COMMAND, MarkLeaveCommand, 0);
          return 0;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          // The control gets the key-up while Shift is still down; only then are the simulated
          // keys released.
          LRESULT r = PassOn(window, message, wParam, lParam);
          ReleaseKeys();
          return r;
        }
        default:
          return PassOn(window, message, wParam, lParam);
      }
    case WM_CHAR:
      // The Return key that opens the menu also yields this character, which would replace the
      // selection with a line break.
      if (wParam == '\r') return 0;
      return PassOn(window, message, wParam, lParam);
    case WM_COMMAND:
      if (LOWORD(wParam) == MarkLeaveCommand) {
        ReleaseKeys();
        // g_savedProc keeps its value after leaving. A Cut from the Mark menu leaves Mark mode
        // inside ShowMarkMenu, and the PassOn that follows it still needs the procedure.
        WNDPROC own = g_savedProc;
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
        return own ? CallWindowProcW(own, window, message, wParam, lParam) : 0;
      }
      if (LOWORD(wParam) == MarkMenuCommand) {
        ShowMarkMenu(window);
        return PassOn(window, message, wParam, lParam);
      }
      return PassOn(window, message, wParam, lParam);
    default:
      return PassOn(window, message, wParam, lParam);
  }
}

// The caller owns the menu and destroys it. The clipboard items use the message numbers as
// identifiers, which lets MarkCommand send the chosen code straight to the window.
HMENU BuildMarkMenu(HWND window) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  const UINT at = static_cast<UINT>(-1);
  InsertMenuW(menu, at, MF_BYPOSITION | MF_STRING | MF_CHECKED, MarkLeaveCommand, TEXT("Mark"));
  InsertMenuW(menu, at, MF_BYPOSITION | MF_STRING | (g_wordMark ? MF_CHECKED : MF_UNCHECKED), 4, TEXT("WordMark"));
  InsertMenuW(menu, at, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
  InsertMenuW(menu, at, MF_BYPOSITION | MF_STRING, WM_CLEAR, TEXT("Clear"));
  InsertMenuW(menu, at, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
  InsertMenuW(menu, at, MF_BYPOSITION | MF_STRING, WM_CUT, TEXT("Cut"));
  InsertMenuW(menu, at, MF_BYPOSITION | MF_STRING, WM_COPY, TEXT("Copy"));
  // Paste appears only when there is something to paste: Unicode text on the clipboard, or another
  // content that the control itself accepts.
  if (IsClipboardFormatAvailable(CF_UNICODETEXT) || SendMessageW(window, EM_CANPASTE, 0, 0) != 0)
    InsertMenuW(menu, at, MF_BYPOSITION | MF_STRING, WM_PASTE, TEXT("Paste"));
  return menu;
}

namespace {
// The Mark options' key under HKEY_CURRENT_USER, opened or created; null when that fails.
HKEY OpenSharedKey() {
  WCHAR noClass[] = TEXT("");
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, SharedKey, 0, noClass, 0, 0, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return nullptr;
  return key;
}
}  // namespace

int SaveMarkOptions() {
  HKEY key = OpenSharedKey();
  if (!key) return -1;
  const struct {
    LPCWSTR name;
    BOOLEAN value;
  } values[] = {{TEXT("BoldMark"), g_boldMark}, {TEXT("WordMark"), g_wordMark}, {TEXT("FullMenu"), g_fullMenu}};
  for (const auto& v : values) {
    // Widened to a DWORD of exactly 0 or 1, the type and size that LoadMarkOptions insists on.
    DWORD data = v.value ? 1 : 0;
    RegSetValueExW(key, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
  }
  RegCloseKey(key);
  return 0;
}

int LoadMarkOptions() {
  HKEY key = nullptr;
  // Opens without creating, so a first start leaves the registry untouched and the options at
  // their defaults.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, SharedKey, 0, 0, &key) != ERROR_SUCCESS) return -1;
  struct {
    LPCWSTR name;
    BOOLEAN* field;
  } values[] = {{TEXT("BoldMark"), &g_boldMark}, {TEXT("WordMark"), &g_wordMark}, {TEXT("FullMenu"), &g_fullMenu}};
  for (auto& v : values) {
    // Set afresh for each value, because the query overwrites size with the length it found.
    DWORD data = 0, size = sizeof data, type = 0;
    if (RegQueryValueExW(key, v.name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof data)
      *v.field = data != 0;
  }
  RegCloseKey(key);
  return 0;
}
