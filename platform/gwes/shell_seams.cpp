// What the shell (title bar, soft-key bar) learns from the controls without knowing them.
#include <atomic>

#include "gwes_internal.h"

namespace gwes {
namespace {
std::atomic<InputIndicatorSource> g_indicator{nullptr};
}

void SetInputIndicatorSource(InputIndicatorSource source) { g_indicator.store(source); }

std::u16string InputIndicator(HWND focus) {
  InputIndicatorSource source = g_indicator.load();
  return source && focus ? source(focus) : std::u16string();
}

}  // namespace gwes
