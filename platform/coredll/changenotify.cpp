// Change notifications: FindFirstChangeNotificationW, FindNextChangeNotification,
// FindCloseChangeNotification, CeGetFileNotificationInfo.
//
//   Object    the waitable handle: signal state, the bounded record queue
//   Watches   inotify watches over the folder (and its subtree, folders made later included)
//   Reader    the handle's background thread turning inotify events into records
//   Calls     the platform calls
//
// The handle is signalled by any change its filter names. A wait that it satisfies marks the changes
// so far as seen; FindNextChangeNotification then clears the signal unless changes came after that
// wait (those satisfy the next wait at once, so none is lost between a wait and the re-arm). Records
// are kept only with FILE_NOTIFY_CHANGE_CEGETINFO, and at most kQueueLimit bytes of them: the oldest
// go first, so a reader that never collects costs bounded memory and no one ever blocks.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "waitable.h"

namespace coredll {
namespace {

constexpr size_t kQueueLimit = 64 * 1024;
// Folders watched per handle at most: a subtree watch on \Host\ must not take the host's every
// folder (nor its whole inotify allowance). Beyond it, deeper folders go unreported.
constexpr size_t kMaxWatches = 8192;
constexpr DWORD kHeader = 3 * sizeof(DWORD);  // NextEntryOffset, Action, FileNameLength
constexpr DWORD kValidFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                               FILE_NOTIFY_CHANGE_ATTRIBUTES | FILE_NOTIFY_CHANGE_SIZE |
                               FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_LAST_ACCESS |
                               FILE_NOTIFY_CHANGE_CREATION | FILE_NOTIFY_CHANGE_SECURITY |
                               FILE_NOTIFY_CHANGE_CEGETINFO;
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                                IN_ATTRIB | IN_ONLYDIR | IN_DONT_FOLLOW;

struct Record {
  DWORD action;
  std::u16string name;
  DWORD size() const { return (kHeader + static_cast<DWORD>(name.size() * 2) + 3) & ~DWORD{3}; }
};

// What an inotify event was, before the filter decides whether it counts.
enum class Kind { Name, Write, Attributes };

struct Change {
  DWORD action;
  Kind kind;
  bool dir;
  std::string rel;  // relative to the watched folder, '/' between parts
};

// ---- Object ----

class ChangeNotify : public Waitable {
 public:
  ChangeNotify(DWORD filter, bool subtree) : Waitable(HandleKind::ChangeNotify), filter_(filter), subtree_(subtree) {}
  ~ChangeNotify() override { Stop(); }

  bool Ready(DWORD) override { return signalled_; }
  bool Take(DWORD) override {
    seen_ = changes_;
    return false;
  }
  bool Close() override {
    Stop();
    return true;
  }

  bool Start(const std::string& root, const std::string& excluded);
  void Rearm() { signalled_ = changes_ != seen_; }
  // With WaitLock held: hands out whole records; see CeGetFileNotificationInfo.
  BOOL Collect(BYTE* buffer, DWORD size, DWORD* returned, DWORD* available);

 private:
  static void* ReaderMain(void* self);
  void Read();
  void Handle(const struct inotify_event& ev, std::vector<Change>& out);
  void FinishMoveOut(std::vector<Change>& out);
  void Publish(const std::vector<Change>& changes);
  bool Counts(const Change& c) const;
  void AddTree(const std::string& rel, bool report, std::vector<Change>* out);
  int Watch(const std::string& rel);
  void Renamed(const std::string& from, const std::string& to);
  void Unwatch(const std::string& rel);
  void Stop();
  std::string Full(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

  const DWORD filter_;
  const bool subtree_;
  // Guarded by WaitLock.
  bool signalled_ = false;
  uint64_t changes_ = 0;  // changes the filter names, ever
  uint64_t seen_ = 0;     // of those, how many a completed wait had seen
  std::deque<Record> queue_;
  size_t queued_ = 0;  // bytes of queue_ as handed out
  // The reader's own (and Start's, before the reader runs).
  std::string root_, excluded_;
  std::unordered_map<int, std::string> watches_;  // watch descriptor -> folder relative to root_
  struct {
    bool active = false;
    uint32_t cookie = 0;
    bool dir = false;
    std::string rel;
  } moving_;  // a move out of a folder whose arrival is not known yet
  int inotify_ = -1, stop_ = -1;
  pthread_t reader_{};
  bool running_ = false;
  pid_t pid_ = 0;
};

bool ChangeNotify::Start(const std::string& root, const std::string& excluded) {
  root_ = root;
  excluded_ = excluded;
  pid_ = ThisProcess();
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (inotify_ < 0 || stop_ < 0) {
    SetLastErrorFromErrno(errno);
    return false;
  }
  // The runtime's own state is not the user's: a watch on it, or inside it, reports nothing.
  bool inside = root_ == excluded_ || root_.compare(0, excluded_.size() + 1, excluded_ + "/") == 0;
  if (!inside) {
    if (Watch("") < 0) {
      SetLastErrorFromErrno(errno, ERROR_PATH_NOT_FOUND);
      return false;
    }
    if (subtree_) AddTree("", false, nullptr);
  }
  if (pthread_create(&reader_, nullptr, &ChangeNotify::ReaderMain, this) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  running_ = true;
  return true;
}

void ChangeNotify::Stop() {
  if (running_) {
    running_ = false;
    // A forked child has no reader: the thread belongs to the parent.
    if (pid_ == ThisProcess()) {
      uint64_t one = 1;
      (void)!write(stop_, &one, sizeof one);
      pthread_join(reader_, nullptr);
    }
  }
  if (inotify_ >= 0) close(inotify_);
  if (stop_ >= 0) close(stop_);
  inotify_ = stop_ = -1;
}

BOOL ChangeNotify::Collect(BYTE* buffer, DWORD size, DWORD* returned, DWORD* available) {
  DWORD given = 0;
  if (buffer) {
    BYTE* last = nullptr;
    while (!queue_.empty() && queue_.front().size() <= size - given) {
      const Record& r = queue_.front();
      const DWORD length = static_cast<DWORD>(r.name.size() * 2);
      const DWORD fields[3] = {r.size(), r.action, length};
      BYTE* at = buffer + given;
      memcpy(at, fields, sizeof fields);
      memcpy(at + kHeader, r.name.data(), length);
      memset(at + kHeader + length, 0, r.size() - kHeader - length);
      last = at;
      given += r.size();
      queued_ -= r.size();
      queue_.pop_front();
    }
    if (last) memset(last, 0, sizeof(DWORD));  // the last record handed out ends the chain
  }
  if (returned) *returned = given;
  if (available) *available = static_cast<DWORD>(queued_);
  if (buffer && given == 0 && !queue_.empty()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  SetLastError(buffer && !queue_.empty() ? ERROR_MORE_DATA : ERROR_SUCCESS);
  return TRUE;
}

// ---- Watches ----

int ChangeNotify::Watch(const std::string& rel) {
  if (watches_.size() >= kMaxWatches) return -1;
  int wd = inotify_add_watch(inotify_, Full(rel).c_str(), kWatchMask);
  if (wd >= 0) watches_[wd] = rel;
  return wd;
}

// Watches every folder under rel (not rel itself). With report, what is found is reported as added:
// it was made before its folder's watch could see it.
void ChangeNotify::AddTree(const std::string& rel, bool report, std::vector<Change>* out) {
  std::vector<std::string> pending{rel};
  while (!pending.empty()) {
    std::string folder = std::move(pending.back());
    pending.pop_back();
    DIR* dir = opendir(Full(folder).c_str());
    if (!dir) continue;
    while (struct dirent* entry = readdir(dir)) {
      const char* name = entry->d_name;
      if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
      std::string child = folder.empty() ? std::string(name) : folder + "/" + name;
      std::string full = Full(child);
      if (full == excluded_) continue;
      bool isDir = entry->d_type == DT_DIR;
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st;
        isDir = lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      }
      if (report && out) out->push_back({FILE_ACTION_ADDED, Kind::Name, isDir, child});
      // Links (storage cards, the host) are not followed: they lead outside the folder.
      if (isDir && Watch(child) >= 0) pending.push_back(child);
    }
    closedir(dir);
  }
}

static bool Under(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

void ChangeNotify::Renamed(const std::string& from, const std::string& to) {
  for (auto& [wd, rel] : watches_)
    if (Under(rel, from)) rel = to + rel.substr(from.size());
}

void ChangeNotify::Unwatch(const std::string& rel) {
  for (auto it = watches_.begin(); it != watches_.end();) {
    if (!it->second.empty() && Under(it->second, rel)) {
      inotify_rm_watch(inotify_, it->first);
      it = watches_.erase(it);
    } else {
      ++it;
    }
  }
}

// ---- Reader ----

void* ChangeNotify::ReaderMain(void* self) {
  static_cast<ChangeNotify*>(self)->Read();
  return nullptr;
}

void ChangeNotify::Read() {
  alignas(struct inotify_event) char buffer[64 * 1024];
  for (;;) {
    struct pollfd fds[2] = {{stop_, POLLIN, 0}, {inotify_, POLLIN, 0}};
    // A move whose arrival has not been read yet gets a moment to arrive; then it left the tree.
    int rc = poll(fds, 2, moving_.active ? 20 : -1);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0 || (fds[0].revents & POLLIN)) return;
    std::vector<Change> changes;
    if (rc == 0) {
      FinishMoveOut(changes);
    } else if (fds[1].revents & POLLIN) {
      ssize_t n = read(inotify_, buffer, sizeof buffer);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return;
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
        const auto* ev = reinterpret_cast<const struct inotify_event*>(buffer + at);
        Handle(*ev, changes);
        at += sizeof(struct inotify_event) + ev->len;
      }
    } else if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      return;
    }
    if (!changes.empty()) Publish(changes);
  }
}

void ChangeNotify::FinishMoveOut(std::vector<Change>& out) {
  (void)out;
  if (moving_.active && moving_.dir) Unwatch(moving_.rel);
  moving_.active = false;
}

void ChangeNotify::Handle(const struct inotify_event& ev, std::vector<Change>& out) {
  if (ev.mask & IN_Q_OVERFLOW) {
    // Events were lost: the change itself is still worth a signal.
    out.push_back({0, Kind::Write, false, std::string()});
    return;
  }
  auto folder = watches_.find(ev.wd);
  if (ev.mask & IN_IGNORED) {
    if (folder != watches_.end()) watches_.erase(folder);
    return;
  }
  if (folder == watches_.end() || ev.len == 0 || ev.name[0] == 0) return;
  std::string rel = folder->second.empty() ? std::string(ev.name) : folder->second + "/" + ev.name;
  if (Full(rel) == excluded_) return;
  const bool dir = (ev.mask & IN_ISDIR) != 0;
  if (moving_.active && !((ev.mask & IN_MOVED_TO) && ev.cookie == moving_.cookie)) FinishMoveOut(out);
  if (ev.mask & IN_CREATE) {
    out.push_back({FILE_ACTION_ADDED, Kind::Name, dir, rel});
    if (dir && subtree_ && Watch(rel) >= 0) AddTree(rel, true, &out);
  } else if (ev.mask & IN_DELETE) {
    out.push_back({FILE_ACTION_REMOVED, Kind::Name, dir, rel});
  } else if (ev.mask & IN_MOVED_FROM) {
    out.push_back({FILE_ACTION_RENAMED_OLD_NAME, Kind::Name, dir, rel});
    moving_.active = true;
    moving_.cookie = ev.cookie;
    moving_.dir = dir;
    moving_.rel = rel;
  } else if (ev.mask & IN_MOVED_TO) {
    if (moving_.active && ev.cookie == moving_.cookie) {
      out.push_back({FILE_ACTION_RENAMED_NEW_NAME, Kind::Name, dir, rel});
      if (dir) Renamed(moving_.rel, rel);
      moving_.active = false;
    } else {
      // Moved in from outside the watched tree: to this folder it is new.
      out.push_back({FILE_ACTION_ADDED, Kind::Name, dir, rel});
      if (dir && subtree_ && Watch(rel) >= 0) AddTree(rel, true, &out);
    }
  } else if (ev.mask & (IN_MODIFY | IN_CLOSE_WRITE)) {
    if (!dir) out.push_back({FILE_ACTION_MODIFIED, Kind::Write, dir, rel});
  } else if (ev.mask & IN_ATTRIB) {
    out.push_back({FILE_ACTION_MODIFIED, Kind::Attributes, dir, rel});
  }
}

bool ChangeNotify::Counts(const Change& c) const {
  switch (c.kind) {
    case Kind::Name:
      return (filter_ & (c.dir ? FILE_NOTIFY_CHANGE_DIR_NAME : FILE_NOTIFY_CHANGE_FILE_NAME)) != 0;
    case Kind::Write:
      return c.action == 0 || (filter_ & (FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE)) != 0;
    case Kind::Attributes:
      // Setting times arrives here too.
      return (filter_ & (FILE_NOTIFY_CHANGE_ATTRIBUTES | (c.dir ? 0 : FILE_NOTIFY_CHANGE_LAST_WRITE))) != 0;
  }
  return false;
}

void ChangeNotify::Publish(const std::vector<Change>& changes) {
  std::vector<Record> records;
  bool any = false;
  for (const Change& c : changes) {
    if (!Counts(c)) continue;
    any = true;
    if (c.action == 0 || !(filter_ & FILE_NOTIFY_CHANGE_CEGETINFO)) continue;
    std::u16string name = qrt::FromUtf8(c.rel);
    for (char16_t& ch : name)
      if (ch == u'/') ch = u'\\';
    records.push_back({c.action, std::move(name)});
  }
  if (!any) return;
  WaitHold hold(WaitLock());
  for (Record& r : records) {
    // A write arrives as several events; one record says it.
    if (r.action == FILE_ACTION_MODIFIED && !queue_.empty() && queue_.back().action == r.action &&
        queue_.back().name == r.name)
      continue;
    queued_ += r.size();
    queue_.push_back(std::move(r));
    while (queued_ > kQueueLimit) {
      queued_ -= queue_.front().size();
      queue_.pop_front();
    }
  }
  ++changes_;
  signalled_ = true;
  WakeWaiters();
}

std::string Canonical(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace
}  // namespace coredll

using namespace coredll;

extern "C" HANDLE FindFirstChangeNotificationW(LPCWSTR lpPathName, BOOL bWatchSubtree, DWORD dwNotifyFilter) {
  if (!lpPathName || (dwNotifyFilter & ~kValidFilter) || !(dwNotifyFilter & ~FILE_NOTIFY_CHANGE_CEGETINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string host;
  if (!qrt::DeviceToHost(lpPathName, host)) return INVALID_HANDLE_VALUE;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno, ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return INVALID_HANDLE_VALUE;
  }
  std::string excluded = Canonical(CurrentRoot() + "/.device");
  auto notify = std::make_shared<ChangeNotify>(dwNotifyFilter, bWatchSubtree != FALSE);
  if (!notify->Start(Canonical(host), excluded)) return INVALID_HANDLE_VALUE;
  return InsertHandle(notify);
}

extern "C" BOOL FindNextChangeNotification(HANDLE hChangeHandle) {
  auto notify = LookupHandle<ChangeNotify>(hChangeHandle, HandleKind::ChangeNotify);
  if (!notify) return FALSE;
  WaitHold hold(WaitLock());
  notify->Rearm();
  return TRUE;
}

extern "C" BOOL FindCloseChangeNotification(HANDLE hChangeHandle) {
  if (!LookupHandle<ChangeNotify>(hChangeHandle, HandleKind::ChangeNotify)) return FALSE;
  return CloseHandle(hChangeHandle);
}

extern "C" BOOL CeGetFileNotificationInfo(HANDLE hChangeHandle, DWORD dwFlags, LPVOID lpBuffer,
                                          DWORD nBufferLength, LPDWORD lpBytesReturned,
                                          LPDWORD lpBytesAvailable) {
  auto notify = LookupHandle<ChangeNotify>(hChangeHandle, HandleKind::ChangeNotify);
  if (!notify) return FALSE;
  if (!lpBuffer && nBufferLength != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  WaitHold hold(WaitLock());
  return notify->Collect(static_cast<BYTE*>(lpBuffer), lpBuffer ? nBufferLength : 0, lpBytesReturned,
                         lpBytesAvailable);
}
