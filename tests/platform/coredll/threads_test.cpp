// Threads, events, mutexes, waits, critical sections and the Interlocked functions.
//
// No test measures time: a wait that must not complete is given a short time-out and must report
// WAIT_TIMEOUT; a wait that must complete is given INFINITE or a generous bound.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qtest.h"
#include "windows.h"

namespace {

using Threads = qtest::DeviceTest;

// A passing test spends the whole 50 ms of each kShort wait, while a kLong wait returns once the
// object is signalled and uses its 10 seconds only on failure. Lengthening kShort therefore slows
// every run; lengthening kLong does not.
constexpr DWORD kShort = 50;      // for waits that must time out
constexpr DWORD kLong = 10000;    // for waits that must complete

// Runs fn on a new thread (CreateThread) and returns its handle.
template <class F>
HANDLE Spawn(F fn, DWORD flags = 0, DWORD* id = nullptr) {
  // The callable lives on the heap because Spawn may return before the new thread reads it. Only
  // the callable itself is moved there: whatever a lambda captured by reference still belongs to
  // the caller, who must see the thread finish with those locals before they go out of scope.
  auto* heap = new F(std::move(fn));
  // The start routine captures nothing, so it converts to the plain function pointer CreateThread
  // takes. It knows F from the template, and the object travels through the void pointer.
  HANDLE h = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        std::unique_ptr<F> f(static_cast<F*>(p));  // freed by ExitThread's unwinding too
        return (*f)();
      },
      heap, flags, id);
  // Without a thread nobody else will free the callable. Once a thread exists it owns the object,
  // so deleting it here as well would free it twice.
  if (!h) delete heap;
  return h;
}

// Waits for the thread's end, closes the handle and returns the exit code, so the caller must not
// use or close the handle afterwards. A time-out is recorded as a failed expectation and does not
// stop the function.
DWORD Join(HANDLE thread) {
  EXPECT_EQ(WaitForSingleObject(thread, kLong), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  CloseHandle(thread);
  return code;
}

// ---- Events ----

TEST_F(Threads, EventStates) {
  enum Op { None, Set, Reset, Pulse };
  struct Row {
    const char* name;
    bool manual, initial;
    Op op;
    // The first wait tells whether the event was set, the second whether the first one consumed
    // the signal: an auto-reset event gives WAIT_OBJECT_0 then WAIT_TIMEOUT, a manual one
    // WAIT_OBJECT_0 twice.
    DWORD first, second;  // two successive waits with no time-out
  } rows[] = {
      {"auto, set initially: one wait takes it", false, true, None, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {"manual, set initially: stays set", true, true, None, WAIT_OBJECT_0, WAIT_OBJECT_0},
      {"auto, SetEvent", false, false, Set, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {"manual, SetEvent", true, false, Set, WAIT_OBJECT_0, WAIT_OBJECT_0},
      {"manual, set then ResetEvent", true, true, Reset, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {"auto, set then ResetEvent", false, true, Reset, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {"manual, PulseEvent with no waiter", true, false, Pulse, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {"auto, PulseEvent with no waiter", false, false, Pulse, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {"manual, unset", true, false, None, WAIT_TIMEOUT, WAIT_TIMEOUT},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    HANDLE e = CreateEventW(nullptr, r.manual, r.initial, nullptr);
    ASSERT_NE(e, nullptr);
    // Stays TRUE for the rows with no operation, so the check below holds for them too.
    BOOL done = TRUE;
    if (r.op == Set) done = SetEvent(e);
    if (r.op == Reset) done = ResetEvent(e);
    if (r.op == Pulse) done = PulseEvent(e);
    EXPECT_TRUE(done);
    EXPECT_EQ(WaitForSingleObject(e, 0), r.first);
    EXPECT_EQ(WaitForSingleObject(e, 0), r.second);
    EXPECT_TRUE(CloseHandle(e));
  }
}

// Each waiter passes the event and counts itself; an auto-reset SetEvent lets exactly one through.
TEST_F(Threads, AutoResetReleasesOneWaiterManualReleasesAll) {
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual" : "auto");
    HANDLE e = CreateEventW(nullptr, manual, FALSE, nullptr);
    LONG passed = 0;
    std::vector<HANDLE> waiters;
    for (int i = 0; i < 4; ++i)
      waiters.push_back(Spawn([&] {
        if (WaitForSingleObject(e, INFINITE) != WAIT_OBJECT_0) return DWORD{1};
        InterlockedIncrement(&passed);
        return DWORD{0};
      }));
    // The waiters need not have reached their wait yet: the event stays set until a wait takes it,
    // or for good if it is manual, so a thread that arrives late still passes.
    EXPECT_TRUE(SetEvent(e));
    if (manual) {
      EXPECT_EQ(WaitForMultipleObjects(4, waiters.data(), TRUE, kLong), WAIT_OBJECT_0);
      EXPECT_EQ(passed, 4);
    } else {
      // WAIT_OBJECT_0 is 0, so the result is directly the index of a thread that ended. A time-out
      // would be 258 and fail the bound of 4 below, before it could be used as an iterator offset.
      DWORD first = WaitForMultipleObjects(4, waiters.data(), FALSE, kLong);
      ASSERT_LT(first, 4u);
      // A copy, because the full list is still needed to join all four threads at the end.
      std::vector<HANDLE> rest = waiters;
      rest.erase(rest.begin() + first);
      EXPECT_EQ(WaitForMultipleObjects(3, rest.data(), FALSE, kShort), WAIT_TIMEOUT);
      EXPECT_EQ(passed, 1);
      EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT) << "the one waiter consumed the signal";
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(SetEvent(e));
    }
    for (HANDLE w : waiters) EXPECT_EQ(Join(w), 0u);
    EXPECT_EQ(passed, 4);
    CloseHandle(e);
  }
}

// A pulse reaches only the threads waiting at that moment: for an auto-reset event at most one of
// them, and it never leaves the event set. Pulsing until every waiter passed needs no timing.
TEST_F(Threads, PulseEventReleasesOnlyCurrentWaiters) {
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual" : "auto");
    HANDLE e = CreateEventW(nullptr, manual, FALSE, nullptr);
    LONG passed = 0;
    std::vector<HANDLE> waiters;
    for (int i = 0; i < 3; ++i)
      waiters.push_back(Spawn([&] {
        WaitForSingleObject(e, INFINITE);
        InterlockedIncrement(&passed);
        return DWORD{0};
      }));
    LONG pulses = 0;
    // The 5 ms wait both detects that all three threads have ended and gives them time to enter
    // their own wait. A pulse sent while nobody waits is lost, so the loop simply sends another.
    while (WaitForMultipleObjects(3, waiters.data(), TRUE, 5) == WAIT_TIMEOUT) {
      // Bounds the loop, so that a pulse that never releases anybody fails the test and does not
      // hang it.
      ASSERT_LT(pulses, 100000);
      EXPECT_TRUE(PulseEvent(e));
      ++pulses;
      if (!manual) {
        // An auto-reset pulse frees at most one thread, so after two pulses no more than two can
        // have passed. A manual pulse may free all three at once, which is why this is checked for
        // auto-reset only.
        EXPECT_LE(passed, pulses);
      }
    }
    EXPECT_EQ(passed, 3);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT) << "a pulse leaves the event unset";
    for (HANDLE w : waiters) CloseHandle(w);
    CloseHandle(e);
  }
}

TEST_F(Threads, NamedEventIsOneObject) {
  // The odd starting value shows that a successful creation writes ERROR_SUCCESS itself and does
  // not just leave the last error alone.
  SetLastError(1234);
  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, TEXT("Quillet.TestEvent"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE b = CreateEventW(nullptr, FALSE, TRUE, TEXT("Quillet.TestEvent"));  // its flags are ignored
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // The second call asked for an event that is set, but the object keeps the unset state of its
  // first creation.
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(a));
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0) << "manual reset, as first created";
  // A mutex cannot take an event's name.
  SetLastError(0);
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, TEXT("Quillet.TestEvent")), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // Both handles have to go, since each of them keeps the one object, and so its name, alive.
  CloseHandle(a);
  CloseHandle(b);
  // Once every handle is closed, the name is free again.
  HANDLE c = CreateEventW(nullptr, FALSE, FALSE, TEXT("Quillet.TestEvent"));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(c);
}

// ---- Waits ----

TEST_F(Threads, WaitAnyReportsLowestSignalledIndex) {
  HANDLE ended = Spawn([] { return DWORD{7}; });
  // The thread must have ended before the table runs, because its rows count on this handle being
  // signalled.
  ASSERT_EQ(WaitForSingleObject(ended, kLong), WAIT_OBJECT_0);
  HANDLE unset = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE autoSet = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE freeMutex = CreateMutexW(nullptr, FALSE, nullptr);
  HANDLE held = CreateMutexW(nullptr, FALSE, nullptr);
  HANDLE holder = Spawn([&] {
    WaitForSingleObject(held, INFINITE);
    return DWORD{0};  // ends owning it: abandoned
  });
  // Waiting for the holder's end guarantees that the mutex is already abandoned when the rows
  // below use it.
  ASSERT_EQ(WaitForSingleObject(holder, kLong), WAIT_OBJECT_0);
  struct Row {
    const char* name;
    std::vector<HANDLE> handles;
    DWORD result;
  } rows[] = {
      {"ended thread after an unset event", {unset, ended, autoSet}, WAIT_OBJECT_0 + 1},
      {"auto-reset event first", {autoSet, ended}, WAIT_OBJECT_0},
      {"auto-reset event was consumed", {unset, autoSet, freeMutex}, WAIT_OBJECT_0 + 2},
      {"abandoned mutex", {unset, held, ended}, WAIT_ABANDONED + 1},
      {"the mutex is ours now, recursively", {held}, WAIT_OBJECT_0},
      {"nothing signalled", {unset}, WAIT_TIMEOUT},
  };
  // The rows depend on their order, as each wait takes only the object it reports. Row one reports
  // index 1 and leaves autoSet alone; row two consumes autoSet; row three therefore passes over it
  // and takes freeMutex at index 2; row four takes the abandoned mutex, and row five takes it a
  // second time.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(r.handles.size()), r.handles.data(), FALSE, 0), r.result);
  }
  // The releases match what the rows took: freeMutex once, held twice. One release more must fail.
  EXPECT_TRUE(ReleaseMutex(freeMutex));
  EXPECT_TRUE(ReleaseMutex(held));
  EXPECT_TRUE(ReleaseMutex(held));
  EXPECT_FALSE(ReleaseMutex(held));
  for (HANDLE h : {ended, unset, autoSet, freeMutex, held, holder}) CloseHandle(h);
}

TEST_F(Threads, WaitAllTakesEverythingOrNothing) {
  HANDLE manual = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE autoSet = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE autoUnset = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  HANDLE all[] = {manual, autoSet, mutex, autoUnset};
  EXPECT_EQ(WaitForMultipleObjects(4, all, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects(4, all, TRUE, kShort), WAIT_TIMEOUT);
  // The failed waits took nothing.
  HANDLE other = Spawn([&] { return WaitForSingleObject(mutex, 0) == WAIT_OBJECT_0 ? DWORD{0} : DWORD{1}; });
  EXPECT_EQ(Join(other), 0u) << "the mutex was left free";  // (and abandoned by that thread's end)
  // The helper thread took the mutex and ended without releasing it. The abandoned result still
  // grants ownership, so a release has to follow.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex));
  // The wait completes when another thread sets the last object.
  HANDLE setter = Spawn([&] { return SetEvent(autoUnset) ? DWORD{0} : DWORD{1}; });
  // This can complete only if the two failed waits left autoSet set: nothing sets it again, so had
  // either of them consumed it, this wait would time out.
  EXPECT_EQ(WaitForMultipleObjects(4, all, TRUE, kLong), WAIT_OBJECT_0);
  EXPECT_EQ(Join(setter), 0u);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoSet, 0), WAIT_TIMEOUT) << "consumed by the wait";
  EXPECT_EQ(WaitForSingleObject(autoUnset, 0), WAIT_TIMEOUT) << "consumed by the wait";
  EXPECT_TRUE(ReleaseMutex(mutex)) << "owned through the wait";
  // The completed wait took the mutex exactly once, so a second release is refused.
  EXPECT_FALSE(ReleaseMutex(mutex));
  for (HANDLE h : all) CloseHandle(h);
}

TEST_F(Threads, BadArgumentsFail) {
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  HANDLE file = CreateFileW(TEXT("\\My Documents\\w.txt"), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // Every entry is a signalled event, so a wait that looked at the handles before their number
  // would succeed at index 0.
  std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, event);
  struct Row {
    const char* name;
    std::vector<HANDLE> handles;
    BOOL all;
    DWORD error;
  } rows[] = {
      {"null handle", {nullptr}, FALSE, ERROR_INVALID_HANDLE},
      {"INVALID_HANDLE_VALUE", {INVALID_HANDLE_VALUE}, FALSE, ERROR_INVALID_HANDLE},
      {"closed handle", {closed}, FALSE, ERROR_INVALID_HANDLE},
      {"a file is not waitable", {file}, FALSE, ERROR_INVALID_HANDLE},
      {"one bad among good ones", {event, closed}, FALSE, ERROR_INVALID_HANDLE},
      {"no handles", {}, FALSE, ERROR_INVALID_PARAMETER},
      {"too many handles", many, FALSE, ERROR_INVALID_PARAMETER},
      {"one object twice in a wait for all", {mutex, event, mutex}, TRUE, ERROR_INVALID_PARAMETER},
  };
  // In the row with one bad handle the good event comes first and is set, yet the call must fail:
  // a signalled object does not hide an invalid handle after it.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(r.handles.size()), r.handles.data(), r.all, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), r.error);
    // Rows with exactly one handle are repeated through WaitForSingleObject, which must report the
    // same error. The other rows have no counterpart there.
    if (r.handles.size() == 1) {
      SetLastError(0);
      EXPECT_EQ(WaitForSingleObject(r.handles[0], 0), WAIT_FAILED);
      EXPECT_EQ(GetLastError(), r.error);
    }
  }
  SetLastError(0);
  // The mutex was free throughout, so this thread would own it if the row that lists it twice had
  // taken it before failing.
  EXPECT_FALSE(ReleaseMutex(mutex)) << "no failed wait took the mutex";
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  // Each call refuses a handle of another kind.
  DWORD code = 99;
  SetLastError(0);
  EXPECT_FALSE(SetEvent(mutex));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_FALSE(ReleaseMutex(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_FALSE(GetExitCodeThread(event, &code));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // A failed call leaves the output variable as it was, here the 99 it started with.
  EXPECT_EQ(code, 99u);
  // ResumeThread normally returns a suspend count, so failure is reported as all bits set and not
  // as zero.
  EXPECT_EQ(ResumeThread(event), 0xFFFFFFFFu);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(file);
  CloseHandle(event);
  CloseHandle(mutex);
}

// ---- Threads ----

struct Flag {
  bool* set;
  // Runs on a normal scope exit and during stack unwinding, but not if a thread is ended without
  // unwinding. The pointed-to bool must outlive this object.
  ~Flag() { *set = true; }
};

TEST_F(Threads, ExitCodesAndTheEndSignal) {
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD insideId = 0;
  DWORD reportedId = 0;
  HANDLE t = Spawn(
      [&] {
        // Written before the gate and read by the test only after the thread has ended, so the two
        // accesses cannot overlap.
        insideId = GetCurrentThreadId();
        WaitForSingleObject(gate, INFINITE);
        return DWORD{42};
      },
      0, &reportedId);
  ASSERT_NE(t, nullptr);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  // The thread is held at the gate, so it cannot have ended yet and the code is still the
  // placeholder for a running thread.
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(t, kShort), WAIT_TIMEOUT);
  SetEvent(gate);
  EXPECT_EQ(WaitForSingleObject(t, kLong), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0) << "an ended thread stays signalled";
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(insideId, reportedId);
  EXPECT_NE(reportedId, GetCurrentThreadId());
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
  // A forked child has an id of its own, though the parent's was asked for before the fork.
  pid_t child = fork();
  // The child leaves through _exit so that it does not run on into the rest of the test or the
  // parent's exit handlers. It reports through its exit status, 0 meaning that the ids agree.
  if (child == 0) _exit(GetCurrentProcessId() == static_cast<DWORD>(getpid()) ? 0 : 1);
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  SetLastError(0);
  EXPECT_FALSE(GetExitCodeThread(t, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CloseHandle(t);
  CloseHandle(gate);
}

TEST_F(Threads, ExitThreadUnwindsAndSetsTheCode) {
  bool unwound = false;
  HANDLE t = Spawn([&] {
    Flag flag{&unwound};
    ExitThread(9);
    // This line also gives the lambda its DWORD return type; without it the lambda would return
    // void and Spawn could not return its result.
    return DWORD{1};  // never reached
  });
  EXPECT_EQ(Join(t), 9u);
  EXPECT_TRUE(unwound);
}

TEST_F(Threads, SuspendedThreadRunsOnlyAfterResume) {
  LONG ran = 0;
  HANDLE t = Spawn([&] { return static_cast<DWORD>(InterlockedIncrement(&ran)); }, CREATE_SUSPENDED);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, kShort), WAIT_TIMEOUT);
  EXPECT_EQ(ran, 0);
  // The result is the suspend count before the call: 1 for a thread created suspended, which this
  // call lets run.
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(t, kLong), WAIT_OBJECT_0);
  EXPECT_EQ(ResumeThread(t), 0u) << "not suspended";
  // The exit code is the value InterlockedIncrement returned, so 1 means that the body ran exactly
  // once.
  EXPECT_EQ(Join(t), 1u);
}

TEST_F(Threads, ClosingTheHandleDoesNotStopTheThread) {
  HANDLE gate = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE t = Spawn([&] {
    WaitForSingleObject(gate, INFINITE);
    SetEvent(done);
    return DWORD{0};
  });
  EXPECT_TRUE(CloseHandle(t));
  // No handle is created after the close, so the old value cannot have come to name another
  // object.
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_FAILED);
  SetEvent(gate);
  // With its handle closed the thread cannot be joined. This signal is enough, because the thread
  // touches none of the captured locals after setting the event.
  EXPECT_EQ(WaitForSingleObject(done, kLong), WAIT_OBJECT_0);
  CloseHandle(gate);
  CloseHandle(done);
}

// ---- Mutexes ----

TEST_F(Threads, MutexIsRecursiveAndOnlyItsOwnerReleasesIt) {
  // Created already owned, which counts as the first level. The two waits below add two more, so
  // three releases are needed before another thread can take it.
  HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  HANDLE other = Spawn([&] {
    // Bit 1 means that the wait timed out, bit 2 that the release was refused with
    // ERROR_NOT_OWNER; both together give the exit code 3.
    DWORD bits = 0;
    if (WaitForSingleObject(m, kShort) == WAIT_TIMEOUT) bits |= 1;
    SetLastError(0);
    if (!ReleaseMutex(m) && GetLastError() == ERROR_NOT_OWNER) bits |= 2;
    return bits;
  });
  EXPECT_EQ(Join(other), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ReleaseMutex(m)) << i;
  SetLastError(0);
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  // Free now: another thread takes it.
  HANDLE taker = Spawn([&] {
    DWORD r = WaitForSingleObject(m, 0);
    // Without this release the mutex would be abandoned when the thread ends.
    ReleaseMutex(m);
    return r;
  });
  EXPECT_EQ(Join(taker), WAIT_OBJECT_0);
  CloseHandle(m);
}

TEST_F(Threads, MutexOfAnEndedOwnerIsAbandoned) {
  struct Row {
    const char* name;
    int how;  // 0 returns, 1 ExitThread, 2 a host thread the runtime did not start
  } rows[] = {{"owner returned", 0}, {"owner called ExitThread", 1}, {"owner was a host thread", 2}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto body = [&] {
      WaitForSingleObject(m, INFINITE);
      WaitForSingleObject(m, INFINITE);  // twice: abandonment ends every level
      if (r.how == 1) ExitThread(0);
      return DWORD{0};
    };
    if (r.how == 2) {
      // The thread comes from the C++ library and not from CreateThread, so its end must be
      // noticed without the help of Spawn's start routine.
      std::thread host(body);
      host.join();
    } else {
      HANDLE t = Spawn(body);
      // The end of the thread is seen only after the mutex was abandoned.
      EXPECT_EQ(WaitForSingleObject(t, kLong), WAIT_OBJECT_0);
      CloseHandle(t);
    }
    // The event is never set. It occupies index 0 so that the abandoned mutex has to be reported
    // with its own index, 1.
    HANDLE both[] = {taken, m};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, kLong), WAIT_ABANDONED + 1);
    // The wait above already gave this thread the mutex, so this one adds a second level, and two
    // releases follow.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0) << "reported abandoned once";
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
    CloseHandle(m);
    CloseHandle(taken);
  }
}

TEST_F(Threads, ReleaseHandsTheMutexToAWaiter) {
  HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
  HANDLE got = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE back = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE t = Spawn([&] {
    DWORD r = WaitForSingleObject(m, INFINITE);
    SetEvent(got);
    // Keeps the new owner from releasing until the test has seen that the mutex is taken;
    // otherwise the zero time-out check could find it free again.
    WaitForSingleObject(back, INFINITE);
    ReleaseMutex(m);
    return r;
  });
  // The event stays unset because the test thread still owns the mutex.
  EXPECT_EQ(WaitForSingleObject(got, kShort), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitForSingleObject(got, kLong), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT) << "the waiter owns it";
  SetEvent(back);
  EXPECT_EQ(Join(t), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(m, kLong), WAIT_OBJECT_0);
  ReleaseMutex(m);
  for (HANDLE h : {m, got, back}) CloseHandle(h);
}

// A named mutex is one object for every process of the device: a forked child is another process.
TEST_F(Threads, NamedMutexIsDeviceWide) {
  const WCHAR* name = TEXT("Quillet.TestMutex");
  SetLastError(1234);
  HANDLE m = CreateMutexW(nullptr, TRUE, name);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE again = CreateMutexW(nullptr, FALSE, name);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  int toChild[2], toParent[2];
  // The pipes put the steps of the two processes in order. The child's byte says that it has found
  // the mutex held, the parent's byte that the mutex has been released.
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // One bit for each thing the child sees: 1 the name already exists, 2 the parent holds the
    // mutex, 4 the child gets it after the release, 8 it takes a second mutex. All four add up to
    // 15.
    int bits = 0;
    char c = 0;
    HANDLE h = CreateMutexW(nullptr, FALSE, name);
    if (h && GetLastError() == ERROR_ALREADY_EXISTS) bits |= 1;
    if (WaitForSingleObject(h, 0) == WAIT_TIMEOUT) bits |= 2;
    // 100 is above any sum of the bits, so a broken pipe cannot be mistaken for a result.
    if (write(toParent[1], &c, 1) != 1 || read(toChild[0], &c, 1) != 1) _exit(100);
    if (WaitForSingleObject(h, kLong) == WAIT_OBJECT_0) bits |= 4;
    HANDLE fresh = CreateMutexW(nullptr, FALSE, TEXT("Quillet.TestMutex2"));
    if (WaitForSingleObject(fresh, 0) == WAIT_OBJECT_0) bits |= 8;
    _exit(bits);  // ends owning both: the parent must find them abandoned
  }
  char c;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  // Must come after the child's byte: released earlier, the mutex could be free when the child
  // expects its wait to time out.
  EXPECT_TRUE(ReleaseMutex(m));
  ASSERT_EQ(write(toChild[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 15);
  EXPECT_EQ(WaitForSingleObject(m, kLong), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  // The name counts as new, since no process has it open any more, but the wait below must still
  // learn that the last owner died holding it.
  HANDLE second = CreateMutexW(nullptr, FALSE, TEXT("Quillet.TestMutex2"));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "the child that had it open is gone";
  EXPECT_EQ(WaitForSingleObject(second, kLong), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(second));
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0) << "released properly this time";
  EXPECT_TRUE(ReleaseMutex(second));
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
  for (HANDLE h : {m, again, second}) CloseHandle(h);
}

// ---- Critical sections and Interlocked ----

TEST_F(Threads, CriticalSectionIsRecursiveAndExcludes) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  // LockCount counts the levels held: one from the enter and one from the successful try.
  EXPECT_EQ(cs.LockCount, 2u);
  // Each attempt needs a thread of its own, because a try by the owning thread would succeed
  // recursively. Returns 1 if the section could be entered, after leaving it again, and 0 if not.
  auto tryFromOther = [&] {
    HANDLE t = Spawn([&] {
      if (!TryEnterCriticalSection(&cs)) return DWORD{0};
      LeaveCriticalSection(&cs);
      return DWORD{1};
    });
    return Join(t);
  };
  EXPECT_EQ(tryFromOther(), 0u);
  LeaveCriticalSection(&cs);
  EXPECT_EQ(tryFromOther(), 0u) << "still held once";
  LeaveCriticalSection(&cs);
  EXPECT_EQ(tryFromOther(), 1u);
  LeaveCriticalSection(&cs);  // not held: ignored
  EXPECT_EQ(tryFromOther(), 1u);

  // Four threads add to a plain counter under the section: no increment is lost.
  long counter = 0;
  std::vector<HANDLE> workers;
  for (int i = 0; i < 4; ++i)
    workers.push_back(Spawn([&] {
      for (int n = 0; n < 20000; ++n) {
        EnterCriticalSection(&cs);
        // A plain increment is a read and a write, so without the section two threads could read
        // the same value and one addition would vanish. Four threads with 20000 rounds each must
        // give 80000.
        ++counter;
        LeaveCriticalSection(&cs);
      }
      return DWORD{0};
    }));
  EXPECT_EQ(WaitForMultipleObjects(4, workers.data(), TRUE, INFINITE), WAIT_OBJECT_0);
  for (HANDLE w : workers) CloseHandle(w);
  EXPECT_EQ(counter, 80000);
  // Comes only after all the workers have ended, as no thread may still be using the section.
  DeleteCriticalSection(&cs);
}

TEST_F(Threads, Interlocked) {
  enum Op { Inc, Dec, Xchg, Add, Cmp };
  struct Row {
    const char* name;
    Op op;
    // a is the new value for the exchanges and the addend for the addition; b is used only as the
    // comparand. With v at 7, a of 1 and b of 7, the compare-exchange returns 7 and stores 1; with
    // b of 8 it also returns 7 but leaves v alone.
    LONG start, a, b, result, after;
  } rows[] = {
      {"increment", Inc, 5, 0, 0, 6, 6},
      {"increment wraps", Inc, 0x7FFFFFFF, 0, 0, LONG(0x80000000), LONG(0x80000000)},
      {"decrement to zero", Dec, 1, 0, 0, 0, 0},
      {"decrement below zero", Dec, 0, 0, 0, -1, -1},
      {"exchange returns the old value", Xchg, 3, 9, 0, 3, 9},
      {"exchange-add returns the old value", Add, 10, -4, 0, 10, 6},
      {"compare-exchange that matches", Cmp, 7, 1, 7, 7, 1},
      {"compare-exchange that does not", Cmp, 7, 1, 8, 7, 7},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    LONG volatile v = r.start;
    LONG got = 0;
    switch (r.op) {
      case Inc: got = InterlockedIncrement(&v); break;
      case Dec: got = InterlockedDecrement(&v); break;
      case Xchg: got = InterlockedExchange(&v, r.a); break;
      case Add: got = InterlockedExchangeAdd(&v, r.a); break;
      case Cmp: got = InterlockedCompareExchange(&v, r.a, r.b); break;
    }
    // Increment and decrement return the new value, the other three the old one, so result and
    // after are separate columns.
    EXPECT_EQ(got, r.result);
    EXPECT_EQ(v, r.after);
  }
  LONG count = 0;
  std::vector<HANDLE> workers;
  for (int i = 0; i < 4; ++i)
    workers.push_back(Spawn([&] {
      // The table runs on one thread and cannot show atomicity; here four threads compete for one
      // variable without any lock.
      for (int n = 0; n < 20000; ++n) InterlockedIncrement(&count);
      return DWORD{0};
    }));
  EXPECT_EQ(WaitForMultipleObjects(4, workers.data(), TRUE, INFINITE), WAIT_OBJECT_0);
  for (HANDLE w : workers) CloseHandle(w);
  EXPECT_EQ(count, 80000);
}

}  // namespace
