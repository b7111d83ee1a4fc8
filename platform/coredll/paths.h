// Device paths and host paths: how "\My Documents\a.txt" finds its host file.
#pragma once
#include <sys/stat.h>

#include <string>

#include "internal.h"

namespace coredll {

struct ResolvedPath {
  std::string host;         // host path; for a name that does not exist yet, the name as given
  std::u16string leaf;      // last component as given (a pattern for FindFirstFileW)
  std::string parent;       // host folder holding the last component
  bool exists = false;      // the last component exists (lstat)
  bool isRoot = false;      // "\" itself
  bool isHostRoot = false;  // "\Host" itself
  bool viaHost = false;     // under \Host: outside the device
  bool atRootLevel = false; // the last component is directly under "\" (cards live there)
  bool throughLink = false; // a folder on the way was a link (a card, or a link inside the device)
  bool leafStatKnown = false;  // leafStat holds the lstat of the last component made while resolving
  struct stat leafStat = {};
};

// Turns a device path into its host path, matching each name exactly first and then ignoring case.
// Wildcards (? and *) are accepted in the last component only when allowWildcards. On failure the
// platform's last error is set (ERROR_PATH_NOT_FOUND, ERROR_INVALID_NAME, ERROR_ACCESS_DENIED).
bool ResolvePath(const WCHAR* devicePath, ResolvedPath& out, bool allowWildcards = false);

// Case folding the device applies to names: ASCII and Latin-1 letters.
char16_t FoldCase(char16_t c);
bool SameNameIgnoringCase(const std::u16string& a, const std::u16string& b);

// True when c may appear in a device file name (wildcards are judged by the caller).
bool ValidNameChar(char16_t c);

// A root-level folder that is a symbolic link or a mount point: a storage card.
bool IsCard(const std::string& hostPath, const struct stat& linkStat);

}  // namespace coredll
