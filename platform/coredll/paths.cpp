// Device paths to host paths and back.
//
//   Names        what a device name may hold, case folding
//   Lookup       one name in one host folder: exactly, then ignoring case
//   ResolvePath  the walk from "\" (or \Host) to the last component
//   qrt          DeviceToHost, HostToDevice
//
// Containment: a device path is walked one folder at a time. "." and ".." are applied to the device
// path before any host lookup, so ".." never climbs above "\" (nor above \Host's "/"). A folder on
// the way that is a symbolic link is followed only when it stays inside the device root; the one
// exception is a root-level link, which is a storage card, and inside a card the same rule holds
// with the card's own folder as the limit. The last component is treated like any file: a document
// that is a link to a file elsewhere opens that file (the user put the link there on purpose); what
// cannot happen is a folder link carrying later components out of the device.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "listings.h"
#include "paths.h"

namespace fs = std::filesystem;

namespace coredll {

// ---- Names ----

// Names are the same ignoring case when their small forms are, as _wcsicmp compares them.
char16_t FoldCase(char16_t c) { return SmallOf(c); }

bool SameNameIgnoringCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

bool ValidNameChar(char16_t c) {
  if (c < 0x20) return false;
  switch (c) {
    case u'<': case u'>': case u':': case u'"': case u'|': case u'?': case u'*': return false;
    default: return true;
  }
}

bool IsCard(const std::string& hostPath, const struct stat& linkStat) {
  struct stat target;
  if (stat(hostPath.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) return false;
  if (S_ISLNK(linkStat.st_mode)) return true;
  struct stat root;
  return stat(CurrentRoot().c_str(), &root) == 0 && root.st_dev != target.st_dev;
}

namespace {

// ---- Lookup ----

// Finds `name` in host folder `dir`: the exact name if it exists, else the first (in byte order) of
// the names equal to it ignoring case. False when there is none.
bool Lookup(const std::string& dir, const std::u16string& name, const std::string& name8, std::string& found,
            struct stat& st) {
  std::string exact = (dir == "/" ? "" : dir) + "/" + name8;
  if (lstat(exact.c_str(), &st) == 0) {
    found = name8;
    return true;
  }
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  std::string best;
  while (struct dirent* e = readdir(d)) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (!SameNameIgnoringCase(qrt::FromUtf8(entry), name)) continue;
    if (best.empty() || entry < best) best = entry;
  }
  closedir(d);
  if (best.empty()) return false;
  if (lstat(((dir == "/" ? "" : dir) + "/" + best).c_str(), &st) != 0) return false;
  found = best;
  return true;
}

bool Inside(const std::string& path, const std::string& limit) {
  if (limit == "/") return true;
  return path == limit || (path.size() > limit.size() && path.compare(0, limit.size(), limit) == 0 &&
                           path[limit.size()] == '/');
}

std::string Canonical(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

}  // namespace

// ---- ResolvePath ----

bool ResolvePath(const WCHAR* devicePath, ResolvedPath& out, bool allowWildcards) {
  out = ResolvedPath{};
  if (!devicePath || !*devicePath) return Fail(ERROR_PATH_NOT_FOUND);
  size_t n = Length16(devicePath);
  if (n >= 32767) return Fail(ERROR_FILENAME_EXCED_RANGE);

  // The device has no current folder: a path without a leading "\" is taken from the root, as the
  // device itself does.
  std::vector<std::u16string> parts;
  std::u16string cur;
  auto flush = [&] {
    if (cur == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!cur.empty() && cur != u".") {
      parts.push_back(cur);
    }
    cur.clear();
  };
  for (size_t i = 0; i < n; ++i) {
    char16_t c = devicePath[i];
    if (c == u'\\' || c == u'/')
      flush();
    else
      cur += c;
  }
  flush();

  for (size_t i = 0; i < parts.size(); ++i) {
    for (char16_t c : parts[i]) {
      if (ValidNameChar(c)) continue;
      bool wildcard = c == u'?' || c == u'*';
      if (!(wildcard && allowWildcards && i + 1 == parts.size())) return Fail(ERROR_INVALID_NAME);
    }
  }

  const std::string root = CurrentRoot();
  if (parts.empty()) {
    out.host = out.parent = root;
    out.isRoot = out.exists = true;
    return true;
  }

  std::string dir = root;
  std::string limit = root;
  size_t start = 0;
  if (SameNameIgnoringCase(parts[0], u"Host")) {
    out.viaHost = true;
    dir = limit = "/";
    start = 1;
    if (parts.size() == 1) {
      out.host = out.parent = "/";
      out.isHostRoot = out.exists = true;
      out.leaf = parts[0];
      return true;
    }
  }

  bool changesTaken = false;  // the queue of changes is read once per resolution
  for (size_t i = start; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const std::string name8 = qrt::ToUtf8(parts[i]);
    const std::string prefix = dir == "/" ? "" : dir;
    if (last) {
      out.parent = dir;
      out.leaf = parts[i];
      out.atRootLevel = !out.viaHost && i == 0;
      bool wild = parts[i].find_first_of(u"?*") != std::u16string::npos;
      std::string found;
      struct stat st;
      if (!wild && !out.viaHost && KeptShows(dir, name8, i == 0, &changesTaken)) {
        out.exists = true;
        out.host = prefix + "/" + name8;
      } else if (!wild && Lookup(dir, parts[i], name8, found, st)) {
        out.exists = true;
        out.host = prefix + "/" + found;
        out.leafStat = st;
        out.leafStatKnown = true;
      } else {
        out.host = prefix + "/" + name8;
      }
      return true;
    }
    // A folder a kept listing shows is walked through without asking the file system.
    if (!out.viaHost && KeptFolder(dir, name8, i == 0, &changesTaken)) {
      dir = prefix + "/" + name8;
      continue;
    }
    std::string found;
    struct stat st;
    if (!Lookup(dir, parts[i], name8, found, st)) return Fail(ERROR_PATH_NOT_FOUND);
    std::string path = prefix + "/" + found;
    if (S_ISLNK(st.st_mode)) {
      out.throughLink = true;
      std::string target = Canonical(path);
      if (target.empty()) return Fail(ERROR_PATH_NOT_FOUND);
      bool card = !out.viaHost && i == 0;
      if (card)
        limit = target;
      else if (!Inside(target, limit))
        return Fail(ERROR_ACCESS_DENIED);
    }
    struct stat target;
    if (stat(path.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) return Fail(ERROR_PATH_NOT_FOUND);
    dir = path;
  }
  return true;  // not reached: the loop returns at the last component
}

}  // namespace coredll

namespace qrt {

bool DeviceToHost(const WCHAR* devicePath, std::string& hostPath) {
  coredll::ResolvedPath r;
  if (!coredll::ResolvePath(devicePath, r)) return false;
  struct stat st;
  if (!r.isRoot && !r.isHostRoot && !r.leafStatKnown && stat(r.parent.c_str(), &st) != 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  hostPath = r.host;
  return true;
}

std::u16string HostToDevice(const std::string& hostPath) {
  if (hostPath.empty()) return {};
  std::error_code ec;
  const std::string root = coredll::CurrentRoot();
  auto relativeTo = [&](const std::string& p, std::u16string& result) {
    if (p == root) {
      result = u"\\";
      return true;
    }
    if (p.size() > root.size() && p.compare(0, root.size(), root) == 0 && p[root.size()] == '/') {
      result = FromUtf8(p.substr(root.size()));
      for (auto& c : result)
        if (c == u'/') c = u'\\';
      return true;
    }
    return false;
  };
  std::string lexical = fs::absolute(hostPath, ec).lexically_normal().string();
  while (lexical.size() > 1 && lexical.back() == '/') lexical.pop_back();
  std::u16string result;
  if (relativeTo(lexical, result)) return result;
  std::string canonical = fs::weakly_canonical(lexical, ec).string();
  while (canonical.size() > 1 && canonical.back() == '/') canonical.pop_back();
  if (!ec && relativeTo(canonical, result)) return result;
  result = u"\\Host";
  if (lexical != "/") {
    std::u16string rest = FromUtf8(lexical);
    for (auto& c : rest)
      if (c == u'/') c = u'\\';
    result += rest;
  }
  return result;
}

}  // namespace qrt
