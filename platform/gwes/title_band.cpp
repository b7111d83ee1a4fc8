// The title band's look: the shell's colours, the foreground window's text at the left and the input
// mode of the focused edit control at the right.
#include "screen.h"

namespace gwes::screen {

namespace {
constexpr uint32_t kBandColour = 0x00214D8Cu;
}

void PaintTitleBand(const Bands& bands) {
  gdi::Surface s = gdi::ScreenSurface();
  int h = std::min(CurrentScreen().titleBarHeight, s.height);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < s.width; ++x) s.pixels[static_cast<size_t>(y) * s.stride + x] = kBandColour;
  }
}

}  // namespace gwes::screen
