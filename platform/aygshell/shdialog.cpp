// Full-screen dialogs and the Back key: SHInitDialog, SHSendBackToFocusWindow, SHInitExtraControls.
#include <mutex>

#include "aygshell.h"
#include "gwes_internal.h"

namespace {

bool ClassIs(HWND hwnd, const WCHAR* name) {
  WCHAR cls[64] = {};
  if (GetClassNameW(hwnd, cls, 64) <= 0) return false;
  return _wcsicmp(cls, name) == 0;
}

HWND TopOf(HWND hwnd) {
  while (hwnd && (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) hwnd = GetParent(hwnd);
  return hwnd;
}

// The input-panel preference control tells the panel when to open. A Smartphone has no input panel,
// so the control has nothing to do: it is a real window of its own class that takes the default
// handling of every message, which is all the platform gives it there.
LRESULT CALLBACK SipPrefProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

extern "C" BOOL SHInitDialog(PSHINITDLGINFO info) {
  if (!info || !(info->dwMask & SHIDIM_FLAGS) || !IsWindow(info->hDlg)) {
    SetLastError(info && info->hDlg && !IsWindow(info->hDlg) ? ERROR_INVALID_WINDOW_HANDLE
                                                             : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The dialog becomes a page of the screen: all of it between the title bar and the soft-key bar.
  // SHIDIF_SIZEDLG sizes it to the area above the input panel, which on a phone is the same area;
  // SHIDIF_SIPDOWN closes an input panel the phone does not have; the Done button belongs to touch
  // screens and shows nothing here.
  if (info->dwFlags & (SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIZEDLG | SHIDIF_FULLSCREENNOMENUBAR)) {
    RECT work = gwes::WorkArea();
    if (info->dwFlags & SHIDIF_FULLSCREENNOMENUBAR) work.bottom = gwes::CurrentScreen().height;
    SetWindowPos(info->hDlg, nullptr, work.left, work.top, work.right - work.left, work.bottom - work.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return TRUE;
}

extern "C" void SHSendBackToFocusWindow(UINT msg, WPARAM wp, LPARAM lp) {
  // The release of the key has no action of its own: the press did the work.
  if (msg == WM_HOTKEY && (LOWORD(lp) & MOD_KEYUP)) return;
  HWND focus = GetFocus();
  if (focus && (ClassIs(focus, TEXT("EDIT")) || ClassIs(focus, TEXT("CAPEDIT")))) {
    // Back in a text field is the backspace: the character before the caret goes.
    SendMessageW(focus, WM_CHAR, VK_BACK, 1);
    return;
  }
  HWND top = TopOf(focus ? focus : GetActiveWindow());
  if (top && ClassIs(top, WC_DIALOG)) {
    SendMessageW(top, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(top, IDCANCEL)));
  }
  // A top-level window's Back goes to the shell, which brings the previous program forward: nothing
  // for this program to do.
}

extern "C" BOOL SHInitExtraControls(void) {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    // CAPEDIT is one of the window core's own classes; making sure they exist registers it.
    gwes::EnsureSystemClasses();
    WNDCLASSW wc{};
    wc.lpfnWndProc = SipPrefProc;
    wc.lpszClassName = WC_SIPPREF;
    ok = RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  });
  return ok ? TRUE : FALSE;
}
