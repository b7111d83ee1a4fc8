// Test support for drawing: small canvases (a memory DC over a DIB section whose pixels the test
// reads directly), pictures of pixels as text, and reference images compared pixel by pixel.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qtest.h"
#include "surface.h"
#include "windows.h"

namespace gditest {

// A memory DC drawing into a top-down 32-bit DIB section of w × h pixels, filled with `fill`
// (0x00RRGGBB).
class Canvas {
 public:
  Canvas(int width, int height, uint32_t fill = 0xFFFFFF);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  uint32_t& at(int x, int y) { return bits_[size_t(y) * size_t(width_) + size_t(x)]; }
  gwes::gdi::Surface surface() const { return gwes::gdi::Surface{bits_, width_, height_, width_}; }
  // The pixels as rows of characters, one per pixel, by `legend` (any other colour is '?').
  std::string Art(const std::map<uint32_t, char>& legend) const;
  // The smallest rectangle holding every pixel that is not `background`; empty when there is none.
  RECT InkBounds(uint32_t background = 0xFFFFFF) const;

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  uint32_t* bits_ = nullptr;
};

// A font of the system's face (or `face`) with these fields of its LOGFONTW set.
HFONT MakeFont(int height, int weight = FW_NORMAL, BYTE italic = 0, BYTE quality = 0, const WCHAR* face = nullptr,
               BYTE underline = 0);

// The screen's pixels as rows of characters, as Canvas::Art does.
std::string ScreenArt(const RECT& part, const std::map<uint32_t, char>& legend);

// Compares the surface with fixtures/NAME.png pixel by pixel. A missing reference fails; with
// QUILLET_UPDATE_REFERENCES=1 in the environment the reference is written from the surface instead.
void ExpectMatchesReference(const gwes::gdi::Surface& surface, const std::string& name);

}  // namespace gditest
