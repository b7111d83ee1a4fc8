// Timers: SetTimer and KillTimer. A timer belongs to the queue of its window's thread (or of the calling
// thread for a timer without a window); WM_TIMER is made by GetMessageW/PeekMessageW when a timer is due
// and nothing else is waiting, so timers never pile up messages.
#include <algorithm>

#include "gwes_internal.h"

using namespace gwes;

extern "C" UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  std::shared_ptr<Queue> q;
  if (hwnd) {
    std::lock_guard<std::mutex> hold(WindowLock());
    Window* w = ValidWindowLocked(hwnd);
    if (!w) return 0;
    if (w->thread != CurrentThreadId()) {  // the window must be the caller's own
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    q = w->queue;
  } else {
    q = CurrentQueue();
  }
  elapse = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, 0x7FFFFFFF);
  uint64_t due = qrt::ClockNow() + elapse;
  UINT_PTR result;
  {
    std::lock_guard<std::mutex> hold(q->lock);
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id && (hwnd || id); });
    if (it != q->timers.end()) {
      it->elapse = elapse;
      it->proc = proc;
      it->due = due;
    } else {
      if (!hwnd) {  // a thread timer gets an identifier of its own
        do {
          id = q->nextTimerId++;
          if (q->nextTimerId > 0x7FFF) q->nextTimerId = 1;
        } while (std::any_of(q->timers.begin(), q->timers.end(),
                             [&](const Timer& t) { return !t.hwnd && t.id == id; }));
      }
      q->timers.push_back(Timer{hwnd, id, elapse, proc, due});
    }
    result = hwnd ? (id ? id : 1) : id;
    q->changes++;
  }
  q->wake.notify_all();
  return result;
}

extern "C" BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::shared_ptr<Queue> q;
  if (hwnd) {
    std::lock_guard<std::mutex> hold(WindowLock());
    Window* w = ValidWindowLocked(hwnd);
    if (!w) return FALSE;
    q = w->queue;
  } else {
    q = CurrentQueue();
  }
  std::lock_guard<std::mutex> hold(q->lock);
  auto it = std::find_if(q->timers.begin(), q->timers.end(),
                         [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == q->timers.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  q->timers.erase(it);
  return TRUE;
}
