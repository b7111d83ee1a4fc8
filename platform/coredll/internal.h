// Pieces of coredll shared between its components (not exported to programs).
#pragma once
#include <string>

#include "qrt.h"

namespace coredll {

// True when this call of the given kind is the one armed to fail; the caller then sets the armed
// error as its last error (FaultError) and fails the way the platform documents.
bool FaultShouldFail(qrt::Fault kind);
DWORD FaultError(qrt::Fault kind);

}  // namespace coredll
