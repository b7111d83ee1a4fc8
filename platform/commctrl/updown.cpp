// The up-down control (msctls_updown32): a position inside a range, moved one step at a time by its
// arrows or by the arrow keys of its buddy. With an edit buddy it shows the position as a number; with a
// list box buddy it is the phone's spinner: each step moves the list's selection by one.
//
// Sections:
//   1. State record, range arithmetic, numbers as text
//   2. The buddy: subclassing, layout beside it, keeping it in step
//   3. A step: notify, veto, move, tell the parent
//   4. Messages
//   5. Painting: the arrows, and the spinner's look of a list box buddy
//   6. The window procedure and its class
#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "controls_internal.h"
#include "updown.h"

namespace commctrl {
namespace {

// ---- 1. State record, range arithmetic, numbers as text ----
struct UpDownState {
  HWND hwnd = nullptr;
  HWND buddy = nullptr;
  bool listBuddy = false;
  // The documented defaults: the up arrow moves towards 0 from 100.
  int lower = 100;
  int upper = 0;
  int pos = 0;
  int base = 10;
  std::vector<UDACCEL> accel{{0, 1}, {2, 5}, {5, 20}};
  POINT self{};         // our own place in the parent, kept from WM_MOVE
  bool aligned = false;  // whether `left` is where we last put the buddy
  RECT left{};
};

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }
UpDownState* StateOf(HWND hwnd) { return reinterpret_cast<UpDownState*>(GetWindowLongPtrW(hwnd, 0)); }
int Low(const UpDownState* st) { return std::min(st->lower, st->upper); }
int High(const UpDownState* st) { return std::max(st->lower, st->upper); }
int Clamp(const UpDownState* st, int v) { return std::clamp(v, Low(st), High(st)); }

// The range of the 16-bit messages: each end within UD_MINVAL..UD_MAXVAL.
int Limit16(int v) { return std::clamp(v, UD_MINVAL, UD_MAXVAL); }

std::u16string Format(int value, int base, bool thousands) {
  std::u16string digits;
  if (base == 16) {
    unsigned v = static_cast<unsigned>(value) & (value < 0 ? 0xFFFFFFFFu : 0xFFFFu);
    do {
      digits.insert(digits.begin(), static_cast<char16_t>(u"0123456789ABCDEF"[v % 16]));
      v /= 16;
    } while (v);
    while (digits.size() < 4) digits.insert(digits.begin(), u'0');
    return u"0x" + digits;
  }
  long long v = value;
  bool negative = v < 0;
  if (negative) v = -v;
  int n = 0;
  do {
    if (thousands && n > 0 && n % 3 == 0) digits.insert(digits.begin(), u',');
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + v % 10));
    v /= 10;
    ++n;
  } while (v);
  if (negative) digits.insert(digits.begin(), u'-');
  return digits;
}

// The buddy's text as a number of the control's base: blanks around it and thousands separators are
// allowed; anything else, or a value too large to hold, is no number.
bool Parse(const std::u16string& text, int base, long long* out) {
  size_t i = 0, end = text.size();
  while (i < end && (text[i] == u' ' || text[i] == u'\t')) ++i;
  while (end > i && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
  bool negative = false;
  if (i < end && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  if (base == 16 && end - i >= 2 && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) i += 2;
  long long v = 0;
  bool any = false;
  for (; i < end; ++i) {
    char16_t c = text[i];
    int d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else if (base == 10 && c == u',' && any) continue;
    else return false;
    v = v * base + d;
    if (v > 0x7FFFFFFFLL + 1) return false;
    any = true;
  }
  if (!any) return false;
  *out = negative ? -v : v;
  return true;
}

std::u16string TextOf(HWND hwnd) {
  int n = GetWindowTextLengthW(hwnd);
  if (n <= 0) return {};
  std::u16string s(static_cast<size_t>(n) + 1, u'\0');
  n = GetWindowTextW(hwnd, s.data(), n + 1);
  s.resize(static_cast<size_t>(std::max(n, 0)));
  return s;
}

bool IsListBox(HWND hwnd) {
  WCHAR name[16] = {};
  if (GetClassNameW(hwnd, name, 16) <= 0) return false;
  return _wcsicmp(name, TEXT("LISTBOX")) == 0;
}

// ---- 2. The buddy ----
struct BuddyLink {
  HWND updown = nullptr;
  WNDPROC previous = nullptr;
};

std::mutex& LinkLock() {
  static auto* m = new std::mutex;
  return *m;
}
std::unordered_map<HWND, BuddyLink>& Links() {
  static auto* links = new std::unordered_map<HWND, BuddyLink>;
  return *links;
}

LRESULT CALLBACK BuddyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PaintSpinner(HWND buddy, UpDownState* st);

void Subclass(HWND buddy, HWND updown) {
  std::lock_guard<std::mutex> hold(LinkLock());
  auto it = Links().find(buddy);
  if (it != Links().end()) {
    it->second.updown = updown;
    return;
  }
  auto previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BuddyProc)));
  if (previous) Links()[buddy] = BuddyLink{updown, previous};
}

// Someone who subclassed the buddy after us still calls our procedure, so then we stay in the chain and
// only forward.
void Unsubclass(HWND buddy) {
  std::lock_guard<std::mutex> hold(LinkLock());
  auto it = Links().find(buddy);
  if (it == Links().end()) return;
  if (GetWindowLongPtrW(buddy, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&BuddyProc)) {
    SetWindowLongPtrW(buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second.previous));
    Links().erase(it);
  } else {
    it->second.updown = nullptr;
  }
}

// A list box buddy sets the range: one position per item, the position being the selection.
void SyncFromList(UpDownState* st) {
  LRESULT count = SendMessageW(st->buddy, LB_GETCOUNT, 0, 0);
  st->lower = 0;
  st->upper = count > 0 ? static_cast<int>(count) - 1 : 0;
  LRESULT cur = SendMessageW(st->buddy, LB_GETCURSEL, 0, 0);
  st->pos = cur >= 0 ? static_cast<int>(cur) : 0;
}

// Reads the position back from the buddy's text; false when there is no number in range there.
bool SyncFromText(UpDownState* st) {
  if (!st->buddy || !(StyleOf(st->hwnd) & UDS_SETBUDDYINT)) return false;
  long long v = 0;
  if (!Parse(TextOf(st->buddy), st->base, &v) || v < Low(st) || v > High(st)) return false;
  st->pos = static_cast<int>(v);
  return true;
}

// Brings the position in from the buddy before it is used; false when an edit buddy holds no valid
// number (the position is then the last one known).
bool SyncFromBuddy(UpDownState* st) {
  if (!st->buddy || !IsWindow(st->buddy)) return true;
  if (st->listBuddy) {
    SyncFromList(st);
    return true;
  }
  if (!(StyleOf(st->hwnd) & UDS_SETBUDDYINT)) return true;
  return SyncFromText(st);
}

void ShowInBuddy(UpDownState* st) {
  if (!st->buddy || st->listBuddy || !(StyleOf(st->hwnd) & UDS_SETBUDDYINT)) return;
  bool thousands = !(StyleOf(st->hwnd) & UDS_NOTHOUSANDS);
  SetWindowTextW(st->buddy, Format(st->pos, st->base, thousands).c_str());
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Puts the control beside its buddy, inside the buddy's old rectangle, the buddy giving up our width.
// Both are children of one parent; a buddy already where we left it stays as it is.
void Align(UpDownState* st) {
  DWORD style = StyleOf(st->hwnd);
  if (!(style & (UDS_ALIGNLEFT | UDS_ALIGNRIGHT)) || !st->buddy || GetParent(st->buddy) != GetParent(st->hwnd))
    return;
  RECT me{}, b{};
  if (!GetWindowRect(st->hwnd, &me) || !GetWindowRect(st->buddy, &b)) return;
  // Screen to parent coordinates through our own position, which WM_MOVE told us.
  int dx = st->self.x - me.left, dy = st->self.y - me.top;
  RECT r{b.left + dx, b.top + dy, b.right + dx, b.bottom + dy};
  if (st->aligned && SameRect(r, st->left)) return;
  int width = me.right - me.left;
  if (width <= 0) {
    // A spinner's list draws its own arrows at both ends: an up-down given no room keeps none.
    if (st->listBuddy) return;
    width = GetSystemMetrics(SM_CXVSCROLL);
  }
  width = std::min(width, static_cast<int>(r.right - r.left));
  int height = r.bottom - r.top;
  RECT left = r;
  if (style & UDS_ALIGNLEFT) {
    left.left += width;
    MoveWindow(st->hwnd, r.left, r.top, width, height, TRUE);
  } else {
    left.right -= width;
    MoveWindow(st->hwnd, left.right, r.top, width, height, TRUE);
  }
  MoveWindow(st->buddy, left.left, left.top, left.right - left.left, height, TRUE);
  st->left = left;
  st->aligned = true;
}

void Detach(UpDownState* st) {
  if (st->buddy) Unsubclass(st->buddy);
  st->buddy = nullptr;
  st->listBuddy = false;
  st->aligned = false;
}

void Attach(UpDownState* st, HWND buddy) {
  Detach(st);
  if (!buddy || !IsWindow(buddy) || buddy == st->hwnd) return;
  st->buddy = buddy;
  st->listBuddy = IsListBox(buddy);
  Subclass(buddy, st->hwnd);
  Align(st);
  if (st->listBuddy) SyncFromList(st);
}

// ---- 3. A step ----
void MoveTo(HWND hwnd, long long target);

// `dir` is +1 towards the upper end of the range ("up", or right), -1 towards the lower. The parent may
// destroy us in any of the messages it gets, so the state is looked up again after each.
void Step(HWND hwnd, int dir) {
  UpDownState* st = StateOf(hwnd);
  if (!st) return;
  SyncFromBuddy(st);
  int inc = st->accel.empty() ? 1 : static_cast<int>(std::min<UINT>(st->accel.front().nInc, 0x7FFF));
  if (inc == 0) inc = 1;
  int from = Clamp(st, st->pos);
  long long target = from + static_cast<long long>(dir) * (st->upper >= st->lower ? inc : -inc);
  if (target > High(st)) target = (StyleOf(hwnd) & UDS_WRAP) ? Low(st) : High(st);
  else if (target < Low(st)) target = (StyleOf(hwnd) & UDS_WRAP) ? High(st) : Low(st);
  MoveTo(hwnd, target);
}

// Moves the position to `target` (within the range) as a step does, with the parent's notifications.
void MoveTo(HWND hwnd, long long target) {
  UpDownState* st = StateOf(hwnd);
  if (!st) return;
  if (st->listBuddy && SendMessageW(st->buddy, LB_GETCOUNT, 0, 0) <= 0) return;
  // A list with nothing selected takes even the position it is said to be at.
  bool unselected = st->listBuddy && SendMessageW(st->buddy, LB_GETCURSEL, 0, 0) == LB_ERR;
  if (target == st->pos && !unselected) return;

  HWND parent = GetParent(hwnd);
  NMUPDOWN nm{};
  nm.hdr.hwndFrom = hwnd;
  nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
  nm.hdr.code = UDN_DELTAPOS;
  nm.iPos = st->pos;
  nm.iDelta = static_cast<int>(target - st->pos);
  if (parent && SendMessageW(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm))) return;
  if (!IsWindow(hwnd) || !(st = StateOf(hwnd))) return;

  st->pos = static_cast<int>(target);
  InvalidateRect(hwnd, nullptr, FALSE);  // an arrow may have reached its end
  if (st->listBuddy) {
    HWND list = st->buddy;
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(st->pos), 0);
    // The same notification the list gives when the user moves its selection.
    if ((StyleOf(list) & LBS_NOTIFY) && GetParent(list)) {
      SendMessageW(GetParent(list), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(list));
    }
    if (!IsWindow(hwnd) || !(st = StateOf(hwnd))) return;
  } else {
    ShowInBuddy(st);
  }
  InvalidateRect(hwnd, nullptr, FALSE);
  int pos = st->pos;
  UINT scroll = (StyleOf(hwnd) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
  if (parent && IsWindow(parent)) {
    SendMessageW(parent, scroll, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(hwnd));
  }
}

// Which way a key moves the control, 0 for a key it leaves alone. The arrow keys of the control's own
// direction are taken with UDS_ARROWKEYS; a list box spinner always takes left and right.
int KeyDirection(HWND hwnd, bool list, WPARAM vk) {
  DWORD style = StyleOf(hwnd);
  bool horz = (style & UDS_HORZ) != 0;
  if ((style & UDS_ARROWKEYS) || list) {
    if (vk == VK_RIGHT && (horz || list)) return 1;
    if (vk == VK_LEFT && (horz || list)) return -1;
  }
  if ((style & UDS_ARROWKEYS) && !horz) {
    if (vk == VK_UP) return 1;
    if (vk == VK_DOWN) return -1;
  }
  return 0;
}

// A list box spinner with UDS_EXPANDABLE opens its full-screen list on the action key.
bool Expandable(HWND updown, const UpDownState* st) {
  return st->listBuddy && (StyleOf(updown) & UDS_EXPANDABLE) && SendMessageW(st->buddy, LB_GETCOUNT, 0, 0) > 0;
}

LRESULT CALLBACK BuddyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  BuddyLink link;
  {
    std::lock_guard<std::mutex> hold(LinkLock());
    auto it = Links().find(hwnd);
    if (it == Links().end()) return DefWindowProcW(hwnd, msg, wParam, lParam);
    link = it->second;
    if (msg == WM_NCDESTROY) Links().erase(it);
  }
  UpDownState* st = link.updown && IsWindow(link.updown) ? StateOf(link.updown) : nullptr;
  if (st && st->buddy != hwnd) st = nullptr;
  switch (msg) {
    case WM_PAINT:
      if (st && st->listBuddy) {
        PaintSpinner(hwnd, st);
        return 0;
      }
      break;
    case WM_ERASEBKGND:
      if (st && st->listBuddy) return 1;  // the spinner's painting fills every pixel
      break;
    case WM_KEYDOWN:
      if (st && wParam == VK_RETURN && Expandable(link.updown, st)) {
        HWND updown = link.updown;
        int chosen = ExpandSpinner(hwnd, updown);
        if (chosen >= 0 && IsWindow(updown) && (st = StateOf(updown)) && st->buddy == hwnd) {
          SyncFromBuddy(st);
          MoveTo(updown, chosen);
        }
        return 0;
      }
      if (st) {
        if (int dir = KeyDirection(link.updown, st->listBuddy, wParam)) {
          Step(link.updown, dir);
          return 0;
        }
      }
      break;
    case WM_GETDLGCODE:
      if (st) {
        LRESULT own = CallWindowProcW(link.previous, hwnd, msg, wParam, lParam);
        // A spinner is one line on the screen: up and down, which it does not use, move on to the next
        // field of the dialog as they do from a one-line edit. A number field beside a horizontal
        // control leaves them to the field itself, which does the same.
        const MSG* m = reinterpret_cast<const MSG*>(lParam);
        LRESULT code = own | DLGC_WANTARROWS;
        if (m && m->message == WM_KEYDOWN && (m->wParam == VK_UP || m->wParam == VK_DOWN) &&
            KeyDirection(link.updown, st->listBuddy, m->wParam) == 0)
          code = st->listBuddy ? own & ~static_cast<LRESULT>(DLGC_WANTARROWS) : own;
        // The action key opens an expandable spinner instead of pressing the dialog's default button.
        if (m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN && Expandable(link.updown, st))
          code |= DLGC_WANTMESSAGE;
        return code;
      }
      break;
    case WM_NCDESTROY:
      if (st) st->buddy = nullptr, st->listBuddy = false, st->aligned = false;
      // Put the buddy's own procedure back so its last message goes where it always went.
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(link.previous));
      break;
  }
  return CallWindowProcW(link.previous, hwnd, msg, wParam, lParam);
}

// ---- 4. Messages ----
LRESULT OnSetRange32(UpDownState* st, int lower, int upper) {
  st->lower = lower;
  st->upper = upper;
  InvalidateRect(st->hwnd, nullptr, FALSE);
  return 0;
}

LRESULT OnSetPos(UpDownState* st, int pos) {
  SyncFromBuddy(st);
  int old = st->pos;
  st->pos = Clamp(st, pos);
  if (st->listBuddy) SendMessageW(st->buddy, LB_SETCURSEL, static_cast<WPARAM>(st->pos), 0);
  else ShowInBuddy(st);
  InvalidateRect(st->hwnd, nullptr, FALSE);
  return old;
}

// The position, and whether it could be had: an edit buddy showing no number in range is an error.
int GetPos(UpDownState* st, bool* error) {
  *error = !SyncFromBuddy(st);
  return st->pos;
}

LRESULT OnSetBuddy(UpDownState* st, HWND buddy) {
  HWND old = st->buddy;
  // The dialog layout resizes every control and then sends UDM_SETBUDDY with no window to each: we
  // take that as "the buddy moved", and sit beside it again.
  if ((!buddy && old) || buddy == old) {
    Align(st);
    return reinterpret_cast<LRESULT>(old);
  }
  Attach(st, buddy);
  return reinterpret_cast<LRESULT>(old);
}

LRESULT OnSetAccel(UpDownState* st, WPARAM count, const UDACCEL* accel) {
  if (!count || !accel || count > 1024) return FALSE;
  st->accel.assign(accel, accel + count);
  return TRUE;
}

LRESULT OnGetAccel(UpDownState* st, WPARAM count, UDACCEL* out) {
  if (out) std::copy_n(st->accel.begin(), std::min<size_t>(count, st->accel.size()), out);
  return static_cast<LRESULT>(st->accel.size());
}

LRESULT OnSetBase(UpDownState* st, WPARAM base) {
  if (base != 10 && base != 16) return 0;
  int old = st->base;
  st->base = static_cast<int>(base);
  if (old != st->base) ShowInBuddy(st);
  return old;
}

LRESULT OnClick(HWND hwnd, LPARAM lParam) {
  RECT rc{};
  GetClientRect(hwnd, &rc);
  int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
  if (StyleOf(hwnd) & UDS_HORZ) Step(hwnd, x >= (rc.right - rc.left) / 2 ? 1 : -1);
  else Step(hwnd, y < (rc.bottom - rc.top) / 2 ? 1 : -1);
  return 0;
}

// ---- 5. Painting ----
// Which ends can still be stepped towards: an arrow that would not move the position is grayed.
void CanStep(HWND hwnd, const UpDownState* st, bool* down, bool* up) {
  bool wrap = (StyleOf(hwnd) & UDS_WRAP) != 0;
  *down = wrap || st->pos > Low(st);
  *up = wrap || st->pos < High(st);
}

COLORREF ArrowColour(bool live) { return GetSysColor(live ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT); }

// The control's own face: two arrows, one half each (left and right with UDS_HORZ, up over down
// otherwise).
void PaintArrows(UpDownState* st) {
  gwes::ctl::PaintScope paint(st->hwnd);
  HDC dc = paint.dc();
  if (!dc) return;
  RECT rc = paint.client();
  FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
  if (st->listBuddy) SyncFromBuddy(st);
  bool down = false, up = false;
  CanStep(st->hwnd, st, &down, &up);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  using gwes::ctl::Arrow;
  if (StyleOf(st->hwnd) & UDS_HORZ) {
    RECT l{rc.left, rc.top, rc.left + w / 2, rc.bottom}, r{rc.left + w / 2, rc.top, rc.right, rc.bottom};
    int size = std::max(1, std::min(w / 4, h / 2));
    gwes::ctl::DrawArrow(dc, l, Arrow::Left, size, ArrowColour(down));
    gwes::ctl::DrawArrow(dc, r, Arrow::Right, size, ArrowColour(up));
  } else {
    RECT t{rc.left, rc.top, rc.right, rc.top + h / 2}, b{rc.left, rc.top + h / 2, rc.right, rc.bottom};
    int size = std::max(1, std::min(w / 2, h / 4));
    gwes::ctl::DrawArrow(dc, t, Arrow::Up, size, ArrowColour(up));
    gwes::ctl::DrawArrow(dc, b, Arrow::Down, size, ArrowColour(down));
  }
}

// A visible up-down with room of its own beside the list (UDS_ALIGNLEFT or UDS_ALIGNRIGHT took it
// from the list) shows the spinner's arrows itself.
bool ShowsOwnArrows(const UpDownState* st) {
  RECT me{};
  return IsWindowVisible(st->hwnd) && GetWindowRect(st->hwnd, &me) && me.right > me.left &&
         (StyleOf(st->hwnd) & (UDS_ALIGNLEFT | UDS_ALIGNRIGHT));
}

// A list box buddy shows one line, as the phone's spinner: the selected item centred between a left
// and a right arrow (unless its up-down beside it shows them), highlighted while the spinner has the
// focus.
void PaintSpinner(HWND buddy, UpDownState* st) {
  gwes::ctl::PaintScope paint(buddy);
  HDC dc = paint.dc();
  if (!dc) return;
  RECT rc = paint.client();
  FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));
  SyncFromBuddy(st);
  bool down = false, up = false;
  CanStep(st->hwnd, st, &down, &up);
  int h = rc.bottom - rc.top;
  RECT text{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
  if (!ShowsOwnArrows(st)) {
    int arrowWidth = std::max(4, h / 2);
    int size = std::max(2, h / 3);
    RECT l{rc.left, rc.top, rc.left + arrowWidth, rc.bottom}, r{rc.right - arrowWidth, rc.top, rc.right, rc.bottom};
    using gwes::ctl::Arrow;
    gwes::ctl::DrawArrow(dc, l, Arrow::Left, size, ArrowColour(down));
    gwes::ctl::DrawArrow(dc, r, Arrow::Right, size, ArrowColour(up));
    text.left = l.right + 1;
    text.right = r.left - 1;
  }
  bool focused = GetFocus() == buddy;
  if (focused) FillRect(dc, &text, GetSysColorBrush(COLOR_HIGHLIGHT));
  LRESULT cur = SendMessageW(buddy, LB_GETCURSEL, 0, 0);
  if (cur == LB_ERR) return;
  LRESULT len = SendMessageW(buddy, LB_GETTEXTLEN, static_cast<WPARAM>(cur), 0);
  if (len == LB_ERR || len <= 0) return;
  std::u16string item(static_cast<size_t>(len) + 1, u'\0');
  len = SendMessageW(buddy, LB_GETTEXT, static_cast<WPARAM>(cur), reinterpret_cast<LPARAM>(item.data()));
  if (len == LB_ERR) return;
  HGDIOBJ old = gwes::ctl::SelectControlFont(buddy, dc);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(!IsWindowEnabled(buddy) ? COLOR_GRAYTEXT : focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  DrawTextW(dc, item.c_str(), static_cast<int>(len), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  SelectObject(dc, old);
}

// ---- 6. The window procedure and its class ----
LRESULT OnNcCreate(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  auto* st = new (std::nothrow) UpDownState;
  if (!st) return FALSE;
  st->hwnd = hwnd;
  SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(st));
  const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
  if (cs) st->self = POINT{cs->x, cs->y};
  return DefWindowProcW(hwnd, WM_NCCREATE, wParam, lParam);
}

LRESULT OnNcDestroy(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  if (UpDownState* st = StateOf(hwnd)) {
    Detach(st);
    SetWindowLongPtrW(hwnd, 0, 0);
    delete st;
  }
  return DefWindowProcW(hwnd, WM_NCDESTROY, wParam, lParam);
}

LRESULT CALLBACK UpDownWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) return OnNcCreate(hwnd, wParam, lParam);
  UpDownState* st = StateOf(hwnd);
  if (!st) return DefWindowProcW(hwnd, msg, wParam, lParam);
  bool error = false;
  switch (msg) {
    case WM_NCDESTROY:
      return OnNcDestroy(hwnd, wParam, lParam);
    case WM_CREATE:
      // The auto-buddy is the sibling just before us: the control made before this one.
      if (StyleOf(hwnd) & UDS_AUTOBUDDY) Attach(st, GetWindow(hwnd, GW_HWNDPREV));
      return 0;
    case WM_MOVE:
      st->self = POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      return 0;
    case UDM_SETRANGE:
      return OnSetRange32(st, Limit16(static_cast<short>(HIWORD(lParam))), Limit16(static_cast<short>(LOWORD(lParam))));
    case UDM_GETRANGE:
      if (st->listBuddy) SyncFromBuddy(st);
      return static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(st->upper, st->lower)));
    case UDM_SETRANGE32:
      return OnSetRange32(st, static_cast<int>(wParam), static_cast<int>(lParam));
    case UDM_GETRANGE32:
      if (st->listBuddy) SyncFromBuddy(st);
      if (wParam) *reinterpret_cast<int*>(wParam) = st->lower;
      if (lParam) *reinterpret_cast<int*>(lParam) = st->upper;
      return 0;
    case UDM_SETPOS:
      return OnSetPos(st, static_cast<short>(LOWORD(lParam)));
    case UDM_SETPOS32:
      return OnSetPos(st, static_cast<int>(lParam));
    case UDM_GETPOS: {
      int pos = GetPos(st, &error);
      return static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(pos, error ? 1 : 0)));
    }
    case UDM_GETPOS32: {
      int pos = GetPos(st, &error);
      if (lParam) *reinterpret_cast<BOOL*>(lParam) = error ? TRUE : FALSE;
      return pos;
    }
    case UDM_SETBUDDY:
      return OnSetBuddy(st, reinterpret_cast<HWND>(wParam));
    case UDM_GETBUDDY:
      return reinterpret_cast<LRESULT>(st->buddy);
    case UDM_SETACCEL:
      return OnSetAccel(st, wParam, reinterpret_cast<const UDACCEL*>(lParam));
    case UDM_GETACCEL:
      return OnGetAccel(st, wParam, reinterpret_cast<UDACCEL*>(lParam));
    case UDM_SETBASE:
      return OnSetBase(st, wParam);
    case UDM_GETBASE:
      return st->base;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_KEYDOWN:
      if (int dir = KeyDirection(hwnd, false, wParam)) {
        Step(hwnd, dir);
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      return OnClick(hwnd, lParam);
    case WM_PAINT:
      PaintArrows(st);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the painting fills every pixel
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

bool RegisterControlClass(LPCWSTR name, WNDPROC proc) {
  // Registered again when a test process unregistered it; a class of the same name from elsewhere
  // is not ours.
  // A call that succeeds leaves the caller's last error as it was.
  DWORD error = GetLastError();
  WNDCLASSW info{};
  if (!GetClassInfoW(nullptr, name, &info)) {
    WNDCLASSW wc{};
    wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = sizeof(void*);
    wc.lpszClassName = name;
    if (!RegisterClassW(&wc) || !GetClassInfoW(nullptr, name, &info)) return false;
  }
  if (info.lpfnWndProc != proc) return false;
  SetLastError(error);
  return true;
}

bool RegisterUpDownClass() { return RegisterControlClass(UPDOWN_CLASSW, UpDownWndProc); }

}  // namespace commctrl
