// SystemParametersInfoW. The kernel answers what it knows of the device (the platform type of the
// profile); questions about the screen go to the handler the window core installs, and without a
// window core loaded (a sync host) they fail as an unknown action does.
#include <atomic>
#include <cstring>
#include <string>

#include "internal.h"
#include "qrt.h"
#include "windows.h"

namespace {
std::atomic<qrt::SystemParametersHandler> g_handler{nullptr};
}

namespace qrt {
void SetSystemParametersHandler(SystemParametersHandler handler) { g_handler.store(handler); }
}  // namespace qrt

extern "C" BOOL SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni) {
  if (uiAction == SPI_GETPLATFORMTYPE) {
    // uiParam is the buffer's size in bytes; the text goes in whole with its terminating null or
    // not at all, so a short buffer is left untouched.
    if (!pvParam) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    const WCHAR* text = qrt::DeviceProfile() == "pocketpc" ? TEXT("PocketPC") : TEXT("SmartPhone");
    size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(WCHAR);
    if (uiParam < bytes) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(pvParam, text, bytes);
    return TRUE;
  }
  if (qrt::SystemParametersHandler handler = g_handler.load()) return handler(uiAction, uiParam, pvParam, fWinIni);
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}
