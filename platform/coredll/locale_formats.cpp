// Time and date strings of the device's locale: GetTimeFormatW and GetDateFormatW.
//
//   Locale       the one locale the device has (English, United States): names and default pictures
//   Pictures     a format picture split into fields and literal text
//   Rendering    fields filled from a SYSTEMTIME; the separators of fields a flag leaves out
//   Calls        argument checks, the size query and the copy out
//
// The device profiles carry no locale, so every device speaks English (United States); the system
// default, the user default, the neutral locale and 0x0409 all name it, any other locale is not installed.
#include <string>
#include <vector>

#include "internal.h"
#include "systime.h"
#include "windows.h"

namespace coredll {
namespace {

// ---- Locale ----

constexpr LCID kEnglishUnitedStates = 0x0409;

const char16_t* const kDayNames[7] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                      u"Thursday", u"Friday", u"Saturday"};
const char16_t* const kDayAbbreviations[7] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
const char16_t* const kMonthNames[12] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                         u"July",    u"August",   u"September", u"October", u"November", u"December"};
const char16_t* const kMonthAbbreviations[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                 u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
const char16_t kMorning[] = u"AM";
const char16_t kAfternoon[] = u"PM";
const char16_t kEra[] = u"A.D.";

const char16_t kTimePicture[] = u"h:mm:ss tt";
// The long date shows the day with two digits, as the device does.
const char16_t kLongDatePicture[] = u"dddd, MMMM dd, yyyy";
const char16_t kShortDatePicture[] = u"M/d/yyyy";
const char16_t kYearMonthPicture[] = u"MMMM, yyyy";

bool KnownLocale(LCID locale) {
  return locale == LOCALE_SYSTEM_DEFAULT || locale == LOCALE_USER_DEFAULT || locale == LOCALE_NEUTRAL ||
         locale == kEnglishUnitedStates;
}

// ---- Pictures ----

// One field (a run of one picture letter) or a stretch of literal text (letter 0).
struct Piece {
  char16_t letter = 0;
  int count = 0;
  std::u16string text;
};

bool IsFieldLetter(char16_t c, const char16_t* letters) {
  for (; *letters; ++letters)
    if (*letters == c) return true;
  return false;
}

void AddLiteral(std::vector<Piece>& pieces, char16_t c) {
  if (pieces.empty() || pieces.back().letter != 0) pieces.push_back(Piece{});
  pieces.back().text.push_back(c);
}

// Splits a picture. Text in single quotes is literal, and two quotes in a row stand for one quote
// inside or outside quoted text; a quote left open runs to the end. Characters that are no field
// letter of this kind of picture are copied as they stand.
std::vector<Piece> ParsePicture(const WCHAR* picture, const char16_t* letters) {
  std::vector<Piece> pieces;
  for (const WCHAR* p = picture; *p;) {
    char16_t c = *p;
    if (c == u'\'') {
      if (p[1] == u'\'') {
        AddLiteral(pieces, u'\'');
        p += 2;
        continue;
      }
      for (++p; *p; ++p) {
        if (*p == u'\'') {
          if (p[1] != u'\'') {
            ++p;
            break;
          }
          ++p;
        }
        AddLiteral(pieces, *p);
      }
      continue;
    }
    if (IsFieldLetter(c, letters)) {
      int count = 0;
      while (*p == c) ++p, ++count;
      pieces.push_back(Piece{c, count, {}});
      continue;
    }
    AddLiteral(pieces, c);
    ++p;
  }
  return pieces;
}

// ---- Rendering ----

void AppendNumber(std::u16string& out, unsigned value, int minDigits) {
  char16_t digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = n; i < minDigits; ++i) out.push_back(u'0');
  while (n > 0) out.push_back(digits[--n]);
}

// A field a flag leaves out takes the separator before it with it (the one after it when no field
// precedes it), so "h:mm:ss tt" without seconds reads "3:45 PM", not "3:45: PM".
void DropFields(std::vector<Piece>& pieces, const std::vector<bool>& dropField) {
  const size_t n = pieces.size();
  std::vector<bool> drop(n, false), fieldAfter(n + 1, false);
  for (size_t i = n; i-- > 0;) fieldAfter[i] = fieldAfter[i + 1] || pieces[i].letter != 0;
  bool fieldBefore = false;
  for (size_t i = 0; i < n; ++i) {
    if (pieces[i].letter == 0) continue;
    if (dropField[i]) {
      drop[i] = true;
      if (fieldBefore && pieces[i - 1].letter == 0)
        drop[i - 1] = true;
      else if (!fieldBefore && i + 1 < n && pieces[i + 1].letter == 0 && fieldAfter[i + 2])
        drop[i + 1] = true;
    }
    fieldBefore = true;
  }
  std::vector<Piece> kept;
  for (size_t i = 0; i < n; ++i)
    if (!drop[i]) kept.push_back(std::move(pieces[i]));
  pieces = std::move(kept);
}

std::u16string RenderTime(const WCHAR* picture, const SYSTEMTIME& st, DWORD flags) {
  std::vector<Piece> pieces = ParsePicture(picture, u"hHmst");
  std::vector<bool> dropField(pieces.size(), false);
  for (size_t i = 0; i < pieces.size(); ++i) {
    char16_t l = pieces[i].letter;
    dropField[i] = ((flags & TIME_NOMINUTESORSECONDS) && (l == u'm' || l == u's')) ||
                   ((flags & TIME_NOSECONDS) && l == u's') || ((flags & TIME_NOTIMEMARKER) && l == u't');
  }
  DropFields(pieces, dropField);

  const bool twentyFour = (flags & TIME_FORCE24HOURFORMAT) != 0;
  const char16_t* marker = st.wHour < 12 ? kMorning : kAfternoon;
  std::u16string out;
  for (const Piece& piece : pieces) {
    int width = piece.count >= 2 ? 2 : 1;  // longer runs read as the two-letter form
    switch (piece.letter) {
      case 0:
        out += piece.text;
        break;
      case u'h':
        AppendNumber(out, twentyFour ? st.wHour : (st.wHour % 12 == 0 ? 12u : st.wHour % 12u), width);
        break;
      case u'H':
        AppendNumber(out, st.wHour, width);
        break;
      case u'm':
        AppendNumber(out, st.wMinute, width);
        break;
      case u's':
        AppendNumber(out, st.wSecond, width);
        break;
      case u't':
        if (width == 1)
          out.push_back(marker[0]);
        else
          out += marker;
        break;
    }
  }
  return out;
}

std::u16string RenderDate(const WCHAR* picture, const SYSTEMTIME& st) {
  // The day of the week comes from the date itself: the caller's wDayOfWeek is not trusted.
  SYSTEMTIME date = st;
  FillDate(DayNumber(st), date);
  std::u16string out;
  for (const Piece& piece : ParsePicture(picture, u"dMyg")) {
    switch (piece.letter) {
      case 0:
        out += piece.text;
        break;
      case u'd':
        if (piece.count <= 2)
          AppendNumber(out, date.wDay, piece.count);
        else
          out += piece.count == 3 ? kDayAbbreviations[date.wDayOfWeek] : kDayNames[date.wDayOfWeek];
        break;
      case u'M':
        if (piece.count <= 2)
          AppendNumber(out, date.wMonth, piece.count);
        else
          out += piece.count == 3 ? kMonthAbbreviations[date.wMonth - 1] : kMonthNames[date.wMonth - 1];
        break;
      case u'y':
        // y: the last two digits without a leading zero; yy: with it; three or more: the whole year.
        if (piece.count <= 2)
          AppendNumber(out, date.wYear % 100u, piece.count);
        else
          AppendNumber(out, date.wYear, 1);
        break;
      case u'g':
        out += kEra;
        break;
    }
  }
  return out;
}

// ---- Calls ----

bool ValidOutput(LPWSTR buffer, int cch) { return cch >= 0 && (cch == 0 || buffer != nullptr); }

// The size query, the too-small buffer and the copy with its terminator, shared by both calls.
int CopyOut(const std::u16string& text, LPWSTR buffer, int cch) {
  int needed = static_cast<int>(text.size()) + 1;
  if (cch == 0) return needed;
  if (cch < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  return needed;
}

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace
}  // namespace coredll

using namespace coredll;

extern "C" int GetTimeFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCWSTR lpFormat,
                              LPWSTR lpTimeStr, int cchTime) {
  if (!ValidOutput(lpTimeStr, cchTime) || !KnownLocale(Locale)) return Fail(ERROR_INVALID_PARAMETER);
  const DWORD known = TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT |
                      LOCALE_NOUSEROVERRIDE;
  if ((dwFlags & ~known) != 0 || (lpFormat && (dwFlags & LOCALE_NOUSEROVERRIDE)))
    return Fail(ERROR_INVALID_FLAGS);
  SYSTEMTIME now;
  if (!lpTime) {
    GetLocalTime(&now);
    lpTime = &now;
  } else if (lpTime->wHour > 23 || lpTime->wMinute > 59 || lpTime->wSecond > 59 || lpTime->wMilliseconds > 999) {
    return Fail(ERROR_INVALID_PARAMETER);  // the date half is not looked at
  }
  return CopyOut(RenderTime(lpFormat ? lpFormat : kTimePicture, *lpTime, dwFlags), lpTimeStr, cchTime);
}

extern "C" int GetDateFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCWSTR lpFormat,
                              LPWSTR lpDateStr, int cchDate) {
  if (!ValidOutput(lpDateStr, cchDate) || !KnownLocale(Locale)) return Fail(ERROR_INVALID_PARAMETER);
  // A picture of the caller's own takes no flags at all; without one, at most one of the three formats.
  // The Gregorian calendar has no alternative, so DATE_USE_ALT_CALENDAR changes nothing.
  const DWORD known = DATE_SHORTDATE | DATE_LONGDATE | DATE_YEARMONTH | DATE_USE_ALT_CALENDAR | LOCALE_NOUSEROVERRIDE;
  const DWORD formats = dwFlags & (DATE_SHORTDATE | DATE_LONGDATE | DATE_YEARMONTH);
  if ((dwFlags & ~known) != 0 || (lpFormat && dwFlags != 0) || (formats & (formats - 1)) != 0)
    return Fail(ERROR_INVALID_FLAGS);
  SYSTEMTIME today;
  if (!lpDate) {
    GetLocalTime(&today);
    lpDate = &today;
  } else {
    // Only the date half must hold: the time of day is not looked at.
    SYSTEMTIME day{};
    day.wYear = lpDate->wYear, day.wMonth = lpDate->wMonth, day.wDay = lpDate->wDay;
    if (!ValidSystemTime(day, 1601, 30827)) return Fail(ERROR_INVALID_PARAMETER);
  }
  const WCHAR* picture = lpFormat                        ? lpFormat
                         : (dwFlags & DATE_LONGDATE)     ? kLongDatePicture
                         : (dwFlags & DATE_YEARMONTH)    ? kYearMonthPicture
                                                         : kShortDatePicture;
  return CopyOut(RenderDate(picture, *lpDate), lpDateStr, cchDate);
}
