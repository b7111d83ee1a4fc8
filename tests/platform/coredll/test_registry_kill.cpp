// A process killed in the middle of writing the registry loses nothing it had been told was written:
// a child writes values in a loop and reports each committed RegSetValueExW through a pipe; the
// parent kills it with SIGKILL mid-way and then finds every reported value, intact, and a registry
// that still takes writes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "qtest.h"
#include "windows.h"

namespace {

constexpr uint32_t kFailed = 0xFFFFFFFF;

std::u16string ValueName(uint32_t i) { return u"v" + qrt::FromUtf8(std::to_string(i)); }

// Values of different lengths, so that writes span different numbers of pages.
std::u16string ValueText(uint32_t i) {
  std::u16string one = u"value " + qrt::FromUtf8(std::to_string(i)) + u" ";
  std::u16string text;
  for (uint32_t n = 0; n <= i % 13; ++n) text += one;
  return text;
}

std::u16string KeyPath(int round) { return u"Software\\Kill\\Round" + qrt::FromUtf8(std::to_string(round)); }

bool WriteCount(int fd, uint32_t n) {
  const char* p = reinterpret_cast<const char*>(&n);
  size_t done = 0;
  while (done < sizeof n) {
    ssize_t w = write(fd, p + done, sizeof n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// Fills *n with the next report; false at the end of the pipe.
bool ReadCount(int fd, uint32_t* n) {
  char* p = reinterpret_cast<char*>(n);
  size_t done = 0;
  while (done < sizeof *n) {
    ssize_t r = read(fd, p + done, sizeof *n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;  // a report torn by the kill is no report
    done += static_cast<size_t>(r);
  }
  return true;
}

// The child: writes until killed (or until the parent goes away and the pipe breaks).
[[noreturn]] void Writer(int round, int fd) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath(round).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    WriteCount(fd, kFailed);
    _exit(1);
  }
  for (uint32_t i = 0; i < 1000000; ++i) {
    std::u16string text = ValueText(i);
    LONG rc = RegSetValueExW(key, ValueName(i).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    if (rc != ERROR_SUCCESS) {
      WriteCount(fd, kFailed);
      _exit(1);
    }
    if (!WriteCount(fd, i + 1)) _exit(1);
  }
  _exit(0);
}

// Checks value i of the key; "missing" is reported apart from "wrong".
enum class Found { Intact, Missing, Wrong };
Found Check(HKEY key, uint32_t i) {
  std::u16string want = ValueText(i);
  std::u16string got(want.size() + 8, u'#');
  DWORD type = 0, size = static_cast<DWORD>(got.size() * sizeof(WCHAR));
  LONG rc = RegQueryValueExW(key, ValueName(i).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(got.data()), &size);
  if (rc == ERROR_FILE_NOT_FOUND) return Found::Missing;
  if (rc != ERROR_SUCCESS || type != REG_SZ || size != (want.size() + 1) * sizeof(WCHAR)) return Found::Wrong;
  return got.compare(0, want.size() + 1, std::u16string(want.c_str(), want.size() + 1)) == 0 ? Found::Intact
                                                                                             : Found::Wrong;
}

class RegistryKill : public qtest::DeviceTest {};

TEST_F(RegistryKill, EveryReportedWriteSurvivesSigkill) {
  // Several rounds, killed after different numbers of writes, each into a key of its own, so that
  // later rounds also show the earlier victims left the database usable.
  const uint32_t kKillAfter[] = {1, 40, 157};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      Writer(round, fds[1]);
    }
    close(fds[1]);
    uint32_t reported = 0, n = 0;
    while (reported < kKillAfter[round] && ReadCount(fds[0], &n) && n != kFailed) reported = n;
    ASSERT_NE(n, kFailed) << "the child could not write";
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended before it was killed";
    // Reports already in the pipe were written before the kill.
    while (ReadCount(fds[0], &n) && n != kFailed) reported = n;
    close(fds[0]);
    ASSERT_GE(reported, kKillAfter[round]);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath(round).c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    for (uint32_t i = 0; i < reported; ++i) {
      Found f = Check(key, i);
      ASSERT_EQ(f, Found::Intact) << "value " << i << " of " << reported << " reported is "
                                  << (f == Found::Missing ? "missing" : "damaged");
    }
    // The write in flight at the kill is there whole or not at all.
    EXPECT_NE(Check(key, reported), Found::Wrong);
    // And the registry is not left locked by the dead writer.
    DWORD v = 7;
    EXPECT_EQ(RegSetValueExW(key, u"after", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  }
}

}  // namespace
