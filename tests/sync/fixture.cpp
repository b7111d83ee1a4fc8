// The provider's test fixture: settings, session start and end, notes, the trace, child processes.
#include "fixture.h"

#include <filesystem>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace synctest {

namespace {

// Gives each provider test a known start and end: nine registry values, an empty removal queue, a
// fresh log mark, and a session opened and closed through InitObjType. Notes are made through the
// device's own file calls, while the log and the folder listings are read from the host's side.
// ClearLog moves the shared mark g_logStart and LogLines reads from it. The names here pair by
// index with the values in WriteSettings, so both lists must keep the same order.
const WCHAR* const kNames[] = {TEXT("Full"),    TEXT("Enum"),    TEXT("Oids"),    TEXT("ToNotes"),  TEXT("TxtSync"),
                               TEXT("WavSync"), TEXT("PwiSync"), TEXT("Pwi2Txt"), TEXT("Templates")};

// Where ClearLog left the log; lines before it belong to earlier steps.
size_t g_logStart = 0;

std::string LogHostPath() { return HostPath(TEXT("\\.device\\debug.log")); }

}  // namespace

void WriteSettings(const Settings& s) {
  const DWORD values[] = {s.Full, s.Enum, s.Oids, s.ToNotes, s.TxtSync, s.WavSync, s.PwiSync, s.Pwi2Txt, s.Templates};
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, PELLORA_KEY, 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
  for (size_t i = 0; i < 9; ++i)
    EXPECT_EQ(RegSetValueExW(key, kNames[i], 0, REG_DWORD, reinterpret_cast<const BYTE*>(&values[i]), 4),
              ERROR_SUCCESS);
  RegCloseKey(key);
}

void DeleteSettingsKey() { RegDeleteKeyW(HKEY_LOCAL_MACHINE, PELLORA_KEY); }

void ProviderTest::SetUp() {
  WriteSettings(Settings{});
  EnterCriticalSection(&OidListLock);
  RemovedOidList.count = 0;
  LeaveCriticalSection(&OidListLock);
  ClearLog();
}

void ProviderTest::TearDown() { Shutdown(); }

BOOL ProviderTest::Init(const Settings& s, UINT partnerBit) {
  WriteSettings(s);
  IReplObjHandler* h = nullptr;
  BOOL ok = InitObjType(const_cast<LPWSTR>(TEXT("Ink")), &h, partnerBit);
  // The old handler is released once a new one has arrived, so a second Init in a test leaks none.
  // A call that yields no handler leaves the old one in place.
  if (h) {
    if (handler) handler->Release();
    handler = h;
  }
  return ok;
}

void ProviderTest::Shutdown() {
  IReplObjHandler* h = nullptr;
  // A null type name ends the session. This comes before the handler's Release, and the null check
  // lets TearDown repeat a Shutdown the test already made.
  InitObjType(nullptr, &h, 0);
  if (handler) handler->Release();
  handler = nullptr;
}

std::u16string DocPath(const std::u16string& relative) { return std::u16string(TEXT("\\My Documents\\")) + relative; }

std::string HostPath(const std::u16string& devicePath) {
  std::string host;
  if (!qrt::DeviceToHost(devicePath.c_str(), host)) {
    // A name whose folder is missing: build it from the root, as the tests create folders as they go.
    host = qrt::DeviceRoot();
    // Turns \A\b.pwi into the root followed by /A/b.pwi, with upper and lower case as given.
    for (char c : qrt::ToUtf8(devicePath)) host += (c == '\\') ? '/' : c;
  }
  return host;
}

std::u16string MakeNote(const std::u16string& relative, const std::string& bytes, bool archive) {
  // The loop below starts at 1 to pass over the leading separator. For Deep\c1.pwi it makes \My
  // Documents and then \My Documents\Deep, and ignores the failure for folders that exist.
  std::u16string path = DocPath(relative);
  // Folders on the way, through the platform.
  for (size_t i = 1; i < path.size(); ++i)
    if (path[i] == u'\\') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
  // CREATE_ALWAYS empties an existing file, so MakeNote also rewrites notes.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << qrt::ToUtf8(path);
  if (h == INVALID_HANDLE_VALUE) return path;
  DWORD written = 0;
  if (!bytes.empty()) {
    EXPECT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  }
  CloseHandle(h);
  DWORD attrs = GetFileAttributesW(path.c_str());
  if (archive) {
    // Nothing here sets the attribute: this checks that the platform did so for new content.
    EXPECT_TRUE(attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_ARCHIVE)) << qrt::ToUtf8(path);
  } else {
    EXPECT_TRUE(SetFileAttributesW(path.c_str(), attrs & ~FILE_ATTRIBUTE_ARCHIVE));
  }
  return path;
}

bool RemoveNote(const std::u16string& relative) { return DeleteFileW(DocPath(relative).c_str()) != FALSE; }

DWORD Attributes(const std::u16string& devicePath) { return GetFileAttributesW(devicePath.c_str()); }

void ClearLog() {
  struct stat st {};
  // A position in bytes, taken from the log's present size, so the log itself is left whole.
  g_logStart = stat(LogHostPath().c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

std::vector<std::u16string> LogLines() {
  std::string all = qtest::ReadHostFile(LogHostPath());
  if (g_logStart > all.size()) g_logStart = 0;  // a new device's log
  std::u16string text = qrt::FromUtf8(all.substr(g_logStart));
  std::vector<std::u16string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n') {
      // The line keeps its ending, so texts compared with it must end in "\r\n".
      lines.push_back(text.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

int LogCount(const std::u16string& line) {
  int n = 0;
  for (const auto& l : LogLines()) n += (l == line);
  return n;
}

std::vector<std::u16string> LogLinesStartingWith(const std::u16string& prefix) {
  std::vector<std::u16string> out;
  for (const auto& l : LogLines())
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

int RunInChild(const std::function<void()>& body) {
  // Text still buffered would exist in both processes after the fork and could be printed twice.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    body();
    // _exit skips the exit handlers and static destructors copied from the parent. A failure
    // recorded before the fork is inherited and also gives 1.
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // Death by a signal gives 128 plus its number, so a segmentation fault (11) returns 139 and
  // differs from a failed expectation.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

bool WaitFor(const std::function<bool()>& cond, int seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look, since the condition may have come true during the final sleep.
  return cond();
}

std::map<std::string, std::string> DeviceListing(const std::string& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    if (rel == ".device") {
      // Keeps the walk out of the device's own state, where the growing log would show up as a
      // difference.
      it.disable_recursion_pending();
      continue;
    }
    // Folders are listed too, so an empty one left behind is noticed.
    out[rel] = it->is_directory() ? std::string("<dir>") : qtest::ReadHostFile(it->path().string());
  }
  return out;
}

}  // namespace synctest
