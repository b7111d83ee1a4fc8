// The library's entry points: InitCommonControlsEx, InitCommonControls and CreateUpDownControl.
#include "updown.h"

extern "C" BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if ((init->dwICC & ICC_UPDOWN_CLASS) && !commctrl::RegisterUpDownClass()) return FALSE;
  if ((init->dwICC & ICC_LISTVIEW_CLASSES) && !commctrl::RegisterListViewClass()) return FALSE;
  // The other classes the device knows register nothing here, and the call still succeeds as it does
  // for classes already registered.
  return TRUE;
}

extern "C" void InitCommonControls(void) {
  commctrl::RegisterUpDownClass();
  commctrl::RegisterListViewClass();
}

extern "C" HWND CreateUpDownControl(DWORD style, int x, int y, int cx, int cy, HWND parent, int id,
                                    HINSTANCE instance, HWND buddy, int upper, int lower, int pos) {
  if (!commctrl::RegisterUpDownClass()) return nullptr;
  HWND h = CreateWindowExW(0, UPDOWN_CLASSW, nullptr, style, x, y, cx, cy, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  if (!h) return nullptr;
  if (buddy) SendMessageW(h, UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy), 0);
  SendMessageW(h, UDM_SETRANGE, 0, MAKELPARAM(upper, lower));
  SendMessageW(h, UDM_SETPOS, 0, MAKELPARAM(pos, 0));
  return h;
}
