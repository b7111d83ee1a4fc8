// Kept folder listings and the inotify queue that keeps them true (see listings.h).
//
//   State    the queue, the watched folders and the kept listings (one set per process)
//   Changes  taking in the queue
//   Calls    KeptListing, WatchForListing, KeepListing, ListingStands
#include "listings.h"

#include <dirent.h>
#include <errno.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <new>
#include <unordered_map>

#include "paths.h"

namespace coredll {
namespace {

// ---- State ----

// Everything that can change what a listing reports; never access, which reading causes.
constexpr uint32_t kMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                           IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Bounds: about 40 MB of kept entries, and a share of the user's inotify watches that leaves the
// rest of the system its own.
constexpr size_t kMaxKeptEntries = size_t{1} << 16;
constexpr size_t kMaxWatches = 4096;

struct Watch {
  std::vector<std::string> folders;  // the spellings that reached this folder
  unsigned long long generation = 0;  // bumped by every change reported for it
};

std::mutex g_lock;
int g_fd = -1;
bool g_inherited = false;  // a forked child's copies of its parent's watches and listings
std::unordered_map<int, Watch> g_watches;
std::unordered_map<std::string, std::shared_ptr<Listing>> g_kept;
size_t g_keptEntries = 0;

void DropLocked(const std::string& folder) {
  auto it = g_kept.find(folder);
  if (it == g_kept.end()) return;
  it->second->dropped = true;
  g_keptEntries -= it->second->entries.size();
  g_kept.erase(it);
}

void DropAllLocked() {
  for (auto& [folder, listing] : g_kept) listing->dropped = true;
  g_kept.clear();
  g_keptEntries = 0;
  for (auto& [wd, watch] : g_watches) ++watch.generation;
}

void ResetLocked() {
  DropAllLocked();
  if (g_fd >= 0) close(g_fd);
  g_fd = -1;
  g_watches.clear();
}

// A forked child shares its parent's queue: it must never read it (the parent would miss changes),
// only leave it, and it starts without listings. The lock may have been held by another thread.
void AfterForkInChild() {
  new (&g_lock) std::mutex;
  if (g_fd >= 0) close(g_fd);
  g_fd = -1;
  g_inherited = true;
}

[[maybe_unused]] const bool g_registered = (RegisterDeviceReset([] {
  std::lock_guard<std::mutex> hold(g_lock);
  ResetLocked();
}), pthread_atfork(nullptr, nullptr, AfterForkInChild), true);

void LeaveInheritedLocked() {
  if (!g_inherited) return;
  g_inherited = false;
  ResetLocked();
}

bool ReadyLocked() {
  LeaveInheritedLocked();
  if (g_fd < 0) g_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  return g_fd >= 0;
}

// ---- Changes ----

void TakeInChangesLocked() {
  LeaveInheritedLocked();
  if (g_fd < 0) return;
  // Asked for every entry a walk hands out, and nearly always empty: how many bytes wait is the
  // cheaper question (a read that finds nothing also sets up and takes down a wait).
  int waiting = 0;
  if (ioctl(g_fd, FIONREAD, &waiting) == 0 && waiting == 0) return;
  alignas(inotify_event) char buf[16384];
  for (;;) {
    ssize_t n = read(g_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0 && errno != EAGAIN) DropAllLocked();  // a queue we cannot read promises nothing
      return;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) {
        DropAllLocked();
        continue;
      }
      auto it = g_watches.find(ev->wd);
      if (it == g_watches.end()) continue;
      ++it->second.generation;
      for (const std::string& folder : it->second.folders) DropLocked(folder);
      // A folder that comes, goes, moves or changes its permissions changes what the names of the
      // folders below it mean: no listing is trusted then (rare while notes are synced).
      if (ev->mask & (IN_ISDIR | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) DropAllLocked();
      if (ev->mask & IN_IGNORED) g_watches.erase(it);
    }
  }
}

}  // namespace

// ---- Calls ----

std::shared_ptr<Listing> KeptListing(const std::string& hostFolder) {
  std::lock_guard<std::mutex> hold(g_lock);
  TakeInChangesLocked();
  auto it = g_kept.find(hostFolder);
  return it == g_kept.end() ? nullptr : it->second;
}

namespace {

int AddWatchLocked(const std::string& folder) {
  if (g_watches.size() >= kMaxWatches) return -1;
  int wd = inotify_add_watch(g_fd, folder.c_str(), kMask);
  if (wd < 0) return -1;
  Watch& w = g_watches[wd];
  bool known = false;
  for (const std::string& f : w.folders) known = known || f == folder;
  if (!known) w.folders.push_back(folder);
  return wd;
}

}  // namespace

long long WatchForListing(const std::string& hostFolder) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!ReadyLocked()) return -1;
  TakeInChangesLocked();
  // The folders above it up to the device root are watched too: a rename there changes which folder
  // this name means.
  const std::string root = CurrentRoot();
  for (std::string up = hostFolder; up.size() > root.size() && up.compare(0, root.size(), root) == 0;) {
    up.resize(up.rfind('/'));
    if (up.size() < root.size() || AddWatchLocked(up.size() == root.size() ? root : up) < 0) return -1;
  }
  int wd = AddWatchLocked(hostFolder);
  if (wd < 0) return -1;  // out of watches, or not a folder: searched as before, only not kept
  Watch& w = g_watches[wd];
  // The token: which watch, and how many changes it had seen when the reading began.
  return (static_cast<long long>(wd) << 32) | static_cast<long long>(w.generation & 0xFFFFFFFFu);
}

void KeepListing(const std::string& hostFolder, long long token, std::shared_ptr<Listing> listing) {
  std::lock_guard<std::mutex> hold(g_lock);
  // Not kept means not to be served either, not even to the search that read it.
  listing->dropped = true;
  if (token < 0) return;
  TakeInChangesLocked();
  if (g_fd < 0) return;
  auto it = g_watches.find(static_cast<int>(token >> 32));
  if (it == g_watches.end() || (it->second.generation & 0xFFFFFFFFu) != static_cast<unsigned long long>(token & 0xFFFFFFFFu))
    return;  // changed while it was read
  listing->dropped = false;
  for (size_t i = 0; i < listing->entries.size(); ++i) listing->byHostName.emplace(listing->entries[i].host8, i);
  DropLocked(hostFolder);
  if (g_keptEntries + listing->entries.size() > kMaxKeptEntries) DropAllLocked();
  g_keptEntries += listing->entries.size();
  g_kept[hostFolder] = std::move(listing);
}

bool ListingStands(const Listing& listing) {
  std::lock_guard<std::mutex> hold(g_lock);
  TakeInChangesLocked();
  return !listing.dropped;
}

namespace {

// A listing of names alone: every entry live, so it answers only which names are folders.
void KeepNames(const std::string& hostFolder) {
  long long token = WatchForListing(hostFolder);
  if (token < 0) return;
  DIR* d = opendir(hostFolder.c_str());
  if (!d) return;
  auto listing = std::make_shared<Listing>();
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    KeptEntry k;
    k.host8 = std::move(name);
    k.type = e->d_type;
    k.present = true;
    k.live = true;
    listing->entries.push_back(std::move(k));
  }
  closedir(d);
  KeepListing(hostFolder, token, std::move(listing));
}

}  // namespace

namespace {

// What a standing kept listing of the folder says of the name: -1 nothing (no listing, or the name is
// not in it), else whether it is reported (1) and a folder of its own (2).
int KeptAnswer(const std::string& hostFolder, const std::string& name, bool readNames, bool* changesTaken) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    {
      std::unique_lock<std::mutex> hold(g_lock);
      if (g_kept.find(hostFolder) != g_kept.end()) {  // most folders: no queue to read
        if (!changesTaken || !*changesTaken) TakeInChangesLocked();
        if (changesTaken) *changesTaken = true;
        auto it = g_kept.find(hostFolder);
        if (it != g_kept.end()) {
          auto at = it->second->byHostName.find(name);
          if (at == it->second->byHostName.end()) return -1;
          const KeptEntry& e = it->second->entries[at->second];
          return !e.present ? 0 : e.type == DT_DIR ? 2 : 1;
        }
      }
    }
    if (!readNames || attempt > 0) return -1;
    KeepNames(hostFolder);
  }
  return -1;
}

}  // namespace

bool KeptFolder(const std::string& hostFolder, const std::string& name, bool readNames, bool* changesTaken) {
  return KeptAnswer(hostFolder, name, readNames, changesTaken) == 2;
}

bool KeptShows(const std::string& hostFolder, const std::string& name, bool readNames, bool* changesTaken) {
  return KeptAnswer(hostFolder, name, readNames, changesTaken) >= 1;
}

}  // namespace coredll
