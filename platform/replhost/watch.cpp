// `replhost watch --desktop DIR`: a session now, then one more whenever the desktop folder or the
// device's My Documents changes, until SIGINT or SIGTERM.
//   watches   inotify over both folder trees
//   loop      debounce, sessions, signals
#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "qrt.h"
#include "replhost.h"

namespace replhost {
namespace {

constexpr uint32_t kMask =
    IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// Changes come in bursts (an editor's save, a copy of many notes): a session starts once nothing
// has changed for this long.
constexpr int kQuietMs = 300;

// ---- watches ----
// Watches the folder and every folder below it that is not hidden. inotify_add_watch on a folder
// already watched only refreshes it, so this runs again after every session to pick up new folders.
void WatchTree(int fd, const std::string& dir, int depth) {
  if (depth > 64 || inotify_add_watch(fd, dir.c_str(), kMask | IN_ONLYDIR | IN_DONT_FOLLOW) < 0) return;
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string sub = dir + "/" + e->d_name;
    struct stat st;
    if (lstat(sub.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) WatchTree(fd, sub, depth + 1);
  }
  closedir(d);
}

// Reads what is pending; true when any event concerns a name that takes part (hidden names are the
// host's own records and temporary files).
bool Drain(int fd) {
  bool relevant = false;
  alignas(struct inotify_event) char buf[16384];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return relevant;
    for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
      const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + off);
      if (ev->mask & IN_Q_OVERFLOW)
        relevant = true;
      else if (ev->len == 0 || ev->name[0] != '.')
        relevant = relevant || (ev->mask & kMask) != 0;
      off += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
    }
  }
}

}  // namespace

// ---- loop ----
int Watch(const std::string& desktop, const SyncOptions& options) {
  std::string deviceDocs;
  if (!qrt::DeviceToHost(TEXT("\\My Documents"), deviceDocs)) {
    Complain("the device has no \\My Documents folder");
    return 1;
  }
  // Signals arrive through a descriptor, and only between sessions: a session is never cut short.
  // Blocked before the provider starts any thread, so every thread inherits the mask.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  if (sigprocmask(SIG_BLOCK, &stop, nullptr) != 0) {
    Complain(std::string("cannot block signals: ") + strerror(errno));
    return 1;
  }
  int sfd = signalfd(-1, &stop, SFD_CLOEXEC);
  int ifd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (sfd < 0 || ifd < 0) {
    Complain(std::string("cannot watch for changes: ") + strerror(errno));
    return 1;
  }
  WatchTree(ifd, desktop, 0);
  WatchTree(ifd, deviceDocs, 0);

  bool failed = false;
  SyncOptions first = options;
  first.announceIdle = true;
  if (!SyncSession(desktop, first, &failed)) return 1;
  for (;;) {
    // Changes that arrived during the session are its own writes, or somebody's made meanwhile that
    // the session may have missed: one more session settles it, and says nothing if it finds nothing.
    const bool during = Drain(ifd);
    WatchTree(ifd, desktop, 0);
    WatchTree(ifd, deviceDocs, 0);
    struct pollfd fds[2] = {{sfd, POLLIN, 0}, {ifd, POLLIN, 0}};
    bool pending = during;
    for (;;) {
      int rc = poll(fds, 2, pending ? kQuietMs : -1);
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0) {
        Complain(std::string("cannot wait for changes: ") + strerror(errno));
        return 1;
      }
      if (fds[0].revents & POLLIN) {
        close(ifd);
        close(sfd);
        return 0;
      }
      if (rc == 0) break;  // quiet long enough
      if (fds[1].revents & POLLIN) {
        if (Drain(ifd)) pending = true;
        WatchTree(ifd, desktop, 0);
        WatchTree(ifd, deviceDocs, 0);
      }
    }
    SyncOptions again = options;
    again.announceIdle = !during;
    SyncSession(desktop, again, &failed);
  }
}

}  // namespace replhost
