// Libraries: LoadLibraryW of a library kept in the device's \Windows, its exports and resources
// through the module handle, reference counts, FreeLibrary, and the failures of each call.
#include <string.h>

#include <filesystem>
#include <string>

#include "fixtures/loadlib.h"
#include "qtest.h"
#include "windows.h"

namespace {

class Libraries : public qtest::DeviceTest {
 protected:
  // Installs the fixture library in the device under the given name.
  void Install(const char* name) {
    std::filesystem::copy_file(LOADLIB_FILE, device.Host(std::string("\\Windows\\") + name),
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::string DebugLog() {
    std::string path = device.root() + "/.device/debug.log";
    return qtest::HostFileExists(path) ? qtest::ReadHostFile(path) : std::string();
  }
};

using AnswerProc = int (*)();

AnswerProc Answer(HMODULE module) {
  return reinterpret_cast<AnswerProc>(reinterpret_cast<void*>(GetProcAddressW(module, TEXT("LoadlibAnswer"))));
}

TEST_F(Libraries, ALibraryInTheDeviceLoadsWithItsExportsAndResources) {
  Install("Loadlib.dll");
  HMODULE module = LoadLibraryW(TEXT("\\Windows\\Loadlib.dll"));
  ASSERT_NE(module, nullptr) << GetLastError();
  EXPECT_EQ(DebugLog(), "loadlib attach\n");

  AnswerProc answer = Answer(module);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 4242);

  // Its resources registered themselves as it loaded, on the entry LoadLibraryW returned.
  WCHAR text[64];
  EXPECT_EQ(LoadStringW(module, IDS_LOADLIB_HELLO, text, 64), 29);
  EXPECT_EQ(std::u16string(text), TEXT("Hello from the loaded library"));

  // The module is known by its device name and path.
  EXPECT_EQ(GetModuleHandleW(TEXT("Loadlib.dll")), module);
  EXPECT_EQ(GetModuleHandleW(TEXT("LOADLIB")), module);
  WCHAR path[MAX_PATH];
  ASSERT_EQ(GetModuleFileNameW(module, path, MAX_PATH), 20u);
  EXPECT_EQ(std::u16string(path), TEXT("\\Windows\\Loadlib.dll"));

  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(DebugLog(), "loadlib attach\nloadlib detach\n");
  // Gone from the process and from the table: its handle and its name no longer answer.
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleW(TEXT("Loadlib.dll")), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(GetProcAddressW(module, TEXT("LoadlibAnswer")), nullptr);
  EXPECT_EQ(LoadStringW(module, IDS_LOADLIB_HELLO, text, 64), 0);
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Libraries, LoadingTwiceCountsReferences) {
  Install("Counted.dll");
  HMODULE first = LoadLibraryW(TEXT("\\Windows\\Counted.dll"));
  ASSERT_NE(first, nullptr);
  // A bare name finds the loaded module; another spelling of the path finds the same file.
  HMODULE second = LoadLibraryW(TEXT("counted.dll"));
  HMODULE third = LoadLibraryW(TEXT("\\windows\\COUNTED.DLL"));
  EXPECT_EQ(second, first);
  EXPECT_EQ(third, first);
  EXPECT_EQ(DebugLog(), "loadlib attach\n");  // once, however often it is loaded
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_TRUE(FreeLibrary(first));
  ASSERT_NE(Answer(first), nullptr);  // one reference left: still here
  EXPECT_EQ(Answer(first)(), 4242);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(GetModuleHandleW(TEXT("Counted.dll")), nullptr);
}

TEST_F(Libraries, ABareNameIsLookedForInWindows) {
  Install("Bare.dll");
  HMODULE module = LoadLibraryW(TEXT("Bare"));  // ".dll" assumed
  ASSERT_NE(module, nullptr);
  WCHAR path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(module, path, MAX_PATH), 0u);
  EXPECT_EQ(std::u16string(path), TEXT("\\Windows\\Bare.dll"));
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(Libraries, TheRuntimeItselfIsALoadedModule) {
  HMODULE core = LoadLibraryW(TEXT("coredll.dll"));
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core, GetModuleHandleW(TEXT("coredll.dll")));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddressW(core, TEXT("GetLastError"))),
            reinterpret_cast<void*>(&GetLastError));
  EXPECT_TRUE(FreeLibrary(core));
  EXPECT_TRUE(FreeLibrary(core));  // the host loader keeps it: freeing more is harmless
  EXPECT_NE(GetProcAddressW(core, TEXT("GetLastError")), nullptr);
}

TEST_F(Libraries, GetProcAddressAnswersForTheModuleAlone) {
  Install("Own.dll");
  HMODULE module = LoadLibraryW(TEXT("Own.dll"));
  ASSERT_NE(module, nullptr);
  struct Row {
    const WCHAR* name;
    bool found;
  } rows[] = {{TEXT("LoadlibAnswer"), true},
              {TEXT("DllGetClassObject"), true},
              {TEXT("loadlibanswer"), false},  // export names match exactly
              {TEXT("GetLastError"), false},   // the runtime's, which the library only uses
              {TEXT("NoSuchExport"), false},
              {MAKEINTRESOURCEW(1), false}};   // ordinals: the host's libraries have none
  for (const Row& row : rows) {
    SetLastError(0);
    FARPROC proc = GetProcAddressW(module, row.name);
    EXPECT_EQ(proc != nullptr, row.found) << (IS_INTRESOURCE(row.name) ? "ordinal" : qrt::ToUtf8(row.name));
    if (!row.found) { EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND); }
  }
  EXPECT_EQ(GetProcAddressW(reinterpret_cast<HMODULE>(0x10), TEXT("LoadlibAnswer")), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(Libraries, LoadLibraryFailures) {
  qtest::WriteHostFile(device.Host("\\Windows\\Text.dll"), "this is no library at all");
  qtest::WriteHostFile(device.Host("\\Windows\\Short.dll"), "\x7f" "ELF");
  std::filesystem::create_directory(device.Host("\\Windows\\Folder.dll"));
  struct Row {
    const WCHAR* name;
    DWORD error;
  } rows[] = {{TEXT("\\Windows\\Missing.dll"), ERROR_MOD_NOT_FOUND},
              {TEXT("Missing.dll"), ERROR_MOD_NOT_FOUND},
              {TEXT("\\No Such Folder\\x.dll"), ERROR_MOD_NOT_FOUND},
              {TEXT(""), ERROR_MOD_NOT_FOUND},
              {TEXT("\\Windows\\Folder.dll"), ERROR_MOD_NOT_FOUND},
              {TEXT("\\Windows\\Text.dll"), ERROR_BAD_EXE_FORMAT},
              {TEXT("Short.dll"), ERROR_BAD_EXE_FORMAT}};
  for (const Row& row : rows) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(row.name), nullptr) << qrt::ToUtf8(row.name);
    EXPECT_EQ(GetLastError(), row.error) << qrt::ToUtf8(row.name);
  }
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(FreeLibrary(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
