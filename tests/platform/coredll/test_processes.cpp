// Programs the device starts: each of the device's programs becomes the right host program with the
// right argument vector, every start is a transcript line, a headless run only records the host's
// openers, and a program that cannot start gives FALSE with error 2.
//
// The host programs are stand-ins in a temporary folder put first on PATH (and given as the runtime's
// program folder for the editor); each writes its arguments, NUL-separated, to a file named after it.
#include <cstdlib>
#include <string>
#include <vector>

#include "qtest.h"
#include "windows.h"

namespace {

// Starts programs through CreateProcessW and compares what reached the host with rows of
// expectations. SetUp puts scripts where the host programs are looked up and collects transcript
// lines. Run then starts one image, waits for it and turns the file its script left into an
// argument list. The tests call Run once per row and compare that list, the result and the error,
// and in the first test also the transcript. The environment, the sink and the headless flag
// outlive a fixture, so TearDown puts them back.
class ProcessTest : public qtest::DeviceTest {
 protected:
  void SetUp() override {
    bin_ = qtest::MakeTempDir("qbin");
    for (const char* name : {"xdg-open", "xdg-email", "quillet"}) {
      std::string path = bin_ + "/" + name;
      // The script ends each argument with a NUL, so spaces, quotes and line breaks inside one
      // survive. $0.args puts the file beside the script, which is where Run looks for it.
      qtest::WriteHostFile(path, "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$0.args\"\n");
      chmod(path.c_str(), 0755);
    }
    // Copied into a string before the setenv below, which may invalidate what getenv returned.
    oldPath_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin_ + ":" + oldPath_).c_str(), 1);
    setenv("QUILLET_BIN_DIR", bin_.c_str(), 1);
    qrt::SetTranscriptSink([this](const std::string& line) { transcript_.push_back(line); });
  }
  void TearDown() override {
    // The sink captured this fixture, so it has to be taken out before the fixture is destroyed.
    qrt::SetTranscriptSink(nullptr);
    qrt::SetHeadlessRun(false);
    setenv("PATH", oldPath_.c_str(), 1);
    unsetenv("QUILLET_BIN_DIR");
    qtest::RemoveTree(bin_);
  }

  // Starts a program and waits for it; the arguments its stand-in saw, or {"<not run>"}.
  std::vector<std::string> Run(const WCHAR* image, const std::u16string& args, const char* host, BOOL* ok,
                               DWORD* error) {
    PROCESS_INFORMATION pi{};
    // A leftover value that neither test expects: success must set the error to 0 and failure must
    // set it to 2. It is read back right after the start, before the wait or another call can
    // change it.
    SetLastError(0xBEEF);
    *ok = CreateProcessW(image, reinterpret_cast<LPCWSTR>(args.c_str()), nullptr, nullptr, FALSE, 0, nullptr,
                         nullptr, nullptr, &pi);
    *error = GetLastError();
    if (*ok) {
      // The script's file is complete once the script has exited, so the wait comes before the
      // read. Headless rows pass here too: an opener that was merely recorded still has to give a
      // handle that signals and an exit code of 0.
      EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
      DWORD code = STILL_ACTIVE;
      EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
      EXPECT_EQ(code, 0u);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
    std::string file = bin_ + "/" + host + ".args";
    // The marker keeps a program that did not run apart from any list a script could plausibly
    // leave.
    if (!qtest::HostFileExists(file)) return {"<not run>"};
    std::string all = qtest::ReadHostFile(file);
    std::vector<std::string> argv;
    // Each NUL closes one argument: the bytes "a\0b c\0" give {"a", "b c"}.
    for (size_t at = 0, end; (end = all.find('\0', at)) != std::string::npos; at = end + 1)
      argv.push_back(all.substr(at, end - at));
    // Rows of one test share bin_, so a file left here would make a later row look as if its
    // program had run.
    remove(file.c_str());
    return argv;
  }

  std::string Root() { return device.root(); }

  std::string bin_, oldPath_;
  std::vector<std::string> transcript_;
};

}  // namespace

TEST_F(ProcessTest, EachProgramBecomesItsHostProgram) {
  const std::string root = Root();
  const std::string profile = qrt::DeviceProfile();
  // The rows pin the translation. A relative "file:Quillet.htm#find" resolves under \Windows and
  // keeps its fragment; spaces become %20 in a URL but stay plain in the editor's path. A mail
  // body runs to the last quote, so the one inside it is kept. With a null image the first word of
  // args is the program and the rest its arguments. Headless, the editor still runs, with
  // --headless added.
  struct Row {
    const WCHAR* image;
    std::u16string args;
    bool headless;
    const char* host;  // the stand-in expected to run
    std::vector<std::string> argv;
    std::string line;  // the transcript line
  } rows[] = {
      {TEXT("\\Windows\\iexplore.exe"), u"\\Program Files\\Quillet\\Quillet.htm#font", false, "xdg-open",
       {"file://" + root + "/Program%20Files/Quillet/Quillet.htm#font"},
       R"(start program="\\Windows\\iexplore.exe" args="\\Program Files\\Quillet\\Quillet.htm#font")"},
      {TEXT("peghelp.exe"), u"file:Quillet.htm#find", false, "xdg-open",
       {"file://" + root + "/Windows/Quillet.htm#find"},
       R"(start program="peghelp.exe" args="file:Quillet.htm#find")"},
      {TEXT("\\WINDOWS\\IEXPLORE.EXE"), u"https://example.invalid/m", false, "xdg-open",
       {"https://example.invalid/m"},
       R"(start program="\\WINDOWS\\IEXPLORE.EXE" args="https://example.invalid/m")"},
      {TEXT("\\Windows\\tmail.exe"), u"-body \"it's a \\ \"test\r\n\"", false, "xdg-email",
       {"--utf8", "--body", "it's a \\ \"test\r\n"},
       R"(start program="\\Windows\\tmail.exe" args="-body \"it's a \\ \"test\r\n\"")"},
      {TEXT("\\Program Files\\Quillet\\Quillet.exe"), u"\"\\My Documents\\a b.txt\" \"say \\\"hi\\\"\" x\\\\y", false,
       "quillet",
       {"--device", root, "--profile", profile, root + "/My Documents/a b.txt", "say \"hi\"", "x\\\\y"},
       R"(start program="\\Program Files\\Quillet\\Quillet.exe" args="\"\\My Documents\\a b.txt\" \"say \\\"hi\\\"\" x\\\\y")"},
      {TEXT("\\Windows\\iexplore.exe"), u"\\Windows\\a.htm", true, "xdg-open", {"<not run>"},
       R"(start program="\\Windows\\iexplore.exe" args="\\Windows\\a.htm")"},
      {TEXT("\\Windows\\tmail.exe"), u"-body \"x\"", true, "xdg-email", {"<not run>"},
       R"(start program="\\Windows\\tmail.exe" args="-body \"x\"")"},
      {TEXT("\\Program Files\\Quillet\\Quillet.exe"), u"", true, "quillet",
       {"--device", root, "--profile", profile, "--headless"},
       R"(start program="\\Program Files\\Quillet\\Quillet.exe" args="")"},
      {nullptr, u"\\Windows\\iexplore.exe \\Windows\\b.htm", false, "xdg-open",
       {"file://" + root + "/Windows/b.htm"},
       R"(start program="\\Windows\\iexplore.exe" args="\\Windows\\b.htm")"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    qrt::SetHeadlessRun(r.headless);
    // Emptied for each row because the comparison below is with the whole list: a second line for
    // one start would fail it.
    transcript_.clear();
    BOOL ok;
    DWORD error;
    std::vector<std::string> argv = Run(r.image, r.args, r.host, &ok, &error);
    EXPECT_TRUE(ok);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(argv, r.argv);
    EXPECT_EQ(transcript_, std::vector<std::string>{r.line});
    // The debug log is not emptied between rows, so the line is searched for rather than compared
    // with the whole file.
    EXPECT_NE(qtest::ReadHostFile(device.Host("\\.device\\debug.log")).find(r.line + "\r\n"), std::string::npos)
        << "every start is a line of the debug log too";
  }
}

// The causes differ (an unknown image, a blank command line, a missing host program, an argument
// that is no page), but the caller sees the same result for each.
TEST_F(ProcessTest, ProgramsThatCannotStartFailWithError2) {
  struct Row {
    const char* name;
    const WCHAR* image;
    std::u16string args;
    const char* remove;  // a stand-in taken away first
  } rows[] = {
      {"no such program", TEXT("\\Windows\\nothere.exe"), u"", nullptr},
      {"no command at all", nullptr, u"  ", nullptr},
      {"no editor beside the runtime", TEXT("\\Program Files\\Quillet\\Quillet.exe"), u"", "quillet"},
      {"no page", TEXT("\\Windows\\iexplore.exe"), u"-not-a-page", nullptr},
  };
  for (const Row& r : rows) {
    if (r.remove) remove((bin_ + "/" + r.remove).c_str());
    BOOL ok;
    DWORD error;
    std::vector<std::string> argv = Run(r.image, r.args, "quillet", &ok, &error);
    EXPECT_FALSE(ok) << r.name;
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << r.name;
    EXPECT_EQ(argv, std::vector<std::string>{"<not run>"}) << r.name;
  }
}
