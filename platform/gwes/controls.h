// The window procedures of the system's own control classes, registered by the window core when the
// first window is created. Each control keeps its state record in the window's first extra slot.
#pragma once
#include "windows.h"

namespace gwes {

// EDIT and CAPEDIT share one procedure; CAPEDIT differs only in capitalising the first letter of a
// sentence when typed in the text input modes.
LRESULT CALLBACK EditWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK CapEditWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
constexpr int kEditExtraBytes = sizeof(void*);

}  // namespace gwes
