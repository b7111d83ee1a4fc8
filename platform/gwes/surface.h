// Pixel surfaces: what every DC draws into. The screen is one surface of the profile's size; a bitmap
// selected into a memory DC is another. Pixels are 0x00RRGGBB, rows top-down, `stride` pixels apart.
#pragma once
#include <cstdint>

namespace gwes::gdi {

struct Surface {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // in pixels
};

// The screen's framebuffer, the current profile's size; windows paint into it through their DCs, the
// shell into its bands, and the screen backends present it. The pointer stays valid for the process.
Surface ScreenSurface();

}  // namespace gwes::gdi
