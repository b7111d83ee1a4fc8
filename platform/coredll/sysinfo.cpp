// GetSystemInfo: the device's processor and memory layout.
//
// The system presents itself as the ARM phone it stands in for: the architecture, a single processor
// and the 32-bit device's application address range. The page size is the host's real one (a view's
// bytes are host pages), and the allocation granularity is the platform's 64 KB, which MapViewOfFile
// also demands of its offsets.
#include <unistd.h>

#include "internal.h"
#include "windows.h"

namespace {
constexpr DWORD kProcessorStrongArm = 2577;  // the dwProcessorType the device reports for its ARM core
}

extern "C" void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo) {
  if (!lpSystemInfo) return;
  SYSTEM_INFO info{};
  info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM;
  info.wReserved = 0;
  long page = sysconf(_SC_PAGESIZE);
  info.dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  info.lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x00010000));
  info.lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x7FFFFFFF));
  info.dwActiveProcessorMask = 1;
  info.dwNumberOfProcessors = 1;
  info.dwProcessorType = kProcessorStrongArm;
  info.dwAllocationGranularity = 65536;
  info.wProcessorLevel = 4;
  info.wProcessorRevision = 0;
  *lpSystemInfo = info;
}
