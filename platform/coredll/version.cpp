// GetVersionExW: the operating system the device reports.
#include <cstring>

#include "qrt.h"

static_assert(sizeof(OSVERSIONINFOW) == 276, "the version record holds no pointer and keeps its device size");

// The device runs version 5.1 of its operating system; 1700 is the build its 5.1 phones report, and
// programs choose the newer file chooser and similar features by the major version alone.
constexpr DWORD kMajorVersion = 5;
constexpr DWORD kMinorVersion = 1;
constexpr DWORD kBuildNumber = 1700;

BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation) {
  if (!lpVersionInformation) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The caller states the record's size first; any other size than the record's own may belong to a
  // record of a different layout, so nothing is written.
  if (lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  lpVersionInformation->dwMajorVersion = kMajorVersion;
  lpVersionInformation->dwMinorVersion = kMinorVersion;
  lpVersionInformation->dwBuildNumber = kBuildNumber;
  lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_CE;
  std::memset(lpVersionInformation->szCSDVersion, 0, sizeof lpVersionInformation->szCSDVersion);
  return TRUE;
}
