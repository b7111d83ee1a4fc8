// File handles: CreateFileW and what works on an open file.
//
//   Open       OpenFileObject: dispositions, read-only files, share modes
//   CreateFileW
//   Transfer   ReadFile, WriteFile (disk full, write-through), SetFilePointer, SetEndOfFile
//   Facts      GetFileSize, FlushFileBuffers, GetFileTime, SetFileTime, GetFileInformationByHandle
#include "files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "attributes.h"
#include "share.h"

namespace coredll {

// Close and the destructor both end up here, so it must survive being called twice: the -1 marks
// turn the second call into a no-op. Without them it could close a descriptor number that another
// open has since been given.
void FileObject::Release() {
  if (lockFd >= 0) close(lockFd);
  if (fd >= 0) close(fd);
  lockFd = fd = -1;
}

namespace {

// Returning nullptr_t lets a function that yields a shared_ptr set the last error and fail in one
// statement; OpenDescriptor uses the comma operator to yield -1 instead.
std::nullptr_t Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// `missing` is the error passed on for a missing name, because the same errno can mean a lost file
// in one call and a lost folder in another.
std::nullptr_t FailErrno(int err, DWORD missing) { return Fail(ErrorFromErrno(err, missing)); }

// lstat sees the link itself while stat follows it, so a link whose stat fails leads nowhere that
// can be reached.
bool IsDanglingLink(const std::string& host) {
  struct stat lst, st;
  return lstat(host.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && stat(host.c_str(), &st) != 0;
}

// ---- Open ----

int OpenDescriptor(const ResolvedPath& p, int accmode, DWORD disposition, bool query, bool& existed) {
  // Opening and creating are separate steps because `existed` must be exact: a single open with
  // O_CREAT would not tell which of the two happened.
  const bool mayCreate = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  const int base = accmode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // O_NONBLOCK: a host FIFO must not hang us
  // A further round is needed only when the open found nothing, the exclusive create then found
  // something, and it was no dangling link. With OPEN_ALWAYS, another process may create the file
  // between the two calls: round one gets ENOENT and then EEXIST, round two opens the file with
  // `existed` true. The bound stops a name that keeps coming and going from holding the caller
  // forever.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (disposition != CREATE_NEW) {
      int fd = open(p.host.c_str(), base);
      // A handle that asks for neither reading nor writing needs only the file's facts. O_PATH
      // requires no read permission on the file itself, and fstat works on the result.
      if (fd < 0 && errno == EACCES && query) fd = open(p.host.c_str(), O_PATH | O_CLOEXEC);
      if (fd >= 0) {
        existed = true;
        return fd;
      }
      if (errno != ENOENT) return FailErrno(errno, ERROR_FILE_NOT_FOUND), -1;
      if (!mayCreate) return Fail(ERROR_FILE_NOT_FOUND), -1;
    }
    // O_EXCL makes the test and the creation one atomic step, so of several racing creators just
    // one sees `existed` false. The umask still reduces the 0666.
    int fd = open(p.host.c_str(), base | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      existed = false;
      return fd;
    }
    if (errno != EEXIST) return FailErrno(errno, ERROR_PATH_NOT_FOUND), -1;
    if (disposition == CREATE_NEW) return Fail(ERROR_FILE_EXISTS), -1;
    // O_EXCL does not follow a final link and answers EEXIST, while the plain open above answered
    // ENOENT for its missing target. Without this branch such a link would use up all eight
    // rounds.
    if (IsDanglingLink(p.host)) {
      // A link whose file is missing: the file is made where the link points.
      fd = open(p.host.c_str(), base | O_CREAT, 0666);
      if (fd < 0) return FailErrno(errno, ERROR_PATH_NOT_FOUND), -1;
      existed = false;
      return fd;
    }
    // Someone removed or made the file between our two tries: look again.
  }
  return Fail(ERROR_SHARING_VIOLATION), -1;
}

}  // namespace

std::shared_ptr<FileObject> OpenFileObject(const ResolvedPath& p, DWORD access, DWORD shareMode,
                                           DWORD disposition, DWORD flags, bool& existed) {
  existed = false;
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return Fail(ERROR_INVALID_PARAMETER);
  const bool wantRead = access & (GENERIC_READ | GENERIC_ALL);
  const bool wantWrite = access & (GENERIC_WRITE | GENERIC_ALL);
  if (disposition == TRUNCATE_EXISTING && !wantWrite) return Fail(ERROR_INVALID_PARAMETER);
  if (p.isRoot || p.isHostRoot) return Fail(ERROR_ACCESS_DENIED);
  if (disposition == CREATE_NEW && p.exists) return Fail(ERROR_FILE_EXISTS);

  const int accmode = wantRead && wantWrite ? O_RDWR : wantWrite ? O_WRONLY : O_RDONLY;
  int fd = OpenDescriptor(p, accmode, disposition, !wantRead && !wantWrite, existed);
  if (fd < 0) return nullptr;
  auto file = std::make_shared<FileObject>();
  file->fd = fd;  // from here on the object closes it
  struct stat st;
  if (fstat(fd, &st) != 0) return FailErrno(errno, ERROR_FILE_NOT_FOUND);
  // The device opens no folder as a file.
  if (S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  const bool truncate = existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
  // READONLY is the owner's write bit; it holds even for a superuser, as on the device.
  if (existed && (wantWrite || truncate) && !(st.st_mode & S_IWUSR)) return Fail(ERROR_ACCESS_DENIED);
  // Opened without blocking so that a FIFO put in a file's place cannot hang us; a regular file
  // ignores the flag, anything else loses it (the open added no other flag F_SETFL changes).
  if (!S_ISREG(st.st_mode)) fcntl(fd, F_SETFL, 0);

  {
    ShareSection section;
    if (!ClaimShare(fd, accmode != O_WRONLY, wantRead, wantWrite, shareMode, file->lockFd)) return nullptr;
  }
  // Truncation comes after the share check, so a refused opener destroys nothing.
  if (truncate) {
    int rc = accmode == O_RDONLY ? ::truncate(p.host.c_str(), 0) : ftruncate(fd, 0);
    if (rc != 0) return FailErrno(errno, ERROR_FILE_NOT_FOUND);
    ForgetArchiveCleared(p.host);  // a rewritten file is a changed file
  }
  if ((flags & FILE_ATTRIBUTE_READONLY) && (!existed || disposition == CREATE_ALWAYS))
    fchmod(fd, st.st_mode & 07777 & ~(S_IWUSR | S_IWGRP | S_IWOTH));

  file->canRead = wantRead;
  file->canWrite = wantWrite;
  file->writeThrough = flags & FILE_FLAG_WRITE_THROUGH;
  file->host = p.host;
  file->name = p.leaf;
  return file;
}

namespace {

std::shared_ptr<FileObject> FileOf(HANDLE h) { return LookupHandle<FileObject>(h, HandleKind::File); }

// Drops an ARCHIVE record made since this handle last wrote, so a change inside the file system's
// timestamp granularity still shows.
void NoteWrite(FileObject& f) {
  // Example: the first write finds archiveSeen all ones and the count at 5, drops the record and
  // stores 5; later writes return at once until the count changes. The count is read before the
  // record is dropped, so a clearing in between leaves a mismatch and the next write drops the
  // record again.
  uint64_t now = ArchiveClearings();
  if (f.archiveSeen == now) return;
  ForgetArchiveCleared(f.host);
  f.archiveSeen = now;
}

}  // namespace
}  // namespace coredll

using coredll::FileObject;

extern "C" HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                              LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                              DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  // Tested before the path is resolved, so an injected failure leaves the file system untouched.
  if (coredll::FaultShouldFail(qrt::Fault::Create)) {
    SetLastError(coredll::FaultError(qrt::Fault::Create));
    return INVALID_HANDLE_VALUE;
  }
  coredll::ResolvedPath path;
  if (!coredll::ResolvePath(lpFileName, path)) return INVALID_HANDLE_VALUE;
  bool existed = false;
  auto file = coredll::OpenFileObject(path, dwDesiredAccess, dwShareMode, dwCreationDisposition,
                                      dwFlagsAndAttributes, existed);
  if (!file) return INVALID_HANDLE_VALUE;
  HANDLE h = coredll::InsertHandle(file);
  if (h == INVALID_HANDLE_VALUE) return h;
  bool reportsExisting = dwCreationDisposition == OPEN_ALWAYS || dwCreationDisposition == CREATE_ALWAYS;
  // The last error carries meaning on success too: OPEN_ALWAYS and CREATE_ALWAYS report here that
  // the file was already there, while OPEN_EXISTING gives 0.
  SetLastError(existed && reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

// ---- Transfer ----

// The device has no overlapped file I/O; lpOverlapped is ignored as it documents.
extern "C" BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                         LPOVERLAPPED lpOverlapped) {
  // Cleared first, so a failure on any path below leaves the caller a defined count.
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
  auto f = coredll::FileOf(hFile);
  if (!f) return FALSE;
  if (!f->canRead) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!lpBuffer && nNumberOfBytesToRead) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD total = 0;
  auto* out = static_cast<char*>(lpBuffer);
  // A host read may return less than asked, so it is repeated until the request is filled or the
  // file ends. Asking for 150 bytes of a 100-byte file reads 100, then 0, and succeeds with 100.
  while (total < nNumberOfBytesToRead) {
    ssize_t n = read(f->fd, out + total, nNumberOfBytesToRead - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (lpNumberOfBytesRead) *lpNumberOfBytesRead = total;
      SetLastError(errno == EIO ? ERROR_READ_FAULT : coredll::ErrorFromErrno(errno));
      return FALSE;
    }
    if (n == 0) break;  // end of file: success with fewer bytes
    total += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = total;
  return TRUE;
}

extern "C" BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                          LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
  auto f = coredll::FileOf(hFile);
  if (!f) return FALSE;
  if (!f->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!lpBuffer && nNumberOfBytesToWrite) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (coredll::FaultShouldFail(qrt::Fault::Write)) {
    SetLastError(coredll::FaultError(qrt::Fault::Write));
    return FALSE;
  }
  if (nNumberOfBytesToWrite == 0) return TRUE;  // a zero-byte write changes nothing
  // Done before the first byte goes out, so a write that fails halfway has still dropped the
  // record.
  coredll::NoteWrite(*f);
  DWORD total = 0;
  const auto* in = static_cast<const char*>(lpBuffer);
  while (total < nNumberOfBytesToWrite) {
    ssize_t n = write(f->fd, in + total, nNumberOfBytesToWrite - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // What reached the file stays there and is reported, as the device reports a full volume.
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = total;
      // A write that returns 0 sets no errno, so the error is chosen here rather than mapped from
      // a stale value.
      SetLastError(n == 0 ? ERROR_DISK_FULL : coredll::ErrorFromErrno(errno));
      return FALSE;
    }
    total += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = total;
  // The count is already stored: if the sync fails, the caller gets FALSE together with the full
  // count, since the bytes did reach the file.
  if (f->writeThrough) {
    if (coredll::FaultShouldFail(qrt::Fault::Flush)) {
      SetLastError(coredll::FaultError(qrt::Fault::Flush));
      return FALSE;
    }
    if (fdatasync(f->fd) != 0) {
      coredll::SetLastErrorFromErrno(errno == EIO ? ENOSPC : errno);
      return FALSE;
    }
  }
  return TRUE;
}

extern "C" DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh, DWORD dwMoveMethod) {
  auto f = coredll::FileOf(hFile);
  if (!f) return INVALID_SET_FILE_POINTER;
  // With a high word the two halves form one signed 64-bit distance: high 1, low 0 is 4294967296,
  // and high -1, low -10 is -10. The low half goes through uint32_t because sign extension would
  // overwrite the high half. Without a high word the low one is itself signed.
  int64_t distance = lpDistanceToMoveHigh
                         ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*lpDistanceToMoveHigh)) << 32) |
                                                static_cast<uint32_t>(lDistanceToMove))
                         : static_cast<int64_t>(lDistanceToMove);
  int64_t base;
  if (dwMoveMethod == FILE_BEGIN) {
    base = 0;
  } else if (dwMoveMethod == FILE_CURRENT) {
    base = lseek(f->fd, 0, SEEK_CUR);
  } else if (dwMoveMethod == FILE_END) {
    struct stat st;
    // The size comes from fstat rather than a seek to the end, so the pointer does not move before
    // the target has passed its checks.
    base = fstat(f->fd, &st) == 0 ? st.st_size : -1;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (base < 0) {
    coredll::SetLastErrorFromErrno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  // Only a positive distance can overflow, because base is not negative here. Checking before the
  // addition avoids signed overflow, which is undefined.
  if ((distance > 0 && base > INT64_MAX - distance)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  int64_t target = base + distance;
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);  // the pointer stays where it was
    return INVALID_SET_FILE_POINTER;
  }
  if (!lpDistanceToMoveHigh && target > 0xFFFFFFFFLL) {
    SetLastError(ERROR_INVALID_PARAMETER);  // the caller could not be told the high word
    return INVALID_SET_FILE_POINTER;
  }
  // A target beyond the end is accepted and does not change the size; a later write or
  // SetEndOfFile does.
  if (lseek(f->fd, target, SEEK_SET) < 0) {
    coredll::SetLastErrorFromErrno(errno);
    return INVALID_SET_FILE_POINTER;
  }
  // The high word is both input and output, and it is replaced only after the seek has succeeded.
  if (lpDistanceToMoveHigh) *lpDistanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
  // INVALID_SET_FILE_POINTER can be a real low word; callers tell by the last error being 0.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(static_cast<uint64_t>(target) & 0xFFFFFFFFu);
}

extern "C" BOOL SetEndOfFile(HANDLE hFile) {
  auto f = coredll::FileOf(hFile);
  if (!f) return FALSE;
  if (!f->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The pointer becomes the new size and does not move: at 100 in a 300-byte file the last 200
  // bytes go, at 500 the file grows by 200 zero bytes.
  off_t pos = lseek(f->fd, 0, SEEK_CUR);
  coredll::NoteWrite(*f);
  if (pos < 0 || ftruncate(f->fd, pos) != 0) {
    coredll::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

// ---- Facts ----

extern "C" DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh) {
  auto f = coredll::FileOf(hFile);
  if (!f) return INVALID_FILE_SIZE;
  struct stat st;
  if (fstat(f->fd, &st) != 0) {
    coredll::SetLastErrorFromErrno(errno);
    return INVALID_FILE_SIZE;
  }
  // A size of 5368709120 is split into high 1 and low 1073741824. A caller that passes no high
  // pointer gets the low word alone.
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (lpFileSizeHigh) *lpFileSizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);  // 0xFFFFFFFF can be a real low word
  return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

extern "C" BOOL FlushFileBuffers(HANDLE hFile) {
  auto f = coredll::FileOf(hFile);
  if (!f) return FALSE;
  if (!f->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (coredll::FaultShouldFail(qrt::Fault::Flush)) {
    SetLastError(coredll::FaultError(qrt::Fault::Flush));
    return FALSE;
  }
  // fsync also writes out metadata such as the times, which the fdatasync of a write-through
  // handle may leave for later.
  if (fsync(f->fd) != 0) {
    coredll::SetLastErrorFromErrno(errno == EIO ? ENOSPC : errno);
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                            LPFILETIME lpLastWriteTime) {
  auto f = coredll::FileOf(hFile);
  if (!f) return FALSE;
  struct stat st;
  if (fstat(f->fd, &st) != 0) {
    coredll::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  if (lpCreationTime) *lpCreationTime = coredll::CreationTimeOf(-1, nullptr, f->fd, st);
  if (lpLastAccessTime) *lpLastAccessTime = coredll::FileTimeFromTimespec(st.st_atim);
  if (lpLastWriteTime) *lpLastWriteTime = coredll::FileTimeFromTimespec(st.st_mtim);
  return TRUE;
}

// The host keeps no settable creation time, so lpCreationTime is accepted and has no effect.
extern "C" BOOL SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                            const FILETIME* lpLastWriteTime) {
  auto f = coredll::FileOf(hFile);
  if (!f) return FALSE;
  if (!f->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  struct stat before;
  // Asked before futimens, because ArchiveCleared judges by the stat it is given and the new times
  // would alter that.
  bool wasCleared = fstat(f->fd, &before) == 0 && coredll::ArchiveCleared(f->host, before);
  struct timespec times[2];
  // UTIME_OMIT leaves a time as it is, so a null argument keeps the file's present value.
  times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
  if (lpLastAccessTime) times[0] = coredll::TimespecFromFileTime(*lpLastAccessTime);
  if (lpLastWriteTime) times[1] = coredll::TimespecFromFileTime(*lpLastWriteTime);
  if (futimens(f->fd, times) != 0) {
    coredll::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  // Setting a time is not a change of content: a clear ARCHIVE bit stays clear.
  if (wasCleared) coredll::RecordArchiveCleared(f->host);
  return TRUE;
}

extern "C" BOOL GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
  auto f = coredll::FileOf(hFile);
  if (!f) return FALSE;
  if (!lpFileInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat st;
  if (fstat(f->fd, &st) != 0) {
    coredll::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  // Built in a local and copied out at the end, so a failed call leaves the caller's structure as
  // it was.
  BY_HANDLE_FILE_INFORMATION info = {};
  DWORD attrs = 0;
  if (!(st.st_mode & S_IWUSR)) attrs |= FILE_ATTRIBUTE_READONLY;
  if (!f->name.empty() && f->name[0] == u'.') attrs |= FILE_ATTRIBUTE_HIDDEN;
  if (!coredll::ArchiveCleared(f->host, st)) attrs |= FILE_ATTRIBUTE_ARCHIVE;
  // NORMAL is reported only when no other attribute applies, as for a writable file without a
  // leading dot whose ARCHIVE bit is clear. No DIRECTORY bit is needed, since OpenFileObject
  // refuses folders.
  info.dwFileAttributes = attrs ? attrs : FILE_ATTRIBUTE_NORMAL;
  info.ftCreationTime = coredll::CreationTimeOf(-1, nullptr, f->fd, st);
  info.ftLastAccessTime = coredll::FileTimeFromTimespec(st.st_atim);
  info.ftLastWriteTime = coredll::FileTimeFromTimespec(st.st_mtim);
  info.dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev);
  info.nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
  info.nFileSizeLow = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) & 0xFFFFFFFFu);
  info.nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
  // The inode number in two halves, which together with the volume serial lets a caller tell
  // whether two handles refer to the same file, even through different hard links.
  info.nFileIndexHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_ino) >> 32);
  info.nFileIndexLow = static_cast<DWORD>(static_cast<uint64_t>(st.st_ino) & 0xFFFFFFFFu);
  // Only the object store's files carry object identifiers; every volume here behaves like a card.
  info.dwOID = 0xFFFFFFFF;
  *lpFileInformation = info;
  return TRUE;
}
