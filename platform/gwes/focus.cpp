// Focus and activation: SetFocus/GetFocus and SetActiveWindow/GetActiveWindow per thread, and the one
// foreground window of the device (whose thread receives the keys).
//
// Message order, as on the platform: activating sends WM_ACTIVATE(WA_INACTIVE) to the window losing
// activation, then WM_ACTIVATE(WA_ACTIVE) to the new one, whose DefWindowProcW gives it the focus;
// moving the focus sends WM_KILLFOCUS to the old window, then WM_SETFOCUS to the new one.
#include "gwes_internal.h"

namespace gwes {
namespace {

HWND g_foreground = nullptr;  // under WindowLock()

bool EnabledChainLocked(Window* w) {
  for (; w; w = GetWindowLocked(w->parent)) {
    if (w->style & WS_DISABLED) return false;
    if (!w->parent) break;
  }
  return true;
}

}  // namespace

HWND ForegroundLocked() { return g_foreground; }
void SetForegroundLocked(HWND hwnd) { g_foreground = hwnd; }

void ReleaseFocusAndActivation(HWND hwnd) {
  std::shared_ptr<Queue> q = CurrentQueue();
  HWND oldFocus = nullptr, next = nullptr;
  bool activeInside = false;
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    if (q->focus && IsSelfOrDescendantLocked(q->focus, hwnd)) {
      oldFocus = q->focus;
      q->focus = nullptr;
    }
    activeInside = q->active && IsSelfOrDescendantLocked(q->active, hwnd);
    if (activeInside) {
      // Activation passes to the leaving window's owner when that can take it (a dialog gives the keys
      // back to the window it was opened from), else to the next window of this thread that can.
      HWND root = RootLocked(hwnd);
      auto canTake = [&](HWND h) {
        Window* w = GetWindowLocked(h);
        return w && h != root && w->thread == q->thread && !w->destroying && (w->style & WS_VISIBLE) &&
               !(w->style & WS_DISABLED);
      };
      Window* leaving = GetWindowLocked(root);
      if (leaving && leaving->owner && canTake(leaving->owner)) {
        next = leaving->owner;
      } else {
        for (HWND h : TopLevelLocked()) {
          if (canTake(h)) {
            next = h;
            break;
          }
        }
      }
    }
  }
  if (oldFocus) SendMessageW(oldFocus, WM_KILLFOCUS, 0, 0);
  if (activeInside) SetActiveWindow(next);
}

}  // namespace gwes

using namespace gwes;

extern "C" HWND GetFocus(void) {
  std::shared_ptr<Queue> q = CurrentQueue();
  std::lock_guard<std::mutex> hold(WindowLock());
  return q->focus;
}

extern "C" HWND GetActiveWindow(void) {
  std::shared_ptr<Queue> q = CurrentQueue();
  std::lock_guard<std::mutex> hold(WindowLock());
  return q->active;
}

extern "C" HWND GetForegroundWindow(void) {
  std::lock_guard<std::mutex> hold(WindowLock());
  return g_foreground;
}

extern "C" HWND SetFocus(HWND hwnd) {
  std::shared_ptr<Queue> q = CurrentQueue();
  HWND before, root = nullptr;
  bool activate = false;
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    before = q->focus;
    if (hwnd) {
      Window* w = GetWindowLocked(hwnd);
      if (!w || w->destroying) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      if (w->thread != q->thread) {  // the focus is per thread: another thread's window cannot take ours
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      if (!EnabledChainLocked(w)) return nullptr;  // a disabled window takes no keys
      if (before == hwnd) return before;
      root = RootLocked(hwnd);
      activate = root != q->active;
    }
  }
  if (activate) {
    SetActiveWindow(root);
    if (!IsWindow(hwnd)) return before;
  }
  HWND old;
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    old = q->focus;
    if (old == hwnd) return before;
    q->focus = hwnd;
  }
  if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  bool still;
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    still = hwnd && q->focus == hwnd;
  }
  if (still) SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return before;
}

extern "C" HWND SetActiveWindow(HWND hwnd) {
  std::shared_ptr<Queue> q = CurrentQueue();
  HWND old, root = nullptr;
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    if (hwnd) {
      Window* w = GetWindowLocked(hwnd);
      if (!w || w->destroying) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      if (w->thread != q->thread) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      root = RootLocked(hwnd);  // only top-level windows are active
    }
    old = q->active;
    if (old == root) return old;
    q->active = root;
    // The device has one foreground window; the thread that holds it keeps it as its activation moves.
    Window* fg = GetWindowLocked(g_foreground);
    if (!fg || fg->thread == q->thread) g_foreground = root;
  }
  if (old && IsWindow(old)) {
    SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(root));
  }
  if (root && IsWindow(root)) {
    SendMessageW(root, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(old));
  }
  // The focus lives inside the active window: whatever kept it in the old one loses it now.
  HWND strayFocus = nullptr;
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    if (q->focus && (!q->active || !IsSelfOrDescendantLocked(q->focus, q->active))) strayFocus = q->focus;
  }
  if (strayFocus) {
    {
      std::lock_guard<std::mutex> hold(WindowLock());
      if (q->focus == strayFocus) q->focus = nullptr;
    }
    SendMessageW(strayFocus, WM_KILLFOCUS, 0, 0);
  }
  return old;
}

extern "C" BOOL SetForegroundWindow(HWND hwnd) {
  // The lowest bit asks for the window to come forward with the windows it owns; ours always do.
  hwnd = reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(hwnd) & ~static_cast<uintptr_t>(1));
  if (IsRemoteWindow(hwnd)) return RaiseRemote(hwnd);  // asked of its process, with no lock held
  std::shared_ptr<Queue> target;
  HWND root;
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    Window* w = GetWindowLocked(hwnd);
    if (!w || w->destroying) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    root = RootLocked(hwnd);
    g_foreground = root;
    target = GetWindowLocked(root)->queue;
  }
  // The host's window comes to the front with it (on the window's thread, where the screen runs).
  RunOnThread(target, [root] {
    if (!IsWindow(root)) return;
    SetActiveWindow(root);
    qrt::HostRaise();
  });
  return TRUE;
}
