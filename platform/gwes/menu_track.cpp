// The modal pop-up menu (TrackPopupMenuEx) as the keypad phone runs it: a loop on the calling thread's
// queue that takes the key messages for the menu and dispatches everything else as usual.
//
// Sections: the open-menu state (what the screen and tests query) | key handling | the loop.
//
// Keys: up/down move the highlight over the enabled items, skipping separators and wrapping; right or
// the action key on a pop-up item opens it; left closes an open sub-menu; Back closes one level (the
// last level closes the menu: cancelled); the action key chooses an item; 1–9 choose the Nth numbered
// item (separators carry no number), as the phone labels them.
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

struct Level {
  HMENU menu;
  int highlight;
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
  Tracker(HWND owner, UINT flags) : owner_(owner), flags_(flags) {}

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
        Key(static_cast<UINT>(msg.wParam));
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
    levels_.push_back(Level{menu, NextSelectable(items, -1, 1)});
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

// The position (x, y), the alignment flags and the excluded rectangle only place the menu on the
// screen; the headless screen has no pixels for the menu, so they do not change what happens.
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
  UINT chosen = Tracker(hWnd, uFlags).Run(hMenu);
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
