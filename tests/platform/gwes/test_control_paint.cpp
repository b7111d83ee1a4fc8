// STATIC, BUTTON and LISTBOX as drawn: one screen of each kind and style pinned against a reference per
// profile, the parent's WM_CTLCOLOR answer taking effect, and a state change repainting only its control.
#include <gtest/gtest.h>

#include "gwes_internal.h"
#include "qrt.h"
#include "test_gdi_support.h"
#include "test_window_support.h"
#include "windows.h"

namespace {

// Draws STATIC, BUTTON and LISTBOX controls on the device's screen and checks the pixels, the
// areas marked for repainting and the list's row height. ControlPaintTest::Screen selects a device
// profile, creates a parent of full screen size and whitens the screen; Child then adds controls
// to that parent. Painting waits for messages, so a test pumps them before it looks at pixels or
// update areas. This brush is shared with ParentProc: while it is null, the parent gives default
// colours.
HBRUSH g_staticBrush = nullptr;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // lParam is the control asking and wParam its device context. Just the control with id 9 gets
  // the special colours, so the other STATIC controls in the same picture show the default ones.
  if (msg == WM_CTLCOLORSTATIC && g_staticBrush && GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == 9) {
    SetTextColor(reinterpret_cast<HDC>(wParam), RGB(200, 0, 0));
    // The control paints its background with the returned brush but does not own it; TearDown
    // deletes it.
    return reinterpret_cast<LRESULT>(g_staticBrush);
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class ControlPaintTest : public gwtest::WindowTest {
 protected:
  // The profile is switched before the metrics are read, because the parent takes its size from
  // them. An ASSERT failing in here ends just this helper, not the test that called it.
  void Screen(const char* profile) {
    ASSERT_TRUE(qrt::UseDevice(device.root(), profile));
    gwes::ScreenMetrics m = gwes::CurrentScreen();
    parent = Make(WS_VISIBLE, nullptr, 0, nullptr, TEXT("p"), RECT{0, 0, m.width, m.height});
    ASSERT_TRUE(parent);
    SetWindowLongPtrW(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ParentProc));
    // The parent's pending paint is handled first; coming later, it would draw over the white fill
    // below.
    gwtest::Pump();
    HDC screen = GetDC(nullptr);
    RECT all{0, 0, m.width, m.height};
    FillRect(screen, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(nullptr, screen);
  }
  // Takes the corners of a rectangle and passes on width and height, so RECT{2, 30, 80, 50} makes
  // a control 78 wide and 20 high. Screen must have created the parent before.
  HWND Child(const WCHAR* cls, const WCHAR* text, DWORD style, int id, RECT r) {
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr,
                           nullptr);
  }
  void TearDown() override {
    if (g_staticBrush) DeleteObject(g_staticBrush);
    // Null again, so that a later test's ParentProc does not return a deleted brush.
    g_staticBrush = nullptr;
    gwtest::WindowTest::TearDown();
  }
  HWND parent = nullptr;
};

TEST_F(ControlPaintTest, EveryKindAndStyle) {
  for (const char* profile : {"smartphone", "smartphone-hires"}) {
    SCOPED_TRACE(profile);
    Screen(profile);
    g_staticBrush = CreateSolidBrush(RGB(255, 255, 200));
    int w = gwes::CurrentScreen().width;
    int h = gwes::CurrentScreen().height;
    // The layout is a grid of sixteen rows, so the same code fits both profiles. On a screen 320
    // high a row is 20, and the list runs from 240 to 318.
    int row = h / 16;
    Child(TEXT("STATIC"), TEXT("Left text that wraps at words"), SS_LEFT, 1, RECT{2, 0, w / 2, 2 * row});
    Child(TEXT("STATIC"), TEXT("Centred"), SS_CENTER, 2, RECT{w / 2, 0, w - 2, row});
    Child(TEXT("STATIC"), TEXT("Right"), SS_RIGHT, 3, RECT{w / 2, row, w - 2, 2 * row});
    Child(TEXT("STATIC"), TEXT("No wrap &here, cut off at the edge"), SS_LEFTNOWORDWRAP, 4, RECT{2, 2 * row, w - 2, 3 * row});
    Child(TEXT("STATIC"), TEXT("&Prefix kept"), SS_LEFT | SS_NOPREFIX, 5, RECT{2, 3 * row, w / 2, 4 * row});
    HWND grey = Child(TEXT("STATIC"), TEXT("Disabled"), SS_CENTER | SS_CENTERIMAGE | WS_DISABLED, 6,
                      RECT{w / 2, 3 * row, w - 2, 4 * row});
    EXPECT_TRUE(grey);
    HWND pic = Child(TEXT("STATIC"), nullptr, SS_BITMAP | SS_CENTERIMAGE, 7, RECT{2, 4 * row, w / 4, 6 * row});
    HDC sdc = GetDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(sdc, 12, 8);
    HDC mem = CreateCompatibleDC(sdc);
    HGDIOBJ oldBmp = SelectObject(mem, bmp);
    RECT bmpAll{0, 0, 12, 8}, bmpHalf{0, 0, 6, 8};
    // The bitmap is filled with the highlight colour and then its left 6 of 12 columns with black,
    // so a shifted or mirrored picture would differ from the reference.
    FillRect(mem, &bmpAll, GetSysColorBrush(COLOR_HIGHLIGHT));
    FillRect(mem, &bmpHalf, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // A bitmap can be selected into one device context at a time, so it is released here before
    // the control gets it to draw.
    SelectObject(mem, oldBmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, sdc);
    SendMessageW(pic, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp));
    Child(TEXT("STATIC"), nullptr, SS_BLACKFRAME, 8, RECT{w / 4 + 2, 4 * row, w / 2, 6 * row});
    Child(TEXT("STATIC"), TEXT("Parent's colours"), SS_LEFT, 9, RECT{w / 2, 4 * row, w - 2, 6 * row});
    Child(TEXT("BUTTON"), TEXT("OK"), BS_DEFPUSHBUTTON, 10, RECT{2, 6 * row, w / 2 - 2, 8 * row});
    HWND push = Child(TEXT("BUTTON"), TEXT("Cancel"), BS_PUSHBUTTON, 11, RECT{w / 2 + 2, 6 * row, w - 2, 8 * row});
    // Shows the pushed look without a mouse press, and so without moving the focus.
    SendMessageW(push, BM_SETSTATE, TRUE, 0);
    HWND check = Child(TEXT("BUTTON"), TEXT("Wrap lines"), BS_AUTOCHECKBOX, 12, RECT{2, 8 * row, w / 2, 9 * row});
    SendMessageW(check, BM_SETCHECK, BST_CHECKED, 0);
    Child(TEXT("BUTTON"), TEXT("Off"), BS_AUTOCHECKBOX | BS_LEFTTEXT, 13, RECT{w / 2, 8 * row, w - 2, 9 * row});
    HWND radio = Child(TEXT("BUTTON"), TEXT("Radio on"), BS_AUTORADIOBUTTON | WS_GROUP, 14, RECT{2, 9 * row, w / 2, 10 * row});
    SendMessageW(radio, BM_SETCHECK, BST_CHECKED, 0);
    Child(TEXT("BUTTON"), TEXT("Off"), BS_AUTORADIOBUTTON, 15, RECT{w / 2, 9 * row, w - 2, 10 * row});
    Child(TEXT("BUTTON"), TEXT("Group"), BS_GROUPBOX, 16, RECT{2, 10 * row, w - 2, 12 * row});
    HWND list = Child(TEXT("LISTBOX"), nullptr, 0, 17, RECT{2, 12 * row, w - 2, h - 2});
    for (const WCHAR* t : {TEXT("alpha"), TEXT("beta"), TEXT("gamma"), TEXT("delta"), TEXT("epsilon"), TEXT("zeta")})
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    // The list has no sorting style, so index 1 is the second string added, "beta".
    SendMessageW(list, LB_SETCURSEL, 1, 0);
    // The focus is set before the pump so that the check box is painted in its focused state.
    SetFocus(check);
    gwtest::Pump();
    gditest::ExpectMatchesReference(gwes::gdi::ScreenSurface(), std::string("controls_") + profile);
    // The controls go before the bitmap that one of them shows, and before the next profile builds
    // its own parent.
    DestroyWindow(parent);
    DeleteObject(bmp);
  }
}

TEST_F(ControlPaintTest, ACheckRepaintsOnlyItsControl) {
  Screen("smartphone");
  HWND check = Child(TEXT("BUTTON"), TEXT("Wrap"), BS_AUTOCHECKBOX, 1, RECT{2, 2, 80, 20});
  HWND label = Child(TEXT("STATIC"), TEXT("Label"), SS_LEFT, 2, RECT{2, 30, 80, 50});
  HWND list = Child(TEXT("LISTBOX"), nullptr, 0, 3, RECT{2, 60, 80, 120});
  SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(TEXT("one")));
  // The first paint of new controls is handled here. Without it all three would still have an
  // update area, and the loop below could not tell what a change had marked.
  gwtest::Pump();
  RECT dirty{};
  for (HWND h : {check, label, list}) EXPECT_FALSE(GetUpdateRect(h, &dirty, FALSE));
  struct Case {
    HWND changed;
    UINT msg;
    WPARAM wParam;
  } cases[] = {{check, BM_SETCHECK, BST_CHECKED}, {list, LB_SETCURSEL, 0}, {label, WM_ENABLE, FALSE}};
  for (const Case& c : cases) {
    SendMessageW(c.changed, c.msg, c.wParam, 0);
    for (HWND h : {check, label, list})
      EXPECT_EQ(GetUpdateRect(h, &dirty, FALSE) != FALSE, h == c.changed) << c.msg << " " << GetDlgCtrlID(h);
    // Painting clears the area just marked, so the next case starts from a clean state.
    gwtest::Pump();
  }
}

}  // namespace

namespace {

class ListRowTest : public qtest::DeviceTest {};

// A row is one line of the list's font on every screen, so the larger screen's text is not cut.
TEST_F(ListRowTest, RowsAreALineOfTheFont) {
  for (const char* profile : {"smartphone", "smartphone-hires"}) {
    SCOPED_TRACE(profile);
    ASSERT_TRUE(qrt::UseDevice(device.root(), profile));
    HWND list = CreateWindowExW(0, TEXT("LISTBOX"), nullptr, 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(list);
    HDC dc = GetDC(list);
    // The list was given no font, so its rows are expected to follow the system font, measured
    // here in the list's own device context.
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // The earlier font is put back before the device context is released.
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    // A row is the height of the characters plus the extra space between lines: a font of height
    // 16 with external leading 2 would need 18.
    EXPECT_EQ(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0), tm.tmHeight + tm.tmExternalLeading);
    DestroyWindow(list);
  }
}

}  // namespace
