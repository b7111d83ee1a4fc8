// The device clock and the time conversions.
//
//   Calendar     civil dates to day numbers and back, field checks
//   Clock        the device clock: an offset from the host's clock kept in \.device\clock
//   Calls        GetSystemTime, GetLocalTime, SetSystemTime, SetLocalTime, SystemTimeToFileTime,
//                FileTimeToSystemTime, FileTimeToLocalFileTime, LocalFileTimeToFileTime, CompareFileTime
//
// Setting the time moves only the device's clock: every process of the device reads the same offset
// file, so they all agree, and the host's clock is never touched. The local time zone is the host's.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "internal.h"
#include "systime.h"

namespace coredll {
namespace {

constexpr int64_t kTicksPerSecond = 10000000LL;
constexpr int64_t kTicksPerDay = 86400LL * kTicksPerSecond;
constexpr int64_t kEpochTicks = 116444736000000000LL;  // 1970-01-01 in 100 ns units since 1601
constexpr int64_t kDays1601To1970 = 134774;
constexpr uint64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFFULL;  // beyond it FileTimeToSystemTime refuses

// ---- Calendar ----

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int64_t y, int m) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (the era-based method: years start in March so
// the leap day falls last).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

}  // namespace

bool ValidSystemTime(const SYSTEMTIME& st, int minYear, int maxYear) {
  return st.wYear >= minYear && st.wYear <= maxYear && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
         st.wDay <= DaysInMonth(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 &&
         st.wMilliseconds < 1000;
}

int64_t DayNumber(const SYSTEMTIME& st) { return DaysFromCivil(st.wYear, st.wMonth, st.wDay); }

void FillDate(int64_t daysSince1970, SYSTEMTIME& st) {
  int64_t y;
  unsigned m, d;
  CivilFromDays(daysSince1970, y, m, d);
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  // 1970-01-01 was a Thursday (4).
  int64_t dow = (daysSince1970 % 7 + 7 + 4) % 7;
  st.wDayOfWeek = static_cast<WORD>(dow);
}

namespace {

int64_t TicksOf(const FILETIME& ft) {
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

FILETIME FileTimeOf(int64_t ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return ft;
}

int64_t TicksFromSystemTime(const SYSTEMTIME& st) {
  int64_t days = DayNumber(st) + kDays1601To1970;
  return days * kTicksPerDay + ((st.wHour * 60LL + st.wMinute) * 60LL + st.wSecond) * kTicksPerSecond +
         st.wMilliseconds * 10000LL;
}

void SystemTimeFromTicks(int64_t ticks, SYSTEMTIME& st) {
  int64_t days = ticks / kTicksPerDay;
  int64_t rest = ticks % kTicksPerDay;
  FillDate(days - kDays1601To1970, st);
  st.wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
  st.wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond) % 60);
  st.wSecond = static_cast<WORD>(rest / kTicksPerSecond % 60);
  st.wMilliseconds = static_cast<WORD>(rest / 10000 % 1000);
}

// ---- Clock ----

std::string ClockPath() { return DeviceStatePath("clock"); }

// The device clock's distance from the host's, in 100 ns units; 0 when never set or unreadable.
int64_t ClockOffset() {
  int fd = open(ClockPath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[32] = {};
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  char* end = nullptr;
  errno = 0;
  long long v = strtoll(text, &end, 10);
  if (errno != 0 || end == text) return 0;
  return v;
}

bool SetClockOffset(int64_t offset) {
  // Written whole to a new file and renamed over the old one, so a reader never sees half a number.
  std::string path = ClockPath();
  std::string temp = path + ".new." + std::to_string(gettid());  // a thread id is unique device-wide too
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return SetLastErrorFromErrno(errno, ERROR_PATH_NOT_FOUND), false;
  char text[32];
  int len = snprintf(text, sizeof text, "%lld\n", static_cast<long long>(offset));
  bool ok = write(fd, text, static_cast<size_t>(len)) == len;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    unlink(temp.c_str());
    SetLastErrorFromErrno(err);
    return false;
  }
  return true;
}

int64_t HostTicks() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100 + kEpochTicks;
}

}  // namespace

int64_t DeviceNowTicks() { return HostTicks() + ClockOffset(); }

// The host zone's distance from UTC at a device time, in 100 ns units (positive east of Greenwich).
int64_t LocalBiasAt(int64_t utcTicks) {
  time_t t = static_cast<time_t>((utcTicks - kEpochTicks) / kTicksPerSecond);
  struct tm tmv;
  if (!localtime_r(&t, &tmv)) return 0;
  return static_cast<int64_t>(tmv.tm_gmtoff) * kTicksPerSecond;
}

}  // namespace coredll

using namespace coredll;

extern "C" void GetSystemTime(LPSYSTEMTIME lpSystemTime) {
  if (!lpSystemTime) return;
  SystemTimeFromTicks(DeviceNowTicks(), *lpSystemTime);
}

extern "C" void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  if (!lpSystemTime) return;
  int64_t now = DeviceNowTicks();
  SystemTimeFromTicks(now + LocalBiasAt(now), *lpSystemTime);
}

extern "C" BOOL SetSystemTime(const SYSTEMTIME* lpSystemTime) {
  if (!lpSystemTime || !ValidSystemTime(*lpSystemTime, 1601, 30827)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return SetClockOffset(TicksFromSystemTime(*lpSystemTime) - HostTicks()) ? TRUE : FALSE;
}

extern "C" BOOL SetLocalTime(const SYSTEMTIME* lpSystemTime) {
  if (!lpSystemTime || !ValidSystemTime(*lpSystemTime, 1601, 30827)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The zone's bias at the wanted moment (summer or winter) decides; guessing with the local time
  // as if it were UTC and correcting once settles it except inside the hour a clock change skips.
  int64_t local = TicksFromSystemTime(*lpSystemTime);
  int64_t utc = local - LocalBiasAt(local);
  utc = local - LocalBiasAt(utc);
  return SetClockOffset(utc - HostTicks()) ? TRUE : FALSE;
}

extern "C" BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  if (!lpSystemTime || !lpFileTime || !ValidSystemTime(*lpSystemTime, 1601, 30827)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpFileTime = FileTimeOf(TicksFromSystemTime(*lpSystemTime));
  return TRUE;
}

extern "C" BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  if (!lpFileTime || !lpSystemTime || static_cast<uint64_t>(TicksOf(*lpFileTime)) > kMaxFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SystemTimeFromTicks(TicksOf(*lpFileTime), *lpSystemTime);
  return TRUE;
}

extern "C" BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime) {
  if (!lpFileTime || !lpLocalFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The zone's present bias applies to every time, as the platform documents.
  int64_t v = TicksOf(*lpFileTime) + LocalBiasAt(DeviceNowTicks());
  if (static_cast<uint64_t>(v) > kMaxFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpLocalFileTime = FileTimeOf(v);
  return TRUE;
}

extern "C" BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime) {
  if (!lpLocalFileTime || !lpFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int64_t v = TicksOf(*lpLocalFileTime) - LocalBiasAt(DeviceNowTicks());
  if (static_cast<uint64_t>(v) > kMaxFileTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpFileTime = FileTimeOf(v);
  return TRUE;
}

extern "C" LONG CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2) {
  if (!lpFileTime1 || !lpFileTime2) return 0;  // nothing to compare; no fault for a null record
  uint64_t a = static_cast<uint64_t>(TicksOf(*lpFileTime1)), b = static_cast<uint64_t>(TicksOf(*lpFileTime2));
  return a < b ? -1 : a > b ? 1 : 0;
}
