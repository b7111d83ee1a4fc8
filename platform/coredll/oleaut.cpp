// OLE Automation helpers: dates (DATE) and counted strings (BSTR).
//
//   Dates    SystemTimeToVariantTime, VariantTimeToSystemTime
//   Strings  SysAllocString, SysAllocStringLen, SysFreeString, SysStringLen
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "internal.h"
#include "objbase.h"
#include "systime.h"

namespace {

// 1899-12-30, day 0 of a DATE, as days since 1970-01-01.
constexpr int64_t kDateZero = -25569;
// The years a DATE may hold.
constexpr int kMinYear = 100, kMaxYear = 9999;
constexpr double kMinDate = -657434.0;                        // 0100-01-01
constexpr double kMaxDate = 2958465.0 + 86399.0 / 86400.0;    // 9999-12-31 23:59:59

}  // namespace

// ---- Dates ----

// A DATE counts days from 1899-12-30 with the time as the fraction of a day. Before that day the
// whole part is negative but the fraction still counts forward: -1.25 is 1899-12-29 06:00.
extern "C" INT SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, DATE* pvtime) {
  if (!lpSystemTime || !pvtime) return FALSE;
  SYSTEMTIME st = *lpSystemTime;
  st.wMilliseconds = 0;  // ignored, as documented
  if (!coredll::ValidSystemTime(st, kMinYear, kMaxYear)) return FALSE;
  int64_t days = coredll::DayNumber(st) - kDateZero;
  double fraction = ((st.wHour * 60.0 + st.wMinute) * 60.0 + st.wSecond) / 86400.0;
  *pvtime = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return TRUE;
}

extern "C" INT VariantTimeToSystemTime(DATE vtime, LPSYSTEMTIME lpSystemTime) {
  if (!lpSystemTime || !isfinite(vtime) || vtime < kMinDate || vtime > kMaxDate + 0.5 / 86400.0) return FALSE;
  double whole = trunc(vtime);
  int64_t day = static_cast<int64_t>(whole);
  int64_t seconds = llround(fabs(vtime - whole) * 86400.0);
  if (seconds >= 86400) {  // rounded up to the next midnight
    seconds -= 86400;
    day += 1;
  }
  SYSTEMTIME st{};
  coredll::FillDate(day + kDateZero, st);
  if (st.wYear > kMaxYear) return FALSE;
  st.wHour = static_cast<WORD>(seconds / 3600);
  st.wMinute = static_cast<WORD>(seconds / 60 % 60);
  st.wSecond = static_cast<WORD>(seconds % 60);
  st.wMilliseconds = 0;
  *lpSystemTime = st;
  return TRUE;
}

// ---- Strings ----
// A BSTR points at its text; the four bytes before it hold the text's length in bytes (without the
// terminator), and a 0 character follows the text. The block starts 8 bytes before the text so the
// text keeps the alignment of the allocation.

namespace {
constexpr size_t kHeader = 8;

BSTR AllocCounted(const OLECHAR* text, UINT len) {
  if (len > (0xFFFFFFFFu - kHeader - sizeof(OLECHAR)) / sizeof(OLECHAR)) return nullptr;
  size_t bytes = static_cast<size_t>(len) * sizeof(OLECHAR);
  auto* block = static_cast<unsigned char*>(malloc(kHeader + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  DWORD prefix = static_cast<DWORD>(bytes);
  memcpy(block + kHeader - sizeof(DWORD), &prefix, sizeof prefix);
  auto* out = reinterpret_cast<BSTR>(block + kHeader);
  if (text)
    memcpy(out, text, bytes);
  else
    memset(out, 0, bytes);
  out[len] = 0;
  return out;
}
}  // namespace

extern "C" BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  size_t len = coredll::Length16(psz);
  if (len > 0x7FFFFFF0u) return nullptr;
  return AllocCounted(psz, static_cast<UINT>(len));
}

extern "C" BSTR SysAllocStringLen(const OLECHAR* psz, UINT len) { return AllocCounted(psz, len); }

extern "C" void SysFreeString(BSTR bstr) {
  if (bstr) free(reinterpret_cast<unsigned char*>(bstr) - kHeader);
}

extern "C" UINT SysStringLen(BSTR bstr) {
  if (!bstr) return 0;
  DWORD prefix;
  memcpy(&prefix, reinterpret_cast<unsigned char*>(bstr) - sizeof(DWORD), sizeof prefix);
  return prefix / sizeof(OLECHAR);
}
