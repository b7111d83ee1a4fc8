// The spinner as drawn: a list box buddy shows its selected item between a left and a right arrow,
// an arrow that cannot move the selection grayed, the focused spinner highlighted; the bare control
// shows its two arrows. Pinned against a reference per profile; a step repaints the spinner.
#include <gtest/gtest.h>

#include "commctrl.h"
#include "gwes_internal.h"
#include "qrt.h"
#include "test_gdi_support.h"
#include "windows.h"

namespace {

// The tests put real controls into a parent that covers the screen, let them paint, and then look
// at the pixels or at the region still waiting to be painted. Screen() must run first: it selects
// the profile, creates the parent that the other helpers use and leaves a white background.
// Spinner() then adds a list box with its up-down, and Pump() makes the pending painting happen.
// The parent handle is shared state, and whoever destroys it early must null it for TearDown.
class SpinnerPaint : public qtest::DeviceTest {
 protected:
  void Screen(const char* profile) {
    ASSERT_TRUE(qrt::UseDevice(device.root(), profile));
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_UPDOWN_CLASS};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = TEXT("SpinnerParent");
    RegisterClassW(&wc);
    // The metrics are read after UseDevice, since they follow the profile just selected.
    gwes::ScreenMetrics m = gwes::CurrentScreen();
    parent = CreateWindowExW(0, TEXT("SpinnerParent"), TEXT("p"), WS_VISIBLE, 0, 0, m.width, m.height, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent);
    Pump();
    HDC screen = GetDC(nullptr);
    RECT all{0, 0, m.width, m.height};
    // The parent's class has no background brush, so its area would keep whatever was there.
    // Filling it after the parent's messages are drained gives the controls a known ground.
    FillRect(screen, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(nullptr, screen);
  }
  // A test may already have destroyed the parent and cleared the handle; unregistering the class
  // again then simply fails.
  void TearDown() override {
    if (parent) DestroyWindow(parent);
    UnregisterClassW(TEXT("SpinnerParent"), nullptr);
  }
  // WM_PAINT is delivered while a window has an update region, so the loop ends only when all
  // painting is done.
  static void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  // A list box of `items` at `r` with a spinner (a hidden-width up-down) as its buddy control.
  HWND Spinner(RECT r, int id, std::initializer_list<const WCHAR*> items, int selected, DWORD extra = 0) {
    // The list must exist before the up-down, because UDS_AUTOBUDDY takes the sibling created just
    // before it.
    HWND list = CreateWindowExW(0, TEXT("LISTBOX"), nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    for (const WCHAR* t : items) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    // The up-down has no size and is not visible, so the list has to draw the arrows. Its id is
    // offset by 100 to keep clear of the lists' ids.
    HWND ud = CreateWindowExW(0, UPDOWN_CLASSW, nullptr, WS_CHILD | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_HORZ | extra,
                              0, 0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id + 100)), nullptr,
                              nullptr);
    EXPECT_TRUE(ud);
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(ud, UDM_GETBUDDY, 0, 0)), list);
    return list;
  }
  HWND parent = nullptr;
};

TEST_F(SpinnerPaint, SelectedItemBetweenArrows) {
  for (const char* profile : {"smartphone", "smartphone-hires"}) {
    SCOPED_TRACE(profile);
    Screen(profile);
    int w = gwes::CurrentScreen().width;
    // Positions are built from row so the layout scales with the screen. At a height of 240 row is
    // 20, and the three lists take y 2 to 22, 24 to 44 and 46 to 66.
    int row = gwes::CurrentScreen().height / 12;
    // The middle item is selected, so both arrows can move.
    HWND focused = Spinner(RECT{2, 2, w - 2, 2 + row}, 1, {TEXT("Small"), TEXT("Medium"), TEXT("Large")}, 1);
    // On the first item without wrap, the left arrow has nowhere to go.
    Spinner(RECT{2, 4 + row, w - 2, 4 + 2 * row}, 2, {TEXT("First"), TEXT("Last")}, 0);
    // Also on the first item, but UDS_WRAP lets the left arrow go on to the last one.
    Spinner(RECT{2, 6 + 2 * row, w - 2, 6 + 3 * row}, 3, {TEXT("Wraps"), TEXT("Around")}, 0, UDS_WRAP);
    HWND bare = CreateWindowExW(0, UPDOWN_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | UDS_HORZ, 2, 8 + 3 * row, 2 * row,
                                row, parent, reinterpret_cast<HMENU>(9), nullptr, nullptr);
    // This control stays at 0, the low end of its range, while the tall one below is set to 5, the
    // high end.
    SendMessageW(bare, UDM_SETRANGE32, 0, 5);
    HWND tall = CreateWindowExW(0, UPDOWN_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, 4 + 2 * row, 8 + 3 * row, row,
                                2 * row, parent, reinterpret_cast<HMENU>(10), nullptr, nullptr);
    SendMessageW(tall, UDM_SETRANGE32, 0, 5);
    SendMessageW(tall, UDM_SETPOS32, 0, 5);
    SetFocus(focused);
    Pump();
    gditest::ExpectMatchesReference(gwes::gdi::ScreenSurface(), std::string("spinner_") + profile);
    // The next profile needs a parent of its own size, so window and class go away inside the
    // loop. The null keeps TearDown from destroying the window twice.
    DestroyWindow(parent);
    parent = nullptr;
    UnregisterClassW(TEXT("SpinnerParent"), nullptr);
  }
}

TEST_F(SpinnerPaint, AStepRepaintsTheSpinner) {
  Screen("smartphone");
  HWND list = Spinner(RECT{2, 2, 170, 22}, 1, {TEXT("One"), TEXT("Two")}, 0);
  SetFocus(list);
  Pump();
  RECT dirty{};
  // Nothing may be waiting to be painted before the step, or the check after it would pass without
  // the step doing anything.
  ASSERT_FALSE(GetUpdateRect(list, &dirty, FALSE));
  SendMessageW(list, WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(GetUpdateRect(list, &dirty, FALSE)) << "the new item and the grayed right arrow are drawn";
}

// An up-down shown beside its list (UDS_ALIGNRIGHT gave it room of its own) draws the spinner's arrows;
// the list then shows only its item, across its whole width.
TEST_F(SpinnerPaint, AnUpDownBesideTheListDrawsTheArrows) {
  Screen("smartphone");
  HWND list = CreateWindowExW(0, TEXT("LISTBOX"), nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 2, 2, 168, 20, parent,
                              reinterpret_cast<HMENU>(1), nullptr, nullptr);
  for (const WCHAR* t : {TEXT("One"), TEXT("Two")}) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  SendMessageW(list, LB_SETCURSEL, 0, 0);
  // The list spans x 2 to 170; giving up 24 pixels, it ends at 146, where the up-down starts.
  HWND ud = CreateWindowExW(0, UPDOWN_CLASSW, nullptr,
                            WS_CHILD | WS_VISIBLE | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_HORZ | UDS_ALIGNRIGHT, 0, 0, 24,
                            20, parent, reinterpret_cast<HMENU>(2), nullptr, nullptr);
  ASSERT_TRUE(ud);
  Pump();
  RECT l{}, u{};
  GetWindowRect(list, &l);
  GetWindowRect(ud, &u);
  ASSERT_EQ(u.left, l.right) << "the up-down took its room from the list";
  HDC screen = GetDC(nullptr);
  // Only pixels of exactly the window text colour count, so an arrow drawn in another colour, such
  // as a grayed one, adds nothing.
  auto inkIn = [&](RECT r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (GetPixel(screen, x, y) == GetSysColor(COLOR_WINDOWTEXT)) ++n;
    return n;
  };
  // The strips are half the list's height wide, the places at both ends where a spinner would draw
  // its own arrows.
  const int h = l.bottom - l.top;
  EXPECT_EQ(inkIn(RECT{l.left, l.top, l.left + h / 2, l.bottom}), 0) << "no arrow at the list's left edge";
  EXPECT_EQ(inkIn(RECT{l.right - h / 2, l.top, l.right, l.bottom}), 0) << "none at its right edge";
  EXPECT_GT(inkIn(u), 0) << "the up-down's live arrow";
  ReleaseDC(nullptr, screen);
}

}  // namespace
