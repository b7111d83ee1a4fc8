// ShellExecuteEx starts programs through CreateProcessW: the browser with its page, a page file in
// the browser, and the platform's failure for a program that does not exist.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtest.h"
#include "windows.h"

namespace {

// Collects the transcript lines that a test's program starts produce, so the test can compare the
// exact program and arguments.
class ShellExecute : public qtest::DeviceTest {
 protected:
  void SetUp() override {
    qrt::SetHeadlessRun(true);  // the host's opener is recorded, not run
    // The sink captures this fixture by pointer, so TearDown must remove it before the fixture and
    // its lines go away.
    qrt::SetTranscriptSink([this](const std::string& line) { lines.push_back(line); });
  }
  void TearDown() override {
    qrt::SetTranscriptSink(nullptr);
    qrt::SetHeadlessRun(false);
  }
  std::vector<std::string> lines;
};

}  // namespace

// A page file is not started itself: the browser gets its path with the parameters joined on
// directly, so Quillet.htm and "#font" become one argument. An hInstApp above 32 means success,
// hence 33.
TEST_F(ShellExecute, StartsProgramsAndPages) {
  struct Row {
    const WCHAR* file;
    const WCHAR* params;
    ULONG mask;
    BOOL ok;
    INT_PTR instApp;
    std::string line;
  } rows[] = {
      {TEXT("\\Windows\\iexplore.exe"), TEXT("\\Windows\\c.htm#about"), 0, TRUE, 33,
       R"(start program="\\Windows\\iexplore.exe" args="\\Windows\\c.htm#about")"},
      {TEXT("\\Windows\\Quillet.htm"), TEXT("#font"), SEE_MASK_NOCLOSEPROCESS, TRUE, 33,
       R"(start program="\\Windows\\iexplore.exe" args="\\Windows\\Quillet.htm#font")"},
      {TEXT("\\Windows\\none.exe"), nullptr, 0, FALSE, SE_ERR_FNF,
       R"(start program="\\Windows\\none.exe" args="")"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    // Emptied for each row, since the check at the end expects exactly one line, for the failed
    // start too.
    lines.clear();
    SHELLEXECUTEINFO info{};
    info.cbSize = sizeof info;
    info.fMask = r.mask;
    info.lpFile = r.file;
    info.lpParameters = r.params;
    EXPECT_EQ(ShellExecuteEx(&info), r.ok);
    if (!r.ok) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
    EXPECT_EQ(reinterpret_cast<INT_PTR>(info.hInstApp), r.instApp);
    // The process handle is returned only when SEE_MASK_NOCLOSEPROCESS asks for it, and then the
    // caller has to close it.
    EXPECT_EQ(info.hProcess != nullptr, (r.mask & SEE_MASK_NOCLOSEPROCESS) != 0);
    if (info.hProcess) {
      EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
      CloseHandle(info.hProcess);
    }
    EXPECT_EQ(lines, std::vector<std::string>{r.line});
  }
  SHELLEXECUTEINFO bad{};
  // A wrong cbSize is refused as a bad parameter, unlike the missing program, which gives a
  // file-not-found error.
  bad.cbSize = 12;
  EXPECT_FALSE(ShellExecuteEx(&bad));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}
