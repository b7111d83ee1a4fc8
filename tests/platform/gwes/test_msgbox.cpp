// Message boxes: answered by a handler, the queue or the default when nothing drives the screen; shown
// as a real window answered by the soft keys, Back and the action key in a script run (or by push
// buttons on a touch screen); their dump lines and their look. And cursors.
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "qrt_run.h"
#include "screen.h"
#include "test_gdi_support.h"
#include "test_window_support.h"

using namespace gwtest;

// The rows must stay in this order: the two queued answers go to the first two boxes, and from the
// third row on the queue is empty, so the MB_DEFBUTTON bits decide. MB_DEFBUTTON3 on a box with
// only OK still ends as IDOK.
TEST_F(WindowTest, MessageBoxAnswers) {
  qrt::QueueMessageBoxAnswer(IDNO);
  qrt::QueueMessageBoxAnswer(IDOK);  // not a button of a Yes/No box: counts as its default
  struct Row {
    const char* name;
    UINT type;
    int answer;
  } rows[] = {
      {"queued answer", MB_YESNO | MB_ICONEXCLAMATION, IDNO},
      {"answer that is no button", MB_YESNO | MB_DEFBUTTON2, IDNO},
      {"default first button", MB_YESNOCANCEL, IDYES},
      {"default second button", MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {"default third button", MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
      {"default beyond the buttons", MB_OK | MB_DEFBUTTON3, IDOK},
  };
  for (const Row& r : rows) EXPECT_EQ(MessageBoxW(nullptr, TEXT("t"), TEXT("c"), r.type), r.answer) << r.name;
  // Stops the test here if the count differs, since the loop below indexes the log by row number.
  ASSERT_EQ(qrt::MessageBoxLog().size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(qrt::MessageBoxLog()[i].answer, rows[i].answer) << rows[i].name;
    EXPECT_EQ(qrt::MessageBoxLog()[i].type, rows[i].type) << rows[i].name;
  }
  SetLastError(0);
  EXPECT_EQ(MessageBoxW(nullptr, TEXT("t"), TEXT("c"), 9), 0);  // no such set of buttons
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The refused call leaves no record, so the log still holds one entry per row.
  EXPECT_EQ(qrt::MessageBoxLog().size(), std::size(rows));
}

// The box is opened with the child as its owner, yet the window found disabled is the top-level
// one above it. The log still keeps the child, as passed.
TEST_F(WindowTest, MessageBoxOwnerIsDisabledWhileTheBoxIsUp) {
  HWND owner = Make(WS_VISIBLE);
  HWND child = Make(WS_CHILD | WS_VISIBLE, owner, 1);
  std::vector<bool> enabledDuring;
  qrt::QueueMessageBoxAnswer(IDNO);  // the handler takes precedence over the queue
  // The handler runs inside MessageBoxW, the only moment the disabled state can be seen. It
  // captures locals by reference, so it has to be removed before the test returns.
  qrt::SetMessageBoxHandler([&](const qrt::MessageBoxRecord& box) {
    enabledDuring.push_back(IsWindowEnabled(owner) != 0);
    EXPECT_EQ(box.text, u"Discard?");
    EXPECT_EQ(box.title, u"Error");  // no title given
    return IDYES;
  });
  EXPECT_EQ(MessageBoxW(child, TEXT("Discard?"), nullptr, MB_YESNO), IDYES);
  EXPECT_TRUE(IsWindowEnabled(owner));
  // An owner that was disabled already stays disabled.
  EnableWindow(owner, FALSE);
  MessageBoxW(owner, TEXT("Discard?"), nullptr, MB_YESNO);
  EXPECT_FALSE(IsWindowEnabled(owner));
  // One entry for each of the two handled boxes: disabled by the box in the first, disabled
  // beforehand in the second.
  EXPECT_EQ(enabledDuring, (std::vector<bool>{false, false}));
  ASSERT_EQ(qrt::MessageBoxLog().size(), 2u);
  EXPECT_EQ(qrt::MessageBoxLog()[0].owner, child);
  qrt::SetMessageBoxHandler(nullptr);
  EXPECT_EQ(MessageBoxW(nullptr, TEXT("x"), TEXT("y"), MB_YESNO), IDNO);  // the queue is back
  // A handle that was valid once is refused after its window is destroyed; it is not taken as a
  // box without an owner.
  HWND gone = Make();
  DestroyWindow(gone);
  EXPECT_EQ(MessageBoxW(gone, TEXT("x"), TEXT("y"), MB_OK), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// The box takes the keys while it is up; the control that had them gets them back, not its window's
// first control (disabling the owner for the box must not lose where the user was).
TEST_F(WindowTest, MessageBoxGivesTheFocusBackToTheControlThatHadIt) {
  HWND owner = Make(WS_VISIBLE);
  // The first tab stop is there as the wrong answer: with only one control, a focus reset to the
  // first control would look the same as a focus given back.
  Make(WS_CHILD | WS_VISIBLE | WS_TABSTOP, owner, 1);
  HWND second = Make(WS_CHILD | WS_VISIBLE | WS_TABSTOP, owner, 2);
  SetFocus(second);
  qrt::QueueMessageBoxAnswer(IDNO);
  EXPECT_EQ(MessageBoxW(owner, TEXT("Replace?"), TEXT("Save As"), MB_YESNO), IDNO);
  EXPECT_EQ(GetActiveWindow(), owner);
  EXPECT_EQ(GetFocus(), second);
}

// Line breaks and quotes in the text come out escaped, which keeps a box on a single line. The
// second box finds the queue empty and names no button set, so it reports OK for both;
// MB_ICONERROR is the same value as MB_ICONHAND, hence icon=HAND.
TEST_F(WindowTest, MessageBoxWritesOneTranscriptLine) {
  std::vector<std::string> lines;
  qrt::SetTranscriptSink([&](const std::string& line) { lines.push_back(line); });
  qrt::QueueMessageBoxAnswer(IDNO);
  MessageBoxW(nullptr, TEXT("Line one\r\nSay \"yes\""), TEXT("Discard Changes?"), MB_YESNO | MB_ICONEXCLAMATION);
  MessageBoxW(nullptr, TEXT("Code 1"), TEXT("Quillet Mobile Error"), MB_ICONERROR);
  // The sink writes into the local vector, so it is taken off before that vector goes away.
  qrt::SetTranscriptSink(nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "msgbox title=\"Discard Changes?\" text=\"Line one\\r\\nSay \\\"yes\\\"\" buttons=YESNO icon=EXCLAMATION "
            "answer=NO");
  EXPECT_EQ(lines[1], "msgbox title=\"Quillet Mobile Error\" text=\"Code 1\" buttons=OK icon=HAND answer=OK");
}

// ---- Boxes on a driven screen ----
namespace {

const WCHAR kPromptClass[] = TEXT("MsgBoxTestMain");

// What PromptProc passes to MessageBoxW. The strings are only pointed to, so a test that sets its
// own must keep them alive until the run is over.
struct Prompt {
  UINT type = MB_YESNO;
  bool owned = true;
  const WCHAR* title = TEXT("Save Changes?");
  const WCHAR* text = TEXT("Save the changes to Notes.txt?");
};
// PromptMain has the fixed WinMain signature and takes no test data, so the question and the
// results travel through these globals.
Prompt g_prompt;
HWND g_main = nullptr;
// -1 is no button's id, so it shows that MessageBoxW has not returned.
int g_answer = -1;
bool g_ownerEnabledAfter = false;

// The whole prompt happens inside one WM_TIMER: MessageBoxW does not return until the box is
// answered, then the result is stored and the window destroyed. WM_DESTROY posts the quit that
// ends PromptMain's loop with code 3.
LRESULT CALLBACK PromptProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_TIMER) {
    // Must come before the box: a timer repeats until killed, and the box handles messages while
    // it waits, so a second tick could open another box.
    KillTimer(hwnd, 1);
    g_answer = MessageBoxW(g_prompt.owned ? hwnd : nullptr, g_prompt.text, g_prompt.title, g_prompt.type);
    // Read before DestroyWindow, while the handle still names a window.
    g_ownerEnabledAfter = IsWindowEnabled(hwnd) != 0;
    DestroyWindow(hwnd);
    return 0;
  }
  if (msg == WM_DESTROY) {
    PostQuitMessage(3);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A main window "Notes" that asks its question half a second after starting, then ends.
int WINAPI PromptMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = PromptProc;
  wc.lpszClassName = kPromptClass;
  RegisterClassW(&wc);
  g_main = CreateWindowExW(0, kPromptClass, TEXT("Notes"), WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  // The 500 ms fall inside the \"wait 1000\" that Run puts first, so the box is up when a test's
  // own steps begin.
  SetTimer(g_main, 1, 500, nullptr);
  MSG m;
  // Comparing with 0 ends the loop on WM_QUIT, which gives 0, and also on an error, which gives
  // -1.
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return static_cast<int>(m.wParam);
}

class ScriptedBox : public WindowTest {
 protected:
  // Puts back the default question and clears the results, so nothing set by one test reaches the
  // next.
  void SetUp() override {
    WindowTest::SetUp();
    g_prompt = Prompt{};
    g_answer = -1;
    g_ownerEnabledAfter = false;
  }
  // Runs PromptMain under `script` after the box has come up ("wait 1000" first).
  gwes::ScriptRun Run(const char* profile, const std::string& script,
                      std::function<void(size_t)> onIdle = nullptr) {
    // The profile is chosen before the program starts. EXPECT rather than ASSERT, because ASSERT
    // cannot be used in a function that returns a value.
    EXPECT_TRUE(qrt::UseDevice(device.root(), profile));
    return gwes::RunScript("wait 1000\n" + script, "", u"", PromptMain, std::move(onIdle));
  }
};

// The expected transcript line for the default title and text of Prompt; a test that changes
// either cannot use it.
std::string BoxLine(const char* buttons, const char* icon, const char* answer) {
  return std::string("msgbox title=\"Save Changes?\" text=\"Save the changes to Notes.txt?\" buttons=") + buttons +
         " icon=" + icon + " answer=" + answer;
}

}  // namespace

// Each row is a whole program run, with the keys as its script. In the three-button menu the
// highlight starts on Yes, so two downs pass No and reach Cancel. Back gives No on a Yes/No box
// and OK on a box with only OK, but does nothing on Abort/Retry/Ignore, where the left key then
// takes the default, Ignore.
TEST_F(ScriptedBox, KeysAnswerTheBoxAsItsButtonsOnEachProfile) {
  struct Row {
    const char* profile;
    UINT type;
    const char* keys;
    int answer;
  } rows[] = {
      {"smartphone", MB_YESNO, "key soft1", IDYES},
      {"smartphone", MB_YESNO, "key soft2", IDNO},
      {"smartphone", MB_YESNO, "key back", IDNO},
      {"smartphone", MB_YESNO | MB_DEFBUTTON2, "key action", IDNO},
      {"smartphone", MB_OKCANCEL, "key back", IDCANCEL},
      {"smartphone", MB_RETRYCANCEL, "key soft1", IDRETRY},
      {"smartphone", MB_OK, "key soft2\nkey back", IDOK},  // no right key: the box stays up
      // Three buttons: the left key is the default one, the right key a menu of them all.
      {"smartphone", MB_YESNOCANCEL | MB_DEFBUTTON2, "key soft1", IDNO},
      {"smartphone", MB_YESNOCANCEL, "key soft2\nkey down\nkey down\nkey action", IDCANCEL},
      {"smartphone", MB_YESNOCANCEL, "key soft2\nkey back\nkey action", IDYES},  // Back closes the menu only
      {"smartphone", MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, "key back\nkey soft1", IDIGNORE},  // Back: nothing
      {"smartphone-hires", MB_YESNO, "key soft2", IDNO},
      // A touch screen's push buttons: the default one has the focus, the rocker moves it.
      {"pocketpc", MB_YESNO, "key action", IDYES},
      {"pocketpc", MB_YESNO, "key right\nkey action", IDNO},
      {"pocketpc", MB_YESNOCANCEL | MB_DEFBUTTON3, "key right\nkey action", IDYES},  // wraps round
      {"pocketpc", MB_OKCANCEL, "key back", IDCANCEL},
      {"pocketpc", MB_OKCANCEL, "key soft1\nkey right\nkey action", IDCANCEL},  // no soft keys here
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.profile) + ": " + r.keys);
    g_prompt.type = r.type;
    // Without this, a row whose box never returned could pass on the answer of the row before.
    g_answer = -1;
    gwes::ScriptRun run = Run(r.profile, r.keys);
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(g_answer, r.answer);
    EXPECT_EQ(run.exitCode, 3);
    // Guards the back() below, which is undefined on an empty vector.
    ASSERT_FALSE(run.transcript.empty());
    EXPECT_EQ(run.transcript.back(), "exit code=3");
  }
}

// The script has three steps: the leading wait from Run, the long wait and the key. The look is
// taken with 0, 1 and 2 steps begun. At 0 the timer has not fired and Notes is in front; after
// that the box is in front, and the absence of \" enabled\" shows the main window is disabled.
TEST_F(ScriptedBox, TheOwnerIsDisabledWhileTheBoxWaitsForKeys) {
  std::vector<std::string> seen;
  auto look = [&seen](size_t begun) {
    WCHAR title[64] = {};
    GetWindowTextW(GetForegroundWindow(), title, 64);
    seen.push_back(std::to_string(begun) + ":" + qrt::ToUtf8(title) + (IsWindowEnabled(g_main) ? " enabled" : ""));
  };
  gwes::ScriptRun run = Run("smartphone", "wait 5000\nkey soft1\n", look);
  ASSERT_TRUE(run.ok) << run.error;
  // The box stays up through a later step, and only a key ends it.
  EXPECT_EQ(seen, (std::vector<std::string>{"0:Notes enabled", "1:Save Changes?", "2:Save Changes?"}));
  EXPECT_EQ(g_answer, IDYES);
  EXPECT_TRUE(g_ownerEnabledAfter);
  EXPECT_EQ(run.transcript, (std::vector<std::string>{BoxLine("YESNO", "NONE", "YES"), "exit code=3"}));
}

TEST_F(ScriptedBox, APromptWithNoOwnerWaitsForKeysToo) {
  g_prompt.owned = false;
  g_prompt.type = MB_YESNO | MB_ICONEXCLAMATION;
  gwes::ScriptRun run = Run("smartphone", "dump\nkey soft2\n");
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(g_answer, IDNO);
  ASSERT_EQ(qrt::MessageBoxLog().size(), 1u);
  EXPECT_EQ(qrt::MessageBoxLog()[0].owner, nullptr);
  // Three lines from the dump, then the box's line, then the exit line; the indexes below rely on
  // this.
  ASSERT_EQ(run.transcript.size(), 5u);
  EXPECT_EQ(run.transcript[0], "dump screen title=\"Save Changes?\" soft1=\"Yes\" soft2=\"No\"");
  EXPECT_EQ(run.transcript[3], BoxLine("YESNO", "EXCLAMATION", "NO"));
}

// Traced: the right key opens the menu, one down moves from Yes to No, and hot=1 counts from 0.
// The first Back closes the menu only, the second answers Cancel.
TEST_F(ScriptedBox, DumpShowsTheBoxItsSoftKeysAndItsMenu) {
  g_prompt.type = MB_YESNOCANCEL | MB_ICONQUESTION;
  gwes::ScriptRun run = Run("smartphone", "dump\nkey soft2\nkey down\ndump\nkey back\nkey back\ndump\n");
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(g_answer, IDCANCEL);
  const std::string box[] = {"dump screen title=\"Save Changes?\" soft1=\"Yes\" soft2=\"Menu\"",
                             "dump window class=\"Dialog\" text=\"Save Changes?\"",
                             "dump focus class=\"Dialog\" id=0 text=\"Save Changes?\""};
  std::vector<std::string> expect(std::begin(box), std::end(box));
  // The second dump repeats the box's three lines, then adds the menu line.
  expect.insert(expect.end(), std::begin(box), std::end(box));
  expect.push_back("dump menu items=\"Yes|No|Cancel\" hot=1");
  expect.push_back(BoxLine("YESNOCANCEL", "QUESTION", "CANCEL"));
  expect.push_back("exit code=3");  // the program has ended before the last dump
  EXPECT_EQ(run.transcript, expect);
}

// The buttons' control ids are the answers themselves: 1 is IDOK, 2 is IDCANCEL. The focus starts
// on Cancel through MB_DEFBUTTON2, left moves it to OK, and the action key presses that.
TEST_F(ScriptedBox, DumpShowsATouchScreensPushButtons) {
  g_prompt.type = MB_OKCANCEL | MB_ICONHAND | MB_DEFBUTTON2;
  gwes::ScriptRun run = Run("pocketpc", "dump\nkey left\ndump\nkey action\n");
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(g_answer, IDOK);
  std::vector<std::string> expect = {
      "dump screen title=\"Save Changes?\" soft1=\"\" soft2=\"\"",
      "dump window class=\"Dialog\" text=\"Save Changes?\"",
      "dump focus class=\"BUTTON\" id=2 text=\"Cancel\"",
      "dump control id=1 class=\"BUTTON\" text=\"OK\" visible=1 enabled=1",
      "dump control id=2 class=\"BUTTON\" text=\"Cancel\" visible=1 enabled=1",
  };
  std::vector<std::string> second = expect;
  // Between the dumps only the focus line changes.
  second[2] = "dump focus class=\"BUTTON\" id=1 text=\"OK\"";
  expect.insert(expect.end(), second.begin(), second.end());
  expect.push_back(BoxLine("OKCANCEL", "HAND", "OK"));
  expect.push_back("exit code=3");
  EXPECT_EQ(run.transcript, expect);
}

TEST_F(ScriptedBox, AQueuedAnswerIsTakenOnceTheBoxIsUpAndAScriptEndingFirstLeavesNoLine) {
  // The box has been made and painted when it takes its answer: a look from the handler's place sees it.
  g_prompt.type = MB_YESNO | MB_ICONQUESTION;
  std::vector<std::string> during;
  qrt::SetMessageBoxHandler([&during](const qrt::MessageBoxRecord&) {
    during = gwes::screen::DumpLines();
    return IDNO;
  });
  gwes::ScriptRun run = Run("smartphone", "");
  qrt::SetMessageBoxHandler(nullptr);
  EXPECT_EQ(g_answer, IDNO);
  // Both lines indexed below must exist; a handler that was never called leaves this empty.
  ASSERT_GE(during.size(), 2u);
  EXPECT_EQ(during[0], "dump screen title=\"Save Changes?\" soft1=\"Yes\" soft2=\"No\"");
  EXPECT_EQ(during[1], "dump window class=\"Dialog\" text=\"Save Changes?\"");

  run = Run("smartphone", "answer YES\nwait 1000\n");  // queued after the box came up: a later box's
  EXPECT_EQ(g_answer, IDNO);  // the run's end closed it as Back does
  EXPECT_EQ(run.transcript, (std::vector<std::string>{"exit running"}));
  // The box closed by the end of the script has a record in the log though it wrote no transcript
  // line.
  ASSERT_EQ(qrt::MessageBoxLog().size(), 2u);
  EXPECT_EQ(qrt::MessageBoxLog()[1].answer, IDNO);

  // The YES from the last script was never used; left in the queue, it could answer the next box
  // in place of that run's own.
  qrt::ClearMessageBoxAnswers();
  EXPECT_TRUE(qrt::UseDevice(device.root(), "smartphone"));
  // Calls RunScript directly, since Run would put its wait first. Here the answer is queued at the
  // start, before the timer opens the box at 500 ms, and the program is over before the dump is
  // reached.
  run = gwes::RunScript("answer YES\nwait 1000\ndump\n", "", u"", PromptMain);
  EXPECT_EQ(g_answer, IDYES);
  EXPECT_EQ(run.transcript, (std::vector<std::string>{BoxLine("YESNO", "QUESTION", "YES"), "exit code=3"}));
}

TEST_F(ScriptedBox, TheRockerScrollsATextTallerThanTheBox) {
  std::u16string text;
  // Twenty lines lettered A to T, each different, so a scroll by one line changes the picture.
  for (int i = 1; i <= 20; ++i) text += u"Line " + std::u16string(1, static_cast<char16_t>(u'A' + i - 1)) + u"\r\n";
  text += u"The end";
  g_prompt.text = text.c_str();
  std::string dir = ::testing::TempDir();
  auto shot = [&dir](const char* name) { return "shot " + dir + "msgbox_scroll_" + name + ".png\n"; };
  // Taken as press counts, this is 1 + 40 + 1 = 42 downs against 41 ups. The view returns to the
  // top only if presses beyond the end are not stored up; otherwise it would stop one line short.
  gwes::ScriptRun run = Run("smartphone", shot("top") + "key down\n" + shot("one") + "key down 40\n" + shot("end") +
                                              "key down\n" + shot("past") + "key up 41\n" + shot("back") +
                                              "key soft1\n");
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(g_answer, IDYES);
  std::map<std::string, std::vector<uint32_t>> shots;
  for (const char* name : {"top", "one", "end", "past", "back"}) {
    int w = 0, h = 0;
    std::string error;
    std::string file = dir + "msgbox_scroll_" + name + ".png";
    // Only the pixels are compared later; the size is read because ReadPng asks for it.
    ASSERT_TRUE(gwes::screen::ReadPng(file, &shots[name], &w, &h, &error)) << error;
    std::remove(file.c_str());
  }
  EXPECT_NE(shots["one"], shots["top"]);
  EXPECT_NE(shots["end"], shots["one"]);
  EXPECT_EQ(shots["past"], shots["end"]);  // the last line has reached the foot: no further
  EXPECT_EQ(shots["back"], shots["top"]);
}

// ---- The look ----
TEST_F(WindowTest, AQuestionBoxAsDrawnOnEachPhone) {
  for (const char* profile : {"smartphone", "smartphone-hires"}) {
    SCOPED_TRACE(profile);
    ASSERT_TRUE(qrt::UseDevice(device.root(), profile));
    HWND owner = Make(WS_VISIBLE, nullptr, 0, nullptr, TEXT("Notes"));
    // IDYES is also this box's default answer, so the result alone cannot prove that the handler
    // ran and the picture was compared.
    bool shot = false;
    // The comparison is made from the handler because the box is on the screen at that point and
    // gone once MessageBoxW returns.
    qrt::SetMessageBoxHandler([&](const qrt::MessageBoxRecord&) {
      gditest::ExpectMatchesReference(gwes::gdi::ScreenSurface(), std::string("msgbox_yesno_") + profile);
      shot = true;
      return IDYES;
    });
    EXPECT_EQ(MessageBoxW(owner,
                          TEXT("The file \"Shopping list.txt\" has changed. Do you want to save the changes before "
                               "closing it?"),
                          TEXT("Quillet Mobile"), MB_YESNO | MB_ICONQUESTION),
              IDYES);
    EXPECT_TRUE(shot);
    // The handler refers to variables of this loop round, so it must not outlive it.
    qrt::SetMessageBoxHandler(nullptr);
    DestroyWindow(owner);
  }
}

TEST(Cursors, SystemCursorsAreSharedAndSetCursorIsLogged) {
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  ASSERT_NE(arrow, nullptr);
  ASSERT_NE(wait, nullptr);
  EXPECT_NE(arrow, wait);
  // Loading the same system cursor again gives the same handle, so handles can be compared
  // directly.
  EXPECT_EQ(LoadCursorW(nullptr, IDC_WAIT), wait);
  SetLastError(0);
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(12345)), nullptr);
  EXPECT_NE(GetLastError(), 0u);
  qrt::ClearCursorLog();
  HCURSOR initial = GetCursor();
  EXPECT_EQ(initial, arrow);  // nothing set yet: the arrow
  // SetCursor returns the cursor it replaces, which lets the caller put it back as the next lines
  // do.
  EXPECT_EQ(SetCursor(wait), initial);
  EXPECT_EQ(GetCursor(), wait);
  EXPECT_EQ(SetCursor(initial), wait);
  // Both SetCursor calls are logged in order, the restoring one included; the GetCursor calls add
  // nothing.
  EXPECT_EQ(qrt::CursorLog(), (std::vector<HCURSOR>{wait, initial}));
}
