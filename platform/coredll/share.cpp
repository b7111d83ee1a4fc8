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

// A set of the bytes as bits. Neighbouring bytes are asked about, and taken, as one range: an
// open costs two or three calls instead of up to nine.
unsigned Bit(Byte byte) { return 1u << byte; }

// Calls fn(first byte, count) for each run of neighbouring bytes in the set; stops when it says so.
template <class Fn>
void ForEachRun(unsigned bytes, Fn&& fn) {
  for (int b = 0; b <= kDenyWrite;) {
    if (!(bytes & (1u << b))) {
      ++b;
      continue;
    }
    int end = b;
    while (end + 1 <= kDenyWrite && (bytes & (1u << (end + 1)))) ++end;
    if (!fn(b, end - b + 1)) return;
    b = end + 1;
  }
}

struct flock Range(short type, int first, int count) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kBase + first;
  fl.l_len = count;
  return fl;
}

// True when another open file description holds a lock on any byte of the set. Without OFD locks
// (fcntl fails) share modes are not kept.
bool AnyHeld(int fd, unsigned bytes) {
  bool held = false;
  ForEachRun(bytes, [&](int first, int count) {
    struct flock fl = Range(F_WRLCK, first, count);
    held = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    return !held;
  });
  return held;
}

void TakeAll(int fd, unsigned bytes) {
  ForEachRun(bytes, [&](int first, int count) {
    struct flock fl = Range(F_RDLCK, first, count);
    fcntl(fd, F_OFD_SETLK, &fl);
    return true;
  });
}

}  // namespace

ShareSection::ShareSection() : hold_(g_section) {
  // A forked child shares its parent's open file description, and flock does not exclude two
  // holders of one description: the child needs a description of its own.
  if (g_lockFd >= 0 && g_lockPid != ThisProcess()) {
    close(g_lockFd);
    g_lockFd = -1;
  }
  if (g_lockFd < 0) {
    g_lockPid = ThisProcess();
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
    unsigned tested = (wantRead ? Bit(kDenyRead) : 0) | (wantWrite ? Bit(kDenyWrite) : 0) |
                      (!(shareMode & FILE_SHARE_READ) ? Bit(kHasRead) : 0) |
                      (!(shareMode & FILE_SHARE_WRITE) ? Bit(kHasWrite) : 0);
    if (AnyHeld(lfd, tested)) {
      if (lockFd >= 0) close(lockFd);
      lockFd = -1;
      SetLastError(ERROR_SHARING_VIOLATION);
      return false;
    }
  }
  unsigned taken = Bit(kOpen);
  if (access)
    taken |= (wantRead ? Bit(kHasRead) : 0) | (wantWrite ? Bit(kHasWrite) : 0) |
             (!(shareMode & FILE_SHARE_READ) ? Bit(kDenyRead) : 0) |
             (!(shareMode & FILE_SHARE_WRITE) ? Bit(kDenyWrite) : 0);
  TakeAll(lfd, taken);
  return true;
}

bool FileIsOpen(const std::string& hostPath) {
  int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  bool open = AnyHeld(fd, Bit(kOpen));
  close(fd);
  return open;
}

}  // namespace coredll
