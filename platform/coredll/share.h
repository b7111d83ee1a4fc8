// Share modes between handles, in one process and across the processes of one device.
//
// Every open file description carries read locks (F_OFD_SETLK) on a few reserved bytes far beyond
// any real data: "is open", "has read access", "has write access", "denies read", "denies write".
// An opener tests the bytes that would conflict with it (F_OFD_GETLK) and then takes its own; the
// test-and-take step runs under a device-wide flock (\.device\locks\share.lock) and a process mutex,
// so two openers cannot both pass the test. OFD locks belong to the open file description, so two
// handles of one process conflict just as two processes do, and a killed process drops its claims.
#pragma once
#include <mutex>
#include <string>

#include "internal.h"

namespace coredll {

// Holds the device-wide share lock while alive.
class ShareSection {
 public:
  ShareSection();
  ~ShareSection();
  ShareSection(const ShareSection&) = delete;
  ShareSection& operator=(const ShareSection&) = delete;

 private:
  std::unique_lock<std::mutex> hold_;
  int fd_ = -1;
};

// Claims this open's access and share mode on `fd` (called inside a ShareSection). `lockFd` gets a
// second, readable descriptor when `fd` itself cannot carry read locks; the caller closes it with the
// handle. False with ERROR_SHARING_VIOLATION when another handle's claims conflict.
bool ClaimShare(int fd, bool fdReadable, bool wantRead, bool wantWrite, DWORD shareMode, int& lockFd);

// True when some handle of this device holds the file open (called inside a ShareSection).
bool FileIsOpen(const std::string& hostPath);

}  // namespace coredll
