// Device probe: platform type, screen resolution and system version.
#include "device_probe.h"

DeviceFlags g_deviceFlags = {FALSE, FALSE, 0};

namespace {

const UINT kPlatformTypeChars = 64;

// True when the platform names itself "PocketPC". The buffer starts zeroed so that a query which
// fails without writing cannot be mistaken for an answer; the comparison is bounded by the buffer,
// so a reply that fills it without a terminator is still read safely.
BOOL QueryPocketPC() {
  WCHAR type[kPlatformTypeChars] = {};
  SystemParametersInfoW(SPI_GETPLATFORMTYPE, kPlatformTypeChars, type, 0);
  return wcsncmp(type, TEXT("PocketPC"), kPlatformTypeChars) == 0;
}

}  // namespace

BOOL IsPocketPC() { return QueryPocketPC(); }

void ProbeDevice() {
  if (QueryPocketPC()) g_deviceFlags.platformIsPocketPC = TRUE;

  g_deviceFlags.screenIsHighRes = TRUE;
  HDC hdc = GetDC(nullptr);
  if (GetDeviceCaps(hdc, LOGPIXELSX) < 130) g_deviceFlags.screenIsHighRes = FALSE;
  ReleaseDC(nullptr, hdc);

  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof version;
  // A failed query leaves the version as the last probe found it rather than inventing one.
  if (GetVersionExW(&version)) g_deviceFlags.osMajorVersion = static_cast<LONG>(version.dwMajorVersion);
}
