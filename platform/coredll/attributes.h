// File attributes as the device reports them, and the ARCHIVE bit's memory.
//
// ARCHIVE means "changed since someone cleared the bit". Clearing it marks the file with its stamp
// (mtime in ns, size, inode) in the extended attribute user.quillet.archive and keeps the whole
// stamp, with the change time the attribute's writing left, per inode in \.device\archive.db; where
// the file system has no extended attributes (or refuses them for this file) the whole stamp goes to
// \.device\attributes.db by path. The change time is what no program can set back, so an edit that
// restores size and mtime still shows. A file whose stamp is missing or no longer matches reads as
// ARCHIVE, which catches changes made by any program, and the record survives restarts. The runtime's own writes also drop the record, so
// a rewrite within the file system's timestamp granularity that keeps the size is still seen.
#pragma once
#include <sys/stat.h>

#include <string>

#include "internal.h"

namespace coredll {

// Attributes of an existing host object; INVALID_FILE_ATTRIBUTES with the last error when it is gone.
// `name` is the device name (for HIDDEN); `rootLevel` says whether it sits directly under "\".
// `known`: the path's lstat, when the caller has just made it.
DWORD AttributesOf(const std::string& hostPath, const std::u16string& name, bool rootLevel,
                   const struct stat* known = nullptr);
// The same from facts already read (stat of the object, links followed), for an object below the root
// level (cards are only found there).
DWORD AttributesFromStat(const std::string& hostPath, const std::u16string& name, const struct stat& st,
                         bool consultDb, bool* lasting = nullptr);

// Records that ARCHIVE was cleared on the file as it is now. False with the last error on failure.
bool RecordArchiveCleared(const std::string& hostPath);
// After the runtime's own change of something other than content (a rename, a permission), which
// moves the change time: a file that was cleared stays cleared.
void KeepArchiveCleared(const std::string& hostPath);
// Drops the record: the file reads as ARCHIVE again.
void ForgetArchiveCleared(const std::string& hostPath);
// True when the file's ARCHIVE bit is clear (a record exists and matches `st`). `lasting` tells
// whether the answer holds until the file's next change (which moves its change time and raises a
// change notification); it does not where the record lives in the database or is being written.
bool ArchiveCleared(const std::string& hostPath, const struct stat& st, bool consultDb = true,
                    bool* lasting = nullptr);
// Whether the fallback database may hold records; a listing asks once and passes the answer on.
bool ArchiveDbMayExist();
// A database record follows its file when the runtime renames it (extended attributes move by
// themselves).
// `fromKey` is ArchiveKey(source) taken before the rename.
std::string ArchiveKey(const std::string& hostPath);
void MoveArchiveRecord(const std::string& fromKey, const std::string& toHost);

// Bumped by every clearing in this process; a handle compares it to know whether its next write
// must drop a record made since its last one.
uint64_t ArchiveClearings();

}  // namespace coredll
