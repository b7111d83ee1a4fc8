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

#include <algorithm>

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

void Stamp(const struct stat& st, DesktopFile* info) {
  info->size = st.st_size;
  info->mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  info->inode = static_cast<uint64_t>(st.st_ino);
}

void Describe(const struct stat& st, const std::string& bytes, DesktopFile* info) {
  if (!info) return;
  Stamp(st, info);
  info->hash = ContentHash(bytes.data(), bytes.size());
  info->readable = true;
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

// Opens a file of a folder for reading without ever blocking (a named pipe swapped in would wait
// for a writer for ever) and without following a link; -1 with errno (EINVAL for anything that
// turns out not to be a regular file once open).
int OpenRegular(int dirfd, const char* leaf, struct stat& st) {
  int fd = openat(dirfd, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int saved = S_ISREG(st.st_mode) ? errno : EINVAL;
    close(fd);
    errno = saved;
    return -1;
  }
  // Regular files ignore the flag: it only mattered for the open itself.
  return fd;
}

// Whether the regular file `leaf` of `dir` is still the one `was` describes: the same size, time and
// inode, and the same bytes (a write within one tick of the clock keeps the time).
bool StillThe(int dir, const std::string& leaf, const DesktopFile& was) {
  struct stat st;
  int fd = OpenRegular(dir, leaf.c_str(), st);
  if (fd < 0) return false;
  DesktopFile now;
  Stamp(st, &now);
  std::string bytes;
  bool same = now.Same(was) && ReadAll(fd, bytes) && ContentHash(bytes.data(), bytes.size()) == was.hash;
  close(fd);
  return same;
}

bool IsTemporary(const char* name) {
  const size_t n = strlen(name), p = strlen(kTemporaryPrefix);
  return n > p + 4 && strncmp(name, kTemporaryPrefix, p) == 0 && strcmp(name + n - 4, ".tmp") == 0;
}

}  // namespace

// ---- open ----
DesktopFolder::~DesktopFolder() {
  CloseFolders();
  if (fd_ >= 0) close(fd_);
}

void DesktopFolder::CloseFolders() const {
  for (const auto& [prefix, fd] : folders_) close(fd);
  folders_.clear();
}

bool DesktopFolder::Open(const std::string& dir, std::string* error) {
  CloseFolders();
  if (fd_ >= 0) close(fd_);
  path_ = dir;
  fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return Errno(error, dir);
  return true;
}

namespace {
constexpr size_t kKeptFolders = 64;
}  // namespace

int DesktopFolder::OpenParent(const std::string& name, bool create, std::string& leaf) const {
  const size_t last = name.rfind('/');
  if (last != std::string::npos) {
    auto kept = folders_.find(name.substr(0, last));
    if (kept != folders_.end()) {
      leaf = name.substr(last + 1);
      return dup(kept->second);
    }
  }
  int dir = dup(fd_);
  if (dir < 0) return -1;
  size_t start = 0;
  for (;;) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) {
      leaf = name.substr(start);
      if (last != std::string::npos) {
        if (folders_.size() >= kKeptFolders) CloseFolders();  // descriptors are a bounded resource
        int keep = dup(dir);
        if (keep >= 0) folders_[name.substr(0, last)] = keep;
      }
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
using Finding = DesktopFolder::Listing::Finding;

void ListFolder(int dirfd, const std::string& prefix, DesktopFolder::Listing& out, int depth) {
  auto problem = [&](std::string words) { out.findings.push_back({Finding::Problem, std::move(words), {}}); };
  auto unusable = [&](const std::string& rel) { out.findings.push_back({Finding::Unusable, rel, {}}); };
  // Deeper than any real notes folder: a loop made of bind mounts.
  if (depth > 64) {
    out.blind.push_back(prefix);
    return;
  }
  // A fresh open of the folder, not a dup: a dup shares the read position of an earlier listing.
  int fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd < 0 ? nullptr : fdopendir(fd);
  if (!d) {
    if (fd >= 0) close(fd);
    problem("the folder " + (prefix.empty() ? std::string(".") : prefix) + " cannot be read");
    out.blind.push_back(prefix);
    return;
  }
  std::vector<std::string> names;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') {
      // What an interrupted session left is removed; other hidden names (and "." / "..") never
      // take part.
      if (IsTemporary(e->d_name)) unlinkat(dirfd, e->d_name, 0);
      continue;
    }
    names.emplace_back(e->d_name);
  }
  for (const std::string& n : names) {
    struct stat st;
    if (fstatat(dirfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string rel = prefix + n;
    if (S_ISDIR(st.st_mode)) {
      // A folder under a note's name holds whatever it holds, but the note it replaced is kept.
      if (IsSyncedFileName(n)) {
        problem("the note " + rel + " is a folder; it is left out");
        unusable(rel);
      }
      int sub = openat(dirfd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        problem("the folder " + rel + " cannot be read: " + strerror(errno));
        out.blind.push_back(rel + "/");
        continue;
      }
      ListFolder(sub, rel + "/", out, depth + 1);
      close(sub);
      continue;
    }
    if (!IsSyncedFileName(n)) continue;
    if (S_ISLNK(st.st_mode)) {
      // Never followed, but not taken for deleted either: the note it replaced stays where it is.
      problem("the note " + rel + " is a symbolic link; it is left out");
      unusable(rel);
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      problem("the note " + rel + " is " + KindOf(st.st_mode) + "; it is left out");
      unusable(rel);
      continue;
    }
    std::u16string wide;
    if (!PacketNameFromDesktop(rel, wide)) {
      problem("the name " + rel + " is not valid UTF-8; the file is left out");
      continue;
    }
    Finding f{Finding::File, rel, {}};
    Stamp(st, &f.stamp);
    out.findings.push_back(std::move(f));
  }
  closedir(d);
}
}  // namespace

void DesktopFolder::List(Listing& out) const {
  out = Listing{};
  if (fd_ < 0) {
    out.blind.push_back("");
    return;
  }
  ListFolder(fd_, "", out, 0);
}

void DesktopFolder::Complete(const Listing& listing, std::map<std::string, DesktopFile>& files,
                             std::vector<std::string>& problems, std::vector<std::string>& blind,
                             const KnownFile* known) const {
  files.clear();
  blind.insert(blind.end(), listing.blind.begin(), listing.blind.end());
  for (const Finding& found : listing.findings) {
    if (found.kind == Finding::Problem) {
      problems.push_back(found.text);
      continue;
    }
    if (found.kind == Finding::Unusable) {
      DesktopFile unusable;
      unusable.readable = false;
      files[found.text] = unusable;
      continue;
    }
    const std::string& rel = found.text;
    DesktopFile f = found.stamp;
    DesktopFile k;
    if (known && (*known)(rel, k) && k.Same(f)) {
      f.hash = k.hash;
      files[rel] = f;
      continue;
    }
    struct stat now;
    std::string bytes, leaf;
    int dir = OpenParent(rel, false, leaf);
    int file = dir < 0 ? -1 : OpenRegular(dir, leaf.c_str(), now);
    if (file < 0 || !ReadAll(file, bytes)) {
      problems.push_back("the file " + rel + " cannot be read: " +
                         (errno == EINVAL ? std::string("it is not a regular file") : strerror(errno)));
      f.readable = false;
    } else {
      Describe(now, bytes, &f);
    }
    if (file >= 0) close(file);
    if (dir >= 0) close(dir);
    files[rel] = f;
  }
}

void DesktopFolder::Scan(std::map<std::string, DesktopFile>& files, std::vector<std::string>& problems,
                         std::vector<std::string>& blind, const KnownFile* known) const {
  Listing listing;
  List(listing);
  Complete(listing, files, problems, blind, known);
}

// ---- changes ----
bool DesktopFolder::Read(const std::string& name, std::string& bytes, DesktopFile* info, std::string* error) const {
  std::string leaf;
  int dir = OpenParent(name, false, leaf);
  if (dir < 0) return Errno(error, name);
  struct stat st;
  int fd = OpenRegular(dir, leaf.c_str(), st);
  int opened = errno;
  close(dir);
  errno = opened;
  if (fd < 0) return Errno(error, name);
  bool ok = ReadAll(fd, bytes);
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

namespace {
// Creates a hidden temporary file in `dir` and writes `bytes` to it; its name in `tmp`.
bool WriteTemp(int dir, const std::string& bytes, std::string& tmp, bool sync) {
  int fd = -1;
  char buf[64];
  // Numbered on through the process: a batch holds many temporaries in one folder at once.
  static unsigned next = 0;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    snprintf(buf, sizeof buf, "%s%d-%u.tmp", kTemporaryPrefix, static_cast<int>(getpid()), next++);
    fd = openat(dir, buf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return false;
  tmp = buf;
  bool ok = WriteAll(fd, bytes) && (!sync || fsync(fd) == 0);
  int saved = errno;
  ok = close(fd) == 0 && ok;
  if (!ok) {
    unlinkat(dir, tmp.c_str(), 0);
    errno = saved ? saved : EIO;
  }
  return ok;
}

// Moves the temporary `tmp` of `dir` to `leaf`: over an existing file only while it is still
// `replaces`, else never over one.
bool MoveInto(int dir, const std::string& tmp, const std::string& leaf, const DesktopFile* replaces, bool* changed,
              bool* aside) {
  if (replaces) {
    // Replaced only while it is still what the session read: an edit made meanwhile is never lost.
    // The file is swapped with the new one and looked at once more where it went, so that an edit
    // made between the look and the swap is swapped back.
    if (!StillThe(dir, leaf, *replaces)) {
      if (changed) *changed = true;
      errno = EAGAIN;
      return false;
    }
    if (renameat2(dir, tmp.c_str(), dir, leaf.c_str(), RENAME_EXCHANGE) != 0) return false;
    if (!StillThe(dir, tmp, *replaces)) {
      renameat2(dir, tmp.c_str(), dir, leaf.c_str(), RENAME_EXCHANGE);
      if (changed) *changed = true;
      errno = EAGAIN;
      return false;
    }
    // The old file stays under the temporary name until the session ends (see FinishAside).
    if (aside) *aside = true;
    return true;
  }
  if (renameat2(dir, tmp.c_str(), dir, leaf.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST && changed) *changed = true;
  return false;
}
}  // namespace

bool DesktopFolder::WriteAtomic(const std::string& name, const std::string& bytes, DesktopFile* info,
                                std::string* error, const DesktopFile* replaces, bool* changed) {
  if (changed) *changed = false;
  std::string leaf, tmp;
  int dir = OpenParent(name, true, leaf);
  if (dir < 0) return Errno(error, name);
  bool aside = false;
  // The temporary name is hidden, so a watcher or a session cut short never takes it for a note.
  if (!WriteTemp(dir, bytes, tmp, true) || !MoveInto(dir, tmp, leaf, replaces, changed, &aside)) {
    int saved = errno;
    if (!tmp.empty()) unlinkat(dir, tmp.c_str(), 0);
    close(dir);
    errno = saved;
    return Errno(error, name);
  }
  struct stat st;
  if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) Describe(st, bytes, info);
  fsync(dir);
  close(dir);
  if (aside) KeepAside(name, tmp, *replaces);
  return true;
}

void DesktopFolder::KeepAside(const std::string& name, const std::string& leaf, const DesktopFile& was) {
  size_t slash = name.rfind('/');
  aside_.push_back({(slash == std::string::npos ? std::string() : name.substr(0, slash + 1)) + leaf, name, was});
}

// A file replaced or removed by the session may still be written by somebody who had it open; it
// is kept aside until the end and looked at once more: an edit found then comes back, under its
// old name when that is free, else as a conflict copy.
void DesktopFolder::FinishAside(std::vector<std::string>& restored) {
  for (const Aside& a : aside_) {
    std::string leaf;
    int dir = OpenParent(a.path, false, leaf);
    if (dir < 0) continue;
    if (StillThe(dir, leaf, a.was)) {
      unlinkat(dir, leaf.c_str(), 0);
      close(dir);
      continue;
    }
    close(dir);
    std::string back = a.name, error;
    for (int n = 1; n < 1000 && !RenameNoReplace(a.path, back, &error); ++n) back = ConflictName(a.name, n);
    restored.push_back(back);
  }
  aside_.clear();
}

bool DesktopFolder::WriteTemporary(const std::string& name, const std::string& bytes, std::string& temporary,
                                   std::string* error) const {
  std::string leaf, tmp;
  int dir = OpenParent(name, true, leaf);
  if (dir < 0) return Errno(error, name);
  bool ok = WriteTemp(dir, bytes, tmp, false);
  int saved = errno;
  close(dir);
  errno = saved;
  if (!ok) return Errno(error, name);
  size_t slash = name.rfind('/');
  temporary = (slash == std::string::npos ? std::string() : name.substr(0, slash + 1)) + tmp;
  return true;
}

bool DesktopFolder::SyncWritten(const std::vector<std::string>& temporaries, std::string* error) const {
  // A few files are cheaper to sync one by one than the whole file system with whatever else is
  // waiting to be written there.
  if (temporaries.size() > 16) {
    if (syncfs(fd_) != 0) return Errno(error, path_);
    return true;
  }
  for (const std::string& t : temporaries) {
    std::string leaf;
    int dir = OpenParent(t, false, leaf);
    int fd = dir < 0 ? -1 : openat(dir, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = fd >= 0 && fsync(fd) == 0;
    int saved = errno;
    if (fd >= 0) close(fd);
    if (dir >= 0) close(dir);
    errno = saved;
    if (!ok) return Errno(error, t);
  }
  return true;
}

bool DesktopFolder::Install(const std::string& temporary, const std::string& name, uint64_t hash, DesktopFile* info,
                            std::string* error, const DesktopFile* replaces, bool* changed) {
  if (changed) *changed = false;
  std::string leaf, tmpLeaf;
  int dir = OpenParent(name, false, leaf);
  if (dir < 0) return Errno(error, name);
  size_t slash = temporary.rfind('/');
  tmpLeaf = slash == std::string::npos ? temporary : temporary.substr(slash + 1);
  bool aside = false;
  if (!MoveInto(dir, tmpLeaf, leaf, replaces, changed, &aside)) {
    int saved = errno;
    unlinkat(dir, tmpLeaf.c_str(), 0);
    close(dir);
    errno = saved;
    return Errno(error, name);
  }
  struct stat st;
  if (info && fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    Stamp(st, info);
    info->hash = hash;
    info->readable = true;
  }
  close(dir);
  if (aside) KeepAside(name, tmpLeaf, *replaces);
  slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  if (moved_.empty() || moved_.back() != folder) moved_.push_back(folder);
  return true;
}

void DesktopFolder::Discard(const std::string& temporary) const {
  std::string leaf;
  int dir = OpenParent(temporary, false, leaf);
  if (dir < 0) return;
  unlinkat(dir, leaf.c_str(), 0);
  close(dir);
}

void DesktopFolder::SyncFolders() {
  std::sort(moved_.begin(), moved_.end());
  moved_.erase(std::unique(moved_.begin(), moved_.end()), moved_.end());
  for (const std::string& folder : moved_) {
    std::string leaf;
    int dir = OpenParent(folder + "x", false, leaf);
    if (dir < 0) continue;
    fsync(dir);
    close(dir);
  }
  moved_.clear();
}

bool DesktopFolder::Remove(const std::string& name, std::string* error, const DesktopFile* was,
                           bool* changed) {
  if (changed) *changed = false;
  std::string leaf;
  int dir = OpenParent(name, false, leaf);
  if (dir < 0) return errno == ENOENT ? true : Errno(error, name);
  if (was) {
    // Moved aside under a hidden name and looked at there: an edit made before the move is put back.
    std::string aside;
    struct stat cur;
    int rc = -1;
    for (int attempt = 0; attempt < 100 && rc != 0; ++attempt) {
      aside = std::string(kTemporaryPrefix) + std::to_string(getpid()) + "-gone-" + std::to_string(attempt) + ".tmp";
      rc = renameat2(dir, leaf.c_str(), dir, aside.c_str(), RENAME_NOREPLACE);
      if (rc != 0 && errno != EEXIST) break;
    }
    if (rc != 0) {
      int saved = errno;
      close(dir);
      errno = saved;
      return saved == ENOENT ? true : Errno(error, name);
    }
    if (fstatat(dir, aside.c_str(), &cur, AT_SYMLINK_NOFOLLOW) != 0 || !StillThe(dir, aside, *was)) {
      renameat2(dir, aside.c_str(), dir, leaf.c_str(), RENAME_NOREPLACE);
      close(dir);
      if (changed) *changed = true;
      errno = EAGAIN;
      return Errno(error, name + " changed during the session");
    }
    close(dir);
    KeepAside(name, aside, *was);
    return true;
  }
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

bool DesktopFolder::Rename(const std::string& from, const std::string& to, DesktopFile* was, std::string* error,
                           bool* changed) {
  if (changed) *changed = false;
  std::string leaf;
  int dir = OpenParent(from, false, leaf);
  if (dir < 0) return Errno(error, from);
  const bool same = StillThe(dir, leaf, *was);
  close(dir);
  if (!same) {
    if (changed) *changed = true;
    errno = EAGAIN;
    return Errno(error, from);
  }
  if (!RenameNoReplace(from, to, error)) return false;
  std::string toLeaf;
  int to_dir = OpenParent(to, false, toLeaf);
  struct stat st;
  if (to_dir >= 0 && fstatat(to_dir, toLeaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) Stamp(st, was);
  if (to_dir >= 0) {
    fsync(to_dir);
    close(to_dir);
  }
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
