// The registry calls as a program sees them: keys and dispositions, value size rules, the default
// value, names ignoring case, deleting trees, enumeration and handles that are not (or no longer) keys.
#include <cstring>
#include <string>
#include <vector>

#include "qtest.h"
#include "windows.h"

namespace {

// Drives the registry calls and compares their return codes, out-parameters and buffers with fixed
// expectations, often as rows of a table. Create, Open and SetSz build and reach keys and values,
// and KeyNames reads the subkeys back to show what a call really changed. Create and SetSz expect
// success themselves, while Open hands back its code because many tests want it to fail. A test
// owns the handles it gets and closes them with RegCloseKey. Some expectations list all children
// of a root, so a test relies on starting with an empty registry.
class Registry : public qtest::DeviceTest {
 protected:
  // Uses EXPECT because an ASSERT cannot stand in a function that returns a value. After a failure
  // the test goes on with whatever handle was left, null if the call wrote none.
  HKEY Create(HKEY parent, const char16_t* path, DWORD* disposition = nullptr) {
    HKEY h = nullptr;
    EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, disposition), ERROR_SUCCESS)
        << qrt::ToUtf8(path);
    return h;
  }
  LONG Open(HKEY parent, const char16_t* path, HKEY* out) { return RegOpenKeyExW(parent, path, 0, KEY_READ, out); }
  // A failing ASSERT here leaves this helper but not the test that called it.
  void SetSz(HKEY h, const char16_t* name, const char16_t* text) {
    // The size is in bytes and includes the terminator: "a" gives (1 + 1) * 2 = 4.
    DWORD bytes = static_cast<DWORD>((std::char_traits<char16_t>::length(text) + 1) * 2);
    ASSERT_EQ(RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes), ERROR_SUCCESS);
  }
  // Asks for index 0, 1, 2 and so on until the call says there are no more items. Any other error
  // also ends the loop, which would otherwise have no end.
  std::vector<std::u16string> KeyNames(HKEY h) {
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
      WCHAR buf[300];
      // Set anew for each key, because the call replaces the room in the buffer with the length of
      // the name. 300 holds the longest name used here, 255 characters, and its terminator.
      DWORD cch = 300;
      LONG rc = RegEnumKeyExW(h, i, buf, &cch, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(rc, ERROR_SUCCESS);
      if (rc != ERROR_SUCCESS) break;
      EXPECT_EQ(cch, std::char_traits<char16_t>::length(buf));
      names.emplace_back(buf);
    }
    return names;
  }
};

// Put into out-parameters before a call, so that a test can tell "left alone" from "written", even
// when the value written would be 0.
constexpr DWORD kSentinel = 0xDEADBEEF;

TEST_F(Registry, CreateReportsDispositionAndMakesEveryMissingKey) {
  DWORD disp = kSentinel;
  HKEY deep = Create(HKEY_CURRENT_USER, TEXT("Software\\Quillet\\Editor\\Recent"), &disp);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  // Every middle key exists now and opens on its own.
  HKEY mid = nullptr;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, TEXT("Software\\Quillet"), &mid), ERROR_SUCCESS);
  // The one child is the next part of the path; Recent belongs to Editor and must not show up
  // here.
  EXPECT_EQ(KeyNames(mid), std::vector<std::u16string>{u"Editor"});
  disp = kSentinel;
  // The same path in other letter case and with a backslash at the end still finds the existing
  // key. A backslash at the start is refused, as the next test shows.
  HKEY again = Create(HKEY_CURRENT_USER, TEXT("software\\QUILLET\\editor\\recent\\"), &disp);
  EXPECT_EQ(disp, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  // A path relative to an open key, and no disposition pointer at all.
  HKEY rel = Create(mid, TEXT("Editor\\Fonts"), nullptr);
  HKEY fonts = nullptr;
  EXPECT_EQ(Open(HKEY_CURRENT_USER, TEXT("Software\\Quillet\\Editor\\Fonts"), &fonts), ERROR_SUCCESS);
  // The other roots are separate trees.
  HKEY other = reinterpret_cast<HKEY>(kSentinel);
  EXPECT_EQ(Open(HKEY_LOCAL_MACHINE, TEXT("Software\\Quillet"), &other), ERROR_FILE_NOT_FOUND);
  // A failed open leaves the caller's handle variable as it was.
  EXPECT_EQ(other, reinterpret_cast<HKEY>(kSentinel));
  // deep and again are two handles to one key, and each needs its own close.
  for (HKEY h : {deep, mid, again, rel, fonts}) EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
}

TEST_F(Registry, OpenAndCreateArgumentRules) {
  HKEY base = Create(HKEY_LOCAL_MACHINE, TEXT("Base"));
  struct Row {
    const char* what;
    bool create;
    HKEY parent;
    // Null stands for the name of 256 characters, which is built after the table.
    const char16_t* path;
    LONG rc;
  } rows[] = {
      {"open missing", false, base, u"Nope", ERROR_FILE_NOT_FOUND},
      {"open missing middle", false, base, u"Nope\\Deeper", ERROR_FILE_NOT_FOUND},
      {"open leading backslash", false, base, u"\\Base", ERROR_INVALID_PARAMETER},
      {"create empty part", true, base, u"a\\\\b", ERROR_INVALID_PARAMETER},
      {"create leading backslash", true, base, u"\\a", ERROR_INVALID_PARAMETER},
      {"create name too long", true, base, nullptr, ERROR_INVALID_PARAMETER},
      {"open bad handle", false, reinterpret_cast<HKEY>(0x1234567), u"x", ERROR_INVALID_HANDLE},
      {"create null handle", true, nullptr, u"x", ERROR_INVALID_HANDLE},
  };
  // One character over the longest name allowed; the pop_back further down brings it to exactly
  // 255.
  std::u16string longName(256, u'k');
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const char16_t* path = row.path ? row.path : longName.c_str();
    HKEY out = reinterpret_cast<HKEY>(kSentinel);
    DWORD disp = kSentinel;
    LONG rc = row.create ? RegCreateKeyExW(row.parent, path, 0, nullptr, 0, 0, nullptr, &out, &disp)
                         : RegOpenKeyExW(row.parent, path, 0, 0, &out);
    EXPECT_EQ(rc, row.rc);
    // Whichever way a call fails, neither the handle nor the disposition may be written.
    EXPECT_EQ(out, reinterpret_cast<HKEY>(kSentinel));
    EXPECT_EQ(disp, kSentinel);
  }
  // Nothing was made by the failed creates; a 255-character name is still a key name.
  EXPECT_TRUE(KeyNames(base).empty());
  longName.pop_back();
  RegCloseKey(Create(base, longName.c_str()));
  EXPECT_EQ(KeyNames(base), std::vector<std::u16string>{longName});
  // There is no key "x" under base, so this code rather than ERROR_FILE_NOT_FOUND shows that the
  // missing out-pointer is noticed before the lookup.
  EXPECT_EQ(RegOpenKeyExW(base, u"x", 0, 0, nullptr), ERROR_INVALID_PARAMETER);
  // An empty or null path opens the key itself once more.
  HKEY same = nullptr;
  ASSERT_EQ(Open(base, nullptr, &same), ERROR_SUCCESS);
  // The second handle has a value of its own, so both are closed below.
  EXPECT_NE(same, base);
  EXPECT_EQ(KeyNames(same), std::vector<std::u16string>{longName});
  RegCloseKey(same);
  RegCloseKey(base);
}

TEST_F(Registry, QuerySizeRules) {
  HKEY h = Create(HKEY_CURRENT_USER, TEXT("Sizes"));
  // The zero in the middle would expose a copy that treats the data as a string and stops there.
  const BYTE blob[6] = {1, 2, 3, 0, 5, 6};
  ASSERT_EQ(RegSetValueExW(h, TEXT("Blob"), 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
  // A null pointer is accepted with size 0; with a size of 4 it is refused, as the next test
  // shows.
  ASSERT_EQ(RegSetValueExW(h, TEXT("Empty"), 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  struct Row {
    const char* what;
    const char16_t* name;
    // Which of the three pointers are passed; a false one becomes null in the call.
    bool type, data, count;
    // For the 6-byte value, 5 given yields ERROR_MORE_DATA, a count of 6 and no bytes copied, so a
    // caller can retry with the count it got back. A missing value leaves the count as given.
    DWORD given;  // *lpcbData on entry
    LONG rc;
    DWORD typeAfter, countAfter;
    size_t copied;  // bytes of the value in the buffer afterwards; the rest keeps the sentinel
  } rows[] = {
      {"exact buffer", u"Blob", true, true, true, 6, ERROR_SUCCESS, REG_BINARY, 6, 6},
      {"larger buffer", u"Blob", true, true, true, 16, ERROR_SUCCESS, REG_BINARY, 6, 6},
      {"size only", u"Blob", true, false, true, 0, ERROR_SUCCESS, REG_BINARY, 6, 0},
      {"short buffer", u"Blob", true, true, true, 5, ERROR_MORE_DATA, REG_BINARY, 6, 0},
      {"zero buffer", u"Blob", true, true, true, 0, ERROR_MORE_DATA, REG_BINARY, 6, 0},
      {"type only", u"Blob", true, false, false, kSentinel, ERROR_SUCCESS, REG_BINARY, kSentinel, 0},
      {"nothing asked", u"Blob", false, false, false, kSentinel, ERROR_SUCCESS, kSentinel, kSentinel, 0},
      {"data without count", u"Blob", true, true, false, kSentinel, ERROR_INVALID_PARAMETER, kSentinel, kSentinel, 0},
      {"missing value", u"None", true, true, true, 16, ERROR_FILE_NOT_FOUND, kSentinel, 16, 0},
      {"empty value", u"Empty", true, true, true, 16, ERROR_SUCCESS, REG_BINARY, 0, 0},
      {"names ignore case", u"bLOB", true, true, true, 16, ERROR_SUCCESS, REG_BINARY, 6, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    BYTE buf[16];
    // 0xCC does not occur in the blob, so a byte written past the copied part, or on a failed
    // call, stands out.
    memset(buf, 0xCC, sizeof buf);
    DWORD type = kSentinel, count = row.given;
    LONG rc = RegQueryValueExW(h, row.name, nullptr, row.type ? &type : nullptr, row.data ? buf : nullptr,
                               row.count ? &count : nullptr);
    EXPECT_EQ(rc, row.rc);
    EXPECT_EQ(type, row.typeAfter);
    EXPECT_EQ(count, row.countAfter);
    for (size_t i = 0; i < sizeof buf; ++i) EXPECT_EQ(buf[i], i < row.copied ? blob[i] : 0xCC) << "byte " << i;
  }
  RegCloseKey(h);
}

TEST_F(Registry, DataIsKeptAsGivenWithItsType) {
  HKEY h = Create(HKEY_CURRENT_USER, TEXT("Types"));
  // REG_SZ without its terminator and with odd length stays exactly those bytes; the type is not checked.
  const BYTE odd[3] = {'a', 0, 'b'};
  const DWORD number = 0x01020304;
  struct Row {
    const char16_t* name;
    DWORD type;
    const BYTE* data;
    // For Multi, the four characters of the literal and its implied terminator make 5 units of 2
    // bytes, hence 10.
    DWORD size;
  } rows[] = {
      {u"Odd", REG_SZ, odd, 3},
      {u"Number", REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4},
      {u"Strange", 0x12345, odd, 2},
      {u"Multi", REG_MULTI_SZ, reinterpret_cast<const BYTE*>(u"a\0b\0"), 10},
  };
  // All values are written before the first is read, so each is read back with the others beside
  // it.
  for (const Row& row : rows) ASSERT_EQ(RegSetValueExW(h, row.name, 0, row.type, row.data, row.size), ERROR_SUCCESS);
  for (const Row& row : rows) {
    SCOPED_TRACE(qrt::ToUtf8(row.name));
    BYTE buf[32];
    DWORD type = 0, size = sizeof buf;
    ASSERT_EQ(RegQueryValueExW(h, row.name, nullptr, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, row.type);
    // Has to stop the test on a mismatch: memcmp below reads this many bytes from the row's data,
    // which may be as short as 2.
    ASSERT_EQ(size, row.size);
    EXPECT_EQ(memcmp(buf, row.data, size), 0);
  }
  // Setting again replaces type and data; a null pointer with a size is refused.
  ASSERT_EQ(RegSetValueExW(h, TEXT("odd"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
  DWORD type = 0, got = 0, size = 4;
  // Written as "odd" and read as "Odd": the 3-byte string set earlier is gone and its 4-byte
  // successor fits the buffer exactly.
  ASSERT_EQ(RegQueryValueExW(h, TEXT("Odd"), nullptr, &type, reinterpret_cast<BYTE*>(&got), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(got, number);
  EXPECT_EQ(RegSetValueExW(h, TEXT("x"), 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
  RegCloseKey(h);
}

// Each step writes with one spelling of the default name, null or empty, and reads with the other,
// so the two could not be separate values unnoticed.
TEST_F(Registry, EmptyAndNullNamesAreTheDefaultValue) {
  HKEY h = Create(HKEY_CLASSES_ROOT, TEXT(".txt"));
  SetSz(h, nullptr, TEXT("txtfile"));
  WCHAR buf[16];
  DWORD size = sizeof buf;
  ASSERT_EQ(RegQueryValueExW(h, TEXT(""), nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buf), u"txtfile");
  // Seven characters and the terminator make 8 * 2 = 16 bytes.
  EXPECT_EQ(size, 16u);
  SetSz(h, TEXT(""), TEXT("other"));
  // The query left the size of the old value here, so the full room of the buffer is given again.
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueExW(h, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(buf), u"other");
  ASSERT_EQ(RegDeleteValueW(h, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(h, TEXT(""), nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // The value is already gone through the null name, so a second delete finds nothing.
  EXPECT_EQ(RegDeleteValueW(h, TEXT("")), ERROR_FILE_NOT_FOUND);
  RegCloseKey(h);
}

TEST_F(Registry, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  HKEY h = Create(HKEY_CURRENT_USER, TEXT("MixedCase"));
  SetSz(h, TEXT("FontName"), TEXT("a"));
  // Replaces the data of FontName but not its spelling: the enumeration below gives "FontName"
  // with "b".
  SetSz(h, TEXT("FONTNAME"), TEXT("b"));
  RegCloseKey(Create(h, TEXT("SubKey")));
  RegCloseKey(Create(h, TEXT("SUBKEY")));
  HKEY root = nullptr;
  ASSERT_EQ(Open(HKEY_CURRENT_USER, TEXT("mixedcase"), &root), ERROR_SUCCESS);
  // Enumerates the predefined root itself, and opening the key as "mixedcase" must not have added
  // or renamed anything.
  EXPECT_EQ(KeyNames(HKEY_CURRENT_USER), std::vector<std::u16string>{u"MixedCase"});
  EXPECT_EQ(KeyNames(root), std::vector<std::u16string>{u"SubKey"});
  WCHAR name[32], data[8];
  DWORD cch = 32, size = sizeof data, type = 0;
  ASSERT_EQ(RegEnumValueW(root, 0, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"FontName");
  EXPECT_EQ(std::u16string(data), u"b");
  cch = 32;
  // Nothing at index 1 proves that the two spellings made one value and not two.
  EXPECT_EQ(RegEnumValueW(root, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  // Letters beyond ASCII fold too.
  SetSz(h, TEXT("Größe"), TEXT("1"));
  // The enumeration reduced size to the bytes it returned, so it is set back to the whole buffer.
  size = sizeof data;
  EXPECT_EQ(RegQueryValueExW(h, TEXT("GRÖßE"), nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
  RegCloseKey(root);
  RegCloseKey(h);
}

TEST_F(Registry, DeleteKeyRemovesTheWholeTree) {
  HKEY top = Create(HKEY_LOCAL_MACHINE, TEXT("Top"));
  HKEY leaf = Create(top, TEXT("A\\B\\C"));
  SetSz(leaf, TEXT("v"), TEXT("x"));
  RegCloseKey(Create(top, TEXT("A\\Sibling")));
  RegCloseKey(Create(top, TEXT("Keep")));
  // The name is given in lower case, and the key goes although it still has subkeys, a value and
  // an open handle below it.
  ASSERT_EQ(RegDeleteKeyW(top, TEXT("a")), ERROR_SUCCESS);
  EXPECT_EQ(KeyNames(top), std::vector<std::u16string>{u"Keep"});
  HKEY out = nullptr;
  EXPECT_EQ(Open(top, TEXT("A\\B\\C"), &out), ERROR_FILE_NOT_FOUND);
  // A handle still open on a deleted key reports the deletion, also when the name is made again.
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(leaf, TEXT("v"), nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  RegCloseKey(Create(top, TEXT("A\\B\\C")));
  // The handle belongs to the deleted key and not to its path, so the write must not land in the
  // new key of the same name.
  EXPECT_EQ(RegSetValueExW(leaf, TEXT("v"), 0, REG_BINARY, nullptr, 0), ERROR_KEY_DELETED);
  // A handle to a deleted key is still the caller's to close, and closing it succeeds.
  EXPECT_EQ(RegCloseKey(leaf), ERROR_SUCCESS);
  struct Row {
    const char* what;
    HKEY parent;
    const char16_t* path;
    LONG rc;
  } rows[] = {
      {"missing", top, u"Gone", ERROR_FILE_NOT_FOUND},
      {"null path", top, nullptr, ERROR_INVALID_PARAMETER},
      {"empty path", top, u"", ERROR_INVALID_PARAMETER},
      {"bad handle", reinterpret_cast<HKEY>(0x777), u"Keep", ERROR_INVALID_HANDLE},
  };
  for (const Row& row : rows) EXPECT_EQ(RegDeleteKeyW(row.parent, row.path), row.rc) << row.what;
  // A is back because its path was made again above, and the refused deletes did not touch Keep.
  EXPECT_EQ(KeyNames(top), (std::vector<std::u16string>{u"A", u"Keep"}));
  RegCloseKey(top);
}

TEST_F(Registry, EnumerationIsOrderedByNameIgnoringCase) {
  HKEY h = Create(HKEY_CURRENT_USER, TEXT("Order"));
  // Made in an order that differs from the sorted one, with each name also stored as its own data,
  // so a name paired with the wrong data shows up.
  for (const char16_t* n : {u"beta", u"Alpha", u"gamma", u"ALPHA2", u"_x", u"Delta"}) {
    RegCloseKey(Create(h, n));
    SetSz(h, n, n);
  }
  // "_x" comes last because names compare as upper case: '_' is 0x5F, after 'Z' at 0x5A, while in
  // lower case it would come before 'a' at 0x61. Alpha precedes ALPHA2 as its prefix.
  const std::vector<std::u16string> expected = {u"Alpha", u"ALPHA2", u"beta", u"Delta", u"gamma", u"_x"};
  EXPECT_EQ(KeyNames(h), expected);
  // Goes one index past the last value on purpose, to see the end reported.
  for (DWORD i = 0; i <= expected.size(); ++i) {
    SCOPED_TRACE(i);
    WCHAR name[32], data[32];
    DWORD cch = 32, size = sizeof data, type = kSentinel;
    LONG rc = RegEnumValueW(h, i, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    if (i == expected.size()) {
      EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
      // At the end the count keeps the room given, instead of becoming 0.
      EXPECT_EQ(cch, 32u);
      continue;
    }
    ASSERT_EQ(rc, ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), expected[i]);
    EXPECT_EQ(cch, expected[i].size());
    // The count of the name leaves out the terminator, but the size of the data includes it: Alpha
    // gives 5 and (5 + 1) * 2 = 12.
    EXPECT_EQ(size, (expected[i].size() + 1) * 2);
    EXPECT_EQ(std::u16string(data), expected[i]);
  }
  RegCloseKey(h);
}

TEST_F(Registry, EnumerationBufferRules) {
  HKEY h = Create(HKEY_CURRENT_USER, TEXT("Buffers"));
  SetSz(h, TEXT("Name"), TEXT("data"));  // 5 characters of data = 10 bytes
  RegCloseKey(Create(h, TEXT("Child")));
  // "Name" needs room for 5 characters, though 4 is reported back. With room for 4 nothing is
  // written to the name buffer; with data one byte short the name is still delivered, and the size
  // becomes the 10 bytes needed.
  struct Row {
    const char* what;
    DWORD cch;
    bool data;
    DWORD size;
    LONG rc;
    DWORD cchAfter, sizeAfter;
    const char16_t* nameAfter;  // null: name buffer untouched
  } rows[] = {
      {"fits", 5, true, 10, ERROR_SUCCESS, 4, 10, u"Name"},
      {"name without room for the terminator", 4, true, 10, ERROR_MORE_DATA, 4, 10, nullptr},
      {"short data", 5, true, 9, ERROR_MORE_DATA, 4, 10, u"Name"},
      {"names only", 5, false, kSentinel, ERROR_SUCCESS, 4, kSentinel, u"Name"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WCHAR name[8];
    std::fill(std::begin(name), std::end(name), u'#');
    BYTE data[16];
    DWORD cch = row.cch, size = row.size;
    LONG rc = RegEnumValueW(h, 0, name, &cch, nullptr, nullptr, row.data ? data : nullptr, row.data ? &size : nullptr);
    EXPECT_EQ(rc, row.rc);
    EXPECT_EQ(cch, row.cchAfter);
    if (row.data) {
      EXPECT_EQ(size, row.sizeAfter);
    }
    // An untouched buffer has no terminator, so all 8 characters are compared instead of reading
    // it as a string.
    EXPECT_EQ(row.nameAfter ? std::u16string(name) : std::u16string(name, 8),
              row.nameAfter ? std::u16string(row.nameAfter) : std::u16string(8, u'#'));
  }
  // Key names: the count is in characters and must hold the terminator.
  WCHAR name[8];
  std::fill(std::begin(name), std::end(name), u'#');
  // "Child" is 5 characters, so 5 leaves no room for the terminator and 6 is the smallest count
  // that works.
  DWORD cch = 5;
  EXPECT_EQ(RegEnumKeyExW(h, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  EXPECT_EQ(cch, 5u);
  EXPECT_EQ(name[0], u'#');
  cch = 6;
  FILETIME written{};
  // Starts with a character other than the terminator, so the later check shows that an empty
  // class name was really written.
  WCHAR cls[4] = {u'#'};
  DWORD cchClass = 4;
  ASSERT_EQ(RegEnumKeyExW(h, 0, name, &cch, nullptr, cls, &cchClass, &written), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"Child");
  EXPECT_EQ(cch, 5u);
  EXPECT_EQ(cchClass, 0u);
  EXPECT_EQ(cls[0], u'\0');
  // A FILETIME counts 100-nanosecond steps from 1601, so the high half of any present-day time is
  // not zero.
  EXPECT_NE(written.dwHighDateTime, 0u);
  EXPECT_EQ(RegEnumKeyExW(h, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(RegEnumKeyExW(h, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegEnumValueW(h, 0, nullptr, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  RegCloseKey(h);
}

TEST_F(Registry, ClosedAndForeignHandlesAreRefused) {
  HKEY h = Create(HKEY_CURRENT_USER, TEXT("Handles"));
  ASSERT_EQ(RegCloseKey(h), ERROR_SUCCESS);
  // A new key may take the closed one's slot; the old value must not reach it.
  HKEY reused = Create(HKEY_CURRENT_USER, TEXT("Handles\\Other"));
  WCHAR name[8];
  DWORD cch = 8, size = 0;
  BYTE b = 0;
  for (HKEY bad : {h, static_cast<HKEY>(nullptr), reinterpret_cast<HKEY>(0x7FFFFFFF), reinterpret_cast<HKEY>(0x80000003)}) {
    SCOPED_TRACE(reinterpret_cast<uintptr_t>(bad));
    EXPECT_EQ(RegQueryValueExW(bad, nullptr, nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueExW(bad, nullptr, 0, REG_BINARY, &b, 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteValueW(bad, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegEnumKeyExW(bad, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegEnumValueW(bad, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegFlushKey(bad), ERROR_INVALID_HANDLE);
    // For h this is a second close, which must fail and must not close the key that may have taken
    // its slot.
    EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
  }
  // The flush and the close succeed only if none of the refused calls closed this handle.
  EXPECT_EQ(RegFlushKey(reused), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(reused), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  // The root still works after the close above: closing a predefined root reports success but does
  // not end its use.
  EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

}  // namespace
