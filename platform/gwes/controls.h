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

// ---- STATIC, BUTTON and LISTBOX ----
namespace gwes {

LRESULT CALLBACK StaticWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ButtonWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ListBoxWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
constexpr int kStaticExtraBytes = sizeof(void*);
constexpr int kButtonExtraBytes = sizeof(void*);
constexpr int kListBoxExtraBytes = sizeof(void*);

}  // namespace gwes
