// What the device tells programs about its display and platform: GetSystemMetrics,
// SystemParametersInfoW, and the per-profile facts GDI builds on (dpi, platform type, system font).
//
// Sections: the display of the profile | GetSystemMetrics | SystemParametersInfoW.
#include <cstring>
#include <string>

#include "gdi_internal.h"
#include "gwes_internal.h"

namespace gwes::gdi {

// ---- The display of the profile ----

int ScreenDpi() { return qrt::DeviceProfile() == "smartphone-hires" ? 131 : 96; }

int ScaleForDpi(int length96) { return (length96 * ScreenDpi() + 48) / 96; }

const WCHAR* PlatformTypeText() {
  return qrt::DeviceProfile() == "pocketpc" ? TEXT("PocketPC") : TEXT("SmartPhone");
}

// The system font is a plain sans face of 9 points at the screen's dpi. Its face name is our own
// "System"; the font renderer matches it to the host's "sans-serif", which every host has.
LOGFONTW SystemFontRecord() {
  LOGFONTW lf{};
  lf.lfHeight = -(ScreenDpi() * 9 / 72);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  static const WCHAR kFace[] = TEXT("System");
  std::memcpy(lf.lfFaceName, kFace, sizeof kFace);
  return lf;
}

}  // namespace gwes::gdi

using namespace gwes::gdi;

// ---- GetSystemMetrics ----
// Sizes of the screen and its bands come from the profile; sizes of window parts are the device's at
// 96 dpi, scaled to the screen. An index the device does not know gives 0.

int GetSystemMetrics(int nIndex) {
  gwes::ScreenMetrics screen = gwes::CurrentScreen();
  RECT work = gwes::WorkArea();
  switch (nIndex) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN: return screen.width;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: return screen.height;
    case SM_CXFULLSCREEN: return work.right - work.left;
    case SM_CYFULLSCREEN: return work.bottom - work.top;
    case SM_CYCAPTION: return screen.titleBarHeight;
    case SM_CYMENU: return screen.softKeyBarHeight;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXEDGE:
    case SM_CYEDGE: return ScaleForDpi(2);
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return ScaleForDpi(3);
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return ScaleForDpi(13);
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return ScaleForDpi(32);
    case SM_CXSMICON:
    case SM_CYSMICON: return ScaleForDpi(16);
    case SM_CMONITORS: return 1;
    case SM_DEBUG: return 0;
    default: return 0;
  }
}

// ---- SystemParametersInfoW ----
// The kernel answers the platform type itself and hands the screen's questions here.

namespace {

BOOL ScreenParameters(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni) {
  switch (uiAction) {
    case SPI_GETWORKAREA: {
      if (!pvParam) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      RECT work = gwes::WorkArea();
      std::memcpy(pvParam, &work, sizeof work);
      return TRUE;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

struct InstallHandler {
  InstallHandler() { qrt::SetSystemParametersHandler(ScreenParameters); }
  ~InstallHandler() { qrt::SetSystemParametersHandler(nullptr); }
} installHandler;

}  // namespace
