// Waits: WaitForSingleObject and WaitForMultipleObjects over any mixture of waitable objects.
//
//   Lock      the one lock over waitable state, and what fork does to it
//   Waiters   the list of sleeping waits, oldest first, and how a wait completes
//   Calls     WaitForSingleObject, WaitForMultipleObjects
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <new>
#include <vector>

#include "waitable.h"

namespace coredll {
namespace {

// ---- Lock ----

std::mutex* g_lock = new std::mutex;  // never destroyed: threads may still wait while statics end

// The waiters live on the stacks of their threads; the list is intrusive so that a forked child can
// forget the waits of threads it does not have without touching the heap.
struct Waiter {
  const std::shared_ptr<Waitable>* objects;
  DWORD count;
  bool all;
  DWORD tid;
  DWORD result;
  bool done = false;
  bool blockedOutside = false;  // met a mutex that another process holds
  std::condition_variable wake;
  Waiter* prev = nullptr;
  Waiter* next = nullptr;
};
Waiter* g_first = nullptr;
Waiter* g_last = nullptr;
unsigned g_forks = 0;  // forks this process came through as the child

void ForkPrepare() { g_lock->lock(); }
void ForkParent() { g_lock->unlock(); }
void ForkChild() {
  ++g_forks;
  g_first = g_last = nullptr;
  g_lock->unlock();
}
[[maybe_unused]] const bool g_atfork = (pthread_atfork(ForkPrepare, ForkParent, ForkChild), true);

// ---- Waiters ----

void Enter(Waiter& w) {
  w.prev = g_last;
  if (g_last) g_last->next = &w;
  else g_first = &w;
  g_last = &w;
}

void Leave(Waiter& w) {
  if (w.prev) w.prev->next = w.next;
  else if (g_first == &w) g_first = w.next;
  if (w.next) w.next->prev = w.prev;
  else if (g_last == &w) g_last = w.prev;
  w.prev = w.next = nullptr;
}

// With the lock held: completes the wait when it can complete now, setting w.result.
bool TryComplete(Waiter& w) {
  w.blockedOutside = false;
  if (!w.all) {
    for (DWORD i = 0; i < w.count; ++i) {
      Waitable& o = *w.objects[i];
      if (!o.Ready(w.tid)) continue;
      if (!o.ClaimOutside(w.tid)) {
        w.blockedOutside = true;
        continue;
      }
      w.result = (o.Take(w.tid) ? WAIT_ABANDONED : WAIT_OBJECT_0) + i;
      return true;
    }
    return false;
  }
  for (DWORD i = 0; i < w.count; ++i)
    if (!w.objects[i]->Ready(w.tid)) return false;
  for (DWORD i = 0; i < w.count; ++i) {
    if (w.objects[i]->ClaimOutside(w.tid)) continue;
    for (DWORD j = 0; j < i; ++j) w.objects[j]->UndoClaim();
    w.blockedOutside = true;
    return false;
  }
  // Every object is taken at once; an abandoned mutex among them is reported by its index.
  DWORD abandoned = MAXIMUM_WAIT_OBJECTS;
  for (DWORD i = 0; i < w.count; ++i)
    if (w.objects[i]->Take(w.tid) && abandoned == MAXIMUM_WAIT_OBJECTS) abandoned = i;
  w.result = abandoned == MAXIMUM_WAIT_OBJECTS ? WAIT_OBJECT_0 : WAIT_ABANDONED + abandoned;
  return true;
}

DWORD Wait(const std::shared_ptr<Waitable>* objects, DWORD count, bool all, DWORD ms) {
  Waiter w;
  w.objects = objects;
  w.count = count;
  w.all = all;
  w.tid = CurrentThreadId();
  WaitHold hold(*g_lock);
  if (TryComplete(w)) return w.result;
  if (ms == 0) return WAIT_TIMEOUT;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  constexpr auto kOutsideRetry = std::chrono::milliseconds(10);
  Enter(w);
  while (!w.done) {
    if (w.blockedOutside) {
      // Another process's release is heard by looking again.
      auto until = Clock::now() + kOutsideRetry;
      if (ms != INFINITE && deadline < until) until = deadline;
      w.wake.wait_until(hold, until);
      if (w.done) break;
      if (TryComplete(w)) {
        w.done = true;
        break;
      }
    } else if (ms == INFINITE) {
      w.wake.wait(hold);
    } else {
      w.wake.wait_until(hold, deadline);
    }
    if (!w.done && ms != INFINITE && Clock::now() >= deadline) break;
  }
  Leave(w);
  return w.done ? w.result : WAIT_TIMEOUT;
}

DWORD Fail(DWORD error) {
  SetLastError(error);
  return WAIT_FAILED;
}

}  // namespace

std::mutex& WaitLock() { return *g_lock; }

void WakeWaiters() {
  for (Waiter* w = g_first; w;) {
    Waiter* next = w->next;
    if (!w->done && TryComplete(*w)) {
      w->done = true;
      Leave(*w);
      w->wake.notify_one();
    }
    w = next;
  }
}

std::shared_ptr<Waitable> LookupWaitable(HANDLE handle) {
  std::shared_ptr<Waitable> object = std::dynamic_pointer_cast<Waitable>(FindHandle(handle));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

DWORD CurrentThreadId() {
  // Cached per thread; a forked child's thread has a new id, so the cache remembers its fork.
  thread_local unsigned forks = ~0u;
  thread_local DWORD tid = 0;
  if (forks != g_forks) {
    forks = g_forks;
    tid = static_cast<DWORD>(syscall(SYS_gettid));
  }
  return tid;
}

}  // namespace coredll

extern "C" DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  std::shared_ptr<coredll::Waitable> object = coredll::LookupWaitable(hHandle);
  if (!object) return WAIT_FAILED;
  return coredll::Wait(&object, 1, false, dwMilliseconds);
}

extern "C" DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL fWaitAll,
                                        DWORD dwMilliseconds) {
  using coredll::Fail;
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) return Fail(ERROR_INVALID_PARAMETER);
  std::shared_ptr<coredll::Waitable> objects[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < nCount; ++i) {
    objects[i] = coredll::LookupWaitable(lpHandles[i]);
    if (!objects[i]) return WAIT_FAILED;
  }
  if (fWaitAll) {
    // One object twice in a wait for all would have to be taken twice at once.
    for (DWORD i = 0; i < nCount; ++i)
      for (DWORD j = i + 1; j < nCount; ++j)
        if (objects[i] == objects[j]) return Fail(ERROR_INVALID_PARAMETER);
  }
  return coredll::Wait(objects, nCount, fWaitAll != FALSE, dwMilliseconds);
}
