// Share-mode claims on reserved bytes of each open file (see share.h).
#include "share.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

namespace coredll {
namespace {

constexpr off_t kBase = off_t{1} << 62;
enum Byte { kOpen = 0, kHasRead = 1, kHasWrite = 2, kDenyRead = 3, kDenyWrite = 4 };

std::mutex g_section;   // serialises the threads of this process; flock serialises processes
int g_lockFd = -1;      // \.device\locks\share.lock of the current device (guarded by g_section)
pid_t g_lockPid = 0;    // the process that opened g_lockFd

void ResetLockFile() {
  std::lock_guard<std::mutex> hold(g_section);
  if (g_lockFd >= 0) close(g_lockFd);
  g_lockFd = -1;
}

[[maybe_unused]] const bool g_registered = (RegisterDeviceReset(ResetLockFile), true);

// True when another open file description holds a lock on the byte.
bool Held(int fd, Byte byte) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kBase + byte;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;  // no OFD locks here: share modes are not kept
  return fl.l_type != F_UNLCK;
}

void Take(int fd, Byte byte) {
  struct flock fl = {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kBase + byte;
  fl.l_len = 1;
  fcntl(fd, F_OFD_SETLK, &fl);
}

}  // namespace

ShareSection::ShareSection() : hold_(g_section) {
  // A forked child shares its parent's open file description, and flock does not exclude two
  // holders of one description: the child needs a description of its own.
  if (g_lockFd >= 0 && g_lockPid != getpid()) {
    close(g_lockFd);
    g_lockFd = -1;
  }
  if (g_lockFd < 0) {
    g_lockPid = getpid();
    std::string path = DeviceStatePath("locks/share.lock");
    g_lockFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  }
  if (g_lockFd >= 0) {
    while (flock(g_lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    fd_ = g_lockFd;
  }
}

ShareSection::~ShareSection() {
  if (fd_ >= 0) flock(fd_, LOCK_UN);
}

bool ClaimShare(int fd, bool fdReadable, bool wantRead, bool wantWrite, DWORD shareMode, int& lockFd) {
  lockFd = -1;
  int lfd = fd;
  if (!fdReadable) {
    // A write-only descriptor cannot hold read locks; a second description of the same file can.
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    lfd = open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (lfd < 0) lfd = fd;  // unreadable file: conflicts are still seen, claims cannot be taken
    else lockFd = lfd;
  }
  const bool access = wantRead || wantWrite;
  // An open for neither reading nor writing (attributes only) takes part in no share check.
  if (access) {
    bool conflict = (wantRead && Held(lfd, kDenyRead)) || (wantWrite && Held(lfd, kDenyWrite)) ||
                    (!(shareMode & FILE_SHARE_READ) && Held(lfd, kHasRead)) ||
                    (!(shareMode & FILE_SHARE_WRITE) && Held(lfd, kHasWrite));
    if (conflict) {
      if (lockFd >= 0) close(lockFd);
      lockFd = -1;
      SetLastError(ERROR_SHARING_VIOLATION);
      return false;
    }
  }
  Take(lfd, kOpen);
  if (access) {
    if (wantRead) Take(lfd, kHasRead);
    if (wantWrite) Take(lfd, kHasWrite);
    if (!(shareMode & FILE_SHARE_READ)) Take(lfd, kDenyRead);
    if (!(shareMode & FILE_SHARE_WRITE)) Take(lfd, kDenyWrite);
  }
  return true;
}

bool FileIsOpen(const std::string& hostPath) {
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  bool open = Held(fd, kOpen);
  close(fd);
  return open;
}

}  // namespace coredll
