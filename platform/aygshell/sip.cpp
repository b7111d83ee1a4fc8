// SHSipInfo as on a Smartphone: there is no input panel, so it is never on, covers nothing and the
// whole desktop below the title band stays visible.
#include "aygshell.h"
#include "gwes_internal.h"

extern "C" BOOL SHSipInfo(UINT action, UINT, PVOID param, UINT) {
  switch (action) {
    case SPI_GETSIPINFO: {
      auto* info = static_cast<SIPINFO*>(param);
      if (!info || info->cbSize != sizeof(SIPINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      info->fdwFlags = SIPF_OFF;
      // The desktop the panel leaves visible reaches the bottom of the screen: the soft-key bar is a
      // window on it, which callers take off themselves.
      info->rcVisibleDesktop = gwes::WorkArea();
      info->rcVisibleDesktop.bottom = gwes::CurrentScreen().height;
      info->rcSipRect = RECT{};
      info->dwImDataSize = 0;
      return TRUE;
    }
    case SPI_SETSIPINFO:
      // No panel to show or hide.
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}
