// CreateFileW and the calls on an open file: dispositions, share modes (in one process and across
// processes), transfer, pointer, size, times, and a real full disk.
#include <errno.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qtest.h"
#include "windows.h"

namespace {

// These tests drive the device's file calls against real host files: a test lays a file down
// through its host path, makes the call by its device path, then checks the result, the last error
// and what the host file holds. The share-mode tests run one table twice, first with both handles
// in this process, then with the first handle held by a forked child. Pipes order the steps
// between processes, since a child's handle counts only while that child lives. Faults armed
// through qrt stand in for failures that are hard to cause, and the last test fills a small real
// disk.
class Files : public qtest::DeviceTest {
 protected:
  std::string Host(const char* device) { return device_.Host(device); }
  // Another name for the fixture's own device, bound by reference so that no second device is
  // made.
  qtest::TempDevice& device_ = device;
};

// Closes its handle when the scope ends, which matters because a failing ASSERT returns from the
// test early. The test for failure is INVALID_HANDLE_VALUE, not null, as CreateFileW reports it.
// Wrap a handle once only, since a second owner would close it again.
struct Handle {
  HANDLE h;
  explicit Handle(HANDLE v) : h(v) {}
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

// ---- Dispositions ----

TEST_F(Files, DispositionsOnExistingAndMissingFiles) {
  // The error is compared on success as well: CREATE_ALWAYS and OPEN_ALWAYS succeed on an existing
  // file and still report ERROR_ALREADY_EXISTS, which is how a caller learns that the file was
  // there.
  struct Row {
    const char* name;
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD error;
    const char* contentAfter;  // nullptr: the file does not exist afterwards
  };
  const Row rows[] = {
      {"CREATE_NEW existing", CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {"CREATE_NEW missing", CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {"CREATE_ALWAYS existing", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {"CREATE_ALWAYS missing", CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {"OPEN_EXISTING existing", OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {"OPEN_EXISTING missing", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"OPEN_ALWAYS existing", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {"OPEN_ALWAYS missing", OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {"TRUNCATE_EXISTING existing", TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
      {"TRUNCATE_EXISTING missing", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
  };
  const std::string host = Host("\\My Documents\\d.txt");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Removes what the previous row left, so that a "missing" row really starts without the file.
    // The call may fail when there is nothing to remove, and that is fine.
    unlink(host.c_str());
    if (row.exists) qtest::WriteHostFile(host, "old");
    // A value no row expects. A successful open has to set the last error to zero itself; if it
    // left it alone, "CREATE_NEW missing" would see 12345 instead of ERROR_SUCCESS.
    SetLastError(12345);
    Handle f(CreateFileW(TEXT("\\My Documents\\d.txt"), GENERIC_READ | GENERIC_WRITE, 0, nullptr, row.disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_EQ(f.ok(), row.opens);
    EXPECT_EQ(GetLastError(), row.error);
    if (row.contentAfter) {
      EXPECT_TRUE(qtest::HostFileExists(host));
      // The content tells opening from truncating: "old" must survive OPEN_EXISTING and
      // OPEN_ALWAYS, and be gone after CREATE_ALWAYS and TRUNCATE_EXISTING.
      EXPECT_EQ(qtest::ReadHostFile(host), row.contentAfter);
    } else {
      EXPECT_FALSE(qtest::HostFileExists(host));
    }
  }
}

TEST_F(Files, OpeningFailsTheWayTheDeviceSays) {
  qtest::WriteHostFile(Host("\\My Documents\\ro.txt"), "keep");
  // Taking the write bits away on the host is what makes the file read-only for the device.
  chmod(Host("\\My Documents\\ro.txt").c_str(), 0444);
  struct Row {
    const char16_t* path;
    DWORD access, disposition, error;
  };
  // The order of the checks shows in the last row: x.txt does not exist, yet TRUNCATE_EXISTING
  // without GENERIC_WRITE gives ERROR_INVALID_PARAMETER and not ERROR_FILE_NOT_FOUND, so the
  // arguments are judged before the name is looked up.
  const Row rows[] = {
      {TEXT("\\My Documents"), GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},       // a folder
      {TEXT("\\"), GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},                   // the root
      {TEXT("\\My Documents\\ro.txt"), GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {TEXT("\\My Documents\\ro.txt"), GENERIC_READ, CREATE_ALWAYS, ERROR_ACCESS_DENIED},  // would truncate
      {TEXT("\\No Such\\a.txt"), GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {TEXT("\\No Such\\a.txt"), GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {TEXT("\\My Documents\\a?.txt"), GENERIC_WRITE, CREATE_ALWAYS, ERROR_INVALID_NAME},
      {TEXT("\\My Documents\\a|b"), GENERIC_WRITE, CREATE_ALWAYS, ERROR_INVALID_NAME},
      {TEXT(""), GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {nullptr, GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {TEXT("\\My Documents\\x.txt"), GENERIC_READ, 0, ERROR_INVALID_PARAMETER},
      {TEXT("\\My Documents\\x.txt"), GENERIC_READ, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER},
  };
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    SetLastError(0);
    HANDLE h = CreateFileW(rows[i].path, rows[i].access, 0, nullptr, rows[i].disposition, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), rows[i].error);
    // Only reached when a row wrongly opens; a handle left open with share mode 0 would spoil
    // later rows on the same path.
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  // The CREATE_ALWAYS row must be refused before it truncates, so the text has to be whole, and
  // the rows with bad arguments must not have created x.txt.
  EXPECT_EQ(qtest::ReadHostFile(Host("\\My Documents\\ro.txt")), "keep");
  EXPECT_FALSE(qtest::HostFileExists(Host("\\My Documents\\x.txt")));
}

// Host names are case-sensitive, so passing the device path straight through would make a second
// file, or a second folder. The two checks at the end look for exactly those.
TEST_F(Files, CreatingADifferentCaseOpensTheExistingFile) {
  qtest::WriteHostFile(Host("\\My Documents\\Note.txt"), "abc");
  Handle f(CreateFileW(TEXT("\\my documents\\NOTE.TXT"), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr));
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(qtest::HostFileExists(Host("\\My Documents\\NOTE.TXT")));
  EXPECT_FALSE(qtest::HostFileExists(device.root() + "/my documents"));
}

// ---- Share modes ----

struct ShareRow {
  // Sharing is checked both ways: the second open passes only if the first handle shares the
  // access the second asks for, and the second shares the access the first already has.
  DWORD firstAccess, firstShare, secondAccess, secondShare;
  bool secondOpens;
};
// Rows 5 and 6 differ only in what the second opener shares. With FILE_SHARE_READ it would shut
// out the writer that is already there and is refused; adding FILE_SHARE_WRITE lets it in, because
// the writer shares reading.
const ShareRow kShareRows[] = {
    {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
    {GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ, false},            // first denies reading
    {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},  // first denies writing
    {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ, true},
    {GENERIC_WRITE, FILE_SHARE_WRITE, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
    {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},  // second would deny the writer
    {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
    {GENERIC_READ | GENERIC_WRITE, 0, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
    {GENERIC_READ, FILE_SHARE_READ, 0, 0, true},  // an attributes-only open takes part in no check
    {0, 0, GENERIC_READ | GENERIC_WRITE, 0, true},
};

// Uses OPEN_EXISTING, so the test must write s.txt first, and no row changes its content or
// creates it by accident.
HANDLE OpenShared(DWORD access, DWORD share) {
  return CreateFileW(TEXT("\\My Documents\\s.txt"), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST_F(Files, ShareModesBetweenHandlesOfOneProcess) {
  qtest::WriteHostFile(Host("\\My Documents\\s.txt"), "x");
  for (size_t i = 0; i < sizeof kShareRows / sizeof kShareRows[0]; ++i) {
    const ShareRow& row = kShareRows[i];
    SCOPED_TRACE("row " + std::to_string(i));
    // Both handles live for one turn of the loop and are closed at its end, second before first,
    // so each row starts with the file free.
    Handle first(OpenShared(row.firstAccess, row.firstShare));
    ASSERT_TRUE(first.ok());
    SetLastError(0);
    Handle second(OpenShared(row.secondAccess, row.secondShare));
    EXPECT_EQ(second.ok(), row.secondOpens);
    if (!row.secondOpens) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
  }
  // Closing the holder frees the file at once.
  Handle exclusive(OpenShared(GENERIC_READ, 0));
  CloseHandle(exclusive.h);
  // Closed by hand just above, so the destructor must be told not to close it again.
  exclusive.h = INVALID_HANDLE_VALUE;
  // Asking for both accesses and sharing nothing conflicts with any handle still counted that
  // reads or writes, so success here shows the closed one left no trace.
  Handle again(OpenShared(GENERIC_READ | GENERIC_WRITE, 0));
  EXPECT_TRUE(again.ok());
}

// Runs the same table with the first handle in a child. The child opens and answers on toParent,
// the parent tries its own open, and only then does a byte on toChild let the child go.
TEST_F(Files, ShareModesAcrossProcesses) {
  qtest::WriteHostFile(Host("\\My Documents\\s.txt"), "x");
  for (size_t i = 0; i < sizeof kShareRows / sizeof kShareRows[0]; ++i) {
    const ShareRow& row = kShareRows[i];
    SCOPED_TRACE("row " + std::to_string(i));
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child holds the first handle until told to stop.
      HANDLE h = OpenShared(row.firstAccess, row.firstShare);
      // A failed open is answered too, with 'n', so the parent stops at an assertion instead of
      // blocking on the pipe.
      char c = h != INVALID_HANDLE_VALUE ? 'y' : 'n';
      (void)!write(toParent[1], &c, 1);
      (void)!read(toChild[0], &c, 1);
      // Leaves at once, without running the destructors of the fixture copied by fork or going on
      // with the parent's tests. The handle is not closed by hand; it goes with the process.
      _exit(0);
    }
    char c = 0;
    // Blocks until the child has opened the file. Without this the parent could get in first and a
    // row that expects a refusal would pass or fail by chance.
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    SetLastError(0);
    HANDLE second = OpenShared(row.secondAccess, row.secondShare);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, row.secondOpens);
    if (!row.secondOpens) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    (void)!write(toChild[1], "q", 1);
    int status = 0;
    // The child must be gone before the next row, or its handle could still be counted against
    // that row's first open.
    waitpid(pid, &status, 0);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
  }
}

// Checking the share modes and recording the new handle must be one step for all processes. If two
// openers could both check before either recorded itself, two would get the exclusive handle.
TEST_F(Files, ExclusiveOpenersRacingFromSeveralProcessesGetOneHandle) {
  qtest::WriteHostFile(Host("\\My Documents\\s.txt"), "x");
  constexpr int kChildren = 6;
  // go starts the children, results carries one letter from each, and done keeps them alive until
  // all have answered. go and done never carry a byte: closing the write end is the signal.
  int go[2], results[2], done[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(results), 0);
  ASSERT_EQ(pipe(done), 0);
  std::vector<pid_t> pids;
  for (int i = 0; i < kChildren; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A read sees end of file only when every copy of the write end is closed, the child's
      // inherited ones included. Keeping them here would make the child wait for itself.
      close(go[1]);
      close(done[1]);
      char c;
      (void)!read(go[0], &c, 1);  // all start together when the parent closes the pipe
      HANDLE h = OpenShared(GENERIC_READ | GENERIC_WRITE, 0);
      // 'n' is kept for a sharing violation. A failure of another kind answers '?', which leaves
      // the count of 'n' below five and fails the test.
      c = h != INVALID_HANDLE_VALUE ? 'y' : (GetLastError() == ERROR_SHARING_VIOLATION ? 'n' : '?');
      (void)!write(results[1], &c, 1);
      (void)!read(done[0], &c, 1);  // hold the handle until everyone has answered
      _exit(0);
    }
    pids.push_back(pid);
  }
  close(go[0]);
  // Drops the parent's write end. The children wake once the last of them has closed its own copy
  // too, so none starts before all six are forked.
  close(go[1]);
  std::string answers;
  for (int i = 0; i < kChildren; ++i) {
    char c = 0;
    ASSERT_EQ(read(results[0], &c, 1), 1);
    answers += c;
  }
  // Only after six answers may the winner leave. If it exited sooner, a slow child could open the
  // freed file and a second 'y' would appear without any fault in the locking.
  close(done[1]);
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  for (int fd : {results[0], results[1], done[0]}) close(fd);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), 'y'), 1) << answers;
  EXPECT_EQ(std::count(answers.begin(), answers.end(), 'n'), kChildren - 1) << answers;
}

// The child shares both reading and writing, and the delete is still refused: an open handle
// blocks it whatever it shares.
TEST_F(Files, AFileOpenInAnotherProcessCannotBeDeleted) {
  qtest::WriteHostFile(Host("\\My Documents\\s.txt"), "x");
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Needed for the parent's later close of done[1] to reach this child as end of file.
    close(done[1]);
    HANDLE h = OpenShared(GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    char c = h != INVALID_HANDLE_VALUE ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  close(done[0]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_FALSE(DeleteFileW(TEXT("\\My Documents\\s.txt")));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  close(done[1]);
  // Waits for the exit itself, since that is what releases the child's handle; deleting straight
  // after the close could still meet it.
  waitpid(pid, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_TRUE(DeleteFileW(TEXT("\\My Documents\\s.txt")));  // the child's exit let it go
}

// CREATE_ALWAYS empties an existing file, so the share check has to come before the truncation.
// The holder shares only reading, the opener wants to write, and the text must survive the
// refusal.
TEST_F(Files, RefusedOpenerDestroysNothing) {
  qtest::WriteHostFile(Host("\\My Documents\\s.txt"), "precious");
  Handle holder(OpenShared(GENERIC_READ, FILE_SHARE_READ));
  ASSERT_TRUE(holder.ok());
  HANDLE h = CreateFileW(TEXT("\\My Documents\\s.txt"), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0,
                         nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(qtest::ReadHostFile(Host("\\My Documents\\s.txt")), "precious");
}

// ---- Transfer, pointer, size ----

TEST_F(Files, ReadWriteSeekAndSize) {
  Handle f(CreateFileW(TEXT("\\My Documents\\rw.bin"), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                       nullptr));
  ASSERT_TRUE(f.ok());
  DWORD n = 99;
  ASSERT_TRUE(WriteFile(f.h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);

  struct SeekRow {
    LONG distance;
    DWORD method;
    DWORD result, error;
    LONG positionAfter;  // checked through FILE_CURRENT
  };
  // The rows run in order on one pointer in an 11-byte file. From 0 it goes to 6, then to 11 - 1 =
  // 10; 10 - 11 would be -1, so that move is refused and the pointer stays at 10; then 20, which
  // the unknown method leaves as it is.
  const SeekRow seeks[] = {
      {0, FILE_BEGIN, 0, ERROR_SUCCESS, 0},
      {6, FILE_CURRENT, 6, ERROR_SUCCESS, 6},
      {-1, FILE_END, 10, ERROR_SUCCESS, 10},
      {-11, FILE_CURRENT, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK, 10},  // pointer stays
      {20, FILE_BEGIN, 20, ERROR_SUCCESS, 20},                                // past the end is allowed
      {0, 7, INVALID_SET_FILE_POINTER, ERROR_INVALID_PARAMETER, 20},
  };
  for (size_t i = 0; i < sizeof seeks / sizeof seeks[0]; ++i) {
    SCOPED_TRACE("seek row " + std::to_string(i));
    // INVALID_SET_FILE_POINTER can also be a valid low word, so a caller tells the two apart by
    // the last error. A successful seek must therefore clear it, and 777 shows whether it did.
    SetLastError(777);
    EXPECT_EQ(SetFilePointer(f.h, seeks[i].distance, nullptr, seeks[i].method), seeks[i].result);
    EXPECT_EQ(GetLastError(), seeks[i].error);
    // A move of zero from the current place reads the pointer without changing it.
    EXPECT_EQ(SetFilePointer(f.h, 0, nullptr, FILE_CURRENT), static_cast<DWORD>(seeks[i].positionAfter));
  }

  // The high word: 4 GiB + 5 from the start, without writing anything there.
  LONG high = 1;
  EXPECT_EQ(SetFilePointer(f.h, 5, &high, FILE_BEGIN), 5u);
  EXPECT_EQ(high, 1);
  EXPECT_EQ(SetFilePointer(f.h, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);  // the position does not fit without a high word
  // The two words form one signed 64-bit distance. The low word -5 counts as 4294967291 unsigned,
  // and -2 * 4294967296 + 4294967291 = -4294967301, exactly the way back to 0.
  high = -2;  // with the low word -5: back by 4 GiB + 5
  EXPECT_EQ(SetFilePointer(f.h, -5, &high, FILE_CURRENT), 0u);
  EXPECT_EQ(high, 0);

  // The seeks beyond the end did not lengthen the file: reading from 6 finds only the 5 bytes up
  // to 11.
  ASSERT_EQ(SetFilePointer(f.h, 6, nullptr, FILE_BEGIN), 6u);
  char buf[16];
  memset(buf, '#', sizeof buf);
  ASSERT_TRUE(ReadFile(f.h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(std::string(buf, 6), "world#");  // the rest of the buffer is untouched
  ASSERT_TRUE(ReadFile(f.h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 0u);  // end of file: success with nothing read

  ASSERT_EQ(SetFilePointer(f.h, 5, nullptr, FILE_BEGIN), 5u);
  // Cuts the file at the pointer, so "hello world" becomes "hello".
  ASSERT_TRUE(SetEndOfFile(f.h));
  DWORD sizeHigh = 99;
  EXPECT_EQ(GetFileSize(f.h, &sizeHigh), 5u);
  EXPECT_EQ(sizeHigh, 0u);
  EXPECT_TRUE(FlushFileBuffers(f.h));
  EXPECT_EQ(qtest::ReadHostFile(Host("\\My Documents\\rw.bin")), "hello");
}

// Both handles share everything, so they can be open together; what each may do depends on the
// access it was opened with, not on the file.
TEST_F(Files, AccessIsCheckedPerHandle) {
  qtest::WriteHostFile(Host("\\My Documents\\a.txt"), "abc");
  Handle r(CreateFileW(TEXT("\\My Documents\\a.txt"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr));
  Handle w(CreateFileW(TEXT("\\My Documents\\a.txt"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(r.ok() && w.ok());
  // Starts at 7 to show that a refused write sets the count to zero and does not leave the old
  // number.
  DWORD n = 7;
  char c;
  EXPECT_FALSE(WriteFile(r.h, "z", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(ReadFile(w.h, &c, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SetEndOfFile(r.h));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(qtest::ReadHostFile(Host("\\My Documents\\a.txt")), "abc");
}

TEST_F(Files, ClosedAndForgedHandlesFail) {
  HANDLE h = CreateFileW(TEXT("\\My Documents\\c.txt"), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(h));
  // A new handle may reuse the slot; the old value must still be refused.
  Handle reuse(CreateFileW(TEXT("\\My Documents\\c.txt"), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(reuse.ok());
  // Handle values must not repeat even when a slot does, or code holding the old value would act
  // on somebody else's file.
  EXPECT_NE(reuse.h, h);
  DWORD n;
  // A closed handle, null, the failure value and a made-up number are all answered with an error,
  // never by following the value as a pointer.
  const HANDLE bad[] = {h, nullptr, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(uintptr_t{0x12345677})};
  for (HANDLE b : bad) {
    SetLastError(0);
    EXPECT_FALSE(WriteFile(b, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(b));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetFileSize(b, nullptr), INVALID_FILE_SIZE);
  }
  // A file handle is not a search handle.
  WIN32_FIND_DATAW data;
  EXPECT_FALSE(FindNextFileW(reuse.h, &data));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Files, TimesAndInformation) {
  Handle f(CreateFileW(TEXT("\\My Documents\\t.txt"), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                       nullptr));
  ASSERT_TRUE(f.ok());
  DWORD n;
  ASSERT_TRUE(WriteFile(f.h, "1234", 4, &n, nullptr));
  // 2006-09-29 15:45:12 UTC in 100 ns units since 1601.
  FILETIME when;
  // Seconds since 1970 times 10000000, plus the distance from 1601 to 1970 in the same units,
  // gives 128040183120000000. It needs 64 bits and is split into two DWORDs below.
  uint64_t v = (1159544712ULL * 10000000ULL) + 116444736000000000ULL;
  when.dwLowDateTime = static_cast<DWORD>(v);
  when.dwHighDateTime = static_cast<DWORD>(v >> 32);
  // The null arguments leave the creation and access times alone.
  ASSERT_TRUE(SetFileTime(f.h, nullptr, nullptr, &when));
  FILETIME got = {};
  ASSERT_TRUE(GetFileTime(f.h, nullptr, nullptr, &got));
  EXPECT_EQ(got.dwLowDateTime, when.dwLowDateTime);
  EXPECT_EQ(got.dwHighDateTime, when.dwHighDateTime);
  struct stat st;
  ASSERT_EQ(stat(Host("\\My Documents\\t.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1159544712);

  BY_HANDLE_FILE_INFORMATION info;
  // Filled with a pattern so that a field the call forgets to set cannot pass as zero.
  memset(&info, 0xAB, sizeof info);
  ASSERT_TRUE(GetFileInformationByHandle(f.h, &info));
  EXPECT_EQ(info.nFileSizeLow, 4u);
  EXPECT_EQ(info.nFileSizeHigh, 0u);
  EXPECT_EQ(info.dwOID, 0xFFFFFFFFu);
  EXPECT_EQ(info.nNumberOfLinks, 1u);
  // The file index comes from the host's inode number; only its low 32 bits fit here.
  EXPECT_EQ(info.nFileIndexLow, static_cast<DWORD>(st.st_ino));
  EXPECT_EQ(info.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(info.ftLastWriteTime.dwLowDateTime, when.dwLowDateTime);
}

TEST_F(Files, WriteThroughAndFaults) {
  Handle f(CreateFileW(TEXT("\\My Documents\\w.txt"), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                       FILE_FLAG_WRITE_THROUGH | FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(f.ok());
  DWORD n = 5;
  // Makes the next write fail, and only that one: the same call succeeds a few lines below.
  qrt::FailNth(qrt::Fault::Write, 1, ERROR_DISK_FULL);
  EXPECT_FALSE(WriteFile(f.h, "abc", 3, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(qtest::ReadHostFile(Host("\\My Documents\\w.txt")), "");  // nothing written
  EXPECT_TRUE(WriteFile(f.h, "abc", 3, &n, nullptr));
  qrt::FailNth(qrt::Fault::Flush, 1, ERROR_WRITE_FAULT);
  // With FILE_FLAG_WRITE_THROUGH the flush is part of the write, so its failure has to come back
  // from WriteFile. The file's content is not checked after this.
  EXPECT_FALSE(WriteFile(f.h, "de", 2, &n, nullptr));  // the write-through sync fails
  EXPECT_EQ(GetLastError(), ERROR_WRITE_FAULT);
  EXPECT_EQ(qrt::FaultCalls(qrt::Fault::Flush), 1);
  qrt::FailNth(qrt::Fault::Create, 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(CreateFileW(TEXT("\\My Documents\\other.txt"), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(qtest::HostFileExists(Host("\\My Documents\\other.txt")));
  // Faults are shared state; one left armed would strike in a later test.
  qrt::ClearFaults();
}

// ---- A real full disk ----

TEST_F(Files, FullDiskReportsWhatWasWritten) {
  std::string card = qtest::MakeTempDir("qcard");
  // Mounting needs rights that many hosts do not give, so the test is skipped there, after
  // removing the folder it made.
  if (mount("tmpfs", card.c_str(), "tmpfs", 0, "size=64k") != 0) {
    qtest::RemoveTree(card);
    GTEST_SKIP() << "mounting a small tmpfs is not permitted here (" << strerror(errno) << ")";
  }
  std::u16string path = u"\\Host" + qrt::FromUtf8(card) + u"\\big.bin";
  for (auto& c : path)
    if (c == u'/') c = u'\\';
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Four times the size of the disk, so that the write can fit only in part.
  std::vector<char> block(256 * 1024, 'q');
  DWORD written = 0;
  BOOL ok = WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &written, nullptr);
  // Taken at once, because the calls that follow may change the last error.
  DWORD error = GetLastError();
  DWORD size = GetFileSize(h, nullptr);
  CloseHandle(h);
  // The handle had to be closed first, as an open file keeps the mount busy. The checks wait until
  // the disk and its folder are gone.
  umount(card.c_str());
  qtest::RemoveTree(card);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, ERROR_DISK_FULL);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, block.size());
  EXPECT_EQ(written, size);  // the count is what really reached the file
}

}  // namespace
