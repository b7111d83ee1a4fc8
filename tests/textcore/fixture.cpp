/*
 * Gives each load or save test a fresh pair of windows and a reset document record, and records
 * what the code under test asks of its surroundings. SetUp creates the windows, points the
 * program's globals at them and then empties the recorders; the hooks at the top fill the
 * recorders while the test runs. Tests look at the results through the editor control's messages
 * and through Boxes, which turns the message box log into comparable strings.
 */
#include "fixture.h"

#include "editor_hooks.h"

// The editor hooks, recording what a save asks of the editor.
int PushRecent(const CMyString& name, const CMyString& location, int keepSelection) {
  // A null text is stored as "<null>", which keeps it distinct from an empty string and avoids
  // building a std::string from a null pointer.
  texttest::pushRecentCalls.push_back({name.text ? name.text : "<null>", location.text ? location.text : "<null>",
                                       keepSelection});
  return 0;
}

void UpdateTitle() { ++texttest::updateTitleCalls; }

namespace texttest {

std::vector<PushRecentCall> pushRecentCalls;
int updateTitleCalls = 0;

namespace {
LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}
}  // namespace

void EditorTest::SetUp() {
  // Static because a window class is registered once per process; a second RegisterClassW with the
  // same name would fail.
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = MainProc;
    wc.lpszClassName = TEXT("TextcoreTestMain");
    registered = RegisterClassW(&wc) != 0;
  }
  main_ = CreateWindowExW(0, TEXT("TextcoreTestMain"), TEXT("Quillet"), WS_OVERLAPPED, 0, 0, 176, 220, nullptr,
                          nullptr, nullptr, nullptr);
  ASSERT_NE(main_, nullptr);
  edit_ = CreateWindowExW(0, TEXT("EDIT"), TEXT(""), WS_CHILD | ES_MULTILINE, 0, 0, 176, 200, main_, nullptr,
                          nullptr, nullptr);
  ASSERT_NE(edit_, nullptr);
  g_hwndMain = main_;
  g_hwndEditor = edit_;
  g_document.path.Clear();
  g_document.lastLocation.Clear();
  g_document.hasPath = FALSE;
  g_document.encoding = PwiNoteAnsi;
  pushRecentCalls.clear();
  updateTitleCalls = 0;
  qrt::ClearFaults();
  qrt::ClearMessageBoxAnswers();
  qrt::ClearMessageBoxLog();
  qrt::ClearCursorLog();
}

void EditorTest::TearDown() {
  qrt::ClearFaults();
  if (main_) DestroyWindow(main_);
  g_hwndMain = nullptr;
  g_hwndEditor = nullptr;
}

std::u16string EditorTest::EditorText() const {
  // The length excludes the terminator, but WM_GETTEXT counts it in the buffer size. Hence n + 1
  // units are allocated and passed, and the resize drops the extra one.
  int n = static_cast<int>(SendMessageW(edit_, WM_GETTEXTLENGTH, 0, 0));
  std::u16string text(static_cast<size_t>(n) + 1, u'\0');
  SendMessageW(edit_, WM_GETTEXT, static_cast<WPARAM>(n + 1), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(n));
  return text;
}

void EditorTest::SetEditorText(const std::u16string& text) {
  SendMessageW(edit_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

bool EditorTest::Modified() const { return SendMessageW(edit_, EM_GETMODIFY, 0, 0) != 0; }

void EditorTest::SetModified(bool modified) { SendMessageW(edit_, EM_SETMODIFY, modified, 0); }

void EditorTest::UseDocument(const std::string& devicePath, TextEncoding encoding) {
  g_document.path = devicePath.c_str();
  g_document.encoding = encoding;
}

std::string BoxLine(const char16_t* title, const char16_t* text, UINT type) {
  return qrt::ToUtf8(title) + "|" + qrt::ToUtf8(text) + "|" + std::to_string(type);
}

std::vector<std::string> EditorTest::Boxes() const {
  std::vector<std::string> out;
  for (const qrt::MessageBoxRecord& r : qrt::MessageBoxLog()) {
    std::string line = BoxLine(r.title.c_str(), r.text.c_str(), r.type);
    // The suffix appears only for a box not owned by the main window, so a wrong owner fails the
    // comparison with a plain BoxLine.
    if (r.owner != main_) line += "|owner?";
    out.push_back(line);
  }
  return out;
}

}  // namespace texttest
