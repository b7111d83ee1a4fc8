// The key filter: one seam through which the shell sees every key of the input stream before it is
// queued, whatever window has the focus. The soft-key bar uses it for the soft keys and Back, which
// the platform routes to the bar rather than to the focused control.
#include <atomic>

#include "gwes_internal.h"

namespace gwes {
namespace {
std::atomic<KeyFilter> g_filter{nullptr};
}  // namespace

KeyFilter SetKeyFilter(KeyFilter filter) { return g_filter.exchange(filter); }

bool FilterKey(HWND target, UINT msg, WPARAM vk, LPARAM lParam) {
  KeyFilter f = g_filter.load();
  return f && f(target, msg, vk, lParam);
}

}  // namespace gwes
