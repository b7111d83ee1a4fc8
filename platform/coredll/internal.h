// Pieces of coredll shared between its components (not exported to programs).
#pragma once
#include <sys/types.h>
#include <string>

#include "qrt.h"

namespace coredll {

// True when this call of the given kind is the one armed to fail; the caller then sets the armed
// error as its last error (FaultError) and fails the way the platform documents.
bool FaultShouldFail(qrt::Fault kind);
DWORD FaultError(qrt::Fault kind);


// ---- The case of letters (text.cpp): the one table of the device. A character without case maps
// to itself; names compare ignoring case by their small forms. ----
WCHAR CapitalOf(WCHAR c);
WCHAR SmallOf(WCHAR c);

}  // namespace coredll

// ---- Device, errors and time shared by the file components. ----
#include <sys/stat.h>
#include <time.h>

namespace coredll {

// Length of a 16-bit text, without needing the string helpers.
size_t Length16(const WCHAR* text);

// The current device's host root (canonical) and a path inside its \.device folder.
std::string CurrentRoot();
std::string DeviceStatePath(const char* name);
// Components that keep state bound to one device (open databases, log and lock descriptors) register
// a reset here; UseDevice calls every reset before it switches to another device.
void RegisterDeviceReset(void (*reset)());

// This process's id, without a system call each time (the C library no longer keeps it): the
// share, mapping and database code asks on every open to notice a forked child.
pid_t ThisProcess();

// errno as the platform's last error. `missing` is what ENOENT means at this call (file or path).
DWORD ErrorFromErrno(int err, DWORD missing = 2 /* ERROR_FILE_NOT_FOUND */);
void SetLastErrorFromErrno(int err, DWORD missing = 2);

// Host time (struct timespec) and FILETIME (100 ns units since 1601).
FILETIME FileTimeFromTimespec(const struct timespec& ts);
struct timespec TimespecFromFileTime(const FILETIME& ft);
// Creation time when the file system keeps one, else the last write time.
FILETIME CreationTimeOf(int dirfd, const char* path, int fd, const struct stat& st);

}  // namespace coredll
