// Painting windows onto the screen: window DCs clipped to what of the window can be seen, and
// BeginPaint/EndPaint over the update region with the background erased when asked.
#include <string>
#include <vector>

#include "surface.h"
#include "test_gdi_support.h"

namespace {

const WCHAR* kPainterClass = TEXT("QTestPainter");

// What the painter's last WM_PAINT saw, and the erases it got.
struct Painted {
  int paints = 0;
  int erases = 0;
  BOOL fErase = -1;
  RECT rcPaint{};
};
Painted g_painted;

// Paints its whole client area with the brush kept in its user data; the erase is the class's.
LRESULT CALLBACK PainterProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_ERASEBKGND) ++g_painted.erases;
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    ++g_painted.paints;
    g_painted.fErase = ps.fErase;
    g_painted.rcPaint = ps.rcPaint;
    RECT client;
    GetClientRect(hwnd, &client);
    if (HBRUSH brush = reinterpret_cast<HBRUSH>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
      FillRect(dc, &client, brush);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class GdiPaint : public qtest::DeviceTest {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PainterProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_HIGHLIGHT + 1));
    wc.lpszClassName = kPainterClass;
    ASSERT_NE(RegisterClassW(&wc), 0);
    g_painted = Painted{};
    // The screen starts white for every test.
    HDC screen = GetDC(nullptr);
    RECT all{0, 0, 176, 220};
    FillRect(screen, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(nullptr, screen);
  }
  void TearDown() override {
    for (HWND h : made_)
      if (IsWindow(h)) DestroyWindow(h);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    UnregisterClassW(kPainterClass, nullptr);
  }
  HWND Make(RECT r, DWORD style = WS_VISIBLE, HWND parent = nullptr, HBRUSH brush = nullptr) {
    HWND h = CreateWindowExW(0, kPainterClass, TEXT(""), style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                             parent, nullptr, nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(brush));
    made_.push_back(h);
    return h;
  }
  static void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  std::vector<HWND> made_;
};

const std::map<uint32_t, char> kLegend{{0xFFFFFF, '.'}, {0x000000, '#'}, {0x000080, 'h'}, {0x808080, 'o'}};

TEST_F(GdiPaint, AWindowDcDrawsOnlyWhereTheWindowShows) {
  HWND below = Make(RECT{1, 1, 7, 5});
  HWND above = Make(RECT{4, 3, 9, 6});
  HWND child = Make(RECT{1, 1, 3, 2}, WS_VISIBLE | WS_CHILD, below);
  ValidateRect(below, nullptr), ValidateRect(above, nullptr), ValidateRect(child, nullptr);
  RECT big{-50, -50, 50, 50};
  HDC dc = GetDC(below);
  FillRect(dc, &big, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(below, dc);
  // The child's DC starts at its own origin and stays inside its parent.
  dc = GetDC(child);
  FillRect(dc, &big, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  RECT clip;
  EXPECT_EQ(GetClipBox(dc, &clip), SIMPLEREGION);
  EXPECT_EQ(clip.right, 2);
  ReleaseDC(child, dc);
  EXPECT_EQ(gditest::ScreenArt(RECT{0, 0, 10, 7}, kLegend),
            "..........\n"
            ".######...\n"
            ".#oo###...\n"
            ".###......\n"
            ".###......\n"
            "..........\n"
            "..........\n");
  // A parent that clips its children leaves them alone.
  SetWindowLongPtrW(below, GWL_STYLE, WS_VISIBLE | WS_CLIPCHILDREN);
  dc = GetDC(below);
  FillRect(dc, &big, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(below, dc);
  EXPECT_EQ(gditest::ScreenArt(RECT{0, 2, 4, 3}, kLegend), ".#oo\n");
  // A hidden window shows nowhere.
  ShowWindow(above, SW_HIDE);
  ShowWindow(below, SW_HIDE);
  dc = GetDC(below);
  EXPECT_EQ(GetClipBox(dc, &clip), NULLREGION);
  ReleaseDC(below, dc);
}

TEST_F(GdiPaint, BeginPaintErasesAndPaintsTheUpdateRegion) {
  HWND w = Make(RECT{2, 2, 8, 6}, WS_VISIBLE, nullptr, nullptr);
  Pump();  // shown: the whole window is erased with the class brush
  EXPECT_EQ(g_painted.paints, 1);
  EXPECT_EQ(g_painted.erases, 1);
  EXPECT_FALSE(g_painted.fErase);  // the class brush erased it
  EXPECT_EQ(g_painted.rcPaint.right, 6);
  EXPECT_EQ(gditest::ScreenArt(RECT{1, 1, 9, 7}, kLegend),
            "........\n"
            ".hhhhhh.\n"
            ".hhhhhh.\n"
            ".hhhhhh.\n"
            ".hhhhhh.\n"
            "........\n");
  // Without an erase only the paint runs, and only inside what was invalidated.
  SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(GetStockObject(BLACK_BRUSH)));
  RECT part{1, 1, 3, 2};
  InvalidateRect(w, &part, FALSE);
  RECT update{};
  EXPECT_TRUE(GetUpdateRect(w, &update, FALSE));
  Pump();
  EXPECT_EQ(g_painted.paints, 2);
  EXPECT_EQ(g_painted.erases, 1);
  EXPECT_EQ(g_painted.rcPaint.left, 1);
  EXPECT_EQ(g_painted.rcPaint.bottom, 2);
  EXPECT_FALSE(GetUpdateRect(w, &update, FALSE));
  EXPECT_EQ(gditest::ScreenArt(RECT{1, 1, 9, 7}, kLegend),
            "........\n"
            ".hhhhhh.\n"
            ".h##hhh.\n"
            ".hhhhhh.\n"
            ".hhhhhh.\n"
            "........\n");
  // Asked to, GetUpdateRect erases the background at once; the paint then does not erase again.
  InvalidateRect(w, &part, TRUE);
  EXPECT_TRUE(GetUpdateRect(w, &update, TRUE));
  EXPECT_EQ(g_painted.erases, 2);
  EXPECT_EQ(gditest::ScreenArt(RECT{2, 3, 4, 4}, kLegend), "hh\n");
  Pump();
  EXPECT_EQ(g_painted.erases, 2);
  EXPECT_FALSE(g_painted.fErase);
  // BeginPaint outside WM_PAINT with nothing to update draws nowhere.
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  ASSERT_NE(dc, nullptr);
  RECT clip;
  EXPECT_EQ(GetClipBox(dc, &clip), NULLREGION);
  EXPECT_TRUE(EndPaint(w, &ps));
  EXPECT_EQ(GetClipBox(dc, &clip), ERROR);  // ended: the DC is gone
  SetLastError(0);
  EXPECT_EQ(BeginPaint(w, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(GdiPaint, AWindowWithoutABackgroundBrushIsToldToErase) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = PainterProc;
  wc.lpszClassName = TEXT("QTestBare");
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND w = CreateWindowExW(0, TEXT("QTestBare"), TEXT(""), WS_VISIBLE, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
  Pump();
  EXPECT_EQ(g_painted.erases, 1);
  EXPECT_TRUE(g_painted.fErase);
  DestroyWindow(w);
  UnregisterClassW(TEXT("QTestBare"), nullptr);
}

TEST_F(GdiPaint, WhatAWindowUncoversPaintsAgain) {
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  HBRUSH grey = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  HWND below = Make(RECT{1, 1, 7, 4}, WS_VISIBLE, nullptr, black);
  HWND above = Make(RECT{4, 2, 9, 5}, WS_VISIBLE, nullptr, grey);
  Pump();
  const char* both =
      "..........\n"
      ".######...\n"
      ".###ooooo.\n"
      ".###ooooo.\n"
      "....ooooo.\n"
      "..........\n";
  EXPECT_EQ(gditest::ScreenArt(RECT{0, 0, 10, 6}, kLegend), both);
  // Hidden, the window on top leaves its part of the one below to be painted again.
  ShowWindow(above, SW_HIDE);
  RECT update{};
  EXPECT_TRUE(GetUpdateRect(below, &update, FALSE));
  EXPECT_EQ(update.left, 3);
  EXPECT_EQ(update.top, 1);
  Pump();
  EXPECT_EQ(gditest::ScreenArt(RECT{0, 0, 10, 6}, kLegend),
            "..........\n"
            ".######...\n"
            ".######oo.\n"  // the screen under no window keeps what was last drawn there
            ".######oo.\n"
            "....ooooo.\n"
            "..........\n");
  // Moved, a window paints at its new place and what it left paints again; so does a destroyed one.
  ShowWindow(above, SW_SHOWNA);
  Pump();
  EXPECT_EQ(gditest::ScreenArt(RECT{0, 0, 10, 6}, kLegend), both);
  SetWindowPos(above, nullptr, 5, 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  Pump();
  EXPECT_EQ(gditest::ScreenArt(RECT{0, 1, 10, 3}, kLegend), ".######...\n.####ooooo\n");
  DestroyWindow(above);
  Pump();
  EXPECT_EQ(gditest::ScreenArt(RECT{0, 1, 10, 3}, kLegend), ".######...\n.######ooo\n");
}

}  // namespace
