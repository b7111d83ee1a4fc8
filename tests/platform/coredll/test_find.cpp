// FindFirstFileW, FindNextFileW, FindClose: patterns, what an entry reports, and how a search ends.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qtest.h"
#include "windows.h"

namespace {

// Checks the FindFirstFileW family against real files laid down on the host side of a device, so
// that names, sizes and times can be compared with what the host itself says. SetUp fills the
// folders before a test runs, and List drains a whole search into a vector of names plus a final
// error code, which the pattern table compares row by row. Other tests drive handles directly to
// look at record contents, removal in mid-search and a second close. Walk recurses through nested
// searches to show how symbolic links are treated.
class Find : public qtest::DeviceTest {
 protected:
  void SetUp() override {
    // The five bytes are the size EntriesCarryTheirFacts expects of Alpha.txt. The mixed case, the
    // missing extension and the leading dot give the pattern table its edge cases.
    for (const char* name : {"Alpha.txt", "beta.TXT", "gamma.pwi", "README", "a.b.c", ".dot"})
      qtest::WriteHostFile(device.Host(std::string("\\My Documents\\F\\") + name), "12345");
    // mkdir creates no parents, so F must already exist from the writes above.
    mkdir(device.Host("\\My Documents\\F\\Sub").c_str(), 0777);
    mkdir(device.Host("\\My Documents\\Empty").c_str(), 0777);
  }

  // Every name the search reports, in order; empty when FindFirstFileW fails (error in *error).
  std::vector<std::string> List(const char16_t* pattern, DWORD* error = nullptr) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    SetLastError(0);
    HANDLE h = FindFirstFileW(pattern, &data);
    if (h == INVALID_HANDLE_VALUE) {
      if (error) *error = GetLastError();
      return names;
    }
    // FindFirstFileW has already filled the record with the first match, so it is stored before
    // FindNextFileW is asked for another.
    do names.push_back(qrt::ToUtf8(data.cFileName));
    while (FindNextFileW(h, &data));
    // Tells a search that ran out from one that broke off, and is read before FindClose can touch
    // the last error.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    if (error) *error = 0;
    return names;
  }
};

using Names = std::vector<std::string>;

TEST_F(Find, Patterns) {
  struct Row {
    const char16_t* pattern;
    Names names;
    DWORD error;
  };
  // Names are compared in order, so the rows also fix the sorting: case is ignored, which puts
  // a.b.c before Alpha.txt and README before Sub. A pattern of *.* also matches names without a
  // dot, such as README and Sub. A folder with no match gives ERROR_NO_MORE_FILES, while a missing
  // folder gives ERROR_PATH_NOT_FOUND.
  const Row rows[] = {
      {TEXT("\\My Documents\\F\\*"), {".dot", "a.b.c", "Alpha.txt", "beta.TXT", "gamma.pwi", "README", "Sub"}, 0},
      {TEXT("\\My Documents\\F\\*.*"), {".dot", "a.b.c", "Alpha.txt", "beta.TXT", "gamma.pwi", "README", "Sub"}, 0},
      {TEXT("\\My Documents\\F\\*.txt"), {"Alpha.txt", "beta.TXT"}, 0},
      {TEXT("\\my documents\\f\\?ETA.*"), {"beta.TXT"}, 0},
      {TEXT("\\My Documents\\F\\read*.*"), {"README"}, 0},
      {TEXT("\\My Documents\\F\\a*c"), {"a.b.c"}, 0},
      {TEXT("\\My Documents\\F\\g?mma.pw?"), {"gamma.pwi"}, 0},
      {TEXT("\\My Documents\\F\\alpha.txt"), {"Alpha.txt"}, 0},  // no wildcard: the name as stored
      {TEXT("\\My Documents\\F\\*.zip"), {}, ERROR_NO_MORE_FILES},
      {TEXT("\\My Documents\\F\\none.txt"), {}, ERROR_NO_MORE_FILES},
      {TEXT("\\My Documents\\Empty\\*"), {}, ERROR_NO_MORE_FILES},
      {TEXT("\\My Documents\\Missing\\*"), {}, ERROR_PATH_NOT_FOUND},
      {TEXT("\\My Documents\\*\\*"), {}, ERROR_INVALID_NAME},  // wildcards in the last name only
      {TEXT("\\My Documents\\F\\a|*"), {}, ERROR_INVALID_NAME},
      {TEXT("\\Storage Card*"), {}, ERROR_NO_MORE_FILES},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(qrt::ToUtf8(row.pattern));
    // No row expects 99, so a List that left the error unset would fail the comparison below.
    DWORD error = 99;
    EXPECT_EQ(List(row.pattern, &error), row.names);
    EXPECT_EQ(error, row.error);
  }
}

TEST_F(Find, EntriesCarryTheirFacts) {
  std::string card = qtest::MakeTempDir("qcard");
  // The card is a link in the device root to a folder outside it. Without this link the same
  // pattern finds nothing, as the last row of the pattern table shows.
  ASSERT_EQ(symlink(card.c_str(), (device.root() + "/Storage Card").c_str()), 0);
  WIN32_FIND_DATAW data;
  // A field the search leaves unwritten keeps the 0xCD pattern and fails the checks below.
  memset(&data, 0xCD, sizeof data);
  HANDLE h = FindFirstFileW(TEXT("\\Storage Card*"), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(qrt::ToUtf8(data.cFileName), "Storage Card");
  EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY));
  EXPECT_EQ(data.dwOID, 0xFFFFFFFFu);
  EXPECT_FALSE(FindNextFileW(h, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(h));
  // The first close ended the handle, so closing it again must be reported as an error and not
  // accepted.
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // A failed search leaves the record as it was.
  memset(&data, 0xCD, sizeof data);
  EXPECT_EQ(FindFirstFileW(TEXT("\\My Documents\\F\\*.zip"), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, 0xCDCDCDCDu);
  h = FindFirstFileW(TEXT("\\My Documents\\F\\Alpha.txt"), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FindClose(h);
  // The record is the caller's own memory, so it can still be read after the search is closed.
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  EXPECT_EQ(data.dwOID, 0xFFFFFFFFu);
  EXPECT_EQ(data.dwFileAttributes, DWORD(FILE_ATTRIBUTE_ARCHIVE));
  // Alpha.txt has nine characters, at indexes 0 to 8. The record was filled with 0xCD, so a zero
  // at index 9 must have been written by the search.
  EXPECT_EQ(data.cFileName[9], u'\0');
  struct stat st;
  ASSERT_EQ(stat(device.Host("\\My Documents\\F\\Alpha.txt").c_str(), &st), 0);
  uint64_t ft = (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
  // FILETIME counts 100 ns steps from 1601 and Unix time counts from 1970; the constant is the
  // distance between them. One second is 10000000 steps, and 250 ns adds 2 because the division
  // drops the rest.
  EXPECT_EQ(ft, uint64_t(st.st_mtim.tv_sec) * 10000000u + st.st_mtim.tv_nsec / 100 + 116444736000000000ULL);

  // The root lists the standard folders, \.device hidden, and never the virtual \Host.
  Names root = List(TEXT("\\*"));
  for (const char* name : {".device", "Application Data", "My Documents", "Program Files", "Storage Card", "Windows"})
    EXPECT_NE(std::find(root.begin(), root.end(), name), root.end()) << name;
  EXPECT_EQ(std::find(root.begin(), root.end(), "Host"), root.end());
  EXPECT_EQ(std::find(root.begin(), root.end(), "."), root.end());
  EXPECT_EQ(std::find(root.begin(), root.end(), ".."), root.end());
  qtest::RemoveTree(card);
}

TEST_F(Find, AnEntryRemovedDuringTheSearchIsSkipped) {
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(TEXT("\\My Documents\\F\\*.txt"), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(qrt::ToUtf8(data.cFileName), "Alpha.txt");
  // Alpha.txt is already reported and beta.TXT is the one match left, so the next call has to end
  // the search instead of naming a file that is gone.
  unlink(device.Host("\\My Documents\\F\\beta.TXT").c_str());
  EXPECT_FALSE(FindNextFileW(h, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_FALSE(FindNextFileW(h, nullptr));
  FindClose(h);
  EXPECT_EQ(FindFirstFileW(TEXT("\\My Documents\\F\\*"), nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace

namespace {

// Every file a recursive walk over FindFirstFileW/FindNextFileW reaches below `folder`, as the
// provider walks My Documents; bounded, so a walk that would not end shows as extra names.
void Walk(const std::u16string& folder, const std::string& prefix, std::vector<std::string>& files, int depth = 0) {
  // Depth starts at 0, so at most 13 nested folders are listed before a runaway walk is cut off.
  if (depth > 12) return;
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW((folder + u"\\*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = qrt::ToUtf8(data.cFileName);
    // The recursive call opens its own search while this one stays open. Both data and h are local
    // to the call, so the outer loop resumes where it was.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      Walk(folder + u"\\" + data.cFileName, prefix + name + "/", files, depth + 1);
    else
      files.push_back(prefix + name);
  } while (FindNextFileW(h, &data));
  FindClose(h);
}

TEST_F(Find, AWalkMeetsEveryFolderOnceWhateverTheLinks) {
  const std::string docs = device.Host("\\My Documents\\L");
  qtest::WriteHostFile(docs + "/W/a.pwi", "a");
  qtest::WriteHostFile(device.Host("\\Windows\\w.pwi"), "w");
  qtest::WriteHostFile(docs + "/real.pwi", "r");
  ASSERT_EQ(symlink(".", (docs + "/l1").c_str()), 0);             // a loop onto its own folder
  ASSERT_EQ(symlink("..", (docs + "/W/up").c_str()), 0);          // a loop onto the parent
  // The target lies inside the device, and w.pwi must still be missing from the result: the walk
  // may not enter Windows through this link.
  ASSERT_EQ(symlink((device.root() + "/Windows").c_str(), (docs + "/win").c_str()), 0);  // a folder elsewhere
  ASSERT_EQ(symlink("real.pwi", (docs + "/alias.pwi").c_str()), 0);  // a link to a file is a file
  std::vector<std::string> files;
  Walk(u"\\My Documents\\L", "", files);
  // Sorting makes the result independent of search order. Comparison is by byte, so the capital W
  // comes before the small letters.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"W/a.pwi", "alias.pwi", "real.pwi"}));

  // Outside the device links are the host's own and are followed, but never back into a folder the
  // walk is already inside.
  std::string outside = qtest::MakeTempDir("qloop");
  qtest::WriteHostFile(outside + "/in/x.txt", "x");
  ASSERT_EQ(symlink(outside.c_str(), (outside + "/in/back").c_str()), 0);
  // The folder in is reached twice, by its own name and through again, and x.txt counts both times
  // because neither route is inside the other. In both, back leads to the starting folder, which
  // the walk is already in, so it adds nothing.
  ASSERT_EQ(symlink((outside + "/in").c_str(), (outside + "/again").c_str()), 0);
  files.clear();
  Walk(u"\\Host" + qrt::FromUtf8(outside), "", files);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"again/x.txt", "in/x.txt"}));
  qtest::RemoveTree(outside);
}

}  // namespace
