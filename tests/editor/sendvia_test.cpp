// Send Via on a real edit control: what the messaging program is started with, the empty text, and
// running out of memory at every allocation on the way.
#include <string>
#include <vector>

#include "appstate.h"
#include "fixture.h"
#include "sendvia.h"
#include "start_log.h"

using namespace edtest;

namespace {

LRESULT CALLBACK MainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// Each test gets a main window with a multiline edit control as its child, put in the globals
// where SendViaMessaging looks for its text and its message box owner. Message boxes are answered
// IDOK by a handler, so none of them waits for a user.
class SendViaTest : public EditorTest {
 protected:
  SendViaTest() {
    qrt::ClearMessageBoxLog();
    qrt::SetMessageBoxHandler([](const qrt::MessageBoxRecord&) { return IDOK; });
    WNDCLASSW wc{};
    wc.lpfnWndProc = MainProc;
    wc.lpszClassName = TEXT("SendViaTestMain");
    RegisterClassW(&wc);
    g_hwndMain = CreateWindowExW(0, TEXT("SendViaTestMain"), TEXT("Notes"), WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    g_hwndEditor = CreateWindowExW(0, TEXT("EDIT"), TEXT(""), WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 100, 100,
                                   g_hwndMain, nullptr, nullptr, nullptr);
  }
  ~SendViaTest() override {
    // Faults go first, so that an armed failure left by a test that stopped early cannot hit the
    // teardown.
    qrt::ClearFaults();
    qrt::SetMessageBoxHandler(nullptr);
    // Destroying the main window also destroys the edit control, its child, so only one call is
    // needed before both globals are cleared.
    if (g_hwndMain) DestroyWindow(g_hwndMain);
    g_hwndMain = g_hwndEditor = nullptr;
  }
  void SetText(const std::u16string& text) {
    SendMessageW(g_hwndEditor, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  StartLog log;  // the host's mail program is recorded, not run
  std::vector<std::string>& starts = log.lines;
};

TEST_F(SendViaTest, StartsTheMessagingProgramWithTheTextAsBody) {
  struct Case {
    const char* name;
    std::u16string text;
    const char* args;  // as the transcript quotes it
  } cases[] = {
      {"quotes become apostrophes", u"a \"b\" \"\"", R"(-body \"a 'b' ''\")"},
      {"a lone line break", u"\r\n", R"(-body \"\r\n\")"},
      {"outside the code page", u"\u03a9 \u00e9 \u20ac", R"(-body \"? é €\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    starts.clear();
    SetText(c.text);
    EXPECT_EQ(SendViaMessaging(), 1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], std::string(R"(start program="\\Windows\\tmail.exe" args=")") + c.args + "\"");
    EXPECT_TRUE(qrt::MessageBoxLog().empty());
    // The replaced quotes are only in the command line. The length is counted in 16-bit units, so
    // the lone line break must still give 2.
    EXPECT_EQ(SendMessageW(g_hwndEditor, WM_GETTEXTLENGTH, 0, 0), static_cast<LRESULT>(c.text.size()))
        << "the editor's own text is left as it was";
  }
}

TEST_F(SendViaTest, AnEmptyTextIsNotSent) {
  EXPECT_EQ(SendViaMessaging(), -1);
  EXPECT_TRUE(starts.empty());
  ASSERT_EQ(qrt::MessageBoxLog().size(), 1u);
  const qrt::MessageBoxRecord& box = qrt::MessageBoxLog()[0];
  EXPECT_EQ(box.owner, g_hwndMain);
  EXPECT_EQ(box.title, u"Warning");
  EXPECT_EQ(box.text, u"There is no text to send");
  EXPECT_EQ(box.type, UINT(MB_ICONEXCLAMATION));
}

// Whichever allocation fails (the copy of the text, the 8-bit command line, its 16-bit form), the user
// is told and nothing is started: a message without its text is never opened.
TEST_F(SendViaTest, EveryAllocationFailingReportsMemoryAndStartsNothing) {
  SetText(u"call \"Bob\"\r\nabout the brakes before Friday, and ask for the invoice");
  int clean = 0;
  // Each round fails the n-th allocation of one call. The first n that the call never reaches
  // marks a clean run and ends the loop: with three allocations, rounds 1 to 3 fail and round 4 is
  // clean.
  for (int n = 1; n < 30 && !clean; ++n) {
    SCOPED_TRACE(n);
    starts.clear();
    qrt::ClearMessageBoxLog();
    qrt::FailNth(qrt::Fault::Alloc, n, 0);
    int result = SendViaMessaging();
    // The count is read while the fault is still set, and the fault is lifted before the checks,
    // which allocate strings of their own.
    bool failed = qrt::FaultCalls(qrt::Fault::Alloc) >= n;
    qrt::ClearFaults();
    if (!failed) {
      clean = n;
      EXPECT_EQ(result, 1);
      ASSERT_EQ(starts.size(), 1u);
      EXPECT_EQ(starts[0], R"(start program="\\Windows\\tmail.exe" args="-body \"call 'Bob'\r\nabout the brakes )"
                           R"(before Friday, and ask for the invoice\"")");
      EXPECT_TRUE(qrt::MessageBoxLog().empty());
      break;
    }
    EXPECT_EQ(result, -2);
    // The streamed starts[0] is evaluated only when the expectation fails, which is when the list
    // has an element.
    EXPECT_TRUE(starts.empty()) << starts[0];
    ASSERT_EQ(qrt::MessageBoxLog().size(), 1u);
    EXPECT_EQ(qrt::MessageBoxLog()[0].title, u"Memory Error");
    EXPECT_EQ(qrt::MessageBoxLog()[0].text, u"Unable to allocate suficient memory.");
    EXPECT_EQ(qrt::MessageBoxLog()[0].type, UINT(MB_ICONERROR));
    EXPECT_EQ(qrt::MessageBoxLog()[0].owner, g_hwndMain);
  }
  // This also fails when no round was clean, since clean is then still 0.
  EXPECT_GT(clean, 3) << "the copy, the command line and its 16-bit form are all allocated";
}

}  // namespace
