// Threads: CreateThread (with CREATE_SUSPENDED), ResumeThread, ExitThread, GetExitCodeThread,
// GetCurrentThreadId, GetCurrentProcessId.
//
// A thread is a detached host thread; its handle is a waitable object that becomes signalled when
// the thread ends, however it ends. Closing the handle does not stop the thread: the thread keeps
// its own reference to the object until it is done.
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>

#include "waitable.h"

namespace coredll {
namespace {

class Thread : public Waitable {
 public:
  Thread(LPTHREAD_START_ROUTINE start, void* param, bool suspended)
      : Waitable(HandleKind::Thread), start_(start), param_(param), suspends_(suspended ? 1 : 0) {}

  bool Ready(DWORD) override { return ended_; }
  bool Take(DWORD) override { return false; }

  // With WaitLock held.
  void Finish(DWORD code) {
    if (ended_) return;
    AbandonOwnedMutexes();  // before the end is seen, so a waiter for the thread finds them abandoned
    code_ = code;
    ended_ = true;
    WakeWaiters();
  }

  static void* Main(void* arg);

  LPTHREAD_START_ROUTINE start_;
  void* param_;
  DWORD suspends_;  // the suspend count; the thread runs its routine once it is 0
  DWORD id_ = 0;
  bool started_ = false;  // the new thread has published its id
  bool ended_ = false;
  DWORD code_ = STILL_ACTIVE;
  DWORD exitCode_ = 0;  // what ExitThread was given
  std::condition_variable changed;  // started_ or suspends_ changed
  std::shared_ptr<Thread> self_;    // the thread's own reference, dropped as it ends
};

thread_local Thread* t_current = nullptr;  // the object of a thread CreateThread started

void* Thread::Main(void* arg) {
  Thread* t = static_cast<Thread*>(arg);
  std::shared_ptr<Thread> self;
  {
    WaitHold hold(WaitLock());
    self = std::move(t->self_);
    t->id_ = CurrentThreadId();
    t->started_ = true;
    t->changed.notify_all();
    t->changed.wait(hold, [t] { return t->suspends_ == 0; });
  }
  t_current = t;
  // ExitThread unwinds through here: the routine's frames are gone by the time this guard runs, so
  // the thread's end is seen only after their cleanup.
  struct Unwound {
    Thread* t;
    bool returned = false;
    ~Unwound() {
      if (returned) return;
      t_current = nullptr;
      WaitHold hold(WaitLock());
      t->Finish(t->exitCode_);
    }
  } guard{t};
  DWORD code = t->start_(t->param_);
  guard.returned = true;
  t_current = nullptr;
  WaitHold hold(WaitLock());
  t->Finish(code);
  return nullptr;
}

}  // namespace
}  // namespace coredll

using namespace coredll;

extern "C" HANDLE CreateThread(LPSECURITY_ATTRIBUTES, DWORD cbStack, LPTHREAD_START_ROUTINE lpStartAddr,
                               LPVOID lpvThreadParam, DWORD fdwCreate, LPDWORD lpIDThread) {
  if (!lpStartAddr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<Thread>(lpStartAddr, lpvThreadParam, (fdwCreate & CREATE_SUSPENDED) != 0);
  HANDLE h = InsertHandle(thread);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // The device's stack size is a hint; never go below what host code needs.
  constexpr size_t kMinStack = size_t{512} * 1024;
  size_t stack = cbStack > kMinStack ? cbStack : kMinStack;
  pthread_attr_setstacksize(&attr, stack);
  thread->self_ = thread;
  pthread_t tid;
  int rc = pthread_create(&tid, &attr, &Thread::Main, thread.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    thread->self_.reset();
    RemoveHandle(h);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  {
    // The id is the new thread's own, known once it runs (even a suspended one has started).
    WaitHold hold(WaitLock());
    thread->changed.wait(hold, [&] { return thread->started_; });
  }
  if (lpIDThread) *lpIDThread = thread->id_;
  return h;
}

extern "C" DWORD ResumeThread(HANDLE hThread) {
  std::shared_ptr<Thread> thread = LookupHandle<Thread>(hThread, HandleKind::Thread);
  if (!thread) return 0xFFFFFFFF;
  WaitHold hold(WaitLock());
  DWORD previous = thread->suspends_;
  if (previous > 0 && --thread->suspends_ == 0) thread->changed.notify_all();
  return previous;
}

extern "C" void ExitThread(DWORD dwExitCode) {
  if (t_current) {
    t_current->exitCode_ = dwExitCode;  // the thread's start finishes it once unwound
  } else {
    WaitHold hold(WaitLock());
    AbandonOwnedMutexes();
  }
  // Unwinds the thread's frames (their destructors run) and ends it.
  pthread_exit(nullptr);
}

extern "C" BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  std::shared_ptr<Thread> thread = LookupHandle<Thread>(hThread, HandleKind::Thread);
  if (!thread) return FALSE;
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  WaitHold hold(WaitLock());
  *lpExitCode = thread->ended_ ? thread->code_ : STILL_ACTIVE;
  return TRUE;
}

extern "C" DWORD GetCurrentThreadId(void) { return CurrentThreadId(); }

extern "C" DWORD GetCurrentProcessId(void) { return static_cast<DWORD>(coredll::ThisProcess()); }
