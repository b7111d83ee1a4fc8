// The user-handle table: one table for windows, menus and windows of other processes.
//
// A handle is (generation << 18) | (slot << 2): its two low bits are always clear (the platform lets
// callers set the lowest one as a flag), it fits in 32 bits like the device's handles, and a reused
// slot moves its generation on, so a handle of a destroyed object never names the object that later
// takes its slot. Every slot carries the type of what it holds, so a menu's handle is never a window
// and a window's never a menu. The table's lock is the innermost of all: nothing is called under it.
#include <deque>
#include <mutex>
#include <vector>

#include "gwes_internal.h"

namespace gwes {
namespace {

constexpr unsigned kSlotBits = 16;
constexpr unsigned kGenerationBits = 14;

struct Slot {
  UserType type = UserType::Free;
  void* object = nullptr;
  unsigned generation = 1;
};

struct Table {
  std::mutex lock;
  std::vector<Slot> slots{1};  // slot 0 is never used so no handle is 0
  std::deque<unsigned> free;   // freed slots, reused oldest first
};

Table& T() {
  static auto* table = new Table;
  return *table;
}

// The slot a handle names, when its generation is current.
Slot* SlotOf(Table& t, const void* handle) {
  uintptr_t v = reinterpret_cast<uintptr_t>(handle);
  if (v == 0 || v > 0xFFFFFFFFu || (v & 3) != 0) return nullptr;
  unsigned slot = (v >> 2) & ((1u << kSlotBits) - 1);
  unsigned generation = static_cast<unsigned>(v >> 18);
  if (slot == 0 || slot >= t.slots.size()) return nullptr;
  Slot& s = t.slots[slot];
  return s.type != UserType::Free && s.generation == generation ? &s : nullptr;
}

}  // namespace

void* NewUserHandle(UserType type, void* object) {
  Table& t = T();
  std::lock_guard<std::mutex> hold(t.lock);
  unsigned slot;
  if (t.slots.size() < (1u << kSlotBits)) {
    slot = static_cast<unsigned>(t.slots.size());
    t.slots.emplace_back();
  } else if (!t.free.empty()) {
    slot = t.free.front();
    t.free.pop_front();
  } else {
    return nullptr;
  }
  Slot& s = t.slots[slot];
  s.type = type;
  s.object = object;
  return reinterpret_cast<void*>(static_cast<uintptr_t>((s.generation << 18) | (slot << 2)));
}

void* UserObject(const void* handle, UserType type) {
  Table& t = T();
  std::lock_guard<std::mutex> hold(t.lock);
  Slot* s = SlotOf(t, handle);
  return s && s->type == type ? s->object : nullptr;
}

UserType UserTypeOf(const void* handle) {
  Table& t = T();
  std::lock_guard<std::mutex> hold(t.lock);
  Slot* s = SlotOf(t, handle);
  return s ? s->type : UserType::Free;
}

void FreeUserHandle(const void* handle) {
  Table& t = T();
  std::lock_guard<std::mutex> hold(t.lock);
  Slot* s = SlotOf(t, handle);
  if (!s) return;
  s->type = UserType::Free;
  s->object = nullptr;
  s->generation = s->generation % ((1u << kGenerationBits) - 1) + 1;
  t.free.push_back(static_cast<unsigned>(s - t.slots.data()));
}

}  // namespace gwes
