// Message boxes on the headless screen, and cursors.
#include "test_window_support.h"

using namespace gwtest;

// Drives MessageBoxW with no user present: a box takes its answer from a handler if one is set,
// else from a queue of prepared answers, else from the default button named by its type. The tests
// compare the returned value with the log kept of the boxes, the state of the owner window while a
// box is up, and the transcript line passed to a sink. Queued answers are used up in order, so the
// order of calls within a test matters. The cursor test checks the handles from LoadCursorW and
// SetCursor against the cursor log.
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
  // The rows run in table order because the first two use up the two queued answers; from the
  // third row on the queue is empty and the default button decides.
  for (const Row& r : rows) EXPECT_EQ(MessageBoxW(nullptr, TEXT("t"), TEXT("c"), r.type), r.answer) << r.name;
  ASSERT_EQ(qrt::MessageBoxLog().size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(qrt::MessageBoxLog()[i].answer, rows[i].answer) << rows[i].name;
    EXPECT_EQ(qrt::MessageBoxLog()[i].type, rows[i].type) << rows[i].name;
  }
  SetLastError(0);
  EXPECT_EQ(MessageBoxW(nullptr, TEXT("t"), TEXT("c"), 9), 0);  // no such set of buttons
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The rejected call leaves no record, so the log still holds just the rows of the table.
  EXPECT_EQ(qrt::MessageBoxLog().size(), std::size(rows));
}

TEST_F(WindowTest, MessageBoxOwnerIsDisabledWhileTheBoxIsUp) {
  HWND owner = Make(WS_VISIBLE);
  HWND child = Make(WS_CHILD | WS_VISIBLE, owner, 1);
  std::vector<bool> enabledDuring;
  qrt::QueueMessageBoxAnswer(IDNO);  // the handler takes precedence over the queue
  // The handler captures locals of this test by reference, so it has to be taken off again before
  // they go out of scope.
  qrt::SetMessageBoxHandler([&](const qrt::MessageBoxRecord& box) {
    enabledDuring.push_back(IsWindowEnabled(owner) != 0);
    EXPECT_EQ(box.text, u"Discard?");
    EXPECT_EQ(box.title, u"Error");  // no title given
    return IDYES;
  });
  // The box is given the child, yet it is the top-level window above it that gets disabled; the
  // log keeps the child as it was passed.
  EXPECT_EQ(MessageBoxW(child, TEXT("Discard?"), nullptr, MB_YESNO), IDYES);
  EXPECT_TRUE(IsWindowEnabled(owner));
  // An owner that was disabled already stays disabled.
  EnableWindow(owner, FALSE);
  MessageBoxW(owner, TEXT("Discard?"), nullptr, MB_YESNO);
  EXPECT_FALSE(IsWindowEnabled(owner));
  EXPECT_EQ(enabledDuring, (std::vector<bool>{false, false}));
  ASSERT_EQ(qrt::MessageBoxLog().size(), 2u);
  EXPECT_EQ(qrt::MessageBoxLog()[0].owner, child);
  qrt::SetMessageBoxHandler(nullptr);
  // The two handled boxes did not use up the IDNO queued at the start, so it answers this one.
  EXPECT_EQ(MessageBoxW(nullptr, TEXT("x"), TEXT("y"), MB_YESNO), IDNO);  // the queue is back
  HWND gone = Make();
  DestroyWindow(gone);
  EXPECT_EQ(MessageBoxW(gone, TEXT("x"), TEXT("y"), MB_OK), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTest, MessageBoxWritesOneTranscriptLine) {
  std::vector<std::string> lines;
  qrt::SetTranscriptSink([&](const std::string& line) { lines.push_back(line); });
  qrt::QueueMessageBoxAnswer(IDNO);
  MessageBoxW(nullptr, TEXT("Line one\r\nSay \"yes\""), TEXT("Discard Changes?"), MB_YESNO | MB_ICONEXCLAMATION);
  MessageBoxW(nullptr, TEXT("Code 1"), TEXT("Quillet Mobile Error"), MB_ICONERROR);
  qrt::SetTranscriptSink(nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "msgbox title=\"Discard Changes?\" text=\"Line one\\r\\nSay \\\"yes\\\"\" buttons=YESNO icon=EXCLAMATION "
            "answer=NO");
  EXPECT_EQ(lines[1], "msgbox title=\"Quillet Mobile Error\" text=\"Code 1\" buttons=OK icon=HAND answer=OK");
}

TEST(Cursors, SystemCursorsAreSharedAndSetCursorIsLogged) {
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  ASSERT_NE(arrow, nullptr);
  ASSERT_NE(wait, nullptr);
  EXPECT_NE(arrow, wait);
  EXPECT_EQ(LoadCursorW(nullptr, IDC_WAIT), wait);
  SetLastError(0);
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(12345)), nullptr);
  EXPECT_NE(GetLastError(), 0u);
  qrt::ClearCursorLog();
  HCURSOR initial = GetCursor();
  EXPECT_EQ(initial, arrow);  // nothing set yet: the arrow
  EXPECT_EQ(SetCursor(wait), initial);
  EXPECT_EQ(GetCursor(), wait);
  EXPECT_EQ(SetCursor(initial), wait);
  // Two entries for two SetCursor calls, each the new cursor and not the returned previous one;
  // loading or reading a cursor logs nothing.
  EXPECT_EQ(qrt::CursorLog(), (std::vector<HCURSOR>{wait, initial}));
}
