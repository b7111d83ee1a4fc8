// Listing a key step by step: each index costs the same however far into the key it lies, and a
// listing that goes on after a change (by this handle, another handle or another process) still
// gives the item that index names now.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qtest.h"
#include "registry_store.h"
#include "windows.h"

namespace {

class RegistryListing : public qtest::DeviceTest {
 protected:
  HKEY Create(HKEY parent, const char16_t* path) {
    HKEY h = nullptr;
    EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), ERROR_SUCCESS);
    return h;
  }
  static void Set(HKEY h, const std::u16string& name) {
    DWORD v = static_cast<DWORD>(name.size());
    ASSERT_EQ(RegSetValueExW(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), ERROR_SUCCESS);
  }
  // The value (or subkey) at index, or "-" past the last one.
  static std::u16string At(HKEY h, DWORD index, bool keys = false) {
    WCHAR name[64];
    DWORD cch = 64;
    LONG rc = keys ? RegEnumKeyExW(h, index, name, &cch, nullptr, nullptr, nullptr, nullptr)
                   : RegEnumValueW(h, index, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return u"-";
    EXPECT_EQ(rc, ERROR_SUCCESS);
    return rc == ERROR_SUCCESS ? std::u16string(name, cch) : u"?";
  }
  static std::u16string ValueAt(HKEY h, DWORD index) { return At(h, index); }
  static std::u16string KeyAt(HKEY h, DWORD index) { return At(h, index, true); }
};

std::u16string Numbered(int i) {
  std::string n = std::to_string(i);
  return qrt::FromUtf8("v" + std::string(5 - n.size(), '0') + n);
}

TEST_F(RegistryListing, EveryStepCostsTheSameWhereverItLies) {
  constexpr int kValues = 3000;
  HKEY h = Create(HKEY_CURRENT_USER, u"Many");
  for (int i = 0; i < kValues; ++i) {
    Set(h, Numbered(i));
    if (i % 10 == 0) RegCloseKey(Create(h, Numbered(i).c_str()));
  }
  uint64_t before = coredll::reg::ListingSteps();
  for (int i = 0; i < kValues; ++i) ASSERT_EQ(ValueAt(h, i), Numbered(i));
  EXPECT_EQ(ValueAt(h, kValues), u"-");
  uint64_t values = coredll::reg::ListingSteps() - before;
  for (int i = 0; i < kValues / 10; ++i) ASSERT_EQ(KeyAt(h, i), Numbered(i * 10));
  uint64_t keys = coredll::reg::ListingSteps() - before - values;
  // Counting from the first item again would take thousands of steps per index on average here.
  EXPECT_LT(values / kValues, 100u);
  EXPECT_LT(keys / (kValues / 10), 100u);
  RegCloseKey(h);
}

// The same with the device's shared write counter unusable (a folder in its place): the listing
// then asks the database whether anything changed.
class RegistryListingUnshared : public RegistryListing, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      ASSERT_EQ(mkdir(device.Host("\\.device\\registry.seq").c_str(), 0777), 0);
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Counter, RegistryListingUnshared, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Unusable" : "Shared"; });

// After listing a0..a4 to the index `stopAt`, a change; then the index `next` names what it names
// in the key as it is now.
TEST_P(RegistryListingUnshared, AChangeMeanwhileIsSeen) {
  enum Change { None, SetHere, DeleteOther, CreateElsewhere, OtherProcess };
  struct Row {
    const char* what;
    DWORD stopAt;
    Change change;
    const char16_t* name;  // the value the change sets or deletes
    DWORD next;
    const char16_t* expected;
  } rows[] = {
      {"the next index", 1, None, nullptr, 2, u"a2"},
      {"the same index again", 2, None, nullptr, 2, u"a2"},
      {"an index further on", 1, None, nullptr, 4, u"a4"},
      {"an index before", 3, None, nullptr, 1, u"A1"},
      {"past the end", 4, None, nullptr, 5, u"-"},
      {"a value set before it through this handle", 2, SetHere, u"a00", 3, u"a2"},
      {"a value deleted before it through another handle", 2, DeleteOther, u"a0", 2, u"a3"},
      {"a value set after it in another key", 2, CreateElsewhere, u"zz", 3, u"a3"},
      {"a value set before it by another process", 2, OtherProcess, u"a00", 3, u"a2"},
      {"a value set at the end by another process", 4, OtherProcess, u"b", 5, u"b"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::u16string path = qrt::FromUtf8("Change" + std::to_string(n++));
    HKEY h = Create(HKEY_CURRENT_USER, path.c_str());
    for (const char16_t* v : {u"a3", u"A1", u"a0", u"a4", u"a2"}) Set(h, v);
    for (DWORD i = 0; i <= row.stopAt; ++i) ValueAt(h, i);
    switch (row.change) {
      case None: break;
      case SetHere: Set(h, row.name); break;
      case DeleteOther: {
        HKEY other = Create(HKEY_CURRENT_USER, path.c_str());
        EXPECT_EQ(RegDeleteValueW(other, row.name), ERROR_SUCCESS);
        RegCloseKey(other);
        break;
      }
      case CreateElsewhere: {
        HKEY other = Create(HKEY_CURRENT_USER, u"Elsewhere");
        Set(other, row.name);
        RegCloseKey(other);
        break;
      }
      case OtherProcess: {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
          DWORD v = 1;
          _exit(RegSetValueExW(h, row.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) == ERROR_SUCCESS ? 0
                                                                                                                 : 1);
        }
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        break;
      }
    }
    EXPECT_EQ(qrt::ToUtf8(ValueAt(h, row.next)), qrt::ToUtf8(row.expected));
    RegCloseKey(h);
  }
}

// Large values are read ahead a few at a time, and each comes out whole, in its place.
TEST_F(RegistryListing, LargeValuesComeOutWhole) {
  HKEY h = Create(HKEY_CURRENT_USER, u"Large");
  const size_t sizes[] = {300000, 3, 200000, 0, 70000, 70000, 70000, 70000, 5};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    std::vector<BYTE> data(sizes[i], static_cast<BYTE>(i + 1));
    std::u16string name = Numbered(static_cast<int>(i));
    ASSERT_EQ(RegSetValueExW(h, name.c_str(), 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
  }
  std::vector<BYTE> buf(400000);
  for (size_t i = 0; i <= std::size(sizes); ++i) {
    SCOPED_TRACE(i);
    WCHAR name[16];
    DWORD cch = 16, size = static_cast<DWORD>(buf.size()), type = 0;
    LONG rc = RegEnumValueW(h, static_cast<DWORD>(i), name, &cch, nullptr, &type, buf.data(), &size);
    if (i == std::size(sizes)) {
      EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
      break;
    }
    ASSERT_EQ(rc, ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, cch), Numbered(static_cast<int>(i)));
    ASSERT_EQ(size, sizes[i]);
    EXPECT_EQ(std::vector<BYTE>(buf.begin(), buf.begin() + size), std::vector<BYTE>(size, static_cast<BYTE>(i + 1)));
  }
  RegCloseKey(h);
}

TEST_F(RegistryListing, AKeyDeletedMeanwhileIsReported) {
  HKEY h = Create(HKEY_CURRENT_USER, u"Gone");
  Set(h, u"a");
  Set(h, u"b");
  RegCloseKey(Create(h, u"k1"));
  RegCloseKey(Create(h, u"k2"));
  EXPECT_EQ(ValueAt(h, 0), u"a");
  EXPECT_EQ(KeyAt(h, 0), u"k1");
  ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Gone"), ERROR_SUCCESS);
  WCHAR name[8];
  DWORD cch = 8;
  EXPECT_EQ(RegEnumValueW(h, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  cch = 8;
  EXPECT_EQ(RegEnumKeyExW(h, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  RegCloseKey(h);
}

}  // namespace
