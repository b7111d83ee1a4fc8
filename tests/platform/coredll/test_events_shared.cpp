// Named events are one object for every process of the device: a process that opens the name gets
// "already exists" and the creator's kind, a set in one process ends a wait in another, and an
// auto-reset event lets exactly one waiter through.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "qtest.h"
#include "windows.h"

namespace {

class SharedEvent : public qtest::DeviceTest {
 protected:
  // Runs body in a forked child and gives its exit code.
  int InChild(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
};

constexpr DWORD kGuard = 10000;  // only keeps a broken build from hanging

}  // namespace

TEST_F(SharedEvent, SetInAnotherProcessEndsTheWait) {
  HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, TEXT("Quillet Shared Auto"));
  ASSERT_NE(ev, nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  int code = InChild([] {
    // Opening the name gives the existing event whatever kind is asked for.
    HANDLE mine = CreateEventW(nullptr, TRUE, TRUE, TEXT("Quillet Shared Auto"));
    if (!mine || GetLastError() != ERROR_ALREADY_EXISTS) return 1;
    if (WaitForSingleObject(mine, 0) != WAIT_TIMEOUT) return 2;  // the initial state of an opener is ignored
    return SetEvent(mine) ? 0 : 3;
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(WaitForSingleObject(ev, kGuard), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(ev, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "auto-reset: one waiter only";
  CloseHandle(ev);
}

TEST_F(SharedEvent, AnotherProcessWaitsForThisOnesSet) {
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, TEXT("Quillet Shared Manual"));
  ASSERT_NE(ev, nullptr);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    HANDLE mine = CreateEventW(nullptr, FALSE, FALSE, TEXT("Quillet Shared Manual"));
    char c = 'w';
    if (!mine || write(ready[1], &c, 1) != 1) _exit(1);
    if (WaitForSingleObject(mine, kGuard) != WAIT_OBJECT_0) _exit(2);
    // Manual reset, as its creator made it: it stays set.
    _exit(WaitForSingleObject(mine, 0) == WAIT_OBJECT_0 ? 0 : 3);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_TRUE(SetEvent(ev));
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(ev));
  EXPECT_EQ(InChild([] {
              HANDLE mine = CreateEventW(nullptr, TRUE, FALSE, TEXT("Quillet Shared Manual"));
              return mine && WaitForSingleObject(mine, 0) == WAIT_TIMEOUT ? 0 : 1;
            }),
            0)
      << "a reset is seen by the other process too";
  close(ready[0]);
  close(ready[1]);
  CloseHandle(ev);
}
