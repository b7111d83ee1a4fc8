// Critical sections: recursive locks owned by one thread at a time.
//
// The record's hCrit holds the host lock; OwnerThread and LockCount show the owner's thread id and
// its depth, as the device keeps them, for whoever looks in a debugger. A record that was zeroed
// but never initialised still works: its first use makes the lock.
#include <pthread.h>

#include <atomic>
#include <new>

#include "waitable.h"

namespace {

struct HostLock {
  pthread_mutex_t mutex;
  HostLock() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  ~HostLock() { pthread_mutex_destroy(&mutex); }
};

std::atomic_ref<HANDLE> Slot(LPCRITICAL_SECTION cs) { return std::atomic_ref<HANDLE>(cs->hCrit); }

HostLock* LockOf(LPCRITICAL_SECTION cs) {
  HANDLE h = Slot(cs).load(std::memory_order_acquire);
  if (h) return static_cast<HostLock*>(h);
  HostLock* made = new (std::nothrow) HostLock;
  if (!made) return nullptr;
  HANDLE expected = nullptr;
  if (!Slot(cs).compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
    delete made;  // another thread made it first
    return static_cast<HostLock*>(expected);
  }
  return made;
}

HANDLE OwnerValue() { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(coredll::CurrentThreadId())); }

void Entered(LPCRITICAL_SECTION cs) {
  cs->OwnerThread = OwnerValue();
  ++cs->LockCount;
}

}  // namespace

extern "C" void InitializeCriticalSection(LPCRITICAL_SECTION lpcs) {
  if (!lpcs) return;
  lpcs->LockCount = 0;
  lpcs->OwnerThread = nullptr;
  lpcs->needtrap = 0;
  lpcs->dwContentions = 0;
  lpcs->hCrit = new (std::nothrow) HostLock;  // null on no memory: the first use tries again
}

extern "C" void DeleteCriticalSection(LPCRITICAL_SECTION lpcs) {
  if (!lpcs) return;
  delete static_cast<HostLock*>(Slot(lpcs).exchange(nullptr));
  lpcs->LockCount = 0;
  lpcs->OwnerThread = nullptr;
}

extern "C" void EnterCriticalSection(LPCRITICAL_SECTION lpcs) {
  HostLock* lock = lpcs ? LockOf(lpcs) : nullptr;
  if (!lock) return;
  if (pthread_mutex_trylock(&lock->mutex) != 0) {
    __atomic_add_fetch(&lpcs->dwContentions, 1, __ATOMIC_RELAXED);
    pthread_mutex_lock(&lock->mutex);
  }
  Entered(lpcs);
}

extern "C" BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpcs) {
  HostLock* lock = lpcs ? LockOf(lpcs) : nullptr;
  if (!lock || pthread_mutex_trylock(&lock->mutex) != 0) return FALSE;
  Entered(lpcs);
  return TRUE;
}

extern "C" void LeaveCriticalSection(LPCRITICAL_SECTION lpcs) {
  HostLock* lock = lpcs ? static_cast<HostLock*>(Slot(lpcs).load(std::memory_order_acquire)) : nullptr;
  // Leaving a section the caller does not hold would release another thread's: ignored.
  if (!lock || lpcs->LockCount == 0 || lpcs->OwnerThread != OwnerValue()) return;
  if (--lpcs->LockCount == 0) lpcs->OwnerThread = nullptr;
  pthread_mutex_unlock(&lock->mutex);
}
