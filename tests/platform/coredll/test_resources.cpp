// Resources compiled from fixtures/test.rc and linked into this program (and fixtures/reslib.rc into a
// small library): module handles, FindResourceW and friends, LoadStringW.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "fixtures/test.h"
#include "qtest.h"
#include "windows.h"

// Checks the resource calls against three modules: the program, a small library with resources of
// its own, and coredll, which has none. Most tests follow one path: a module handle goes to
// FindResourceW, the handle it returns goes to LoadResource and LockResource, and the bytes are
// compared with what the fixtures hold. LoadStringW is tested separately, with and without a
// caller's buffer. Where the last error matters, a test sets it to a marker just before the call,
// so both a reported error and an untouched one can be seen.
extern "C" const void* ReslibAddress();

namespace {

// Stands for "the call did not set the last error". It must differ from every error code expected
// here, since FindResourceTable also uses it to tell rows that succeed from rows that fail.
constexpr DWORD kUntouched = 0xDEADu;
// Fills buffers before a call, so that an element still holding it afterwards shows the call did
// not write there.
constexpr WCHAR kSentinel = 0xCCCC;
// Not null, because a null module means the program itself and would succeed.
const HMODULE kBogusModule = reinterpret_cast<HMODULE>(uintptr_t(0x1234000));

class Resources : public qtest::DeviceTest {};

// Gives the load address of the program or library that contains the address, or null when dladdr
// finds none. The tests use it to get the expected module handle without calling the function
// under test.
void* ImageBaseOf(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) ? info.dli_fbase : nullptr;
}

// An ordinal is a small number carried in the pointer itself, so it has to be recognised before
// anything reads through it as a string. Ordinal 100 and the string "#100" both print as "#100".
std::string Describe(LPCWSTR id) {
  return IS_INTRESOURCE(id) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(id)) : qrt::ToUtf8(id);
}

TEST_F(Resources, ModuleHandles) {
  HMODULE program = GetModuleHandleW(nullptr);
  EXPECT_NE(program, nullptr);
  // A module handle is the image's load address; any function of this program serves to find it.
  EXPECT_EQ(static_cast<void*>(program), ImageBaseOf(reinterpret_cast<const void*>(&ImageBaseOf)));

  // A library that linked resources in has a handle of its own, found by its device name.
  HMODULE lib = GetModuleHandleW(TEXT("coredll_test_reslib.dll"));
  EXPECT_EQ(static_cast<void*>(lib), ImageBaseOf(ReslibAddress()));
  EXPECT_NE(lib, program);
  EXPECT_EQ(GetModuleHandleW(TEXT("CORedll_TEST_reslib")), lib);  // ".dll" assumed, case ignored
  EXPECT_EQ(GetModuleHandleW(TEXT("\\Windows\\coredll_test_reslib.dll")), lib);

  // A loaded library without resources is found too.
  HMODULE core = GetModuleHandleW(TEXT("coredll.dll"));
  EXPECT_EQ(static_cast<void*>(core), ImageBaseOf(reinterpret_cast<const void*>(&GetModuleHandleW)));

  SetLastError(kUntouched);
  EXPECT_EQ(GetModuleHandleW(TEXT("nosuchlib.dll")), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  // The trailing dot stops ".dll" from being added, so this name does not match although the same
  // name without the dot does.
  EXPECT_EQ(GetModuleHandleW(TEXT("coredll_test_reslib.")), nullptr);  // a trailing dot: no extension
}

TEST_F(Resources, ModuleFileName) {
  char exe[PATH_MAX];
  ASSERT_NE(realpath("/proc/self/exe", exe), nullptr);
  const std::u16string expected = qrt::HostToDevice(exe);
  // Ensures that the four-element buffer used below really is too small.
  ASSERT_GT(expected.size(), 4u);

  std::vector<WCHAR> buffer(MAX_PATH, kSentinel);
  DWORD n = GetModuleFileNameW(nullptr, buffer.data(), MAX_PATH);
  EXPECT_EQ(n, expected.size());
  EXPECT_EQ(std::u16string(buffer.data()), expected);

  // Too small: cut, terminated, the buffer's size returned, and nothing written past it.
  std::fill(buffer.begin(), buffer.end(), kSentinel);
  SetLastError(kUntouched);
  // Four elements hold three characters and the terminator, yet the result is 4, the buffer's
  // size, and not the 3 characters copied.
  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer.data(), 4), 4u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string(buffer.data()), expected.substr(0, 3));
  EXPECT_EQ(buffer[4], kSentinel);

  SetLastError(kUntouched);
  EXPECT_EQ(GetModuleFileNameW(kBogusModule, buffer.data(), MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));

  // The library's own file, not the program's.
  HMODULE lib = GetModuleHandleW(TEXT("coredll_test_reslib.dll"));
  n = GetModuleFileNameW(lib, buffer.data(), MAX_PATH);
  ASSERT_GT(n, 0u);
  EXPECT_NE(qrt::ToUtf8(buffer.data()).find("libcoredll_test_reslib.so"), std::string::npos);
}

TEST_F(Resources, FindResourceTable) {
  HMODULE program = GetModuleHandleW(nullptr);
  HMODULE core = GetModuleHandleW(TEXT("coredll.dll"));
  struct Row {
    HMODULE module;
    LPCWSTR name;
    LPCWSTR type;
    DWORD size;  // 0: not found
    DWORD error;
  };
  // The error tells how far the lookup got: a bad module handle, a module without resources, a
  // type the module lacks, or a known type without that name. Names and types match whatever their
  // case, and "#100" equals ordinal 100, while "100" is an ordinary string.
  const std::vector<Row> rows = {
      {nullptr, MAKEINTRESOURCE(IDR_BYTES), RT_RCDATA, 7, kUntouched},
      {program, MAKEINTRESOURCE(IDR_BYTES), RT_RCDATA, 7, kUntouched},
      {nullptr, TEXT("#100"), RT_RCDATA, 7, kUntouched},
      {nullptr, MAKEINTRESOURCE(IDR_BYTES), TEXT("#10"), 7, kUntouched},
      {nullptr, TEXT("Banner"), TEXT("TextData"), 6, kUntouched},
      {nullptr, TEXT("BANNER"), TEXT("textdata"), 6, kUntouched},
      {nullptr, MAKEINTRESOURCE(IDR_SOFTKEYS), RT_RCDATA, 4, kUntouched},
      {nullptr, MAKEINTRESOURCE(IDM_MAIN), RT_MENU, 0, kUntouched},  // size checked below
      {nullptr, MAKEINTRESOURCE(IDD_ABOUT), RT_DIALOG, 0, kUntouched},
      {nullptr, MAKEINTRESOURCE(999), RT_RCDATA, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {nullptr, TEXT("Bann"), TEXT("TEXTDATA"), 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {nullptr, TEXT("#1x"), RT_RCDATA, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {nullptr, TEXT("#99999"), RT_RCDATA, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {nullptr, TEXT("100"), RT_RCDATA, 0, ERROR_RESOURCE_NAME_NOT_FOUND},  // a string, not an ordinal
      {nullptr, MAKEINTRESOURCE(IDR_BYTES), RT_BITMAP, 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {nullptr, TEXT("Banner"), TEXT("OTHER"), 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {core, MAKEINTRESOURCE(IDR_BYTES), RT_RCDATA, 0, ERROR_RESOURCE_DATA_NOT_FOUND},
      {kBogusModule, MAKEINTRESOURCE(IDR_BYTES), RT_RCDATA, 0, ERROR_INVALID_HANDLE},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Describe(r.name) + " of type " + Describe(r.type));
    SetLastError(kUntouched);
    HRSRC found = FindResourceW(r.module, r.name, r.type);
    // Read straight after the call, before another call can change it. Success must leave the
    // marker in place.
    EXPECT_EQ(GetLastError(), r.error);
    if (r.error != kUntouched) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    // In a row that succeeds, size 0 means only that the size is not compared.
    if (r.size) {
      EXPECT_EQ(SizeofResource(r.module, found), r.size);
    }
    EXPECT_NE(LockResource(LoadResource(r.module, found)), nullptr);
  }
}

TEST_F(Resources, DataOfCompiledResources) {
  HRSRC bytes = FindResourceW(nullptr, MAKEINTRESOURCE(IDR_BYTES), RT_RCDATA);
  ASSERT_NE(bytes, nullptr);
  const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, bytes)));
  ASSERT_NE(data, nullptr);
  // Resource data carries no terminator, so the length is given explicitly.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 7), std::string("\x01\x02\x03\x04xyz", 7));
  EXPECT_EQ(FreeResource(LoadResource(nullptr, bytes)), FALSE);
  EXPECT_EQ(LockResource(LoadResource(nullptr, bytes)), data);  // still there after FreeResource

  // The dialog template starts with its style; the menu with its header and the first item's flags.
  HRSRC dialog = FindResourceW(nullptr, MAKEINTRESOURCE(IDD_ABOUT), RT_DIALOG);
  ASSERT_NE(dialog, nullptr);
  // 18 bytes is the fixed part of a dialog template: two DWORDs and five WORDs.
  ASSERT_GE(SizeofResource(nullptr, dialog), 18u);
  DWORD style;
  memcpy(&style, LockResource(LoadResource(nullptr, dialog)), sizeof style);
  // Masked, because the template may carry other style bits too.
  EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU), DWORD(WS_POPUP | WS_CAPTION | WS_SYSMENU));

  HRSRC menu = FindResourceW(nullptr, MAKEINTRESOURCE(IDM_MAIN), RT_MENU);
  ASSERT_NE(menu, nullptr);
  const auto* words = static_cast<const WORD*>(LockResource(LoadResource(nullptr, menu)));
  EXPECT_EQ(words[0], 0);        // menu template version
  EXPECT_EQ(words[1], 0);        // header size
  // Exactly MF_POPUP, so MF_END is not set and another top-level item follows. A popup item has no
  // id word, which is why its text starts at the very next word.
  EXPECT_EQ(words[2], 0x0010);   // MF_POPUP
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(words + 3)), u"&File");

  // A handle from another module, or none, is refused.
  HMODULE lib = GetModuleHandleW(TEXT("coredll_test_reslib.dll"));
  SetLastError(kUntouched);
  // The handle is valid, but only together with the program's module.
  EXPECT_EQ(LoadResource(lib, bytes), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  SetLastError(kUntouched);
  EXPECT_EQ(SizeofResource(nullptr, reinterpret_cast<HRSRC>(&style)), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(LoadResource(kBogusModule, bytes), nullptr);
}

TEST_F(Resources, EachModuleAnswersForItself) {
  HMODULE lib = GetModuleHandleW(TEXT("coredll_test_reslib.dll"));
  HRSRC mine = FindResourceW(nullptr, MAKEINTRESOURCE(IDR_BYTES), RT_RCDATA);
  HRSRC theirs = FindResourceW(lib, MAKEINTRESOURCE(IDR_BYTES), RT_RCDATA);
  ASSERT_NE(theirs, nullptr);
  // Both modules use the same id, with 7 bytes in the program and 3 in the library, so a mix-up
  // would show.
  EXPECT_NE(mine, theirs);
  ASSERT_EQ(SizeofResource(lib, theirs), 3u);
  EXPECT_EQ(memcmp(LockResource(LoadResource(lib, theirs)), "lib", 3), 0);

  WCHAR buffer[40];
  EXPECT_EQ(LoadStringW(lib, IDS_HELLO, buffer, 40), 22);
  EXPECT_EQ(std::u16string(buffer), u"Hello from the library");
  EXPECT_EQ(LoadStringW(nullptr, IDS_HELLO, buffer, 40), 5);
}

TEST_F(Resources, LoadStringTable) {
  struct Row {
    UINT id;
    int cch;
    int result;
    const char16_t* text;
    DWORD error;
  };
  // The result is the number of characters copied, at most cch - 1: "Hello" into 5 gives 4. An
  // empty string and a missing one in an existing block look alike, 0 with no error; only a
  // missing block sets one.
  const std::vector<Row> rows = {
      {IDS_HELLO, 32, 5, u"Hello", kUntouched},
      {IDS_HELLO, 6, 5, u"Hello", kUntouched},  // exactly room for the terminator
      {IDS_HELLO, 5, 4, u"Hell", kUntouched},
      {IDS_HELLO, 2, 1, u"H", kUntouched},
      {IDS_HELLO, 1, 0, u"", kUntouched},
      {IDS_EMPTY, 32, 0, u"", kUntouched},
      {IDS_GREETING, 32, 12, u"Grüße, world", kUntouched},
      {IDS_SECOND_BLOCK, 32, 19, u"In the second block", kUntouched},
      {IDS_LAST_IN_BLOCK, 32, 17, u"Last of its block", kUntouched},
      {IDS_MISSING_IN_BLOCK, 32, 0, u"", kUntouched},
      {IDS_MISSING_BLOCK, 32, 0, u"", ERROR_RESOURCE_NAME_NOT_FOUND},
      {0xFFFF, 32, 0, u"", ERROR_RESOURCE_NAME_NOT_FOUND},
      {0x10000 + IDS_HELLO, 32, 0, u"", ERROR_RESOURCE_NAME_NOT_FOUND},  // no wrap onto block 1
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("string " + std::to_string(r.id) + " into " + std::to_string(r.cch));
    // Larger than any cch in the table, so a write past the stated size still lands inside the
    // vector and is noticed.
    std::vector<WCHAR> buffer(40, kSentinel);
    SetLastError(kUntouched);
    EXPECT_EQ(LoadStringW(nullptr, r.id, buffer.data(), r.cch), r.result);
    EXPECT_EQ(GetLastError(), r.error);
    EXPECT_EQ(std::u16string(buffer.data()), r.text);
    // Nothing past the terminator is written.
    for (size_t i = std::char_traits<char16_t>::length(r.text) + 1; i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], kSentinel) << "at " << i;
  }
}

TEST_F(Resources, LoadStringInPlaceAndBadArguments) {
  // With no buffer size the caller gets a read-only pointer into the string table itself.
  const WCHAR* text = nullptr;
  // With size 0 the buffer argument is really the address of a pointer to fill in, hence the cast.
  EXPECT_EQ(LoadStringW(nullptr, IDS_SECOND_BLOCK, reinterpret_cast<LPWSTR>(&text), 0), 19);
  ASSERT_NE(text, nullptr);
  // Strings in the table are stored with a length and no terminator, so the returned 19 is needed
  // to know where the text ends.
  EXPECT_EQ(std::u16string(text, 19), u"In the second block");
  // String tables are stored in blocks of 16, numbered from 1: ids 16 to 31 are in block 2.
  HRSRC block = FindResourceW(nullptr, MAKEINTRESOURCE(IDS_SECOND_BLOCK / 16 + 1), RT_STRING);
  ASSERT_NE(block, nullptr);
  const auto* begin = static_cast<const char*>(LockResource(LoadResource(nullptr, block)));
  const auto* at = reinterpret_cast<const char*>(text);
  // Strictly after the start, because a length word precedes each string.
  EXPECT_TRUE(at > begin && at < begin + SizeofResource(nullptr, block));

  const WCHAR* untouched = TEXT("kept");
  text = untouched;
  EXPECT_EQ(LoadStringW(nullptr, IDS_EMPTY, reinterpret_cast<LPWSTR>(&text), 0), 0);
  EXPECT_EQ(LoadStringW(nullptr, IDS_MISSING_BLOCK, reinterpret_cast<LPWSTR>(&text), 0), 0);
  // Neither an empty string nor a missing block changes the caller's pointer.
  EXPECT_EQ(text, untouched);

  WCHAR buffer[8];
  std::fill(buffer, buffer + 8, kSentinel);
  SetLastError(kUntouched);
  EXPECT_EQ(LoadStringW(kBogusModule, IDS_HELLO, buffer, 8), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  // Even on a bad module the buffer becomes an empty string, and only its first element is
  // written.
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[1], kSentinel);

  SetLastError(kUntouched);
  EXPECT_EQ(LoadStringW(nullptr, IDS_HELLO, nullptr, 8), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  SetLastError(kUntouched);
  EXPECT_EQ(LoadStringW(nullptr, IDS_HELLO, buffer, -1), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

}  // namespace
