// The pop-up menu as drawn: whole screens pinned against references (checked, grayed, separator,
// numbers, a sub-menu beside its item, a long menu scrolled), and a highlight move repainting only the
// two rows it touched.
#include <gtest/gtest.h>

#include <functional>

#include "gwes_internal.h"
#include "qrt.h"
#include "test_gdi_support.h"
#include "test_window_support.h"
#include "windows.h"

namespace {

constexpr UINT kProbe = WM_APP + 9;
std::function<void()> g_probe;

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kProbe) {
    if (g_probe) g_probe();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Paints whatever waits to be painted, as the menu's loop would once the keys are used up.
void PaintPending() {
  MSG m;
  while (PeekMessageW(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageW(&m);
}

class MenuPaintTest : public gwtest::WindowTest {
 protected:
  void Open(const char* profile) {
    ASSERT_TRUE(qrt::UseDevice(device.root(), profile));
    owner = Make(WS_VISIBLE);
    ASSERT_TRUE(owner);
    SetWindowLongPtrW(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OwnerProc));
    SetFocus(owner);
    gwtest::Pump();
    HDC screen = GetDC(nullptr);
    gwes::ScreenMetrics m = gwes::CurrentScreen();
    RECT all{0, 0, m.width, m.height};
    FillRect(screen, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(nullptr, screen);
  }
  void TearDown() override {
    g_probe = nullptr;
    for (HMENU h : menus) DestroyMenu(h);
    gwtest::WindowTest::TearDown();
  }
  void Keys(std::initializer_list<UINT> keys) { gwtest::PostKeys(owner, keys, kProbe); }
  // File(1), separator, Wrap(2) checked, Print(3) grayed, Recent{First(31), Second(32)}, Exit(4).
  HMENU Sample() {
    HMENU menu = CreatePopupMenu(), recent = CreatePopupMenu();
    AppendMenuW(recent, MF_STRING, 31, TEXT("First"));
    AppendMenuW(recent, MF_STRING | MF_CHECKED, 32, TEXT("Second"));
    AppendMenuW(menu, MF_STRING, 1, TEXT("File"));
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | MF_CHECKED, 2, TEXT("Wrap"));
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 3, TEXT("Print"));
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), TEXT("Recent files"));
    AppendMenuW(menu, MF_STRING, 4, TEXT("Exit"));
    menus.push_back(menu);
    return menu;
  }
  // Runs the menu from the bottom-left of the work area, as a left soft key opens it.
  UINT Track(HMENU menu) {
    RECT work = gwes::WorkArea();
    return static_cast<UINT>(
        TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_BOTTOMALIGN, work.left, work.bottom, owner, nullptr));
  }
  HWND owner = nullptr;
  std::vector<HMENU> menus;
};

TEST_F(MenuPaintTest, SubMenuOpenBesideItsItem) {
  for (const char* profile : {"smartphone", "smartphone-hires"}) {
    SCOPED_TRACE(profile);
    Open(profile);
    HMENU menu = Sample();
    bool shot = false;
    g_probe = [&] {
      PaintPending();
      gditest::ExpectMatchesReference(gwes::gdi::ScreenSurface(), std::string("menu_sub_") + profile);
      shot = true;
    };
    Keys({VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, kProbe, VK_ESCAPE, VK_ESCAPE});
    EXPECT_EQ(Track(menu), 0u);
    EXPECT_TRUE(shot);
    // Closed, the menu leaves nothing behind: what it covered is the owner's to paint again.
    EXPECT_EQ(FindWindowW(TEXT("#32768"), nullptr), nullptr);
    DestroyWindow(owner);
  }
}

TEST_F(MenuPaintTest, LongMenuScrollsToTheHighlight) {
  Open("smartphone");
  HMENU menu = CreatePopupMenu();
  menus.push_back(menu);
  for (int i = 1; i <= 20; ++i) {
    std::u16string text = u"Item " + std::u16string(1, static_cast<char16_t>(u'A' + i - 1));
    AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(i), text.c_str());
  }
  bool shot = false;
  g_probe = [&] {
    PaintPending();
    gditest::ExpectMatchesReference(gwes::gdi::ScreenSurface(), "menu_scrolled_smartphone");
    shot = true;
  };
  // Up from the first item wraps to the last, which scrolls into sight; digits still count from the top.
  Keys({VK_UP, VK_UP, kProbe, '3'});
  EXPECT_EQ(Track(menu), 3u);
  EXPECT_TRUE(shot);
}

TEST_F(MenuPaintTest, MovingTheHighlightRepaintsOnlyTheTwoRows) {
  Open("smartphone");
  HMENU menu = Sample();
  RECT before{}, after{}, dirty{};
  HWND view = nullptr;
  int step = 0;
  g_probe = [&] {
    if (step++ == 0) {
      view = FindWindowW(TEXT("#32768"), nullptr);
      PaintPending();
      ASSERT_TRUE(view);
      EXPECT_FALSE(GetUpdateRect(view, &dirty, FALSE)) << "all painted";
      return;
    }
    ASSERT_TRUE(GetUpdateRect(view, &dirty, FALSE));
    PaintPending();
  };
  // One step down from File passes the separator to Wrap: the update reaches from File to Wrap and no
  // further down.
  Keys({kProbe, VK_DOWN, kProbe, VK_ESCAPE});
  EXPECT_EQ(Track(menu), 0u);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  int row = tm.tmHeight + 4;
  before = RECT{1, 1, 0, 1 + row};
  after = RECT{1, 1 + row + row / 2, 0, 1 + 2 * row + row / 2};
  EXPECT_EQ(dirty.left, before.left);
  EXPECT_EQ(dirty.top, before.top);
  EXPECT_EQ(dirty.bottom, after.bottom) << "nothing below Wrap is drawn again";
}

}  // namespace
