// What every waitable kernel object shares: events, mutexes, threads and change notifications.
//
// All their signal state is guarded by one process-wide lock (WaitLock). A waiting thread enters
// itself in a list of waiters and sleeps on its own condition variable; whoever changes an object
// calls WakeWaiters, which walks the waiters oldest first and hands each one whose wait can now
// complete its objects (consuming an auto-reset event, taking a mutex) before waking it. So an
// auto-reset event releases exactly one waiter, PulseEvent reaches exactly the threads waiting at
// that moment, and no one polls. The one exception is a named mutex held by another process of the
// device: no one in this process hears its release, so a waiter that met one looks again every few
// milliseconds.
#pragma once
#include <mutex>

#include "handles.h"
#include "winbase.h"

namespace coredll {

// The lock over every waitable object's state. Held across fork (pthread_atfork), so a child never
// starts with it taken by a thread it does not have.
std::mutex& WaitLock();
using WaitHold = std::unique_lock<std::mutex>;

class Waitable : public KernelObject {
 public:
  using KernelObject::KernelObject;
  // All of these run with WaitLock held and must not block.
  // Whether a wait by thread `tid` could have the object now.
  virtual bool Ready(DWORD tid) = 0;
  // The object's part of a completed wait (after Ready, and ClaimOutside for every object of the
  // wait succeeded). True when the object was an abandoned mutex.
  virtual bool Take(DWORD tid) = 0;
  // The part of taking that concerns other processes (a device-wide mutex). False when another
  // process has it; UndoClaim gives back a claim whose wait did not complete after all.
  virtual bool ClaimOutside(DWORD /*tid*/) { return true; }
  virtual void UndoClaim() {}
};

// With WaitLock held: completes the waits that the latest change made possible.
void WakeWaiters();

// The waitable object behind a handle, or null with ERROR_INVALID_HANDLE.
std::shared_ptr<Waitable> LookupWaitable(HANDLE handle);

// The calling thread's id (the host's thread id: unique among the live threads of the host).
DWORD CurrentThreadId();

// With WaitLock held: abandons every mutex the calling thread still owns (its end is near).
void AbandonOwnedMutexes();

}  // namespace coredll
