// The STATIC control: a label, a frame or a picture. Its text is the window's own (the default
// procedure keeps it); the record holds what a painter needs besides: font and image.
#include "controls.h"
#include "controls_internal.h"

namespace gwes {
namespace {

using ctl::StyleOf;

struct StaticState {
  HWND hwnd = nullptr;
  HFONT font = nullptr;
  HANDLE image = nullptr;
  WPARAM imageType = IMAGE_BITMAP;
};

bool Notifies(HWND hwnd) { return (StyleOf(hwnd) & SS_NOTIFY) != 0; }

LRESULT OnSetImage(StaticState* st, WPARAM type, HANDLE image) {
  if (type != IMAGE_BITMAP && type != IMAGE_ICON && type != IMAGE_CURSOR) return 0;
  HANDLE old = st->image;
  st->image = image;
  st->imageType = type;
  InvalidateRect(st->hwnd, nullptr, TRUE);
  return reinterpret_cast<LRESULT>(old);
}

// The image is given back only to a caller asking for the kind it is.
LRESULT OnGetImage(StaticState* st, WPARAM type) {
  return type == st->imageType ? reinterpret_cast<LRESULT>(st->image) : 0;
}

LRESULT Dispatch(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) return ctl::CreateState<StaticState>(hwnd, wParam, lParam);
  StaticState* st = ctl::StateOf<StaticState>(hwnd);
  if (!st) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_NCDESTROY:
      return ctl::DestroyState<StaticState>(hwnd, wParam, lParam);
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_SETFONT:
      st->font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(st->font);
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case STM_SETIMAGE:
      return OnSetImage(st, wParam, reinterpret_cast<HANDLE>(lParam));
    case STM_GETIMAGE:
      return OnGetImage(st, wParam);
    case STM_SETICON:
      return OnSetImage(st, IMAGE_ICON, reinterpret_cast<HANDLE>(wParam));
    case STM_GETICON:
      return OnGetImage(st, IMAGE_ICON);
    case WM_LBUTTONDOWN:
      if (Notifies(hwnd)) ctl::NotifyParent(hwnd, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (Notifies(hwnd)) ctl::NotifyParent(hwnd, STN_DBLCLK);
      return 0;
    case WM_ENABLE:
      if (Notifies(hwnd)) ctl::NotifyParent(hwnd, wParam ? STN_ENABLE : STN_DISABLE);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

LRESULT CALLBACK StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return ctl::Guarded<Dispatch>(hwnd, msg, wParam, lParam);
}

}  // namespace gwes
