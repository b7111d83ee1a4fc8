// The STATIC control: a label, a frame or a picture. Its text is the window's own (the default
// procedure keeps it); the record holds what a painter needs besides: font and image.
#include "controls.h"
#include "controls_internal.h"

#include <string>

namespace gwes {
namespace {

using ctl::StyleOf;

// One record per control, made at WM_NCCREATE and released at WM_NCDESTROY. imageType says what
// kind of handle image is, so the two must change together.
struct StaticState {
  HWND hwnd = nullptr;
  HFONT font = nullptr;
  HANDLE image = nullptr;
  WPARAM imageType = IMAGE_BITMAP;
};

// Without SS_NOTIFY the parent hears nothing of clicks or of enabling and disabling.
bool Notifies(HWND hwnd) { return (StyleOf(hwnd) & SS_NOTIFY) != 0; }

// Returns the handle it replaces, whatever its kind, so the sender can dispose of it; nothing is
// deleted here. An unknown type changes nothing and returns 0, and a null image clears the
// picture.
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
  // After an icon replaces a bitmap, asking for IMAGE_BITMAP gives 0 and asking for IMAGE_ICON
  // gives the icon.
  return type == st->imageType ? reinterpret_cast<LRESULT>(st->image) : 0;
}

// ---- Painting ----
// Text kinds wrap at words (SS_LEFT, SS_CENTER, SS_RIGHT) or stay on one line (SS_LEFTNOWORDWRAP,
// SS_SIMPLE); SS_CENTERIMAGE centres one line of text, or the picture, in the control.
void PaintText(HWND hwnd, HDC dc, DWORD style, const RECT& rc) {
  std::u16string text = ctl::WindowText(hwnd);
  if (text.empty()) return;
  UINT format = DT_EXPANDTABS;
  // The type bits hold one number, not separate flags, so they are compared whole.
  // SS_LEFTNOWORDWRAP leaves out DT_SINGLELINE, so line breaks in the text still count; SS_SIMPLE
  // does not honour them.
  switch (style & SS_TYPEMASK) {
    case SS_CENTER: format |= DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: format |= DT_RIGHT | DT_WORDBREAK; break;
    case SS_LEFTNOWORDWRAP: format |= DT_LEFT; break;
    case SS_SIMPLE: format |= DT_LEFT | DT_SINGLELINE; break;
    default: format |= DT_LEFT | DT_WORDBREAK; break;
  }
  if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
  // DT_VCENTER works only together with DT_SINGLELINE, so word wrapping has to go.
  if (style & SS_CENTERIMAGE) format = (format & ~static_cast<UINT>(DT_WORDBREAK)) | DT_SINGLELINE | DT_VCENTER;
  // OnPaint calls ControlColours before this, so the grey replaces any text colour set there.
  if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  SetBkMode(dc, TRANSPARENT);
  RECT box = rc;
  HGDIOBJ old = ctl::SelectControlFont(hwnd, dc);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, format);
  SelectObject(dc, old);
}

void PaintBitmap(const StaticState* st, HDC dc, DWORD style, const RECT& rc) {
  // GetObjectW and SelectObject below need a bitmap handle, so an icon or cursor handle stops
  // here.
  if (!st->image || st->imageType != IMAGE_BITMAP) return;
  BITMAP bm{};
  if (!GetObjectW(st->image, sizeof bm, &bm)) return;
  int x = rc.left, y = rc.top;
  if (style & SS_CENTERIMAGE) {
    // In a control 100 wide, a bitmap 40 wide starts at x = 30. One 140 wide starts at -20, losing
    // the same amount on both sides.
    x = (rc.left + rc.right - bm.bmWidth) / 2;
    y = (rc.top + rc.bottom - bm.bmHeight) / 2;
  }
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) return;
  HGDIOBJ old = SelectObject(memory, st->image);
  BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, memory, 0, 0, SRCCOPY);
  // The bitmap must be out of the memory DC before that DC is deleted, and a bitmap can be
  // selected into only one DC at a time.
  SelectObject(memory, old);
  DeleteDC(memory);
}

void OnPaint(StaticState* st) {
  HWND hwnd = st->hwnd;
  ctl::PaintScope paint(hwnd);
  HDC dc = paint.dc();
  if (!dc) return;
  const RECT& rc = paint.client();
  DWORD style = StyleOf(hwnd);
  DWORD type = style & SS_TYPEMASK;
  // Asked for before the switch so that the DC's colours are settled before text is drawn. The
  // rectangle and frame kinds use system brushes instead of this one.
  HBRUSH back = ctl::ControlColours(hwnd, dc, WM_CTLCOLORSTATIC, COLOR_STATIC, COLOR_STATICTEXT);
  switch (type) {
    case SS_BLACKRECT: FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOWFRAME)); break;
    case SS_GRAYRECT: FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNSHADOW)); break;
    case SS_WHITERECT: FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW)); break;
    case SS_BLACKFRAME: ctl::DrawFrame(dc, rc, GetSysColorBrush(COLOR_WINDOWFRAME)); break;
    case SS_GRAYFRAME: ctl::DrawFrame(dc, rc, GetSysColorBrush(COLOR_BTNSHADOW)); break;
    case SS_WHITEFRAME: ctl::DrawFrame(dc, rc, GetSysColorBrush(COLOR_WINDOW)); break;
    case SS_BITMAP:
      FillRect(dc, &rc, back);
      PaintBitmap(st, dc, style, rc);
      break;
    case SS_ICON:
    case SS_OWNERDRAW:
      FillRect(dc, &rc, back);
      break;
    default:
      FillRect(dc, &rc, back);
      PaintText(hwnd, dc, style, rc);
      break;
  }
}

// Creates the record at WM_NCCREATE and passes a message that finds no record to the default
// procedure. The other cases can therefore rely on st being non-null.
LRESULT Dispatch(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) return ctl::CreateState<StaticState>(hwnd, wParam, lParam);
  StaticState* st = ctl::StateOf<StaticState>(hwnd);
  if (!st) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_NCDESTROY:
      return ctl::DestroyState<StaticState>(hwnd, wParam, lParam);
    case WM_SETTEXT: {
      // The default procedure stores the new text first; the repaint then reads it back from the
      // window through ctl::WindowText.
      LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    case WM_SETFONT:
      st->font = reinterpret_cast<HFONT>(wParam);
      // The low word of lParam is the sender's redraw flag; when it is zero, the new font shows at
      // the next repaint.
      if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(st->font);
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_PAINT:
      OnPaint(st);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the painting fills every pixel
    case WM_ENABLE:
      // Text is drawn grey while the control is disabled, so a change of state needs a repaint
      // even when the parent is not notified.
      InvalidateRect(hwnd, nullptr, FALSE);
      if (Notifies(hwnd)) ctl::NotifyParent(hwnd, wParam ? STN_ENABLE : STN_DISABLE);
      return 0;
    case STM_SETIMAGE:
      return OnSetImage(st, wParam, reinterpret_cast<HANDLE>(lParam));
    case STM_GETIMAGE:
      return OnGetImage(st, wParam);
    case STM_SETICON:
      // STM_SETICON carries the handle in wParam, where STM_SETIMAGE carries the kind and puts the
      // handle in lParam.
      return OnSetImage(st, IMAGE_ICON, reinterpret_cast<HANDLE>(wParam));
    case STM_GETICON:
      return OnGetImage(st, IMAGE_ICON);
    case WM_LBUTTONDOWN:
      if (Notifies(hwnd)) ctl::NotifyParent(hwnd, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (Notifies(hwnd)) ctl::NotifyParent(hwnd, STN_DBLCLK);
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
