// FindFirstFileW, FindNextFileW, FindClose.
//
// A search reads the folder once, at FindFirstFileW, and keeps the matching names (sorted ignoring
// case, so listings repeat); each entry's facts are read when it is handed out, and an entry removed
// meanwhile is skipped. "." and ".." are never reported, nor names a device file name cannot hold
// (they could not be opened by their device path anyway). \Host is reachable by its path but is not
// listed in "\", so a walk over the device never wanders into the host's whole file system.
//
// Loops: the device has no links between its folders. Below the root level (where cards are links)
// a link to a folder is not listed by a wildcard search, so a walk never follows one; and no search
// lists a folder that is the searched folder or one above it (a host link under \Host, a bind mount),
// so a walk never enters a folder it is already inside.
//
// No match: the device's FindNextFile documents ERROR_NO_MORE_FILES for "no matching files can be
// found", and the device's FindFirstFile reports the same when a pattern matches nothing (the
// desktop says ERROR_FILE_NOT_FOUND there); a missing folder is ERROR_PATH_NOT_FOUND.
#include <dirent.h>
#include <fcntl.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "attributes.h"
#include "handles.h"
#include "listings.h"
#include "paths.h"

namespace coredll {
namespace {

class FindObject : public KernelObject {
 public:
  FindObject() : KernelObject(HandleKind::Find) {}
  ~FindObject() override {
    if (dirFd >= 0) close(dirFd);
  }
  std::mutex lock;
  std::string folder;  // host folder searched
  bool rootLevel = false;
  struct Entry {
    std::u16string name;  // device name (empty when `kept` has it)
    std::string host8;    // host name (likewise)
    unsigned char type;   // the folder's d_type: DT_LNK for a link, DT_UNKNOWN when not told
    const KeptEntry* kept = nullptr;  // its facts in `listing`
  };
  std::shared_ptr<Listing> listing;  // a kept listing this search is served from
  std::vector<Entry> names;
  size_t next = 0;
  int dirFd = -1;  // the folder searched, so each entry's facts are looked up by its name alone
  bool archiveDb = false;  // asked once per search: whether ARCHIVE records may be in the database
  bool viaHost = false;    // outside the device, where links are the host's own
  std::string limit;       // the highest folder of the search's own chain: the device root or "/"
  std::vector<std::pair<dev_t, ino_t>> chain;  // the searched folder and those above it, read on need
  bool chainRead = false;
  bool wild = false;  // a listing; a search for one name reports it as any explicit path would
};

// Whether a folder entry is the searched folder itself or one above it.
bool InChain(FindObject& f, const struct stat& st) {
  if (!f.chainRead) {
    f.chainRead = true;
    std::string p = f.folder;
    for (;;) {
      struct stat a;
      if (stat(p.c_str(), &a) == 0) f.chain.emplace_back(a.st_dev, a.st_ino);
      if (p == f.limit || p == "/" || p.size() <= f.limit.size()) break;
      size_t slash = p.rfind('/');
      p = slash == 0 ? "/" : p.substr(0, slash);
    }
  }
  for (const auto& [dev, ino] : f.chain)
    if (dev == st.st_dev && ino == st.st_ino) return true;
  return false;
}

// A link to a folder below the root level: not followed inside the device.
bool IsFolderLink(const FindObject::Entry& e, const std::string& host) {
  if (e.type == DT_LNK) return true;
  if (e.type != DT_UNKNOWN) return false;
  struct stat lst;
  return lstat(host.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
}

// * matches any run, ? exactly one character; letters compare ignoring case.
bool Match(const char16_t* p, const char16_t* pe, const char16_t* s, const char16_t* se) {
  const char16_t* star = nullptr;
  const char16_t* resume = nullptr;
  while (s < se) {
    if (p < pe && (*p == u'?' || FoldCase(*p) == FoldCase(*s))) {
      ++p, ++s;
    } else if (p < pe && *p == u'*') {
      star = ++p;
      resume = s;
    } else if (star) {
      p = star;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (p < pe && *p == u'*') ++p;
  return p == pe;
}

bool Matches(const std::u16string& pattern, const std::u16string& name) {
  const char16_t* p = pattern.data();
  if (Match(p, p + pattern.size(), name.data(), name.data() + name.size())) return true;
  // The device's old rule: a final ".*" also matches nothing at all, so "*.*" lists names without a
  // dot and "read*.*" finds "readme".
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, u".*") == 0)
    return Match(p, p + pattern.size() - 2, name.data(), name.data() + name.size());
  return false;
}

bool Displayable(const std::u16string& name) {
  if (name.empty() || name.size() >= MAX_PATH) return false;
  for (char16_t c : name)
    if (!ValidNameChar(c)) return false;
  return true;
}

// stat (links followed) and the creation time in one call; false when the object is gone.
bool StatWithCreation(int dirFd, const std::string& host, const std::string& name, struct stat& st, FILETIME& created) {
  struct statx sx;
  const char* path = dirFd >= 0 ? name.c_str() : host.c_str();
  if (statx(dirFd >= 0 ? dirFd : AT_FDCWD, path, 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
  st = {};
  st.st_mode = sx.stx_mode;
  st.st_ino = sx.stx_ino;
  st.st_size = static_cast<off_t>(sx.stx_size);
  st.st_nlink = sx.stx_nlink;
  st.st_uid = sx.stx_uid;
  st.st_gid = sx.stx_gid;
  st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  st.st_atim = {static_cast<time_t>(sx.stx_atime.tv_sec), static_cast<long>(sx.stx_atime.tv_nsec)};
  st.st_mtim = {static_cast<time_t>(sx.stx_mtime.tv_sec), static_cast<long>(sx.stx_mtime.tv_nsec)};
  st.st_ctim = {static_cast<time_t>(sx.stx_ctime.tv_sec), static_cast<long>(sx.stx_ctime.tv_nsec)};
  struct timespec born = st.st_mtim;
  if (sx.stx_mask & STATX_BTIME)
    born = {static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)};
  created = FileTimeFromTimespec(born);
  return true;
}

// Reads an entry's facts; false when it is not to be reported. `live` tells that no notification of
// the folder covers them: a folder (its times follow its own content), a link, a file with other
// names elsewhere, an ARCHIVE answer that may change unnoticed.
bool ReadEntry(FindObject& f, const FindObject::Entry& entry, WIN32_FIND_DATAW& data, bool& live) {
  const std::u16string& name = entry.kept ? entry.kept->name : entry.name;
  const std::string& host8 = entry.kept ? entry.kept->host8 : entry.host8;
  std::string host = (f.folder == "/" ? "" : f.folder) + "/" + host8;
  struct stat st;
  FILETIME created;
  DWORD attrs;
  live = true;
  if (f.rootLevel) {
    attrs = AttributesOf(host, name, true);
    if (attrs == INVALID_FILE_ATTRIBUTES) return false;
    if (stat(host.c_str(), &st) != 0 && lstat(host.c_str(), &st) != 0) return false;
    created = CreationTimeOf(AT_FDCWD, host.c_str(), -1, st);
  } else {
    // One statx gives everything an entry reports (a walk over thousands of notes asks for each);
    // a link to nothing is no entry, as AttributesOf has it.
    if (!StatWithCreation(f.dirFd, host, host8, st, created)) return false;
    if (S_ISDIR(st.st_mode) && f.wild && !f.viaHost && IsFolderLink(entry, host)) return false;
    bool lasting = false;
    attrs = AttributesFromStat(host, name, st, f.archiveDb, &lasting);
    live = !lasting || S_ISDIR(st.st_mode) || entry.type != DT_REG || st.st_nlink != 1;
  }
  if ((attrs & FILE_ATTRIBUTE_DIRECTORY) && f.wild && InChain(f, st)) return false;
  WIN32_FIND_DATAW out = {};
  out.dwFileAttributes = attrs;
  out.ftCreationTime = created;
  out.ftLastAccessTime = FileTimeFromTimespec(st.st_atim);
  out.ftLastWriteTime = FileTimeFromTimespec(st.st_mtim);
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    out.nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
    out.nFileSizeLow = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) & 0xFFFFFFFFu);
  }
  // Every volume here behaves like a card: no object identifiers.
  out.dwOID = 0xFFFFFFFF;
  std::copy(name.begin(), name.end(), out.cFileName);
  data = out;
  return true;
}

// Fills `data` with the next entry still present; false at the end. A kept entry is served as kept
// while its listing stands.
bool NextEntry(FindObject& f, WIN32_FIND_DATAW& data) {
  while (f.next < f.names.size()) {
    const FindObject::Entry& entry = f.names[f.next++];
    if (entry.kept && !entry.kept->live && ListingStands(*f.listing)) {
      if (!entry.kept->present) continue;
      data = entry.kept->data;
      return true;
    }
    bool live;
    if (ReadEntry(f, entry, data, live)) return true;
  }
  return false;
}

// A listing of the whole folder, kept for later searches of it: each entry read now.
std::shared_ptr<Listing> ReadListing(FindObject& f) {
  auto listing = std::make_shared<Listing>();
  listing->entries.reserve(f.names.size());
  for (FindObject::Entry& e : f.names) {
    KeptEntry k;
    k.name = e.name;
    k.host8 = e.host8;
    k.type = e.type;
    k.present = ReadEntry(f, e, k.data, k.live);
    listing->entries.push_back(std::move(k));
  }
  for (size_t i = 0; i < f.names.size(); ++i) f.names[i].kept = &listing->entries[i];
  f.listing = listing;
  return listing;
}

// Serves a search from a kept listing: its entries that match.
void ServeFromListing(FindObject& f, std::shared_ptr<Listing> listing, const std::u16string& pattern) {
  for (const KeptEntry& k : listing->entries)
    if (Matches(pattern, k.name)) f.names.push_back({{}, {}, k.type, &k});  // its names stay in the listing
  f.listing = std::move(listing);
}

}  // namespace
}  // namespace coredll

using coredll::FindObject;

extern "C" HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  if (!lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  coredll::ResolvedPath r;
  if (!coredll::ResolvePath(lpFileName, r, true)) return INVALID_HANDLE_VALUE;
  if (r.isRoot || r.isHostRoot || r.leaf.empty()) {
    SetLastError(ERROR_NO_MORE_FILES);  // "\" names a folder, not an entry in one
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_shared<FindObject>();
  find->folder = r.parent;
  find->rootLevel = r.atRootLevel;
  find->archiveDb = coredll::ArchiveDbMayExist();
  find->viaHost = r.viaHost;
  find->limit = r.viaHost ? "/" : coredll::CurrentRoot();
  const bool wild = r.leaf.find_first_of(u"?*") != std::u16string::npos;
  find->wild = wild;
  if (!wild) {
    if (r.exists) {
      std::string host8 = r.host.substr(r.host.rfind('/') + 1);
      find->names.push_back({qrt::FromUtf8(host8), host8, DT_UNKNOWN});
    }
  } else {
    // Kept listings are for folders of the device below its root level, whose ARCHIVE records all
    // raise notifications (none in the fallback database).
    // (reached without a link, so the folder's name always means the folder that is watched).
    const bool keepable = !r.viaHost && !r.atRootLevel && !r.throughLink && !find->archiveDb;
    const bool whole = r.leaf == u"*" || r.leaf == u"*.*";
    std::shared_ptr<coredll::Listing> kept = keepable ? coredll::KeptListing(r.parent) : nullptr;
    find->dirFd = open(r.parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (kept && find->dirFd >= 0) {
      coredll::ServeFromListing(*find, std::move(kept), r.leaf);
    } else {
      const long long token = keepable && whole ? coredll::WatchForListing(r.parent) : -1;
      int listFd = find->dirFd >= 0 ? dup(find->dirFd) : -1;
      DIR* d = listFd >= 0 ? fdopendir(listFd) : nullptr;
      if (!d) {
        if (listFd >= 0) close(listFd);
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : coredll::ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
      }
      while (struct dirent* e = readdir(d)) {
        std::string host8 = e->d_name;
        if (host8 == "." || host8 == "..") continue;
        std::u16string name = qrt::FromUtf8(host8);
        if (!coredll::Displayable(name) || !coredll::Matches(r.leaf, name)) continue;
        find->names.push_back({std::move(name), std::move(host8), e->d_type});
      }
      closedir(d);
      std::sort(find->names.begin(), find->names.end(), [](const auto& a, const auto& b) {
        const std::u16string &x = a.name, &y = b.name;
        for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
          char16_t cx = coredll::FoldCase(x[i]), cy = coredll::FoldCase(y[i]);
          if (cx != cy) return cx < cy;
        }
        return x.size() != y.size() ? x.size() < y.size() : x < y;
      });
      if (token >= 0) coredll::KeepListing(r.parent, token, coredll::ReadListing(*find));
    }
  }
  WIN32_FIND_DATAW data;
  if (!coredll::NextEntry(*find, data)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = coredll::InsertHandle(find);
  if (h == INVALID_HANDLE_VALUE) return h;
  *lpFindFileData = data;
  SetLastError(ERROR_SUCCESS);
  return h;
}

extern "C" BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  auto find = coredll::LookupHandle<FindObject>(hFindFile, coredll::HandleKind::Find);
  if (!find) return FALSE;
  if (!lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> hold(find->lock);
  WIN32_FIND_DATAW data;
  if (!coredll::NextEntry(*find, data)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *lpFindFileData = data;
  return TRUE;
}

extern "C" BOOL FindClose(HANDLE hFindFile) {
  auto find = coredll::LookupHandle<FindObject>(hFindFile, coredll::HandleKind::Find);
  if (!find) return FALSE;
  return CloseHandle(hFindFile);
}
