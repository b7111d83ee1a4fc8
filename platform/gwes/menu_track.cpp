// The modal pop-up menu (TrackPopupMenuEx) as the keypad phone runs it: a loop on the calling thread's
// queue that takes the key messages for the menu and dispatches everything else as usual.
//
// Sections: the open-menu state (what the screen and tests query) | the menu's window (layout and
// painting) | key handling | the loop.
//
// Keys: up/down move the highlight over the enabled items, skipping separators and wrapping; right or
// the action key on a pop-up item opens it; left closes an open sub-menu; Back closes one level (the
// last level closes the menu: cancelled); the action key chooses an item; 1–9 choose the Nth numbered
// item (separators carry no number), as the phone labels them.
#include <memory>

#include "controls_internal.h"
#include "gwes_internal.h"
#include "menu_template.h"

namespace gwes {
namespace {

// The last error of a second pop-up while one is already open.
constexpr DWORD kErrorPopupAlreadyActive = 1446;

std::mutex& OpenLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
OpenMenuState& Open() {
  static auto* state = new OpenMenuState;
  return *state;
}


// ---- The menu's window ----
// Each open level is a pop-up window of its own, owned by the menu's owner and never activated (the
// owner keeps the focus). Rows are one font line plus padding; a separator row is half as tall. The
// columns: the item's number (1–9), a check mark, the text, and an arrow for a sub-menu.
constexpr WCHAR kMenuClass[] = TEXT("#32768");

bool SameItems(const std::vector<MenuItemView>& a, const std::vector<MenuItemView>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].type != b[i].type || a[i].state != b[i].state || a[i].sub != b[i].sub || a[i].text != b[i].text)
      return false;
  }
  return true;
}

using ctl::Arrow;
using ctl::DrawArrow;
using ctl::DrawCheckMark;

class MenuView {
 public:
  MenuView(HWND owner, std::vector<MenuItemView> items) : items_(std::move(items)) {
    static std::once_flag once;
    std::call_once(once, [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = Proc;
      wc.cbWndExtra = sizeof(void*);
      wc.lpszClassName = kMenuClass;
      RegisterClassW(&wc);
    });
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    rowHeight_ = tm.tmHeight + 4;
    SIZE digit{};
    GetTextExtentPoint32W(dc, TEXT("9"), 1, &digit);
    numberWidth_ = digit.cx + 6;
    checkWidth_ = rowHeight_ * 3 / 4;
    arrowWidth_ = rowHeight_ / 2 + 2;
    int widest = 0;
    for (const MenuItemView& it : items_) {
      SIZE sz{};
      if (!(it.type & MFT_SEPARATOR) && !it.text.empty())
        GetTextExtentPoint32W(dc, it.text.c_str(), static_cast<int>(it.text.size()), &sz);
      widest = sz.cx > widest ? static_cast<int>(sz.cx) : widest;
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    RECT work = WorkArea();
    width_ = std::min<int>(2 + numberWidth_ + checkWidth_ + widest + 6 + arrowWidth_, work.right - work.left);
    int full = 2;
    for (const MenuItemView& it : items_) full += RowHeight(it);
    height_ = std::min<int>(full, work.bottom - work.top);
    hwnd_ = CreateWindowExW(0, kMenuClass, nullptr, WS_POPUP, 0, 0, width_, height_, owner, nullptr, nullptr, nullptr);
    if (hwnd_) SetWindowLongPtrW(hwnd_, 0, reinterpret_cast<LONG_PTR>(this));
  }
  ~MenuView() {
    if (hwnd_ && IsWindow(hwnd_)) {
      SetWindowLongPtrW(hwnd_, 0, 0);
      DestroyWindow(hwnd_);
    }
  }
  MenuView(const MenuView&) = delete;
  MenuView& operator=(const MenuView&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  // The screen rectangle of row `pos` as placed now.
  RECT RowOnScreen(int pos) const {
    RECT r = RowRect(pos);
    RECT w{};
    GetWindowRect(hwnd_, &w);
    r.left += w.left, r.right += w.left, r.top += w.top, r.bottom += w.top;
    return r;
  }

  // Puts the window at (x, y) moved inside the work area, and shows it without activating it.
  void Place(int x, int y) {
    RECT work = WorkArea();
    x = std::max<int>(work.left, std::min<int>(x, work.right - width_));
    y = std::max<int>(work.top, std::min<int>(y, work.bottom - height_));
    SetWindowPos(hwnd_, HWND_TOP, x, y, width_, height_, SWP_NOACTIVATE);
    ShowWindow(hwnd_, SW_SHOWNA);
  }

  // The items changed under the open menu (its owner edits it): everything is drawn again.
  void SetItems(const std::vector<MenuItemView>& items) {
    if (SameItems(items, items_)) return;
    items_ = items;
    if (highlight_ >= static_cast<int>(items_.size())) highlight_ = -1;
    Scroll();
    InvalidateRect(hwnd_, nullptr, FALSE);
  }

  // Moves the highlight; only the two rows that changed are drawn again, unless the list scrolled.
  void SetHighlight(int pos) {
    if (pos == highlight_) return;
    int before = highlight_;
    highlight_ = pos;
    if (Scroll()) {
      InvalidateRect(hwnd_, nullptr, FALSE);
      return;
    }
    for (int p : {before, pos}) {
      if (p < 0) continue;
      RECT r = RowRect(p);
      InvalidateRect(hwnd_, &r, FALSE);
    }
  }

 private:
  int RowHeight(const MenuItemView& it) const { return (it.type & MFT_SEPARATOR) ? rowHeight_ / 2 : rowHeight_; }

  // Row `pos` in client coordinates with the list scrolled to top_ (outside the window when hidden).
  RECT RowRect(int pos) const {
    int y = 1;
    for (int i = top_; i < pos && i < static_cast<int>(items_.size()); ++i) y += RowHeight(items_[i]);
    for (int i = pos; i < top_; ++i) y -= RowHeight(items_[i]);
    int h = pos >= 0 && pos < static_cast<int>(items_.size()) ? RowHeight(items_[pos]) : 0;
    return RECT{1, y, width_ - 1, y + h};
  }

  // Scrolls so the highlighted row is whole on the window; true when the first shown row moved.
  bool Scroll() {
    int old = top_;
    if (highlight_ >= 0) {
      if (highlight_ < top_) top_ = highlight_;
      while (top_ < highlight_ && RowRect(highlight_).bottom > height_ - 1) ++top_;
    }
    if (top_ >= static_cast<int>(items_.size())) top_ = 0;
    return top_ != old;
  }

  void Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd_, &ps);
    if (!dc) return;
    RECT all{0, 0, width_, height_};
    FillRect(dc, &all, GetSysColorBrush(COLOR_MENU));
    ctl::DrawFrame(dc, all, GetSysColorBrush(COLOR_WINDOWFRAME));
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SetBkMode(dc, TRANSPARENT);
    int number = 0;
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
      const MenuItemView& it = items_[i];
      bool separator = (it.type & MFT_SEPARATOR) != 0;
      if (!separator) ++number;
      if (i < top_) continue;
      RECT row = RowRect(i);
      if (row.top >= height_ - 1) break;
      row.bottom = std::min<LONG>(row.bottom, height_ - 1);
      if (separator) {
        RECT line{row.left + 2, (row.top + row.bottom) / 2, row.right - 2, (row.top + row.bottom) / 2 + 1};
        FillRect(dc, &line, GetSysColorBrush(COLOR_GRAYTEXT));
        continue;
      }
      bool hot = i == highlight_;
      bool grayed = (it.state & (MF_GRAYED | MF_DISABLED)) != 0;
      if (hot) FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
      COLORREF ink = GetSysColor(hot ? COLOR_HIGHLIGHTTEXT : grayed ? COLOR_GRAYTEXT : COLOR_MENUTEXT);
      SetTextColor(dc, ink);
      RECT cell{row.left + 2, row.top, row.left + numberWidth_, row.bottom};
      if (number <= 9) {
        WCHAR digit = static_cast<WCHAR>(u'0' + number);
        DrawTextW(dc, &digit, 1, &cell, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      }
      RECT check{cell.right, row.top, cell.right + checkWidth_, row.bottom};
      if (it.state & MF_CHECKED) DrawCheckMark(dc, check, ink);
      RECT arrow{row.right - arrowWidth_, row.top, row.right, row.bottom};
      if (it.sub) DrawArrow(dc, arrow, Arrow::Right, rowHeight_ / 4 + 1, ink);
      RECT text{check.right, row.top, arrow.left, row.bottom};
      DrawTextW(dc, it.text.c_str(), static_cast<int>(it.text.size()), &text,
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    }
    // A menu taller than the screen shows which way more items lie.
    COLORREF marks = GetSysColor(COLOR_MENUTEXT);
    int size = rowHeight_ / 4 + 1;
    if (top_ > 0) {
      RECT r{width_ - 1 - arrowWidth_, 1, width_ - 1, 1 + size + 2};
      DrawArrow(dc, r, Arrow::Up, size, marks);
    }
    if (!items_.empty() && RowRect(static_cast<int>(items_.size()) - 1).bottom > height_ - 1) {
      RECT r{width_ - 1 - arrowWidth_, height_ - 3 - size, width_ - 1, height_ - 1};
      DrawArrow(dc, r, Arrow::Down, size, marks);
    }
    SelectObject(dc, oldFont);
    EndPaint(hwnd_, &ps);
  }

  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* view = reinterpret_cast<MenuView*>(GetWindowLongPtrW(hwnd, 0));
    if (msg == WM_PAINT && view) {
      view->Paint();
      return 0;
    }
    if (msg == WM_ERASEBKGND) return 1;  // the painting covers every pixel
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }

  std::vector<MenuItemView> items_;
  HWND hwnd_ = nullptr;
  int rowHeight_ = 0, numberWidth_ = 0, checkWidth_ = 0, arrowWidth_ = 0;
  int width_ = 0, height_ = 0;
  int highlight_ = -1;
  int top_ = 0;  // the first row shown
};


struct Level {
  HMENU menu;
  int highlight;
  std::unique_ptr<MenuView> view;
};

bool Selectable(const MenuItemView& it) {
  return !(it.type & MFT_SEPARATOR) && !(it.state & (MF_GRAYED | MF_DISABLED));
}

// The next selectable position after `from` in direction `step`, wrapping; -1 when there is none.
int NextSelectable(const std::vector<MenuItemView>& items, int from, int step) {
  int n = static_cast<int>(items.size());
  if (n == 0) return -1;
  int start = from < 0 ? (step > 0 ? -1 : n) : from;
  for (int k = 1; k <= n; ++k) {
    int i = ((start + step * k) % n + n) % n;
    if (Selectable(items[i])) return i;
  }
  return -1;
}

class Tracker {
 public:
  Tracker(HWND owner, UINT flags, int x, int y) : owner_(owner), flags_(flags), x_(x), y_(y) {}

  // Runs the menu; the chosen command, or 0 when it was cancelled.
  UINT Run(HMENU menu) {
    if (!OpenLevel(menu, 0)) return 0;
    for (;;) {
      if (done_) return chosen_;
      MSG msg;
      BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got == 0) {
        PostQuitMessage(static_cast<int>(msg.wParam));  // leave the quit for the caller's own loop
        return 0;
      }
      if (got < 0) return 0;
      if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
        Key(KeyOfMessage(msg));  // Back stays Back while a text field has the focus
      } else if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP || msg.message == WM_CHAR ||
                 msg.message == WM_SYSCHAR) {
        // The menu has the keys while it is open: the rest of a key press goes nowhere else.
      } else {
        DispatchMessageW(&msg);
      }
      if (!IsWindow(owner_)) return 0;
      // A menu destroyed while open (by the owner, say) closes the levels from it outwards.
      for (size_t i = 0; i < levels_.size(); ++i) {
        if (!IsMenu(levels_[i].menu)) {
          if (i == 0) return 0;
          levels_.resize(i);
          Publish();
          break;
        }
      }
    }
  }

 private:
  bool OpenLevel(HMENU menu, int indexInParent) {
    if (!(flags_ & TPM_NONOTIFY)) {
      SendMessageW(owner_, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(indexInParent, FALSE));
    }
    std::vector<MenuItemView> items;
    if (!SnapshotMenu(menu, &items)) return false;  // the owner destroyed it while it initialised
    auto view = std::make_unique<MenuView>(owner_, items);
    if (levels_.empty()) {
      // The alignment flags say which edge of the menu lies at (x, y).
      int x = x_, y = y_;
      if (flags_ & TPM_RIGHTALIGN) x -= view->width();
      else if (flags_ & TPM_CENTERALIGN) x -= view->width() / 2;
      if (flags_ & TPM_BOTTOMALIGN) y -= view->height();
      else if (flags_ & TPM_VCENTERALIGN) y -= view->height() / 2;
      view->Place(x, y);
    } else {
      // A sub-menu opens beside its item: to the right, else to the left, else against the screen's
      // right edge, over the parent's right side, so the item's number and text stay in sight.
      RECT row = levels_.back().view->RowOnScreen(indexInParent);
      RECT work = WorkArea();
      int x = row.right + 1;
      if (x + view->width() > work.right) x = row.left - 1 - view->width();
      if (x < work.left) x = work.right - view->width();
      view->Place(x, row.top - 1);
    }
    levels_.push_back(Level{menu, NextSelectable(items, -1, 1), std::move(view)});
    Publish();
    return true;
  }

  void Close() {
    levels_.pop_back();
    if (levels_.empty()) {
      done_ = true;
      chosen_ = 0;
    }
    Publish();
  }

  // Acts on the item at `pos` of the innermost level: a pop-up opens, a command is chosen.
  void Activate(int pos, const std::vector<MenuItemView>& items) {
    if (pos < 0 || pos >= static_cast<int>(items.size()) || !Selectable(items[pos])) return;
    levels_.back().highlight = pos;
    Publish();
    if (items[pos].sub) {
      OpenLevel(items[pos].sub, pos);
      return;
    }
    done_ = true;
    chosen_ = items[pos].id;
  }

  void Key(UINT vk) {
    if (levels_.empty()) return;
    std::vector<MenuItemView> items;
    if (!SnapshotMenu(levels_.back().menu, &items)) return;
    Level& cur = levels_.back();
    cur.view->SetItems(items);
    if (cur.highlight >= static_cast<int>(items.size())) cur.highlight = -1;  // items went meanwhile
    switch (vk) {
      case VK_DOWN:
      case VK_UP:
        cur.highlight = NextSelectable(items, cur.highlight, vk == VK_DOWN ? 1 : -1);
        Publish();
        return;
      case VK_RIGHT:
        if (cur.highlight >= 0 && items[cur.highlight].sub) Activate(cur.highlight, items);
        return;
      case VK_RETURN:
        Activate(cur.highlight, items);
        return;
      case VK_LEFT:
        if (levels_.size() > 1) Close();
        return;
      case VK_ESCAPE:
        Close();
        return;
      default:
        break;
    }
    if (vk >= '1' && vk <= '9') {
      int wanted = static_cast<int>(vk - '1');
      for (int i = 0, number = 0; i < static_cast<int>(items.size()); ++i) {
        if (items[i].type & MFT_SEPARATOR) continue;
        if (number++ == wanted) {
          Activate(i, items);
          return;
        }
      }
    }
  }

  void Publish() {
    for (const Level& l : levels_) l.view->SetHighlight(l.highlight);
    std::lock_guard<std::mutex> hold(OpenLock());
    OpenMenuState& s = Open();
    s.menus.clear();
    s.highlight.clear();
    for (const Level& l : levels_) {
      s.menus.push_back(l.menu);
      s.highlight.push_back(l.highlight);
    }
  }

  HWND owner_;
  UINT flags_;
  int x_, y_;
  std::vector<Level> levels_;
  bool done_ = false;
  UINT chosen_ = 0;
};

}  // namespace

OpenMenuState CurrentOpenMenu() {
  std::lock_guard<std::mutex> hold(OpenLock());
  return Open();
}

}  // namespace gwes

using namespace gwes;

// The position (x, y) and the alignment flags place the menu on the screen (kept inside the work
// area); the excluded rectangle is not used: a phone's menu rises from its soft key.
extern "C" BOOL TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hWnd, LPTPMPARAMS lptpm) {
  if (!IsMenu(hMenu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> hold(OpenLock());
    if (Open().open) {
      SetLastError(kErrorPopupAlreadyActive);
      return FALSE;
    }
    Open() = OpenMenuState{};
    Open().open = true;
    Open().owner = hWnd;
  }
  UINT chosen = Tracker(hWnd, uFlags, x, y).Run(hMenu);
  {
    std::lock_guard<std::mutex> hold(OpenLock());
    Open() = OpenMenuState{};
  }
  if (uFlags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  if (chosen != 0 && !(uFlags & TPM_NONOTIFY) && IsWindow(hWnd)) {
    PostMessageW(hWnd, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  }
  return TRUE;
}
