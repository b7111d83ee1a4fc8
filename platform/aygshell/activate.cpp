// SHHandleWMActivate, SHHandleWMSettingChange and SHRecognizeGesture.
//
// On the device the first two keep the input panel in step with the window that is activated or
// told of a change. A Smartphone has no input panel (SHSipInfo never reports it up), so what is left
// is the bookkeeping of the record: whether the window is active and which child had the focus when
// it was deactivated, which comes back to that child on the next activation.
#include "aygshell.h"

extern "C" BOOL SHHandleWMActivate(HWND hwnd, WPARAM wParam, LPARAM, SHACTIVATEINFO* psai, DWORD) {
  if (!psai || psai->cbSize != sizeof(SHACTIVATEINFO) || !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (LOWORD(wParam) == WA_INACTIVE) {
    psai->fActive = 0;
    HWND focus = GetFocus();
    psai->hwndLastFocus = focus && IsChild(hwnd, focus) ? focus : nullptr;
    psai->fSipOnDeactivation = 0;
  } else {
    psai->fActive = 1;
    if (psai->hwndLastFocus && IsWindow(psai->hwndLastFocus) && IsChild(hwnd, psai->hwndLastFocus))
      SetFocus(psai->hwndLastFocus);
    psai->fSipUp = 0;
  }
  return TRUE;
}

extern "C" BOOL SHHandleWMSettingChange(HWND hwnd, WPARAM, LPARAM, SHACTIVATEINFO* psai) {
  if (!psai || psai->cbSize != sizeof(SHACTIVATEINFO) || !IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // No panel came up or went down, so the window keeps its size.
  return TRUE;
}

// Tap-and-hold needs a stylus held still on the screen; the keypad phone has no touch screen, so no
// gesture is ever recognised and the caller sees 0.
extern "C" DWORD SHRecognizeGesture(SHRGINFO* shrg) {
  if (!shrg || shrg->cbSize != sizeof(SHRGINFO)) SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}
