// Focus and activation: the messages of SetFocus and SetActiveWindow, and where focus goes when the
// window holding it is disabled or destroyed.
#include "test_window_support.h"

using namespace gwtest;

// Both windows come from Make without WS_VISIBLE on top, so nothing is active at the start.
// Activation gives the focus to top itself first, which is why top gets a SETFOCUS and a KILLFOCUS
// before a gets its own. The second SetFocus stays under the same top-level window, so no ACTIVATE
// appears.
TEST_F(WindowTest, SetFocusActivatesTheTopLevelWindowThenMovesFocus) {
  HWND top = Make();
  HWND a = Make(WS_CHILD | WS_VISIBLE, top, 1);
  HWND b = Make(WS_CHILD | WS_VISIBLE, top, 2);
  Clear();
  EXPECT_EQ(SetFocus(a), nullptr);  // nothing had the focus
  EXPECT_EQ(GetActiveWindow(), top);
  EXPECT_EQ(GetFocus(), a);
  EXPECT_EQ(Seq({WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS}, {{top, "top"}, {a, "a"}, {b, "b"}}),
            "ACTIVATE@top SETFOCUS@top KILLFOCUS@top SETFOCUS@a ");
  Clear();
  EXPECT_EQ(SetFocus(b), a);
  EXPECT_EQ(Seq({WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS}, {{top, "top"}, {a, "a"}, {b, "b"}}),
            "KILLFOCUS@a SETFOCUS@b ");
  std::lock_guard<std::mutex> hold(LogLock());
  // The Clear before SetFocus(b) matters here: the first move logged a KILLFOCUS at top naming a,
  // which would fail the check for b.
  for (const Seen& s : Log()) {
    if (s.msg == WM_KILLFOCUS) {
      EXPECT_EQ(reinterpret_cast<HWND>(s.wParam), b);  // names the new focus
    }
    if (s.msg == WM_SETFOCUS) {
      EXPECT_EQ(reinterpret_cast<HWND>(s.wParam), a);  // names the old one
    }
  }
}

TEST_F(WindowTest, FocusRefusals) {
  HWND top = Make();
  HWND a = Make(WS_CHILD, top, 1);
  HWND off = Make(WS_CHILD | WS_DISABLED, top, 2);
  // Not disabled itself; the refusal has to come from its parent's state.
  HWND inDisabled = Make(WS_CHILD, off, 3);
  SetFocus(a);
  struct Row {
    const char* name;
    HWND target;
  } rows[] = {{"disabled window", off}, {"child of a disabled window", inDisabled}};
  // With a holding the focus, a successful SetFocus would return a, so null here means refusal.
  for (const Row& r : rows) {
    EXPECT_EQ(SetFocus(r.target), nullptr) << r.name;
    EXPECT_EQ(GetFocus(), a) << r.name;  // unchanged
  }
  Clear();
  EnableWindow(a, FALSE);  // disabling the focus window takes the focus away
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(Seq({WM_KILLFOCUS}, {{a, "a"}}), "KILLFOCUS@a ");
}

// The focus goes before WM_DESTROY arrives and does not pass to the parent, though top stays
// active.
TEST_F(WindowTest, DestroyingTheFocusWindowLeavesNoFocus) {
  HWND top = Make(WS_VISIBLE);
  HWND a = Make(WS_CHILD | WS_VISIBLE, top, 1);
  SetFocus(a);
  Clear();
  DestroyWindow(a);
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(Seq({WM_KILLFOCUS, WM_DESTROY}, {{a, "a"}}), "KILLFOCUS@a DESTROY@a ");
  EXPECT_EQ(GetActiveWindow(), top);
}

TEST_F(WindowTest, DestroyingTheActiveWindowActivatesTheNext) {
  HWND first = Make(WS_VISIBLE);
  HWND second = Make(WS_VISIBLE);
  EXPECT_EQ(GetActiveWindow(), second);
  EXPECT_EQ(GetForegroundWindow(), second);
  Clear();
  DestroyWindow(second);
  EXPECT_EQ(GetActiveWindow(), first);
  EXPECT_EQ(GetForegroundWindow(), first);
  EXPECT_EQ(GetFocus(), first);
  // The first ACTIVATE@2 is the deactivation. The next window has activation and focus before the
  // old one sees WM_DESTROY.
  EXPECT_EQ(Seq({WM_ACTIVATE, WM_KILLFOCUS, WM_SETFOCUS, WM_DESTROY}, {{first, "1"}, {second, "2"}}),
            "KILLFOCUS@2 ACTIVATE@2 ACTIVATE@1 SETFOCUS@1 DESTROY@2 ");
  DestroyWindow(first);
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
}

// A window made after the owner lies above it; activation still goes back to the owner when the owned
// window (a dialog) is hidden or destroyed, not to whatever is next in line.
TEST_F(WindowTest, AnOwnedWindowLeavingActivatesItsOwner) {
  struct Row {
    const char* how;
    bool destroy;
  };
  for (const Row& row : {Row{"hidden", false}, Row{"destroyed", true}}) {
    HWND owner = Make(WS_VISIBLE);
    HWND child = Make(WS_CHILD | WS_VISIBLE, owner, 1);
    // The rival candidate: without it the owner would be the one window left, and the test would
    // pass whatever rule picked it.
    HWND above = Make(WS_VISIBLE);
    SetActiveWindow(owner);
    SetFocus(child);
    HWND owned = Make(WS_POPUP | WS_VISIBLE, owner);  // the device's owned windows are pop-ups
    SetActiveWindow(owned);
    ASSERT_EQ(GetActiveWindow(), owned) << row.how;
    if (row.destroy) DestroyWindow(owned);
    else ShowWindow(owned, SW_HIDE);
    EXPECT_EQ(GetActiveWindow(), owner) << row.how;
    EXPECT_EQ(GetForegroundWindow(), owner) << row.how;
    DestroyWindow(above);
    // Each pass clears its windows so the next starts with none; in the hidden pass the owned
    // window still exists and goes with its owner.
    DestroyWindow(owner);
  }
}

TEST_F(WindowTest, ActivationMessagesCarryTheOtherWindow) {
  HWND a = Make(WS_VISIBLE);
  HWND b = Make();
  Clear();
  EXPECT_EQ(SetActiveWindow(b), a);
  std::vector<std::pair<HWND, WPARAM>> seen;
  std::lock_guard<std::mutex> hold(LogLock());
  for (const Seen& s : Log()) {
    if (s.msg != WM_ACTIVATE) continue;
    // The high word of wParam carries the minimized state, so the low word alone is compared.
    seen.emplace_back(s.hwnd, LOWORD(s.wParam));
    EXPECT_EQ(reinterpret_cast<HWND>(s.lParam), s.hwnd == a ? b : a);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<HWND, WPARAM>>{{a, WA_INACTIVE}, {b, WA_ACTIVE}}));
}

TEST_F(WindowTest, SetForegroundWindowAcceptsTheOwnedWindowsFlag) {
  HWND a = Make(WS_VISIBLE);
  HWND b = Make(WS_VISIBLE);
  ASSERT_EQ(GetForegroundWindow(), b);
  EXPECT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(a) | 1)));
  EXPECT_EQ(GetForegroundWindow(), a);
  EXPECT_EQ(GetActiveWindow(), a);
  // An even value, so the flag bit is clear and the call fails because the handle names no window.
  EXPECT_FALSE(SetForegroundWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7777770))));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTest, SetForegroundWindowRaisesTheHostWindow) {
  int raised = 0;
  // The hook captures a local by reference, so it must be removed before the test returns. The
  // checks below are EXPECT, not ASSERT, so a failure still reaches that removal.
  qrt::SetHostRaise([&] { ++raised; });
  HWND a = Make();
  EXPECT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(a) | 1)));
  EXPECT_EQ(raised, 1);
  // A refused call must not raise the host, so the count stays at 1.
  EXPECT_FALSE(SetForegroundWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7777770))));
  EXPECT_EQ(raised, 1);
  qrt::SetHostRaise(nullptr);
}
