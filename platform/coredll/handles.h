// The kernel handle table: every kernel object a program holds (files, find searches, and later
// mutexes, events, threads, file mappings, change notifications) is one entry. A handle is a slot
// index with a generation, never a pointer, so a closed or stale handle is recognised and fails with
// ERROR_INVALID_HANDLE instead of reaching freed memory.
//
// Adding a kind: derive from KernelObject, give it a new HandleKind, create it with InsertHandle and
// find it again with LookupHandle<T>. CloseHandle works for every kind; an object whose closing can
// fail (a flush, a release) overrides Close. Operations hold a shared_ptr while they run, so a
// handle closed by another thread meanwhile only ends the object once the operation returns.
#pragma once
#include <memory>

#include "internal.h"

namespace coredll {

enum class HandleKind { File, Find, Mutex, Event, Semaphore, Thread, Process, FileMapping, ChangeNotify };

class KernelObject {
 public:
  explicit KernelObject(HandleKind kind) : kind_(kind) {}
  virtual ~KernelObject() = default;
  HandleKind kind() const { return kind_; }
  // Called once when the last handle is closed; false with the last error set when closing fails.
  virtual bool Close() { return true; }

 private:
  HandleKind kind_;
};

// Enters the object in the table. INVALID_HANDLE_VALUE (ERROR_TOO_MANY_OPEN_FILES) when full.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle when it is live and of that kind; null otherwise.
std::shared_ptr<KernelObject> FindHandle(HANDLE handle);
// Removes the handle; null when it was not live.
std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle);

// The object of the given type, or null with ERROR_INVALID_HANDLE as the last error.
template <class T>
std::shared_ptr<T> LookupHandle(HANDLE handle, HandleKind kind) {
  std::shared_ptr<KernelObject> object = FindHandle(handle);
  if (!object || object->kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::static_pointer_cast<T>(object);
}

}  // namespace coredll
