// The shell's bands as drawn on each device profile: the title band with the foreground window's text
// and the soft-key bar with its labels, compared pixel for pixel with fixtures/bands_PROFILE.png.
#include <gtest/gtest.h>

#include "aygshell.h"
#include "fixtures/bars.h"
#include "qtest.h"
#include "screen.h"
#include "test_gdi_support.h"

namespace {

class Bands : public qtest::DeviceTest {};

// A headless backend that keeps nothing: the test reads the screen itself.
class Quiet final : public gwes::screen::Backend {
 public:
  void Present(const gwes::gdi::Surface&) override { ++presents; }
  bool NextInput(uint64_t) override { return false; }
  bool ManualClock() const override { return true; }
  int presents = 0;
};

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// The edit control tells the title band its input mode; this window stands in for one.
HWND g_owner = nullptr;
std::u16string Indicator(HWND focus) { return focus == g_owner ? u"T9" : u""; }

TEST_F(Bands, TitleAndSoftKeysOnEveryProfile) {
  gwes::SetInputIndicatorSource(Indicator);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = TEXT("BandsOwner");
  ASSERT_TRUE(RegisterClassW(&wc));
  for (const char* profile : {"smartphone", "smartphone-hires", "pocketpc"}) {
    SCOPED_TRACE(profile);
    ASSERT_TRUE(qrt::UseDevice(device.root(), profile));
    gwes::ScreenMetrics m = gwes::CurrentScreen();
    HWND owner = CreateWindowExW(0, TEXT("BandsOwner"), TEXT("Notes \u2014 a very long title that is cut"),
                                 WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_TRUE(owner);
    g_owner = owner;
    SetForegroundWindow(owner);
    SetFocus(owner);
    SHMENUBARINFO mbi{};
    mbi.cbSize = sizeof mbi;
    mbi.hwndParent = owner;
    mbi.nToolBarId = IDB_MAIN;
    mbi.hInstRes = GetModuleHandleW(nullptr);
    ASSERT_TRUE(SHCreateMenuBar(&mbi)) << GetLastError();
    Pump();
    gwes::screen::ResetPresented();
    Quiet backend;
    EXPECT_TRUE(gwes::screen::ComposeAndPresent(backend));
    EXPECT_FALSE(gwes::screen::ComposeAndPresent(backend)) << "nothing changed: no second frame";
    EXPECT_EQ(backend.presents, 1);

    // The two bands one above the other, what lies between them left out.
    gwes::gdi::Surface screen = gwes::gdi::ScreenSurface();
    std::vector<uint32_t> bands;
    for (int y = 0; y < m.height; ++y) {
      if (y >= m.titleBarHeight && y < m.height - m.softKeyBarHeight) continue;
      bands.insert(bands.end(), screen.Row(y), screen.Row(y) + m.width);
    }
    int rows = m.titleBarHeight + m.softKeyBarHeight;
    gditest::ExpectMatchesReference(gwes::gdi::Surface{bands.data(), m.width, rows, m.width},
                                    std::string("bands_") + profile);
    DestroyWindow(owner);
    Pump();
  }
  gwes::SetInputIndicatorSource(nullptr);
}

}  // namespace
