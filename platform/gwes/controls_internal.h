// What the STATIC, BUTTON and LISTBOX controls share: their state record lives in the window's first
// extra slot, and they tell their parent of events through WM_COMMAND.
#pragma once
#include <new>
#include <string>

#include "windows.h"

namespace gwes::ctl {

inline DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

// WM_COMMAND(MAKEWPARAM(id, code), control) to the parent. The parent may destroy the control in its
// handler, so callers touch no state of the control after this returns.
inline void NotifyParent(HWND hwnd, WORD code) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code), reinterpret_cast<LPARAM>(hwnd));
}

template <typename State>
State* StateOf(HWND hwnd) {
  return reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, 0));
}

// WM_NCCREATE: make the state record before the default procedure keeps the window's text; a control
// that cannot get its record is not created.
template <typename State>
LRESULT CreateState(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  State* st = new (std::nothrow) State;
  if (!st) return FALSE;
  st->hwnd = hwnd;
  SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(st));
  if (!DefWindowProcW(hwnd, WM_NCCREATE, wParam, lParam)) {
    SetWindowLongPtrW(hwnd, 0, 0);
    delete st;
    return FALSE;
  }
  return TRUE;
}

template <typename State>
LRESULT DestroyState(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  State* st = StateOf<State>(hwnd);
  SetWindowLongPtrW(hwnd, 0, 0);
  delete st;
  return DefWindowProcW(hwnd, WM_NCDESTROY, wParam, lParam);
}

// A control's window procedure: its message handler, with nothing thrown inside (an allocation that
// fails deep in a handler) ever leaving through the platform call.
template <LRESULT (*Handler)(HWND, UINT, WPARAM, LPARAM)>
LRESULT Guarded(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  try {
    return Handler(hwnd, msg, wParam, lParam);
  } catch (...) {
    return 0;
  }
}

}  // namespace gwes::ctl

// ---- Small shapes the controls and the pop-up menu draw ----
namespace gwes::ctl {

enum class Arrow { Left, Right, Up, Down };
// A solid triangle pointing `way`, centred in `box`, `size` pixels from its base to its point.
void DrawArrow(HDC dc, const RECT& box, Arrow way, int size, COLORREF colour);
// A tick centred in `box`, as a checked menu item and a check box show it.
void DrawCheckMark(HDC dc, const RECT& box, COLORREF colour);
// A filled disc inscribed in `box`, as a chosen radio button shows it.
void DrawDisc(HDC dc, const RECT& box, COLORREF colour);
// A one-pixel frame just inside `box`.
void DrawFrame(HDC dc, const RECT& box, HBRUSH brush);

// One WM_PAINT: BeginPaint on construction (dc null when there is nothing to paint), the client
// rectangle, and EndPaint when it goes.
class PaintScope {
 public:
  // A control with WS_BORDER has a one-pixel frame inside its client area (windows here have no
  // non-client area); client() is what lies within it.
  explicit PaintScope(HWND hwnd) : hwnd_(hwnd), dc_(BeginPaint(hwnd, &ps_)) {
    if (!dc_) return;
    GetClientRect(hwnd, &client_);
    bordered_ = (GetWindowLongW(hwnd, GWL_STYLE) & WS_BORDER) != 0 && client_.right > 2 && client_.bottom > 2;
    if (bordered_) client_ = RECT{client_.left + 1, client_.top + 1, client_.right - 1, client_.bottom - 1};
  }
  ~PaintScope() {
    if (!dc_) return;
    if (bordered_) {
      RECT outer{client_.left - 1, client_.top - 1, client_.right + 1, client_.bottom + 1};
      DrawBorder(dc_, outer);
    }
    EndPaint(hwnd_, &ps_);
  }
  // The one-pixel frame of a bordered control, in the window frame colour.
  static void DrawBorder(HDC dc, const RECT& r) {
    HBRUSH frame = GetSysColorBrush(COLOR_WINDOWFRAME);
    const RECT sides[] = {{r.left, r.top, r.right, r.top + 1},
                          {r.left, r.bottom - 1, r.right, r.bottom},
                          {r.left, r.top, r.left + 1, r.bottom},
                          {r.right - 1, r.top, r.right, r.bottom}};
    for (const RECT& side : sides) FillRect(dc, &side, frame);
  }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  HDC dc() const { return dc_; }
  const RECT& client() const { return client_; }

 private:
  HWND hwnd_;
  PAINTSTRUCT ps_{};
  HDC dc_;
  RECT client_{};
  bool bordered_ = false;
};

// The window's text as a string.
std::u16string WindowText(HWND hwnd);

// The colours a control paints with: the parent's answer to `ctlColorMsg` (WM_CTLCOLORSTATIC, …),
// which sets the DC's colours and gives the background brush; a parent that leaves it gets the
// system colours `back` and `text`.
HBRUSH ControlColours(HWND hwnd, HDC dc, UINT ctlColorMsg, int back, int text);
// The control's font (WM_GETFONT), or the system font, selected into `dc`; returns the one it replaced.
HGDIOBJ SelectControlFont(HWND hwnd, HDC dc);

}  // namespace gwes::ctl
