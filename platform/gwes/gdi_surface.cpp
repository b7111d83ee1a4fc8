// The screen's framebuffer and what changed on it. The framebuffer is made on first use at the size of
// the device profile, which a process chooses before it draws anything; a test process that switches
// profiles gets a new one of the new size.
#include <algorithm>
#include <mutex>
#include <vector>

#include "gwes_internal.h"
#include "surface.h"

namespace gwes::gdi {
namespace {

struct Screen {
  std::mutex lock;  // a leaf lock: nothing is taken while it is held
  std::vector<uint32_t> pixels;
  Surface surface;
  bool dirty = false;
  RECT dirtyRect{};
};

Screen& TheScreen() {
  static auto* screen = new Screen;
  return *screen;
}

void AddDirtyLocked(Screen& s, const RECT& r) {
  RECT c{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, s.surface.width),
         std::min<LONG>(r.bottom, s.surface.height)};
  if (c.left >= c.right || c.top >= c.bottom) return;
  if (!s.dirty) {
    s.dirtyRect = c;
    s.dirty = true;
    return;
  }
  s.dirtyRect = RECT{std::min(s.dirtyRect.left, c.left), std::min(s.dirtyRect.top, c.top),
                     std::max(s.dirtyRect.right, c.right), std::max(s.dirtyRect.bottom, c.bottom)};
}

}  // namespace

Surface ScreenSurface() {
  ScreenMetrics m = CurrentScreen();
  Screen& s = TheScreen();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.surface.width != m.width || s.surface.height != m.height) {
    // A new screen starts white and is wholly new to whoever presents it.
    s.pixels.assign(static_cast<size_t>(m.width) * m.height, 0x00FFFFFFu);
    s.surface = Surface{s.pixels.data(), m.width, m.height, m.width};
    s.dirty = false;
    AddDirtyLocked(s, RECT{0, 0, m.width, m.height});
  }
  return s.surface;
}

bool TakeScreenDirtyRect(RECT* dirty) {
  Screen& s = TheScreen();
  std::lock_guard<std::mutex> hold(s.lock);
  bool was = s.dirty;
  if (dirty) *dirty = was ? s.dirtyRect : RECT{};
  s.dirty = false;
  s.dirtyRect = RECT{};
  return was;
}

void MarkScreenDirty(const RECT& r) {
  Screen& s = TheScreen();
  std::lock_guard<std::mutex> hold(s.lock);
  AddDirtyLocked(s, r);
}

}  // namespace gwes::gdi
