// Time: FILETIME conversions for file times, the run's clock, GetTickCount and Sleep.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "internal.h"
#include "qrt.h"
#include "systime.h"

namespace {
// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDelta = 116444736000000000LL;
}

namespace coredll {

FILETIME FileTimeFromTimespec(const struct timespec& ts) {
  int64_t v = static_cast<int64_t>(ts.tv_sec) * 10000000LL + ts.tv_nsec / 100 + kEpochDelta;
  if (v < 0) v = 0;  // before 1601: the earliest time FILETIME can say
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(v) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(v) >> 32);
  return ft;
}

struct timespec TimespecFromFileTime(const FILETIME& ft) {
  uint64_t v = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  int64_t rel = static_cast<int64_t>(v > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : v) - kEpochDelta;
  struct timespec ts;
  ts.tv_sec = rel / 10000000LL;
  ts.tv_nsec = (rel % 10000000LL) * 100;
  if (ts.tv_nsec < 0) ts.tv_nsec += 1000000000L, ts.tv_sec -= 1;
  return ts;
}

FILETIME CreationTimeOf(int dirfd, const char* path, int fd, const struct stat& st) {
  struct statx sx;
  int rc = fd >= 0 ? statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) : statx(dirfd, path, 0, STATX_BTIME, &sx);
  if (rc == 0 && (sx.stx_mask & STATX_BTIME)) {
    struct timespec ts;
    ts.tv_sec = sx.stx_btime.tv_sec;
    ts.tv_nsec = sx.stx_btime.tv_nsec;
    return FileTimeFromTimespec(ts);
  }
  return FileTimeFromTimespec(st.st_mtim);
}

}  // namespace coredll

// ---- The run's clock ----
// The host's monotonic clock until a headless run makes it manual; then only AdvanceClock and Sleep
// move it, so a run repeats exactly whatever the host is doing.
namespace {

// Read on every message made, so the clock itself takes no lock; the listener has one of its own.
std::mutex g_clockLock;
std::atomic<bool> g_manual{false};
std::atomic<uint64_t> g_manualNow{0};
std::function<void()> g_clockListener;

uint64_t HostMonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void TellListener() {
  std::function<void()> listener;
  {
    std::lock_guard<std::mutex> hold(g_clockLock);
    listener = g_clockListener;
  }
  if (listener) listener();
}

}  // namespace

namespace qrt {

uint64_t ClockNow() { return g_manual.load() ? g_manualNow.load() : HostMonotonicMs(); }

void UseManualClock() {
  std::lock_guard<std::mutex> hold(g_clockLock);
  if (g_manual.load()) return;
  g_manualNow.store(static_cast<uint64_t>(coredll::DeviceNowTicks() / 10000));  // the device clock, in ms
  g_manual.store(true);
}

bool ManualClock() { return g_manual.load(); }

void AdvanceClock(uint64_t ms) {
  if (!g_manual.load()) return;
  g_manualNow.fetch_add(ms);
  TellListener();
}

void SetClockListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> hold(g_clockLock);
  g_clockListener = std::move(listener);
}

}  // namespace qrt

extern "C" DWORD GetTickCount(void) {
  // Milliseconds on the run's clock; wraps after 49.7 days, as on the device.
  return static_cast<DWORD>(qrt::ClockNow());
}

extern "C" void Sleep(DWORD dwMilliseconds) {
  if (qrt::ManualClock()) {
    // A manual clock is not waited for: the time passes at once, and whatever falls due meanwhile
    // is run when the program next looks at its queue.
    if (dwMilliseconds != INFINITE && dwMilliseconds != 0) {
      qrt::AdvanceClock(dwMilliseconds);
      return;
    }
  }
  if (dwMilliseconds == 0) {
    sched_yield();  // gives up the rest of the time slice, as the device does
    return;
  }
  if (dwMilliseconds == INFINITE) {
    for (;;) pause();
  }
  struct timespec ts;
  ts.tv_sec = dwMilliseconds / 1000;
  ts.tv_nsec = static_cast<long>(dwMilliseconds % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}
