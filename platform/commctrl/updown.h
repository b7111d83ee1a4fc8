// What commctrl's entry points need of the up-down control.
#pragma once
#include "commctrl.h"

namespace commctrl {

// Registers msctls_updown32 once per process; true when the class exists afterwards.
bool RegisterUpDownClass();

}  // namespace commctrl
