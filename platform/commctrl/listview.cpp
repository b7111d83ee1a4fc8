// The list view (SysListView32) in report view: a header of columns over rows of items, each item a
// text per column (its sub-items), a state (selected, focused) and a value of the program's own. The
// LVM_ messages a chooser needs: columns, items and their texts and states, finding, scrolling an item
// into sight and sorting by the program's comparison. The up and down keys move the focused and
// selected item; the parent hears of every state change (LVN_ITEMCHANGED).
//
// Sections: state | state changes and notifications | messages | painting | the window procedure.
#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "commctrl.h"
#include "controls_internal.h"
#include "updown.h"

namespace commctrl {
namespace {

// ---- State ----
struct Column {
  int fmt = LVCFMT_LEFT;
  int cx = 60;
  // Which of an item's texts this column shows. It is kept apart from the column's position, so
  // inserting or deleting a column does not change what the others show.
  int subItem = 0;
  std::u16string text;
};

// `texts` is only as long as the highest sub-item that was set; SubText reads anything beyond it
// as empty.
struct Item {
  std::vector<std::u16string> texts;  // by sub-item
  UINT state = 0;
  LPARAM value = 0;
};

struct ListViewState {
  HWND hwnd = nullptr;
  std::vector<Column> columns;
  std::vector<Item> items;
  // Index of the item painted in the first row under the header.
  int top = 0;
  // Handed over by WM_SETFONT and not deleted by the control; null means the system font.
  HFONT font = nullptr;
};

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }
// The state pointer lives in the window's extra bytes at offset 0. It is null before WM_NCCREATE,
// which Dispatch checks for.
ListViewState* StateOf(HWND hwnd) { return reinterpret_cast<ListViewState*>(GetWindowLongPtrW(hwnd, 0)); }
int Count(const ListViewState* st) { return static_cast<int>(st->items.size()); }
// An index of -1 arrives as a huge WPARAM; the cast makes it negative again so that it is refused.
bool Valid(const ListViewState* st, WPARAM i) { return static_cast<int>(i) >= 0 && static_cast<int>(i) < Count(st); }

std::u16string TextOf(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

// Returns a reference, so a missing text needs an empty string that outlives the call. A reference
// to a real text holds only until the item's texts change.
const std::u16string& SubText(const Item& it, int sub) {
  static const std::u16string kNone;
  return sub >= 0 && sub < static_cast<int>(it.texts.size()) ? it.texts[static_cast<size_t>(sub)] : kNone;
}

// Setting sub-item 3 of an item with one text grows the list to four and leaves sub-items 1 and 2
// empty.
void SetSubText(Item* it, int sub, std::u16string text) {
  if (it->texts.size() <= static_cast<size_t>(sub)) it->texts.resize(static_cast<size_t>(sub) + 1);
  it->texts[static_cast<size_t>(sub)] = std::move(text);
}

int RowHeight(const ListViewState* st) {
  HDC dc = GetDC(st->hwnd);
  HGDIOBJ old = SelectObject(dc, st->font ? static_cast<HGDIOBJ>(st->font) : GetStockObject(SYSTEM_FONT));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  // The window's font was selected only for measuring; the old one goes back before the context is
  // released.
  SelectObject(dc, old);
  ReleaseDC(st->hwnd, dc);
  return tm.tmHeight + 4;
}

int HeaderHeight(const ListViewState* st) {
  return (StyleOf(st->hwnd) & LVS_NOCOLUMNHEADER) ? 0 : RowHeight(st);
}

// Counts whole rows only. A client height of 200 with a header and rows of 20 gives (200 - 20) /
// 20 = 9. The minimum of 1 keeps EnsureVisible's arithmetic meaningful in a window too small for
// one row.
int VisibleRows(const ListViewState* st) {
  RECT rc{};
  GetClientRect(st->hwnd, &rc);
  return std::max(1, (rc.bottom - rc.top - HeaderHeight(st)) / RowHeight(st));
}

void InvalidateItem(const ListViewState* st, int i) {
  RECT rc{};
  GetClientRect(st->hwnd, &rc);
  int h = RowHeight(st);
  RECT row{rc.left, HeaderHeight(st) + (i - st->top) * h, rc.right, 0};
  row.bottom = row.top + h;
  // Rows scrolled out above the header or below the client area are skipped. No erasing is asked
  // for, since OnPaint fills the background itself.
  if (row.bottom > HeaderHeight(st) && row.top < rc.bottom) InvalidateRect(st->hwnd, &row, FALSE);
}

void InvalidateAll(const ListViewState* st) { InvalidateRect(st->hwnd, nullptr, FALSE); }

// ---- State changes and notifications ----
void Notify(const ListViewState* st, int i, UINT oldState, UINT newState) {
  HWND parent = GetParent(st->hwnd);
  if (!parent) return;
  NMLISTVIEW nm{};
  nm.hdr.hwndFrom = st->hwnd;
  nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(st->hwnd));
  nm.hdr.code = LVN_ITEMCHANGED;
  nm.iItem = i;
  nm.uNewState = newState;
  nm.uOldState = oldState;
  nm.uChanged = LVIF_STATE;
  // Reads the item, so i must still be valid when this is called; SetState checks that before each
  // notification.
  nm.lParam = st->items[static_cast<size_t>(i)].value;
  // The call returns only after the parent has handled it. The handler may change the items or
  // destroy the window, so nothing read from the list before this can be relied on afterwards.
  SendMessageW(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

// Sets the bits of `mask` in item i to those of `state`; one selected item in a single-selection
// list, one focused item always. The parent may change the list while it is told, so the states are
// all set first and told after.
void SetState(ListViewState* st, int i, UINT state, UINT mask) {
  // Bits outside the mask are dropped first, so a caller that does not really set focus or
  // selection takes neither from the other items.
  state &= mask;
  std::vector<std::pair<int, UINT>> changed;  // item, old state
  auto apply = [&](int k, UINT s, UINT m) {
    Item& it = st->items[static_cast<size_t>(k)];
    // Bits outside m survive. An item that is focused and selected, with s = 0 and m =
    // LVIS_SELECTED, ends up just focused.
    UINT now = (it.state & ~m) | (s & m);
    // An item whose state stays the same is neither repainted nor reported to the parent.
    if (now == it.state) return;
    changed.emplace_back(k, it.state);
    it.state = now;
    InvalidateItem(st, k);
  };
  bool single = (StyleOf(st->hwnd) & LVS_SINGLESEL) != 0;
  // What the other items lose, in one change each (so one notification each).
  UINT others = 0;
  if (state & LVIS_FOCUSED) others |= LVIS_FOCUSED;
  if (single && (state & LVIS_SELECTED)) others |= LVIS_SELECTED;
  // With nothing to take away, as when bits are only being cleared, the loop ends at once.
  for (int k = 0; k < Count(st) && others; ++k) {
    if (k != i) apply(k, 0, others);
  }
  apply(i, state, mask);
  HWND hwnd = st->hwnd;
  for (auto [k, old] : changed) {
    // Each notification may have destroyed the window or shortened the list. The saved handle is
    // tested first, and st is dereferenced only once the window is known to hold it still.
    if (!IsWindow(hwnd) || StateOf(hwnd) != st || k >= Count(st)) return;
    // The new state is read now and not remembered, so it includes changes an earlier
    // notification's handler has made.
    Notify(st, k, old, st->items[static_cast<size_t>(k)].state);
  }
}

// Scrolls by the least needed and does nothing for an item already in sight. With top 0 and 9
// visible rows, item 12 moves top to 12 - 9 + 1 = 4, so rows 4 to 12 show.
void EnsureVisible(ListViewState* st, int i) {
  int rows = VisibleRows(st);
  int top = st->top;
  if (i < top) top = i;
  else if (i >= top + rows) top = i - rows + 1;
  if (top != st->top) {
    st->top = top;
    InvalidateAll(st);
  }
}

// ---- Messages ----
LRESULT OnInsertColumn(ListViewState* st, WPARAM index, const LVCOLUMNW* col) {
  if (!col) return -1;
  Column c;
  // An index past the end appends the column.
  size_t at = std::min(static_cast<size_t>(index), st->columns.size());
  // Without an explicit sub-item the column shows the one matching its position at insertion;
  // later insertions do not renumber it.
  c.subItem = (col->mask & LVCF_SUBITEM) ? col->iSubItem : static_cast<int>(at);
  // Only the alignment bits are kept; left alignment is zero and so is what remains when neither
  // is given.
  if (col->mask & LVCF_FMT) c.fmt = col->fmt & (LVCFMT_RIGHT | LVCFMT_CENTER);
  if (col->mask & LVCF_WIDTH) c.cx = std::max(0, col->cx);
  if (col->mask & LVCF_TEXT) c.text = TextOf(col->pszText);
  st->columns.insert(st->columns.begin() + static_cast<std::ptrdiff_t>(at), std::move(c));
  InvalidateAll(st);
  return static_cast<LRESULT>(at);
}

LRESULT OnInsertItem(ListViewState* st, const LVITEMW* lv) {
  // Only a whole item can be inserted; texts for further sub-items are set afterwards on the
  // existing item.
  if (!lv || lv->iSubItem != 0) return -1;
  Item it;
  if (lv->mask & LVIF_TEXT) SetSubText(&it, 0, TextOf(lv->pszText));
  if (lv->mask & LVIF_PARAM) it.value = lv->lParam;
  // A position past the end appends, and a negative one inserts at the front.
  int at = std::clamp(lv->iItem, 0, Count(st));
  st->items.insert(st->items.begin() + at, std::move(it));
  InvalidateAll(st);
  // The state goes through SetState once the item is in the list, so focus and single selection
  // are taken from the other items and the parent is told. It comes last because the parent's
  // handler may change the list.
  if ((lv->mask & LVIF_STATE) && (lv->state & lv->stateMask)) SetState(st, at, lv->state, lv->stateMask);
  return at;
}

LRESULT OnGetItemText(const ListViewState* st, WPARAM i, LVITEMW* lv) {
  if (!lv || !Valid(st, i) || !lv->pszText || lv->cchTextMax <= 0) return 0;
  const std::u16string& text = SubText(st->items[i], lv->iSubItem);
  // cchTextMax includes the terminator. A 7-character text with cchTextMax 5 is cut to 4
  // characters plus the zero, and 4 is returned.
  size_t n = std::min(text.size(), static_cast<size_t>(lv->cchTextMax - 1));
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), lv->pszText);
  lv->pszText[n] = 0;
  return static_cast<LRESULT>(n);
}

LRESULT OnGetItem(const ListViewState* st, LVITEMW* lv) {
  if (!lv || !Valid(st, static_cast<WPARAM>(lv->iItem))) return FALSE;
  const Item& it = st->items[static_cast<size_t>(lv->iItem)];
  // The text is copied into the caller's buffer. A missing buffer just leaves the text out; the
  // other fields are still filled in and the call succeeds.
  if (lv->mask & LVIF_TEXT) OnGetItemText(st, static_cast<WPARAM>(lv->iItem), lv);
  if (lv->mask & LVIF_STATE) lv->state = it.state & lv->stateMask;
  if (lv->mask & LVIF_PARAM) lv->lParam = it.value;
  return TRUE;
}

LRESULT OnSetItem(ListViewState* st, const LVITEMW* lv) {
  if (!lv || !Valid(st, static_cast<WPARAM>(lv->iItem))) return FALSE;
  Item& it = st->items[static_cast<size_t>(lv->iItem)];
  if (lv->mask & LVIF_TEXT) SetSubText(&it, lv->iSubItem, TextOf(lv->pszText));
  if (lv->mask & LVIF_PARAM) it.value = lv->lParam;
  InvalidateItem(st, lv->iItem);
  // Must stay last: the parent is notified inside and may insert or delete items, after which the
  // reference `it` could dangle.
  if (lv->mask & LVIF_STATE) SetState(st, lv->iItem, lv->state, lv->stateMask);
  return TRUE;
}

LRESULT OnSetItemState(ListViewState* st, WPARAM i, const LVITEMW* lv) {
  if (!lv) return FALSE;
  // Index -1 addresses every item. The focus bit is removed from the mask because only one item
  // can hold the focus.
  if (static_cast<int>(i) == -1) {
    for (int k = 0; k < Count(st); ++k) SetState(st, k, lv->state, lv->stateMask & ~static_cast<UINT>(LVIS_FOCUSED));
    return TRUE;
  }
  if (!Valid(st, i)) return FALSE;
  SetState(st, static_cast<int>(i), lv->state, lv->stateMask);
  return TRUE;
}

LRESULT OnGetNextItem(const ListViewState* st, WPARAM start, LPARAM flags) {
  UINT want = static_cast<UINT>(flags) & (LVNI_FOCUSED | LVNI_SELECTED);
  // The search begins after `start`, so -1 includes item 0. An item must have all the wanted bits,
  // and with none wanted the next item matches whatever its state.
  for (int k = static_cast<int>(start) + 1; k >= 0 && k < Count(st); ++k) {
    if ((st->items[static_cast<size_t>(k)].state & want) == want) return k;
  }
  return -1;
}

LRESULT OnFindItem(const ListViewState* st, WPARAM start, const LVFINDINFOW* find) {
  if (!find) return -1;
  int n = Count(st);
  int from = static_cast<int>(start) + 1;
  // A start of -1 gives 0, and a start outside the list also searches from the top.
  if (from < 0 || from > n) from = 0;
  // With wrapping, all n items are visited and the start item comes last: for 5 items and start 3
  // the order is 4, 0, 1, 2, 3, and without it only 4. An empty list gives a span of 0, so the
  // remainder by n below is never taken with n = 0.
  int span = (find->flags & LVFI_WRAP) ? n : n - from;
  std::u16string wanted = (find->flags & (LVFI_STRING | LVFI_PARTIAL)) ? TextOf(find->psz) : std::u16string();
  for (int k = 0; k < span; ++k) {
    int i = (from + k) % n;
    const Item& it = st->items[static_cast<size_t>(i)];
    // A search by value takes precedence; text flags given with it are ignored.
    if (find->flags & LVFI_PARAM) {
      if (it.value == find->lParam) return i;
    } else if (find->flags & (LVFI_STRING | LVFI_PARTIAL)) {
      const std::u16string& text = SubText(it, 0);
      bool partial = (find->flags & LVFI_PARTIAL) != 0;
      // A partial match is a prefix match on the first text. Both forms ignore case.
      if (partial ? text.size() >= wanted.size() && _wcsnicmp(text.c_str(), wanted.c_str(), wanted.size()) == 0
                  : _wcsicmp(text.c_str(), wanted.c_str()) == 0)
        return i;
    }
  }
  return -1;
}

LRESULT OnSort(ListViewState* st, LPARAM sortParam, PFNLVCOMPARE compare) {
  if (!compare) return FALSE;
  // The program's comparison may be inconsistent; a stable merge keeps the sort safe whatever it says.
  std::vector<Item> items = st->items;
  // The comparison receives the items' values, not their indexes or texts. Items it calls equal
  // keep their present order.
  std::stable_sort(items.begin(), items.end(),
                   [&](const Item& a, const Item& b) { return compare(a.value, b.value, sortParam) < 0; });
  if (!IsWindow(st->hwnd)) return FALSE;
  // State bits travel with their items, so the focused and selected items stay so at new positions
  // and no notification is sent. The sort ran on a copy, so this replaces whatever the comparison
  // changed in the list meanwhile.
  st->items = std::move(items);
  InvalidateAll(st);
  return TRUE;
}

// Up and down move the focus and the selection together, as the phone's chooser does.
bool OnKey(ListViewState* st, WPARAM vk) {
  if (vk != VK_UP && vk != VK_DOWN) return false;
  int n = Count(st);
  // True means the key was handled, so it does not reach the default procedure even though there
  // is nothing to move.
  if (n == 0) return true;
  int cur = static_cast<int>(OnGetNextItem(st, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  // With no focused item either key goes to the first one. At an end the clamp gives the current
  // index again, and the return below avoids a needless notification.
  int next = cur < 0 ? 0 : std::clamp(cur + (vk == VK_DOWN ? 1 : -1), 0, n - 1);
  if (next == cur) return true;
  // In a multiple-selection list SetState does not deselect other items, so the item being left is
  // deselected here. Other selected items keep their selection.
  if (!(StyleOf(st->hwnd) & LVS_SINGLESEL) && cur >= 0) SetState(st, cur, 0, LVIS_SELECTED);
  if (!IsWindow(st->hwnd) || next >= Count(st)) return true;
  SetState(st, next, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  if (IsWindow(st->hwnd) && next < Count(st)) EnsureVisible(st, next);
  return true;
}

// ---- Painting ----
UINT Align(int fmt) { return (fmt & LVCFMT_CENTER) ? DT_CENTER : (fmt & LVCFMT_RIGHT) ? DT_RIGHT : DT_LEFT; }

void OnPaint(ListViewState* st) {
  gwes::ctl::PaintScope paint(st->hwnd);
  HDC dc = paint.dc();
  if (!dc) return;
  RECT rc = paint.client();
  HGDIOBJ oldFont = SelectObject(dc, st->font ? static_cast<HGDIOBJ>(st->font) : GetStockObject(SYSTEM_FONT));
  SetBkMode(dc, TRANSPARENT);
  // The whole client area is filled here because WM_ERASEBKGND is answered without drawing;
  // otherwise old rows would show through below the last item.
  FillRect(dc, &rc, GetSysColorBrush(COLOR_WINDOW));
  int header = HeaderHeight(st), h = RowHeight(st);
  const UINT cell = DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;
  if (header) {
    RECT band{rc.left, rc.top, rc.right, rc.top + header};
    FillRect(dc, &band, GetSysColorBrush(COLOR_BTNFACE));
    RECT line{rc.left, band.bottom - 1, rc.right, band.bottom};
    FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    int x = rc.left;
    for (const Column& c : st->columns) {
      // Text keeps 3 pixels clear on each side: a 60-pixel column at x = 0 draws its text from 3
      // to 57.
      RECT box{x + 3, band.top, x + c.cx - 3, band.bottom - 1};
      DrawTextW(dc, c.text.c_str(), static_cast<int>(c.text.size()), &box, Align(c.fmt) | cell);
      x += c.cx;
      RECT edge{x - 1, band.top + 2, x, band.bottom - 3};
      FillRect(dc, &edge, GetSysColorBrush(COLOR_BTNSHADOW));
    }
  }
  // Without the keyboard focus the selection is hidden unless the style asks for it to stay; the
  // items' state bits are not affected.
  bool showSel = GetFocus() == st->hwnd || (StyleOf(st->hwnd) & LVS_SHOWSELALWAYS);
  for (int i = st->top; i < Count(st); ++i) {
    RECT row{rc.left, header + (i - st->top) * h, rc.right, 0};
    row.bottom = row.top + h;
    // Stops at the first row starting below the client area, so a row cut off by the bottom edge
    // is still drawn.
    if (row.top >= rc.bottom) break;
    const Item& it = st->items[static_cast<size_t>(i)];
    bool selected = showSel && (it.state & LVIS_SELECTED);
    if (selected) FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    int x = rc.left;
    for (const Column& c : st->columns) {
      RECT box{x + 3, row.top, x + c.cx - 3, row.bottom};
      // Chosen by the column's sub-item, not by its place in the loop.
      const std::u16string& text = SubText(it, c.subItem);
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, Align(c.fmt) | cell);
      x += c.cx;
    }
    // The focus rectangle needs the real keyboard focus; LVS_SHOWSELALWAYS does not affect it.
    if (GetFocus() == st->hwnd && (it.state & LVIS_FOCUSED)) DrawFocusRect(dc, &row);
  }
  SelectObject(dc, oldFont);
}

// ---- The window procedure ----
LRESULT Dispatch(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Handled before the state lookup, since this message is what creates the state.
  if (msg == WM_NCCREATE) return gwes::ctl::CreateState<ListViewState>(hwnd, wParam, lParam);
  ListViewState* st = StateOf(hwnd);
  // Windows sends some messages, such as WM_GETMINMAXINFO, before WM_NCCREATE; they find no state
  // and take the default handling.
  if (!st) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_NCDESTROY:
      return gwes::ctl::DestroyState<ListViewState>(hwnd, wParam, lParam);
    case LVM_INSERTCOLUMNW:
      return OnInsertColumn(st, wParam, reinterpret_cast<const LVCOLUMNW*>(lParam));
    case LVM_DELETECOLUMN:
      if (wParam >= st->columns.size()) return FALSE;
      st->columns.erase(st->columns.begin() + static_cast<std::ptrdiff_t>(wParam));
      InvalidateAll(st);
      return TRUE;
    case LVM_GETCOLUMNWIDTH:
      return wParam < st->columns.size() ? st->columns[wParam].cx : 0;
    case LVM_SETCOLUMNWIDTH:
      if (wParam >= st->columns.size()) return FALSE;
      // The width is the signed low word, so 0xFFFF is read as -1 and stored as 0.
      st->columns[wParam].cx = std::max(0, static_cast<int>(static_cast<short>(LOWORD(lParam))));
      InvalidateAll(st);
      return TRUE;
    case LVM_INSERTITEMW:
      return OnInsertItem(st, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_DELETEITEM:
      if (!Valid(st, wParam)) return FALSE;
      st->items.erase(st->items.begin() + static_cast<std::ptrdiff_t>(wParam));
      // Keeps top on an existing item, or at 0 for an empty list. With 10 items and top 9,
      // deleting one leaves 9 items and top becomes 8.
      st->top = std::clamp(st->top, 0, std::max(0, Count(st) - 1));
      InvalidateAll(st);
      return TRUE;
    case LVM_DELETEALLITEMS:
      st->items.clear();
      st->top = 0;
      InvalidateAll(st);
      return TRUE;
    case LVM_GETITEMCOUNT:
      return Count(st);
    case LVM_GETITEMW:
      return OnGetItem(st, reinterpret_cast<LVITEMW*>(lParam));
    case LVM_SETITEMW:
      return OnSetItem(st, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_GETITEMTEXTW:
      return OnGetItemText(st, wParam, reinterpret_cast<LVITEMW*>(lParam));
    case LVM_SETITEMTEXTW: {
      const auto* lv = reinterpret_cast<const LVITEMW*>(lParam);
      if (!lv || !Valid(st, wParam) || lv->iSubItem < 0) return FALSE;
      SetSubText(&st->items[wParam], lv->iSubItem, TextOf(lv->pszText));
      InvalidateItem(st, static_cast<int>(wParam));
      return TRUE;
    }
    case LVM_SETITEMSTATE:
      return OnSetItemState(st, wParam, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_GETITEMSTATE:
      return Valid(st, wParam) ? static_cast<LRESULT>(st->items[wParam].state & static_cast<UINT>(lParam)) : 0;
    case LVM_GETNEXTITEM:
      return OnGetNextItem(st, wParam, lParam);
    case LVM_FINDITEMW:
      return OnFindItem(st, wParam, reinterpret_cast<const LVFINDINFOW*>(lParam));
    case LVM_ENSUREVISIBLE:
      if (!Valid(st, wParam)) return FALSE;
      EnsureVisible(st, static_cast<int>(wParam));
      return TRUE;
    case LVM_GETTOPINDEX:
      return st->top;
    case LVM_SORTITEMS:
      return OnSort(st, static_cast<LPARAM>(wParam), reinterpret_cast<PFNLVCOMPARE>(lParam));
    case WM_SETFONT:
      st->font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam)) InvalidateAll(st);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(st->font);
    case WM_GETDLGCODE:
      // Asks the dialog manager to pass arrow keys on to the list; otherwise a dialog would use
      // them to move between controls and OnKey would not see them.
      return DLGC_WANTARROWS;
    case WM_KEYDOWN:
      if (OnKey(st, wParam)) return 0;
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The selection colours and the focus rectangle both depend on the focus, so all rows are
      // repainted when it comes or goes.
      InvalidateAll(st);
      return 0;
    case WM_PAINT:
      OnPaint(st);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the painting fills every pixel
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK ListViewWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return gwes::ctl::Guarded<Dispatch>(hwnd, msg, wParam, lParam);
}

}  // namespace

bool RegisterListViewClass() {
  return RegisterControlClass(WC_LISTVIEWW, ListViewWndProc);
}

}  // namespace commctrl
