// Message queues: one per thread, created on first use.
//
// Sections: the queue registry and thread end | posting | sending (same thread and across threads) |
// retrieval (GetMessageW, PeekMessageW) | DispatchMessageW, GetMessagePos, GetMessageTime.
//
// Retrieval order, as on the platform: messages sent from other threads are run first (never returned),
// then posted and input messages in arrival order, then WM_QUIT once PostQuitMessage was called and no
// posted message matches, then WM_PAINT for a window with an update region, then WM_TIMER.
#include <unistd.h>

#include <algorithm>
#include <unordered_map>

#include "gwes_internal.h"

namespace gwes {
namespace {

struct Registry {
  std::mutex lock;
  std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
};

Registry& R() {
  static auto* registry = new Registry;
  return *registry;
}

struct IdleSlot {
  std::mutex lock;
  DWORD thread = 0;
  IdleHandler handler;
};
IdleSlot& Idle() {
  static auto* slot = new IdleSlot;
  return *slot;
}

IdleHandler IdleHandlerOf(DWORD thread) {
  std::lock_guard<std::mutex> hold(Idle().lock);
  return Idle().thread == thread ? Idle().handler : IdleHandler();
}

void Complete(SentMessage& sm, LRESULT result) {
  if (!sm.sender) return;
  {
    std::lock_guard<std::mutex> hold(sm.sender->lock);
    sm.result = result;
    sm.done = true;
    sm.sender->changes++;
  }
  sm.sender->wake.notify_all();
}

// When a thread ends, its windows go with it and whoever still waits on it gets 0 as the answer.
void EndThread(const std::shared_ptr<Queue>& q) {
  std::deque<std::shared_ptr<SentMessage>> pending;
  {
    std::lock_guard<std::mutex> hold(q->lock);
    q->dead = true;
    pending.swap(q->incoming);
    q->posted.clear();
    q->timers.clear();
  }
  for (auto& sm : pending) Complete(*sm, 0);
  {
    std::lock_guard<std::mutex> hold(R().lock);
    auto it = R().queues.find(q->thread);
    if (it != R().queues.end() && it->second == q) R().queues.erase(it);
  }
  DropThreadWindows(q->thread);
}

// Windows still open when their thread ends are destroyed on that thread, with their WM_DESTROY and
// WM_NCDESTROY, so each control releases what it holds; only then does the queue go.
void DestroyThreadWindows(DWORD thread) {
  std::vector<HWND> mine;
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    mine = WindowsOfThreadLocked(thread);
  }
  for (HWND h : mine) {
    if (IsWindow(h) && !GetParent(h)) DestroyWindow(h);
  }
  for (HWND h : mine) {
    if (IsWindow(h)) DestroyWindow(h);
  }
}

struct QueueHolder {
  std::shared_ptr<Queue> queue;
  ~QueueHolder() {
    if (!queue) return;
    DestroyThreadWindows(queue->thread);
    EndThread(queue);
  }
};
thread_local QueueHolder t_queue;

bool RunOneIncoming(Queue& q) {
  std::shared_ptr<SentMessage> sm;
  {
    std::lock_guard<std::mutex> hold(q.lock);
    if (q.incoming.empty()) return false;
    sm = q.incoming.front();
    q.incoming.pop_front();
  }
  if (sm->task) {
    sm->task();
    Complete(*sm, 0);
  } else {
    Complete(*sm, CallProc(sm->hwnd, sm->msg, sm->wParam, sm->lParam));
  }
  return true;
}

// The window filter of GetMessageW/PeekMessageW: null takes everything, -1 only thread messages,
// a window takes its own messages and those of the windows below it.
const HWND kThreadOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

bool WindowMatchesLocked(HWND msgHwnd, HWND filter) {
  if (!filter) return true;
  if (filter == kThreadOnly) return msgHwnd == nullptr;
  return msgHwnd && IsSelfOrDescendantLocked(msgHwnd, filter);
}

bool RangeMatches(UINT m, UINT min, UINT max) {
  if (min == 0 && max == 0) return true;
  if (min <= max) return m >= min && m <= max;
  return m >= min || m <= max;  // a reversed range takes what lies outside the gap
}

// There is no pointer on a keypad phone: every message carries the point (0, 0).
MSG Make(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return MSG{hwnd, msg, wParam, lParam, TickNow(), POINT{}}; }

// One pass over the queue. True with *out filled when a message was found.
bool Retrieve(const std::shared_ptr<Queue>& q, MSG* out, HWND filter, UINT min, UINT max, bool remove,
              bool wait) {
  for (;;) {
    while (RunOneIncoming(*q)) {
    }
    std::unique_lock<std::mutex> wl(WindowLock());
    std::unique_lock<std::mutex> ql(q->lock);
    if (!q->incoming.empty()) continue;
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
      // A key goes to what has the focus when it is taken from the queue, not when it was pressed: keys
      // typed ahead follow the focus as it moves (down in a dialog, and the next key lands in the next field).
      if (it->input) {
        if (HWND now = q->focus ? q->focus : q->active) it->msg.hwnd = now;
      }
      if (!RangeMatches(it->msg.message, min, max) || !WindowMatchesLocked(it->msg.hwnd, filter)) continue;
      *out = it->msg;
      if (remove) {
        if (it->input) ApplyKeyMessage(*q, it->msg);
        q->posted.erase(it);
      }
      q->lastTime = out->time;
      q->lastPos = out->pt;
      return true;
    }
    if (q->quit) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, TickNow(), POINT{}};
      if (remove) q->quit = false;
      return true;
    }
    if (RangeMatches(WM_PAINT, min, max)) {
      for (HWND h : WindowsOfThreadLocked(q->thread)) {
        Window* w = GetWindowLocked(h);
        if (w->hasUpdate && !w->destroying && VisibleLocked(w) && WindowMatchesLocked(h, filter)) {
          *out = Make(h, WM_PAINT, 0, 0);
          return true;
        }
      }
    }
    uint64_t now = qrt::ClockNow();
    uint64_t next = kNever;
    if (RangeMatches(WM_TIMER, min, max)) {
      for (Timer& t : q->timers) {
        if (!WindowMatchesLocked(t.hwnd, filter)) continue;
        if (t.due <= now) {
          *out = Make(t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc));
          if (remove) t.due = now + t.elapse;
          q->lastTime = out->time;
          return true;
        }
        next = std::min(next, t.due);
      }
    }
    if (!wait) return false;
    // The screen's thread does not sleep here: the screen presents, takes its next input and comes back.
    if (IdleHandler idle = IdleHandlerOf(q->thread)) {
      ql.unlock();
      wl.unlock();
      idle(next);
      continue;
    }
    unsigned long long seen = q->changes;
    wl.unlock();
    auto changed = [&] { return q->changes != seen; };
    if (next == kNever || qrt::ManualClock()) {
      q->wake.wait(ql, changed);  // a manual clock moves only by a step, which wakes every queue
    } else {
      uint64_t ahead = next > now ? next - now : 0;
      q->wake.wait_for(ql, std::chrono::milliseconds(ahead), changed);
    }
  }
}

bool CheckFilter(HWND filter) {
  if (!filter || filter == kThreadOnly) return true;
  return CheckWindow(filter);
}

}  // namespace

std::shared_ptr<Queue> CurrentQueue() {
  if (!t_queue.queue) {
    auto q = std::make_shared<Queue>();
    q->thread = CurrentThreadId();
    {
      std::lock_guard<std::mutex> hold(R().lock);
      R().queues[q->thread] = q;
    }
    t_queue.queue = q;
  }
  return t_queue.queue;
}

void SetIdleHandler(DWORD thread, IdleHandler handler) {
  std::lock_guard<std::mutex> hold(Idle().lock);
  Idle().thread = handler ? thread : 0;
  Idle().handler = std::move(handler);
}

bool HasIdleHandler(DWORD thread) { return static_cast<bool>(IdleHandlerOf(thread)); }

uint64_t NextTimerDue() {
  std::vector<std::shared_ptr<Queue>> all;
  {
    std::lock_guard<std::mutex> hold(R().lock);
    for (auto& [id, q] : R().queues) all.push_back(q);
  }
  uint64_t next = kNever;
  for (auto& q : all) {
    std::lock_guard<std::mutex> hold(q->lock);
    for (const Timer& t : q->timers) next = std::min(next, t.due);
  }
  return next;
}

void WakeAllQueues() {
  std::vector<std::shared_ptr<Queue>> all;
  {
    std::lock_guard<std::mutex> hold(R().lock);
    for (auto& [id, q] : R().queues) all.push_back(q);
  }
  for (auto& q : all) Notify(*q);
}

bool QueueIdle(DWORD thread) {
  std::shared_ptr<Queue> q = QueueOfThread(thread);
  if (!q) return true;
  std::lock_guard<std::mutex> wl(WindowLock());
  std::lock_guard<std::mutex> ql(q->lock);
  if (!q->posted.empty() || !q->incoming.empty() || q->quit) return false;
  for (HWND h : WindowsOfThreadLocked(thread)) {
    Window* w = GetWindowLocked(h);
    if (w->hasUpdate && !w->destroying && VisibleLocked(w)) return false;
  }
  uint64_t now = qrt::ClockNow();
  for (const Timer& t : q->timers) {
    if (t.due <= now) return false;
  }
  return true;
}

std::shared_ptr<Queue> QueueOfThread(DWORD thread) {
  std::lock_guard<std::mutex> hold(R().lock);
  auto it = R().queues.find(thread);
  return it == R().queues.end() ? nullptr : it->second;
}

void Notify(Queue& q) {
  {
    std::lock_guard<std::mutex> hold(q.lock);
    q.changes++;
  }
  q.wake.notify_all();
}

bool Post(const std::shared_ptr<Queue>& q, const MSG& msg, bool input, bool front) {
  {
    std::lock_guard<std::mutex> hold(q->lock);
    if (q->dead) return false;
    if (front) {
      q->posted.push_front(QueuedMessage{msg, input});
    } else {
      q->posted.push_back(QueuedMessage{msg, input});
    }
    q->changes++;
  }
  q->wake.notify_all();
  return true;
}

void RunOnThread(const std::shared_ptr<Queue>& q, std::function<void()> task) {
  if (q->thread == CurrentThreadId()) {
    task();
    return;
  }
  auto sm = std::make_shared<SentMessage>();
  sm->task = std::move(task);
  {
    std::lock_guard<std::mutex> hold(q->lock);
    if (q->dead) return;
    q->incoming.push_back(sm);
    q->changes++;
  }
  q->wake.notify_all();
}

void PurgeWindow(Queue& q, HWND hwnd) {
  std::lock_guard<std::mutex> hold(q.lock);
  q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(),
                                [hwnd](const QueuedMessage& m) { return m.msg.hwnd == hwnd; }),
                 q.posted.end());
  q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(), [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
                 q.timers.end());
}

LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = ProcOf(hwnd);
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

}  // namespace gwes

using namespace gwes;

// ---- Posting ----

extern "C" BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Queue> q;
  if (!hwnd) {
    q = CurrentQueue();  // no window: a message for this thread
  } else {
    std::lock_guard<std::mutex> hold(WindowLock());
    Window* w = GetWindowLocked(hwnd);
    if (w) q = w->queue;
  }
  if (!q || !Post(q, Make(hwnd, msg, wParam, lParam), false)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL PostThreadMessageW(DWORD thread, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Queue> q = QueueOfThread(thread);
  if (!q || !Post(q, Make(nullptr, msg, wParam, lParam), false)) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return TRUE;
}

extern "C" void PostQuitMessage(int exitCode) {
  std::shared_ptr<Queue> q = CurrentQueue();
  {
    std::lock_guard<std::mutex> hold(q->lock);
    q->quit = true;
    q->quitCode = exitCode;
    q->changes++;
  }
  q->wake.notify_all();
}

// ---- Sending ----

extern "C" LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Queue> target;
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    Window* w = GetWindowLocked(hwnd);
    if (w) target = w->queue;
  }
  if (!target) {
    if (IsRemoteWindow(hwnd)) return SendToRemote(hwnd, msg, wParam, lParam);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (target->thread == CurrentThreadId()) return CallProc(hwnd, msg, wParam, lParam);

  // Another thread's window: queue it there and wait, still running what others send to us, so two
  // threads sending to each other cannot lock each other out.
  std::shared_ptr<Queue> me = CurrentQueue();
  auto sm = std::make_shared<SentMessage>();
  sm->hwnd = hwnd;
  sm->msg = msg;
  sm->wParam = wParam;
  sm->lParam = lParam;
  sm->sender = me;
  {
    std::lock_guard<std::mutex> hold(target->lock);
    if (target->dead) return 0;
    target->incoming.push_back(sm);
    target->changes++;
  }
  target->wake.notify_all();
  for (;;) {
    while (RunOneIncoming(*me)) {
    }
    std::unique_lock<std::mutex> ql(me->lock);
    if (sm->done) return sm->result;
    if (!me->incoming.empty()) continue;
    me->wake.wait(ql, [&] { return sm->done || !me->incoming.empty(); });
    if (sm->done) return sm->result;
  }
}

void gwes::RunSentToThisThread() {
  std::shared_ptr<Queue> me = CurrentQueue();
  while (RunOneIncoming(*me)) {
  }
}

// ---- Retrieval ----

extern "C" BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT min, UINT max) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (!CheckFilter(hwnd)) return -1;
  Retrieve(CurrentQueue(), msg, hwnd, min, max, true, true);
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

extern "C" BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT min, UINT max, UINT flags) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!CheckFilter(hwnd)) return FALSE;
  return Retrieve(CurrentQueue(), msg, hwnd, min, max, (flags & PM_REMOVE) != 0, false) ? TRUE : FALSE;
}

// ---- Dispatch ----

extern "C" LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    // Only a procedure that SetTimer registered is called: a posted WM_TIMER cannot jump anywhere.
    std::shared_ptr<Queue> q = CurrentQueue();
    TIMERPROC proc = nullptr;
    {
      std::lock_guard<std::mutex> hold(q->lock);
      for (const Timer& t : q->timers) {
        if (t.hwnd == msg->hwnd && t.id == msg->wParam && reinterpret_cast<LPARAM>(t.proc) == msg->lParam) {
          proc = t.proc;
        }
      }
    }
    if (proc) {
      proc(msg->hwnd, WM_TIMER, msg->wParam, TickNow());
      return 0;
    }
  }
  if (!msg->hwnd) return 0;
  if (!CheckWindow(msg->hwnd)) return 0;
  return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

extern "C" DWORD GetMessagePos(void) {
  std::shared_ptr<Queue> q = CurrentQueue();
  std::lock_guard<std::mutex> hold(q->lock);
  return static_cast<DWORD>(MAKELONG(q->lastPos.x, q->lastPos.y));
}

extern "C" LONG GetMessageTime(void) {
  std::shared_ptr<Queue> q = CurrentQueue();
  std::lock_guard<std::mutex> hold(q->lock);
  return static_cast<LONG>(q->lastTime);
}
