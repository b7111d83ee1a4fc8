// Message queues: posting, filters, WM_QUIT, WM_PAINT and WM_TIMER generation, cross-thread sending.
#include <atomic>
#include <thread>

#include "test_window_support.h"

using namespace gwtest;

// Exercises the message queue of a thread through the public calls: filtered peeks, quitting,
// painting, timers and traffic between threads. The single-thread tests put messages in first and
// then read them back, which shows the order they are handed out in: posted messages, then the
// quit, and a paint once nothing else waits. The two tests that send across threads publish the
// worker's window through an atomic, and the main thread spins until it is set. Those workers run
// a message loop, since a send to their window is handled there, and they are joined before the
// test ends.
TEST_F(WindowTest, PeekFiltersByWindowAndRange) {
  HWND a = Make();
  HWND a1 = Make(WS_CHILD, a, 1);
  HWND b = Make();
  ASSERT_TRUE(PostMessageW(a, WM_USER + 1, 1, 0));
  ASSERT_TRUE(PostMessageW(a1, WM_USER + 2, 2, 0));
  ASSERT_TRUE(PostMessageW(b, WM_USER + 3, 3, 0));
  ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 4, 4, 0));  // a thread message
  // A window filter of -1 asks for messages that have no window, such as the one posted to nullptr
  // above.
  HWND threadOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
  // In the reversed row min is WM_USER + 4 and max is WM_USER + 0, so +1, +2 and +3 lie in the gap
  // and the first match is +4. The last row filters by a but expects the message posted to a1,
  // because a window filter takes in child windows.
  struct Row {
    const char* name;
    HWND filter;
    UINT min, max;
    WPARAM expected;  // wParam of the message found, 0 for none
  } rows[] = {
      {"any", nullptr, 0, 0, 1},
      {"window b", b, 0, 0, 3},
      {"window a takes its child's", a1, 0, 0, 2},
      {"range", nullptr, WM_USER + 3, WM_USER + 4, 3},
      {"range single", nullptr, WM_USER + 4, WM_USER + 4, 4},
      {"range with nothing", nullptr, WM_USER + 5, WM_USER + 9, 0},
      {"reversed range takes outside the gap", nullptr, WM_USER + 4, WM_USER + 0, 4},
      {"thread messages only", threadOnly, 0, 0, 4},
      {"window and range", a, WM_USER + 2, WM_USER + 2, 2},
  };
  for (const Row& r : rows) {
    MSG m;
    // No row expects this value, so a peek that reports success without filling in the message
    // shows up as a mismatch.
    m.wParam = 0xEEEE;
    // PM_NOREMOVE leaves all four messages queued, so every row searches the same queue.
    BOOL got = PeekMessageW(&m, r.filter, r.min, r.max, PM_NOREMOVE);
    EXPECT_EQ(got != 0, r.expected != 0) << r.name;
    if (got) { EXPECT_EQ(m.wParam, r.expected) << r.name; }
  }
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, b, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PeekMessageW(&m, b, 0, 0, PM_REMOVE));  // removed
  EXPECT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, 1u);  // the others stay in their order
}

TEST_F(WindowTest, BadWindowFilterFails) {
  HWND h = Make();
  DestroyWindow(h);
  MSG m;
  SetLastError(0);
  // GetMessageW has three outcomes: positive for a message, 0 for WM_QUIT and -1 for an error. The
  // loops in these tests compare with > 0 so that an error ends them too.
  EXPECT_EQ(GetMessageW(&m, h, 0, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(PeekMessageW(&m, h, 0, 0, PM_REMOVE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);
  EXPECT_FALSE(PostThreadMessageW(0xFFFFFFF0u, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

TEST_F(WindowTest, PostsToDestroyedWindowsVanish) {
  HWND h = Make();
  ASSERT_TRUE(PostMessageW(h, WM_USER, 0, 0));
  DestroyWindow(h);
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));  // purged with the window
  EXPECT_FALSE(PostMessageW(h, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTest, QuitComesAfterPostedMessagesAndEndsTheLoop) {
  HWND h = Make();
  PostMessageW(h, WM_USER, 0, 0);
  PostQuitMessage(7);
  // Posted after the quit request and still expected before WM_QUIT, because the request is held
  // back until the posted messages have run out.
  PostMessageW(h, WM_USER + 1, 0, 0);
  std::vector<UINT> seen;
  MSG m;
  BOOL r;
  while ((r = GetMessageW(&m, nullptr, 0, 0)) > 0) seen.push_back(m.message);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_USER, WM_USER + 1}));
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));  // taken once
}

TEST_F(WindowTest, PaintComesWhenNothingElseIsQueuedAndStaysUntilValidated) {
  HWND h = Make();
  // Nothing posts a WM_PAINT here: showing the window leaves it in need of painting, and the
  // message is made up when the queue has nothing else to give.
  ShowWindow(h, SW_SHOWNA);
  PostMessageW(h, WM_USER, 0, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  EXPECT_EQ(m.hwnd, h);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));  // PM_REMOVE does not take a WM_PAINT away
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  DispatchMessageW(&m);  // DefWindowProcW validates
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

namespace {
std::atomic<int> g_timerProcCalls{0};
void CALLBACK CountTimer(HWND, UINT msg, UINT_PTR, DWORD) {
  if (msg == WM_TIMER) ++g_timerProcCalls;
}
}  // namespace

TEST_F(WindowTest, TimersWakeGetMessageAndCallTheirProcedure) {
  HWND h = Make();
  ASSERT_EQ(SetTimer(h, 5, 10, nullptr), 5u);
  MSG m;
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);  // blocks until the timer is due
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(m.hwnd, h);
  EXPECT_EQ(m.wParam, 5u);
  EXPECT_TRUE(KillTimer(h, 5));
  EXPECT_FALSE(KillTimer(h, 5));
  // The range is narrowed to WM_TIMER so that a tick left behind by the killed timer would be
  // found, whatever else is waiting.
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));

  g_timerProcCalls = 0;
  // Without a window the id passed in is not used; the call returns a new one, and KillTimer needs
  // that one.
  UINT_PTR id = SetTimer(nullptr, 0, 10, CountTimer);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  // This message has no window, so dispatching it can reach CountTimer but no window procedure.
  DispatchMessageW(&m);
  EXPECT_EQ(g_timerProcCalls, 1);
  EXPECT_TRUE(KillTimer(nullptr, id));
  // A WM_TIMER posted by hand cannot make DispatchMessageW call an arbitrary address.
  MSG forged{h, WM_TIMER, 1, reinterpret_cast<LPARAM>(&CountTimer), 0, {}};
  DispatchMessageW(&forged);
  EXPECT_EQ(g_timerProcCalls, 1);
}

TEST_F(WindowTest, SendToAnotherThreadRunsThereAndWaitsForTheResult) {
  HWND mine = Make();
  std::atomic<HWND> theirs{nullptr};
  std::atomic<bool> stop{false};
  DWORD me = GetWindowThreadProcessId(mine, nullptr);
  std::thread worker([&] {
    HWND w = CreateWindowExW(0, kRecorderClass, TEXT("worker"), 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    theirs = w;
    MSG m;
    while (!stop && GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    DestroyWindow(w);
  });
  while (!theirs) std::this_thread::yield();
  HWND w = theirs;
  EXPECT_NE(GetWindowThreadProcessId(w, nullptr), me);
  // WM_GETTEXT runs on the worker's thread and writes into our buffer before SendMessageW returns.
  WCHAR buf[16] = {};
  // 16 is the room in characters including the terminator, while the result, 6, counts "worker"
  // without it.
  EXPECT_EQ(SendMessageW(w, WM_GETTEXT, 16, reinterpret_cast<LPARAM>(buf)), 6);
  EXPECT_EQ(std::u16string(buf), u"worker");
  EXPECT_EQ(GetWindowTextLengthW(w), 6);
  stop = true;
  // The worker may be blocked in GetMessageW and looks at stop only between messages; this empty
  // message makes the call return so that the loop sees the flag.
  PostMessageW(w, WM_NULL, 0, 0);
  worker.join();
  EXPECT_FALSE(IsWindow(w));
}

namespace {
// The window Bouncer sends back to. It is set before the worker starts, so the worker's thread can
// read it without a lock.
HWND g_peer = nullptr;
// Serves both windows: the worker's gets WM_USER + 10, and the main thread's gets WM_USER + 11
// while that thread is still inside its own SendMessageW.
LRESULT CALLBACK Bouncer(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 10) return SendMessageW(g_peer, WM_USER + 11, w + 1, 0) + 100;  // nested, back across
  if (m == WM_USER + 11) return static_cast<LRESULT>(w * 2);
  return DefWindowProcW(h, m, w, l);
}
}  // namespace

TEST_F(WindowTest, NestedSendsAcrossThreadsDoNotDeadlock) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Bouncer;
  wc.lpszClassName = TEXT("QTestBouncer");
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND mine = CreateWindowExW(0, wc.lpszClassName, nullptr, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  g_peer = mine;
  std::atomic<HWND> theirs{nullptr};
  std::thread worker([&] {
    HWND w = CreateWindowExW(0, TEXT("QTestBouncer"), nullptr, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    theirs = w;
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    DestroyWindow(w);
  });
  while (!theirs) std::this_thread::yield();
  // Worker handles +10 by sending +11 back to us while we wait: (20 + 1) * 2 + 100.
  EXPECT_EQ(SendMessageW(theirs, WM_USER + 10, 20, 0), 142);
  // A thread can destroy only its own windows, so the worker is told to quit and then destroys its
  // window itself.
  PostThreadMessageW(GetWindowThreadProcessId(theirs, nullptr), WM_QUIT, 0, 0);
  worker.join();
  EXPECT_FALSE(IsWindow(theirs));
  DestroyWindow(mine);
  // Comes after both windows are gone, since a class with a living window cannot be unregistered.
  EXPECT_TRUE(UnregisterClassW(TEXT("QTestBouncer"), nullptr));
}

TEST_F(WindowTest, BlockingGetMessageWakesForAPostFromAnotherThread) {
  HWND h = Make();
  // Either order works: a post that comes first is found in the queue, a later one wakes the
  // waiting call.
  std::thread poster([h] { PostMessageW(h, WM_USER + 5, 9, 0); });
  MSG m;
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 5));
  EXPECT_EQ(m.wParam, 9u);
  poster.join();
}

TEST_F(WindowTest, WindowsOfAnEndedThreadAreGone) {
  HWND left = nullptr;
  std::thread t([&] {
    left = CreateWindowExW(0, kRecorderClass, TEXT("orphan"), 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  });
  // The join makes the plain variable left readable here and ensures the thread has ended before
  // its window is looked for.
  t.join();
  ASSERT_NE(left, nullptr);
  EXPECT_FALSE(IsWindow(left));  // the thread ended without destroying it
  EXPECT_EQ(FindWindowW(kRecorderClass, TEXT("orphan")), nullptr);
  EXPECT_FALSE(PostMessageW(left, WM_USER, 0, 0));
}
