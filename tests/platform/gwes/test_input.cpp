// Keyboard input: keybd_event into the focus window's queue, lParam bits, key state, TranslateMessage.
#include "test_window_support.h"

using namespace gwtest;

namespace {

void Key(BYTE vk, bool up) { keybd_event(vk, static_cast<BYTE>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)), up ? KEYEVENTF_KEYUP : 0, 0); }

// Presses and releases the keys in order (a key followed by '+' is held until the end), dispatches
// everything and returns the characters the window received.
std::u16string Type(std::initializer_list<BYTE> held, std::initializer_list<BYTE> keys) {
  for (BYTE k : held) Key(k, false);
  for (BYTE k : keys) Key(k, false), Key(k, true);
  for (BYTE k : held) Key(k, true);
  std::u16string out;
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    if (m.message == WM_CHAR) out += static_cast<char16_t>(m.wParam);
    DispatchMessageW(&m);
  }
  return out;
}

}  // namespace

TEST_F(WindowTest, KeysGoToTheFocusWindowWithDocumentedBits) {
  HWND top = Make(WS_VISIBLE);
  HWND edit = Make(WS_CHILD | WS_VISIBLE, top, 1);
  SetFocus(edit);
  Pump();
  keybd_event('A', 0x1E, 0, 0);
  keybd_event('A', 0x1E, 0, 0);  // auto-repeat: the key was already down
  keybd_event('A', 0x1E, KEYEVENTF_KEYUP, 0);
  struct Row {
    UINT msg;
    bool previous, transition;
  } rows[] = {{WM_KEYDOWN, false, false}, {WM_KEYDOWN, true, false}, {WM_KEYUP, true, true}};
  for (const Row& r : rows) {
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
    EXPECT_EQ(m.hwnd, edit);
    EXPECT_EQ(m.message, r.msg);
    EXPECT_EQ(m.wParam, static_cast<WPARAM>('A'));
    DWORD l = static_cast<DWORD>(m.lParam);
    EXPECT_EQ(l & 0xFFFF, 1u) << "repeat count";
    EXPECT_EQ((l >> 16) & 0xFF, 0x1Eu) << "scan code";
    EXPECT_EQ(((l >> 30) & 1) != 0, r.previous) << "previous state";
    EXPECT_EQ(((l >> 31) & 1) != 0, r.transition) << "transition";
  }
}

TEST_F(WindowTest, KeysGoToTheActiveWindowWhenNothingHasFocus) {
  HWND top = Make(WS_VISIBLE);
  Pump();
  SetFocus(nullptr);
  Key(VK_F1, false);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, top);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_KEYDOWN));
  Key(VK_F1, true);
  Pump();
}

TEST_F(WindowTest, TranslateMessageMakesCharacters) {
  HWND top = Make(WS_VISIBLE);
  Pump();
  ASSERT_EQ(GetFocus(), top);
  struct Row {
    const char* name;
    std::initializer_list<BYTE> held;
    std::initializer_list<BYTE> keys;
    std::u16string chars;
  } rows[] = {
      {"letters", {}, {'H', 'I'}, u"hi"},
      {"shifted letters", {VK_SHIFT}, {'H', 'I'}, u"HI"},
      {"digits", {}, {'0', '9'}, u"09"},
      {"space return back tab escape", {}, {VK_SPACE, VK_RETURN, VK_BACK, VK_TAB, VK_ESCAPE}, u" \r\b\t\x1b"},
      {"control letters", {VK_CONTROL}, {'C', 'V'}, u"\x03\x16"},
      {"keys without characters", {}, {VK_LEFT, VK_F1, VK_DELETE, VK_HOME}, u""},
  };
  for (const Row& r : rows) EXPECT_EQ(Type(r.held, r.keys), r.chars) << r.name;
  // The character comes straight after its key-down, ahead of the key-up already queued.
  Key('Q', false);
  Key('Q', true);
  std::vector<UINT> order;
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    order.push_back(m.message);
    TranslateMessage(&m);
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
  MSG notKey{top, WM_USER, 0, 0, 0, {}};
  EXPECT_FALSE(TranslateMessage(&notKey));
}

TEST_F(WindowTest, KeyStateFollowsSimulatedPresses) {
  HWND top = Make(WS_VISIBLE);
  Pump();
  EXPECT_GE(GetAsyncKeyState(VK_SHIFT), 0);
  SHORT toggleBefore = GetKeyState(VK_SHIFT) & 1;
  Key(VK_SHIFT, false);
  EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);  // at once, device-wide
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);       // the thread sees it when it takes the message
  Pump();
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  EXPECT_NE(GetKeyState(VK_SHIFT) & 1, toggleBefore);
  Key(VK_SHIFT, true);
  Pump();
  EXPECT_GE(GetAsyncKeyState(VK_SHIFT), 0);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
  EXPECT_NE(GetKeyState(VK_SHIFT) & 1, toggleBefore);  // the toggle stays until the next press
  // Left Shift also reads as Shift.
  Key(VK_LSHIFT, false);
  EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0);
  Key(VK_LSHIFT, true);
  EXPECT_GE(GetAsyncKeyState(VK_SHIFT), 0);
  EXPECT_EQ(GetAsyncKeyState(-1), 0);
  EXPECT_EQ(GetAsyncKeyState(300), 0);
  Pump();
  (void)top;
}

TEST_F(WindowTest, RockerKeyReadsDownWhileAnArrowIsHeld) {
  Make(WS_VISIBLE);
  Pump();
  EXPECT_GE(GetAsyncKeyState(VK_ROCKER), 0);
  Key(VK_DOWN, false);
  EXPECT_LT(GetAsyncKeyState(VK_ROCKER), 0);
  Key(VK_LEFT, false);
  Key(VK_DOWN, true);
  EXPECT_LT(GetAsyncKeyState(VK_ROCKER), 0);  // Left is still held
  Key(VK_LEFT, true);
  EXPECT_GE(GetAsyncKeyState(VK_ROCKER), 0);
  Key('5', false);
  EXPECT_GE(GetAsyncKeyState(VK_ROCKER), 0);  // other keys are not the rocker
  Key('5', true);
  Pump();
}

TEST(KeyMapping, ScanCodesBothWays) {
  struct Row {
    UINT vk, scan;
  } rows[] = {{VK_SHIFT, 0x2A}, {VK_CONTROL, 0x1D}, {'A', 0x1E}, {VK_RETURN, 0x1C}, {VK_ESCAPE, 0x01}};
  for (const Row& r : rows) {
    EXPECT_EQ(MapVirtualKeyW(r.vk, MAPVK_VK_TO_VSC), r.scan) << r.vk;
    EXPECT_EQ(MapVirtualKeyW(r.scan, MAPVK_VSC_TO_VK), r.vk) << r.vk;
  }
  EXPECT_EQ(MapVirtualKeyW('7', MAPVK_VK_TO_CHAR), static_cast<UINT>('7'));
  EXPECT_EQ(MapVirtualKeyW(VK_F1, MAPVK_VK_TO_CHAR), 0u);
}

namespace {
// A procedure that marks the way a keypad editor does: it holds Shift down itself for an arrow and
// reposts the arrow, so the arrow must arrive after the Shift press it caused.
WNDPROC g_next = nullptr;
std::vector<bool> g_shiftSeenWithArrow;
LRESULT CALLBACK ShiftMarker(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_KEYDOWN && w == VK_RIGHT) {
    if (GetAsyncKeyState(VK_SHIFT) < 0) {
      g_shiftSeenWithArrow.push_back(GetKeyState(VK_SHIFT) < 0);
      return 0;
    }
    keybd_event(VK_SHIFT, static_cast<BYTE>(MapVirtualKeyW(VK_SHIFT, 0)), KEYEVENTF_EXTENDEDKEY, 0);
    MSG up;
    if (PeekMessageW(&up, h, WM_KEYUP, WM_KEYUP, PM_REMOVE | PM_NOYIELD)) {
      PostMessageW(h, WM_KEYDOWN, w, l);
      PostMessageW(h, up.message, up.wParam, up.lParam);
    }
    return 0;
  }
  if (m == WM_KEYUP && w == VK_RIGHT && GetAsyncKeyState(VK_SHIFT) < 0) {
    keybd_event(VK_SHIFT, static_cast<BYTE>(MapVirtualKeyW(VK_SHIFT, 0)), KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
    return 0;
  }
  return CallWindowProcW(g_next, h, m, w, l);
}
}  // namespace

TEST_F(WindowTest, SimulatedShiftReachesARepostedArrow) {
  HWND top = Make(WS_VISIBLE);
  Pump();
  g_next = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ShiftMarker)));
  g_shiftSeenWithArrow.clear();
  Key(VK_RIGHT, false);
  Key(VK_RIGHT, true);
  Pump();
  EXPECT_EQ(g_shiftSeenWithArrow, (std::vector<bool>{true}));
  EXPECT_GE(GetAsyncKeyState(VK_SHIFT), 0);  // released again on the key-up
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
  SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_next));
}

// The help key asks for help: WM_HELP, with both parameters 0, to the focus window, and no key message.
// A window that does not answer it hands it to its parent, and a top-level window to its owner.
TEST_F(WindowTest, TheHelpKeyAsksTheFocusWindowAndHelpTravelsUp) {
  HWND owner = Make(WS_VISIBLE);
  HWND top = Make(WS_VISIBLE | WS_POPUP, owner);
  HWND child = Make(WS_CHILD | WS_VISIBLE, top, 1);
  HWND grandchild = Make(WS_CHILD | WS_VISIBLE, child, 2);
  SetForegroundWindow(top);
  SetFocus(grandchild);
  Pump();
  Clear();
  Key(VK_HELP, false);
  Key(VK_HELP, true);
  Pump();
  EXPECT_EQ(Seq({WM_HELP, WM_KEYDOWN, WM_KEYUP, WM_CHAR}, {{owner, "owner"}, {top, "top"}, {child, "child"},
                                                           {grandchild, "grandchild"}}),
            "0x83@grandchild 0x83@child 0x83@top 0x83@owner ");
  std::lock_guard<std::mutex> hold(LogLock());
  for (const Seen& s : Log()) {
    if (s.msg != WM_HELP) continue;
    EXPECT_EQ(s.wParam, 0u);
    EXPECT_EQ(s.lParam, 0);
  }
}
