// A folder listed again is served from what the last listing read, as long as the folder reported no
// change: every change by another program or process must show in the very next listing.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "qtest.h"
#include "windows.h"

namespace {

class Listings : public qtest::DeviceTest {
 protected:
  void SetUp() override {
    for (const char* name : {"a.pwi", "b.pwi", "c.pwi"}) qtest::WriteHostFile(H(name), "12345");
    qtest::WriteHostFile(device.Host("\\My Documents\\Other\\moved.pwi"), "m");
  }
  std::string H(const std::string& name) { return device.Host("\\My Documents\\K\\" + name); }

  // Name -> attributes and size, as a whole-folder search reports them.
  std::map<std::string, std::pair<DWORD, DWORD>> List(const char16_t* folder = TEXT("\\My Documents\\K\\*")) {
    std::map<std::string, std::pair<DWORD, DWORD>> seen;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(folder, &data);
    if (h == INVALID_HANDLE_VALUE) return seen;
    do seen[qrt::ToUtf8(data.cFileName)] = {data.dwFileAttributes, data.nFileSizeLow};
    while (FindNextFileW(h, &data));
    FindClose(h);
    return seen;
  }
};

// Runs `body` in a child process of the device and waits for it.
void InChild(const std::function<bool()>& body) {
  pid_t child = fork();
  if (child == 0) _exit(body() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Listings, EveryChangeShowsInTheNextListing) {
  const DWORD A = FILE_ATTRIBUTE_ARCHIVE;
  ASSERT_TRUE(SetFileAttributesW(TEXT("\\My Documents\\K\\c.pwi"), FILE_ATTRIBUTE_NORMAL));
  struct Row {
    const char* what;
    std::function<void()> change;
    const char* name;
    DWORD attributes;  // 0: the name is gone
    DWORD size;
  };
  const Row rows[] = {
      {"created", [&] { qtest::WriteHostFile(H("new.pwi"), "123"); }, "new.pwi", A, 3},
      {"deleted", [&] { unlink(H("b.pwi").c_str()); }, "b.pwi", 0, 0},
      {"renamed in", [&] { rename(device.Host("\\My Documents\\Other\\moved.pwi").c_str(), H("in.pwi").c_str()); },
       "in.pwi", A, 1},
      {"renamed out", [&] { rename(H("in.pwi").c_str(), device.Host("\\My Documents\\Other\\out.pwi").c_str()); },
       "in.pwi", 0, 0},
      {"made read-only", [&] { chmod(H("a.pwi").c_str(), 0444); }, "a.pwi", A | FILE_ATTRIBUTE_READONLY, 5},
      {"written, size and time put back", [&] {
         struct stat st;
         stat(H("c.pwi").c_str(), &st);
         qtest::WriteHostFile(H("c.pwi"), "54321");
         struct timespec times[2] = {st.st_atim, st.st_mtim};
         utimensat(AT_FDCWD, H("c.pwi").c_str(), times, 0);
       }, "c.pwi", A, 5},
      {"cleared by another process", [&] {
         InChild([] { return SetFileAttributesW(TEXT("\\My Documents\\K\\c.pwi"), FILE_ATTRIBUTE_NORMAL) != 0; });
       }, "c.pwi", FILE_ATTRIBUTE_NORMAL, 5},
      {"grown by another process", [&] {
         InChild([] {
           HANDLE h = CreateFileW(TEXT("\\My Documents\\K\\c.pwi"), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
           DWORD n = 0;
           bool ok = h != INVALID_HANDLE_VALUE && SetFilePointer(h, 0, nullptr, FILE_END) == 5 &&
                     WriteFile(h, "!", 1, &n, nullptr);
           CloseHandle(h);
           return ok;
         });
       }, "c.pwi", A, 6},
  };
  EXPECT_EQ(List().size(), 3u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    List();  // read and kept
    List();  // served as kept
    row.change();
    auto seen = List();
    if (row.attributes == 0) {
      EXPECT_EQ(seen.count(row.name), 0u);
    } else {
      ASSERT_EQ(seen.count(row.name), 1u);
      EXPECT_EQ(seen[row.name].first, row.attributes);
      EXPECT_EQ(seen[row.name].second, row.size);
    }
  }
}

TEST_F(Listings, AnEntryRemovedDuringAKeptSearchIsSkipped) {
  List();
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(TEXT("\\My Documents\\K\\*"), &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(qrt::ToUtf8(data.cFileName), "a.pwi");
  unlink(H("b.pwi").c_str());
  ASSERT_TRUE(FindNextFileW(h, &data));
  EXPECT_EQ(qrt::ToUtf8(data.cFileName), "c.pwi");
  EXPECT_FALSE(FindNextFileW(h, &data));
  FindClose(h);
}

// More changes than the notification queue holds: whatever was lost, no listing is trusted.
TEST_F(Listings, AnOverflowedQueueDropsEveryListing) {
  int limit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  if (limit <= 0 || limit > 100000) GTEST_SKIP() << "queue limit " << limit;
  qtest::WriteHostFile(device.Host("\\My Documents\\Busy\\x"), "x");
  qtest::WriteHostFile(device.Host("\\My Documents\\Busy\\y"), "y");
  List();
  List(TEXT("\\My Documents\\Busy\\*"));
  for (int i = 0; i <= limit; ++i)  // two files in turn, so no two events in a row merge
    chmod(device.Host(i % 2 ? "\\My Documents\\Busy\\x" : "\\My Documents\\Busy\\y").c_str(), i % 4 < 2 ? 0644 : 0664);
  qtest::WriteHostFile(H("late.pwi"), "late");  // its notification no longer fits the queue
  EXPECT_EQ(List().count("late.pwi"), 1u);
}

// Paths through a listed folder and the attributes of its files are answered from what was listed,
// and follow every change as a fresh look would.
TEST_F(Listings, PathsAndAttributesFollowChanges) {
  List(TEXT("\\My Documents\\*"));
  List();
  const char16_t* c = TEXT("\\My Documents\\K\\c.pwi");
  EXPECT_EQ(GetFileAttributesW(c), DWORD(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributesW(TEXT("\\my documents\\k\\C.PWI")), DWORD(FILE_ATTRIBUTE_ARCHIVE));
  chmod(H("c.pwi").c_str(), 0444);
  EXPECT_EQ(GetFileAttributesW(c), DWORD(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
  chmod(H("c.pwi").c_str(), 0644);
  InChild([] { return SetFileAttributesW(TEXT("\\My Documents\\K\\c.pwi"), FILE_ATTRIBUTE_NORMAL) != 0; });
  EXPECT_EQ(GetFileAttributesW(c), DWORD(FILE_ATTRIBUTE_NORMAL));
  unlink(H("c.pwi").c_str());
  SetLastError(0);
  EXPECT_EQ(GetFileAttributesW(c), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  List();
  SetLastError(0);
  EXPECT_EQ(GetFileAttributesW(c), INVALID_FILE_ATTRIBUTES);  // told by the listing
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  qtest::WriteHostFile(H("C.PWI"), "again");
  EXPECT_EQ(GetFileAttributesW(c), DWORD(FILE_ATTRIBUTE_ARCHIVE));

  // The folder itself goes, and another of that name comes without the file.
  List();
  const std::string k = device.Host("\\My Documents\\K");
  ASSERT_EQ(rename(k.c_str(), (k + "2").c_str()), 0);
  SetLastError(0);
  EXPECT_EQ(GetFileAttributesW(TEXT("\\My Documents\\K\\a.pwi")), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  ASSERT_EQ(mkdir(k.c_str(), 0755), 0);
  SetLastError(0);
  EXPECT_EQ(GetFileAttributesW(TEXT("\\My Documents\\K\\a.pwi")), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(TEXT("\\My Documents\\K2\\a.pwi")), DWORD(FILE_ATTRIBUTE_ARCHIVE));

  // A folder above a listed one moves away and another takes its name.
  qtest::WriteHostFile(device.Host("\\My Documents\\P\\Q\\f.pwi"), "f");
  EXPECT_EQ(List(TEXT("\\My Documents\\P\\Q\\*")).size(), 1u);
  EXPECT_EQ(GetFileAttributesW(TEXT("\\My Documents\\P\\Q\\f.pwi")), DWORD(FILE_ATTRIBUTE_ARCHIVE));
  const std::string p = device.Host("\\My Documents\\P");
  ASSERT_EQ(rename(p.c_str(), (p + "2").c_str()), 0);
  ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((p + "/Q").c_str(), 0755), 0);
  EXPECT_EQ(List(TEXT("\\My Documents\\P\\Q\\*")).size(), 0u);
  EXPECT_EQ(GetFileAttributesW(TEXT("\\My Documents\\P\\Q\\f.pwi")), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
