// Open files: the kernel object behind a file handle, and opening one from a resolved path (shared
// by CreateFileW and the copy and move operations).
#pragma once
#include <memory>
#include <string>

#include "handles.h"
#include "paths.h"

namespace coredll {

class FileObject : public KernelObject {
 public:
  FileObject() : KernelObject(HandleKind::File) {}
  ~FileObject() override { Release(); }
  bool Close() override {
    Release();
    return true;
  }

  int fd = -1;
  int lockFd = -1;  // second description carrying the share claims of a write-only handle
  bool canRead = false;
  bool canWrite = false;
  bool writeThrough = false;
  std::string host;         // host path at opening
  std::u16string name;      // device name at opening (for HIDDEN)
  uint64_t archiveSeen = ~uint64_t{0};  // ArchiveClearings() when this handle last dropped the record

 private:
  void Release();
};

// Opens (or creates) the file as CreateFileW does, checking share modes. Null with the last error
// set on failure; `existed` tells whether the file was there before.
std::shared_ptr<FileObject> OpenFileObject(const ResolvedPath& path, DWORD access, DWORD shareMode,
                                           DWORD disposition, DWORD flags, bool& existed);

}  // namespace coredll
