// Showing, enabling, placing and invalidating windows.
//
// Sections: visibility (ShowWindow, IsWindowVisible) | enabling | position and size (SetWindowPos,
// MoveWindow, GetClientRect, GetWindowRect) | update regions (InvalidateRect, ValidateRect,
// GetUpdateRect, UpdateWindow).
//
// Windows here have no non-client area: the shell draws the title and soft-key bars itself, so a
// window's client rectangle is its whole window rectangle.
#include <algorithm>

#include "gdi_paint.h"
#include "gwes_internal.h"

namespace gwes {

// Walks from the window up through its parents and fails at the first one without WS_VISIBLE, so a
// child with the bit set is still not visible under a hidden parent. A null window falls straight
// through to true, so callers must check the pointer first.
bool VisibleLocked(Window* w) {
  for (; w; w = GetWindowLocked(w->parent)) {
    if (!(w->style & WS_VISIBLE)) return false;
    if (!w->parent) break;
  }
  return true;
}

namespace {

// The client rectangle starts at 0,0 whatever the window's position: a window at {10, 20, 110, 70}
// gives {0, 0, 100, 50}.
RECT ClientOf(const Window* w) { return RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top}; }

}  // namespace

// Adds an area in client coordinates to the window's pending update; a null rect means the whole
// client area. The caller holds the window lock. No message is sent from here, so it can run under
// that lock.
void InvalidateLocked(Window* w, const RECT* rect, bool children, bool erase) {
  if (!VisibleLocked(w)) return;  // a hidden window has no update region; showing it paints it all
  RECT client = ClientOf(w);
  RECT r = rect ? *rect : client;
  // Clipped to the client area: with a client of {0, 0, 100, 50}, {-5, 10, 200, 60} becomes {0,
  // 10, 100, 50}. A rectangle wholly outside comes out empty and adds nothing.
  r.left = std::max(r.left, client.left);
  r.top = std::max(r.top, client.top);
  r.right = std::min(r.right, client.right);
  r.bottom = std::min(r.bottom, client.bottom);
  if (r.left < r.right && r.top < r.bottom) {
    if (w->hasUpdate) {
      // The update is one bounding rectangle, so it may cover ground nobody invalidated: {0, 0,
      // 10, 10} joined with {50, 50, 60, 60} gives {0, 0, 60, 60}.
      w->update.left = std::min(w->update.left, r.left);
      w->update.top = std::min(w->update.top, r.top);
      w->update.right = std::max(w->update.right, r.right);
      w->update.bottom = std::max(w->update.bottom, r.bottom);
    } else {
      // The first area replaces the stored rectangle instead of joining it. A cleared update is
      // all zeros, and joining with that would stretch the area to the top left corner.
      w->update = r;
      w->hasUpdate = true;
    }
    // Once asked for, erasing stays due until the update is taken or validated; a later call
    // without erase does not cancel it.
    if (erase) w->eraseUpdate = true;
    if (w->queue) Notify(*w->queue);
  }
  // A parent that does not clip its children paints over them, so they must paint again.
  if (children || !(w->style & WS_CLIPCHILDREN)) {
    // Children are invalidated whole, whatever rectangle the parent was given. With children
    // false, the descent stops at a child that has WS_CLIPCHILDREN.
    for (HWND c : w->children) {
      if (Window* cw = GetWindowLocked(c)) InvalidateLocked(cw, nullptr, children);
    }
  }
}

RECT ScreenRectLocked(Window* w) {
  RECT r = w->rect;
  for (Window* p = GetWindowLocked(w->parent); p && w->parent; p = GetWindowLocked(p->parent)) {
    r.left += p->rect.left, r.right += p->rect.left;
    r.top += p->rect.top, r.bottom += p->rect.top;
    if (!p->parent) break;
  }
  return r;
}

namespace {

// Invalidates the part of each listed window that lies in the area, then does the same for its
// children. Overlap is all that counts: stacking order is not looked at.
void ExposeUnderLocked(const std::vector<HWND>& windows, const RECT& area, HWND leaving) {
  for (HWND h : windows) {
    Window* w = GetWindowLocked(h);
    // Skipping a window here skips its whole subtree as well, so nothing below the leaving window
    // is asked to paint.
    if (!w || h == leaving || w->destroying || !(w->style & WS_VISIBLE)) continue;
    RECT s = ScreenRectLocked(w);
    RECT i{std::max(s.left, area.left), std::max(s.top, area.top), std::min(s.right, area.right),
           std::min(s.bottom, area.bottom)};
    if (i.left >= i.right || i.top >= i.bottom) continue;
    // InvalidateLocked wants client coordinates, so the window's corner is subtracted. For a
    // window at {0, 100, 240, 200} and an area of {0, 150, 240, 300}, the overlap {0, 150, 240,
    // 200} becomes {0, 50, 240, 100}.
    RECT client{i.left - s.left, i.top - s.top, i.right - s.left, i.bottom - s.top};
    InvalidateLocked(w, &client, false, true);
    // InvalidateLocked leaves the children of a WS_CLIPCHILDREN window alone, so they are reached
    // by this descent.
    ExposeUnderLocked(w->children, area, leaving);
  }
}

}  // namespace

void ExposeLocked(const RECT& screenArea, HWND leaving) { ExposeUnderLocked(TopLevelLocked(), screenArea, leaving); }

// Reads and clears the update under one hold of the lock, so an invalidation from another thread
// is either part of the rectangle taken or starts a new one. With nothing pending, the caller gets
// an empty rectangle and false.
bool TakeUpdateRect(HWND hwnd, RECT* rect) {
  std::lock_guard<std::mutex> hold(WindowLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w || !w->hasUpdate) {
    if (rect) *rect = RECT{};
    return false;
  }
  if (rect) *rect = w->update;
  w->hasUpdate = false;
  w->eraseUpdate = false;
  w->update = RECT{};
  return true;
}

}  // namespace gwes

using namespace gwes;

// ---- Visibility ----

extern "C" BOOL ShowWindow(HWND hwnd, int cmd) {
  // These are copied out so that the lock can be dropped before any message is sent. The lock is a
  // plain mutex, and a window procedure that called back into this API while it was held would
  // deadlock.
  bool wasVisible, topLevel, ownThread;
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    Window* w = ValidWindowLocked(hwnd);
    if (!w) return FALSE;
    hwnd = w->handle;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    topLevel = w->parent == nullptr;
    ownThread = w->thread == CurrentThreadId();
  }
  if (cmd == SW_HIDE) {
    if (!wasVisible) return FALSE;
    SendMessageW(hwnd, WM_SHOWWINDOW, FALSE, 0);
    {
      std::lock_guard<std::mutex> hold(WindowLock());
      // The window is looked up again because its WM_SHOWWINDOW handler may have destroyed it.
      if (Window* w = GetWindowLocked(hwnd)) {
        // Read before the bit is cleared, since VisibleLocked would answer false afterwards. A
        // window already concealed by a hidden parent uncovers nothing.
        bool shown = VisibleLocked(w);
        w->style &= ~static_cast<DWORD>(WS_VISIBLE);
        if (shown) ExposeLocked(ScreenRectLocked(w), hwnd);
      }
    }
    if (ownThread) ReleaseFocusAndActivation(hwnd);
    return TRUE;
  }
  if (cmd == SW_MINIMIZE) return wasVisible;  // a phone's windows are never minimised
  if (!wasVisible) {
    SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
    std::lock_guard<std::mutex> hold(WindowLock());
    if (Window* w = GetWindowLocked(hwnd); w && !w->destroying) {
      // The bit must be set before invalidating, because InvalidateLocked ignores hidden windows.
      w->style |= WS_VISIBLE;
      InvalidateLocked(w, nullptr, true);
    }
  }
  if (cmd == SW_MAXIMIZE || cmd == SW_SHOWMAXIMIZED) {
    RECT work = WorkArea();
    SetWindowPos(hwnd, nullptr, work.left, work.top, work.right - work.left, work.bottom - work.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // IsWindow is asked again because the messages sent above may have destroyed the window.
  if (topLevel && ownThread && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && IsWindow(hwnd)) {
    SetForegroundWindow(hwnd);
  }
  return wasVisible;
}

extern "C" BOOL IsWindowVisible(HWND hwnd) {
  std::lock_guard<std::mutex> hold(WindowLock());
  Window* w = GetWindowLocked(hwnd);
  return w && VisibleLocked(w);
}

// ---- Enabling ----

extern "C" BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled, loseFocus = false;
  std::shared_ptr<Queue> q = CurrentQueue();
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    Window* w = ValidWindowLocked(hwnd);
    if (!w) return FALSE;
    hwnd = w->handle;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    // Already in the state asked for: no style change and no WM_ENABLE.
    if (wasDisabled == !enable) return wasDisabled;
    if (enable) {
      w->style &= ~static_cast<DWORD>(WS_DISABLED);
    } else {
      w->style |= WS_DISABLED;
      // A disabled window takes no input, so it cannot keep the focus.
      loseFocus = q->focus && IsSelfOrDescendantLocked(q->focus, hwnd);
    }
  }
  if (loseFocus) SetFocus(nullptr);
  // Sent after the style has changed, so a handler that calls IsWindowEnabled sees the new state.
  SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

// Looks at the window's own bit alone; unlike IsWindowVisible, a disabled parent does not change
// the answer.
extern "C" BOOL IsWindowEnabled(HWND hwnd) {
  std::lock_guard<std::mutex> hold(WindowLock());
  Window* w = GetWindowLocked(hwnd);
  return w && !(w->style & WS_DISABLED);
}

// ---- Position and size ----

extern "C" BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  bool moved = false, sized = false, topLevel = false, ownThread = false;
  RECT r{};
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    Window* w = ValidWindowLocked(hwnd);
    if (!w) return FALSE;
    hwnd = w->handle;
    bool special = after == HWND_TOP || after == HWND_BOTTOM || after == HWND_TOPMOST || after == HWND_NOTOPMOST;
    Window* a = special ? nullptr : GetWindowLocked(after);
    // A window can be placed only after a sibling. This is checked before anything is changed, so
    // a refused call leaves position and order as they were.
    if (!(flags & SWP_NOZORDER) && !special && (!a || a->parent != w->parent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    RECT old = w->rect;
    // Must be measured before the new rectangle is stored; it is the area exposed further down.
    RECT oldOnScreen = ScreenRectLocked(w);
    r = old;
    if (!(flags & SWP_NOMOVE)) r = RECT{x, y, x + (old.right - old.left), y + (old.bottom - old.top)};
    // Sized from the corner set by the move. Old {10, 10, 110, 60} moved to 0,20 gives {0, 20,
    // 100, 70}; a size of 40 by 30 then makes it {0, 20, 40, 50}. Negative sizes count as zero.
    if (!(flags & SWP_NOSIZE)) r.right = r.left + std::max(cx, 0), r.bottom = r.top + std::max(cy, 0);
    moved = r.left != old.left || r.top != old.top;
    sized = (r.right - r.left) != (old.right - old.left) || (r.bottom - r.top) != (old.bottom - old.top);
    w->rect = r;
    // A window placed after itself stays put: once erased from the list, it could not be found as
    // the place to insert at.
    if (!(flags & SWP_NOZORDER) && a != w) {
      std::vector<HWND>& sib = w->parent ? GetWindowLocked(w->parent)->children
                                         : const_cast<std::vector<HWND>&>(TopLevelLocked());
      sib.erase(std::remove(sib.begin(), sib.end(), hwnd), sib.end());
      if (after == HWND_BOTTOM) sib.push_back(hwnd);
      else if (a) sib.insert(std::find(sib.begin(), sib.end(), a->handle) + 1, hwnd);
      else sib.insert(sib.begin(), hwnd);
    }
    // Nothing keeps a window's pixels: moved, resized or raised, it paints again, and what it
    // uncovered paints again beneath it.
    bool raised = !(flags & SWP_NOZORDER);
    if ((moved || sized || raised) && !(flags & SWP_NOREDRAW) && VisibleLocked(w)) {
      InvalidateLocked(w, nullptr, moved || raised);
      if (moved || sized) ExposeLocked(oldOnScreen, hwnd);
    }
    topLevel = w->parent == nullptr;
    ownThread = w->thread == CurrentThreadId();
  }
  // Sent with the lock released, from the local copy of the rectangle, as a handler may move or
  // destroy the window. The corner is packed in 16-bit halves: 10,20 becomes 0x0014000A.
  if (moved) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
  if (sized) SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.right - r.left, r.bottom - r.top));
  // SW_SHOWNA shows without activating, which leaves that choice to SWP_NOACTIVATE below.
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  if (!(flags & SWP_NOACTIVATE) && topLevel && ownThread && IsWindowVisible(hwnd)) SetActiveWindow(hwnd);
  return TRUE;
}

// Without repaint nothing is invalidated, but WM_MOVE and WM_SIZE are still sent when the position
// or size changes.
extern "C" BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

extern "C" BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  std::lock_guard<std::mutex> hold(WindowLock());
  Window* w = ValidWindowLocked(hwnd);
  if (!w) return FALSE;
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *rect = ClientOf(w);
  return TRUE;
}

extern "C" BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  std::lock_guard<std::mutex> hold(WindowLock());
  Window* w = ValidWindowLocked(hwnd);
  if (!w) return FALSE;
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *rect = ScreenRectLocked(w);
  return TRUE;
}

// ---- Update regions ----

extern "C" BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  std::lock_guard<std::mutex> hold(WindowLock());
  if (!hwnd) {  // every window
    for (HWND h : TopLevelLocked()) {
      if (Window* w = GetWindowLocked(h)) InvalidateLocked(w, nullptr, true);
    }
    return TRUE;
  }
  Window* w = ValidWindowLocked(hwnd);
  if (!w) return FALSE;
  InvalidateLocked(w, rect, false, erase != FALSE);
  return TRUE;
}

// With {10, 10, 50, 50} pending, validating {0, 0, 60, 60} clears it, while {0, 0, 30, 60} changes
// nothing.
extern "C" BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  std::lock_guard<std::mutex> hold(WindowLock());
  if (!hwnd) return TRUE;
  Window* w = ValidWindowLocked(hwnd);
  if (!w) return FALSE;
  // The region is kept as one rectangle: it empties when the rectangle given covers it. A partial
  // validation leaves it whole, which costs at most one more paint.
  if (!rect || (rect->left <= w->update.left && rect->top <= w->update.top && rect->right >= w->update.right &&
                rect->bottom >= w->update.bottom)) {
    w->hasUpdate = false;
    w->eraseUpdate = false;
    w->update = RECT{};
  }
  return TRUE;
}

// Reports the update without clearing it, unlike TakeUpdateRect. Any erasing comes first, so the
// answer is what is pending after it.
extern "C" BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
  if (erase) gdi::EraseUpdateNow(hwnd);
  std::lock_guard<std::mutex> hold(WindowLock());
  Window* w = ValidWindowLocked(hwnd);
  if (!w) return FALSE;
  if (rect) *rect = w->hasUpdate ? w->update : RECT{};
  return w->hasUpdate ? TRUE : FALSE;
}

extern "C" BOOL UpdateWindow(HWND hwnd) {
  bool paint;
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    Window* w = ValidWindowLocked(hwnd);
    if (!w) return FALSE;
    // An update recorded before the window was hidden may still be pending, so visibility is
    // checked too.
    paint = w->hasUpdate && VisibleLocked(w);
  }
  if (paint) SendMessageW(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}
