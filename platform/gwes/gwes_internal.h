// Shared state of the window core (not exported to programs).
//
// Sections: screen geometry | window classes | windows and the window table | message queues |
// focus and keyboard | hooks for the screen backends and later cross-process work.
//
// Locking: WindowLock() guards the class table, the window table and every Window field, and the
// per-thread focus/active fields and the foreground window. Each queue has its own mutex. The order is
// WindowLock() first, then a queue's lock; no lock is ever held while a window procedure runs.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qrt.h"

namespace gwes {

// ---- Screen geometry ----
// The screen of each device profile and the bands the shell keeps for itself: the title bar at the top
// and the soft-key bar at the bottom. A top-level window given CW_USEDEFAULT fills what is between.
struct ScreenMetrics {
  int width;
  int height;
  int titleBarHeight;
  int softKeyBarHeight;
};
constexpr ScreenMetrics kSmartphoneScreen{176, 220, 20, 26};
constexpr ScreenMetrics kSmartphoneHiresScreen{240, 320, 26, 36};
constexpr ScreenMetrics kPocketPcScreen{240, 320, 26, 26};
// The metrics of the current device profile; the work area is the screen less both bars.
ScreenMetrics CurrentScreen();
RECT WorkArea();

// ---- Time and threads ----
DWORD CurrentThreadId();
DWORD TickNow();  // milliseconds on the run's clock (qrt::ClockNow), the scale of message times

// ---- Window classes ----
struct WindowClass {
  std::u16string name;
  std::u16string menuName;  // kept so GetClassInfoW can hand out a stable pointer
  WNDCLASSW info{};         // lpszClassName/lpszMenuName point into the strings above
  WORD atom = 0;
  int windows = 0;          // live windows of this class
  bool system = false;      // registered by the runtime itself
};
// Finds a class by name (ignoring case) or by atom (MAKEINTATOM). Caller holds WindowLock().
WindowClass* FindClassLocked(LPCWSTR nameOrAtom);
// Registers the runtime's own control classes once, before the first window or class query.
void EnsureSystemClasses();

// ---- Windows ----
struct Queue;

struct Window {
  HWND handle = nullptr;
  DWORD thread = 0;
  std::shared_ptr<Queue> queue;  // the owner thread's queue
  WindowClass* cls = nullptr;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG_PTR id = 0;          // control id of a child, menu handle of a top-level window
  LONG_PTR userData = 0;
  HINSTANCE instance = nullptr;
  HWND parent = nullptr;    // null for a top-level window
  HWND owner = nullptr;     // top-level windows only
  std::vector<HWND> children;  // z-order, first = top
  RECT rect{};              // window rectangle in the parent's client coordinates (screen for top-level)
  std::u16string text;
  std::vector<BYTE> extra;
  bool hasUpdate = false;
  RECT update{};            // bounding rectangle of the update region, client coordinates
  bool eraseUpdate = false;  // the next BeginPaint sends WM_ERASEBKGND first
  bool destroying = false;
  bool ncCreated = false;   // WM_NCCREATE has succeeded: destruction then sends WM_DESTROY too
  bool created = false;     // WM_CREATE has succeeded
};

std::mutex& WindowLock();
// The live window a handle names (a destroyed window's old handle names nothing). Holds for as long as
// WindowLock() is held.
Window* GetWindowLocked(HWND hwnd);
// The same, failing with ERROR_INVALID_WINDOW_HANDLE as every call given a stale handle does.
Window* ValidWindowLocked(HWND hwnd);
// True when the window and all its ancestors are visible.
bool VisibleLocked(Window* w);
// The window's rectangle in screen coordinates.
RECT ScreenRectLocked(Window* w);
// Top-level windows in z-order, first = top.
const std::vector<HWND>& TopLevelLocked();
// Looks a handle up, sets ERROR_INVALID_WINDOW_HANDLE when it names no window.
bool CheckWindow(HWND hwnd);
// True when `hwnd` is `ancestor` or lies below it.
bool IsSelfOrDescendantLocked(HWND hwnd, HWND ancestor);
HWND RootLocked(HWND hwnd);
WNDPROC ProcOf(HWND hwnd);  // null when the window is gone
// Every window of `thread`, parents before children (the order WM_PAINT is generated in).
std::vector<HWND> WindowsOfThreadLocked(DWORD thread);
// Removes a window from the table without any message (used when its thread has ended).
void DropThreadWindows(DWORD thread);

// Marks the window (and, with children, its visible descendants) as needing paint; wakes its queue.
// With `erase`, the paint erases the background first (children invalidated with it always do).
void InvalidateLocked(Window* w, const RECT* rect, bool children, bool erase = true);
// Windows other than `leaving` (and its descendants) under `screenArea` get it added to their update
// regions, with the background to erase: `leaving` stops covering it.
void ExposeLocked(const RECT& screenArea, HWND leaving);
// Empties the update region; gives its rectangle when rect is not null. False when there was none.
bool TakeUpdateRect(HWND hwnd, RECT* rect);

// ---- Message queues ----
// A message sent from another thread, waiting for the receiving thread to run it.
struct SentMessage {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::function<void()> task;      // an internal request run on the receiving thread instead
  std::shared_ptr<Queue> sender;   // null: nobody waits for the result
  LRESULT result = 0;
  bool done = false;               // guarded by sender's lock
};

struct QueuedMessage {
  MSG msg{};
  bool input = false;  // came from the input stream: retrieving it updates the thread's key state
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  TIMERPROC proc = nullptr;
  uint64_t due = 0;  // on the run's clock (qrt::ClockNow)
};

struct Queue {
  DWORD thread = 0;
  std::mutex lock;
  std::condition_variable wake;
  unsigned long long changes = 0;  // bumped on every event a waiting GetMessageW must look at
  std::deque<QueuedMessage> posted;
  std::deque<std::shared_ptr<SentMessage>> incoming;
  std::vector<Timer> timers;
  UINT_PTR nextTimerId = 1;  // for timers without a window
  bool quit = false;
  int quitCode = 0;
  bool dead = false;  // the thread has ended
  // Last message retrieved (GetMessageTime / GetMessagePos).
  DWORD lastTime = 0;
  POINT lastPos{};
  // Focus and activation of this thread (under WindowLock()).
  HWND focus = nullptr;
  HWND active = nullptr;
  // Key state as this thread has seen it through its retrieved input messages (GetKeyState).
  BYTE keys[256] = {};
};

// The calling thread's queue, created on first use.
std::shared_ptr<Queue> CurrentQueue();
std::shared_ptr<Queue> QueueOfThread(DWORD thread);
// Wakes a waiting GetMessageW of that queue. Takes the queue's lock.
void Notify(Queue& q);
// Puts a message in a queue (front = processed next, as the characters TranslateMessage makes).
bool Post(const std::shared_ptr<Queue>& q, const MSG& msg, bool input, bool front = false);
// Runs `task` on the thread of queue q: at once when q is the caller's, else when that thread next
// looks at its queue; does not wait.
void RunOnThread(const std::shared_ptr<Queue>& q, std::function<void()> task);
// Removes every posted message and timer of a window being destroyed.
void PurgeWindow(Queue& q, HWND hwnd);
// Calls a window procedure as SendMessageW does on the window's own thread.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- Focus, activation and keyboard ----
// Moves focus/activation away from a window that is being hidden or destroyed.
void ReleaseFocusAndActivation(HWND hwnd);
HWND ForegroundLocked();
void SetForegroundLocked(HWND hwnd);
// Updates a thread's key state for an input message it has just retrieved.
void ApplyKeyMessage(Queue& q, const MSG& msg);
// The key a key message stands for: VK_ESCAPE for the Back key's press that reached a text field as
// VK_BACK, else wParam's key.
UINT KeyOfMessage(const MSG& msg);

// The input stream: real keys from the screen backends and keybd_event meet here. `rocker` marks an
// arrow that comes from the navigation rocker (then key 0x83 reads as down while it is held).
void InjectKey(BYTE vk, BYTE scan, bool up, bool extended, bool rocker);
// Every key up, for this thread and the device, with nothing posted: a run that ended while a key was
// held leaves the next run in the same thread with the keys as a fresh start has them.
void LiftAllKeysQuietly();

// ---- Seams ----
// FindWindowW asks this when no window of this process matches (windows of other processes of the
// same device). Null until cross-process lookup exists.
using RemoteWindowFinder = HWND (*)(LPCWSTR className, LPCWSTR windowName);
void SetRemoteWindowFinder(RemoteWindowFinder finder);

}  // namespace gwes

// ---- Key filter (keyhook.cpp) ----
namespace gwes {
// Called for every key of the input stream, on the injecting thread and with no lock held, before the
// key is queued for `target` (the window that would receive it). Returning true swallows the key.
using KeyFilter = bool (*)(HWND target, UINT msg, WPARAM vk, LPARAM lParam);
// Installs the filter (null removes it); gives the previous one.
KeyFilter SetKeyFilter(KeyFilter filter);
bool FilterKey(HWND target, UINT msg, WPARAM vk, LPARAM lParam);
}  // namespace gwes

// ---- The shell's view of the focused edit control (shell_seams.cpp) ----
namespace gwes {
// The input-mode indicator the title bar shows for a window with the focus: "abc", "Abc", "ABC", "T9"
// or "123" for an edit control, empty for anything else. The edit control installs the source.
using InputIndicatorSource = std::u16string (*)(HWND focus);
void SetInputIndicatorSource(InputIndicatorSource source);
std::u16string InputIndicator(HWND focus);
}  // namespace gwes

// ---- The user-handle table (userhandles.cpp) ----
namespace gwes {
// What a slot of the table holds. A handle of one type never answers as another.
enum class UserType : unsigned char { Free, Window, Menu, RemoteWindow };
// A new handle for the object (null when the table is full). The caller keeps the object alive until
// it frees the handle.
void* NewUserHandle(UserType type, void* object);
// The object a live handle of that type names, else null.
void* UserObject(const void* handle, UserType type);
UserType UserTypeOf(const void* handle);
void FreeUserHandle(const void* handle);
}  // namespace gwes

// ---- The screen's hold on its thread (queue.cpp, present.cpp, run.cpp) ----
namespace gwes {
constexpr uint64_t kNever = UINT64_MAX;
// What the screen's thread does when its queue has nothing for it and it would wait: present, take a
// script's next step or wait for the host's input. Called with no lock held, with the clock time at
// which the thread's next timer falls due (kNever: none); it returns after one piece of work and the
// queue is looked at again. Null gives the thread back the plain wait.
using IdleHandler = std::function<void(uint64_t nextDue)>;
void SetIdleHandler(DWORD thread, IdleHandler handler);
// True while a screen drives the thread (a run's idle handler is installed for it).
bool HasIdleHandler(DWORD thread);
// The earliest due time of every timer of every thread (kNever: none).
uint64_t NextTimerDue();
// Wakes every waiting queue (the manual clock has moved).
void WakeAllQueues();
// True when the thread's queue holds nothing it would hand out now (posted, sent, quit, paint or a
// due timer).
bool QueueIdle(DWORD thread);

// The soft-key labels the shell shows for a top-level window; aygshell installs the source.
using SoftKeySource = bool (*)(HWND top, std::u16string* left, std::u16string* right);
void SetSoftKeySource(SoftKeySource source);
bool SoftKeyLabels(HWND top, std::u16string* left, std::u16string* right);
// The bold system font the shell draws its bands in (made once for the process).
HFONT ShellFont();
// Paints a soft-key band: the caption colours, the left label at the left and the right one at the
// right, each in its half, a disabled key's label greyed.
struct SoftKeyLabel {
  std::u16string text;
  bool enabled = true;
};
void PaintSoftKeyBand(HDC dc, const RECT& band, const SoftKeyLabel (&labels)[2]);
}  // namespace gwes

// ---- Windows of other processes of the device (remote_windows.cpp) ----
namespace gwes {
// The first top-level window of this process matching class and title (window.cpp).
HWND FindLocalTopLevel(LPCWSTR className, LPCWSTR windowName);
// Opens this process's socket under \.device so that other processes can find its top-level windows
// and send to them; called whenever a top-level window is created (cheap once listening).
void ListenForOtherProcesses();
// A handle of the user-handle table that names a window of another process.
bool IsRemoteWindow(HWND hwnd);
BOOL RemoteIsWindow(HWND hwnd);
// WM_COPYDATA is delivered, its data copied, and the sender waits for the answer (0 when the receiver is
// gone or does not answer within the send time-out). Other messages do not cross processes: 0.
LRESULT SendToRemote(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Brings that process's window (and its host window) to the front.
BOOL RaiseRemote(HWND hwnd);
// Runs what other threads have sent to the calling thread (a thread waiting for another process runs
// them meanwhile, so that process may send back to it while it answers). In queue.cpp.
void RunSentToThisThread();
// How long a send to another process waits for its answer (5 s; tests shorten it).
constexpr DWORD kRemoteSendTimeoutMs = 5000;
void SetRemoteSendTimeout(DWORD ms);
}  // namespace gwes
