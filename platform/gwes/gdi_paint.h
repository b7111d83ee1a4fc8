// Window DCs inside gwes: where a window lies on the screen and which part of it can be seen.
#pragma once
#include "gdi_internal.h"

namespace gwes::gdi {

struct WindowGeometry {
  POINT origin{};    // the window's (client) origin on the screen
  RectList visible;  // the part of the screen the window may paint: screen coordinates
};

// The geometry of a window, or of the whole screen for a null window. False with
// ERROR_INVALID_WINDOW_HANDLE for a handle that names no window. Takes WindowLock(), not GdiLock().
bool GeometryOf(HWND hwnd, bool wholeWindow, WindowGeometry* out);

// Sends WM_ERASEBKGND now, with a DC of the update region, when the window's update region waits for
// its background (GetUpdateRect asked to erase); a window that erased it is not asked again by
// BeginPaint. Takes the window and GDI locks in turn, never together.
void EraseUpdateNow(HWND hwnd);

// Adds a DC record to the table with the stock objects selected. Caller holds GdiLock().
HDC AddDcLocked(DcRecord dc);

}  // namespace gwes::gdi
