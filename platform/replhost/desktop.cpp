// The desktop folder (see desktop.h).
//   helpers   errors, reading a descriptor whole
//   open      the folder and the parents of a name
//   scan      the files that take part
//   changes   read, atomic write, remove, rename
#include "desktop.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "names.h"
#include "qrt.h"

namespace replhost {
namespace {

// ---- helpers ----
bool Errno(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + strerror(errno);
  return false;
}

bool ReadAll(int fd, std::string& bytes) {
  bytes.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buf, static_cast<size_t>(n));
  }
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void Describe(const struct stat& st, const std::string& bytes, DesktopFile* info) {
  if (!info) return;
  info->size = st.st_size;
  info->mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  info->hash = ContentHash(bytes.data(), bytes.size());
  info->readable = true;
}

}  // namespace

// ---- open ----
DesktopFolder::~DesktopFolder() {
  if (fd_ >= 0) close(fd_);
}

bool DesktopFolder::Open(const std::string& dir, std::string* error) {
  if (fd_ >= 0) close(fd_);
  path_ = dir;
  fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return Errno(error, dir);
  return true;
}

int DesktopFolder::OpenParent(const std::string& name, bool create, std::string& leaf) const {
  int dir = dup(fd_);
  if (dir < 0) return -1;
  size_t start = 0;
  for (;;) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) {
      leaf = name.substr(start);
      return dir;
    }
    std::string part = name.substr(start, slash - start);
    if (create && mkdirat(dir, part.c_str(), 0777) != 0 && errno != EEXIST) {
      int saved = errno;
      close(dir);
      errno = saved;
      return -1;
    }
    int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int saved = errno;
    close(dir);
    if (next < 0) {
      errno = saved;
      return -1;
    }
    dir = next;
    start = slash + 1;
  }
}

// ---- scan ----
namespace {
void ScanFolder(int dirfd, const std::string& prefix, std::map<std::string, DesktopFile>& files,
                std::vector<std::string>& problems, std::vector<std::string>& blind, int depth) {
  // Deeper than any real notes folder: a loop made of bind mounts.
  if (depth > 64) {
    blind.push_back(prefix);
    return;
  }
  // A fresh open of the folder, not a dup: a dup shares the read position of an earlier listing.
  int fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd < 0 ? nullptr : fdopendir(fd);
  if (!d) {
    if (fd >= 0) close(fd);
    problems.push_back("the folder " + (prefix.empty() ? std::string(".") : prefix) + " cannot be read");
    blind.push_back(prefix);
    return;
  }
  std::vector<std::string> names;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;  // hidden, and "." / ".."
    names.emplace_back(e->d_name);
  }
  for (const std::string& n : names) {
    struct stat st;
    if (fstatat(dirfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string rel = prefix + n;
    if (S_ISDIR(st.st_mode)) {
      int sub = openat(dirfd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        problems.push_back("the folder " + rel + " cannot be read: " + strerror(errno));
        blind.push_back(rel + "/");
        continue;
      }
      ScanFolder(sub, rel + "/", files, problems, blind, depth + 1);
      close(sub);
      continue;
    }
    if (!IsSyncedFileName(n)) continue;
    if (S_ISLNK(st.st_mode)) {
      // Never followed, but not taken for deleted either: the note it replaced stays where it is.
      problems.push_back("the note " + rel + " is a symbolic link; it is left out");
      DesktopFile link;
      link.readable = false;
      files[rel] = link;
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    std::u16string wide;
    if (!PacketNameFromDesktop(rel, wide)) {
      problems.push_back("the name " + rel + " is not valid UTF-8; the file is left out");
      continue;
    }
    DesktopFile f;
    int file = openat(dirfd, n.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    std::string bytes;
    struct stat now;
    if (file < 0 || fstat(file, &now) != 0 || !ReadAll(file, bytes)) {
      problems.push_back("the file " + rel + " cannot be read: " + strerror(errno));
      f.readable = false;
    } else {
      Describe(now, bytes, &f);
    }
    if (file >= 0) close(file);
    files[rel] = f;
  }
  closedir(d);
}
}  // namespace

void DesktopFolder::Scan(std::map<std::string, DesktopFile>& files, std::vector<std::string>& problems,
                         std::vector<std::string>& blind) const {
  files.clear();
  if (fd_ < 0) {
    blind.push_back("");
    return;
  }
  ScanFolder(fd_, "", files, problems, blind, 0);
}

// ---- changes ----
bool DesktopFolder::Read(const std::string& name, std::string& bytes, DesktopFile* info, std::string* error) const {
  std::string leaf;
  int dir = OpenParent(name, false, leaf);
  if (dir < 0) return Errno(error, name);
  int fd = openat(dir, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  close(dir);
  if (fd < 0) return Errno(error, name);
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadAll(fd, bytes);
  if (!ok) {
    int saved = errno;
    close(fd);
    errno = saved ? saved : EINVAL;
    return Errno(error, name);
  }
  close(fd);
  Describe(st, bytes, info);
  return true;
}

bool DesktopFolder::WriteAtomic(const std::string& name, const std::string& bytes, DesktopFile* info,
                                std::string* error) const {
  std::string leaf;
  int dir = OpenParent(name, true, leaf);
  if (dir < 0) return Errno(error, name);
  // The temporary name is hidden, so a watcher or a session cut short never takes it for a note.
  char tmp[64];
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    snprintf(tmp, sizeof tmp, ".replhost-%d-%d.tmp", static_cast<int>(getpid()), attempt);
    fd = openat(dir, tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    int saved = errno;
    close(dir);
    errno = saved;
    return Errno(error, name);
  }
  struct stat st;
  bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
  int saved = errno;
  ok = close(fd) == 0 && ok;
  if (ok && renameat(dir, tmp, dir, leaf.c_str()) != 0) {
    saved = errno;
    ok = false;
  }
  if (!ok) {
    unlinkat(dir, tmp, 0);
    close(dir);
    errno = saved;
    return Errno(error, name);
  }
  if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) Describe(st, bytes, info);
  fsync(dir);
  close(dir);
  return true;
}

bool DesktopFolder::Remove(const std::string& name, std::string* error) const {
  std::string leaf;
  int dir = OpenParent(name, false, leaf);
  if (dir < 0) return errno == ENOENT ? true : Errno(error, name);
  int rc = unlinkat(dir, leaf.c_str(), 0);
  int saved = errno;
  close(dir);
  errno = saved;
  if (rc != 0 && errno != ENOENT) return Errno(error, name);
  return true;
}

bool DesktopFolder::RenameNoReplace(const std::string& from, const std::string& to, std::string* error) const {
  std::string fromLeaf, toLeaf;
  int src = OpenParent(from, false, fromLeaf);
  if (src < 0) return Errno(error, from);
  int dst = OpenParent(to, true, toLeaf);
  if (dst < 0) {
    int saved = errno;
    close(src);
    errno = saved;
    return Errno(error, to);
  }
  int rc = renameat2(src, fromLeaf.c_str(), dst, toLeaf.c_str(), RENAME_NOREPLACE);
  int saved = errno;
  close(src);
  close(dst);
  errno = saved;
  if (rc != 0) return Errno(error, from + " -> " + to);
  return true;
}

bool DesktopFolder::Exists(const std::string& name) const {
  std::string leaf;
  int dir = OpenParent(name, false, leaf);
  if (dir < 0) return false;
  struct stat st;
  bool found = fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  close(dir);
  return found;
}

}  // namespace replhost
