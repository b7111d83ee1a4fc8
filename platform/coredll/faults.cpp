// Fault injection: lets a test make the Nth allocation, write, flush, create, move or registry write fail, so that
// every failure path of the system can be walked one step at a time.
#include <atomic>
#include <mutex>

#include "internal.h"

namespace {

struct Arm {
  int failAt = 0;   // 1-based call number that fails; 0 = disarmed
  int count = 1;    // calls from failAt on that fail
  int calls = 0;    // calls seen since armed
  DWORD error = 0;
};

constexpr int kKinds = static_cast<int>(qrt::Fault::Registry) + 1;
std::mutex g_lock;
Arm g_arms[kKinds];
std::atomic<bool> g_anyArmed{false};

int Index(qrt::Fault kind) { return static_cast<int>(kind); }

void UpdateAnyArmed() {
  bool any = false;
  for (const Arm& a : g_arms) any = any || a.failAt > 0;
  g_anyArmed.store(any, std::memory_order_relaxed);
}

}  // namespace

namespace qrt {

void FailNth(Fault kind, int n, DWORD error, int count) {
  std::lock_guard<std::mutex> hold(g_lock);
  Arm& a = g_arms[Index(kind)];
  a.failAt = n > 0 ? n : 0;
  a.count = count > 0 ? count : 1;
  a.calls = 0;
  a.error = error;
  UpdateAnyArmed();
}

int FaultCalls(Fault kind) {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_arms[Index(kind)].calls;
}

void ClearFaults() {
  std::lock_guard<std::mutex> hold(g_lock);
  for (Arm& a : g_arms) a = Arm{};
  UpdateAnyArmed();
}

}  // namespace qrt

namespace coredll {

bool FaultShouldFail(qrt::Fault kind) {
  if (!g_anyArmed.load(std::memory_order_relaxed)) return false;
  std::lock_guard<std::mutex> hold(g_lock);
  Arm& a = g_arms[Index(kind)];
  if (a.failAt == 0) return false;
  ++a.calls;
  return a.calls >= a.failAt && a.calls - a.failAt < a.count;
}

DWORD FaultError(qrt::Fault kind) {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_arms[Index(kind)].error;
}

}  // namespace coredll
