// Events and mutexes.
//
//   Names      the table of named objects (one namespace for events and mutexes)
//   Event      manual and auto reset; CreateEventW, SetEvent, ResetEvent, PulseEvent
//   Mutex      recursive ownership, abandonment when the owner ends, and the device-wide part of a
//              named mutex: a lock file under \.device\locks
//   Calls      CreateMutexW, ReleaseMutex
//
// A named mutex is one object for every process of the device. Its lock file carries three OFD
// locks: byte 0 is held (write) by the process whose thread owns the mutex, byte 1 is held (read)
// by every process that has the mutex open, so "already exists" is known across processes, and
// byte 2 serialises creation. The file's first data byte is 1 while someone owns the mutex, so the
// next owner learns that a process ended while owning it (the kernel drops its lock, not the byte).
// Named events are device-wide too (see Event).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "waitable.h"
#include "wcs16.h"

namespace coredll {
namespace {

// ---- Names ----

// Guarded by WaitLock. Dropped when the device changes: names belong to one device.
std::map<std::u16string, std::weak_ptr<KernelObject>>* g_names = new std::map<std::u16string, std::weak_ptr<KernelObject>>;

void ForgetNames() {
  WaitHold hold(WaitLock());
  g_names->clear();
}
[[maybe_unused]] const bool g_registered = (RegisterDeviceReset(ForgetNames), true);

// ---- Event ----

bool LockByte(int fd, short type, off_t byte, bool block) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  int rc;
  do rc = fcntl(fd, block ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
  while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool OthersHold(int fd, off_t byte) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}


// A named event is one object for every process of the device. Its state lives in a file under
// \.device\locks: data byte 0 is 1 while the event is set, data byte 1 is 1 for a manual-reset event.
// Lock byte 1 is held (read) by every process that has the event open, so "already exists" is known
// across processes; lock byte 2 serialises every change of the state. Waiters of other processes
// hear a change by looking again (ClaimOutside), as they do for a device-wide mutex.
class Event : public Waitable {
 public:
  Event(bool manual, bool set) : Waitable(HandleKind::Event), manual_(manual), set_(set), pid_(ThisProcess()) {}
  ~Event() override {
    if (fd_ >= 0) close(fd_);
  }

  // Opens the device-wide state; true when another process already has the event open (its state
  // and kind are then kept, as opening an existing event does).
  bool OpenShared(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return false;  // no file: the event is this process's alone
    path_ = path;
    LockByte(fd_, F_WRLCK, kChangeByte, true);
    bool exists = OthersHold(fd_, kOpenByte);
    char state[2] = {static_cast<char>(set_), static_cast<char>(manual_)};
    if (exists && pread(fd_, state, 2, 0) == 2) {
      manual_ = state[1] == 1;
    } else {
      (void)!pwrite(fd_, state, 2, 0);
    }
    LockByte(fd_, F_RDLCK, kOpenByte, false);
    LockByte(fd_, F_UNLCK, kChangeByte, false);
    return exists;
  }

  bool Ready(DWORD) override {
    AfterFork();
    return fd_ >= 0 || set_;  // a shared event is looked at in ClaimOutside
  }
  bool ClaimOutside(DWORD) override {
    if (fd_ < 0) return true;
    if (!LockByte(fd_, F_WRLCK, kChangeByte, false)) return false;  // another process is changing it
    char state = 0;
    bool set = pread(fd_, &state, 1, 0) == 1 && state == 1;
    if (set && !manual_) {
      state = 0;
      (void)!pwrite(fd_, &state, 1, 0);
      claimed_ = true;
    }
    LockByte(fd_, F_UNLCK, kChangeByte, false);
    return set;
  }
  void UndoClaim() override {
    if (fd_ < 0 || !claimed_) return;
    claimed_ = false;
    Write(true);
  }
  bool Take(DWORD) override {
    claimed_ = false;
    if (!manual_) set_ = false;
    return false;
  }
  // With WaitLock held.
  void Set(bool set) {
    AfterFork();
    set_ = set;
    if (fd_ >= 0) Write(set);
  }

 private:
  void Write(bool set) {
    LockByte(fd_, F_WRLCK, kChangeByte, true);
    char state = set ? 1 : 0;
    (void)!pwrite(fd_, &state, 1, 0);
    LockByte(fd_, F_UNLCK, kChangeByte, false);
  }
  // A forked child takes a lock description of its own, so its changes are serialised with its parent's.
  void AfterFork() {
    if (pid_ == ThisProcess()) return;
    pid_ = ThisProcess();
    if (fd_ < 0) return;
    close(fd_);
    fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ >= 0) LockByte(fd_, F_RDLCK, kOpenByte, false);
  }

  static constexpr off_t kOpenByte = 1, kChangeByte = 2;
  bool manual_;
  bool set_;
  bool claimed_ = false;  // ClaimOutside consumed the shared signal of an auto-reset event
  int fd_ = -1;
  pid_t pid_;
  std::string path_;
};

// ---- Mutex ----

class Mutex;

// The mutexes each thread owns, so that its end abandons them. Holding them keeps a mutex alive
// while owned even when every handle to it is closed, as the platform does. Keyed by thread id
// because a mutex is often handed to a waiting thread by the thread that releases it.
std::unordered_map<DWORD, std::vector<std::shared_ptr<Mutex>>>* g_owned =
    new std::unordered_map<DWORD, std::vector<std::shared_ptr<Mutex>>>;

// Armed in every thread that waits for or creates a mutex: its end abandons what it still owns,
// however the thread ends (returning, ExitThread, a thread the runtime did not start).
struct ThreadEndGuard {
  bool armed = false;
  ~ThreadEndGuard() {
    if (!armed) return;
    WaitHold hold(WaitLock());
    AbandonOwnedMutexes();
  }
};
thread_local ThreadEndGuard t_guard;

constexpr off_t kOwnerByte = 0, kOpenByte = 1, kCreateByte = 2;

class Mutex : public Waitable, public std::enable_shared_from_this<Mutex> {
 public:
  Mutex() : Waitable(HandleKind::Mutex), pid_(ThisProcess()) {}
  ~Mutex() override {
    if (fd_ >= 0) close(fd_);
  }

  // Opens the device-wide part; true when another process already has this mutex open.
  bool OpenShared(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return false;  // no lock file: the mutex is this process's alone
    path_ = path;
    LockByte(fd_, F_WRLCK, kCreateByte, true);
    bool exists = OthersHold(fd_, kOpenByte);
    LockByte(fd_, F_RDLCK, kOpenByte, false);
    LockByte(fd_, F_UNLCK, kCreateByte, false);
    return exists;
  }

  bool Ready(DWORD tid) override {
    AfterFork();
    if (tid == CurrentThreadId()) t_guard.armed = true;
    return count_ == 0 || owner_ == tid;
  }
  bool ClaimOutside(DWORD) override {
    if (fd_ < 0 || outside_) return true;
    if (!LockByte(fd_, F_WRLCK, kOwnerByte, false)) return false;
    outside_ = true;
    char mark = 0;
    if (pread(fd_, &mark, 1, 0) == 1 && mark == 1) abandonedOutside_ = true;
    mark = 1;
    (void)!pwrite(fd_, &mark, 1, 0);
    return true;
  }
  void UndoClaim() override {
    if (count_ == 0) DropOutside(abandonedOutside_);
  }
  bool Take(DWORD tid) override {
    if (count_ > 0) {
      ++count_;
      return false;
    }
    owner_ = tid;
    count_ = 1;
    (*g_owned)[tid].push_back(shared_from_this());
    bool abandoned = abandoned_ || abandonedOutside_;
    abandoned_ = abandonedOutside_ = false;
    return abandoned;
  }

  // False with ERROR_NOT_OWNER when the caller does not own it.
  bool Release(DWORD tid) {
    AfterFork();
    if (count_ == 0 || owner_ != tid) {
      SetLastError(ERROR_NOT_OWNER);
      return false;
    }
    if (--count_ == 0) Free(false);
    return true;
  }

  void Abandon(DWORD tid) {
    if (count_ == 0 || owner_ != tid) return;
    count_ = 0;
    abandoned_ = true;
    Free(true);
  }

 private:
  // Last release (or abandonment): a waiting thread of this process takes it over directly;
  // otherwise the device-wide lock goes back, marked when the owner ended without releasing.
  void Free(bool abandoned) {
    std::shared_ptr<Mutex> self = shared_from_this();  // the owned list may hold the last reference
    auto owned = g_owned->find(owner_);
    if (owned != g_owned->end()) {
      auto& list = owned->second;
      for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == this) {
          list.erase(it);
          break;
        }
      if (list.empty()) g_owned->erase(owned);
    }
    owner_ = 0;
    WakeWaiters();
    if (count_ == 0) DropOutside(abandoned);
  }

  void DropOutside(bool abandoned) {
    if (fd_ < 0 || !outside_) return;
    char mark = abandoned ? 1 : 0;
    (void)!pwrite(fd_, &mark, 1, 0);
    LockByte(fd_, F_UNLCK, kOwnerByte, false);
    outside_ = false;
  }

  // A forked child shares its parent's lock description and has none of its other threads: it
  // takes a description of its own. An unnamed mutex the parent's threads owned is abandoned here;
  // a named one stays the parent's, and the device-wide lock tells when it is free.
  void AfterFork() {
    if (pid_ == ThisProcess()) return;
    pid_ = ThisProcess();
    if (count_ && fd_ < 0) abandoned_ = true;
    count_ = 0;
    owner_ = 0;
    outside_ = false;
    if (fd_ >= 0) {
      close(fd_);
      fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
      if (fd_ >= 0) LockByte(fd_, F_RDLCK, kOpenByte, false);
    }
  }

  DWORD owner_ = 0;
  DWORD count_ = 0;
  bool abandoned_ = false;         // its owner thread ended while owning it
  bool abandonedOutside_ = false;  // the mark said a process ended while owning it
  bool outside_ = false;           // this process holds the device-wide lock
  int fd_ = -1;
  pid_t pid_;
  std::string path_;
};

// Device-wide lock files are named by a hash of the name: names may hold any character.
std::string LockPathFor(const std::u16string& name, const char* kind = "mutex") {
  uint64_t h = 1469598103934665603ull;
  for (char16_t c : name) {
    h = (h ^ (c & 0xFF)) * 1099511628211ull;
    h = (h ^ (c >> 8)) * 1099511628211ull;
  }
  char file[48];
  snprintf(file, sizeof file, "locks/%s-%016llx.lock", kind, static_cast<unsigned long long>(h));
  return DeviceStatePath(file);
}

// Opens an existing named object of this process. Null with `clash` set when the name belongs to
// an object of another kind.
template <class T>
std::shared_ptr<T> FindNamed(const std::u16string& name, HandleKind kind, bool& clash) {
  clash = false;
  auto it = g_names->find(name);
  if (it == g_names->end()) return nullptr;
  std::shared_ptr<KernelObject> object = it->second.lock();
  if (!object) {
    g_names->erase(it);
    return nullptr;
  }
  if (object->kind() != kind) {
    clash = true;
    return nullptr;
  }
  return std::static_pointer_cast<T>(object);
}

// Opens the named object of this device, or makes it with `make` (which opens the device-wide part,
// telling whether another process has it already). Null with ERROR_INVALID_HANDLE when the name
// belongs to another kind. Returns with `hold` holding the wait lock; *made when the new one is used.
template <class T, class Make>
std::shared_ptr<T> OpenNamed(const std::u16string& name, HandleKind kind, Make make, WaitHold& hold, bool* existed,
                             bool* made) {
  bool clash;
  *made = false;
  hold = WaitHold(WaitLock());
  std::shared_ptr<T> object = FindNamed<T>(name, kind, clash);
  *existed = object != nullptr;
  if (!object && !clash) {
    // The device-wide part is opened without the wait lock: another process may hold its creation
    // lock for a moment, and no wait of this process should stall meanwhile.
    hold.unlock();
    bool elsewhere = false;
    std::shared_ptr<T> fresh = make(&elsewhere);
    hold.lock();
    object = FindNamed<T>(name, kind, clash);
    *existed = object != nullptr || elsewhere;
    if (!object && !clash) {
      object = fresh;
      (*g_names)[name] = object;
      *made = true;
    }
  }
  if (clash) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

HANDLE Publish(std::shared_ptr<KernelObject> object, DWORD error) {
  HANDLE h = InsertHandle(std::move(object));
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  SetLastError(error);
  return h;
}

bool SetEventState(HANDLE h, int how) {
  std::shared_ptr<Event> event = LookupHandle<Event>(h, HandleKind::Event);
  if (!event) return false;
  WaitHold hold(WaitLock());
  if (how == 0) {
    event->Set(false);
  } else {
    event->Set(true);
    WakeWaiters();
    if (how == 2) event->Set(false);  // a pulse reaches only those already waiting
  }
  return true;
}

}  // namespace

void AbandonOwnedMutexes() {
  const DWORD tid = CurrentThreadId();
  auto owned = g_owned->find(tid);
  if (owned == g_owned->end()) return;
  std::vector<std::shared_ptr<Mutex>> list = std::move(owned->second);
  g_owned->erase(owned);
  for (auto& m : list) m->Abandon(tid);
}

}  // namespace coredll

using namespace coredll;

extern "C" HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  if (!lpName || !*lpName) return Publish(std::make_shared<Event>(bManualReset != FALSE, bInitialState != FALSE), 0);
  std::u16string name(lpName);
  std::string path = LockPathFor(name, "event");  // before the lock: it asks the device
  WaitHold hold;
  bool existed, made;
  std::shared_ptr<Event> event = OpenNamed<Event>(
      name, HandleKind::Event,
      [&](bool* elsewhere) {
        auto fresh = std::make_shared<Event>(bManualReset != FALSE, bInitialState != FALSE);
        *elsewhere = fresh->OpenShared(path);
        return fresh;
      },
      hold, &existed, &made);
  hold.unlock();
  return event ? Publish(event, existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS) : nullptr;
}

extern "C" BOOL SetEvent(HANDLE hEvent) { return SetEventState(hEvent, 1) ? TRUE : FALSE; }
extern "C" BOOL ResetEvent(HANDLE hEvent) { return SetEventState(hEvent, 0) ? TRUE : FALSE; }
extern "C" BOOL PulseEvent(HANDLE hEvent) { return SetEventState(hEvent, 2) ? TRUE : FALSE; }

extern "C" HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
  const DWORD tid = CurrentThreadId();
  std::shared_ptr<Mutex> mutex;
  bool existed = false;
  if (lpName && *lpName) {
    std::u16string name(lpName);
    std::string path = LockPathFor(name);  // before the lock: it asks the device, which has locks of its own
    WaitHold hold;
    bool made;
    mutex = OpenNamed<Mutex>(
        name, HandleKind::Mutex,
        [&](bool* elsewhere) {
          auto fresh = std::make_shared<Mutex>();
          *elsewhere = fresh->OpenShared(path);
          return fresh;
        },
        hold, &existed, &made);
    if (!mutex) return nullptr;
    // An existing mutex is opened as it is: the request for initial ownership applies to a new one.
    if (made && !existed && bInitialOwner && mutex->Ready(tid) && mutex->ClaimOutside(tid)) mutex->Take(tid);
  } else {
    mutex = std::make_shared<Mutex>();
    if (bInitialOwner) {
      WaitHold hold(WaitLock());
      mutex->Ready(tid);
      mutex->Take(tid);
    }
  }
  HANDLE h = Publish(mutex, existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  if (!h && bInitialOwner && !existed) {
    WaitHold hold(WaitLock());
    mutex->Release(tid);
  }
  return h;
}

extern "C" BOOL ReleaseMutex(HANDLE hMutex) {
  std::shared_ptr<Mutex> mutex = LookupHandle<Mutex>(hMutex, HandleKind::Mutex);
  if (!mutex) return FALSE;
  WaitHold hold(WaitLock());
  return mutex->Release(CurrentThreadId()) ? TRUE : FALSE;
}
