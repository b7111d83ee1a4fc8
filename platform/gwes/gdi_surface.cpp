// The screen's framebuffer. It is made on first use at the size of the device profile, which a process
// chooses before it draws anything, and lives as long as the process.
#include <mutex>
#include <vector>

#include "gwes_internal.h"
#include "surface.h"

namespace gwes::gdi {

Surface ScreenSurface() {
  static std::once_flag once;
  static std::vector<uint32_t> pixels;
  static Surface screen;
  std::call_once(once, [] {
    ScreenMetrics m = CurrentScreen();
    pixels.assign(static_cast<size_t>(m.width) * m.height, 0x00FFFFFFu);
    screen = Surface{pixels.data(), m.width, m.height, m.width};
  });
  return screen;
}

}  // namespace gwes::gdi
