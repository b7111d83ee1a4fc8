// The registry as one store of the device: several processes writing at once, and a damaged
// database file that is set aside so that the registry keeps working.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "qtest.h"
#include "windows.h"

namespace {

class RegistryShared : public qtest::DeviceTest {};

std::u16string ValueNameOf(int child, int i) { return qrt::FromUtf8("c" + std::to_string(child) + "-" + std::to_string(i)); }

TEST_F(RegistryShared, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kChildren = 2, kValues = 10000;
  // The parent's own connection is open before the fork: the children must not use it.
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, TEXT("Load"), 0, nullptr, 0, 0, nullptr, &h, nullptr), ERROR_SUCCESS);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t pids[kChildren];
  for (int c = 0; c < kChildren; ++c) {
    pids[c] = fork();
    ASSERT_GE(pids[c], 0);
    if (pids[c] == 0) {
      close(go[1]);
      char x;
      (void)!read(go[0], &x, 1);  // start together, at the parent's word
      for (int i = 0; i < kValues; ++i) {
        DWORD v = static_cast<DWORD>(c * kValues + i);
        std::u16string name = ValueNameOf(c, i);
        if (RegSetValueExW(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) != ERROR_SUCCESS)
          _exit(1);
      }
      _exit(0);
    }
  }
  close(go[0]);
  close(go[1]);  // end of file wakes both children at once
  for (pid_t pid : pids) {
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a child's write failed";
  }
  for (int c = 0; c < kChildren; ++c) {
    for (int i = 0; i < kValues; ++i) {
      DWORD v = 0, size = 4, type = 0;
      std::u16string name = ValueNameOf(c, i);
      ASSERT_EQ(RegQueryValueExW(h, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS)
          << qrt::ToUtf8(name);
      ASSERT_EQ(v, static_cast<DWORD>(c * kValues + i));
    }
  }
  WCHAR name[32];
  DWORD cch = 32;
  EXPECT_EQ(RegEnumValueW(h, kChildren * kValues - 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  cch = 32;
  EXPECT_EQ(RegEnumValueW(h, kChildren * kValues, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(h);
}

TEST_F(RegistryShared, DamagedDatabaseIsSetAsideAndANewOneStarted) {
  const std::string db = device.root() + "/.device/registry.db";
  const std::string garbage(8192, '\x5A');
  qtest::WriteHostFile(db, garbage);
  HKEY h = nullptr;
  DWORD disp = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, TEXT("After"), 0, nullptr, 0, 0, nullptr, &h, &disp), ERROR_SUCCESS);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  DWORD v = 7, got = 0, size = 4;
  ASSERT_EQ(RegSetValueExW(h, TEXT("n"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
  ASSERT_EQ(RegQueryValueExW(h, TEXT("n"), nullptr, nullptr, reinterpret_cast<BYTE*>(&got), &size), ERROR_SUCCESS);
  EXPECT_EQ(got, 7u);
  RegCloseKey(h);
  // The damaged bytes are kept, as they were, beside the new registry; the log says so once.
  ASSERT_TRUE(qtest::HostFileExists(db + ".damaged-1"));
  EXPECT_EQ(qtest::ReadHostFile(db + ".damaged-1"), garbage);
  EXPECT_NE(qtest::ReadHostFile(db), garbage);
  std::string log = qtest::ReadHostFile(device.root() + "/.device/debug.log");
  EXPECT_NE(log.find("registry.db.damaged-1"), std::string::npos) << log;
  EXPECT_EQ(log.find('\n'), log.rfind('\n')) << log;

  // A second damage (after the device was left and taken up again) takes the next free name.
  const std::string root = device.root();
  const std::string other = qtest::MakeTempDir("regother");
  ASSERT_TRUE(qrt::UseDevice(other));
  qtest::WriteHostFile(db, garbage);
  ASSERT_TRUE(qrt::UseDevice(root));
  qtest::RemoveTree(other);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("After"), 0, 0, &h), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(qtest::HostFileExists(db + ".damaged-2"));
}

TEST_F(RegistryShared, WritesOutliveTheConnection) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, TEXT("Kept"), 0, nullptr, 0, 0, nullptr, &h, nullptr), ERROR_SUCCESS);
  DWORD v = 42;
  ASSERT_EQ(RegSetValueExW(h, TEXT("v"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
  // Leaving the device drops the connection and every open key.
  const std::string root = device.root();
  std::string other = qtest::MakeTempDir("regother");
  ASSERT_TRUE(qrt::UseDevice(other));
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueExW(h, TEXT("v"), nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  HKEY o = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, TEXT("Kept"), 0, 0, &o), ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(qrt::UseDevice(root));
  qtest::RemoveTree(other);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, TEXT("kept"), 0, 0, &h), ERROR_SUCCESS);
  DWORD got = 0;
  ASSERT_EQ(RegQueryValueExW(h, TEXT("V"), nullptr, nullptr, reinterpret_cast<BYTE*>(&got), &size), ERROR_SUCCESS);
  EXPECT_EQ(got, 42u);
  RegCloseKey(h);
}

}  // namespace
