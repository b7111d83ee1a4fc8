// The host around the device: what a run's screen backend tells the rest of the runtime. Every
// setter may be called again; a call with nothing installed does nothing.
#include <mutex>

#include "qrt.h"

namespace {
std::mutex g_lock;
bool g_headless = false;
qrt::HostClipboard g_clipboard;
std::function<void()> g_raise;
}  // namespace

namespace qrt {

void SetHeadlessRun(bool headless) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_headless = headless;
}

bool HeadlessRun() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_headless;
}

void SetHostClipboard(HostClipboard clipboard) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_clipboard = std::move(clipboard);
}

bool HostClipboardGet(std::string& utf8) {
  std::function<bool(std::string&)> get;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    get = g_clipboard.get;
  }
  return get && get(utf8);
}

void HostClipboardSet(const std::string& utf8) {
  std::function<void(const std::string&)> set;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    set = g_clipboard.set;
  }
  if (set) set(utf8);
}

void SetHostRaise(std::function<void()> raise) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_raise = std::move(raise);
}

void HostRaise() {
  std::function<void()> raise;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    raise = g_raise;
  }
  if (raise) raise();
}

}  // namespace qrt
