// DefWindowProcW, the platform's default answer to every message, and CallWindowProcW, through which a
// subclassing procedure hands a message on to the procedure it replaced.
#include <algorithm>

#include "gwes_internal.h"

using namespace gwes;

namespace {

void SetText(HWND hwnd, LPCWSTR text) {
  std::lock_guard<std::mutex> hold(WindowLock());
  if (Window* w = GetWindowLocked(hwnd)) {
    // A resource identifier in place of a name (an icon of a static control) is no text.
    w->text = (text && !IS_INTRESOURCE(text)) ? std::u16string(text) : std::u16string();
  }
}

}  // namespace

extern "C" LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      SetText(hwnd, cs ? cs->lpszName : nullptr);
      return TRUE;
    }
    case WM_SETTEXT:
      SetText(hwnd, reinterpret_cast<LPCWSTR>(lParam));
      return TRUE;
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<WCHAR*>(lParam);
      if (!buffer || wParam == 0) return 0;
      std::lock_guard<std::mutex> hold(WindowLock());
      Window* w = GetWindowLocked(hwnd);
      if (!w) return 0;
      size_t n = std::min(w->text.size(), static_cast<size_t>(wParam) - 1);
      std::copy(w->text.begin(), w->text.begin() + static_cast<std::ptrdiff_t>(n), buffer);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::mutex> hold(WindowLock());
      Window* w = GetWindowLocked(hwnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_PAINT: {
      // Painting nothing still counts as painted (otherwise WM_PAINT would come back at once); the
      // background is still erased when the invalidation asked for it.
      PAINTSTRUCT ps;
      if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
      else ValidateRect(hwnd, nullptr);
      return 0;
    }
    case WM_ERASEBKGND: {
      // The class brush fills the client area; a class without one leaves the erasing to the program.
      HBRUSH brush = nullptr;
      {
        std::lock_guard<std::mutex> hold(WindowLock());
        Window* w = GetWindowLocked(hwnd);
        if (w) brush = w->cls->info.hbrBackground;
      }
      RECT client;
      if (!brush || !GetClientRect(hwnd, &client)) return 0;
      return FillRect(reinterpret_cast<HDC>(wParam), &client, brush) ? 1 : 0;
    }
    case WM_ACTIVATE:
      // An activated window takes the focus unless its procedure gives it elsewhere.
      if (LOWORD(wParam) != WA_INACTIVE) SetFocus(hwnd);
      return 0;
    case WM_HELP: {
      // A window that does not answer help hands the request to its parent (a child) or its owner (a
      // top-level window), so a control in a dialog gets the dialog's help.
      HWND up = (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : GetWindow(hwnd, GW_OWNER);
      if (up) SendMessageW(up, WM_HELP, wParam, lParam);
      return TRUE;
    }
    case WM_GETDLGCODE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    default:
      return 0;
  }
}

extern "C" LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return proc(hwnd, msg, wParam, lParam);
}
