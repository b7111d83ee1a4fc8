// What commctrl's entry points need of its controls.
#pragma once
#include "commctrl.h"

namespace commctrl {

// Registers msctls_updown32 once per process; true when the class exists afterwards.
bool RegisterUpDownClass();
// Registers SysListView32 the same way.
bool RegisterListViewClass();
// Shows the items of spinner `list` as a full-screen list titled by `updown`'s text; the index of the
// item the user took, or -1 when Back left the page.
int ExpandSpinner(HWND list, HWND updown);
// Registers a control class of this library (global, one pointer of window memory for its state).
bool RegisterControlClass(LPCWSTR name, WNDPROC proc);

}  // namespace commctrl
