// Registry writes that fail and batches of writes: a write that fails keeps nothing of itself, a
// batch is kept whole or dropped whole, and a process that dies inside a batch leaves nothing.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "faultloop.h"
#include "qtest.h"
#include "windows.h"

namespace {

class RegistryBatch : public qtest::DeviceTest {
 protected:
  static LONG Set(HKEY parent, const char16_t* path, const char16_t* name, DWORD v) {
    HKEY h = nullptr;
    LONG rc = RegCreateKeyExW(parent, path, 0, nullptr, 0, 0, nullptr, &h, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    RegCloseKey(h);
    return rc;
  }
  // The value, or -1 when it (or its key) is missing.
  static long Get(const char16_t* path, const char16_t* name) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, 0, &h) != ERROR_SUCCESS) return -1;
    DWORD v = 0, size = 4;
    LONG rc = RegQueryValueExW(h, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(h);
    return rc == ERROR_SUCCESS ? static_cast<long>(v) : -1;
  }
  static bool KeyExists(const char16_t* path) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, 0, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
  }
};

// One write on the key at path, opened (not created) for it.
LONG OnKey(const char16_t* path, const std::function<LONG(HKEY)>& write) {
  HKEY h = nullptr;
  LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, 0, &h);
  if (rc != ERROR_SUCCESS) return rc;
  rc = write(h);
  RegCloseKey(h);
  return rc;
}

// Each kind of write, with its one write failing: the call returns the armed error and the
// registry is as before; without the failure it is as after.
TEST_F(RegistryBatch, AFailingWriteKeepsNothingOfItself) {
  const DWORD two = 2;
  struct Row {
    const char* what;
    std::function<LONG()> write;
    std::function<bool()> before, after;
  } rows[] = {
      {"creating a path of three new keys",
       [] {
         HKEY h = nullptr;
         LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, u"New\\Deeper\\Deepest", 0, nullptr, 0, 0, nullptr, &h, nullptr);
         if (rc == ERROR_SUCCESS) RegCloseKey(h);
         return rc;
       },
       [] { return !KeyExists(u"New"); }, [] { return KeyExists(u"New\\Deeper\\Deepest"); }},
      {"setting a value over another",
       [&] {
         return OnKey(u"Old", [&](HKEY h) {
           return RegSetValueExW(h, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4);
         });
       },
       [] { return Get(u"Old", u"v") == 1; }, [] { return Get(u"Old", u"v") == 2; }},
      {"deleting a value", [] { return OnKey(u"Old", [](HKEY h) { return RegDeleteValueW(h, u"v"); }); },
       [] { return Get(u"Old", u"v") == 1; }, [] { return Get(u"Old", u"v") == -1; }},
      {"deleting a key tree", [] { return RegDeleteKeyW(HKEY_CURRENT_USER, u"Old"); },
       [] { return Get(u"Old\\Sub", u"w") == 3; }, [] { return !KeyExists(u"Old"); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    LONG rc = ERROR_SUCCESS;
    int faulted = qtest::RunFaultLoop({.kind = qrt::Fault::Registry,
                                       .error = ERROR_DISK_FULL,
                                       .prepare =
                                           [&] {
                                             RegDeleteKeyW(HKEY_CURRENT_USER, u"New");
                                             ASSERT_EQ(Set(HKEY_CURRENT_USER, u"Old", u"v", 1), ERROR_SUCCESS);
                                             ASSERT_EQ(Set(HKEY_CURRENT_USER, u"Old\\Sub", u"w", 3), ERROR_SUCCESS);
                                           },
                                       .operation = [&] { rc = row.write(); },
                                       .check =
                                           [&](const qtest::FaultRun& run) {
                                             EXPECT_EQ(rc, run.faulted ? ERROR_DISK_FULL : ERROR_SUCCESS);
                                             EXPECT_TRUE(run.faulted ? row.before() : row.after());
                                           }});
    EXPECT_EQ(faulted, 1);
  }
}

// A batch of writes with one of them failing is dropped whole, as an import does; a batch with
// none failing is kept whole.
TEST_F(RegistryBatch, ABatchIsKeptOrDroppedWhole) {
  LONG end = ERROR_SUCCESS;
  qtest::RunFaultLoop({.kind = qrt::Fault::Registry,
                       .error = ERROR_DISK_FULL,
                       .prepare =
                           [&] {
                             RegDeleteKeyW(HKEY_CURRENT_USER, u"B");
                             ASSERT_EQ(Set(HKEY_CURRENT_USER, u"B", u"kept", 1), ERROR_SUCCESS);
                           },
                       .operation =
                           [&] {
                             ASSERT_EQ(qrt::BeginRegistryBatch(), ERROR_SUCCESS);
                             bool ok = Set(HKEY_CURRENT_USER, u"B", u"kept", 2) == ERROR_SUCCESS &&
                                       Set(HKEY_CURRENT_USER, u"B\\C", u"new", 3) == ERROR_SUCCESS &&
                                       RegDeleteKeyW(HKEY_CURRENT_USER, u"B\\C") == ERROR_SUCCESS &&
                                       Set(HKEY_CURRENT_USER, u"B\\D", u"new", 4) == ERROR_SUCCESS;
                             end = qrt::EndRegistryBatch(ok);
                           },
                       .check =
                           [&](const qtest::FaultRun& run) {
                             EXPECT_EQ(end, ERROR_SUCCESS);
                             bool isNew = Get(u"B", u"kept") == 2;
                             EXPECT_EQ(isNew, !run.faulted);
                             EXPECT_EQ(Get(u"B\\D", u"new"), isNew ? 4 : -1);
                             EXPECT_FALSE(KeyExists(u"B\\C"));
                           }});
}

TEST_F(RegistryBatch, AWriteThatFailsInsideABatchLeavesTheRestToIt) {
  ASSERT_EQ(qrt::BeginRegistryBatch(), ERROR_SUCCESS);
  EXPECT_EQ(qrt::BeginRegistryBatch(), ERROR_BUSY);
  EXPECT_EQ(Set(HKEY_CURRENT_USER, u"A", u"one", 1), ERROR_SUCCESS);
  qrt::FailNth(qrt::Fault::Registry, 2, ERROR_DISK_FULL);  // the value, after its key was opened
  EXPECT_EQ(Set(HKEY_CURRENT_USER, u"A\\B", u"two", 2), ERROR_DISK_FULL);
  qrt::ClearFaults();
  EXPECT_EQ(Get(u"A\\B", u"two"), -1);
  EXPECT_EQ(Set(HKEY_CURRENT_USER, u"A", u"three", 3), ERROR_SUCCESS);
  EXPECT_EQ(qrt::EndRegistryBatch(true), ERROR_SUCCESS);
  EXPECT_EQ(Get(u"A", u"one"), 1);
  EXPECT_TRUE(KeyExists(u"A\\B"));  // its own write, which did not fail
  EXPECT_EQ(Get(u"A", u"three"), 3);
  EXPECT_EQ(qrt::EndRegistryBatch(true), ERROR_INVALID_FUNCTION);
}

TEST_F(RegistryBatch, AFaultArmedWithoutAnErrorFailsAsTheDatabaseDoes) {
  qrt::FailNth(qrt::Fault::Registry, 1, 0);
  EXPECT_EQ(Set(HKEY_CURRENT_USER, u"Z", u"v", 1), ERROR_BADDB);
  qrt::ClearFaults();
  EXPECT_FALSE(KeyExists(u"Z"));
}

// A fault armed for a run of calls fails each of them, and the calls after the run go through.
TEST_F(RegistryBatch, AFaultArmedForARunFailsEachWriteOfIt) {
  qrt::FailNth(qrt::Fault::Registry, 2, ERROR_DISK_FULL, 2);
  EXPECT_EQ(Set(HKEY_CURRENT_USER, u"R", u"one", 1), ERROR_DISK_FULL);  // its key (call 1), then the value
  EXPECT_EQ(Set(HKEY_CURRENT_USER, u"R", u"two", 2), ERROR_DISK_FULL);  // the key again
  EXPECT_EQ(Set(HKEY_CURRENT_USER, u"R", u"three", 3), ERROR_SUCCESS);
  EXPECT_EQ(qrt::FaultCalls(qrt::Fault::Registry), 5);
  qrt::ClearFaults();
  EXPECT_EQ(Get(u"R", u"one"), -1);
  EXPECT_EQ(Get(u"R", u"two"), -1);
  EXPECT_EQ(Get(u"R", u"three"), 3);
}

TEST_F(RegistryBatch, AProcessThatDiesInsideABatchLeavesNothing) {
  ASSERT_EQ(Set(HKEY_CURRENT_USER, u"K", u"v", 1), ERROR_SUCCESS);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    bool ok = qrt::BeginRegistryBatch() == ERROR_SUCCESS && Set(HKEY_CURRENT_USER, u"K", u"v", 2) == ERROR_SUCCESS &&
              Set(HKEY_CURRENT_USER, u"K\\New", u"v", 3) == ERROR_SUCCESS;
    _exit(ok ? 0 : 1);  // without ending the batch
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Get(u"K", u"v"), 1);
  EXPECT_FALSE(KeyExists(u"K\\New"));
  // The registry takes writes again at once: the dead process's transaction is gone.
  EXPECT_EQ(Set(HKEY_CURRENT_USER, u"K", u"v", 4), ERROR_SUCCESS);
  EXPECT_EQ(Get(u"K", u"v"), 4);
}

TEST_F(RegistryBatch, ABatchLostWithItsDeviceIsReported) {
  ASSERT_EQ(qrt::BeginRegistryBatch(), ERROR_SUCCESS);
  ASSERT_EQ(Set(HKEY_CURRENT_USER, u"L", u"v", 1), ERROR_SUCCESS);
  const std::string root = device.root();
  const std::string other = qtest::MakeTempDir("regbatch");
  ASSERT_TRUE(qrt::UseDevice(other));
  ASSERT_TRUE(qrt::UseDevice(root));
  qtest::RemoveTree(other);
  // Until the batch is ended, its later writes are refused rather than kept alone.
  EXPECT_EQ(Set(HKEY_CURRENT_USER, u"L", u"v", 2), ERROR_BADDB);
  EXPECT_EQ(qrt::EndRegistryBatch(true), ERROR_BADDB);
  EXPECT_EQ(Get(u"L", u"v"), -1);
  EXPECT_EQ(Set(HKEY_CURRENT_USER, u"L", u"v", 3), ERROR_SUCCESS);
}

}  // namespace
