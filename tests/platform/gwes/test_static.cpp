// The STATIC control: text, font, image, dialog code and the clicks of SS_NOTIFY.
#include <vector>

#include "qtest.h"
#include "windows.h"

namespace {

// Creates STATIC controls under a parent window whose procedure writes down the notification codes
// they send. The codes collect in one function-local vector, which outlives each fixture and so
// has to be emptied in TearDown. Make gives its controls the id 12, the one id StaticParentProc
// listens for. The tests send messages straight to a control, then read its answers or the
// collected codes.
std::vector<WORD>& StaticNotes() {
  static std::vector<WORD> notes;
  return notes;
}

LRESULT CALLBACK StaticParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND && LOWORD(w) == 12) StaticNotes().push_back(HIWORD(w));
  return DefWindowProcW(h, m, w, l);
}

class StaticTest : public qtest::DeviceTest {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = StaticParentProc;
    wc.lpszClassName = TEXT("QTestStaticParent");
    // The result is not checked here; a class that is missing shows up as a null parent below.
    RegisterClassW(&wc);
    parent = CreateWindowExW(0, TEXT("QTestStaticParent"), TEXT(""), WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
  }
  void TearDown() override {
    DestroyWindow(parent);
    // Emptied after the parent is destroyed, so codes sent during destruction do not reach the
    // next test either.
    StaticNotes().clear();
  }
  HWND Make(DWORD style, const WCHAR* text = TEXT("Find what:")) {
    // For a child window the menu parameter carries the control id. It must stay 12, or
    // StaticParentProc ignores the control.
    HWND h = CreateWindowExW(0, TEXT("STATIC"), text, WS_CHILD | style, 0, 0, 60, 12, parent,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(12)), nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    return h;
  }
  HWND parent = nullptr;
};

TEST_F(StaticTest, KeepsTextStyleAndFont) {
  HWND s = Make(SS_RIGHT | SS_NOPREFIX);
  WCHAR buf[8];
  for (WCHAR& c : buf) c = u'#';
  // The size 5 includes the null: four characters are copied and 4 is returned.
  EXPECT_EQ(GetWindowTextW(s, buf, 5), 4);
  // Six units are compared: "Find", the null, and the "#" behind it that must survive.
  EXPECT_EQ(std::u16string(buf, 6), std::u16string(u"Find\0#", 6));
  EXPECT_TRUE(SetWindowTextW(s, TEXT("Direction:")));
  EXPECT_EQ(GetWindowTextLengthW(s), 10);
  EXPECT_EQ(GetWindowLongW(s, GWL_STYLE) & SS_TYPEMASK, SS_RIGHT);
  EXPECT_EQ(SendMessageW(s, WM_GETFONT, 0, 0), 0);
  HFONT font = reinterpret_cast<HFONT>(static_cast<UINT_PTR>(0x99));
  SendMessageW(s, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  EXPECT_EQ(SendMessageW(s, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font));
  EXPECT_EQ(SendMessageW(s, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
}

TEST_F(StaticTest, ImageIsGivenBackOnlyForItsKind) {
  HWND s = Make(SS_BITMAP, MAKEINTRESOURCEW(101));
  EXPECT_EQ(GetWindowTextLengthW(s), 0);  // a resource number is no text
  HANDLE first = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(0x500));
  HANDLE second = reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(0x600));
  // STM_SETIMAGE returns the image it replaces, so the first call returns 0.
  EXPECT_EQ(SendMessageW(s, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(first)), 0);
  EXPECT_EQ(SendMessageW(s, STM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(first));
  EXPECT_EQ(SendMessageW(s, STM_GETIMAGE, IMAGE_ICON, 0), 0);
  // There is one image slot for both kinds: setting an icon pushes out the bitmap and returns it.
  EXPECT_EQ(SendMessageW(s, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(second)),
            reinterpret_cast<LRESULT>(first));
  EXPECT_EQ(SendMessageW(s, STM_GETICON, 0, 0), reinterpret_cast<LRESULT>(second));
  EXPECT_EQ(SendMessageW(s, STM_SETIMAGE, 7, reinterpret_cast<LPARAM>(first)), 0);  // no such kind
  // The refused kind 7 must leave the icon in place.
  EXPECT_EQ(SendMessageW(s, STM_GETICON, 0, 0), reinterpret_cast<LRESULT>(second));
}

TEST_F(StaticTest, OnlyNotifyingLabelsReportClicks) {
  HWND quiet = Make(SS_LEFT);
  SendMessageW(quiet, WM_LBUTTONDOWN, 0, MAKELPARAM(1, 1));
  SendMessageW(quiet, WM_LBUTTONDBLCLK, 0, MAKELPARAM(1, 1));
  EXPECT_TRUE(StaticNotes().empty());
  HWND loud = Make(SS_LEFT | SS_NOTIFY);
  SendMessageW(loud, WM_LBUTTONDOWN, 0, MAKELPARAM(1, 1));
  SendMessageW(loud, WM_LBUTTONDBLCLK, 0, MAKELPARAM(1, 1));
  EnableWindow(loud, FALSE);
  EnableWindow(loud, TRUE);
  // No message loop runs in this test, so the codes must have reached the parent before each call
  // returned.
  EXPECT_EQ(StaticNotes(), (std::vector<WORD>{STN_CLICKED, STN_DBLCLK, STN_DISABLE, STN_ENABLE}));
}

}  // namespace
