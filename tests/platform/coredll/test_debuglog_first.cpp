// A process whose very first platform call is debug output or a registry call: that call is what
// chooses the device, and must neither hang nor lose what it writes.
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qtest.h"

extern char** environ;

namespace {

// Runs this test binary again with only `test` selected and `childVar` set, on a device of its own
// in `dir`; the child does its first call and exits. Fails the test when the child hangs.
void RunFirstCallChild(const char* childVar, const char* test, const std::string& dir) {
  std::string env1 = std::string(childVar) + "=1", env2 = "QUILLET_DEVICE=" + dir + "/dev";
  std::vector<char*> env = {env1.data(), env2.data(), nullptr};
  std::string filter = std::string("--gtest_filter=") + test;
  char self[] = "/proc/self/exe";
  std::vector<char*> argv = {self, filter.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self, nullptr, nullptr, argv.data(), env.data()), 0);
  int status = 0;
  for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(50 * 1000);
  if (waitpid(pid, &status, WNOHANG) == 0 && kill(pid, 0) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the first call of a process hung (" << test << ")";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

TEST(DebugOutputFirst, ChoosesTheDeviceAndKeepsTheMessage) {
  if (getenv("QTEST_FIRST_LOG_CHILD")) {
    OutputDebugStringW(TEXT("first words\r\n"));
    _exit(0);
  }
  std::string dir = qtest::MakeTempDir("qfirstlog");
  RunFirstCallChild("QTEST_FIRST_LOG_CHILD", "DebugOutputFirst.ChoosesTheDeviceAndKeepsTheMessage", dir);
  EXPECT_EQ(qtest::ReadHostFile(dir + "/dev/.device/debug.log"), "first words\r\n");
  qtest::RemoveTree(dir);
}

TEST(RegistryFirst, ChoosesTheDeviceAndWrites) {
  if (getenv("QTEST_FIRST_REG_CHILD")) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, TEXT("Software\\First"), 0, nullptr, 0, 0, nullptr, &key,
                              &disposition);
    _exit(rc == ERROR_SUCCESS && disposition == REG_CREATED_NEW_KEY ? 0 : 3);
  }
  std::string dir = qtest::MakeTempDir("qfirstreg");
  RunFirstCallChild("QTEST_FIRST_REG_CHILD", "RegistryFirst.ChoosesTheDeviceAndWrites", dir);
  EXPECT_TRUE(qtest::HostFileExists(dir + "/dev/.device/registry.db"));
  qtest::RemoveTree(dir);
}

}  // namespace
