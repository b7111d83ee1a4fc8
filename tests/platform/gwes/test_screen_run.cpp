// Runs on the headless screen: the manual clock and timers under `wait`, Sleep, the dump lines of a
// small window tree, presenting once the queue is idle, and the harness's handling of a bad script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qrt_run.h"
#include "qtest.h"
#include "screen.h"

using namespace gwes::screen;

namespace {

const WCHAR kMainClass[] = TEXT("ScreenTestMain");
// The window procedures and program mains append here and the tests compare the whole list, so
// both order and count matter. It is emptied once per test, not once per run: a test that calls
// RunScript twice sees the events of both runs one after the other.
std::vector<std::string> g_events;
// Counts entries into the mains that raise it, among them TimerMain, which the bad-script test
// uses to prove that the program was never started.
int g_mains = 0;

LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_TIMER:
      // The tick count is read while the message is handled. On the manual clock that is the exact
      // due time, which is why the tests can compare these strings for equality.
      g_events.push_back("timer " + std::to_string(wParam) + " at " + std::to_string(GetTickCount()));
      if (wParam == 2) KillTimer(hwnd, 2);  // the second timer fires once
      return 0;
    case WM_DESTROY:
      // The 7 travels in WM_QUIT's wParam and is what the message loops here return. The box test
      // expects it back as exitCode and as "exit code=7".
      PostQuitMessage(7);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// A visible top-level window of its own class, in front.
HWND MakeTop(const WCHAR* cls, WNDPROC proc, const WCHAR* title) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = cls;
  // The result is not looked at. Registering a name that exists already fails and leaves that
  // class in place, so the creation below finds a class of this name either way.
  RegisterClassW(&wc);
  HWND h = CreateWindowExW(0, cls, title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           nullptr, nullptr, nullptr, nullptr);
  SetForegroundWindow(h);
  return h;
}

HWND MakeMain(const WCHAR* title) { return MakeTop(kMainClass, MainProc, title); }

int Loop() {
  MSG m;
  // GetMessageW gives 0 for WM_QUIT and may give -1 on an error, so the test for more than 0 ends
  // the loop on both. After WM_QUIT, m still holds that message, and its wParam is the exit code
  // returned below.
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return static_cast<int>(m.wParam);
}

// Tick from which the timer test counts. TimerMain sets it during the run, so expectations built
// from it must be computed after RunScript returns.
DWORD g_start = 0;

int WINAPI TimerMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  ++g_mains;
  HWND h = MakeMain(TEXT("Timers"));
  g_start = GetTickCount();
  Sleep(1000);  // passes at once on the manual clock
  g_events.push_back("slept " + std::to_string(GetTickCount() - g_start));
  // Taken again after the Sleep so that the 1000 ms slept are not part of the timers' due times:
  // the first tick of timer 1 is then g_start + 100.
  g_start = GetTickCount();
  // With no callback given, both timers arrive as WM_TIMER at MainProc. Periods of 100 and 250 do
  // not fall due together before 500, so within the 400 ms of the script the order of events is
  // unambiguous.
  SetTimer(h, 1, 100, nullptr);
  SetTimer(h, 2, 250, nullptr);
  return Loop();
}

class ScreenRun : public qtest::DeviceTest {
 protected:
  void SetUp() override {
    g_events.clear();
    g_mains = 0;
  }
};

std::string At(DWORD t) { return std::to_string(g_start + t); }

}  // namespace

TEST_F(ScreenRun, TimersFallDueInOrderAsTheManualClockPasses) {
  // The clock goes to 99, where nothing is due, then to 100, where timer 1 fires, then to 400.
  // That last wait crosses 200, 250, 300 and 400 in one step, and each timer must still fire at
  // its own time instead of all at the end.
  gwes::ScriptRun run = gwes::RunScript("wait 99\nwait 1\nwait 300\n", "", u"", TimerMain);
  ASSERT_TRUE(run.ok) << run.error;
  // TimerMain's window is never destroyed, so the script runs out while the program is still in
  // its loop. That is reported as "exit running" and not as an exit code.
  EXPECT_TRUE(run.endedRunning);
  EXPECT_TRUE(qrt::ManualClock());
  std::vector<std::string> expect{"slept 1000",       "timer 1 at " + At(100), "timer 1 at " + At(200),
                                  "timer 2 at " + At(250), "timer 1 at " + At(300), "timer 1 at " + At(400)};
  EXPECT_EQ(g_events, expect);
  EXPECT_EQ(GetTickCount(), g_start + 400);  // the clock stands where the last wait ended
  EXPECT_EQ(run.transcript, (std::vector<std::string>{"exit running"}));
}

namespace {

// Builds one control of each of four classes, each in a state that its dump line has to show: a
// selection, a check mark, a chosen item, and a hidden and disabled label. The quotes in the title
// check that the dump escapes them.
int WINAPI TreeMain(HINSTANCE, HINSTANCE, LPWSTR cmdLine, int) {
  ++g_mains;
  HWND h = MakeMain(TEXT("Notes \"1\""));
  HWND edit = CreateWindowExW(0, TEXT("EDIT"), TEXT("hello"), WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, h,
                              reinterpret_cast<HMENU>(10), nullptr, nullptr);
  HWND check = CreateWindowExW(0, TEXT("BUTTON"), TEXT("Wrap"), WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 20,
                               100, 20, h, reinterpret_cast<HMENU>(11), nullptr, nullptr);
  SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
  HWND list = CreateWindowExW(0, TEXT("LISTBOX"), TEXT(""), WS_CHILD | WS_VISIBLE, 0, 40, 100, 40, h,
                              reinterpret_cast<HMENU>(12), nullptr, nullptr);
  SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(TEXT("One")));
  SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(TEXT("Two")));
  // The index counts from 0, so 1 selects "Two", the text expected in the list's item field.
  SendMessageW(list, LB_SETCURSEL, 1, 0);
  CreateWindowExW(0, TEXT("STATIC"), TEXT("Hidden"), WS_CHILD | WS_DISABLED, 0, 80, 100, 20, h,
                  reinterpret_cast<HMENU>(13), nullptr, nullptr);
  SendMessageW(edit, EM_SETINPUTMODE, 0, 1);  // predictive: a keypad 1 would be punctuation
  SetFocus(edit);
  // Selects from 1 up to 3, the "el" of "hello". The first dump shows it as sel=1,3, and the
  // script has to drop it before typing.
  SendMessageW(edit, EM_SETSEL, 1, 3);
  g_events.push_back(qrt::ToUtf8(cmdLine));
  return Loop();
}

}  // namespace

TEST_F(ScreenRun, DumpShowsTheWindowTreeAndTypingReachesTheFocus) {
  std::vector<std::string> seen;  // what the harness saw each time the program waited
  // Notes how many script lines had begun and what the focused control held. It fills seen by
  // reference, so seen has to outlive the run.
  auto look = [&seen](size_t begun) {
    WCHAR text[32] = {};
    GetWindowTextW(GetFocus(), text, 32);
    seen.push_back(std::to_string(begun) + ":" + qrt::ToUtf8(text));
  };
  // The key end collapses the selection at 5; without it the typing would replace "el" and give
  // "ha1!lo". The three characters then go in at the end, which leaves "helloa1!" with the caret
  // at 5 + 3 = 8.
  gwes::ScriptRun run =
      gwes::RunScript("dump\nkey end\ntype a1!\ndump\n", "", u"\"\\Host\\tmp\\a.txt\"", TreeMain, look);
  // Neither the dump nor the end key changes the text, so entries 0 to 2 agree. The entry for 3
  // already holds all of the typed text: the program does not get to wait between the characters
  // of one type line.
  EXPECT_EQ(seen, (std::vector<std::string>{"0:hello", "1:hello", "2:hello", "3:helloa1!", "4:helloa1!"}));
  ASSERT_TRUE(run.ok) << run.error;
  // The command line reaches the program as given, with its quotes still around the path.
  EXPECT_EQ(g_events, (std::vector<std::string>{"\"\\Host\\tmp\\a.txt\""}));
  std::vector<std::string> controls{
      "dump control id=10 class=\"EDIT\" text=\"hello\" visible=1 enabled=1 sel=1,3",
      "dump control id=11 class=\"BUTTON\" text=\"Wrap\" visible=1 enabled=1 checked=1",
      "dump control id=12 class=\"LISTBOX\" text=\"\" visible=1 enabled=1 item=\"Two\"",
      "dump control id=13 class=\"STATIC\" text=\"Hidden\" visible=0 enabled=0",
  };
  std::vector<std::string> expect{
      "dump screen title=\"Notes \\\"1\\\"\" soft1=\"\" soft2=\"\"",
      "dump window class=\"ScreenTestMain\" text=\"Notes \\\"1\\\"\"",
      "dump focus class=\"EDIT\" id=10 text=\"hello\" sel=1,3 mode=1",
  };
  // Copies the control lines as they stand for the first dump. Only afterwards is the edit's line
  // changed for the second dump, so these two steps cannot change places.
  expect.insert(expect.end(), controls.begin(), controls.end());
  expect.push_back("dump screen title=\"Notes \\\"1\\\"\" soft1=\"\" soft2=\"\"");
  expect.push_back("dump window class=\"ScreenTestMain\" text=\"Notes \\\"1\\\"\"");
  expect.push_back("dump focus class=\"EDIT\" id=10 text=\"helloa1!\" sel=8,8 mode=1");
  controls[0] = "dump control id=10 class=\"EDIT\" text=\"helloa1!\" visible=1 enabled=1 sel=8,8";
  expect.insert(expect.end(), controls.begin(), controls.end());
  expect.push_back("exit running");
  EXPECT_EQ(run.transcript, expect);
}

namespace {

int WINAPI BoxMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  ++g_mains;
  HWND h = MakeMain(TEXT("Box"));
  SetTimer(h, 5, 1000, nullptr);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    // The timer is caught before it is dispatched, so the box is opened from the loop and MainProc
    // does not log this message. At 1000 the answer is YES and nothing closes; at 2000 it is NO,
    // the window is destroyed and WM_DESTROY posts the quit.
    if (m.message == WM_TIMER) {
      int a = MessageBoxW(h, TEXT("Save?"), TEXT("Quillet"), MB_YESNOCANCEL | MB_ICONQUESTION);
      if (a == IDNO) DestroyWindow(h);
      continue;
    }
    DispatchMessageW(&m);
  }
  return static_cast<int>(m.wParam);
}

}  // namespace

TEST_F(ScreenRun, AnswersQueueForTheNextBoxesAndTheExitCodeEndsTheTranscript) {
  // Both answers are queued before any box exists and are used in order. The program ends 2000 ms
  // into the wait of 5000, so the dump after it is not carried out and the transcript stops at the
  // exit code.
  gwes::ScriptRun run = gwes::RunScript("answer YES\nanswer NO\nwait 5000\ndump\n", "", u"", BoxMain);
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_FALSE(run.endedRunning);
  EXPECT_EQ(run.exitCode, 7);
  EXPECT_EQ(run.transcript,
            (std::vector<std::string>{
                "msgbox title=\"Quillet\" text=\"Save?\" buttons=YESNOCANCEL icon=QUESTION answer=YES",
                "msgbox title=\"Quillet\" text=\"Save?\" buttons=YESNOCANCEL icon=QUESTION answer=NO",
                "exit code=7"}));
}

// A program that ends on a key's press leaves nothing of that key to the next run: the key is up when
// the next program starts, and no stale key-up reaches it.
LRESULT CALLBACK KeyEndsProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_KEYDOWN || msg == WM_KEYUP)
    g_events.push_back(std::string(msg == WM_KEYDOWN ? "down " : "up ") + std::to_string(wParam));
  // Destroying the window on the press means that the release comes when this window is gone.
  // WM_DESTROY arrives in this same procedure before DestroyWindow returns, and posts the quit.
  if (msg == WM_KEYDOWN && wParam == VK_RETURN) DestroyWindow(hwnd);
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

int WINAPI KeyEndsMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  // A negative key state means that the key is down. It is read before the window is made, so it
  // shows what the run before left behind.
  g_events.push_back(std::string("return at start ") + (GetKeyState(VK_RETURN) < 0 ? "down" : "up"));
  HWND h = MakeTop(TEXT("QTestKeyEnds"), KeyEndsProc, TEXT("Keys"));
  SetFocus(h);
  return Loop();
}

TEST_F(ScreenRun, AKeyThatEndsTheProgramIsUpForTheNextRun) {
  ASSERT_TRUE(gwes::RunScript("key action\n", "", u"", KeyEndsMain).ok);
  // The wait gives a left-over key-up time to reach the new window before the second press. It
  // would show as an "up" entry between "return at start up" and "down".
  ASSERT_TRUE(gwes::RunScript("wait 10\nkey action\n", "", u"", KeyEndsMain).ok);
  const std::string ret = std::to_string(VK_RETURN);
  EXPECT_EQ(g_events, (std::vector<std::string>{"return at start up", "down " + ret, "return at start up", "down " + ret}));
}

TEST_F(ScreenRun, ABadScriptRunsNothing) {
  // The first two lines are valid, yet neither takes effect: the script is checked as a whole
  // before the program starts. The line number in the error counts from 1.
  gwes::ScriptRun run = gwes::RunScript("key soft1\nwait 10\nkey nokey\n", "", u"", TimerMain);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.error, "line 3: unknown key name \"nokey\"");
  EXPECT_EQ(g_mains, 0);
  EXPECT_TRUE(run.transcript.empty());
}

namespace {

// A backend that records each present with what the queue held at that moment.
class Recorder final : public Backend {
 public:
  void Present(const gwes::gdi::Surface& frame) override {
    // Reads the pixel at x 5, y 100, the one that PaintProc writes. The value is copied during the
    // call, so later drawing cannot change what was recorded.
    presents.push_back({gwes::QueueIdle(GetCurrentThreadId()), frame.pixels[100 * frame.stride + 5]});
  }
  // Gives true on the first two calls and false from the third on. PaintMain never closes its
  // window, so the run depends on this false to end; the two calls before it are the idle moments
  // at which nothing more may be presented.
  bool NextInput(uint64_t) override { return ++inputs < 3; }
  bool ManualClock() const override { return true; }
  struct Seen {
    bool idle;
    uint32_t pixel;
  };
  std::vector<Seen> presents;
  int inputs = 0;
};

int g_paints = 0;
uint32_t g_colour = 0;

LRESULT CALLBACK PaintProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    ++g_paints;
    // The handler returns without DefWindowProcW, so it has to clear the update region itself.
    // Otherwise the window would still need painting and WM_PAINT would keep coming.
    ValidateRect(hwnd, nullptr);
    gwes::gdi::Surface s = gwes::gdi::ScreenSurface();
    s.pixels[100 * s.stride + 5] = g_colour;  // stands for what the window draws
    // Writing to the pixels directly tells the screen nothing, so the change is marked by hand.
    // Right and bottom are exclusive: the rectangle covers just the one pixel at 5, 100.
    gwes::gdi::MarkScreenDirty(RECT{5, 100, 6, 101});
    return 0;
  }
  if (msg == WM_USER) {
    g_colour = static_cast<uint32_t>(wParam);
    InvalidateRect(hwnd, nullptr, FALSE);
    return 0;
  }
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

int WINAPI PaintMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  HWND h = MakeTop(TEXT("PaintTest"), PaintProc, TEXT("P"));
  // All five are queued before the loop starts, with colours 0x00102031 to 0x00102035. WM_PAINT
  // gives way to posted messages, so the repaints they ask for, and the one for showing the
  // window, merge into a single paint with the last colour.
  for (uint32_t c = 1; c <= 5; ++c) PostMessageW(h, WM_USER, 0x00102030u + c, 0);
  return Loop();
}

}  // namespace

TEST_F(ScreenRun, TheScreenPresentsOnceTheQueueIsIdleAndOnlyWhenItChanged) {
  Recorder backend;
  RunSetup setup;
  setup.inProcess = true;
  gwes::screen::Run(backend, setup, PaintMain);
  // Five messages, each asking for a repaint, make one frame with the last colour; later idle
  // moments with nothing new present nothing.
  ASSERT_EQ(backend.presents.size(), 1u);
  EXPECT_TRUE(backend.presents[0].idle);
  EXPECT_EQ(backend.presents[0].pixel, 0x00102035u);
  EXPECT_EQ(g_paints, 1);
  EXPECT_GE(backend.inputs, 3);
}

namespace {

DWORD g_holdStart = 0;

LRESULT CALLBACK KeyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_KEYDOWN || msg == WM_KEYUP) {
    // Bit 30 says that the key was already down before this message, which marks an automatic
    // repeat. It is set on key-ups too, so it is used for WM_KEYDOWN alone.
    bool repeat = (lParam & (1 << 30)) != 0;
    g_events.push_back(std::string(msg == WM_KEYDOWN ? (repeat ? "repeat" : "down") : "up") + " " +
                       std::to_string(wParam) + " at " + std::to_string(GetMessageTime() - g_holdStart));
    return 0;
  }
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

int WINAPI HoldMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  HWND h = MakeTop(TEXT("HoldTest"), KeyProc, TEXT("H"));
  SetFocus(h);
  g_holdStart = GetTickCount();
  return Loop();
}

}  // namespace

TEST_F(ScreenRun, AHeldKeyRepeatsOnTheClockAndMessagesCarryItsTime) {
  // The first repeat comes after 500 ms and the next ones 100 ms apart; one at 800 would lie past
  // the release at 720. The wait moves the clock to 750, and the single key press then takes no
  // time. Codes 53 and 54 are the digits 5 and 6.
  gwes::ScriptRun run = gwes::RunScript("hold 5 720\nwait 30\nkey 6\n", "", u"", HoldMain);
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(g_events, (std::vector<std::string>{"down 53 at 0", "repeat 53 at 500", "repeat 53 at 600",
                                                "repeat 53 at 700", "up 53 at 720", "down 54 at 750",
                                                "up 54 at 750"}));
}

namespace {

LRESULT CALLBACK MenuProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_TIMER) {
    // Stopped before the menu opens, because TrackPopupMenuEx runs a loop of its own until a
    // choice is made. A timer still running could come back into this branch and open a second
    // menu.
    KillTimer(hwnd, wParam);
    HMENU more = CreatePopupMenu();
    AppendMenuW(more, MF_STRING, 5, TEXT("Deep"));
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1, TEXT("Open"));
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | MF_CHECKED, 2, TEXT("Wrap"));
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 3, TEXT("Gone"));
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(more), TEXT("More"));
    // TPM_RETURNCMD makes the call return the id of the chosen item, or 0 when there is none,
    // instead of sending WM_COMMAND.
    UINT chosen = TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, hwnd, nullptr);
    g_events.push_back("chose " + std::to_string(chosen));
    // Destroys the submenu as well, since it is attached to this menu; it needs no call of its
    // own.
    DestroyMenu(menu);
    return 0;
  }
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

int WINAPI MenuMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  HWND h = MakeTop(TEXT("MenuTest"), MenuProc, TEXT("M"));
  SetFocus(h);
  SetTimer(h, 1, 100, nullptr);
  return Loop();
}

std::vector<std::string> MenuLines(const std::vector<std::string>& transcript) {
  std::vector<std::string> out;
  for (const std::string& l : transcript) {
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    if (l.rfind("dump menu ", 0) == 0) out.push_back(l);
  }
  return out;
}

}  // namespace

TEST_F(ScreenRun, DumpShowsTheOpenMenuWithItsMarksAndHighlight) {
  // Four dumps give three menu lines, as the first comes before the timer opens the menu. From
  // item 0 the first down skips the separator and lands on 2, and the second skips the greyed item
  // and lands on 4. Right opens the submenu, and action picks its item 5.
  gwes::ScriptRun run = gwes::RunScript("dump\nwait 100\ndump\nkey down\nkey down\ndump\nkey right\ndump\nkey action\n",
                                        "", u"", MenuMain);
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(MenuLines(run.transcript), (std::vector<std::string>{"dump menu items=\"Open|-|*Wrap|~Gone|More>\" hot=0",
                                                                 "dump menu items=\"Open|-|*Wrap|~Gone|More>\" hot=4",
                                                                 "dump menu items=\"Deep\" hot=0"}));
  EXPECT_EQ(g_events, (std::vector<std::string>{"chose 5"}));
}
