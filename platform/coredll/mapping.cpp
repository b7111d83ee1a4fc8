// Mapped files: CreateFileForMappingW, CreateFileMappingW, MapViewOfFile, UnmapViewOfFile,
// FlushViewOfFile.
//
//   State      the mapping object (shared by its handles and its views) and the view table
//   Names      device-wide names: a record file per name under \.device\mappings
//   Create     CreateFileForMappingW, CreateFileMappingW
//   Views      MapViewOfFile, UnmapViewOfFile, FlushViewOfFile
//
// A named mapping is one object for every process of the device. Each live name has a record file
// \.device\mappings\<name>: every process holding the object keeps a shared flock on it, so a
// process that can take it exclusively knows nobody else holds the name. The record's first 64 KB say
// what the object is; a memory-backed object keeps its bytes in the same file after them, and a
// file-backed one names its file, which every process maps MAP_SHARED (so all see one page cache,
// WriteFile included). Unnamed memory-backed objects are a memfd of this process.
//
// A memory-backed object's record goes with the object, its bytes with it. A file-backed one's stays,
// unlocked, for the next object of the name to write over: a table that grows a page at a time makes
// its object again for every page, and making and removing a file each time cost more than the rest
// of the growth together. An unlocked record stands for no object.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "files.h"
#include "handles.h"
#include "internal.h"

namespace coredll {
namespace {

constexpr DWORD kGranularity = 65536;
constexpr off_t kRecordHeader = 65536;  // whole pages of any host, so the bytes after it map directly
constexpr off_t kZeroWriteLimit = 65536;
constexpr char kRecordMagic[8] = {'Q', 'M', 'A', 'P', 'R', 'E', 'C', '1'};

// ---- State ----

// The head of a name's record file.
struct RecordHeader {
  char magic[8];
  uint32_t memoryBacked;
  uint32_t protect;
  uint64_t size;
  char hostPath[4000];
};
static_assert(sizeof(RecordHeader) <= kRecordHeader);

struct MappingState {
  ~MappingState();
  int fd = -1;              // the bytes: the file, the record file or a memfd
  off_t dataOffset = 0;     // where the object's bytes start in fd
  uint64_t size = 0;
  DWORD protect = PAGE_READONLY;
  std::shared_ptr<FileObject> file;  // a file handle taken over from CreateFileForMappingW
  std::string key;          // device root + name; empty when unnamed
  std::string recordPath;
  int recordFd = -1;        // holds the shared flock while this process has the object
  pid_t owner = 0;          // the process that opened it (a forked child does not inherit the name)
  bool recordHoldsBytes = false;  // a named memory-backed object: its record goes with it
};

class MappingHandle : public KernelObject {
 public:
  explicit MappingHandle(std::shared_ptr<MappingState> s) : KernelObject(HandleKind::FileMapping), state(std::move(s)) {}
  bool Close() override {
    state.reset();
    return true;
  }
  std::shared_ptr<MappingState> state;
};

struct View {
  size_t length;
  std::shared_ptr<MappingState> state;
};

struct Tables {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<MappingState>> names;
  std::map<uintptr_t, View> views;  // by base address
  std::set<HANDLE> forMapping;      // file handles from CreateFileForMappingW not yet taken over
};

Tables& TheTables() {
  static Tables* tables = new Tables;  // views may be unmapped from static destructors
  return *tables;
}

// Serialises create and destroy of names across the processes of the device (flock) and the
// threads of this one (the mutex: they share the lock file's description, which flock does not
// tell apart). The lock file stays open: a table that grows a page at a time makes and drops its
// name for every page.
std::mutex g_nameLockMutex;
int g_nameLockFd = -1;
pid_t g_nameLockPid = 0;

[[maybe_unused]] const bool g_nameLockReset = (RegisterDeviceReset([] {
  std::lock_guard<std::mutex> hold(g_nameLockMutex);
  if (g_nameLockFd >= 0 && g_nameLockPid == ThisProcess()) close(g_nameLockFd);
  g_nameLockFd = -1;
}), true);

class DeviceNameLock {
 public:
  DeviceNameLock() : hold_(g_nameLockMutex) {
    // A forked child needs a description of its own, or its flock would be its parent's.
    if (g_nameLockFd >= 0 && g_nameLockPid != ThisProcess()) {
      close(g_nameLockFd);
      g_nameLockFd = -1;
    }
    if (g_nameLockFd < 0) {
      g_nameLockFd = open(DeviceStatePath("locks/mappings.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      g_nameLockPid = ThisProcess();
    }
    if (g_nameLockFd >= 0)
      while (flock(g_nameLockFd, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~DeviceNameLock() {
    if (g_nameLockFd >= 0) flock(g_nameLockFd, LOCK_UN);
  }

 private:
  std::lock_guard<std::mutex> hold_;
};

MappingState::~MappingState() {
  if (recordFd >= 0) {
    if (owner == ThisProcess() && recordHoldsBytes) {
      DeviceNameLock hold;
      // Exclusive now means no other process holds the name: the record goes with the object.
      if (flock(recordFd, LOCK_EX | LOCK_NB) == 0) unlink(recordPath.c_str());
    }
    close(recordFd);
  }
  if (fd >= 0 && !file) close(fd);
  // `file` closes its own descriptor (and drops its share claims) when it goes.
}

// ---- Names ----

// A file name for an object name: plain characters kept, the rest as %XXXX; long names end in a hash
// so they stay within the host's name length.
std::string RecordName(const std::u16string& name) {
  std::string out = "m_";
  for (char16_t c : name) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "%%%04X", static_cast<unsigned>(c));
      out += hex;
    }
  }
  if (out.size() > 180) {
    uint64_t h = 1469598103934665603ULL;
    for (char16_t c : name) h = (h ^ c) * 1099511628211ULL;
    char tail[24];
    snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(h));
    out.resize(150);
    out += tail;
  }
  return out;
}

bool ReadAll(int fd, void* buffer, size_t size, off_t at) {
  auto* p = static_cast<char*>(buffer);
  while (size > 0) {
    ssize_t n = pread(fd, p, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n, size -= static_cast<size_t>(n), at += n;
  }
  return true;
}

bool WriteAll(int fd, const void* buffer, size_t size, off_t at) {
  auto* p = static_cast<const char*>(buffer);
  while (size > 0) {
    ssize_t n = pwrite(fd, p, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n, size -= static_cast<size_t>(n), at += n;
  }
  return true;
}

// Gives the file `size` bytes, the new ones zero and really allocated, so a full disk is an error
// here rather than a fault on first touch of a page.
bool GrowTo(int fd, off_t size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return SetLastErrorFromErrno(errno), false;
  if (st.st_size >= size) return true;
  int rc = 0;
  if (size - st.st_size <= kZeroWriteLimit) {
    // A small growth (a table growing a page at a time) is written as zeros: the pages are then in
    // the page cache, so the first touch through a view is a plain map instead of a read from disk,
    // and a full disk still fails the write.
    static const char zeros[16384] = {};
    for (off_t at = st.st_size; at < size && rc == 0; at += static_cast<off_t>(sizeof zeros)) {
      errno = 0;
      if (!WriteAll(fd, zeros, static_cast<size_t>(std::min<off_t>(size - at, sizeof zeros)), at))
        rc = errno ? errno : ENOSPC;  // a write that takes nothing is a full disk
    }
  } else {
    rc = posix_fallocate(fd, st.st_size, size - st.st_size);
  }
  if (rc == EOPNOTSUPP || rc == EINVAL) rc = ftruncate(fd, size) == 0 ? 0 : errno;
  if (rc != 0) {
    if (ftruncate(fd, st.st_size) != 0) { /* the old size stays as good as we can */ }
    SetLastError(rc == ENOSPC || rc == EFBIG ? ERROR_DISK_FULL : ErrorFromErrno(rc));
    return false;
  }
  return true;
}

// Opens an object another process of the device holds, from its record. Null with the last error set.
std::shared_ptr<MappingState> AdoptRecord(int recordFd, const std::string& recordPath, const std::string& key) {
  RecordHeader header{};
  if (!ReadAll(recordFd, &header, sizeof header, 0) || memcmp(header.magic, kRecordMagic, 8) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  header.hostPath[sizeof header.hostPath - 1] = 0;
  auto s = std::make_shared<MappingState>();
  s->owner = ThisProcess();
  s->key = key;
  s->recordPath = recordPath;
  s->recordFd = recordFd;
  s->size = header.size;
  s->protect = header.protect;
  if (header.memoryBacked) {
    s->fd = dup(recordFd);
    s->dataOffset = kRecordHeader;
    s->recordHoldsBytes = true;
  } else {
    s->fd = open(header.hostPath, (header.protect == PAGE_READWRITE ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  }
  if (s->fd < 0) {
    SetLastErrorFromErrno(errno);
    s->recordFd = -1;  // the caller still owns it
    return nullptr;
  }
  return s;
}

// ---- Create ----

std::nullptr_t Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

HANDLE NewHandle(std::shared_ptr<MappingState> state) {
  HANDLE h = InsertHandle(std::make_shared<MappingHandle>(std::move(state)));
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// A file handle given to CreateFileMappingW belongs to the mapping when it came from
// CreateFileForMappingW: on success it leaves the handle table (the object keeps the file open
// until it goes); when the name was already in use the file simply closes here.
void TakeOverFile(Tables& t, HANDLE hFile) {
  if (t.forMapping.erase(hFile)) RemoveHandle(hFile);
}

}  // namespace
}  // namespace coredll

using namespace coredll;

extern "C" HANDLE CreateFileForMappingW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                        LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                        DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  HANDLE h = CreateFileW(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes, dwCreationDisposition,
                         dwFlagsAndAttributes, hTemplateFile);
  if (h != INVALID_HANDLE_VALUE) {
    Tables& t = TheTables();
    std::lock_guard<std::mutex> hold(t.lock);
    // Handles closed without a mapping leave stale entries; drop those first so the set stays small.
    std::erase_if(t.forMapping, [](HANDLE old) { return !FindHandle(old); });
    t.forMapping.insert(h);
  }
  return h;
}

extern "C" HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD flProtect, DWORD dwMaximumSizeHigh,
                                     DWORD dwMaximumSizeLow, LPCWSTR lpName) {
  const DWORD protect = flProtect & 0xFF;
  if (protect != PAGE_READONLY && protect != PAGE_READWRITE && protect != PAGE_WRITECOPY)
    return Fail(ERROR_INVALID_PARAMETER);
  uint64_t size = (static_cast<uint64_t>(dwMaximumSizeHigh) << 32) | dwMaximumSizeLow;
  const bool memoryBacked = hFile == INVALID_HANDLE_VALUE;
  if (memoryBacked && size == 0) return Fail(ERROR_INVALID_PARAMETER);
  if (size > static_cast<uint64_t>(INT64_MAX) - kRecordHeader) return Fail(ERROR_NOT_ENOUGH_MEMORY);

  std::shared_ptr<FileObject> file;
  if (!memoryBacked) {
    file = LookupHandle<FileObject>(hFile, HandleKind::File);
    if (!file) return nullptr;
    if (!file->canRead || (protect == PAGE_READWRITE && !file->canWrite)) return Fail(ERROR_ACCESS_DENIED);
  }

  Tables& t = TheTables();
  std::lock_guard<std::mutex> hold(t.lock);
  std::u16string name = lpName ? std::u16string(lpName) : std::u16string();
  if (name.find(u'\\') != std::u16string::npos) return Fail(ERROR_INVALID_NAME);
  std::string key = lpName ? CurrentRoot() + '\n' + qrt::ToUtf8(name) : std::string();

  // ---- a name this process already holds ----
  if (lpName) {
    auto it = t.names.find(key);
    if (it != t.names.end()) {
      std::shared_ptr<MappingState> live = it->second.lock();
      if (live && live->owner == ThisProcess()) {
        HANDLE h = NewHandle(live);
        if (!h) return nullptr;
        TakeOverFile(t, hFile);
        SetLastError(ERROR_ALREADY_EXISTS);
        return h;
      }
      t.names.erase(it);
    }
  }

  // ---- the file's size ----
  if (!memoryBacked) {
    struct stat st;
    if (fstat(file->fd, &st) != 0) return SetLastErrorFromErrno(errno), nullptr;
    uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    if (size == 0) size = fileSize;
    if (size == 0) return Fail(ERROR_FILE_INVALID);  // nothing to map
    if (size > fileSize && protect != PAGE_READWRITE) return Fail(ERROR_ACCESS_DENIED);
  }

  auto state = std::make_shared<MappingState>();
  state->owner = ThisProcess();
  state->protect = protect;
  state->size = size;

  // ---- a name: the device-wide record ----
  std::unique_ptr<DeviceNameLock> deviceLock;
  if (lpName) {
    deviceLock = std::make_unique<DeviceNameLock>();
    std::string recordPath = DeviceStatePath("mappings/") + RecordName(name);
    int rfd = open(recordPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (rfd < 0 && errno == ENOENT) {  // the records' folder is made on first need
      mkdir(DeviceStatePath("mappings").c_str(), 0777);
      rfd = open(recordPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    }
    if (rfd < 0) return SetLastErrorFromErrno(errno, ERROR_PATH_NOT_FOUND), nullptr;
    if (flock(rfd, LOCK_EX | LOCK_NB) != 0) {
      // Another process of the device holds this name: this is the same object.
      flock(rfd, LOCK_SH);
      std::shared_ptr<MappingState> other = AdoptRecord(rfd, recordPath, key);
      if (!other) {
        close(rfd);
        return nullptr;
      }
      HANDLE h = NewHandle(other);
      if (!h) return nullptr;
      t.names[key] = other;
      TakeOverFile(t, hFile);
      SetLastError(ERROR_ALREADY_EXISTS);
      return h;
    }
    state->key = key;
    state->recordPath = recordPath;
    state->recordFd = rfd;  // from here on the state removes the record if it fails
  }

  // ---- the bytes ----
  if (memoryBacked) {
    if (lpName) {
      state->fd = dup(state->recordFd);
      state->dataOffset = kRecordHeader;
      state->recordHoldsBytes = true;
      if (state->fd < 0 || ftruncate(state->fd, 0) != 0) return SetLastErrorFromErrno(errno), nullptr;
    } else {
      state->fd = memfd_create("mapping", MFD_CLOEXEC);
      if (state->fd < 0) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    if (!GrowTo(state->fd, state->dataOffset + static_cast<off_t>(size))) {
      if (GetLastError() == ERROR_DISK_FULL) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
  } else {
    // A size beyond the file's end grows the file, with zeros.
    if (!GrowTo(file->fd, static_cast<off_t>(size))) return nullptr;
    state->fd = file->fd;
    if (t.forMapping.count(hFile)) {
      state->file = file;
    } else {
      // A plain file handle stays the caller's: the object keeps its own descriptor.
      state->fd = dup(file->fd);
      if (state->fd < 0) return SetLastErrorFromErrno(errno), nullptr;
    }
  }

  if (lpName) {
    RecordHeader header{};
    memcpy(header.magic, kRecordMagic, 8);
    header.memoryBacked = memoryBacked ? 1 : 0;
    header.protect = protect;
    header.size = size;
    if (!memoryBacked) {
      if (file->host.size() >= sizeof header.hostPath) return Fail(ERROR_FILENAME_EXCED_RANGE);
      memcpy(header.hostPath, file->host.c_str(), file->host.size());
    }
    if (!WriteAll(state->recordFd, &header, sizeof header, 0)) return SetLastErrorFromErrno(errno), nullptr;
    flock(state->recordFd, LOCK_SH);
  }

  HANDLE h = NewHandle(state);
  if (!h) return nullptr;
  if (!memoryBacked) TakeOverFile(t, hFile);
  if (lpName) t.names[key] = state;
  SetLastError(ERROR_SUCCESS);
  return h;
}

// ---- Views ----

extern "C" LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                                DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap) {
  auto mapping = LookupHandle<MappingHandle>(hFileMappingObject, HandleKind::FileMapping);
  if (!mapping) return nullptr;
  std::shared_ptr<MappingState> s = mapping->state;
  if (!s) return Fail(ERROR_INVALID_HANDLE);

  // FILE_MAP_ALL_ACCESS carries the FILE_MAP_COPY bit too: only without write does it ask for a copy.
  const bool wantWrite = dwDesiredAccess & FILE_MAP_WRITE;
  const bool wantCopy = wantWrite ? s->protect == PAGE_WRITECOPY : (dwDesiredAccess & FILE_MAP_COPY) != 0;
  if (!(dwDesiredAccess & (FILE_MAP_READ | FILE_MAP_WRITE | FILE_MAP_COPY))) return Fail(ERROR_INVALID_PARAMETER);
  if (wantWrite && !wantCopy && s->protect != PAGE_READWRITE) return Fail(ERROR_ACCESS_DENIED);

  uint64_t offset = (static_cast<uint64_t>(dwFileOffsetHigh) << 32) | dwFileOffsetLow;
  if (offset % kGranularity != 0) return Fail(ERROR_MAPPED_ALIGNMENT);
  if (offset >= s->size) return Fail(ERROR_INVALID_PARAMETER);
  uint64_t length = dwNumberOfBytesToMap ? dwNumberOfBytesToMap : s->size - offset;
  if (length > s->size - offset) return Fail(ERROR_INVALID_PARAMETER);

  int prot = PROT_READ | (wantWrite || wantCopy ? PROT_WRITE : 0);
  void* base = mmap(nullptr, length, prot, wantCopy ? MAP_PRIVATE : MAP_SHARED, s->fd,
                    s->dataOffset + static_cast<off_t>(offset));
  if (base == MAP_FAILED) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  Tables& t = TheTables();
  std::lock_guard<std::mutex> hold(t.lock);
  t.views[reinterpret_cast<uintptr_t>(base)] = View{static_cast<size_t>(length), std::move(s)};
  return base;
}

extern "C" BOOL UnmapViewOfFile(LPCVOID lpBaseAddress) {
  std::shared_ptr<MappingState> last;  // released after the table's lock: it may remove a record
  {
    Tables& t = TheTables();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.views.find(reinterpret_cast<uintptr_t>(lpBaseAddress));
    if (it == t.views.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    munmap(const_cast<void*>(lpBaseAddress), it->second.length);
    last = std::move(it->second.state);
    t.views.erase(it);
  }
  return TRUE;
}

extern "C" BOOL FlushViewOfFile(LPCVOID lpBaseAddress, SIZE_T dwNumberOfBytesToFlush) {
  Tables& t = TheTables();
  std::lock_guard<std::mutex> hold(t.lock);
  uintptr_t address = reinterpret_cast<uintptr_t>(lpBaseAddress);
  auto it = t.views.upper_bound(address);
  if (it == t.views.begin() || address >= std::prev(it)->first + std::prev(it)->second.length) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  --it;
  uintptr_t end = it->first + it->second.length;
  if (dwNumberOfBytesToFlush != 0 && dwNumberOfBytesToFlush < end - address) end = address + dwNumberOfBytesToFlush;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t start = address & ~(page - 1);
  if (msync(reinterpret_cast<void*>(start), end - start, MS_SYNC) != 0) {
    SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}
