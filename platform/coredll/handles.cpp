// The kernel handle table and CloseHandle.
#include "handles.h"

#include <deque>
#include <mutex>
#include <new>
#include <vector>

namespace coredll {
namespace {

// Handle value: generation in the high bits, slot + 1 above the two low bits (which stay zero, as
// the device's handles are aligned). Never 0 and never INVALID_HANDLE_VALUE.
constexpr unsigned kSlotBits = 24;
constexpr size_t kMaxSlots = (size_t{1} << kSlotBits) - 1;

struct Slot {
  std::shared_ptr<KernelObject> object;
  uint32_t generation = 1;
};

struct Table {
  std::mutex lock;
  std::vector<Slot> slots;
  std::deque<size_t> free;  // oldest freed first, so a slot's reuse comes as late as possible
};

Table& TheTable() {
  static Table* table = new Table;  // lives until the process ends: handles may close at exit
  return *table;
}

HANDLE Encode(size_t slot, uint32_t generation) {
  uint64_t v = (static_cast<uint64_t>(generation) << (kSlotBits + 2)) | ((static_cast<uint64_t>(slot) + 1) << 2);
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(v));
}

bool Decode(HANDLE handle, size_t& slot, uint32_t& generation) {
  uint64_t v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || (v & 3) != 0) return false;
  uint64_t s = (v >> 2) & kMaxSlots;
  if (s == 0) return false;
  slot = static_cast<size_t>(s - 1);
  generation = static_cast<uint32_t>(v >> (kSlotBits + 2));
  return true;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> hold(t.lock);
  size_t slot;
  if (!t.free.empty()) {
    slot = t.free.front();
    t.free.pop_front();
  } else {
    if (t.slots.size() >= kMaxSlots) {
      SetLastError(ERROR_TOO_MANY_OPEN_FILES);
      return INVALID_HANDLE_VALUE;
    }
    slot = t.slots.size();
    t.slots.emplace_back();
  }
  t.slots[slot].object = std::move(object);
  return Encode(slot, t.slots[slot].generation);
}

std::shared_ptr<KernelObject> FindHandle(HANDLE handle) {
  size_t slot;
  uint32_t generation;
  if (!Decode(handle, slot, generation)) return nullptr;
  Table& t = TheTable();
  std::lock_guard<std::mutex> hold(t.lock);
  if (slot >= t.slots.size() || t.slots[slot].generation != generation) return nullptr;
  return t.slots[slot].object;
}

std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle) {
  size_t slot;
  uint32_t generation;
  if (!Decode(handle, slot, generation)) return nullptr;
  Table& t = TheTable();
  std::lock_guard<std::mutex> hold(t.lock);
  if (slot >= t.slots.size() || t.slots[slot].generation != generation || !t.slots[slot].object) return nullptr;
  std::shared_ptr<KernelObject> object = std::move(t.slots[slot].object);
  t.slots[slot].object.reset();
  // The generation lives in 32 bits of the handle; skip 0 so a zeroed value never matches.
  if (++t.slots[slot].generation == 0) t.slots[slot].generation = 1;
  // With no memory to queue the slot for reuse it is simply never reused: the close itself must not
  // fail, and a handle value is never handed out twice either way.
  try {
    t.free.push_back(slot);
  } catch (const std::bad_alloc&) {
  }
  return object;
}

}  // namespace coredll

extern "C" BOOL CloseHandle(HANDLE hObject) {
  std::shared_ptr<coredll::KernelObject> object = coredll::RemoveHandle(hObject);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return object->Close() ? TRUE : FALSE;
}
