// Operations on names: DeleteFileW, MoveFileW, MoveFileExW, CopyFileW, CreateDirectoryW,
// RemoveDirectoryW.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "qtest.h"
#include "windows.h"

namespace {

// Checks the calls that work on names, each against the same small tree of host files that is laid
// out afresh for every test. Most tests walk a table of calls and compare the result, the last
// error of a failed call and the host files left behind. The rows run in order on one tree, so a
// row often depends on what an earlier one moved or deleted; adding, removing or reordering rows
// changes what the later ones find. The rest deal with open files, links, a second file system and
// temporary names.
class Names : public qtest::DeviceTest {
 protected:
  std::string H(const char* path) { return device.Host(path); }
  // The one-letter contents show afterwards which file ended up where. ro.txt is read-only through
  // its mode, Full has a file in it, and Empty has none.
  void SetUp() override {
    qtest::WriteHostFile(H("\\My Documents\\a.txt"), "A");
    qtest::WriteHostFile(H("\\My Documents\\b.txt"), "B");
    qtest::WriteHostFile(H("\\My Documents\\ro.txt"), "R");
    chmod(H("\\My Documents\\ro.txt").c_str(), 0444);
    mkdir(H("\\My Documents\\Full").c_str(), 0777);
    qtest::WriteHostFile(H("\\My Documents\\Full\\x.txt"), "X");
    mkdir(H("\\My Documents\\Empty").c_str(), 0777);
  }
};

TEST_F(Names, DeleteFile) {
  struct Row {
    const char16_t* path;
    BOOL result;
    DWORD error;
  };
  // The first row deletes a.txt under another spelling, which is why the second row, with the
  // exact name, finds nothing.
  const Row rows[] = {
      {TEXT("\\My Documents\\A.TXT"), TRUE, 0},  // found ignoring case
      {TEXT("\\My Documents\\a.txt"), FALSE, ERROR_FILE_NOT_FOUND},
      {TEXT("\\Nowhere\\a.txt"), FALSE, ERROR_PATH_NOT_FOUND},
      {TEXT("\\My Documents\\Empty"), FALSE, ERROR_ACCESS_DENIED},
      {TEXT("\\My Documents\\ro.txt"), FALSE, ERROR_ACCESS_DENIED},
      {TEXT("\\My Documents\\*.txt"), FALSE, ERROR_INVALID_NAME},
  };
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    SetLastError(0);
    EXPECT_EQ(DeleteFileW(rows[i].path), rows[i].result);
    // The last error is compared only after a failure; these tests ask nothing of it after a
    // success.
    if (!rows[i].result) {
      EXPECT_EQ(GetLastError(), rows[i].error);
    }
  }
  EXPECT_FALSE(qtest::HostFileExists(H("\\My Documents\\a.txt")));
  // On the host, deleting depends on the folder's permissions and not on the file's, so a plain
  // unlink could remove ro.txt. The device has to look at the file's mode itself.
  EXPECT_TRUE(qtest::HostFileExists(H("\\My Documents\\ro.txt")));
  EXPECT_TRUE(qtest::HostFileExists(H("\\My Documents\\Empty")));
}

// Device file names match ignoring case by the one case table, through folders and file names alike.
TEST_F(Names, NamesMatchIgnoringCaseByTheCaseTable) {
  // Host names are UTF-8 bytes and device names are UTF-16, so matching has to convert before it
  // compares letters.
  mkdir(H("\\My Documents\\\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0").c_str(), 0777);  // Папка
  qtest::WriteHostFile(H("\\My Documents\\\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0\\\xCE\xBD\xCF\x8C\xCF\x84\xCE\xB1.txt"),
                       "greek");  // νότα.txt
  qtest::WriteHostFile(H("\\My Documents\\\xC4\xB1x.txt"), "dotless");  // ıx.txt
  // The usual Unicode upper case of ı is I, so a general-purpose conversion would wrongly match
  // the last row.
  struct Row {
    const char16_t* path;
    bool found;
  } rows[] = {
      {u"\\My Documents\\\u041F\u0410\u041F\u041A\u0410\\\u039D\u038C\u03A4\u0391.TXT", true},
      {u"\\my documents\\\u043F\u0430\u043F\u043A\u0430\\\u03BD\u03CC\u03C4\u03B1.txt", true},
      {u"\\My Documents\\\u041F\u0410\u041F\u041A\u0410\\\u039D\u039F\u03A4\u0391.TXT", false},  // Ο is not Ό
      {u"\\My Documents\\\u0131X.TXT", true},
      {u"\\My Documents\\IX.TXT", false},  // ı and I are two letters here
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(qrt::ToUtf8(r.path));
    // Asking for the attributes tests the lookup alone, without opening or changing the file.
    EXPECT_EQ(GetFileAttributesW(r.path) != INVALID_FILE_ATTRIBUTES, r.found);
  }
}

// The handle shares all it can in these tests, reading and writing, yet both deleting and moving
// are refused until it is closed.
TEST_F(Names, AnOpenFileCannotBeDeletedWhateverItsSharing) {
  HANDLE h = CreateFileW(TEXT("\\My Documents\\b.txt"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteFileW(TEXT("\\My Documents\\b.txt")));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(MoveFileW(TEXT("\\My Documents\\b.txt"), TEXT("\\My Documents\\c.txt")));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(h);
  EXPECT_TRUE(DeleteFileW(TEXT("\\My Documents\\b.txt")));
}

TEST_F(Names, MoveAndMoveEx) {
  struct Row {
    const char16_t *from, *to;
    DWORD flags;  // ~0: MoveFileW
    BOOL result;
    DWORD error;
    const char* hostAfter;  // host path that must exist afterwards (nullptr: none checked)
    const char* content;
  };
  // Marks the rows that go through MoveFileW. It cannot be 0, since MoveFileExW with no flags is
  // tested as a case of its own.
  const DWORD kPlain = ~DWORD{0};
  // Follow the "A": the third row puts it in b.txt, the seventh moves it to Full\c.txt, and the
  // eighth moves the whole folder, so it is found as \Moved Folder\c.txt. The ninth row must fail
  // although Empty is empty, where the host's own rename would replace such a folder. In the last
  // row the target, looked up ignoring case, is the source itself and must not count as already
  // existing.
  const Row rows[] = {
      {TEXT("\\My Documents\\a.txt"), TEXT("\\My Documents\\b.txt"), kPlain, FALSE, ERROR_ALREADY_EXISTS,
       "\\My Documents\\b.txt", "B"},
      {TEXT("\\My Documents\\a.txt"), TEXT("\\My Documents\\B.TXT"), 0, FALSE, ERROR_ALREADY_EXISTS,
       "\\My Documents\\b.txt", "B"},
      {TEXT("\\My Documents\\a.txt"), TEXT("\\My Documents\\b.txt"), MOVEFILE_REPLACE_EXISTING, TRUE, 0,
       "\\My Documents\\b.txt", "A"},
      {TEXT("\\My Documents\\b.txt"), TEXT("\\My Documents\\ro.txt"), MOVEFILE_REPLACE_EXISTING, FALSE,
       ERROR_ACCESS_DENIED, "\\My Documents\\ro.txt", "R"},
      {TEXT("\\My Documents\\gone.txt"), TEXT("\\My Documents\\c.txt"), kPlain, FALSE, ERROR_FILE_NOT_FOUND,
       nullptr, nullptr},
      {TEXT("\\My Documents\\b.txt"), TEXT("\\Nowhere\\c.txt"), kPlain, FALSE, ERROR_PATH_NOT_FOUND, nullptr,
       nullptr},
      {TEXT("\\My Documents\\b.txt"), TEXT("\\My Documents\\Full\\c.txt"), MOVEFILE_WRITE_THROUGH, TRUE, 0,
       "\\My Documents\\Full\\c.txt", "A"},
      {TEXT("\\My Documents\\Full"), TEXT("\\Moved Folder"), kPlain, TRUE, 0, "\\Moved Folder\\c.txt", "A"},
      {TEXT("\\Moved Folder"), TEXT("\\My Documents\\Empty"), MOVEFILE_REPLACE_EXISTING, FALSE,
       ERROR_ACCESS_DENIED, "\\Moved Folder\\x.txt", "X"},
      {TEXT("\\Moved Folder\\x.txt"), TEXT("\\Moved Folder\\X.TXT"), kPlain, TRUE, 0, "\\Moved Folder\\X.TXT",
       "X"},  // a change of case alone
  };
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE("row " + std::to_string(i));
    SetLastError(0);
    BOOL result = row.flags == kPlain ? MoveFileW(row.from, row.to) : MoveFileExW(row.from, row.to, row.flags);
    EXPECT_EQ(result, row.result);
    if (!row.result) {
      EXPECT_EQ(GetLastError(), row.error);
    }
    // Also checked after refused moves, to show that the file in the way kept its content.
    if (row.hostAfter) {
      EXPECT_EQ(qtest::ReadHostFile(H(row.hostAfter)), row.content);
    }
  }
  // Looks for the exact old spelling on the host, so the move that changed only the case must
  // really have renamed the file.
  EXPECT_FALSE(qtest::HostFileExists(H("\\Moved Folder\\x.txt")));
  qrt::FailNth(qrt::Fault::Move, 1, ERROR_WRITE_FAULT);
  EXPECT_FALSE(MoveFileW(TEXT("\\Moved Folder\\X.TXT"), TEXT("\\y.txt")));
  EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
  qrt::ClearFaults();
  // A move that fails must leave the source where it was.
  EXPECT_TRUE(qtest::HostFileExists(H("\\Moved Folder\\X.TXT")));
}

TEST_F(Names, ReplacingALinkedDocumentKeepsTheLinkAndTheMode) {
  // The user keeps the real file elsewhere and links it into My Documents.
  std::string elsewhere = qtest::MakeTempDir("qreal");
  std::string real = elsewhere + "/note.txt";
  qtest::WriteHostFile(real, "old");
  // The two modes differ, 0640 here and 0600 on the new file, so the result shows whose mode was
  // kept.
  chmod(real.c_str(), 0640);
  ASSERT_EQ(symlink(real.c_str(), H("\\My Documents\\note.txt").c_str()), 0);
  qtest::WriteHostFile(H("\\My Documents\\new.tmp"), "new");
  chmod(H("\\My Documents\\new.tmp").c_str(), 0600);

  // A plain rename onto note.txt would replace the link with a regular file and leave the real
  // document old. The call has to follow the link and replace what it points to.
  ASSERT_TRUE(MoveFileExW(TEXT("\\My Documents\\new.tmp"), TEXT("\\My Documents\\note.txt"),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  struct stat lst, st;
  // lstat looks at the link itself, while the stat below follows a path to the real file.
  ASSERT_EQ(lstat(H("\\My Documents\\note.txt").c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));
  EXPECT_EQ(qtest::ReadHostFile(real), "new");
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  // The mask drops the file-type bits and keeps the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_FALSE(qtest::HostFileExists(H("\\My Documents\\new.tmp")));
  // This folder lies outside the device, so the test removes it itself.
  qtest::RemoveTree(elsewhere);
}

// A host rename cannot cross file systems, so the move has to copy the content and then delete the
// source. The target keeps its own mode, 0604, as in a replacement on one file system.
TEST_F(Names, ReplaceAcrossFileSystemsCopies) {
  // /dev/shm is a tmpfs on every Linux host; the device lives under /tmp.
  struct stat shm, dev;
  if (stat("/dev/shm", &shm) != 0 || stat(device.root().c_str(), &dev) != 0 || shm.st_dev == dev.st_dev)
    GTEST_SKIP() << "no second file system to move across";
  // The process id keeps test runs at the same time from sharing a file in this common folder.
  std::string other = "/dev/shm/qtest-move-" + std::to_string(getpid()) + ".txt";
  qtest::WriteHostFile(other, "from afar");
  std::u16string from = u"\\Host" + qrt::FromUtf8(other);
  for (auto& c : from)
    if (c == u'/') c = u'\\';
  chmod(H("\\My Documents\\b.txt").c_str(), 0604);
  EXPECT_TRUE(MoveFileExW(from.c_str(), TEXT("\\My Documents\\b.txt"), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(qtest::ReadHostFile(H("\\My Documents\\b.txt")), "from afar");
  struct stat st;
  ASSERT_EQ(stat(H("\\My Documents\\b.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_FALSE(qtest::HostFileExists(other));
  // Does nothing after a good move; it cleans up when the move failed and left the source.
  unlink(other.c_str());
}

// The last argument TRUE means fail if the target exists. That refusal is ERROR_FILE_EXISTS here,
// while the moves above give ERROR_ALREADY_EXISTS.
TEST_F(Names, CopyFile) {
  EXPECT_FALSE(CopyFileW(TEXT("\\My Documents\\a.txt"), TEXT("\\My Documents\\b.txt"), TRUE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(qtest::ReadHostFile(H("\\My Documents\\b.txt")), "B");
  // B.txt finds the existing b.txt, so the copy lands in that file under its old spelling.
  EXPECT_TRUE(CopyFileW(TEXT("\\My Documents\\a.txt"), TEXT("\\My Documents\\B.txt"), FALSE));
  EXPECT_EQ(qtest::ReadHostFile(H("\\My Documents\\b.txt")), "A");
  EXPECT_TRUE(CopyFileW(TEXT("\\My Documents\\a.txt"), TEXT("\\My Documents\\c.txt"), TRUE));
  EXPECT_EQ(qtest::ReadHostFile(H("\\My Documents\\c.txt")), "A");
  EXPECT_FALSE(CopyFileW(TEXT("\\My Documents\\none.txt"), TEXT("\\My Documents\\d.txt"), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(CopyFileW(TEXT("\\My Documents\\a.txt"), TEXT("\\My Documents\\ro.txt"), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A writer that shares no reading keeps the copy out.
  HANDLE h = CreateFileW(TEXT("\\My Documents\\a.txt"), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(CopyFileW(TEXT("\\My Documents\\a.txt"), TEXT("\\My Documents\\e.txt"), FALSE));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(h);
  // The source is refused before the target is made, so no empty e.txt may be left.
  EXPECT_FALSE(qtest::HostFileExists(H("\\My Documents\\e.txt")));
}

TEST_F(Names, Folders) {
  struct Row {
    bool create;
    const char16_t* path;
    BOOL result;
    DWORD error;
  };
  // The first row makes New and the last removes it as "new". The rows between must leave it
  // alone, and creating over a file or a folder gives the same error.
  const Row rows[] = {
      {true, TEXT("\\My Documents\\New"), TRUE, 0},
      {true, TEXT("\\my documents\\NEW"), FALSE, ERROR_ALREADY_EXISTS},
      {true, TEXT("\\My Documents\\a.txt"), FALSE, ERROR_ALREADY_EXISTS},
      {true, TEXT("\\Nowhere\\New"), FALSE, ERROR_PATH_NOT_FOUND},
      {true, TEXT("\\"), FALSE, ERROR_ALREADY_EXISTS},
      {false, TEXT("\\My Documents\\Full"), FALSE, ERROR_DIR_NOT_EMPTY},
      {false, TEXT("\\My Documents\\a.txt"), FALSE, ERROR_DIRECTORY},
      {false, TEXT("\\My Documents\\Missing"), FALSE, ERROR_FILE_NOT_FOUND},
      {false, TEXT("\\"), FALSE, ERROR_ACCESS_DENIED},
      {false, TEXT("\\My Documents\\new"), TRUE, 0},
  };
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    SetLastError(0);
    BOOL result = rows[i].create ? CreateDirectoryW(rows[i].path, nullptr) : RemoveDirectoryW(rows[i].path);
    EXPECT_EQ(result, rows[i].result);
    if (!rows[i].result) {
      EXPECT_EQ(GetLastError(), rows[i].error);
    }
  }
  EXPECT_FALSE(qtest::HostFileExists(H("\\My Documents\\New")));
  EXPECT_TRUE(qtest::HostFileExists(H("\\My Documents\\Full\\x.txt")));
}

TEST_F(Names, TempFileNames) {
  WCHAR dir[MAX_PATH];
  DWORD len = GetTempPathW(MAX_PATH, dir);
  ASSERT_GT(len, 0u);
  EXPECT_EQ(std::u16string(dir, len), u"\\Temp\\");
  // The path has 6 characters, so the answer is 7 with the closing zero, while a call that fits
  // returns 6 without it. dir is used again below, so its earlier content must survive this short
  // call.
  EXPECT_EQ(GetTempPathW(3, dir), len + 1);  // too small: the size needed
  WCHAR name[MAX_PATH];
  // With 0 the call picks a number itself and creates the file to claim the name.
  UINT unique = GetTempFileNameW(dir, TEXT("qlt"), 0, name);
  ASSERT_NE(unique, 0u);
  EXPECT_NE(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);  // created, so nobody else takes it
  // Given a number, the call builds the name from it: the first three letters of the prefix, then
  // 2A in hexadecimal, then .tmp.
  EXPECT_EQ(GetTempFileNameW(dir, TEXT("qltxyz"), 0x2A, name), 0x2Au);
  EXPECT_EQ(std::u16string(name), u"\\Temp\\qlt2A.tmp");
}

}  // namespace
