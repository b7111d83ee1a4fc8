// GetFileAttributesW and SetFileAttributesW, and the attribute rules FindFirstFileW shares:
// READONLY from the owner's write permission, DIRECTORY, HIDDEN for dot names (so \.device),
// TEMPORARY for storage cards, ARCHIVE from the change stamp (attributes.h), NORMAL for a file with
// none of these.
#include <errno.h>
#include <sys/stat.h>

#include "attributes.h"
#include "paths.h"

namespace coredll {

DWORD AttributesFromStat(const std::string& hostPath, const std::u16string& name, const struct stat& st,
                         bool consultDb, bool* lasting) {
  if (lasting) *lasting = true;
  DWORD attrs = 0;
  if (!name.empty() && name[0] == u'.') attrs |= FILE_ATTRIBUTE_HIDDEN;
  if (S_ISDIR(st.st_mode)) return attrs | FILE_ATTRIBUTE_DIRECTORY;
  if (!(st.st_mode & S_IWUSR)) attrs |= FILE_ATTRIBUTE_READONLY;
  if (!ArchiveCleared(hostPath, st, consultDb, lasting)) attrs |= FILE_ATTRIBUTE_ARCHIVE;
  if (attrs == 0) attrs = FILE_ATTRIBUTE_NORMAL;
  return attrs;
}

DWORD AttributesOf(const std::string& hostPath, const std::u16string& name, bool rootLevel,
                   const struct stat* known) {
  struct stat lst, st;
  if (known) {
    lst = *known;
  } else if (lstat(hostPath.c_str(), &lst) != 0) {
    SetLastErrorFromErrno(errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  st = lst;
  if (S_ISLNK(lst.st_mode) && stat(hostPath.c_str(), &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);  // a link to nothing is no file
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attrs = 0;
  if (!name.empty() && name[0] == u'.') attrs |= FILE_ATTRIBUTE_HIDDEN;
  if (S_ISDIR(st.st_mode)) {
    attrs |= FILE_ATTRIBUTE_DIRECTORY;
    if (rootLevel && IsCard(hostPath, lst)) attrs |= FILE_ATTRIBUTE_TEMPORARY;
    return attrs;
  }
  if (!(st.st_mode & S_IWUSR)) attrs |= FILE_ATTRIBUTE_READONLY;
  if (!ArchiveCleared(hostPath, st)) attrs |= FILE_ATTRIBUTE_ARCHIVE;
  if (attrs == 0) attrs = FILE_ATTRIBUTE_NORMAL;
  return attrs;
}

}  // namespace coredll

using coredll::ResolvedPath;

extern "C" DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  ResolvedPath r;
  if (!coredll::ResolvePath(lpFileName, r)) return INVALID_FILE_ATTRIBUTES;
  if (r.isRoot || r.isHostRoot) return FILE_ATTRIBUTE_DIRECTORY;
  if (!r.exists) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return coredll::AttributesOf(r.host, r.leaf, r.atRootLevel, r.leafStatKnown ? &r.leafStat : nullptr);
}

extern "C" BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes) {
  ResolvedPath r;
  if (!coredll::ResolvePath(lpFileName, r)) return FALSE;
  if (r.isRoot || r.isHostRoot) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  struct stat st;
  const bool known = r.leafStatKnown && !S_ISLNK(r.leafStat.st_mode);  // then lstat is stat
  if (known) st = r.leafStat;
  if (!r.exists || (!known && stat(r.host.c_str(), &st) != 0)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // NORMAL alone means "none of the others"; beside others it adds nothing.
  DWORD attrs = dwFileAttributes == FILE_ATTRIBUTE_NORMAL ? 0 : dwFileAttributes;
  // A folder has no permission bit or content stamp to keep; HIDDEN, SYSTEM and the rest follow
  // from names and places here, so they are accepted and have no further effect.
  if (S_ISDIR(st.st_mode)) return TRUE;
  mode_t mode = st.st_mode & 07777;
  mode_t wanted = (attrs & FILE_ATTRIBUTE_READONLY) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
  auto setMode = [&] {
    if (wanted == mode || chmod(r.host.c_str(), wanted) == 0) return true;
    coredll::SetLastErrorFromErrno(errno);
    return false;
  };
  // The ARCHIVE record is written while the file is writable (an extended attribute needs that for
  // an ordinary user); a permission change touches none of the stamp's parts.
  const bool makingReadOnly = wanted != mode && !(wanted & S_IWUSR);
  if (!makingReadOnly && !setMode()) return FALSE;
  if (attrs & FILE_ATTRIBUTE_ARCHIVE)
    coredll::ForgetArchiveCleared(r.host);
  else if (!coredll::RecordArchiveCleared(r.host))
    return FALSE;
  if (makingReadOnly) {
    if (!setMode()) return FALSE;
    if (!(attrs & FILE_ATTRIBUTE_ARCHIVE)) coredll::KeepArchiveCleared(r.host);
  }
  return TRUE;
}
