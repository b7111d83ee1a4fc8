// Device contexts: getting and releasing them, selecting objects, and the capabilities per profile.
#include "qtest.h"

namespace {

class GdiDc : public qtest::DeviceTest {};

TEST_F(GdiDc, CapabilitiesPerProfile) {
  struct Row {
    const char* profile;
    int width, height, dpi, widthMm;
  };
  const Row rows[] = {
      {"smartphone", 176, 220, 96, 47},
      {"smartphone-hires", 240, 320, 131, 47},
      {"pocketpc", 240, 320, 96, 64},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.profile);
    ASSERT_TRUE(qrt::UseDevice(device.root(), r.profile));
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(memory, nullptr);
    for (HDC dc : {screen, memory}) {
      EXPECT_EQ(GetDeviceCaps(dc, HORZRES), r.width);
      EXPECT_EQ(GetDeviceCaps(dc, VERTRES), r.height);
      EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), r.dpi);
      EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), r.dpi);
      EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
      EXPECT_EQ(GetDeviceCaps(dc, PLANES), 1);
      EXPECT_EQ(GetDeviceCaps(dc, HORZSIZE), r.widthMm);
      EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASDISPLAY);
      EXPECT_EQ(GetDeviceCaps(dc, 1), 0);  // odd index: no such capability
    }
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 0);  // released: the handle is dead
  }
}

TEST_F(GdiDc, GettingAndEndingDcs) {
  HWND window = CreateWindowExW(0, TEXT("STATIC"), TEXT(""), 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  HDC windowDc = GetDC(window);
  ASSERT_NE(windowDc, nullptr);
  HDC other = GetDC(nullptr);
  EXPECT_NE(other, windowDc);  // each GetDC is a DC of its own
  HDC memory = CreateCompatibleDC(nullptr);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(GetObjectType(memory), static_cast<DWORD>(OBJ_MEMDC));

  // Each kind of DC ends only its own way.
  EXPECT_FALSE(DeleteDC(windowDc));
  EXPECT_EQ(ReleaseDC(nullptr, memory), 0);
  EXPECT_EQ(GetObjectType(windowDc), static_cast<DWORD>(OBJ_DC));
  EXPECT_EQ(GetObjectType(memory), static_cast<DWORD>(OBJ_MEMDC));
  EXPECT_EQ(ReleaseDC(window, windowDc), 1);
  EXPECT_EQ(ReleaseDC(window, windowDc), 0);  // twice: the second finds nothing
  EXPECT_TRUE(DeleteDC(memory));
  EXPECT_FALSE(DeleteDC(memory));
  EXPECT_EQ(ReleaseDC(nullptr, other), 1);

  DestroyWindow(window);
  SetLastError(0);
  EXPECT_EQ(GetDC(window), nullptr);  // a destroyed window has no DC to give
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  SetLastError(0);
  EXPECT_EQ(CreateCompatibleDC(windowDc), nullptr);  // compatible with a released DC: no
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(GdiDc, SelectObjectSwapsByKindAndGuardsDeletion) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  HGDIOBJ stockFont = GetStockObject(SYSTEM_FONT);
  HGDIOBJ stockBrush = GetStockObject(WHITE_BRUSH);
  HGDIOBJ stockPen = GetStockObject(BLACK_PEN);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), stockFont);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), stockBrush);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), stockPen);

  LOGFONTW lf{};
  lf.lfHeight = -20;
  HFONT font = CreateFontIndirectW(&lf);
  HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
  EXPECT_EQ(SelectObject(dc, font), stockFont);
  EXPECT_EQ(SelectObject(dc, brush), stockBrush);  // a brush replaces the brush, not the font
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), font);
  EXPECT_EQ(SelectObject(dc, font), font);  // selecting it again changes nothing

  // A selected object cannot be deleted, or the DC would draw with a dead object.
  EXPECT_FALSE(DeleteObject(font));
  EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
  EXPECT_EQ(SelectObject(dc, stockFont), font);
  EXPECT_TRUE(DeleteObject(font));

  // The same brush in two DCs stays until both let go; deleting a DC lets go of its objects.
  HDC second = GetDC(nullptr);
  SelectObject(second, brush);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteObject(brush));
  EXPECT_EQ(ReleaseDC(nullptr, second), 1);
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_EQ(SelectObject(dc, stockFont), nullptr);  // the deleted DC
}

TEST_F(GdiDc, ColoursAndModes) {
  HDC dc = GetDC(nullptr);
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
  EXPECT_EQ(GetBkColor(dc), RGB(255, 255, 255));
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  EXPECT_EQ(SetTextColor(dc, RGB(1, 2, 3)), RGB(0, 0, 0));
  EXPECT_EQ(SetBkColor(dc, RGB(4, 5, 6)), RGB(255, 255, 255));
  EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
  EXPECT_EQ(SetBkMode(dc, 7), 0);  // not a mode: refused, mode kept
  EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
  EXPECT_EQ(GetBkColor(dc), RGB(4, 5, 6));
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  // A fresh DC starts from the defaults again.
  HDC fresh = GetDC(nullptr);
  EXPECT_EQ(GetTextColor(fresh), RGB(0, 0, 0));
  ReleaseDC(nullptr, fresh);
  ReleaseDC(nullptr, dc);
  EXPECT_EQ(GetTextColor(dc), CLR_INVALID);
  EXPECT_EQ(SetTextColor(dc, 0), CLR_INVALID);
}

}  // namespace
