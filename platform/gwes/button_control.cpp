// The BUTTON control: push buttons, check boxes (two and three states), radio buttons and group boxes.
// One state record (check state, pressed, focus, font, image) and one handler per message; painting
// reads the record.
//
// Sections:
//   1. State record and style helpers
//   2. Clicking: what a click does to each kind of button
//   3. Message handlers
//   4. Painting
//   5. The window procedure
#include "controls.h"
#include "controls_internal.h"

#include <algorithm>
#include <string>

namespace gwes {
namespace {

using ctl::NotifyParent;
using ctl::StyleOf;

// ---- 1. State record and style helpers ----
struct ButtonState {
  HWND hwnd = nullptr;
  WPARAM check = BST_UNCHECKED;
  bool pushed = false;     // shown pressed: mouse or space key held, or BM_SETSTATE
  bool focused = false;
  bool mouseDown = false;  // the press came from the mouse
  bool keyDown = false;    // the press came from the space key
  bool synthetic = false;  // the mouse messages come from BM_CLICK
  HFONT font = nullptr;
  HANDLE image = nullptr;
  WPARAM imageType = IMAGE_BITMAP;
};

DWORD TypeOf(HWND hwnd) { return StyleOf(hwnd) & BS_TYPEMASK; }

bool IsCheckBox(DWORD t) {
  return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE;
}
bool IsRadio(DWORD t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }
bool IsThreeState(DWORD t) { return t == BS_3STATE || t == BS_AUTO3STATE; }
bool HasCheck(DWORD t) { return IsCheckBox(t) || IsRadio(t); }

void Redraw(HWND hwnd) { InvalidateRect(hwnd, nullptr, FALSE); }

// ---- 2. Clicking ----

// The auto radio buttons of one group are the siblings from the nearest one at or before this button that
// starts a group (WS_GROUP) up to the next one that starts another.
void UncheckGroupSiblings(HWND hwnd) {
  HWND first = hwnd;
  while (!(StyleOf(first) & WS_GROUP)) {
    HWND prev = GetWindow(first, GW_HWNDPREV);
    if (!prev) break;
    first = prev;
  }
  for (HWND h = first; h; h = GetWindow(h, GW_HWNDNEXT)) {
    if (h != first && (StyleOf(h) & WS_GROUP)) break;
    if (h == hwnd) continue;
    WCHAR cls[8] = {};
    if (GetClassNameW(h, cls, 8) != 6 || _wcsicmp(cls, TEXT("BUTTON")) != 0) continue;
    if ((StyleOf(h) & BS_TYPEMASK) != BS_AUTORADIOBUTTON) continue;
    SendMessageW(h, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

// A finished click: auto buttons change their own state first, then the parent hears BN_CLICKED.
void Click(ButtonState* st) {
  HWND hwnd = st->hwnd;
  DWORD t = TypeOf(hwnd);
  if (t == BS_GROUPBOX) return;
  switch (t) {
    case BS_AUTOCHECKBOX:
      st->check = st->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
      Redraw(hwnd);
      break;
    case BS_AUTO3STATE:  // unchecked -> checked -> indeterminate -> unchecked
      st->check = st->check == BST_UNCHECKED ? BST_CHECKED
                  : st->check == BST_CHECKED ? BST_INDETERMINATE
                                             : BST_UNCHECKED;
      Redraw(hwnd);
      break;
    case BS_AUTORADIOBUTTON:
      st->check = BST_CHECKED;
      Redraw(hwnd);
      UncheckGroupSiblings(hwnd);
      if (!IsWindow(hwnd)) return;
      break;
    default:
      break;
  }
  NotifyParent(hwnd, BN_CLICKED);
}

void SetPushed(ButtonState* st, bool pushed) {
  if (st->pushed == pushed) return;
  st->pushed = pushed;
  Redraw(st->hwnd);
}

// ---- 3. Message handlers ----
LRESULT OnSetCheck(ButtonState* st, WPARAM wParam) {
  DWORD t = TypeOf(st->hwnd);
  if (!HasCheck(t)) return 0;  // push buttons and group boxes have no check state
  WPARAM v = wParam == BST_UNCHECKED ? BST_UNCHECKED : BST_CHECKED;
  if (IsThreeState(t) && wParam >= BST_INDETERMINATE) v = BST_INDETERMINATE;
  if (v != st->check) {
    st->check = v;
    Redraw(st->hwnd);
  }
  return 0;
}

LRESULT OnGetCheck(ButtonState* st) { return HasCheck(TypeOf(st->hwnd)) ? static_cast<LRESULT>(st->check) : 0; }

LRESULT OnGetState(ButtonState* st) {
  LRESULT s = OnGetCheck(st);
  if (st->pushed) s |= BST_PUSHED;
  if (st->focused) s |= BST_FOCUS;
  return s;
}

LRESULT OnSetStyle(ButtonState* st, WPARAM style, LPARAM redraw) {
  DWORD s = StyleOf(st->hwnd);
  s = (s & ~static_cast<DWORD>(0xFFFF)) | (static_cast<DWORD>(style) & 0xFFFF);
  SetWindowLongW(st->hwnd, GWL_STYLE, static_cast<LONG>(s));
  if (redraw) Redraw(st->hwnd);
  return 0;
}

LRESULT OnSetImage(ButtonState* st, WPARAM type, HANDLE image) {
  if (type != IMAGE_BITMAP && type != IMAGE_ICON) return 0;
  HANDLE old = st->image;
  st->image = image;
  st->imageType = type;
  Redraw(st->hwnd);
  return reinterpret_cast<LRESULT>(old);
}

LRESULT OnGetDlgCode(HWND hwnd, const MSG* msg) {
  DWORD t = TypeOf(hwnd);
  switch (t) {
    case BS_DEFPUSHBUTTON:
      return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_PUSHBUTTON:
    case BS_USERBUTTON:
    case BS_OWNERDRAW:
      return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_GROUPBOX:
      return DLGC_STATIC;
    default:
      break;
  }
  LRESULT code = IsRadio(t) ? (DLGC_BUTTON | DLGC_RADIOBUTTON) : DLGC_BUTTON;
  // On the phone the action key toggles the focused check box or radio button; the dialog must hand it
  // over rather than take it as its default command.
  if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) code |= DLGC_WANTMESSAGE;
  return code;
}

void OnLButtonDown(ButtonState* st) {
  HWND hwnd = st->hwnd;
  if (TypeOf(hwnd) == BS_GROUPBOX) return;
  if (GetFocus() != hwnd) SetFocus(hwnd);
  if (!IsWindow(hwnd)) return;
  // The window core has no mouse capture yet; the release is only honoured inside the button.
  st->mouseDown = true;
  SetPushed(st, true);
}

void OnLButtonUp(ButtonState* st, LPARAM lParam) {
  if (!st->mouseDown) return;
  st->mouseDown = false;
  HWND hwnd = st->hwnd;
  bool wasPushed = st->pushed;
  bool synthetic = st->synthetic;
  st->synthetic = false;
  SetPushed(st, false);
  RECT rc{};
  GetClientRect(hwnd, &rc);
  int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
  bool inside = x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
  if (wasPushed && (inside || synthetic)) Click(st);
}

void OnKeyDown(ButtonState* st, WPARAM vk, LPARAM lParam) {
  bool repeat = (lParam & 0x40000000) != 0;
  if (vk == VK_SPACE) {
    if (repeat || TypeOf(st->hwnd) == BS_GROUPBOX) return;
    st->keyDown = true;
    SetPushed(st, true);
  } else if (vk == VK_RETURN && !repeat) {
    Click(st);  // the action key clicks at once; holding it does not click again
  }
}

void OnKeyUp(ButtonState* st, WPARAM vk) {
  if (vk != VK_SPACE || !st->keyDown) return;
  st->keyDown = false;
  bool wasPushed = st->pushed;
  SetPushed(st, false);
  if (wasPushed) Click(st);
}

// BM_CLICK: the button is sent a press and a release of the mouse, so a procedure that subclasses it sees
// them as it would a real click. The release counts wherever the button lies, even when it has no size.
// A disabled button ignores it, as it ignores the mouse.
void OnClickMessage(ButtonState* st) {
  HWND hwnd = st->hwnd;
  if (!IsWindowEnabled(hwnd) || TypeOf(hwnd) == BS_GROUPBOX) return;
  st->synthetic = true;
  SendMessageW(hwnd, WM_LBUTTONDOWN, 0, 0);
  if (!IsWindow(hwnd)) return;
  SendMessageW(hwnd, WM_LBUTTONUP, 0, 0);
  if (IsWindow(hwnd) && ctl::StateOf<ButtonState>(hwnd) == st) st->synthetic = false;
}

void OnFocus(ButtonState* st, bool gained) {
  HWND hwnd = st->hwnd;
  st->focused = gained;
  if (!gained) {
    // Losing the focus in the middle of a press cancels it.
    st->keyDown = false;
    st->mouseDown = false;
    SetPushed(st, false);
  }
  Redraw(hwnd);
  if (StyleOf(hwnd) & BS_NOTIFY) NotifyParent(hwnd, gained ? BN_SETFOCUS : BN_KILLFOCUS);
}

// ---- 4. Painting ----
// A push button is a framed face (two pixels for the default button) with its caption centred, drawn
// sunken while pushed; a check box or radio button is its mark beside its caption (on the right with
// BS_LEFTTEXT); a group box is a frame with its caption set into the top edge. The focus is a dotted
// rectangle round the caption.
UINT HorizontalFormat(DWORD style, UINT fallback) {
  switch (style & BS_CENTER) {
    case BS_LEFT: return DT_LEFT;
    case BS_RIGHT: return DT_RIGHT;
    case BS_CENTER: return DT_CENTER;
    default: return fallback;
  }
}

// Draws the caption in `box` and gives back where it went (for the focus rectangle).
RECT DrawCaption(HDC dc, const std::u16string& text, RECT box, UINT format) {
  RECT measured = box;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, format | DT_CALCRECT);
  int w = measured.right - measured.left, h = measured.bottom - measured.top;
  RECT where{box.left, box.top + (box.bottom - box.top - h) / 2, box.left + w, 0};
  if (format & DT_CENTER) where.left = box.left + (box.right - box.left - w) / 2;
  else if (format & DT_RIGHT) where.left = box.right - w;
  where.right = where.left + w;
  where.bottom = where.top + h;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, format | DT_VCENTER);
  return where;
}

void PaintPush(const ButtonState* st, HDC dc, const RECT& rc, DWORD style, const std::u16string& text) {
  FillRect(dc, &rc, GetSysColorBrush(st->pushed ? COLOR_BTNSHADOW : COLOR_BTNFACE));
  HBRUSH frame = GetSysColorBrush(COLOR_WINDOWFRAME);
  ctl::DrawFrame(dc, rc, frame);
  if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
    RECT inner{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
    ctl::DrawFrame(dc, inner, frame);
  }
  RECT box{rc.left + 3, rc.top + 2, rc.right - 3, rc.bottom - 2};
  if (st->pushed) box.left += 1, box.top += 1, box.right += 1, box.bottom += 1;
  RECT at = DrawCaption(dc, text, box, HorizontalFormat(style, DT_CENTER) | DT_SINGLELINE);
  if (st->focused && !text.empty()) {
    RECT focus{at.left - 1, at.top, at.right + 1, at.bottom};
    DrawFocusRect(dc, &focus);
  }
}

void PaintCheck(const ButtonState* st, HDC dc, const RECT& rc, DWORD style, const std::u16string& text) {
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  int size = std::min<int>(tm.tmHeight - 2, rc.bottom - rc.top);
  bool markRight = (style & BS_LEFTTEXT) != 0;
  int top = (rc.top + rc.bottom - size) / 2;
  RECT mark = markRight ? RECT{rc.right - size, top, rc.right, top + size} : RECT{rc.left, top, rc.left + size, top + size};
  DWORD type = style & BS_TYPEMASK;
  COLORREF ink = GetSysColor(IsWindowEnabled(st->hwnd) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
  if (IsRadio(type)) {
    ctl::DrawDisc(dc, mark, ink);
    RECT hole{mark.left + 1, mark.top + 1, mark.right - 1, mark.bottom - 1};
    ctl::DrawDisc(dc, hole, GetSysColor(st->pushed ? COLOR_BTNFACE : COLOR_WINDOW));
    if (st->check == BST_CHECKED) {
      RECT dot{mark.left + size / 4 + 1, mark.top + size / 4 + 1, mark.right - size / 4 - 1, mark.bottom - size / 4 - 1};
      ctl::DrawDisc(dc, dot, ink);
    }
  } else {
    RECT inside{mark.left + 1, mark.top + 1, mark.right - 1, mark.bottom - 1};
    FillRect(dc, &inside, GetSysColorBrush(st->pushed || st->check == BST_INDETERMINATE ? COLOR_BTNFACE : COLOR_WINDOW));
    ctl::DrawFrame(dc, mark, GetSysColorBrush(IsWindowEnabled(st->hwnd) ? COLOR_WINDOWFRAME : COLOR_GRAYTEXT));
    if (st->check == BST_CHECKED || st->check == BST_INDETERMINATE)
      ctl::DrawCheckMark(dc, inside, st->check == BST_CHECKED ? ink : GetSysColor(COLOR_BTNSHADOW));
  }
  RECT box = markRight ? RECT{rc.left, rc.top, mark.left - 3, rc.bottom} : RECT{mark.right + 3, rc.top, rc.right, rc.bottom};
  UINT format = HorizontalFormat(style, DT_LEFT) | ((style & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE);
  RECT at = DrawCaption(dc, text, box, format);
  if (st->focused && !text.empty()) {
    RECT focus{at.left - 1, at.top, std::min<LONG>(at.right + 1, box.right), at.bottom};
    DrawFocusRect(dc, &focus);
  }
}

void PaintGroup(HDC dc, const RECT& rc, const std::u16string& text) {
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  RECT frame{rc.left, rc.top + tm.tmHeight / 2, rc.right, rc.bottom};
  ctl::DrawFrame(dc, frame, GetSysColorBrush(COLOR_BTNSHADOW));
  if (text.empty()) return;
  SIZE sz{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &sz);
  RECT label{rc.left + 6, rc.top, std::min<LONG>(rc.left + 10 + sz.cx, rc.right), rc.top + tm.tmHeight};
  SetBkMode(dc, OPAQUE);
  ExtTextOutW(dc, label.left + 2, label.top, ETO_OPAQUE | ETO_CLIPPED, &label, text.c_str(),
              static_cast<UINT>(text.size()), nullptr);
}

void OnPaint(ButtonState* st) {
  HWND hwnd = st->hwnd;
  ctl::PaintScope paint(hwnd);
  HDC dc = paint.dc();
  if (!dc) return;
  const RECT& rc = paint.client();
  DWORD style = StyleOf(hwnd);
  DWORD type = style & BS_TYPEMASK;
  HBRUSH back = ctl::ControlColours(hwnd, dc, type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC,
                                    COLOR_BTNFACE, COLOR_BTNTEXT);
  if (!IsWindowEnabled(hwnd)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  HGDIOBJ oldFont = SelectObject(dc, st->font ? static_cast<HGDIOBJ>(st->font) : GetStockObject(SYSTEM_FONT));
  std::u16string text = ctl::WindowText(hwnd);
  SetBkMode(dc, TRANSPARENT);
  if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || (style & BS_PUSHLIKE)) {
    PaintPush(st, dc, rc, style, text);
  } else if (HasCheck(type)) {
    FillRect(dc, &rc, back);
    PaintCheck(st, dc, rc, style, text);
  } else if (type == BS_GROUPBOX) {
    FillRect(dc, &rc, back);
    PaintGroup(dc, rc, text);
  } else {
    FillRect(dc, &rc, back);  // owner-drawn and user buttons draw themselves
  }
  SelectObject(dc, oldFont);
}

LRESULT Dispatch(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) return ctl::CreateState<ButtonState>(hwnd, wParam, lParam);
  ButtonState* st = ctl::StateOf<ButtonState>(hwnd);
  if (!st) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_NCDESTROY:
      return ctl::DestroyState<ButtonState>(hwnd, wParam, lParam);
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(hwnd, msg, wParam, lParam);
      Redraw(hwnd);
      return r;
    }
    case WM_SETFONT:
      st->font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam)) Redraw(hwnd);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(st->font);
    case WM_GETDLGCODE:
      return OnGetDlgCode(hwnd, reinterpret_cast<const MSG*>(lParam));
    case BM_GETCHECK:
      return OnGetCheck(st);
    case BM_SETCHECK:
      return OnSetCheck(st, wParam);
    case BM_GETSTATE:
      return OnGetState(st);
    case BM_SETSTATE:
      SetPushed(st, wParam != 0);
      return 0;
    case BM_SETSTYLE:
      return OnSetStyle(st, wParam, lParam);
    case BM_CLICK:
      OnClickMessage(st);
      return 0;
    case BM_SETIMAGE:
      return OnSetImage(st, wParam, reinterpret_cast<HANDLE>(lParam));
    case BM_GETIMAGE:
      return wParam == st->imageType ? reinterpret_cast<LRESULT>(st->image) : 0;
    case WM_LBUTTONDOWN:
      OnLButtonDown(st);
      return 0;
    case WM_LBUTTONDBLCLK: {
      DWORD t = TypeOf(hwnd);
      if (IsRadio(t) || t == BS_OWNERDRAW || (StyleOf(hwnd) & BS_NOTIFY)) {
        NotifyParent(hwnd, BN_DBLCLK);
        return 0;
      }
      OnLButtonDown(st);  // others take the second press of a double click as a press
      return 0;
    }
    case WM_LBUTTONUP:
      OnLButtonUp(st, lParam);
      return 0;
    case WM_CAPTURECHANGED:
      if (st->mouseDown && reinterpret_cast<HWND>(lParam) != hwnd) {
        st->mouseDown = false;
        SetPushed(st, false);
      }
      return 0;
    case WM_KEYDOWN:
      OnKeyDown(st, wParam, lParam);
      return 0;
    case WM_KEYUP:
      OnKeyUp(st, wParam);
      return 0;
    case WM_SETFOCUS:
      OnFocus(st, true);
      return 0;
    case WM_KILLFOCUS:
      OnFocus(st, false);
      return 0;
    case WM_ENABLE:
      Redraw(hwnd);
      return 0;
    case WM_PAINT:
      OnPaint(st);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the painting fills every pixel
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

// ---- 5. The window procedure ----
LRESULT CALLBACK ButtonWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return ctl::Guarded<Dispatch>(hwnd, msg, wParam, lParam);
}

}  // namespace gwes
