// Time and date strings of the device's locale: the default formats, the flags, format pictures,
// the buffer rules, refused arguments and the device clock as the time formatted when none is given.
#include <algorithm>
#include <string>

#include "qtest.h"
#include "systemtime_builder.h"
#include "windows.h"

namespace {

// Buffers are filled with this before a call, so a unit that still holds it was not written. It is
// not zero, so it can't pass for a terminator, and it appears in none of the expected texts.
constexpr WCHAR kSentinel = 0xCCCC;
constexpr DWORD kUntouched = 0xBEEF;  // a last error no call sets

class LocaleFormats : public qtest::DeviceTest {};

// Makes UTF-16 text printable in a failure message. Units from 0x80 up become '?', a character
// that no expected text contains, so a stray sentinel in the output still fails the comparison.
std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

enum Call { kTime, kDate };

// Both functions take the same parameters in the same order, so one table and the buffer tests
// below can drive either of them through this call.
int Format(Call call, LCID locale, DWORD flags, const SYSTEMTIME* st, const WCHAR* format, WCHAR* buffer, int cch) {
  return call == kTime ? GetTimeFormatW(locale, flags, st, format, buffer, cch)
                       : GetDateFormatW(locale, flags, st, format, buffer, cch);
}

// The 250 milliseconds must not show: the default time format gives "3:45:12 PM" for this value.
const SYSTEMTIME kAfternoon = St(2006, 9, 29, 15, 45, 12, 250);
// 29 September 2006 was a Friday; the day of the week given is wrong on purpose.
const SYSTEMTIME kFriday = St(2006, 9, 29, 15, 45, 12, 0, 2);

// One call with its complete outcome. The time is held by value, so each row can pass the address
// of its own copy.
struct Row {
  const char* name;
  Call call;
  LCID locale;
  DWORD flags;
  SYSTEMTIME st;
  const char16_t* format;    // null: the locale's own
  const char16_t* expected;  // null: the call fails and writes nothing
  // Counts UTF-16 units with the terminator: "3:45:12 PM" has 10 characters, so the call returns
  // 11. An empty picture therefore returns 1, which keeps it apart from the 0 of a failure.
  int ret;
  DWORD error;  // the last error after a failure; a success leaves it alone
};

constexpr LCID kSys = LOCALE_SYSTEM_DEFAULT;
constexpr DWORD kBadFlags = ERROR_INVALID_FLAGS;
constexpr DWORD kBadParam = ERROR_INVALID_PARAMETER;

// The rows don't depend on each other, so they can be added or reordered freely. When an expected
// text changes, its count must change with it: "Friday, September 29, 2006" is 26 characters,
// hence 27. The rows using kFriday also prove that the weekday is worked out from the date, since
// the stored weekday 2 would read as Tuesday.
const Row kRows[] = {
    // The locale's time format and its flags.
    {"default time", kTime, kSys, 0, kAfternoon, nullptr, u"3:45:12 PM", 11, 0},
    {"user default locale", kTime, LOCALE_USER_DEFAULT, 0, kAfternoon, nullptr, u"3:45:12 PM", 11, 0},
    {"English (United States)", kTime, 0x0409, 0, kAfternoon, nullptr, u"3:45:12 PM", 11, 0},
    {"no seconds", kTime, kSys, TIME_NOSECONDS, kAfternoon, nullptr, u"3:45 PM", 8, 0},
    {"no minutes or seconds", kTime, kSys, TIME_NOMINUTESORSECONDS, kAfternoon, nullptr, u"3 PM", 5, 0},
    {"no time marker", kTime, kSys, TIME_NOTIMEMARKER, kAfternoon, nullptr, u"3:45:12", 8, 0},
    {"24 hours keep the marker", kTime, kSys, TIME_FORCE24HOURFORMAT, kAfternoon, nullptr, u"15:45:12 PM", 12, 0},
    {"24 hours, no marker", kTime, kSys, TIME_FORCE24HOURFORMAT | TIME_NOTIMEMARKER, kAfternoon, nullptr,
     u"15:45:12", 9, 0},
    {"hour only", kTime, kSys, TIME_NOMINUTESORSECONDS | TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT, kAfternoon,
     nullptr, u"15", 3, 0},
    {"no user override", kTime, kSys, LOCALE_NOUSEROVERRIDE, kAfternoon, nullptr, u"3:45:12 PM", 11, 0},
    {"midnight is 12 AM", kTime, kSys, 0, St(2006, 9, 29, 0, 5, 9), nullptr, u"12:05:09 AM", 12, 0},
    {"noon is 12 PM", kTime, kSys, 0, St(2006, 9, 29, 12, 0, 0), nullptr, u"12:00:00 PM", 12, 0},
    {"the date half is not looked at", kTime, kSys, 0, St(0, 13, 40, 23, 59, 59, 999), nullptr, u"11:59:59 PM", 12,
     0},
    // Time pictures.
    {"two-digit fields, one-letter marker", kTime, kSys, 0, St(2006, 1, 1, 9, 5, 3), u"hh:mm:ss t", u"09:05:03 A",
     11, 0},
    {"one-digit fields", kTime, kSys, 0, St(2006, 1, 1, 9, 5, 3), u"H:m:s", u"9:5:3", 6, 0},
    {"24-hour picture", kTime, kSys, 0, kAfternoon, u"HH'h'mm", u"15h45", 6, 0},
    {"long runs read as two letters", kTime, kSys, 0, St(2006, 1, 1, 9, 5, 3), u"hhh:mmm:sss ttt", u"09:05:03 AM",
     12, 0},
    {"quoted text and apostrophes", kTime, kSys, 0, kAfternoon, u"'It''s' h 'o''clock'", u"It's 3 o'clock", 15, 0},
    {"two quotes outside quoted text", kTime, kSys, 0, kAfternoon, u"''h''", u"'3'", 4, 0},
    {"a quote left open runs to the end", kTime, kSys, 0, kAfternoon, u"h 'tt", u"3 tt", 5, 0},
    {"date letters are copied", kTime, kSys, 0, kAfternoon, u"d/M/y h", u"d/M/y 3", 8, 0},
    {"leading marker dropped with its separator", kTime, kSys, TIME_NOTIMEMARKER, kAfternoon, u"tt h:mm",
     u"3:45", 5, 0},
    {"a lone marker leaves its text", kTime, kSys, TIME_NOTIMEMARKER, kAfternoon, u"[tt]", u"[]", 3, 0},
    {"flags apply to a picture", kTime, kSys, TIME_NOSECONDS, kAfternoon, u"HH.mm.ss", u"15.45", 6, 0},
    {"empty picture", kTime, kSys, 0, kAfternoon, u"", u"", 1, 0},
    // Refused times, flags and locales.
    {"hour 24", kTime, kSys, 0, St(2006, 1, 1, 24), nullptr, nullptr, 0, kBadParam},
    {"minute 60", kTime, kSys, 0, St(2006, 1, 1, 0, 60), nullptr, nullptr, 0, kBadParam},
    {"second 60", kTime, kSys, 0, St(2006, 1, 1, 0, 0, 60), nullptr, nullptr, 0, kBadParam},
    {"1000 ms", kTime, kSys, 0, St(2006, 1, 1, 0, 0, 0, 1000), nullptr, nullptr, 0, kBadParam},
    {"unknown time flag", kTime, kSys, 0x10, kAfternoon, nullptr, nullptr, 0, kBadFlags},
    {"no user override with a picture", kTime, kSys, LOCALE_NOUSEROVERRIDE, kAfternoon, u"h", nullptr, 0, kBadFlags},
    {"a locale not installed", kTime, 0x0407, 0, kAfternoon, nullptr, nullptr, 0, kBadParam},

    // The locale's date formats.
    {"default date is short", kDate, kSys, 0, kFriday, nullptr, u"9/29/2006", 10, 0},
    {"short date", kDate, kSys, DATE_SHORTDATE, kFriday, nullptr, u"9/29/2006", 10, 0},
    {"long date", kDate, kSys, DATE_LONGDATE, kFriday, nullptr, u"Friday, September 29, 2006", 27, 0},
    {"long date keeps two day digits", kDate, 0x0409, DATE_LONGDATE, St(2006, 9, 3), nullptr,
     u"Sunday, September 03, 2006", 27, 0},
    {"leap day", kDate, kSys, DATE_LONGDATE, St(2004, 2, 29), nullptr, u"Sunday, February 29, 2004", 26, 0},
    {"first day of the calendar", kDate, kSys, DATE_LONGDATE, St(1601, 1, 1), nullptr, u"Monday, January 01, 1601",
     25, 0},
    {"year and month", kDate, kSys, DATE_YEARMONTH, kFriday, nullptr, u"September, 2006", 16, 0},
    {"the time of day is not looked at", kDate, kSys, 0, St(2006, 12, 31, 99, 99, 99, 9999), nullptr,
     u"12/31/2006", 11, 0},
    // Date pictures.
    {"abbreviations", kDate, kSys, 0, kFriday, u"ddd MMM d yy", u"Fri Sep 29 06", 14, 0},
    {"leading zeros", kDate, kSys, 0, St(2006, 1, 5), u"dd/MM/yy", u"05/01/06", 9, 0},
    {"no leading zeros", kDate, kSys, 0, St(2006, 1, 5), u"d/M/y", u"5/1/6", 6, 0},
    {"one-letter year of a two-digit year", kDate, kSys, 0, St(1999, 12, 31), u"y", u"99", 3, 0},
    {"five-letter year is the whole year", kDate, kSys, 0, kFriday, u"yyyyy|yyy", u"2006|2006", 10, 0},
    {"long runs read as names", kDate, kSys, 0, kFriday, u"dddddd MMMMM", u"Friday September", 17, 0},
    {"era", kDate, kSys, 0, kFriday, u"gg yyyy", u"A.D. 2006", 10, 0},
    {"quoted text", kDate, kSys, 0, kFriday, u"'Day' d 'of' MMMM", u"Day 29 of September", 20, 0},
    {"time letters are copied", kDate, kSys, 0, kFriday, u"h:mm tt d", u"h:mm tt 29", 11, 0},
    // Refused dates, flags and locales.
    {"a picture with the short date", kDate, kSys, DATE_SHORTDATE, kFriday, u"d", nullptr, 0, kBadFlags},
    {"a picture with the long date", kDate, kSys, DATE_LONGDATE, kFriday, u"d", nullptr, 0, kBadFlags},
    {"short and long together", kDate, kSys, DATE_SHORTDATE | DATE_LONGDATE, kFriday, nullptr, nullptr, 0,
     kBadFlags},
    {"unknown date flag", kDate, kSys, 0x40, kFriday, nullptr, nullptr, 0, kBadFlags},
    {"February 29 of a common year", kDate, kSys, 0, St(2005, 2, 29), nullptr, nullptr, 0, kBadParam},
    {"month 0", kDate, kSys, 0, St(2006, 0, 1), nullptr, nullptr, 0, kBadParam},
    {"day 32", kDate, kSys, 0, St(2006, 1, 32), nullptr, nullptr, 0, kBadParam},
    {"before 1601", kDate, kSys, 0, St(1600, 12, 31), nullptr, nullptr, 0, kBadParam},
    {"a locale not installed", kDate, 0x040C, 0, kFriday, nullptr, nullptr, 0, kBadParam},
};

// Each row checks four things: the return value, the text with its terminator, the last error, and
// that nothing beyond the text was touched.
TEST_F(LocaleFormats, ConformanceTable) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(std::string(r.call == kTime ? "time: " : "date: ") + r.name);
    WCHAR buffer[64];
    // All 64 units are filled although the call is told of only 40, so the last 24 also catch a
    // write beyond the stated size.
    std::fill(std::begin(buffer), std::end(buffer), kSentinel);
    // Set anew for each row: a success has to leave this value in place, and a failure has to
    // replace it with the row's error.
    SetLastError(kUntouched);
    // The longest expected result takes 27 units, so no row can fail merely because 40 is too
    // small.
    int got = Format(r.call, r.locale, r.flags, &r.st, r.format, buffer, 40);
    EXPECT_EQ(got, r.ret);
    // Stays 0 for a failing row, so the check at the end of the loop then covers the whole buffer.
    size_t written = 0;
    if (r.expected) {
      std::u16string want(r.expected);
      written = want.size() + 1;
      // The search for the terminator stops at 40 units, so output without one is compared as a
      // long wrong text instead of being read past the array.
      EXPECT_EQ(Narrow(std::u16string(buffer, std::find(buffer, buffer + 40, 0))), Narrow(want));
      EXPECT_EQ(buffer[want.size()], 0);
      EXPECT_EQ(GetLastError(), kUntouched);
    } else {
      EXPECT_EQ(GetLastError(), r.error);
    }
    // For the expected text "15", written is 3 and units 3 to 63 must still hold the sentinel.
    // This also rules out using the rest of the caller's buffer as scratch space.
    EXPECT_TRUE(std::all_of(buffer + written, std::end(buffer), [](WCHAR c) { return c == kSentinel; }))
        << "written past the text";
  }
}

// ---- Buffer rules ----

TEST_F(LocaleFormats, SizeQueryCountsTheTerminatorAndWritesNothing) {
  for (Call call : {kTime, kDate}) {
    SCOPED_TRACE(call == kTime ? "time" : "date");
    DWORD flags = call == kTime ? 0 : DATE_LONGDATE;
    // "3:45:12 PM" is 10 units and the long date 26, each plus the terminator.
    int want = call == kTime ? 11 : 27;
    EXPECT_EQ(Format(call, kSys, flags, &kFriday, nullptr, nullptr, 0), want);
    // Shorter than either text, so the second query must go by the size of 0 and not by the
    // pointer being present.
    WCHAR buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), kSentinel);
    EXPECT_EQ(Format(call, kSys, flags, &kFriday, nullptr, buffer, 0), want);
    EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](WCHAR c) { return c == kSentinel; }));
  }
}

TEST_F(LocaleFormats, BufferOneShortFailsUntouchedAndAnExactFitSucceeds) {
  for (Call call : {kTime, kDate}) {
    SCOPED_TRACE(call == kTime ? "time" : "date");
    DWORD flags = call == kTime ? 0 : DATE_LONGDATE;
    int need = Format(call, kSys, flags, &kFriday, nullptr, nullptr, 0);
    // With a need of 1, need - 1 would be 0 and the call below would be a size query instead of a
    // buffer that is too short.
    ASSERT_GT(need, 1);
    WCHAR buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), kSentinel);
    SetLastError(0);
    // For the time this passes 10: enough for the characters but not for the terminator. The call
    // must fail without leaving a truncated text behind.
    EXPECT_EQ(Format(call, kSys, flags, &kFriday, nullptr, buffer, need - 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](WCHAR c) { return c == kSentinel; }));

    // The failed call left the buffer full of sentinels, so it needs no refill. After this call
    // unit need - 1 is the terminator and unit need, 11 for the time, must be untouched.
    EXPECT_EQ(Format(call, kSys, flags, &kFriday, nullptr, buffer, need), need);
    EXPECT_EQ(buffer[need - 1], 0);
    EXPECT_EQ(buffer[need], kSentinel);
  }
}

TEST_F(LocaleFormats, MissingBufferOrNegativeSizeIsRefused) {
  for (Call call : {kTime, kDate}) {
    SCOPED_TRACE(call == kTime ? "time" : "date");
    SetLastError(0);
    // A null buffer is accepted only along with size 0, as a query; with a size of 20 it is an
    // error.
    EXPECT_EQ(Format(call, kSys, 0, &kFriday, nullptr, nullptr, 20), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    WCHAR buffer[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
    // Cleared again so that the error of the previous call can't satisfy the next check.
    SetLastError(0);
    EXPECT_EQ(Format(call, kSys, 0, &kFriday, nullptr, buffer, -1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(buffer[0], kSentinel);
  }
}

// ---- The device clock ----

TEST_F(LocaleFormats, NoTimeGivenMeansTheDeviceClock) {
  SYSTEMTIME set = St(2006, 9, 29, 15, 45, 12);
  ASSERT_TRUE(SetLocalTime(&set));
  SYSTEMTIME now;
  GetLocalTime(&now);
  ASSERT_EQ(now.wYear, 2006);  // the clock was moved, not the host's time read

  WCHAR buffer[64];
  // Seconds are left out so that the result doesn't depend on how long the test takes: from
  // 15:45:12 the minute stays the same for another 47 seconds.
  int n = GetTimeFormatW(kSys, TIME_NOSECONDS, nullptr, nullptr, buffer, 64);
  // n counts the terminator, so the text is n - 1 units long. A failed call gives 0 and an empty
  // string here, where 0 - 1 would become a huge length.
  EXPECT_EQ(Narrow(std::u16string(buffer, n > 0 ? n - 1 : 0)), "3:45 PM");
  n = GetDateFormatW(kSys, DATE_LONGDATE, nullptr, nullptr, buffer, 64);
  EXPECT_EQ(Narrow(std::u16string(buffer, n > 0 ? n - 1 : 0)), "Friday, September 29, 2006");
}

// The editor writes the time, a space and the long date into one buffer of 260 units.
TEST_F(LocaleFormats, TimeAndLongDateComposeInOneBuffer) {
  WCHAR buffer[260];
  int n = GetTimeFormatW(kSys, 0, &kFriday, nullptr, buffer, 260);
  // Must stop the test on a mismatch, because the next line writes at n - 1, which would lie
  // before the buffer if n were 0.
  ASSERT_EQ(n, 11);
  // Replaces the terminator at index 10 with the space, so the date can start at index 11 with 249
  // units left.
  buffer[n - 1] = u' ';
  ASSERT_EQ(GetDateFormatW(kSys, DATE_LONGDATE, &kFriday, nullptr, buffer + n, 260 - n), 27);
  // Reads up to the first zero, which is now the one written by the date call, at index 37: 10
  // units of time, one space and 26 of date.
  EXPECT_EQ(Narrow(buffer), "3:45:12 PM Friday, September 29, 2006");
}

}  // namespace
