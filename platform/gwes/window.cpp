// The window table and the window tree.
//
// Sections: handles and the table | screen geometry | CreateWindowExW | DestroyWindow | the tree
// (GetParent, SetParent, GetWindow, IsChild, GetDlgItem, GetDlgCtrlID) | FindWindowW.
//
// Handles come from the user-handle table (userhandles.cpp), shared with menus.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "gwes_internal.h"

namespace gwes {
namespace {

// Keeps this process's windows as a tree: a list of top-level handles and, in each Window, a list
// of its children, topmost first. Links are handles resolved through the user-handle table at each
// use, so a link to a freed window gives null, not a stale pointer. WindowLock guards the tree,
// and functions ending in Locked expect it held. Creation and destruction edit the tree under the
// lock but release it before sending messages, since a window procedure may call back in;
// afterwards they look the handle up again.
struct Table {
  std::vector<HWND> topLevel;
};

Table& T() {
  // Allocated once and never deleted, so no destructor takes it away from code still running at
  // process exit.
  static auto* table = new Table;
  return *table;
}

// The window owns itself once its handle exists, until FreeWindowLocked. With no handle left to
// give, the unique_ptr frees it and the result is null. The new window is in no list yet.
Window* NewWindowLocked() {
  auto w = std::make_unique<Window>();
  w->handle = static_cast<HWND>(NewUserHandle(UserType::Window, w.get()));
  return w->handle ? w.release() : nullptr;
}

// Retires the handle before the memory goes, so no lookup can return the deleted object. The
// caller must have unlinked the window first.
void FreeWindowLocked(Window* w) {
  FreeUserHandle(w->handle);
  delete w;
}

// Picks the list from w->parent, so call it before changing that field, and while a non-null
// parent still exists.
void UnlinkLocked(Window* w) {
  std::vector<HWND>& list = w->parent ? GetWindowLocked(w->parent)->children : T().topLevel;
  list.erase(std::remove(list.begin(), list.end(), w->handle), list.end());
}

std::vector<HWND>& SiblingsLocked(Window* w) {
  Window* p = w->parent ? GetWindowLocked(w->parent) : nullptr;
  return p ? p->children : T().topLevel;
}

// Null until SetRemoteWindowFinder installs one; FindWindowW then searches this process alone.
RemoteWindowFinder g_remoteFinder = nullptr;

// Window names match ignoring case by the device's one case rule, as the platform's lookup does.
bool SameTextIgnoringCase(const std::u16string& a, LPCWSTR b) { return _wcsicmp(a.c_str(), b) == 0; }

}  // namespace

// ---- Handles and the table ----

std::mutex& WindowLock() {
  // Not recursive: a thread that holds it must not call a function here that takes it, nor send a
  // message.
  static auto* lock = new std::mutex;
  return *lock;
}

// Gives null for a null, stale or non-window handle and leaves the last error alone. The pointer
// is good only while the lock is held.
Window* GetWindowLocked(HWND hwnd) { return static_cast<Window*>(UserObject(hwnd, UserType::Window)); }

Window* ValidWindowLocked(HWND hwnd) {
  Window* w = GetWindowLocked(hwnd);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

const std::vector<HWND>& TopLevelLocked() { return T().topLevel; }

bool CheckWindow(HWND hwnd) {
  std::lock_guard<std::mutex> hold(WindowLock());
  if (GetWindowLocked(hwnd)) return true;
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return false;
}

// A window counts as its own descendant here, unlike in IsChild.
bool IsSelfOrDescendantLocked(HWND hwnd, HWND ancestor) {
  Window* a = GetWindowLocked(ancestor);
  if (!a) return false;
  for (Window* w = GetWindowLocked(hwnd); w; w = GetWindowLocked(w->parent)) {
    if (w == a) return true;
    if (!w->parent) break;
  }
  return false;
}

// Climbs parent links only, never owner links, so an owned popup is its own root.
HWND RootLocked(HWND hwnd) {
  Window* w = GetWindowLocked(hwnd);
  while (w && w->parent) w = GetWindowLocked(w->parent);
  return w ? w->handle : nullptr;
}

// Copies the procedure out so that the caller can run it without the lock.
WNDPROC ProcOf(HWND hwnd) {
  std::lock_guard<std::mutex> hold(WindowLock());
  Window* w = GetWindowLocked(hwnd);
  return w ? w->proc : nullptr;
}

// Lists a parent before its children, and descends through windows of other threads as well, since
// a child may belong to a different thread than its parent. DropThreadWindows relies on this
// order.
std::vector<HWND> WindowsOfThreadLocked(DWORD thread) {
  std::vector<HWND> out;
  std::function<void(const std::vector<HWND>&)> walk = [&](const std::vector<HWND>& list) {
    for (HWND h : list) {
      Window* w = GetWindowLocked(h);
      if (!w) continue;
      if (w->thread == thread) out.push_back(h);
      walk(w->children);
    }
  };
  walk(T().topLevel);
  return out;
}

// Removes a thread's windows without sending any message: the tree, the foreground window and the
// class counts are put right directly under one hold of the lock.
void DropThreadWindows(DWORD thread) {
  std::lock_guard<std::mutex> hold(WindowLock());
  std::vector<HWND> mine = WindowsOfThreadLocked(thread);
  // Children first, so a parent is still there while its children are unlinked from it.
  for (auto it = mine.rbegin(); it != mine.rend(); ++it) {
    Window* w = GetWindowLocked(*it);
    if (!w) continue;
    // The thread's own children are already freed and unlinked by now, so whatever is left belongs
    // to other threads.
    for (HWND c : std::vector<HWND>(w->children)) {
      if (Window* cw = GetWindowLocked(c)) {  // a child of another thread becomes top-level
        cw->parent = nullptr;
        T().topLevel.push_back(c);
      }
    }
    UnlinkLocked(w);
    if (ForegroundLocked() == w->handle) SetForegroundLocked(nullptr);
    w->cls->windows--;
    FreeWindowLocked(w);
  }
}

// ---- Screen geometry ----

ScreenMetrics CurrentScreen() {
  const std::string& profile = qrt::DeviceProfile();
  if (profile == "smartphone-hires") return kSmartphoneHiresScreen;
  if (profile == "pocketpc") return kPocketPcScreen;
  return kSmartphoneScreen;
}

// The screen less its two bands. If a screen 320 high had a title bar of 20 and a soft-key bar of
// 30, the area would run from y 20 to y 290.
RECT WorkArea() {
  ScreenMetrics s = CurrentScreen();
  return RECT{0, s.titleBarHeight, s.width, s.height - s.softKeyBarHeight};
}

DWORD CurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }
// Keeps the low 32 bits of the millisecond clock, so it wraps to 0 about every 49.7 days.
DWORD TickNow() { return static_cast<DWORD>(qrt::ClockNow()); }

void SetRemoteWindowFinder(RemoteWindowFinder finder) { g_remoteFinder = finder; }

}  // namespace gwes

using namespace gwes;

// ---- CreateWindowExW ----

extern "C" HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                                int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                LPVOID param) {
  // Done before the lock is taken, so that the class lookup below can find the built-in classes.
  EnsureSystemClasses();
  // The device has no overlapped windows with an owner: a window given a parent without WS_POPUP
  // becomes that parent's child.
  if (parent && !(style & (WS_CHILD | WS_POPUP))) style |= WS_CHILD;
  std::shared_ptr<Queue> queue = CurrentQueue();
  HWND hwnd;
  CREATESTRUCTW cs{};
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    WindowClass* cls = FindClassLocked(className);
    if (!cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    Window* p = nullptr;
    if (parent) {
      p = GetWindowLocked(parent);
      // A parent being destroyed takes no new children, as its teardown may already have passed
      // the point of visiting them.
      if (!p || p->destroying) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
    }
    bool child = (style & WS_CHILD) != 0;
    if (child && !p) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    Window* w = NewWindowLocked();
    if (!w) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    if (child) {
      // A default x makes y default too, whatever y was given; width and height pair up the same
      // way. A child gets 0, a top-level window the work area.
      if (x == CW_USEDEFAULT) x = y = 0;
      if (width == CW_USEDEFAULT) width = height = 0;
    } else {
      RECT work = WorkArea();
      if (x == CW_USEDEFAULT) x = work.left, y = work.top;
      if (width == CW_USEDEFAULT) width = work.right - work.left, height = work.bottom - work.top;
    }
    width = std::max(width, 0);
    height = std::max(height, 0);
    w->thread = queue->thread;
    w->queue = queue;
    w->cls = cls;
    w->proc = cls->info.lpfnWndProc;
    w->style = style & ~static_cast<DWORD>(WS_VISIBLE);  // shown once creation is complete
    w->exStyle = exStyle;
    // The menu argument doubles as the control identifier of a child, which GetDlgItem and
    // GetDlgCtrlID read back from here.
    w->id = reinterpret_cast<LONG_PTR>(menu);
    w->instance = instance;
    w->rect = RECT{x, y, x + width, y + height};
    w->extra.assign(static_cast<size_t>(cls->info.cbWndExtra), 0);
    if (child) {
      w->parent = p->handle;
      p->children.push_back(w->handle);  // a new child goes to the bottom: creation order is tab order
    } else {
      // The owner is always a top-level window: naming a child as parent of a popup makes that
      // child's root the owner.
      w->owner = p ? RootLocked(p->handle) : nullptr;
      T().topLevel.insert(T().topLevel.begin(), w->handle);
    }
    // Balanced by the decrement in SendNcDestroyAndFree and in DropThreadWindows.
    cls->windows++;
    hwnd = w->handle;
    // Carries the adjusted position and size, and the style still with WS_VISIBLE, although the
    // window itself does not have that bit yet.
    cs = CREATESTRUCTW{param, instance, menu, child ? p->handle : w->owner, height, width, y, x,
                       static_cast<LONG>(style), windowName, className, exStyle};
  }
  if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    // Tells SendDestroy that the window accepted creation and is due a WM_DESTROY.
    if (Window* w = GetWindowLocked(hwnd)) w->ncCreated = true;
  }
  // The WM_NCCREATE handler may have destroyed the window, hence the check before WM_CREATE; a
  // handler that answers -1 to WM_CREATE refuses the window.
  if (!IsWindow(hwnd) || SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    return nullptr;
  }
  RECT r{};
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    Window* w = GetWindowLocked(hwnd);
    if (!w || w->destroying) return nullptr;
    w->created = true;
    // Read again rather than taken from the arguments, because the WM_CREATE handler may have
    // moved or resized the window.
    r = w->rect;
  }
  SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.right - r.left, r.bottom - r.top));
  SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  if (!(style & WS_CHILD)) ListenForOtherProcesses();  // other processes may now look for it
  // The messages above ran program code that may have destroyed the window, so the handle is
  // tested once more.
  return IsWindow(hwnd) ? hwnd : nullptr;
}

// ---- DestroyWindow ----

namespace {

// Sends WM_DESTROY from the top down: a parent hears it while its children still exist. The child
// list is copied after the parent's handler ran, so it reflects what that handler changed.
void SendDestroy(HWND hwnd) {
  bool ncCreated = false;
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    if (Window* w = GetWindowLocked(hwnd)) ncCreated = w->ncCreated;
  }
  if (ncCreated) SendMessageW(hwnd, WM_DESTROY, 0, 0);  // a window refused by WM_NCCREATE never existed
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    if (Window* w = GetWindowLocked(hwnd)) children = w->children;
  }
  for (HWND c : children) SendDestroy(c);
}

// Works from the bottom up, the reverse of SendDestroy: children are freed before their parent.
// WM_NCDESTROY goes to every window, including one that refused WM_NCCREATE, and is the last
// message sent here before the memory goes.
void SendNcDestroyAndFree(HWND hwnd) {
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    Window* w = GetWindowLocked(hwnd);
    if (!w) return;
    children = w->children;
  }
  for (HWND c : children) SendNcDestroyAndFree(c);
  SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    Window* w = GetWindowLocked(hwnd);
    // The handler ran without the lock, so the earlier pointer cannot be reused.
    if (!w) return;
    for (HWND c : std::vector<HWND>(w->children)) {  // created while being destroyed: orphaned to top
      if (Window* cw = GetWindowLocked(c)) cw->parent = nullptr, T().topLevel.push_back(c);
    }
    // Clears the owner of windows that outlive this one, such as an owned window of another
    // thread, which DestroyWindow refuses to destroy from here.
    for (HWND h : T().topLevel) {
      if (Window* o = GetWindowLocked(h); o && o->owner == hwnd) o->owner = nullptr;
    }
    UnlinkLocked(w);
    if (ForegroundLocked() == hwnd) SetForegroundLocked(nullptr);
    w->cls->windows--;
    // Holds the queue past the deletion of the window, so its leftover entries can be purged once
    // the lock is free.
    q = w->queue;
    FreeWindowLocked(w);
  }
  if (q) PurgeWindow(*q, hwnd);
}

// Marks the whole subtree in one hold of the lock. From then on DestroyWindow on any part of it
// returns at once, and CreateWindowExW refuses it as a parent.
void MarkDestroyingLocked(Window* w) {
  w->destroying = true;
  for (HWND c : w->children) {
    if (Window* cw = GetWindowLocked(c)) MarkDestroyingLocked(cw);
  }
}

}  // namespace

// Runs in a fixed order: owned windows, marking and hiding, focus, WM_DESTROY downwards, then
// WM_NCDESTROY and freeing upwards. Only the thread that created the window may call it.
extern "C" BOOL DestroyWindow(HWND hwnd) {
  std::vector<HWND> owned;
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    Window* w = ValidWindowLocked(hwnd);
    if (!w) return FALSE;
    if (w->thread != CurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A handler that destroys its window again during teardown gets success and starts no second
    // round.
    if (w->destroying) return TRUE;
    hwnd = w->handle;
    // Handles are collected first and destroyed after the lock is released, since each destruction
    // takes the lock and edits this list.
    for (HWND h : T().topLevel) {
      if (Window* o = GetWindowLocked(h); o && o->owner == hwnd && !o->destroying) owned.push_back(h);
    }
  }
  for (HWND o : owned) DestroyWindow(o);  // windows it owns go first
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    Window* w = GetWindowLocked(hwnd);
    // Handlers of the owned windows may have destroyed this one in the meantime.
    if (!w || w->destroying) return TRUE;
    // Must be read before WS_VISIBLE is cleared below, or the uncovered area would never be
    // repainted.
    bool shown = VisibleLocked(w);
    MarkDestroyingLocked(w);
    w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    if (shown) ExposeLocked(ScreenRectLocked(w), hwnd);  // what it covered paints again
  }
  ReleaseFocusAndActivation(hwnd);
  SendDestroy(hwnd);
  SendNcDestroyAndFree(hwnd);
  return TRUE;
}

// ---- The tree ----

extern "C" BOOL IsWindow(HWND hwnd) {
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    if (GetWindowLocked(hwnd)) return TRUE;
  }
  // Asked with the lock released, and only for handles that are not a window of this process.
  return IsRemoteWindow(hwnd) ? RemoteIsWindow(hwnd) : FALSE;
}

extern "C" HWND GetParent(HWND hwnd) {
  std::lock_guard<std::mutex> hold(WindowLock());
  Window* w = ValidWindowLocked(hwnd);
  if (!w) return nullptr;
  // The style bits choose the answer: a child gives its parent, a popup its owner, and a plain
  // top-level window null even if it has an owner.
  if (w->style & WS_CHILD) return w->parent;
  return (w->style & WS_POPUP) ? w->owner : nullptr;
}

extern "C" BOOL IsChild(HWND parent, HWND hwnd) {
  std::lock_guard<std::mutex> hold(WindowLock());
  Window* w = GetWindowLocked(hwnd);
  Window* p = GetWindowLocked(parent);
  if (!w || !p) return FALSE;
  for (Window* a = GetWindowLocked(w->parent); a; a = GetWindowLocked(a->parent)) {
    if (a == p) return TRUE;
    if (!a->parent) break;
  }
  return FALSE;
}

// Returns the previous parent, so null also comes back on success when the window was top-level;
// only the last error tells a failure apart.
extern "C" HWND SetParent(HWND child, HWND newParent) {
  std::lock_guard<std::mutex> hold(WindowLock());
  Window* w = GetWindowLocked(child);
  Window* p = newParent ? GetWindowLocked(newParent) : nullptr;
  if (!w || (newParent && !p)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (p && IsSelfOrDescendantLocked(p->handle, w->handle)) {
    SetLastError(ERROR_INVALID_PARAMETER);  // a window cannot live below itself
    return nullptr;
  }
  HWND old = w->parent;
  // Has to come before the parent changes, because the old list is found through w->parent.
  UnlinkLocked(w);
  if (p) {
    w->parent = p->handle;
    w->owner = nullptr;
    // Goes to the top of its new siblings, whereas CreateWindowExW puts a new child at the bottom.
    p->children.insert(p->children.begin(), w->handle);
  } else {
    w->parent = nullptr;
    T().topLevel.insert(T().topLevel.begin(), w->handle);
  }
  return old;
}

// Next means further down the list. With children created as A, B, C, GW_CHILD of the parent gives
// A, GW_HWNDNEXT of A gives B, and GW_HWNDNEXT of C gives null without an error.
extern "C" HWND GetWindow(HWND hwnd, UINT cmd) {
  std::lock_guard<std::mutex> hold(WindowLock());
  Window* w = ValidWindowLocked(hwnd);
  if (!w) return nullptr;
  const std::vector<HWND>& sib = SiblingsLocked(w);
  auto it = std::find(sib.begin(), sib.end(), w->handle);
  switch (cmd) {
    case GW_HWNDFIRST: return sib.empty() ? nullptr : sib.front();
    case GW_HWNDLAST: return sib.empty() ? nullptr : sib.back();
    case GW_HWNDNEXT: return (it == sib.end() || it + 1 == sib.end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV: return (it == sib.end() || it == sib.begin()) ? nullptr : *(it - 1);
    case GW_OWNER: return w->owner;
    case GW_CHILD: return w->children.empty() ? nullptr : w->children.front();
    default: SetLastError(ERROR_INVALID_GW_COMMAND); return nullptr;
  }
}

// Looks at direct children only; when several share an identifier, the topmost wins.
extern "C" HWND GetDlgItem(HWND dlg, int id) {
  std::lock_guard<std::mutex> hold(WindowLock());
  Window* w = ValidWindowLocked(dlg);
  if (!w) return nullptr;
  for (HWND c : w->children) {
    Window* cw = GetWindowLocked(c);
    if (cw && static_cast<int>(cw->id) == id) return c;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

extern "C" int GetDlgCtrlID(HWND hwnd) {
  std::lock_guard<std::mutex> hold(WindowLock());
  Window* w = ValidWindowLocked(hwnd);
  if (!w) return 0;
  // 0 for a top-level window, whose id field may hold a menu handle instead.
  return (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

extern "C" DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  std::lock_guard<std::mutex> hold(WindowLock());
  Window* w = ValidWindowLocked(hwnd);
  if (!w) return 0;
  // Windows found in this table belong to this process, so its own id is the answer. For any other
  // handle *processId is left unwritten.
  if (processId) *processId = static_cast<DWORD>(getpid());
  return w->thread;
}

// ---- FindWindowW ----

namespace gwes {
HWND FindLocalTopLevel(LPCWSTR className, LPCWSTR windowName) {
  EnsureSystemClasses();
  std::lock_guard<std::mutex> hold(WindowLock());
  WindowClass* cls = className ? FindClassLocked(className) : nullptr;
  // Without this an unknown class would leave cls null, which the loop reads as "any class".
  if (className && !cls) return nullptr;
  for (HWND h : T().topLevel) {
    Window* w = GetWindowLocked(h);
    if (!w || w->destroying || (cls && w->cls != cls)) continue;
    // Compares the stored text rather than sending WM_GETTEXT, which could not be done under the
    // lock.
    if (windowName && !SameTextIgnoringCase(w->text, windowName)) continue;
    return h;
  }
  return nullptr;
}
}  // namespace gwes

extern "C" HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  // A window of this process wins over a match elsewhere.
  if (HWND h = FindLocalTopLevel(className, windowName)) return h;
  // Not in this process: windows of the device's other processes are found through the seam.
  return g_remoteFinder ? g_remoteFinder(className, windowName) : nullptr;
}
