// The up-down control through its messages: range and position, wrap, the edit buddy showing the
// number, the auto-buddy and the layout beside it, the veto of UDN_DELTAPOS, arrow keys taken from the
// buddy, and the list box spinner.
#include <string>
#include <vector>

#include "commctrl.h"
#include "qtest.h"

namespace {

// The tests drive an up-down by messages and compare its position, its buddy and what its parent
// heard. A step first sends UDN_DELTAPOS to the parent, which may refuse it; only then do the
// buddy and the position change, and a scroll message follows. ParentProc writes these events as
// text into the one log behind Log(), so a single string comparison checks both content and order.
// Tests clear the log just before the step they examine. Controls must be created in order, buddy
// first, because UDS_AUTOBUDDY looks at the sibling before the up-down.
constexpr int kUpDownId = 7;
constexpr int kBuddyId = 8;

// What the parent saw, one line an event: "delta pos=5 d=1", "vscroll 4 6", "command 8 1".
struct ParentLog {
  std::vector<std::string> events;
  // While set, the parent answers UDN_DELTAPOS with 1, which cancels the step.
  bool veto = false;
};
// A window procedure has no access to the fixture, so the log is a static shared by the tests;
// SetUp replaces it with an empty one.
ParentLog& Log() {
  static ParentLog log;
  return log;
}

LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_NOTIFY: {
      auto* nm = reinterpret_cast<NMUPDOWN*>(l);
      // Other notifications leave the switch and get the default handling, unlogged.
      if (nm->hdr.code != UDN_DELTAPOS) break;
      // At this moment iPos is still the old position and iDelta the planned change: pos=5 d=1
      // announces a step to 6.
      Log().events.push_back("delta id=" + std::to_string(nm->hdr.idFrom) + " pos=" + std::to_string(nm->iPos) +
                             " d=" + std::to_string(nm->iDelta));
      return Log().veto ? 1 : 0;
    }
    case WM_VSCROLL:
    case WM_HSCROLL:
      // The low word is the scroll code, 4 being SB_THUMBPOSITION, and the high word the new
      // position. The cast to short keeps a negative position readable: -5 would otherwise show as
      // 65531. A sender other than the up-down adds " from?", which makes the comparison fail.
      Log().events.push_back(std::string(m == WM_VSCROLL ? "vscroll " : "hscroll ") + std::to_string(LOWORD(w)) +
                             " " + std::to_string(static_cast<short>(HIWORD(w))) +
                             (GetDlgCtrlID(reinterpret_cast<HWND>(l)) == kUpDownId ? "" : " from?"));
      return 0;
    case WM_COMMAND:
      // The control's id comes first, then its notification code: "command 8 1" is LBN_SELCHANGE
      // from a list box buddy.
      Log().events.push_back("command " + std::to_string(LOWORD(w)) + " " + std::to_string(HIWORD(w)));
      return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

// An empty log gives an empty string, so an expected "" means that the parent heard nothing.
std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& e : v) s += (s.empty() ? "" : "; ") + e;
  return s;
}

// The same without the edit buddy's own EN_ notifications, which are the edit control's business.
std::string JoinUpDown(const std::vector<std::string>& v) {
  std::vector<std::string> kept;
  for (const std::string& e : v) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (e.rfind("command ", 0) != 0) kept.push_back(e);
  }
  return Join(kept);
}

// Packed pairs with a negative high word may arrive sign-extended in a wider LRESULT; cutting both
// sides to 32 bits makes them comparable.
DWORD Dw(LRESULT r) { return static_cast<DWORD>(r); }

std::u16string Text(HWND h) {
  WCHAR buf[64];
  // The text is taken by the returned length from a buffer full of #, so a length that does not
  // fit the text written shows up in the comparison.
  std::fill(std::begin(buf), std::end(buf), u'#');
  int n = GetWindowTextW(h, buf, 64);
  return std::u16string(buf, static_cast<size_t>(n));
}

class UpDownTest : public qtest::DeviceTest {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_UPDOWN_CLASS};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = TEXT("QTestUpDownParent");
    RegisterClassW(&wc);
    // The parent starts hidden; a test that needs real keyboard focus shows it first.
    parent = CreateWindowExW(0, TEXT("QTestUpDownParent"), TEXT(""), WS_OVERLAPPED, 0, 0, 176, 200, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    // Resetting last drops whatever the parent logged while it was created, and also switches off
    // a veto left by an earlier test.
    Log() = ParentLog{};
  }
  void TearDown() override {
    // The children go with the parent, so tests need not destroy their controls. The class can be
    // unregistered only once its window is gone.
    DestroyWindow(parent);
    UnregisterClassW(TEXT("QTestUpDownParent"), nullptr);
  }
  // The rectangle is given by its edges and converted to a size here; the default is 100 by 30
  // pixels at (10, 20).
  HWND Child(const WCHAR* cls, DWORD style, int id, RECT r = RECT{10, 20, 110, 50}) {
    HWND h = CreateWindowExW(0, cls, TEXT(""), WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr,
                             nullptr);
    EXPECT_NE(h, nullptr);
    return h;
  }
  HWND UpDown(DWORD style, RECT r = RECT{120, 20, 136, 50}) { return Child(UPDOWN_CLASSW, style, kUpDownId, r); }
  // The window's rectangle in its parent (the parent sits at the screen's origin).
  RECT Place(HWND h) {
    RECT r{}, p{};
    GetWindowRect(h, &r);
    GetWindowRect(parent, &p);
    return RECT{r.left - p.left, r.top - p.top, r.right - p.left, r.bottom - p.top};
  }
  static int Pos(HWND ud) { return static_cast<int>(SendMessageW(ud, UDM_GETPOS32, 0, 0)); }
  // The key goes straight to the window procedure, with no queue or focus involved. Sent to a
  // buddy, it reaches the up-down only if the up-down has hooked that buddy.
  static void Key(HWND h, WPARAM vk) { SendMessageW(h, WM_KEYDOWN, vk, 1); }
  HWND parent = nullptr;
};

TEST(InitCommonControls, ChecksSizeAndRegistersWhatIsAsked) {
  qtest::TempDevice device;
  struct Row {
    const char* name;
    bool null;
    DWORD size, icc;
    BOOL result;
    DWORD error;
  } rows[] = {
      {"no record", true, 8, ICC_UPDOWN_CLASS, FALSE, ERROR_INVALID_PARAMETER},
      {"size 0", false, 0, ICC_UPDOWN_CLASS, FALSE, ERROR_INVALID_PARAMETER},
      {"size 12", false, 12, ICC_UPDOWN_CLASS, FALSE, ERROR_INVALID_PARAMETER},
      {"list view only", false, 8, ICC_LISTVIEW_CLASSES, TRUE, 0x5EED},
      {"up-down", false, 8, ICC_UPDOWN_CLASS, TRUE, 0x5EED},
      {"again, with others", false, 8, ICC_UPDOWN_CLASS | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES, TRUE, 0x5EED},
  };
  for (const Row& r : rows) {
    INITCOMMONCONTROLSEX icc{r.size, r.icc};
    // A marker is set as the last error, so the rows can tell a call that set an error from a
    // successful one that left it alone.
    SetLastError(0x5EED);
    EXPECT_EQ(InitCommonControlsEx(r.null ? nullptr : &icc), r.result) << r.name;
    EXPECT_EQ(GetLastError(), r.error) << r.name;
  }
  WNDCLASSW wc{};
  // Class names ignore case, so the capitals find the same class as UPDOWN_CLASSW.
  EXPECT_TRUE(GetClassInfoW(nullptr, TEXT("MSCTLS_UPDOWN32"), &wc));
  EXPECT_EQ(wc.style & CS_GLOBALCLASS, static_cast<UINT>(CS_GLOBALCLASS));
  InitCommonControls();  // a second registration is harmless
  EXPECT_TRUE(GetClassInfoW(nullptr, UPDOWN_CLASSW, &wc));
}

TEST_F(UpDownTest, StepsThroughRangeWithWrapAndReversedRanges) {
  struct Row {
    const char* name;
    DWORD style;
    // When false, the control keeps its default range and the lower and upper columns are not
    // used.
    bool setRange;
    int lower, upper, start;
    WPARAM key;
    int expect;
    const char* events;
  } rows[] = {
      {"up", 0, true, 0, 10, 5, VK_UP, 6, "delta id=7 pos=5 d=1; vscroll 4 6"},
      {"down", 0, true, 0, 10, 5, VK_DOWN, 4, "delta id=7 pos=5 d=-1; vscroll 4 4"},
      {"up at the top stays", 0, true, 0, 10, 10, VK_UP, 10, ""},
      {"down at the bottom stays", 0, true, 0, 10, 0, VK_DOWN, 0, ""},
      {"wrap past the top", UDS_WRAP, true, 0, 10, 10, VK_UP, 0, "delta id=7 pos=10 d=-10; vscroll 4 0"},
      {"wrap past the bottom", UDS_WRAP, true, 0, 10, 0, VK_DOWN, 10, "delta id=7 pos=0 d=10; vscroll 4 10"},
      {"reversed: up goes down", 0, true, 10, 0, 5, VK_UP, 4, "delta id=7 pos=5 d=-1; vscroll 4 4"},
      {"reversed: down goes up", 0, true, 10, 0, 5, VK_DOWN, 6, "delta id=7 pos=5 d=1; vscroll 4 6"},
      {"reversed: up at its end", 0, true, 10, 0, 0, VK_UP, 0, ""},
      {"reversed wrap", UDS_WRAP, true, 10, 0, 0, VK_UP, 10, "delta id=7 pos=0 d=10; vscroll 4 10"},
      {"negative range", 0, true, -5, 5, -4, VK_DOWN, -5, "delta id=7 pos=-4 d=-1; vscroll 4 -5"},
      {"default range 100..0: up at 0", 0, false, 0, 0, 0, VK_UP, 0, ""},
      {"default range 100..0: down", 0, false, 0, 0, 0, VK_DOWN, 1, "delta id=7 pos=0 d=1; vscroll 4 1"},
      {"keys ignored without UDS_ARROWKEYS", 0, true, 0, 10, 5, VK_RIGHT, 5, ""},
  };
  for (const Row& r : rows) {
    // UDS_ARROWKEYS is set for all rows. The VK_RIGHT row stays at 5 because a control without
    // UDS_HORZ steps on up and down.
    HWND ud = UpDown(UDS_ARROWKEYS | r.style);
    // The low word is the upper end and the high word the lower. "Up" moves towards the upper end,
    // so with lower 10 and upper 0 it takes 5 to 4. A wrap is reported as one large delta: up from
    // 10 in 0 to 10 gives d=-10.
    if (r.setRange) SendMessageW(ud, UDM_SETRANGE, 0, MAKELPARAM(r.upper, r.lower));
    SendMessageW(ud, UDM_SETPOS, 0, MAKELPARAM(r.start, 0));
    // Cleared after the setup messages, so the log holds only what the key caused.
    Log().events.clear();
    Key(ud, r.key);
    EXPECT_EQ(Pos(ud), r.expect) << r.name;
    EXPECT_EQ(Join(Log().events), r.events) << r.name;
    DestroyWindow(ud);
  }
}

TEST_F(UpDownTest, RangeAndPositionMessages) {
  HWND ud = UpDown(0);
  // The upper end is in the low word, so the default range runs downwards, from 100 at the bottom
  // to 0 at the top.
  EXPECT_EQ(Dw(SendMessageW(ud, UDM_GETRANGE, 0, 0)), Dw(MAKELONG(0, 100))) << "default: max 0, min 100";
  SendMessageW(ud, UDM_SETRANGE, 0, MAKELPARAM(50, -20));
  EXPECT_EQ(Dw(SendMessageW(ud, UDM_GETRANGE, 0, 0)), Dw(MAKELONG(50, -20)));
  int lo = 0x5EED, hi = 0x5EED;
  SendMessageW(ud, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
  EXPECT_EQ(lo, -20);
  EXPECT_EQ(hi, 50);
  struct Row {
    int set, stored, previous;
  } rows[] = {{10, 10, 0}, {-20, -20, 10}, {60, 50, -20}, {-300, -20, 50}, {0, 0, -20}};
  for (const Row& r : rows) {
    EXPECT_EQ(SendMessageW(ud, UDM_SETPOS, 0, MAKELPARAM(r.set, 0)), r.previous) << r.set;
    EXPECT_EQ(static_cast<short>(LOWORD(SendMessageW(ud, UDM_GETPOS, 0, 0))), r.stored) << r.set;
  }
  // These values do not fit into 16 bits and need the 32-bit messages. The position is still the 0
  // of the last row, which the next line gets back as the previous one.
  SendMessageW(ud, UDM_SETRANGE32, static_cast<WPARAM>(-100000), 100000);
  EXPECT_EQ(SendMessageW(ud, UDM_SETPOS32, 0, 70000), 0);
  // Starts as neither TRUE nor FALSE, so the check shows that the control really wrote the flag.
  BOOL err = 0x5EED;
  EXPECT_EQ(SendMessageW(ud, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&err)), 70000);
  EXPECT_EQ(err, FALSE);
  UDACCEL fives[] = {{0, 5}};
  EXPECT_TRUE(SendMessageW(ud, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(fives)));
  // An empty accelerator list is refused and the earlier one stays in force, as the step of 5
  // below confirms.
  EXPECT_FALSE(SendMessageW(ud, UDM_SETACCEL, 0, reinterpret_cast<LPARAM>(fives)));
  UDACCEL got[3] = {{9, 9}, {9, 9}, {9, 9}};
  EXPECT_EQ(SendMessageW(ud, UDM_GETACCEL, 3, reinterpret_cast<LPARAM>(got)), 1);
  EXPECT_EQ(got[0].nInc, 5u);
  EXPECT_EQ(got[1].nInc, 9u) << "beyond the accelerators set nothing is written";
  SendMessageW(ud, WM_LBUTTONDOWN, 0, MAKELPARAM(2, 2));  // the upper arrow
  // One click moves by the accelerator's increment: 70000 + 5.
  EXPECT_EQ(Pos(ud), 70005);
  EXPECT_EQ(SendMessageW(ud, UDM_SETBASE, 7, 0), 0) << "only 10 and 16 are bases";
  EXPECT_EQ(SendMessageW(ud, UDM_GETBASE, 0, 0), 10);
}

TEST_F(UpDownTest, EditBuddyShowsAndSuppliesTheNumber) {
  HWND edit = Child(TEXT("EDIT"), ES_AUTOHSCROLL, kBuddyId);
  HWND ud = UpDown(UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ARROWKEYS);
  ASSERT_EQ(reinterpret_cast<HWND>(SendMessageW(ud, UDM_GETBUDDY, 0, 0)), edit);
  SendMessageW(ud, UDM_SETRANGE32, 0, 100000);
  SendMessageW(ud, UDM_SETPOS32, 0, 1234);
  EXPECT_EQ(Text(edit), u"1,234");
  SendMessageW(ud, UDM_SETBASE, 16, 0);
  // 1234 is 4 * 256 + 13 * 16 + 2, written with four hexadecimal digits.
  EXPECT_EQ(Text(edit), u"0x04D2");
  SendMessageW(ud, UDM_SETBASE, 10, 0);

  // The order of the rows matters: text that is no number, or is outside 0 to 100000, reports an
  // error together with the last good position, here the 12345 of the third row.
  struct Row {
    const char16_t* text;
    int pos;
    bool error;
  } rows[] = {{u"42", 42, false},    {u" 7 ", 7, false},   {u"12,345", 12345, false}, {u"abc", 12345, true},
              {u"", 12345, true},    {u"-1", 12345, true}, {u"100001", 12345, true},  {u"99999999999", 12345, true},
              {u"100000", 100000, false}};
  for (const Row& r : rows) {
    SetWindowTextW(edit, r.text);
    LRESULT got = SendMessageW(ud, UDM_GETPOS, 0, 0);
    // UDM_GETPOS has only 16 bits for the position, so 100000 comes back as 34464. The high word
    // is the error flag.
    EXPECT_EQ(static_cast<int>(LOWORD(got)), r.pos & 0xFFFF) << qrt::ToUtf8(r.text);
    EXPECT_EQ(HIWORD(got) != 0, r.error) << qrt::ToUtf8(r.text);
  }

  // A step starts from what the buddy shows, and the buddy's own up key makes it.
  SetWindowTextW(edit, TEXT("41"));
  Log().events.clear();
  // The key is sent to the edit, not to the up-down, and the step starts from the 41 typed there
  // rather than from the stored 100000.
  Key(edit, VK_UP);
  EXPECT_EQ(Text(edit), u"42");
  EXPECT_EQ(JoinUpDown(Log().events), "delta id=7 pos=41 d=1; vscroll 4 42");
  Key(edit, VK_LEFT);  // not the control's direction: the edit keeps it
  EXPECT_EQ(Text(edit), u"42");

  // The style is changed on the living control and takes effect the next time it writes the
  // number.
  SetWindowLongW(ud, GWL_STYLE, GetWindowLongW(ud, GWL_STYLE) | UDS_NOTHOUSANDS);
  SendMessageW(ud, UDM_SETPOS32, 0, 5000);
  EXPECT_EQ(Text(edit), u"5000");
}

TEST_F(UpDownTest, ArrowKeyFromTheKeyboardReachesTheControlThroughTheBuddy) {
  HWND edit = Child(TEXT("EDIT"), 0, kBuddyId);
  HWND ud = UpDown(UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS);
  SendMessageW(ud, UDM_SETRANGE, 0, MAKELPARAM(9, 0));
  SendMessageW(ud, UDM_SETPOS, 0, MAKELPARAM(3, 0));
  ShowWindow(parent, SW_SHOW);
  SetFocus(edit);
  ASSERT_EQ(GetFocus(), edit);
  // Unlike Key(), this goes through the input queue to the focused window, so nothing happens
  // until the loop below dispatches it.
  keybd_event(VK_DOWN, 0, 0, 0);
  keybd_event(VK_DOWN, 0, KEYEVENTF_KEYUP, 0);
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  EXPECT_EQ(Text(edit), u"2");
  EXPECT_EQ(Pos(ud), 2);
}

TEST_F(UpDownTest, VetoedDeltaLeavesEverythingAsItWas) {
  HWND edit = Child(TEXT("EDIT"), 0, kBuddyId);
  HWND ud = UpDown(UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_HORZ);
  SendMessageW(ud, UDM_SETRANGE, 0, MAKELPARAM(10, 0));
  SendMessageW(ud, UDM_SETPOS, 0, MAKELPARAM(5, 0));
  Log().events.clear();
  Log().veto = true;
  Key(edit, VK_RIGHT);
  EXPECT_EQ(Pos(ud), 5);
  EXPECT_EQ(Text(edit), u"5");
  // Join keeps the edit's own commands in the comparison, so a rewrite of its text that sent one
  // would be noticed too.
  EXPECT_EQ(Join(Log().events), "delta id=7 pos=5 d=1") << "no scroll message after a veto";
  Log().veto = false;
  Log().events.clear();
  // With the veto lifted the step goes through from the unchanged 5. UDS_HORZ makes the scroll
  // message horizontal.
  Key(edit, VK_LEFT);
  EXPECT_EQ(Text(edit), u"4");
  EXPECT_EQ(JoinUpDown(Log().events), "delta id=7 pos=5 d=-1; hscroll 4 4");
}

TEST_F(UpDownTest, BuddyIsThePreviousSiblingAndCanBeExchanged) {
  // A further child ahead of the edit shows that the nearest previous sibling is taken, not the
  // first child.
  HWND first = Child(TEXT("STATIC"), 0, 1);
  HWND edit = Child(TEXT("EDIT"), 0, kBuddyId);
  // Read before the up-down exists, while the edit still has its original procedure, for the
  // comparison after the exchange.
  WNDPROC editProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(edit, GWLP_WNDPROC));
  HWND ud = UpDown(UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_SETBUDDYINT);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(ud, UDM_GETBUDDY, 0, 0)), edit);
  HWND plain = UpDown(0);
  EXPECT_EQ(SendMessageW(plain, UDM_GETBUDDY, 0, 0), 0) << "no buddy without UDS_AUTOBUDDY";

  HWND other = Child(TEXT("EDIT"), 0, 9);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(ud, UDM_SETBUDDY, reinterpret_cast<WPARAM>(other), 0)), edit);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(edit, GWLP_WNDPROC)), editProc)
      << "the old buddy gets its own procedure back";
  // Under the default range, 100 down to 0, the up key would lower the position; this range makes
  // it count upwards.
  SendMessageW(ud, UDM_SETRANGE, 0, MAKELPARAM(10, 0));
  SendMessageW(ud, UDM_SETPOS, 0, MAKELPARAM(1, 0));
  Key(edit, VK_UP);
  EXPECT_EQ(Pos(ud), 1) << "the old buddy's keys are its own again";
  Key(other, VK_UP);
  EXPECT_EQ(Pos(ud), 2);
  EXPECT_EQ(Text(other), u"2");

  DestroyWindow(other);  // a buddy destroyed first leaves the control without one
  EXPECT_EQ(SendMessageW(ud, UDM_GETBUDDY, 0, 0), 0);
  // Without a buddy the control still keeps a position of its own.
  SendMessageW(ud, UDM_SETPOS, 0, MAKELPARAM(3, 0));
  EXPECT_EQ(Pos(ud), 3);
  (void)first;
}

TEST_F(UpDownTest, AlignsBesideItsBuddyAndAgainAfterTheBuddyIsResized) {
  struct Row {
    const char* name;
    DWORD align;
    RECT buddy, control;
  } rows[] = {
      {"right", UDS_ALIGNRIGHT, {10, 20, 94, 50}, {94, 20, 110, 50}},
      {"left", UDS_ALIGNLEFT, {26, 20, 110, 50}, {10, 20, 26, 50}},
  };
  for (const Row& r : rows) {
    HWND edit = Child(TEXT("EDIT"), 0, kBuddyId, RECT{10, 20, 110, 50});
    // Only the width of 16 counts here; position and height are taken from the buddy. The buddy
    // gives up that width: aligned right, its right edge moves from 110 to 94.
    HWND ud = UpDown(UDS_AUTOBUDDY | r.align, RECT{0, 0, 16, 10});
    RECT b = Place(edit), c = Place(ud);
    EXPECT_EQ(std::vector<LONG>({b.left, b.top, b.right, b.bottom}),
              std::vector<LONG>({r.buddy.left, r.buddy.top, r.buddy.right, r.buddy.bottom})) << r.name;
    EXPECT_EQ(std::vector<LONG>({c.left, c.top, c.right, c.bottom}),
              std::vector<LONG>({r.control.left, r.control.top, r.control.right, r.control.bottom})) << r.name;
    // The dialog layout stretches the buddy back to full width and then sends UDM_SETBUDDY(0, 0).
    MoveWindow(edit, 0, 60, 150, 20, TRUE);
    // With UDS_AUTOBUDDY a null handle does not detach the buddy: the old one is returned and the
    // pair is laid out again.
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(ud, UDM_SETBUDDY, 0, 0)), edit) << r.name;
    // If the width were taken off at each call, the buddy would shrink from 134 to 118 here.
    SendMessageW(ud, UDM_SETBUDDY, 0, 0);  // a second time changes nothing
    b = Place(edit), c = Place(ud);
    EXPECT_EQ(b.right - b.left, 134) << r.name;
    EXPECT_EQ(c.right - c.left, 16) << r.name;
    EXPECT_EQ(c.top, 60) << r.name;
    EXPECT_EQ(c.bottom, 80) << r.name;
    // The inner edge depends on the side: aligned right, the control starts at 150 - 16 = 134;
    // aligned left, the buddy starts at 16.
    EXPECT_EQ(r.align == UDS_ALIGNRIGHT ? c.left : b.left, r.align == UDS_ALIGNRIGHT ? 134 : 16) << r.name;
    DestroyWindow(ud);
    DestroyWindow(edit);
  }
}

TEST_F(UpDownTest, ListBoxBuddyIsASpinnerMovingTheSelection) {
  HWND list = Child(TEXT("LISTBOX"), LBS_NOTIFY, kBuddyId);
  for (const WCHAR* s : {TEXT("Small"), TEXT("Medium"), TEXT("Large")})
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  SendMessageW(list, LB_SETCURSEL, 0, 0);
  // Neither UDS_ARROWKEYS nor UDS_HORZ is given, yet the list's left and right keys step the
  // selection. The missing UDS_HORZ shows only in the log, as vscroll.
  HWND ud = UpDown(UDS_AUTOBUDDY | UDS_ALIGNRIGHT);
  int lo = -1, hi = -1;
  SendMessageW(ud, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 2) << "the range follows the item count";

  // Each row starts from the selection the row before left. The list's LBN_SELCHANGE comes between
  // the delta and the scroll message, so a parent handling it already finds the new selection.
  struct Row {
    WPARAM key;
    LRESULT sel;
    const char* events;
  } rows[] = {
      {VK_RIGHT, 1, "delta id=7 pos=0 d=1; command 8 1; vscroll 4 1"},
      {VK_RIGHT, 2, "delta id=7 pos=1 d=1; command 8 1; vscroll 4 2"},
      {VK_RIGHT, 2, ""},  // no wrap: the end stays
      {VK_LEFT, 1, "delta id=7 pos=2 d=-1; command 8 1; vscroll 4 1"},
  };
  for (const Row& r : rows) {
    Log().events.clear();
    Key(list, r.key);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), r.sel);
    EXPECT_EQ(Join(Log().events), r.events);
  }
  // A selection the program made and an item it added are where the next step starts.
  SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(TEXT("Huge")));
  SendMessageW(list, LB_SETCURSEL, 2, 0);
  // The step to index 3 works only if the control looks at the list again: a range kept from the
  // three original items would end at 2.
  Key(list, VK_RIGHT);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 3);
  EXPECT_EQ(Pos(ud), 3);
  // The control's own upper arrow is the same step as the right key.
  SendMessageW(list, LB_SETCURSEL, 0, 0);
  SendMessageW(ud, WM_LBUTTONDOWN, 0, MAKELPARAM(1, 1));
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
  // Setting the position selects without the user's notification.
  Log().events.clear();
  SendMessageW(ud, UDM_SETPOS, 0, MAKELPARAM(2, 0));
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(Join(Log().events), "");
}

// An expandable spinner with items takes the action key for its full-screen list; other spinners and an
// empty list leave it to the dialog (its default button).
TEST_F(UpDownTest, AnExpandableSpinnerTakesTheActionKey) {
  const struct {
    const char* name;
    DWORD style;
    bool items;
    bool wants;
  } rows[] = {
      {"expandable with items", UDS_EXPANDABLE, true, true},
      {"expandable, empty", UDS_EXPANDABLE, false, false},
      {"not expandable", 0, true, false},
  };
  for (const auto& r : rows) {
    HWND list = Child(TEXT("LISTBOX"), LBS_NOTIFY, kBuddyId);
    if (r.items) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(TEXT("a")));
    HWND ud = UpDown(UDS_AUTOBUDDY | UDS_HORZ | r.style);
    // The dialog manager passes the pending message along with WM_GETDLGCODE, so the control can
    // claim one key with DLGC_WANTMESSAGE and leave the others alone.
    MSG m{list, WM_KEYDOWN, VK_RETURN, 1, 0, {}};
    LRESULT code = SendMessageW(list, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&m));
    EXPECT_EQ((code & DLGC_WANTMESSAGE) != 0, r.wants) << r.name;
    m.wParam = VK_RIGHT;
    EXPECT_EQ(SendMessageW(list, WM_GETDLGCODE, VK_RIGHT, reinterpret_cast<LPARAM>(&m)) & DLGC_WANTMESSAGE, 0)
        << r.name << ": only the action key";
    DestroyWindow(ud);
    DestroyWindow(list);
  }
}

TEST_F(UpDownTest, ListBoxSpinnerWrapsAndEmptyListDoesNothing) {
  HWND list = Child(TEXT("LISTBOX"), LBS_NOTIFY, kBuddyId);
  HWND ud = UpDown(UDS_AUTOBUDDY | UDS_WRAP | UDS_HORZ);
  Log().events.clear();
  // With no items there is nothing to select, and even UDS_WRAP causes no step and no
  // notification.
  Key(list, VK_RIGHT);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(Join(Log().events), "");
  for (const WCHAR* s : {TEXT("a"), TEXT("b"), TEXT("c")})
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  SendMessageW(list, LB_SETCURSEL, 0, 0);
  // Left from the first of three items wraps to the last, reported as d=2; the right key then
  // wraps back with d=-2.
  Key(list, VK_LEFT);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
  Key(list, VK_RIGHT);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(Join(Log().events), "delta id=7 pos=0 d=2; command 8 1; hscroll 4 2; delta id=7 pos=2 d=-2; command 8 1; hscroll 4 0");
  Log().veto = true;
  Log().events.clear();
  // The veto comes before the selection moves, so the list sends no command either.
  Key(list, VK_RIGHT);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(Join(Log().events), "delta id=7 pos=0 d=1");
  (void)ud;
}

TEST_F(UpDownTest, CreateUpDownControlSetsBuddyRangeAndPosition) {
  HWND edit = Child(TEXT("EDIT"), 0, kBuddyId);
  // The last three numbers are the upper end, the lower end and the position: 30 in a range of 1
  // to 20 becomes 20. The buddy is passed directly, so UDS_AUTOBUDDY is not needed.
  HWND ud = CreateUpDownControl(WS_CHILD | UDS_SETBUDDYINT, 0, 0, 16, 30, parent, kUpDownId, nullptr, edit, 20,
                                1, 30);
  ASSERT_NE(ud, nullptr);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(ud, UDM_GETBUDDY, 0, 0)), edit);
  EXPECT_EQ(Dw(SendMessageW(ud, UDM_GETRANGE, 0, 0)), Dw(MAKELONG(20, 1)));
  EXPECT_EQ(Pos(ud), 20) << "a position beyond the range is held at its end";
  EXPECT_EQ(Text(edit), u"20");
}

}  // namespace

namespace {

// A spinner's list draws its arrows at both ends, so an up-down the template gave no room takes none of
// the list's width; one with a width of its own still sits beside its buddy.
TEST_F(UpDownTest, AZeroWidthUpDownLeavesItsListWhole) {
  HWND list = Child(TEXT("LISTBOX"), LBS_NOTIFY, kBuddyId);
  SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(TEXT("Plain")));
  // Despite UDS_ALIGNRIGHT there is no width to make room for, so the list keeps its 100 pixels,
  // and later its 150.
  HWND ud = UpDown(UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_HORZ, RECT{0, 0, 0, 0});
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(ud, UDM_GETBUDDY, 0, 0)), list);
  RECT b = Place(list), c = Place(ud);
  EXPECT_EQ(b.right - b.left, 100);
  EXPECT_EQ(c.right - c.left, 0);
  MoveWindow(list, 10, 20, 150, 30, TRUE);
  SendMessageW(ud, UDM_SETBUDDY, 0, 0);
  EXPECT_EQ(Place(list).right - Place(list).left, 150);
  // The first up-down must go before the next is created, or it would be the previous sibling that
  // UDS_AUTOBUDDY finds instead of the list.
  DestroyWindow(ud);
  HWND sized = UpDown(UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_HORZ, RECT{0, 0, 16, 10});
  // 150 - 16 leaves 134 for the list, which starts at x 10, so the control begins at 144.
  EXPECT_EQ(Place(list).right - Place(list).left, 134);
  EXPECT_EQ(Place(sized).left, 144);
}

// A number field beside a horizontal up-down keeps left and right for the number and leaves up and down
// to the dialog, which moves on to the next field; a vertical one takes up and down.
TEST_F(UpDownTest, AHorizontalNumberFieldLeavesUpAndDownToTheDialog) {
  const struct {
    DWORD style;
    WPARAM key;
    bool wanted;
  } rows[] = {
      {UDS_HORZ | UDS_ARROWKEYS, VK_DOWN, false}, {UDS_HORZ | UDS_ARROWKEYS, VK_UP, false},
      {UDS_HORZ | UDS_ARROWKEYS, VK_RIGHT, true}, {UDS_ARROWKEYS, VK_DOWN, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.style << " key " << r.key);
    HWND edit = Child(TEXT("EDIT"), ES_AUTOHSCROLL, kBuddyId);
    MSG m{edit, WM_KEYDOWN, r.key, 1, 0, {}};
    // The edit's answer is recorded before an up-down is attached; for keys the control does not
    // want, the answer afterwards must be the same.
    const LRESULT own = SendMessageW(edit, WM_GETDLGCODE, r.key, reinterpret_cast<LPARAM>(&m));
    HWND ud = UpDown(r.style | UDS_SETBUDDYINT);
    // The buddy is set by message because the style has no UDS_AUTOBUDDY.
    SendMessageW(ud, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
    const LRESULT code = SendMessageW(edit, WM_GETDLGCODE, r.key, reinterpret_cast<LPARAM>(&m));
    if (r.wanted)
      EXPECT_NE(code & DLGC_WANTARROWS, 0);
    else
      EXPECT_EQ(code, own) << "the field's own answer";
    DestroyWindow(ud);
    DestroyWindow(edit);
  }
}

}  // namespace
