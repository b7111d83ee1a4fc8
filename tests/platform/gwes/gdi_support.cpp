// Test support for drawing (see test_gdi_support.h).
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "screen.h"
#include "test_gdi_support.h"

namespace gditest {

// Gives drawing tests a 32-bit memory bitmap to draw into and turns pixels into results a test can
// compare. Canvas joins a device context and a bitmap whose pixels stay readable through bits_.
// Canvas::Art and ScreenArt share ArtOf, which spells a rectangle as lines of characters.
// ExpectMatchesReference compares a surface with a stored PNG, or rewrites that PNG when the
// environment asks for it.
Canvas::Canvas(int width, int height, uint32_t fill) : width_(width), height_(height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height makes the bitmap top-down, so pixel (x, y) is bits_[y * width + x]; a
  // positive one would turn the art upside down.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  dc_ = CreateCompatibleDC(nullptr);
  bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bits_ = static_cast<uint32_t*>(bits);
  EXPECT_NE(dc_, nullptr);
  EXPECT_NE(bits_, nullptr);
  previous_ = SelectObject(dc_, bitmap_);
  EXPECT_NE(previous_, nullptr);
  // EXPECT does not stop the constructor, so the loop itself has to check bits_.
  for (int i = 0; bits_ && i < width * height; ++i) bits_[i] = fill;
}

Canvas::~Canvas() {
  // A bitmap still selected into a device context cannot be deleted, so the old one goes back
  // first.
  SelectObject(dc_, previous_);
  DeleteObject(bitmap_);
  DeleteDC(dc_);
}

namespace {

std::string ArtOf(const uint32_t* pixels, int stride, const RECT& r, const std::map<uint32_t, char>& legend) {
  std::string out;
  for (LONG y = r.top; y < r.bottom; ++y) {
    for (LONG x = r.left; x < r.right; ++x) {
      auto it = legend.find(pixels[size_t(y) * size_t(stride) + size_t(x)] & 0xFFFFFF);
      out += it == legend.end() ? '?' : it->second;
    }
    out += '\n';
  }
  return out;
}

}  // namespace

std::string Canvas::Art(const std::map<uint32_t, char>& legend) const {
  return ArtOf(bits_, width_, RECT{0, 0, width_, height_}, legend);
}

RECT Canvas::InkBounds(uint32_t background) const {
  // The box starts inside out, so the first inked pixel sets all four sides. On a 10 by 5 canvas a
  // lone pixel at (3, 2) gives {3, 2, 4, 3}; with no ink, left stays 10 and right 0, and the
  // result is empty.
  RECT b{width_, height_, 0, 0};
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      if ((bits_[size_t(y) * size_t(width_) + size_t(x)] & 0xFFFFFF) != background) {
        b.left = std::min<LONG>(b.left, x), b.top = std::min<LONG>(b.top, y);
        b.right = std::max<LONG>(b.right, x + 1), b.bottom = std::max<LONG>(b.bottom, y + 1);
      }
  return b.left < b.right ? b : RECT{};
}

HFONT MakeFont(int height, int weight, BYTE italic, BYTE quality, const WCHAR* face, BYTE underline) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfQuality = quality;
  // The + 1 copies the terminator, which must also fit in lfFaceName.
  if (face) std::char_traits<WCHAR>::copy(lf.lfFaceName, face, std::char_traits<WCHAR>::length(face) + 1);
  return CreateFontIndirectW(&lf);
}

std::string ScreenArt(const RECT& part, const std::map<uint32_t, char>& legend) {
  gwes::gdi::Surface s = gwes::gdi::ScreenSurface();
  return ArtOf(s.pixels, s.stride, part, legend);
}

void ExpectMatchesReference(const gwes::gdi::Surface& surface, const std::string& name) {
  std::string path = std::string(QUILLET_GWES_FIXTURES) + "/" + name + ".png";
  const char* update = std::getenv("QUILLET_UPDATE_REFERENCES");
  if (update && std::string(update) == "1") {
    std::string error;
    ASSERT_TRUE(gwes::screen::WritePng(path, surface, &error)) << error;
    return;
  }
  int w = 0, h = 0;
  std::vector<uint32_t> expected;
  std::string error;
  ASSERT_TRUE(gwes::screen::ReadPng(path, &expected, &w, &h, &error))
      << "missing reference " << path << " (" << error << "; QUILLET_UPDATE_REFERENCES=1 writes it)";
  ASSERT_EQ(w, surface.width);
  ASSERT_EQ(h, surface.height);
  // The count covers all differing pixels, but the position is stored just while the count is
  // still zero.
  int differing = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((surface.Row(y)[x] & 0xFFFFFF) != expected[size_t(y) * size_t(w) + size_t(x)] && differing++ == 0)
        firstX = x, firstY = y;
  EXPECT_EQ(differing, 0) << name << ": first difference at (" << firstX << ", " << firstY << ")";
  if (differing) gwes::screen::WritePng(::testing::TempDir() + name + ".actual.png", surface, &error);
}

}  // namespace gditest
