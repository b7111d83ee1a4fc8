// The two device queries through which the editor chooses between its Smartphone and touch-screen
// behaviour, its high-resolution dialog templates and the newer file-open chooser.
#pragma once
#include "windows.h"

struct DeviceFlags {
  // Set once a probe saw the touch-screen platform; never cleared again, so a dialog opened later
  // keeps the variant the first one chose.
  BOOLEAN platformIsPocketPC;
  // 130 or more pixels per logical inch horizontally.
  BOOLEAN screenIsHighRes;
  // dwMajorVersion of the operating system (5 on the target phones).
  LONG osMajorVersion;
};

// All zero until the first ProbeDevice.
extern DeviceFlags g_deviceFlags;

// Asks the platform for its type afresh on every call; g_deviceFlags is neither read nor changed.
BOOL IsPocketPC();
// Refreshes g_deviceFlags: platform type, screen resolution, system version.
void ProbeDevice();
