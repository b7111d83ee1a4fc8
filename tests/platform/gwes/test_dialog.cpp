// The dialog manager on templates built in the test: the modal loop and its result, the owner's
// state, WM_INITDIALOG's focus rule, keyboard navigation, DefDlgProcW's results, creation failures,
// dialog units and the item helpers.
#include <cmath>
#include <functional>

#include "test_dialog_builder.h"
#include "test_window_support.h"

using namespace gwtest;
using dlgtest::Bytes;
using dlgtest::Item;
using dlgtest::Standard;

// The seam through which a program's compiled resources reach the kernel (the resource build step
// calls it at load time); the test registers a container it built itself.
namespace coredll {
// The anchor is the key of a registration: the test passes the same function address here and to
// UnregisterModuleResources.
bool RegisterModuleResources(const void* anchor, const unsigned char* bytes, size_t size);
void UnregisterModuleResources(const void* anchor);
}  // namespace coredll

namespace {

// ---- A scripted dialog procedure that logs into the recorder's log ----
std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> g_on;

// Each message is logged before the script sees it. The lock sits in its own block and is released
// before g_on runs, because a script can call SendMessageW or SetFocus, which may re-enter this
// procedure on the same thread, and std::mutex cannot be locked twice.
INT_PTR CALLBACK ScriptProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  {
    std::lock_guard<std::mutex> hold(LogLock());
    Log().push_back(Seen{h, m, w, l});
  }
  // An empty std::function throws when called, so a cleared script must answer FALSE here. Windows
  // destroyed in TearDown still send messages through this path.
  return g_on ? g_on(h, m, w, l) : FALSE;
}

// ---- A small control: answers WM_GETDLGCODE with the code kept in its user data, keeps a check
// state, and copies the creation data it was given ----
const WCHAR* kCtl = TEXT("QTestCtl");
// Holds the size word and the bytes behind it from the latest QTestCtl created with data; SetUp
// empties it.
std::vector<BYTE> g_created;
// Byte offset into the window's extra bytes. SetUp reserves 8 of them per window, enough for the
// LONG kept here.
constexpr int kCheckSlot = 0;

LRESULT CALLBACK CtlProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
      const BYTE* p = static_cast<const BYTE*>(cs->lpCreateParams);
      // The data starts with a WORD count n that does not include itself, so 2 + n bytes are
      // copied: a count of 3 gives 5 bytes. memcpy reads the count without assuming that p is
      // aligned.
      if (p) {
        WORD n;
        std::memcpy(&n, p, 2);
        g_created.assign(p, p + 2 + n);
      }
      return 0;
    }
    // User data is 0 in a new window, so a control whose user data was never set asks for no keys
    // at all. The arrow-key test relies on this.
    case WM_GETDLGCODE: return GetWindowLongPtrW(h, GWLP_USERDATA);
    case BM_SETCHECK: SetWindowLongW(h, kCheckSlot, static_cast<LONG>(w)); return 0;
    case BM_GETCHECK: return GetWindowLongW(h, kCheckSlot);
    default: return DefWindowProcW(h, m, w, l);
  }
}

constexpr DWORD kTab = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
constexpr DWORD kPlain = WS_CHILD | WS_VISIBLE;

// A recorder control at x 2, 40 by 10 dialog units. With y left at 0 several of them overlap,
// which does not matter to tests that look at order and focus.
Item Rec(WORD id, DWORD style, short y = 0) { return Item{style, 2, y, 40, 10, id, u"QTestRecorder"}; }

std::string NameOf(UINT m) {
  switch (m) {
    case WM_INITDIALOG: return "INITDIALOG";
    case WM_COMMAND: return "COMMAND";
    default: return MsgName(m);
  }
}

class DialogTest : public WindowTest {
 protected:
  // The script is cleared as well as set per test, because it usually captures locals of a test
  // body by reference and must not outlive them.
  void SetUp() override {
    WindowTest::SetUp();
    WNDCLASSW wc{};
    wc.lpfnWndProc = CtlProc;
    wc.cbWndExtra = 8;
    wc.lpszClassName = kCtl;
    ASSERT_NE(RegisterClassW(&wc), 0) << GetLastError();
    g_on = nullptr;
    g_created.clear();
  }
  // The order matters. The script goes first, since the locals it refers to are gone by now; then
  // the windows, since a class cannot be unregistered while a window of it exists; the base
  // fixture goes last. IsWindow skips dialogs that the test already destroyed.
  void TearDown() override {
    g_on = nullptr;
    for (HWND h : modeless_) {
      if (IsWindow(h)) DestroyWindow(h);
    }
    EXPECT_TRUE(UnregisterClassW(kCtl, nullptr)) << GetLastError();
    WindowTest::TearDown();
  }

  // The log as "NAME@who" for the messages kept; unnamed windows show as "?".
  std::string DlgSeq(std::vector<UINT> keep, const std::vector<std::pair<HWND, const char*>>& names) {
    // Held for the whole walk, so a caller must not already own LogLock().
    std::lock_guard<std::mutex> hold(LogLock());
    std::string out;
    for (const Seen& s : Log()) {
      if (std::find(keep.begin(), keep.end(), s.msg) == keep.end()) continue;
      std::string who = "?";
      for (auto& [h, n] : names) {
        if (h == s.hwnd) who = n;
      }
      // Every entry ends with a space, the last one too, so the expected strings in the tests end
      // with one.
      out += NameOf(s.msg) + "@" + who + " ";
    }
    return out;
  }

  // Creates a dialog run by ScriptProc and remembers it for TearDown, so a test that stops at a
  // failed assertion leaves no window behind. A failed creation returns null and is not
  // remembered.
  HWND Modeless(const Bytes& t, HWND parent = nullptr) {
    HWND h = CreateDialogIndirectParamW(nullptr, t.dlg(), parent, ScriptProc, 0);
    if (h) modeless_.push_back(h);
    return h;
  }

  std::vector<HWND> modeless_;
};

}  // namespace

TEST_F(DialogTest, ModalLoopReturnsEndDialogResultAndRunsInOrder) {
  HWND owner = Make(WS_VISIBLE);
  Bytes t = Standard(WS_POPUP, 100, 60, {Rec(11, kTab), Rec(12, kTab, 12)});
  HWND dlg = nullptr, a = nullptr, b = nullptr;
  // Both flags start at the opposite of what is expected, so the test also fails if the WM_COMMAND
  // branch never runs.
  bool ownerEnabledInside = true, visibleInside = false;
  LPARAM initParam = 0;
  HWND proposed = nullptr;
  g_on = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> INT_PTR {
    if (m == WM_INITDIALOG) {
      dlg = h;
      a = GetDlgItem(h, 11);  // the controls exist before WM_INITDIALOG
      b = GetDlgItem(h, 12);
      initParam = l;
      proposed = reinterpret_cast<HWND>(w);
      // Posted, not sent: it waits in the queue until WM_INITDIALOG has returned and the modal
      // loop runs. By then the owner is disabled and the dialog shown, which is what the branch
      // below samples.
      PostMessageW(h, WM_COMMAND, 7, 0);
      return TRUE;
    }
    if (m == WM_COMMAND) {
      ownerEnabledInside = IsWindowEnabled(owner);
      visibleInside = IsWindowVisible(h);
      EndDialog(h, 4242);
      return TRUE;
    }
    return FALSE;
  };
  Clear();
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.dlg(), owner, ScriptProc, 0xBEEF), 4242);
  EXPECT_EQ(initParam, 0xBEEF);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(proposed, a);
  EXPECT_FALSE(ownerEnabledInside);
  EXPECT_TRUE(visibleInside);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(IsWindow(dlg));  // the modal call destroys its dialog before returning
  // The three windows are gone by now, but DlgSeq just compares handle values with those logged.
  // Controls are created in template order, and on destruction the parent hears WM_DESTROY before
  // its children.
  EXPECT_EQ(DlgSeq({WM_CREATE, WM_INITDIALOG, WM_COMMAND, WM_DESTROY}, {{dlg, "dlg"}, {a, "a"}, {b, "b"}}),
            "CREATE@dlg CREATE@a CREATE@b INITDIALOG@dlg COMMAND@dlg DESTROY@dlg DESTROY@a DESTROY@b ");
}

TEST_F(DialogTest, QuitEndsTheDialogAndReachesTheCallersLoop) {
  HWND owner = Make(WS_VISIBLE);
  Bytes t = Standard(WS_POPUP, 50, 30, {Rec(1, kTab)});
  g_on = [&](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR {
    // The quit message is waiting before the modal loop starts. The loop must end with result 0
    // and post the quit again, so that the caller's own loop sees it too.
    if (m == WM_INITDIALOG) PostQuitMessage(3);
    return FALSE;
  };
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.dlg(), owner, ScriptProc, 0), 0);
  EXPECT_TRUE(IsWindowEnabled(owner));
  MSG m{};
  // Besides proving that WM_QUIT came through with exit code 3, PM_REMOVE takes it off the queue,
  // where it would otherwise end the next message loop on this thread.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 3u);
}

TEST_F(DialogTest, InitDialogFocusRule) {
  // The first control takes no tab stop and the second is disabled: the proposal is the third.
  Bytes t = Standard(WS_POPUP, 100, 60,
                     {Rec(20, kPlain), Rec(21, kTab | WS_DISABLED), Rec(22, kTab), Rec(23, kTab)});
  struct Row {
    const char* name;
    BOOL answer;
    int setsFocusTo;   // 0: the procedure leaves the focus alone
    int expectFocus;   // 0: no control has the focus
  } rows[] = {
      {"TRUE gives the focus to the first tab stop", TRUE, 0, 22},
      {"FALSE keeps the focus the procedure set", FALSE, 23, 23},
      {"FALSE without setting it leaves the controls unfocused", FALSE, 0, 0},
  };
  for (const Row& r : rows) {
    // -1 means that the script never got that far, which keeps it apart from 0, the value for "no
    // control has the focus".
    int proposed = -1, focusInside = -1;
    g_on = [&](HWND h, UINT m, WPARAM w, LPARAM) -> INT_PTR {
      if (m == WM_INITDIALOG) {
        // The wParam of WM_INITDIALOG is the handle of the control proposed for the focus. It must
        // be 22 in each row, whatever the procedure answers.
        proposed = GetDlgCtrlID(reinterpret_cast<HWND>(w));
        if (r.setsFocusTo) SetFocus(GetDlgItem(h, r.setsFocusTo));
        // The answer to WM_INITDIALOG takes effect after the procedure returns, so the focus is
        // read later, from a posted message.
        PostMessageW(h, WM_APP, 0, 0);
        return r.answer;
      }
      if (m == WM_APP) {
        HWND f = GetFocus();
        // Focus on the dialog window itself, or on a window outside it, counts as 0.
        focusInside = (f && IsChild(h, f)) ? GetDlgCtrlID(f) : 0;
        EndDialog(h, 1);
      }
      return FALSE;
    };
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.dlg(), nullptr, ScriptProc, 0), 1) << r.name;
    EXPECT_EQ(proposed, 22) << r.name;
    EXPECT_EQ(focusInside, r.expectFocus) << r.name;
  }
}

TEST_F(DialogTest, OwnerIsTheTopLevelWindowAndOnlyAWindowTheDialogDisabledComesBack) {
  HWND top = Make(WS_VISIBLE);
  HWND child = Make(kPlain, top, 5);
  Bytes t = Standard(WS_POPUP, 50, 30, {});
  bool topEnabled = true, childEnabled = false;
  g_on = [&](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
    if (m == WM_INITDIALOG) PostMessageW(h, WM_APP, 0, 0);
    if (m == WM_APP) {
      topEnabled = IsWindowEnabled(top);
      // IsWindowEnabled reports a window's own state, so the child still reads as enabled while
      // its disabled parent keeps input from it.
      childEnabled = IsWindowEnabled(child);
      EndDialog(h, 9);
    }
    return FALSE;
  };
  // The child is passed as parent, yet the window that gets disabled is its top-level ancestor.
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.dlg(), child, ScriptProc, 0), 9);
  EXPECT_FALSE(topEnabled);
  EXPECT_TRUE(childEnabled);
  EXPECT_TRUE(IsWindowEnabled(top));

  EnableWindow(top, FALSE);  // disabled by somebody else: it stays so
  // The same script runs again. A dialog that enabled its owner unconditionally on closing would
  // turn this window back on.
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.dlg(), child, ScriptProc, 0), 9);
  EXPECT_FALSE(IsWindowEnabled(top));
}

TEST_F(DialogTest, UpAndDownMoveBetweenTabStopsAndWrap) {
  Bytes t = Standard(WS_POPUP, 100, 80,
                     {Rec(1, kTab), Rec(2, kPlain, 10), Rec(3, kTab, 20), Rec(4, kTab | WS_DISABLED, 30),
                      Rec(5, kTab, 40)});
  // Focus starts on 1. Down goes to 3, as 2 is no tab stop, then to 5, as 4 is disabled, then
  // wraps to 1. Up wraps back to 5 and then reaches 3.
  const WPARAM keys[] = {VK_DOWN, VK_DOWN, VK_DOWN, VK_UP, VK_UP};
  std::vector<int> focus;
  g_on = [&](HWND h, UINT m, WPARAM w, LPARAM) -> INT_PTR {
    if (m == WM_INITDIALOG) {
      for (WPARAM k : keys) {
        PostMessageW(h, WM_KEYDOWN, k, 0);
        // Posted messages arrive in order, so a WM_APP behind each key records the focus after
        // exactly that key.
        PostMessageW(h, WM_APP, 0, 0);
      }
      // Queued last, so all five keys are handled before the dialog closes.
      PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
      return TRUE;
    }
    if (m == WM_APP) focus.push_back(GetDlgCtrlID(GetFocus()));
    if (m == WM_COMMAND) EndDialog(h, LOWORD(w));
    return FALSE;
  };
  Clear();
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.dlg(), nullptr, ScriptProc, 0), IDCANCEL);
  EXPECT_EQ(focus, (std::vector<int>{3, 5, 1, 5, 3}));
  // Taken after the dialog has closed; ScriptProc takes the same lock for every message, so
  // holding it during the modal call would block.
  std::lock_guard<std::mutex> hold(LogLock());
  for (const Seen& s : Log()) EXPECT_NE(s.msg, static_cast<UINT>(WM_KEYDOWN)) << "a navigation key was dispatched";
}

TEST_F(DialogTest, ControlsThatWantArrowsKeepThem) {
  struct Row {
    const char* name;
    Item first;
    bool keeps;
  } rows[] = {
      {"multi-line EDIT", Item{kTab | ES_MULTILINE, 0, 0, 40, 30, 1, u"", 0x0081}, true},
      {"LISTBOX", Item{kTab, 0, 0, 40, 30, 1, u"", 0x0083}, true},
      {"a control without DLGC_WANTARROWS", Item{kTab, 0, 0, 40, 30, 1, u"QTestCtl"}, false},
  };
  for (const Row& r : rows) {
    Bytes t = Standard(WS_POPUP, 100, 80, {r.first, Rec(2, kTab, 40)});
    int after = -1;
    g_on = [&](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
      if (m == WM_INITDIALOG) {
        HWND first = GetDlgItem(h, 1);
        // The focus is set by hand and the script answers FALSE, so the manager does not move it
        // and the key meets the control under test.
        SetFocus(first);
        PostMessageW(first, WM_KEYDOWN, VK_DOWN, 0);  // as the keyboard delivers it: to the focus
        PostMessageW(h, WM_APP, 0, 0);
        return FALSE;
      }
      if (m == WM_APP) {
        after = GetDlgCtrlID(GetFocus());
        EndDialog(h, 1);
      }
      return FALSE;
    };
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.dlg(), nullptr, ScriptProc, 0), 1) << r.name;
    // A control that keeps its arrows still has the focus after Down; otherwise Down moves it to
    // item 2. The initial -1 would match neither.
    EXPECT_EQ(after, r.keeps ? 1 : 2) << r.name;
  }
}

TEST_F(DialogTest, ActionAndBackKeysChooseOkAndCancel) {
  struct Row {
    WPARAM key;
    // The new default applies to the Return key alone: Escape yields IDCANCEL even with 5 set. The
    // template has no control 5, so the id is reported without one.
    WORD defId;  // 0: leave the default
    INT_PTR expect;
  } rows[] = {{VK_RETURN, 0, IDOK}, {VK_ESCAPE, 0, IDCANCEL}, {VK_RETURN, 5, 5}, {VK_ESCAPE, 5, IDCANCEL}};
  Bytes t = Standard(WS_POPUP, 60, 40, {Rec(1, kTab)});
  for (const Row& r : rows) {
    g_on = [&](HWND h, UINT m, WPARAM w, LPARAM) -> INT_PTR {
      if (m == WM_INITDIALOG) {
        // Sent rather than posted, so the default is in place before the key below is taken from
        // the queue.
        if (r.defId) SendMessageW(h, DM_SETDEFID, r.defId, 0);
        PostMessageW(h, WM_KEYDOWN, r.key, 0);
        return TRUE;
      }
      if (m == WM_COMMAND) {
        EndDialog(h, LOWORD(w));
        return TRUE;
      }
      return FALSE;
    };
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.dlg(), nullptr, ScriptProc, 0), r.expect) << r.key;
  }
}

TEST_F(DialogTest, ControlOfUnknownClassFailsTheDialog) {
  HWND owner = Make(WS_VISIBLE);
  Bytes t = Standard(WS_POPUP, 60, 40, {Rec(1, kTab), Item{kTab, 0, 10, 10, 10, 2, u"NoSuchClass"}});
  bool initialised = false;
  g_on = [&](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR {
    if (m == WM_INITDIALOG) initialised = true;
    return FALSE;
  };
  Clear();
  // Cleared first, so that an error left by an earlier call cannot satisfy the check below.
  SetLastError(0);
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.dlg(), owner, ScriptProc, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  EXPECT_FALSE(initialised);
  EXPECT_TRUE(IsWindowEnabled(owner));
  // The control made before the failure went with its dialog.
  EXPECT_EQ(DlgSeq({WM_CREATE, WM_DESTROY}, {}), "CREATE@? CREATE@? DESTROY@? DESTROY@? ");

  // DS_NOFAILCREATE leaves the control out and goes on.
  Bytes lenient = Standard(WS_POPUP | DS_NOFAILCREATE, 60, 40, {Item{kTab, 0, 10, 10, 10, 2, u"NoSuchClass"}});
  g_on = [&](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
    // The result doubles as the finding: 2 means that item 2 is absent, 1 that it exists.
    if (m == WM_INITDIALOG) EndDialog(h, GetDlgItem(h, 2) ? 1 : 2);  // ending inside WM_INITDIALOG too
    return FALSE;
  };
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, lenient.dlg(), owner, ScriptProc, 0), 2);
  EXPECT_TRUE(IsWindowEnabled(owner));

  // A null template is reported like any creation failure, with -1.
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, nullptr, owner, ScriptProc, 0), -1);
}

TEST_F(DialogTest, DefDlgProcResultsCreationDataAndModelessLife) {
  // The expected bytes include the size word, 3 stored low byte first. The item's own data below
  // leaves it out, because Standard writes it.
  std::vector<BYTE> data{3, 0, 0xA1, 0xA2, 0xA3};
  Item ctl{kTab, 0, 0, 10, 10, 1, u"QTestCtl"};
  ctl.data = {0xA1, 0xA2, 0xA3};
  Bytes t = Standard(WS_POPUP | WS_VISIBLE, 60, 40, {ctl});
  g_on = [&](HWND h, UINT m, WPARAM, LPARAM) -> INT_PTR {
    if (m == WM_APP + 1) {
      // With TRUE returned, SendMessageW hands back the value stored in DWLP_MSGRESULT, here 77.
      // The 55 stored in the next branch is ignored because that branch returns FALSE, and the
      // default answer 0 comes back.
      SetWindowLongPtrW(h, DWLP_MSGRESULT, 77);
      return TRUE;
    }
    if (m == WM_APP + 2) {
      SetWindowLongPtrW(h, DWLP_MSGRESULT, 55);
      return FALSE;  // not handled: the default answer stands
    }
    return FALSE;
  };
  HWND dlg = Modeless(t);
  ASSERT_NE(dlg, nullptr) << GetLastError();
  // WM_CREATE is sent during creation, so the copy is complete as soon as Modeless returns.
  EXPECT_EQ(g_created, data);
  EXPECT_TRUE(IsWindowVisible(dlg));  // WS_VISIBLE in the template shows a modeless dialog
  EXPECT_EQ(SendMessageW(dlg, WM_APP + 1, 0, 0), 77);
  EXPECT_EQ(SendMessageW(dlg, WM_APP + 2, 0, 0), 0);
  // The call returns the previous value, so 0 also shows that the slot starts out empty.
  EXPECT_EQ(SetWindowLongPtrW(dlg, DWLP_USER, 1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(dlg, DWLP_USER), 1234);
  EXPECT_EQ(GetWindowLongPtrW(dlg, DWLP_DLGPROC), reinterpret_cast<LONG_PTR>(&ScriptProc));
  WCHAR cls[32];
  ASSERT_GT(GetClassNameW(dlg, cls, 32), 0);
  EXPECT_EQ(std::u16string(cls), u"Dialog");
  // EndDialog only hides a modeless dialog; it lives until destroyed.
  EXPECT_TRUE(EndDialog(dlg, 3));
  EXPECT_FALSE(IsWindowVisible(dlg));
  EXPECT_TRUE(IsWindow(dlg));
  EXPECT_TRUE(DestroyWindow(dlg));
  SetLastError(0);
  EXPECT_FALSE(EndDialog(dlg, 3));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));

  Bytes hidden = Standard(WS_POPUP, 60, 40, {});
  HWND quiet = Modeless(hidden);
  ASSERT_NE(quiet, nullptr);
  EXPECT_FALSE(IsWindowVisible(quiet));
}

TEST_F(DialogTest, DialogUnitsFollowTheDialogFont) {
  Bytes t = Standard(WS_POPUP, 120, 80, {Item{kTab, 7, 13, 33, 11, 1, u"QTestCtl"}}, 8);
  HWND dlg = Modeless(t);
  ASSERT_NE(dlg, nullptr) << GetLastError();
  // 4 by 8 dialog units are exactly one base unit each way, so the mapped right and bottom edges
  // are the base units themselves. Everything below is computed from them.
  RECT unit{0, 0, 4, 8};
  ASSERT_TRUE(MapDialogRect(dlg, &unit));
  const int bx = unit.right, by = unit.bottom;
  ASSERT_GT(bx, 0);
  ASSERT_GT(by, bx);  // a text font is taller than its average letter is wide
  EXPECT_EQ(unit.left, 0);
  // MulDiv rounding, half away from zero, of each coordinate on its own.
  auto mx = [&](int v) { return static_cast<LONG>(std::lround(v * bx / 4.0)); };
  auto my = [&](int v) { return static_cast<LONG>(std::lround(v * by / 8.0)); };
  // Negative and odd values expose truncation. If bx were 6, 1 would map to 1.5 and round to 2,
  // and -1 to -2.
  for (int v : {-5, -1, 0, 1, 2, 3, 5, 7, 13, 101, 1000}) {
    RECT r{v, v, v, v};
    ASSERT_TRUE(MapDialogRect(dlg, &r));
    EXPECT_EQ(r.left, mx(v)) << v;
    EXPECT_EQ(r.right, mx(v)) << v;
    EXPECT_EQ(r.top, my(v)) << v;
    EXPECT_EQ(r.bottom, my(v)) << v;
  }
  // The control was placed with the same units, relative to the dialog.
  RECT d{}, c{};
  GetWindowRect(dlg, &d);
  GetWindowRect(GetDlgItem(dlg, 1), &c);
  // Both rectangles are in screen coordinates. The template asks for no border or caption, so the
  // client area starts at the window's corner and the plain difference is the control's position.
  EXPECT_EQ(c.left - d.left, mx(7));
  EXPECT_EQ(c.top - d.top, my(13));
  // The width is mapped by itself, not as the difference of two mapped edges. With bx at 6, 33
  // units give 49.5, so 50, while the edges at 7 and 40 units map to 11 and 60, just 49 apart.
  EXPECT_EQ(c.right - c.left, mx(33));
  EXPECT_EQ(c.bottom - c.top, my(11));
  EXPECT_EQ(d.right - d.left, mx(120));
  EXPECT_EQ(d.bottom - d.top, my(80));

  HWND big = Modeless(Standard(WS_POPUP, 10, 10, {}, 16));
  ASSERT_NE(big, nullptr);
  RECT bigUnit{0, 0, 4, 8};
  ASSERT_TRUE(MapDialogRect(big, &bigUnit));
  // The 16 point font must be taller than the 8 point one, but its width is merely required not to
  // shrink.
  EXPECT_GT(bigUnit.bottom, by);
  EXPECT_GE(bigUnit.right, bx);

  LONG base = GetDialogBaseUnits();
  // The low word is the horizontal base unit and the high word the vertical one.
  EXPECT_GT(LOWORD(base), 0);
  EXPECT_GT(HIWORD(base), LOWORD(base));

  HWND plain = Make();
  RECT r{1, 2, 3, 4};
  SetLastError(0);
  // An ordinary window has no dialog units: the call fails and must leave the rectangle alone.
  EXPECT_FALSE(MapDialogRect(plain, &r));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(r.left, 1);  // untouched
  EXPECT_FALSE(MapDialogRect(dlg, nullptr));
}

TEST_F(DialogTest, ItemTextIntegersAndCheckMarks) {
  HWND dlg = Modeless(Standard(WS_POPUP, 60, 40, {Rec(1, kTab), Item{kTab, 0, 12, 10, 10, 2, u"QTestCtl"}}));
  ASSERT_NE(dlg, nullptr) << GetLastError();
  struct Row {
    const char16_t* text;
    BOOL isSigned;
    UINT value;
    BOOL translated;
  } rows[] = {
      {u"42", FALSE, 42, TRUE},
      {u"  42  ", TRUE, 42, TRUE},
      {u"-7", TRUE, static_cast<UINT>(-7), TRUE},
      {u"-7", FALSE, 0, FALSE},
      {u"", TRUE, 0, FALSE},
      {u"-", TRUE, 0, FALSE},
      {u"12a", TRUE, 0, FALSE},
      {u"4294967295", FALSE, 4294967295u, TRUE},
      {u"4294967296", FALSE, 0, FALSE},
      {u"2147483647", TRUE, 2147483647u, TRUE},
      {u"2147483648", TRUE, 0, FALSE},
      {u"-2147483648", TRUE, 0x80000000u, TRUE},
      {u"99999999999999999999", FALSE, 0, FALSE},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(SetDlgItemTextW(dlg, 1, r.text));
    // 77 is neither TRUE nor FALSE, so the check below fails if the call does not write the flag.
    BOOL translated = 77;
    // The rows sit on both sides of each limit: 4294967295 fits an unsigned result and one more
    // does not; signed text may run from -2147483648 to 2147483647. Blanks around the number are
    // accepted, a trailing letter is not, and each refusal gives 0 with the flag FALSE.
    EXPECT_EQ(GetDlgItemInt(dlg, 1, &translated, r.isSigned), r.value) << qrt::ToUtf8(r.text);
    EXPECT_EQ(translated, r.translated) << qrt::ToUtf8(r.text);
  }
  BOOL translated = 77;
  EXPECT_EQ(GetDlgItemInt(dlg, 99, &translated, TRUE), 0u);
  EXPECT_FALSE(translated);

  WCHAR buf[16];
  ASSERT_TRUE(SetDlgItemInt(dlg, 1, static_cast<UINT>(-5), TRUE));
  EXPECT_EQ(GetDlgItemTextW(dlg, 1, buf, 16), 2u);
  EXPECT_EQ(std::u16string(buf), u"-5");
  // The same bits read as unsigned: 4294967296 - 5 is 4294967291, ten characters.
  ASSERT_TRUE(SetDlgItemInt(dlg, 1, static_cast<UINT>(-5), FALSE));
  EXPECT_EQ(GetDlgItemTextW(dlg, 1, buf, 16), 10u);
  EXPECT_EQ(std::u16string(buf), u"4294967291");
  EXPECT_EQ(GetDlgItemTextW(dlg, 1, buf, 3), 2u);  // cut to the buffer, terminated
  EXPECT_EQ(std::u16string(buf), u"42");
  // The marker proves that a missing control still leaves an empty string in the buffer, not the
  // old text.
  buf[0] = u'#';
  EXPECT_EQ(GetDlgItemTextW(dlg, 99, buf, 16), 0u);
  EXPECT_EQ(buf[0], 0);
  EXPECT_FALSE(SetDlgItemTextW(dlg, 99, u"x"));

  // Nothing has set the check yet; the control's extra bytes start at zero, which is
  // BST_UNCHECKED.
  EXPECT_EQ(IsDlgButtonChecked(dlg, 2), static_cast<UINT>(BST_UNCHECKED));
  EXPECT_TRUE(CheckDlgButton(dlg, 2, BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dlg, 2), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(SendDlgItemMessageW(dlg, 2, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_FALSE(CheckDlgButton(dlg, 99, BST_CHECKED));
  EXPECT_EQ(SendDlgItemMessageW(dlg, 99, BM_GETCHECK, 0, 0), 0);
}

namespace {
// A .res container holding one dialog template: the leading empty entry, then RT_DIALOG `name`.
Bytes ResContainer(WORD name, const Bytes& dialog) {
  Bytes c;
  // Each entry starts with its data size and its header size. The header is 32 bytes because type
  // and name are both ordinals of 4 bytes each; a name given as a string would change that length.
  c.D(0).D(32).Ord(0).Ord(0).D(0).W(0).W(0).D(0).D(0);
  c.D(static_cast<DWORD>(dialog.size())).D(32).Ord(5).Ord(name).D(0).W(0x1030).W(0x0409).D(0).D(0);
  // The size written above is the unpadded one; the padding that follows brings the end of the
  // entry to a DWORD boundary.
  c.Raw(dialog.bytes().data(), dialog.size()).Align4();
  return c;
}
// Does nothing and is never called; its address alone serves as the anchor.
void Anchor() {}
}  // namespace

TEST_F(DialogTest, DialogBoxParamRunsTheProgramsTemplateResource) {
  // Static: the kernel keeps pointing into the container even if an assertion ends the test early.
  static const Bytes res = ResContainer(300, Standard(WS_POPUP, 60, 40, {Rec(8, kTab)}, 8));
  ASSERT_TRUE(coredll::RegisterModuleResources(reinterpret_cast<const void*>(&Anchor), res.bytes().data(),
                                               res.size()));
  HINSTANCE self = GetModuleHandleW(nullptr);
  int proposed = 0;
  g_on = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> INT_PTR {
    if (m == WM_INITDIALOG) {
      proposed = GetDlgCtrlID(reinterpret_cast<HWND>(w));
      // Ending with the init parameter makes the call return it, so one result of 61 shows that
      // the parameter went in and the result came out.
      EndDialog(h, l);
    }
    return FALSE;
  };
  EXPECT_EQ(DialogBoxParamW(self, MAKEINTRESOURCEW(300), nullptr, ScriptProc, 61), 61);
  EXPECT_EQ(proposed, 8);
  // The container holds no dialog 301, and a template that is not found gives -1, as other
  // creation failures do.
  EXPECT_EQ(DialogBoxParamW(self, MAKEINTRESOURCEW(301), nullptr, ScriptProc, 61), -1);
  HWND modeless = CreateDialogParamW(self, MAKEINTRESOURCEW(300), nullptr, ScriptProc, 0);
  EXPECT_NE(modeless, nullptr);
  // The script ended this dialog during WM_INITDIALOG, which does not destroy a modeless one. It
  // was not made through Modeless, so TearDown does not know it and it must be destroyed here.
  if (modeless) DestroyWindow(modeless);
  // Comes after the last use of the templates, so that later lookups no longer reach the
  // container.
  coredll::UnregisterModuleResources(reinterpret_cast<const void*>(&Anchor));
}

namespace {

// The page between a dialog's controls is painted in the window colour, whatever was on the screen.
TEST_F(DialogTest, TheGapsBetweenControlsArePaintedOverWhatWasBeneath) {
  HDC screen = GetDC(nullptr);
  RECT all{0, 0, 2000, 2000};
  // Black is painted first, so a dialog that leaves its background unpainted shows it at the
  // sampled pixel.
  FillRect(screen, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  Bytes t = Standard(WS_POPUP | WS_VISIBLE, 60, 40, {Item{kTab, 0, 0, 10, 10, 1, u"STATIC"}});
  HWND dlg = Modeless(t);
  ASSERT_NE(dlg, nullptr) << GetLastError();
  // Lets pending messages, painting among them, run before the pixel is read.
  gwtest::Pump();
  RECT r{};
  GetWindowRect(dlg, &r);
  // Below and right of the one small control.
  EXPECT_EQ(GetPixel(screen, r.right - 2, r.bottom - 2), GetSysColor(COLOR_WINDOW));
  ReleaseDC(nullptr, screen);
  DestroyWindow(dlg);
}

}  // namespace
