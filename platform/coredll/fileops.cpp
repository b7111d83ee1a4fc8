// Operations on names: DeleteFileW, MoveFileW, MoveFileExW, CopyFileW, CreateDirectoryW,
// RemoveDirectoryW, GetTempPathW, GetTempFileNameW.
//
//   Helpers    sync of a folder, copy to a temporary beside a destination, link targets
//   Delete
//   Move       rename(2); replace keeps a link and the destination's mode; EXDEV copies
//   Copy
//   Folders
//   Temp
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "attributes.h"
#include "files.h"
#include "share.h"

namespace coredll {
namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL FailErrno(int err, DWORD missing = ERROR_FILE_NOT_FOUND) { return Fail(ErrorFromErrno(err, missing)); }

std::string FolderOf(const std::string& host) {
  size_t slash = host.rfind('/');
  return slash == 0 ? "/" : host.substr(0, slash);
}

bool SyncFolder(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// Where a link finally points (following a chain), even when that file does not exist yet.
std::string LinkTarget(std::string path) {
  for (int depth = 0; depth < 40; ++depth) {
    struct stat lst;
    if (lstat(path.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return path;
    char buf[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return path;
    std::string target(buf, static_cast<size_t>(n));
    path = target[0] == '/' ? target : FolderOf(path) + "/" + target;
  }
  return path;
}

// Copies the open file `src` into a new temporary beside `dest`, with `mode`, synced. Returns the
// temporary's path, or empty with the last error set (the temporary is removed again).
std::string CopyToTemporary(int src, const std::string& dest, mode_t mode) {
  std::string tmpl = FolderOf(dest) + "/.quillet-tmp-XXXXXX";
  int out = mkstemp(tmpl.data());
  if (out < 0) {
    SetLastErrorFromErrno(errno, ERROR_PATH_NOT_FOUND);
    return {};
  }
  char buf[65536];
  bool ok = lseek(src, 0, SEEK_SET) == 0;
  while (ok) {
    ssize_t n = read(src, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else done += w;
    }
  }
  int err = ok ? 0 : (errno ? errno : ENOSPC);
  if (ok) fchmod(out, mode);
  if (ok && fsync(out) != 0) ok = false, err = errno;
  close(out);
  if (!ok) {
    unlink(tmpl.c_str());
    SetLastErrorFromErrno(err);
    return {};
  }
  return tmpl;
}

bool IsReadOnly(const struct stat& st) { return !S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR); }

}  // namespace
}  // namespace coredll

using coredll::ResolvedPath;

// ---- Delete ----

extern "C" BOOL DeleteFileW(LPCWSTR lpFileName) {
  ResolvedPath r;
  if (!coredll::ResolvePath(lpFileName, r)) return FALSE;
  if (r.isRoot || r.isHostRoot) return coredll::Fail(ERROR_ACCESS_DENIED);
  struct stat lst, st;
  if (!r.exists || lstat(r.host.c_str(), &lst) != 0) return coredll::Fail(ERROR_FILE_NOT_FOUND);
  bool linkToNothing = S_ISLNK(lst.st_mode) && stat(r.host.c_str(), &st) != 0;
  if (!linkToNothing) {
    if (stat(r.host.c_str(), &st) != 0) return coredll::FailErrno(errno);
    if (S_ISDIR(st.st_mode)) return coredll::Fail(ERROR_ACCESS_DENIED);
    if (coredll::IsReadOnly(st)) return coredll::Fail(ERROR_ACCESS_DENIED);
  }
  coredll::ShareSection section;
  // The device refuses to delete a file that any handle holds open, whatever its share mode.
  if (!linkToNothing && coredll::FileIsOpen(r.host)) return coredll::Fail(ERROR_SHARING_VIOLATION);
  // Deleting a link leaves its file, and that file's ARCHIVE record, alone.
  if (!S_ISLNK(lst.st_mode)) coredll::ForgetArchiveCleared(r.host);
  if (unlink(r.host.c_str()) != 0) return coredll::FailErrno(errno);
  return TRUE;
}

// ---- Move ----

namespace {

BOOL MoveImpl(LPCWSTR from, LPCWSTR to, DWORD flags) {
  using namespace coredll;
  if (FaultShouldFail(qrt::Fault::Move)) return Fail(FaultError(qrt::Fault::Move));
  ResolvedPath src, dst;
  if (!ResolvePath(from, src) || !ResolvePath(to, dst)) return FALSE;
  if (src.isRoot || src.isHostRoot || dst.isRoot || dst.isHostRoot) return Fail(ERROR_ACCESS_DENIED);
  struct stat sst;
  if (!src.exists || lstat(src.host.c_str(), &sst) != 0) return Fail(ERROR_FILE_NOT_FOUND);
  const bool replace = flags & MOVEFILE_REPLACE_EXISTING;
  std::string target = dst.host;

  struct stat dlst;
  bool destExists = dst.exists && lstat(dst.host.c_str(), &dlst) == 0;
  if (destExists && dlst.st_ino == sst.st_ino && dlst.st_dev == sst.st_dev) {
    // The destination is the source under another case: a rename of the case alone.
    target = FolderOf(dst.host) + "/" + qrt::ToUtf8(dst.leaf);
    if (target == dst.host) return replace ? TRUE : Fail(ERROR_ALREADY_EXISTS);
    destExists = false;
  }
  struct stat dst_st = {};
  bool keepMode = false;
  if (destExists) {
    if (!replace) return Fail(ERROR_ALREADY_EXISTS);
    if (S_ISLNK(dlst.st_mode)) target = LinkTarget(dst.host);  // the link stays; its file is replaced
    if (stat(target.c_str(), &dst_st) == 0) {
      if (S_ISDIR(dst_st.st_mode) || S_ISDIR(sst.st_mode)) return Fail(ERROR_ACCESS_DENIED);
      if (IsReadOnly(dst_st)) return Fail(ERROR_ACCESS_DENIED);
      keepMode = true;
    }
  }

  ShareSection section;
  if (!S_ISDIR(sst.st_mode) && FileIsOpen(src.host)) return Fail(ERROR_SHARING_VIOLATION);
  if (keepMode && FileIsOpen(target)) return Fail(ERROR_SHARING_VIOLATION);

  const std::string fromKey = ArchiveKey(src.host);
  // A rename moves the file's change time; a clear ARCHIVE bit stays clear (a link moves alone).
  const bool wasCleared = !S_ISLNK(sst.st_mode) && !S_ISDIR(sst.st_mode) && ArchiveCleared(src.host, sst);
  mode_t oldMode = sst.st_mode & 07777;
  if (keepMode && !S_ISLNK(sst.st_mode)) {
    // The replacement takes the place of the old file as others knew it: its permissions, and its
    // owner and group where we may set them.
    chmod(src.host.c_str(), dst_st.st_mode & 07777);
    if (lchown(src.host.c_str(), dst_st.st_uid, dst_st.st_gid) != 0) {
      // Not permitted for an ordinary user: the file stays ours, which is what such a rename gives.
    }
  }
  int rc = destExists ? rename(src.host.c_str(), target.c_str())
                      : renameat2(AT_FDCWD, src.host.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
  if (rc != 0 && errno == EINVAL && !destExists) rc = rename(src.host.c_str(), target.c_str());
  if (rc != 0 && errno == EXDEV && !S_ISDIR(sst.st_mode)) {
    // Another file system: copy beside the destination, sync, then rename it into place, so the
    // destination is at every moment either the old file or the whole new one.
    int in = open(src.host.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return FailErrno(errno);
    mode_t mode = keepMode ? (dst_st.st_mode & 07777) : oldMode;
    std::string tmp = CopyToTemporary(in, target, mode);
    close(in);
    if (tmp.empty()) {
      if (keepMode) chmod(src.host.c_str(), oldMode);
      return FALSE;
    }
    if (keepMode && chown(tmp.c_str(), dst_st.st_uid, dst_st.st_gid) != 0) {
      // as above: keeping our own ownership is the most we may do
    }
    if (rename(tmp.c_str(), target.c_str()) != 0) {
      int err = errno;
      unlink(tmp.c_str());
      return FailErrno(err);
    }
    unlink(src.host.c_str());
    rc = 0;
  } else if (rc != 0) {
    int err = errno;
    if (keepMode) chmod(src.host.c_str(), oldMode);
    if (err == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    if (err == EXDEV) return Fail(ERROR_ACCESS_DENIED);  // a folder cannot be carried to another volume
    return FailErrno(err, ERROR_PATH_NOT_FOUND);
  }
  MoveArchiveRecord(fromKey, target);
  if (wasCleared) KeepArchiveCleared(target);
  if (flags & MOVEFILE_WRITE_THROUGH) {
    SyncFolder(FolderOf(target));
    if (FolderOf(src.host) != FolderOf(target)) SyncFolder(FolderOf(src.host));
  }
  return TRUE;
}

}  // namespace

extern "C" BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName) {
  return MoveImpl(lpExistingFileName, lpNewFileName, 0);
}

extern "C" BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  return MoveImpl(lpExistingFileName, lpNewFileName, dwFlags);
}

// ---- Copy ----

extern "C" BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists) {
  using namespace coredll;
  ResolvedPath src, dst;
  if (!ResolvePath(lpExistingFileName, src) || !ResolvePath(lpNewFileName, dst)) return FALSE;
  if (!src.exists) return Fail(ERROR_FILE_NOT_FOUND);
  bool existed = false;
  // Read through an ordinary handle, so a writer that shares no reading keeps the copy out.
  auto in = OpenFileObject(src, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0, existed);
  if (!in) return FALSE;
  if (dst.isRoot || dst.isHostRoot) return Fail(ERROR_ACCESS_DENIED);
  std::string target = dst.host;
  struct stat dlst, dst_st, sst;
  fstat(in->fd, &sst);
  if (dst.exists && lstat(dst.host.c_str(), &dlst) == 0) {
    if (bFailIfExists) return Fail(ERROR_FILE_EXISTS);
    if (S_ISLNK(dlst.st_mode)) target = LinkTarget(dst.host);
    if (stat(target.c_str(), &dst_st) == 0) {
      if (S_ISDIR(dst_st.st_mode) || IsReadOnly(dst_st)) return Fail(ERROR_ACCESS_DENIED);
      if (dst_st.st_ino == sst.st_ino && dst_st.st_dev == sst.st_dev) return Fail(ERROR_SHARING_VIOLATION);
    }
  }
  std::string tmp = CopyToTemporary(in->fd, target, sst.st_mode & 07777);
  if (tmp.empty()) return FALSE;
  // The copy keeps the original's last write time, as the device's copy does.
  struct timespec times[2] = {sst.st_atim, sst.st_mtim};
  utimensat(AT_FDCWD, tmp.c_str(), times, 0);
  {
    ShareSection section;
    if (FileIsOpen(target)) {
      unlink(tmp.c_str());
      return Fail(ERROR_SHARING_VIOLATION);
    }
    int rc = bFailIfExists ? renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE)
                           : rename(tmp.c_str(), target.c_str());
    if (rc != 0 && bFailIfExists && errno == EINVAL) rc = rename(tmp.c_str(), target.c_str());
    if (rc != 0) {
      int err = errno;
      unlink(tmp.c_str());
      return err == EEXIST ? Fail(ERROR_FILE_EXISTS) : FailErrno(err, ERROR_PATH_NOT_FOUND);
    }
  }
  return TRUE;
}

// ---- Folders ----

extern "C" BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  ResolvedPath r;
  if (!coredll::ResolvePath(lpPathName, r)) return FALSE;
  if (r.isRoot || r.isHostRoot || r.exists) return coredll::Fail(ERROR_ALREADY_EXISTS);
  if (mkdir(r.host.c_str(), 0777) != 0) return coredll::FailErrno(errno, ERROR_PATH_NOT_FOUND);
  return TRUE;
}

extern "C" BOOL RemoveDirectoryW(LPCWSTR lpPathName) {
  ResolvedPath r;
  if (!coredll::ResolvePath(lpPathName, r)) return FALSE;
  if (r.isRoot || r.isHostRoot) return coredll::Fail(ERROR_ACCESS_DENIED);
  struct stat lst;
  if (!r.exists || lstat(r.host.c_str(), &lst) != 0) return coredll::Fail(ERROR_FILE_NOT_FOUND);
  // A card is the device's own mount, not a folder a program may remove.
  if (S_ISLNK(lst.st_mode)) return coredll::Fail(r.atRootLevel ? ERROR_ACCESS_DENIED : ERROR_DIRECTORY);
  if (!S_ISDIR(lst.st_mode)) return coredll::Fail(ERROR_DIRECTORY);
  if (rmdir(r.host.c_str()) != 0) {
    int err = errno;
    return coredll::Fail(err == ENOTEMPTY || err == EEXIST ? ERROR_DIR_NOT_EMPTY
                                                            : err == EBUSY ? ERROR_ACCESS_DENIED
                                                                           : coredll::ErrorFromErrno(err));
  }
  return TRUE;
}

// ---- Temp ----

extern "C" DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer) {
  static const char16_t kTemp[] = u"\\Temp\\";
  const DWORD len = 6;
  std::string host;
  if (qrt::DeviceToHost(u"\\Temp", host)) mkdir(host.c_str(), 0777);
  if (!lpBuffer || nBufferLength <= len) return len + 1;  // the size needed, with the terminator
  for (DWORD i = 0; i <= len; ++i) lpBuffer[i] = kTemp[i];
  return len;
}

extern "C" UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique, LPWSTR lpTempFileName) {
  if (!lpPathName || !lpTempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string base(lpPathName, coredll::Length16(lpPathName));
  if (base.empty() || (base.back() != u'\\' && base.back() != u'/')) base += u'\\';
  for (size_t i = 0; lpPrefixString && i < 3 && lpPrefixString[i]; ++i) base += lpPrefixString[i];
  auto nameFor = [&](UINT n) {
    char hex[16];
    snprintf(hex, sizeof hex, "%X", n & 0xFFFF);
    std::u16string name = base;
    for (const char* c = hex; *c; ++c) name += static_cast<char16_t>(*c);
    return name + u".tmp";
  };
  std::u16string name;
  UINT unique = uUnique & 0xFFFF;
  if (unique == 0) {
    // Try numbers from the clock on, creating the first free name so no other caller can take it.
    UINT start = (GetTickCount() & 0xFFFF) | 1;
    for (UINT k = 0; k < 0x10000; ++k) {
      UINT n = ((start + k) & 0xFFFF) ? ((start + k) & 0xFFFF) : 1;
      name = nameFor(n);
      HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        unique = n;
        break;
      }
      if (GetLastError() != ERROR_FILE_EXISTS) return 0;
    }
    if (unique == 0) {
      SetLastError(ERROR_FILE_EXISTS);
      return 0;
    }
  } else {
    name = nameFor(unique);
  }
  if (name.size() >= MAX_PATH) {
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  for (size_t i = 0; i <= name.size(); ++i) lpTempFileName[i] = i < name.size() ? name[i] : u'\0';
  return unique;
}
