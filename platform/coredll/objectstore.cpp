// CeOidGetInfo. This runtime hands out no object-store identifiers (FindFirstFileW reports
// 0xFFFFFFFF for every file, as a card does), so no identifier names an object it knows.
#include "windows.h"

extern "C" BOOL CeOidGetInfo(CEOID, CEOIDINFO* oidInfo) {
  if (!oidInfo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The record is left as it was: only a known object fills it.
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
