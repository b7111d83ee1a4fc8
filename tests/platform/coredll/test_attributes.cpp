// GetFileAttributesW and SetFileAttributesW: READONLY from the permissions, HIDDEN, DIRECTORY,
// TEMPORARY for cards, and ARCHIVE following every change of content, by anyone, across restarts.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "qtest.h"
#include "windows.h"

namespace {

class Attributes : public qtest::DeviceTest {
 protected:
  std::string H(const char* path) { return device.Host(path); }
};

TEST_F(Attributes, ReportedAttributes) {
  qtest::WriteHostFile(H("\\My Documents\\plain.txt"), "p");
  qtest::WriteHostFile(H("\\My Documents\\.hidden"), "h");
  qtest::WriteHostFile(H("\\My Documents\\ro.txt"), "r");
  chmod(H("\\My Documents\\ro.txt").c_str(), 0444);
  ASSERT_TRUE(SetFileAttributesW(TEXT("\\My Documents\\plain.txt"), FILE_ATTRIBUTE_NORMAL));
  std::string cardTarget = qtest::MakeTempDir("qcard");
  ASSERT_EQ(symlink(cardTarget.c_str(), (device.root() + "/Storage Card").c_str()), 0);
  mkdir(H("\\My Documents\\Sub").c_str(), 0777);
  ASSERT_EQ(symlink(cardTarget.c_str(), H("\\My Documents\\Deep Link").c_str()), 0);

  struct Row {
    const char16_t* path;
    DWORD attributes, error;
  };
  const DWORD A = FILE_ATTRIBUTE_ARCHIVE, D = FILE_ATTRIBUTE_DIRECTORY;
  const Row rows[] = {
      {TEXT("\\My Documents\\plain.txt"), FILE_ATTRIBUTE_NORMAL, 0},
      {TEXT("\\My Documents\\.hidden"), FILE_ATTRIBUTE_HIDDEN | A, 0},
      {TEXT("\\My Documents\\ro.txt"), FILE_ATTRIBUTE_READONLY | A, 0},
      {TEXT("\\My Documents"), D, 0},
      {TEXT("\\My Documents\\Sub"), D, 0},
      {TEXT("\\.device"), D | FILE_ATTRIBUTE_HIDDEN, 0},
      {TEXT("\\"), D, 0},
      {TEXT("\\Host"), D, 0},
      {TEXT("\\Storage Card"), D | FILE_ATTRIBUTE_TEMPORARY, 0},
      {TEXT("\\storage card"), D | FILE_ATTRIBUTE_TEMPORARY, 0},
      {TEXT("\\My Documents\\Deep Link"), D, 0},  // only root-level links are cards
      {TEXT("\\My Documents\\missing.txt"), INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
      {TEXT("\\Missing\\x.txt"), INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
      {TEXT("\\My Documents\\a*.txt"), INVALID_FILE_ATTRIBUTES, ERROR_INVALID_NAME},
  };
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesW(rows[i].path), rows[i].attributes);
    if (rows[i].attributes == INVALID_FILE_ATTRIBUTES) {
      EXPECT_EQ(GetLastError(), rows[i].error);
    }
  }
  qtest::RemoveTree(cardTarget);
}

TEST_F(Attributes, ReadOnlyIsTheOwnerWriteBit) {
  const std::string host = H("\\My Documents\\r.txt");
  qtest::WriteHostFile(host, "r");
  chmod(host.c_str(), 0664);
  ASSERT_TRUE(SetFileAttributesW(TEXT("\\My Documents\\R.TXT"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  struct stat st;
  ASSERT_EQ(stat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0464u);
  EXPECT_EQ(GetFileAttributesW(TEXT("\\My Documents\\r.txt")), DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  HANDLE h = CreateFileW(TEXT("\\My Documents\\r.txt"), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(SetFileAttributesW(TEXT("\\My Documents\\r.txt"), FILE_ATTRIBUTE_ARCHIVE));
  ASSERT_EQ(stat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_FALSE(SetFileAttributesW(TEXT("\\My Documents\\none.txt"), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

DWORD Archive(const char16_t* path) { return GetFileAttributesW(path) & FILE_ATTRIBUTE_ARCHIVE; }

TEST_F(Attributes, ArchiveFollowsEveryChange) {
  const char16_t* path = TEXT("\\My Documents\\n.txt");
  const std::string host = H("\\My Documents\\n.txt");
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n;
  ASSERT_TRUE(WriteFile(h, "one", 3, &n, nullptr));
  EXPECT_TRUE(Archive(path));  // a new file is a changed file

  // Cleared while the handle is still open: the same handle's next write sets it again, even
  // within the file system's timestamp granularity and at the same size.
  ASSERT_TRUE(SetFileAttributesW(path, GetFileAttributesW(path) & ~FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_FALSE(Archive(path));
  ASSERT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
  ASSERT_TRUE(WriteFile(h, "two", 3, &n, nullptr));
  EXPECT_TRUE(Archive(path));
  CloseHandle(h);

  // Another program writes the file with plain host calls.
  ASSERT_TRUE(SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(path), DWORD(FILE_ATTRIBUTE_NORMAL));
  int fd = open(host.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "!", 1), 1);
  close(fd);
  EXPECT_TRUE(Archive(path));

  // Reading, reopening and setting a time are no changes of content.
  ASSERT_TRUE(SetFileAttributesW(path, 0));
  h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  char buf[8];
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  FILETIME t = {0x12345678, 0x01C6E3F0};
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &t));
  CloseHandle(h);
  EXPECT_FALSE(Archive(path));

  // Truncating through CREATE_ALWAYS is.
  h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(h);
  EXPECT_TRUE(Archive(path));
}

// A listing remembers answers for files that have not changed for a while; any later change, by this
// process or another, must still show.
TEST_F(Attributes, RememberedAnswersFollowLaterChanges) {
  const char16_t* path = TEXT("\\My Documents\\old.txt");
  const std::string host = H("\\My Documents\\old.txt");
  qtest::WriteHostFile(host, "old");
  usleep(120 * 1000);  // the file's change time now lies well in the past
  EXPECT_TRUE(Archive(path));
  EXPECT_TRUE(Archive(path));  // answered again from memory

  // Another process of the device clears the bit.
  pid_t child = fork();
  if (child == 0) _exit(SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL) ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(Archive(path));

  usleep(120 * 1000);
  EXPECT_FALSE(Archive(path));
  EXPECT_FALSE(Archive(path));
  int fd = open(host.c_str(), O_WRONLY | O_APPEND);  // a plain host write
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "!", 1), 1);
  close(fd);
  EXPECT_TRUE(Archive(path));
}

TEST_F(Attributes, ClearedArchiveSurvivesARestart) {
  const char16_t* path = TEXT("\\My Documents\\keep.txt");
  qtest::WriteHostFile(H("\\My Documents\\keep.txt"), "k");
  ASSERT_TRUE(SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL));
  ASSERT_TRUE(qrt::UseDevice(device.root()));  // a new start of the runtime on the same device
  EXPECT_FALSE(Archive(path));
  qtest::WriteHostFile(H("\\My Documents\\keep.txt"), "changed meanwhile");
  ASSERT_TRUE(qrt::UseDevice(device.root()));
  EXPECT_TRUE(Archive(path));
}

// Another program edits a cleared note and puts its old size and modification time back (as
// `touch -r` does): only the change time, which no program can set, still tells. A FIFO stands for a
// file whose record lives in the database.
TEST_F(Attributes, AnEditThatKeepsSizeAndTimeStillSetsArchive) {
  struct Row {
    const char* name;
    bool fifo;
  };
  for (const Row& row : {Row{"same.txt", false}, Row{"samefifo", true}}) {
    SCOPED_TRACE(row.name);
    const std::string host = H(("\\My Documents\\" + std::string(row.name)).c_str());
    if (row.fifo)
      ASSERT_EQ(mkfifo(host.c_str(), 0644), 0);
    else
      qtest::WriteHostFile(host, "first");
    const std::u16string path = u"\\My Documents\\" + qrt::FromUtf8(row.name);
    usleep(20 * 1000);
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(qrt::UseDevice(device.root()));  // the clearing is remembered across a restart
    EXPECT_FALSE(Archive(path.c_str()));
    struct stat before;
    ASSERT_EQ(stat(host.c_str(), &before), 0);
    usleep(20 * 1000);
    if (!row.fifo) qtest::WriteHostFile(host, "other");
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
    EXPECT_TRUE(Archive(path.c_str()));
    ASSERT_TRUE(qrt::UseDevice(device.root()));
    EXPECT_TRUE(Archive(path.c_str()));
  }
}

// The runtime's own renames and permission changes move the change time but change no content.
TEST_F(Attributes, RenameAndReadOnlyKeepAClearedBitClear) {
  qtest::WriteHostFile(H("\\My Documents\\r1.txt"), "r");
  ASSERT_TRUE(SetFileAttributesW(TEXT("\\My Documents\\r1.txt"), FILE_ATTRIBUTE_NORMAL));
  ASSERT_TRUE(MoveFileW(TEXT("\\My Documents\\r1.txt"), TEXT("\\My Documents\\r2.txt")));
  EXPECT_FALSE(Archive(TEXT("\\My Documents\\r2.txt")));
  ASSERT_TRUE(SetFileAttributesW(TEXT("\\My Documents\\r2.txt"), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(TEXT("\\My Documents\\r2.txt")), DWORD(FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(qrt::UseDevice(device.root()));
  EXPECT_EQ(GetFileAttributesW(TEXT("\\My Documents\\r2.txt")), DWORD(FILE_ATTRIBUTE_READONLY));
  chmod(H("\\My Documents\\r2.txt").c_str(), 0644);  // another program's change of permission
  EXPECT_TRUE(Archive(TEXT("\\My Documents\\r2.txt")));
}

TEST_F(Attributes, WhereNoExtendedAttributeFitsTheDatabaseKeepsTheBit) {
  // A FIFO takes no user.* extended attribute (EPERM), just as a file system without them gives
  // ENOTSUP: the record then lives in \.device\attributes.db, and must behave the same.
  const std::string host = H("\\My Documents\\pipe");
  ASSERT_EQ(mkfifo(host.c_str(), 0644), 0);
  const char16_t* path = TEXT("\\My Documents\\pipe");
  EXPECT_TRUE(Archive(path));
  ASSERT_TRUE(SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(qtest::HostFileExists(device.root() + "/.device/attributes.db"));
  EXPECT_FALSE(Archive(path));
  ASSERT_TRUE(qrt::UseDevice(device.root()));  // restart: the database is opened afresh
  EXPECT_FALSE(Archive(path));
  ASSERT_TRUE(MoveFileW(path, TEXT("\\My Documents\\pipe2")));
  EXPECT_FALSE(Archive(TEXT("\\My Documents\\pipe2")));  // a rename is no change of content
  // Another program changes it (its time, here, as a FIFO holds no content to rewrite).
  struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, H("\\My Documents\\pipe2").c_str(), later, 0), 0);
  EXPECT_TRUE(Archive(TEXT("\\My Documents\\pipe2")));
  ASSERT_TRUE(SetFileAttributesW(TEXT("\\My Documents\\pipe2"), FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_TRUE(Archive(TEXT("\\My Documents\\pipe2")));
}

}  // namespace
