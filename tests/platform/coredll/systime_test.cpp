// Time: SYSTEMTIME and FILETIME conversions, the device clock, the local zone, OLE Automation dates
// and BSTRs, and CeOidGetInfo.
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "objbase.h"
#include "qtest.h"
#include "systemtime_builder.h"
#include "windows.h"

namespace {

// Checks the time, date, BSTR and object-store calls against tables of known values and against
// each other. Conversions are run forward and back, with a FILETIME compared as one 64-bit number
// through Ticks and a SYSTEMTIME as one line of text through Text. Output records are often filled
// with a marker before a call, so a refused call that still writes, or a successful one that skips
// a field, shows up. Tests that depend on local time hold a ZoneScope for their whole body,
// because the zone is process-wide state.
class Time : public qtest::DeviceTest {};

// The high half is widened before the shift; shifting a 32-bit DWORD by 32 would be undefined.
uint64_t Ticks(const FILETIME& ft) { return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }
FILETIME Ft(uint64_t v) { return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)}; }

// Prints every field, so one comparison covers the whole record and a failure shows both sides.
// Even with all eight WORDs at 65535 the text takes 51 characters, which fits the buffer.
std::string Text(const SYSTEMTIME& st) {
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u.%03u dow %u", st.wYear, st.wMonth, st.wDay, st.wHour,
           st.wMinute, st.wSecond, st.wMilliseconds, st.wDayOfWeek);
  return buffer;
}

// Sets the host zone for one test (the device's local zone is the host's).
class ZoneScope {
 public:
  explicit ZoneScope(const char* tz) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    // Copied before setenv runs, because the pointer from getenv may no longer be valid once the
    // variable changes.
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    // Makes the C library take up the new TZ now; the destructor does the same after restoring it.
    tzset();
  }
  ~ZoneScope() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // Tells an unset TZ from an empty one, so that the destructor removes the variable instead of
  // leaving it empty.
  bool had_ = false;
  std::string old_;
};

// ---- SYSTEMTIME and FILETIME ----

struct KnownTime {
  SYSTEMTIME st;
  // Units of 100 ns since 1601-01-01. For 1970 that is 134774 days * 86400 s * 10000000 =
  // 116444736000000000.
  uint64_t ticks;
  // Expected weekday, 0 for Sunday. It is kept apart from st, whose own weekday stays 0, to show
  // that the conversion back computes it.
  WORD dayOfWeek;
};
const KnownTime kKnown[] = {
    {St(1601, 1, 1), 0, 1},
    {St(1970, 1, 1), 116444736000000000ULL, 4},
    {St(2000, 2, 29, 23, 59, 59, 999), 125963423999990000ULL, 2},
    {St(2006, 9, 29, 12, 0, 0), 128040048000000000ULL, 5},
    {St(30827, 12, 31, 23, 59, 59, 999), 0x7FFF35F4F06C58F0ULL, 5},
};

TEST_F(Time, KnownDatesConvertBothWays) {
  for (const KnownTime& k : kKnown) {
    SCOPED_TRACE(Text(k.st));
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&k.st, &ft));
    EXPECT_EQ(Ticks(ft), k.ticks);
    SYSTEMTIME back;
    memset(&back, 0xCD, sizeof back);
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    SYSTEMTIME want = k.st;
    want.wDayOfWeek = k.dayOfWeek;
    EXPECT_EQ(Text(back), Text(want));
  }
}

TEST_F(Time, AnyFileTimeSurvivesTheRoundTripToTheMillisecond) {
  uint64_t v = 88172645463325252ULL;
  for (int i = 0; i < 20000; ++i) {
    // A xorshift generator with a fixed start value: the sequence is the same on every run, so a
    // failure can be repeated.
    v ^= v << 13, v ^= v >> 7, v ^= v << 17;
    // Clears the top bit, which FileTimeToSystemTime refuses, and rounds down to whole
    // milliseconds (10000 ticks), the finest step a SYSTEMTIME holds: 12345678 becomes 12340000.
    uint64_t ticks = (v & 0x7FFFFFFFFFFFFFFFULL) / 10000 * 10000;
    SYSTEMTIME st;
    FILETIME ft = Ft(ticks), back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &st)) << ticks;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &back)) << ticks;
    ASSERT_EQ(Ticks(back), ticks) << Text(st);
  }
}

struct BadTime {
  const char* what;
  SYSTEMTIME st;
  bool fineAsDate;  // a DATE has other limits: years 100 to 9999, milliseconds ignored
};
const BadTime kBadTimes[] = {
    {"month 0", St(2006, 0, 1), false},
    {"month 13", St(2006, 13, 1), false},
    {"day 0", St(2006, 1, 0), false},
    {"April 31", St(2006, 4, 31), false},
    {"1900 is no leap year", St(1900, 2, 29), false},
    {"February 30", St(2004, 2, 30), false},
    {"hour 24", St(2006, 1, 1, 24), false},
    {"minute 60", St(2006, 1, 1, 0, 60), false},
    {"second 60", St(2006, 1, 1, 0, 0, 60), false},
    {"1000 ms", St(2006, 1, 1, 0, 0, 0, 1000), true},
    {"before 1601", St(1600, 12, 31, 23, 59, 59), true},
    {"after 30827", St(30828, 1, 1), false},
};

TEST_F(Time, InvalidSystemTimesAreRefusedAndChangeNothing) {
  for (const BadTime& b : kBadTimes) {
    SCOPED_TRACE(b.what);
    FILETIME ft{0x5E5E5E5E, 0x5E5E5E5E};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&b.st, &ft));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Ticks(ft), 0x5E5E5E5E5E5E5E5EULL);
    // Cleared again, or the error left by the previous call would satisfy the next check.
    SetLastError(0);
    EXPECT_FALSE(SetSystemTime(&b.st));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    DATE date = 7.0;
    EXPECT_EQ(SystemTimeToVariantTime(const_cast<SYSTEMTIME*>(&b.st), &date) != FALSE, b.fineAsDate) << "as a DATE";
    // A refused conversion must leave the 7.0 in place; an accepted one overwrites it, so it is
    // not checked here.
    if (!b.fineAsDate) { EXPECT_EQ(date, 7.0); }
  }
  // The day of the week given is no reason to refuse: it is ignored.
  SYSTEMTIME odd = St(2006, 9, 29);
  odd.wDayOfWeek = 9;
  FILETIME ft;
  EXPECT_TRUE(SystemTimeToFileTime(&odd, &ft));
  // A FILETIME with the top bit set has no SYSTEMTIME.
  SYSTEMTIME st = St(1, 1, 1);
  FILETIME top = Ft(0x8000000000000000ULL);
  EXPECT_FALSE(FileTimeToSystemTime(&top, &st));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(st.wYear, 1);
}

// The row with 0x7FFFFFFFFFFFFFFF and 0x8000000000000000 catches a signed comparison, which would
// see the second value as negative and reverse the result.
TEST_F(Time, CompareFileTimeOrdersTheWholeValue) {
  struct Row {
    uint64_t a, b;
    LONG want;
  } rows[] = {{0, 0, 0},
              {1, 2, -1},
              {2, 1, 1},
              {0x100000000ULL, 0xFFFFFFFFULL, 1},  // the high word decides first
              {0x7FFFFFFFFFFFFFFFULL, 0x8000000000000000ULL, -1},
              {0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFFULL, 0}};
  for (const Row& r : rows) {
    FILETIME a = Ft(r.a), b = Ft(r.b);
    EXPECT_EQ(CompareFileTime(&a, &b), r.want) << r.a << " vs " << r.b;
  }
}

// ---- The local zone ----

TEST_F(Time, LocalFileTimesFollowTheHostZone) {
  // POSIX zone strings count hours west of UTC as positive, hence the minus sign for a zone to the
  // east.
  ZoneScope zone("QST-3");  // three hours east of UTC, no summer time
  FILETIME utc = Ft(128039472000000000ULL), local{}, back{};
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  EXPECT_EQ(Ticks(local) - Ticks(utc), 3ULL * 3600 * 10000000);
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
  EXPECT_EQ(Ticks(back), Ticks(utc));
  EXPECT_FALSE(FileTimeToLocalFileTime(nullptr, &local));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// ---- The device clock ----

TEST_F(Time, SettingTheClockMovesTheDeviceOnly) {
  time_t hostBefore = time(nullptr);
  SYSTEMTIME set = St(2006, 9, 29, 12, 0, 0);
  ASSERT_TRUE(SetSystemTime(&set));
  SYSTEMTIME now;
  GetSystemTime(&now);
  FILETIME a, b;
  ASSERT_TRUE(SystemTimeToFileTime(&set, &a));
  ASSERT_TRUE(SystemTimeToFileTime(&now, &b));
  // It runs on from the time set (not backwards, and not from the host's time).
  EXPECT_GE(Ticks(b), Ticks(a));
  // The hour leaves room for a slow run. The subtraction is unsigned, so a clock that went
  // backwards would wrap to a huge value and fail here too.
  EXPECT_LT(Ticks(b) - Ticks(a), 3600ULL * 10000000);
  EXPECT_EQ(now.wDayOfWeek, 5);
  EXPECT_GE(time(nullptr), hostBefore);  // the host's clock is untouched

  // Every process of the device reads the same clock; a child's setting reaches the parent.
  pid_t pid = fork();
  // The child reports through its exit code, since a failed expectation in its own memory would
  // never reach the parent. _exit also keeps it from running the parent's test cleanup.
  if (pid == 0) {
    SYSTEMTIME child;
    GetSystemTime(&child);
    SYSTEMTIME later = St(2010, 1, 2, 3, 4, 5);
    _exit(child.wYear == 2006 && SetSystemTime(&later) ? 0 : 1);
  }
  int status = 0;
  // Waiting first ensures that the child's setting is done before the parent reads the clock
  // again.
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  GetSystemTime(&now);
  EXPECT_EQ(now.wYear, 2010);
  EXPECT_EQ(now.wMonth, 1);
  EXPECT_EQ(now.wDay, 2);
}

TEST_F(Time, SetLocalTimeThenGetLocalTime) {
  ZoneScope zone("QST-3");
  // 01:30 on the 29th less three hours is 22:30 UTC on the 28th, so both the day and the weekday
  // differ between the two readings.
  SYSTEMTIME set = St(2006, 9, 29, 1, 30, 0);
  ASSERT_TRUE(SetLocalTime(&set));
  SYSTEMTIME local, utc;
  GetLocalTime(&local);
  GetSystemTime(&utc);
  EXPECT_EQ(local.wYear, 2006);
  EXPECT_EQ(local.wMonth, 9);
  EXPECT_EQ(local.wDay, 29);
  EXPECT_EQ(local.wHour, 1);
  EXPECT_EQ(local.wDayOfWeek, 5);
  // Three hours behind, UTC is still the day before.
  EXPECT_EQ(utc.wDay, 28);
  EXPECT_EQ(utc.wHour, 22);
  EXPECT_EQ(utc.wDayOfWeek, 4);
  SYSTEMTIME bad = St(2006, 2, 29);
  EXPECT_FALSE(SetLocalTime(&bad));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Time, ADamagedClockFileIsTheHostsTime) {
  qtest::WriteHostFile(device.root() + "/.device/clock", "not a number");
  SYSTEMTIME now;
  GetSystemTime(&now);
  time_t host = time(nullptr);
  struct tm tmv;
  gmtime_r(&host, &tmv);
  // tm_year counts from 1900. Only the year is compared, so the moment between the two clock
  // readings hardly matters.
  EXPECT_EQ(now.wYear, tmv.tm_year + 1900);
}

// ---- OLE Automation dates ----

struct DateRow {
  SYSTEMTIME st;
  // Days since 1899-12-30, with the time of day as the fraction: 18:00 on 1970-01-01 is 25569 +
  // 18/24 = 25569.75.
  double date;
};
const DateRow kDates[] = {
    {St(1899, 12, 30), 0.0},
    {St(2006, 9, 29, 12, 0, 0), 38989.5},
    {St(1899, 12, 29, 6, 0, 0), -1.25},  // before day 0 the fraction still counts forward
    {St(1900, 1, 1), 2.0},
    {St(100, 1, 1), -657434.0},
    {St(9999, 12, 31), 2958465.0},
    {St(1970, 1, 1, 18, 0, 0), 25569.75},
};

TEST_F(Time, SystemTimeToVariantTimeOfKnownDates) {
  for (const DateRow& row : kDates) {
    SCOPED_TRACE(Text(row.st));
    DATE date = 99.0;
    SYSTEMTIME st = row.st;
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &date));
    EXPECT_DOUBLE_EQ(date, row.date);
    SYSTEMTIME back;
    memset(&back, 0xCD, sizeof back);
    ASSERT_TRUE(VariantTimeToSystemTime(row.date, &back));
    // The rows carry no weekday, so the computed one is dropped before comparing.
    back.wDayOfWeek = 0;
    EXPECT_EQ(Text(back), Text(row.st));
  }
  SYSTEMTIME withMs = St(2006, 9, 29, 12, 0, 0, 999);  // milliseconds are ignored
  DATE date = 0;
  ASSERT_TRUE(SystemTimeToVariantTime(&withMs, &date));
  EXPECT_DOUBLE_EQ(date, 38989.5);
  SYSTEMTIME early = St(99, 12, 31), late = St(10000, 1, 1);
  EXPECT_FALSE(SystemTimeToVariantTime(&early, &date));
  EXPECT_FALSE(SystemTimeToVariantTime(&late, &date));
}

TEST_F(Time, VariantTimeToSystemTimeRoundsToTheSecondAndKeepsItsRange) {
  SYSTEMTIME st;
  ASSERT_TRUE(VariantTimeToSystemTime(38989.5, &st));
  EXPECT_EQ(st.wDayOfWeek, 5);
  // 0.999999999 of a day is 86399.9999 seconds, which rounds to 86400 and must carry into the next
  // date rather than give hour 24.
  ASSERT_TRUE(VariantTimeToSystemTime(0.999999999, &st));  // a hair before midnight is midnight
  EXPECT_EQ(Text(st), "1899-12-31 00:00:00.000 dow 0");
  ASSERT_TRUE(VariantTimeToSystemTime(-0.25, &st));  // between -1 and 0: day 0, 6 in the morning
  EXPECT_EQ(st.wDay, 30);
  EXPECT_EQ(st.wHour, 6);
  SYSTEMTIME untouched = St(1, 2, 3);
  // The first two lie one day outside the limits, -657434 (year 100) and 2958465 (end of 9999).
  // NaN compares false with everything, so a check that only asks "too small or too large" would
  // let it through.
  for (double bad : {-657435.0, 2958466.0, double(NAN), double(INFINITY)}) {
    st = untouched;
    EXPECT_FALSE(VariantTimeToSystemTime(bad, &st)) << bad;
    EXPECT_EQ(Text(st), Text(untouched));
  }
}

// ---- BSTR ----

TEST_F(Time, BstrsCarryTheirLengthBeforeTheText) {
  BSTR s = SysAllocString(TEXT("abc"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  DWORD prefix;
  // The byte count sits in the four bytes just before the pointer that the caller holds.
  memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 6u);  // bytes, without the terminator
  EXPECT_EQ(std::u16string(s), TEXT("abc"));
  SysFreeString(s);

  const WCHAR withZero[] = {u'a', 0, u'b', u'c'};
  // Takes three of the four characters, so the 0 expected at index 3 also proves that the 'c' was
  // not copied.
  BSTR counted = SysAllocStringLen(withZero, 3);
  ASSERT_NE(counted, nullptr);
  EXPECT_EQ(SysStringLen(counted), 3u);  // an inner 0 is text like any other
  EXPECT_EQ(counted[2], u'b');
  EXPECT_EQ(counted[3], 0);  // and one follows the text
  SysFreeString(counted);

  // With no source text, the call still allocates the requested length and terminates it; the four
  // characters themselves are not checked.
  BSTR blank = SysAllocStringLen(nullptr, 4);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(SysStringLen(blank), 4u);
  EXPECT_EQ(blank[4], 0);
  SysFreeString(blank);

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
  // In 32-bit arithmetic, 0xFFFFFFFF characters of 2 bytes plus prefix and terminator would wrap
  // round to just 4 bytes.
  EXPECT_EQ(SysAllocStringLen(TEXT("x"), 0xFFFFFFFFu), nullptr);  // no overflowing allocation
}

// ---- The object store ----

TEST_F(Time, CeOidGetInfoKnowsNoIdentifier) {
  CEOIDINFO info;
  memset(&info, 0xAB, sizeof info);
  for (CEOID oid : {CEOID{0}, CEOID{0x8000}, CEOID{0xFFFFFFFF}}) {
    SetLastError(0);
    EXPECT_FALSE(CeOidGetInfo(oid, &info)) << oid;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(info.wObjType, 0xABAB) << "the record is left alone";
  }
  // The same identifier gave ERROR_INVALID_HANDLE above, so this shows that a null record is
  // reported ahead of an unknown identifier.
  EXPECT_FALSE(CeOidGetInfo(0x8000, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
