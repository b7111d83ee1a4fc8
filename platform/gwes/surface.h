// Pixel surfaces: what every DC draws into. The screen is one surface of the profile's size; a bitmap
// selected into a memory DC is another. Pixels are 0x00RRGGBB, row y starting at pixels + y * stride
// (a bottom-up DIB section has a negative stride).
#pragma once
#include <cstdint>

#include "qrt.h"

namespace gwes::gdi {

struct Surface {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // in pixels
  uint32_t* Row(int y) const { return pixels + static_cast<std::ptrdiff_t>(y) * stride; }
};

// The screen's framebuffer, the current profile's size; windows paint into it through their DCs, the
// shell into its bands, and the screen backends present it. The pointer stays valid while the
// profile's screen size stays the same (a process picks its profile before it draws).
Surface ScreenSurface();

// What was drawn on the screen since the last call: the bounding rectangle of every pixel GDI changed
// (or the shell reported with MarkScreenDirty). False, with an empty rectangle, when nothing was drawn.
// The screen backends call this after the queues are idle and present that part of the surface.
bool TakeScreenDirtyRect(RECT* dirty);
// For drawing into ScreenSurface() without a DC: adds `r` to what TakeScreenDirtyRect reports.
void MarkScreenDirty(const RECT& r);

}  // namespace gwes::gdi
