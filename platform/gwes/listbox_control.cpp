// The LISTBOX control: a list of texts with item data, one or several selected, sorted on request.
// One state record and one handler per message; painting reads the record (items, top index, item
// height, selection, caret).
//
// Sections:
//   1. State record, text comparison, notifications
//   2. Selection and scrolling helpers
//   3. Item messages (add, insert, delete, text, data, find)
//   4. Selection messages
//   5. Keys, mouse and focus
//   6. Painting
//   7. The window procedure
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls.h"
#include "controls_internal.h"

namespace gwes {
namespace {

using ctl::NotifyParent;
using ctl::StyleOf;

// ---- 1. State record, text comparison, notifications ----
struct Item {
  std::u16string text;
  LPARAM data = 0;
  bool selected = false;  // multiple-selection lists only
};

// Rows are as high as a line of the list's font, measured when the list is made and when its font
// changes; this is only the height before the first measure.
constexpr int kDefaultItemHeight = 16;

struct ListBoxState {
  HWND hwnd = nullptr;
  std::vector<Item> items;
  int cur = -1;     // the selection of a single-selection list
  int caret = 0;    // the item with the focus rectangle
  int anchor = 0;   // where an extended selection range starts
  int top = 0;
  int itemHeight = kDefaultItemHeight;
  HFONT font = nullptr;
  bool focused = false;
};

int Count(const ListBoxState* st) { return static_cast<int>(st->items.size()); }
bool Valid(const ListBoxState* st, WPARAM index) {
  return static_cast<LONG>(index) >= 0 && static_cast<LONG>(index) < Count(st);
}
bool IsMulti(HWND hwnd) { return (StyleOf(hwnd) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
bool Notifies(HWND hwnd) { return (StyleOf(hwnd) & LBS_NOTIFY) != 0; }

void Redraw(HWND hwnd) {
  if (!(StyleOf(hwnd) & LBS_NOREDRAW)) InvalidateRect(hwnd, nullptr, TRUE);
}

// Starting after `start` (any index outside the list means "from the first"), the first item for which
// `match` holds, wrapping round to `start` itself last.
template <typename Match>
LRESULT Find(const ListBoxState* st, WPARAM start, Match match) {
  int n = Count(st);
  if (n == 0) return LB_ERR;
  int from = Valid(st, start) ? static_cast<int>(start) + 1 : 0;
  for (int k = 0; k < n; ++k) {
    int i = (from + k) % n;
    if (match(st->items[static_cast<size_t>(i)].text)) return i;
  }
  return LB_ERR;
}

bool HasPrefix(const std::u16string& text, const WCHAR* prefix, size_t len) {
  return text.size() >= len && _wcsnicmp(text.c_str(), prefix, len) == 0;
}

size_t Length(const WCHAR* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

void ReportNoSpace(HWND hwnd) { NotifyParent(hwnd, static_cast<WORD>(LBN_ERRSPACE)); }

// ---- 2. Selection and scrolling ----
int VisibleRows(const ListBoxState* st) {
  RECT rc{};
  GetClientRect(st->hwnd, &rc);
  int rows = (rc.bottom - rc.top) / std::max(1, st->itemHeight);
  return std::max(1, rows);
}

void ClampTop(ListBoxState* st) {
  int maxTop = std::max(0, Count(st) - VisibleRows(st));
  st->top = std::clamp(st->top, 0, maxTop);
}

// Scrolls just enough for the item to be seen.
void ShowItem(ListBoxState* st, int index) {
  if (index < 0) return;
  int rows = VisibleRows(st);
  if (index < st->top) st->top = index;
  else if (index >= st->top + rows) st->top = index - rows + 1;
  ClampTop(st);
}

bool IsSelected(const ListBoxState* st, int index) {
  if (IsMulti(st->hwnd)) return st->items[static_cast<size_t>(index)].selected;
  return st->cur == index;
}

// The user's move to `index` in a single-selection list; tells the parent when the selection changed.
void UserSelect(ListBoxState* st, int index) {
  HWND hwnd = st->hwnd;
  if (index < 0 || index >= Count(st)) return;
  st->caret = index;
  ShowItem(st, index);
  if (st->cur == index) return;
  st->cur = index;
  Redraw(hwnd);
  if (Notifies(hwnd)) NotifyParent(hwnd, LBN_SELCHANGE);
}

// An extended-selection list moved by the user: only the caret item stays selected.
void UserSelectOnly(ListBoxState* st, int index) {
  HWND hwnd = st->hwnd;
  if (index < 0 || index >= Count(st)) return;
  bool changed = false;
  for (int i = 0; i < Count(st); ++i) {
    bool want = i == index;
    Item& it = st->items[static_cast<size_t>(i)];
    if (it.selected != want) changed = true;
    it.selected = want;
  }
  st->caret = st->anchor = index;
  ShowItem(st, index);
  Redraw(hwnd);
  if (changed && Notifies(hwnd)) NotifyParent(hwnd, LBN_SELCHANGE);
}

// ---- 3. Item messages ----
LRESULT InsertAt(ListBoxState* st, int index, const WCHAR* text) {
  if (!text) return LB_ERR;
  HWND hwnd = st->hwnd;
  try {
    Item item;
    item.text.assign(text, Length(text));
    st->items.insert(st->items.begin() + index, std::move(item));
  } catch (const std::bad_alloc&) {
    ReportNoSpace(hwnd);
    return LB_ERRSPACE;
  } catch (const std::length_error&) {
    ReportNoSpace(hwnd);
    return LB_ERRSPACE;
  }
  // Indexes at or after the new item move down by one.
  if (st->cur >= index) ++st->cur;
  if (st->caret >= index && Count(st) > 1) ++st->caret;
  if (st->anchor >= index && Count(st) > 1) ++st->anchor;
  Redraw(hwnd);
  return index;
}

// A sorted list ignores case and puts a new text after those equal to it, so equal texts keep the order
// they were added in.
LRESULT OnAddString(ListBoxState* st, const WCHAR* text) {
  if (!text) return LB_ERR;
  int index = Count(st);
  if (StyleOf(st->hwnd) & LBS_SORT) {
    auto pos = std::upper_bound(st->items.begin(), st->items.end(), text, [](const WCHAR* t, const Item& it) {
      return _wcsicmp(t, it.text.c_str()) < 0;
    });
    index = static_cast<int>(pos - st->items.begin());
  }
  return InsertAt(st, index, text);
}

LRESULT OnInsertString(ListBoxState* st, WPARAM wParam, const WCHAR* text) {
  LONG index = static_cast<LONG>(wParam);
  if (index == -1) index = Count(st);
  if (index < 0 || index > Count(st)) return LB_ERR;
  return InsertAt(st, static_cast<int>(index), text);
}

LRESULT OnDeleteString(ListBoxState* st, WPARAM wParam) {
  if (!Valid(st, wParam)) return LB_ERR;
  int index = static_cast<int>(wParam);
  st->items.erase(st->items.begin() + index);
  // The deleted item takes the selection with it; later items move up.
  if (st->cur == index) st->cur = -1;
  else if (st->cur > index) --st->cur;
  if (st->caret > index || st->caret >= Count(st)) st->caret = std::max(0, st->caret - 1);
  if (st->anchor > index || st->anchor >= Count(st)) st->anchor = std::max(0, st->anchor - 1);
  ClampTop(st);
  Redraw(st->hwnd);
  return Count(st);
}

LRESULT OnResetContent(ListBoxState* st) {
  st->items.clear();
  st->items.shrink_to_fit();
  st->cur = -1;
  st->caret = st->anchor = st->top = 0;
  Redraw(st->hwnd);
  return 0;
}

LRESULT OnGetText(ListBoxState* st, WPARAM wParam, WCHAR* buffer) {
  if (!Valid(st, wParam) || !buffer) return LB_ERR;
  const std::u16string& t = st->items[wParam].text;
  std::copy(t.begin(), t.end(), buffer);
  buffer[t.size()] = 0;
  return static_cast<LRESULT>(t.size());
}

LRESULT OnFindString(ListBoxState* st, WPARAM start, const WCHAR* text, bool exact) {
  if (!text) return LB_ERR;
  size_t len = Length(text);
  if (exact) return Find(st, start, [&](const std::u16string& t) { return _wcsicmp(t.c_str(), text) == 0; });
  return Find(st, start, [&](const std::u16string& t) { return HasPrefix(t, text, len); });
}

// ---- 4. Selection messages ----
LRESULT OnSetCurSel(ListBoxState* st, WPARAM wParam) {
  if (IsMulti(st->hwnd)) return LB_ERR;
  LONG index = static_cast<LONG>(wParam);
  if (index == -1) {
    st->cur = -1;
    Redraw(st->hwnd);
    return LB_ERR;  // clearing the selection answers LB_ERR although nothing went wrong
  }
  if (!Valid(st, wParam)) return LB_ERR;
  st->cur = st->caret = static_cast<int>(index);
  ShowItem(st, st->cur);
  Redraw(st->hwnd);
  return index;
}

LRESULT OnGetCurSel(ListBoxState* st) {
  if (IsMulti(st->hwnd)) return Count(st) ? st->caret : LB_ERR;
  return st->cur;
}

LRESULT OnSelectString(ListBoxState* st, WPARAM start, const WCHAR* text) {
  if (IsMulti(st->hwnd)) return LB_ERR;
  LRESULT found = OnFindString(st, start, text, false);
  if (found == LB_ERR) return LB_ERR;
  return OnSetCurSel(st, static_cast<WPARAM>(found));
}

LRESULT OnGetSel(ListBoxState* st, WPARAM wParam) {
  if (!Valid(st, wParam)) return LB_ERR;
  return IsSelected(st, static_cast<int>(wParam)) ? 1 : 0;
}

LRESULT OnSetSel(ListBoxState* st, WPARAM select, LPARAM lParam) {
  if (!IsMulti(st->hwnd)) return LB_ERR;
  LONG index = static_cast<LONG>(lParam);
  if (index == -1) {
    for (Item& it : st->items) it.selected = select != 0;
  } else {
    if (!Valid(st, static_cast<WPARAM>(index))) return LB_ERR;
    st->items[static_cast<size_t>(index)].selected = select != 0;
    st->caret = static_cast<int>(index);
    ShowItem(st, st->caret);
  }
  Redraw(st->hwnd);
  return 0;
}

LRESULT OnGetSelCount(ListBoxState* st) {
  if (!IsMulti(st->hwnd)) return LB_ERR;
  return std::count_if(st->items.begin(), st->items.end(), [](const Item& it) { return it.selected; });
}

LRESULT OnGetSelItems(ListBoxState* st, WPARAM max, int* out) {
  if (!IsMulti(st->hwnd) || !out) return LB_ERR;
  LRESULT n = 0;
  for (int i = 0; i < Count(st) && n < static_cast<LRESULT>(max); ++i)
    if (st->items[static_cast<size_t>(i)].selected) out[n++] = i;
  return n;
}

LRESULT OnSetTopIndex(ListBoxState* st, WPARAM wParam) {
  if (!Valid(st, wParam)) return LB_ERR;
  st->top = static_cast<int>(wParam);
  ClampTop(st);
  Redraw(st->hwnd);
  return 0;
}

LRESULT OnSetCaretIndex(ListBoxState* st, WPARAM wParam) {
  if (!Valid(st, wParam)) return LB_ERR;
  if (!IsMulti(st->hwnd)) return OnSetCurSel(st, wParam) == LB_ERR ? LB_ERR : 0;
  st->caret = static_cast<int>(wParam);
  ShowItem(st, st->caret);
  Redraw(st->hwnd);
  return 0;
}

void MeasureItemHeight(ListBoxState* st) {
  HDC dc = GetDC(st->hwnd);
  if (!dc) return;
  HGDIOBJ old = SelectObject(dc, st->font ? static_cast<HGDIOBJ>(st->font) : GetStockObject(SYSTEM_FONT));
  TEXTMETRICW tm{};
  if (GetTextMetricsW(dc, &tm) && tm.tmHeight > 0 && tm.tmHeight <= 255)
    st->itemHeight = tm.tmHeight + tm.tmExternalLeading;
  SelectObject(dc, old);
  ReleaseDC(st->hwnd, dc);
  ClampTop(st);
}

LRESULT OnSetItemHeight(ListBoxState* st, LPARAM lParam) {
  int h = LOWORD(lParam);
  if (h <= 0 || h > 255) return LB_ERR;
  st->itemHeight = h;
  ClampTop(st);
  Redraw(st->hwnd);
  return 0;
}

// The row an item occupies in the client area, counted from the top index; rows scrolled away lie above
// or below it.
LRESULT OnGetItemRect(ListBoxState* st, WPARAM wParam, RECT* out) {
  if (!out || !Valid(st, wParam)) return LB_ERR;
  RECT rc{};
  GetClientRect(st->hwnd, &rc);
  int row = static_cast<int>(wParam) - st->top;
  *out = RECT{rc.left, rc.top + row * st->itemHeight, rc.right, rc.top + (row + 1) * st->itemHeight};
  return TRUE;
}

// ---- 5. Keys, mouse and focus ----

// Where a navigation key takes the caret from `from`; -1 for keys that do not move it.
int KeyTarget(ListBoxState* st, WPARAM vk, int from) {
  int n = Count(st), page = std::max(1, VisibleRows(st) - 1);
  switch (vk) {
    case VK_UP: return std::max(0, from - 1);
    case VK_DOWN: return std::min(n - 1, from + 1);
    case VK_PRIOR: return std::max(0, from - page);
    case VK_NEXT: return std::min(n - 1, from + page);
    case VK_HOME: return 0;
    case VK_END: return n - 1;
    default: return -1;
  }
}

void OnKeyDown(ListBoxState* st, WPARAM vk) {
  HWND hwnd = st->hwnd;
  if (vk == VK_RETURN) {
    if (Notifies(hwnd) && Count(st) > 0) NotifyParent(hwnd, LBN_DBLCLK);
    return;
  }
  if (Count(st) == 0) return;
  DWORD style = StyleOf(hwnd);
  if (vk == VK_SPACE && (style & LBS_MULTIPLESEL)) {
    Item& it = st->items[static_cast<size_t>(st->caret)];
    it.selected = !it.selected;
    Redraw(hwnd);
    if (Notifies(hwnd)) NotifyParent(hwnd, LBN_SELCHANGE);
    return;
  }
  bool multi = IsMulti(hwnd);
  // Without a selection the first move lands on the first item.
  int from = multi ? st->caret : st->cur;
  int to = from < 0 ? 0 : KeyTarget(st, vk, from);
  if (to < 0) return;
  if (style & LBS_MULTIPLESEL) {
    st->caret = to;
    ShowItem(st, to);
    Redraw(hwnd);
  } else if (style & LBS_EXTENDEDSEL) {
    UserSelectOnly(st, to);
  } else {
    UserSelect(st, to);
  }
}

// A typed character selects the next item, after the current one and wrapping, that starts with it.
void OnChar(ListBoxState* st, WCHAR ch) {
  if (ch < 0x20 || Count(st) == 0) return;
  HWND hwnd = st->hwnd;
  int from = IsMulti(hwnd) ? st->caret : st->cur;
  LRESULT found = Find(st, static_cast<WPARAM>(static_cast<LONG>(from)),
                       [&](const std::u16string& t) { return HasPrefix(t, &ch, 1); });
  if (found == LB_ERR) return;
  int index = static_cast<int>(found);
  DWORD style = StyleOf(hwnd);
  if (style & LBS_MULTIPLESEL) {
    st->caret = index;
    ShowItem(st, index);
    Redraw(hwnd);
  } else if (style & LBS_EXTENDEDSEL) {
    UserSelectOnly(st, index);
  } else {
    UserSelect(st, index);
  }
}

int ItemAt(ListBoxState* st, LPARAM lParam) {
  int y = static_cast<short>(HIWORD(lParam));
  if (y < 0) return -1;
  int index = st->top + y / std::max(1, st->itemHeight);
  return index < Count(st) ? index : -1;
}

void OnLButtonDown(ListBoxState* st, LPARAM lParam, bool doubleClick) {
  HWND hwnd = st->hwnd;
  if (GetFocus() != hwnd) SetFocus(hwnd);
  if (!IsWindow(hwnd)) return;
  int index = ItemAt(st, lParam);
  if (index < 0) return;
  DWORD style = StyleOf(hwnd);
  if (style & LBS_MULTIPLESEL) {
    Item& it = st->items[static_cast<size_t>(index)];
    it.selected = !it.selected;
    st->caret = index;
    Redraw(hwnd);
    if (Notifies(hwnd)) NotifyParent(hwnd, LBN_SELCHANGE);
  } else if (style & LBS_EXTENDEDSEL) {
    UserSelectOnly(st, index);
  } else {
    UserSelect(st, index);
  }
  if (doubleClick && IsWindow(hwnd) && Notifies(hwnd)) NotifyParent(hwnd, LBN_DBLCLK);
}

void OnFocus(ListBoxState* st, bool gained) {
  st->focused = gained;
  Redraw(st->hwnd);
  NotifyParent(st->hwnd, gained ? LBN_SETFOCUS : LBN_KILLFOCUS);
}

// ---- 6. Painting ----
// Rows from the top index, each its text with a small margin; the selected rows in the highlight
// colours and, while the list has the focus, the caret row's dotted frame.
void OnPaint(ListBoxState* st) {
  HWND hwnd = st->hwnd;
  ctl::PaintScope paint(hwnd);
  HDC dc = paint.dc();
  if (!dc) return;
  const RECT& rc = paint.client();
  HBRUSH back = ctl::ControlColours(hwnd, dc, WM_CTLCOLORLISTBOX, COLOR_WINDOW, COLOR_WINDOWTEXT);
  FillRect(dc, &rc, back);
  COLORREF text = IsWindowEnabled(hwnd) ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
  HGDIOBJ oldFont = SelectObject(dc, st->font ? static_cast<HGDIOBJ>(st->font) : GetStockObject(SYSTEM_FONT));
  SetBkMode(dc, TRANSPARENT);
  bool multi = IsMulti(hwnd);
  UINT format = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | ((StyleOf(hwnd) & LBS_USETABSTOPS) ? DT_EXPANDTABS : 0);
  for (int i = std::max(st->top, 0); i < Count(st); ++i) {
    RECT row{rc.left, rc.top + (i - st->top) * st->itemHeight, rc.right, 0};
    row.bottom = row.top + st->itemHeight;
    if (row.top >= rc.bottom) break;
    const Item& it = st->items[static_cast<size_t>(i)];
    bool selected = multi ? it.selected : i == st->cur;
    if (selected) FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text);
    RECT box{row.left + 2, row.top, row.right - 2, row.bottom};
    DrawTextW(dc, it.text.c_str(), static_cast<int>(it.text.size()), &box, format);
    if (st->focused && i == st->caret && multi) DrawFocusRect(dc, &row);
  }
  SelectObject(dc, oldFont);
}

LRESULT Dispatch(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) return ctl::CreateState<ListBoxState>(hwnd, wParam, lParam);
  ListBoxState* st = ctl::StateOf<ListBoxState>(hwnd);
  if (!st) return DefWindowProcW(hwnd, msg, wParam, lParam);
  auto* text = reinterpret_cast<const WCHAR*>(lParam);
  switch (msg) {
    case WM_NCDESTROY:
      return ctl::DestroyState<ListBoxState>(hwnd, wParam, lParam);
    case LB_ADDSTRING:
      return OnAddString(st, text);
    case LB_INSERTSTRING:
      return OnInsertString(st, wParam, text);
    case LB_DELETESTRING:
      return OnDeleteString(st, wParam);
    case LB_RESETCONTENT:
      return OnResetContent(st);
    case LB_GETCOUNT:
      return Count(st);
    case LB_GETTEXT:
      return OnGetText(st, wParam, reinterpret_cast<WCHAR*>(lParam));
    case LB_GETTEXTLEN:
      return Valid(st, wParam) ? static_cast<LRESULT>(st->items[wParam].text.size()) : LB_ERR;
    case LB_GETITEMDATA:
      return Valid(st, wParam) ? st->items[wParam].data : LB_ERR;
    case LB_SETITEMDATA:
      if (static_cast<LONG>(wParam) == -1) {  // every item at once
        for (Item& it : st->items) it.data = lParam;
        return TRUE;
      }
      if (!Valid(st, wParam)) return LB_ERR;
      st->items[wParam].data = lParam;
      return TRUE;
    case LB_FINDSTRING:
      return OnFindString(st, wParam, text, false);
    case LB_FINDSTRINGEXACT:
      return OnFindString(st, wParam, text, true);
    case LB_SELECTSTRING:
      return OnSelectString(st, wParam, text);
    case LB_GETCURSEL:
      return OnGetCurSel(st);
    case LB_SETCURSEL:
      return OnSetCurSel(st, wParam);
    case LB_GETSEL:
      return OnGetSel(st, wParam);
    case LB_SETSEL:
      return OnSetSel(st, wParam, lParam);
    case LB_GETSELCOUNT:
      return OnGetSelCount(st);
    case LB_GETSELITEMS:
      return OnGetSelItems(st, wParam, reinterpret_cast<int*>(lParam));
    case LB_GETTOPINDEX:
      return st->top;
    case LB_SETTOPINDEX:
      return OnSetTopIndex(st, wParam);
    case LB_GETCARETINDEX:
      return st->caret;
    case LB_SETCARETINDEX:
      return OnSetCaretIndex(st, wParam);
    case LB_GETANCHORINDEX:
      return st->anchor;
    case LB_SETANCHORINDEX:
      if (!Valid(st, wParam)) return LB_ERR;
      st->anchor = static_cast<int>(wParam);
      return 0;
    case LB_GETITEMRECT:
      return OnGetItemRect(st, wParam, reinterpret_cast<RECT*>(lParam));
    case LB_GETITEMHEIGHT:
      return st->itemHeight;
    case LB_SETITEMHEIGHT:
      return OnSetItemHeight(st, lParam);
    case LB_INITSTORAGE:
      try {
        st->items.reserve(st->items.size() + static_cast<size_t>(static_cast<DWORD>(wParam)));
      } catch (...) {
        return LB_ERRSPACE;
      }
      return static_cast<LRESULT>(st->items.capacity());
    case WM_CREATE:
      MeasureItemHeight(st);
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_SETFONT:
      st->font = reinterpret_cast<HFONT>(wParam);
      MeasureItemHeight(st);
      if (LOWORD(lParam)) Redraw(hwnd);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(st->font);
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN:
      OnKeyDown(st, wParam);
      return 0;
    case WM_CHAR:
      OnChar(st, static_cast<WCHAR>(wParam));
      return 0;
    case WM_LBUTTONDOWN:
      OnLButtonDown(st, lParam, false);
      return 0;
    case WM_LBUTTONDBLCLK:
      OnLButtonDown(st, lParam, true);
      return 0;
    case WM_SIZE:
      ClampTop(st);
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_SETFOCUS:
      OnFocus(st, true);
      return 0;
    case WM_KILLFOCUS:
      OnFocus(st, false);
      return 0;
    case WM_PAINT:
      OnPaint(st);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the painting fills every pixel
    case WM_ENABLE:
      Redraw(hwnd);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

// ---- 7. The window procedure ----
LRESULT CALLBACK ListBoxWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return ctl::Guarded<Dispatch>(hwnd, msg, wParam, lParam);
}

}  // namespace gwes
