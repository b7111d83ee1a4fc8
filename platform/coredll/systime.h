// Calendar pieces shared by the clock and the OLE Automation dates (coredll only).
#pragma once
#include <stdint.h>

#include "wintypes.h"

namespace coredll {

// True when every field is in range (the day within its month) and the year lies in [minYear, maxYear].
// wDayOfWeek is not looked at: the platform ignores it on input.
bool ValidSystemTime(const SYSTEMTIME& st, int minYear, int maxYear);
// Days since 1970-01-01 of the date in st (proleptic Gregorian).
int64_t DayNumber(const SYSTEMTIME& st);
// Year, month, day and day of the week of a day number; the time fields are left alone.
void FillDate(int64_t daysSince1970, SYSTEMTIME& st);
// The device clock now, in 100 ns units since 1601 (UTC).
int64_t DeviceNowTicks();

}  // namespace coredll
