// TrackPopupMenuEx driven by keys queued before the call: the owner's WM_INITMENUPOPUP, the highlight
// as it moves, nested pop-ups, cancelling, and TPM_RETURNCMD against the posted WM_COMMAND.
#include <gtest/gtest.h>

#include <sstream>

#include "menu_template.h"
#include "test_window_support.h"
#include "windows.h"

namespace {

using gwtest::Log;
using gwtest::LogLock;

constexpr UINT kProbe = WM_APP + 7;  // asks the owner to note what the open menu shows

std::vector<std::string>& Probes() {
  static std::vector<std::string> p;
  return p;
}

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kProbe) {
    gwes::OpenMenuState s = gwes::CurrentOpenMenu();
    std::ostringstream out;
    out << (s.open ? "open" : "closed") << " levels=" << s.menus.size();
    if (!s.highlight.empty()) out << " at=" << s.highlight.back();
    Probes().push_back(out.str());
    return 0;
  }
  return gwtest::RecorderProc(hwnd, msg, wParam, lParam);
}

class MenuTrackTest : public gwtest::WindowTest {
 protected:
  void SetUp() override {
    gwtest::WindowTest::SetUp();
    owner = Make(WS_VISIBLE);
    ASSERT_TRUE(owner);
    SetWindowLongPtrW(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OwnerProc));
    SetFocus(owner);
    Probes().clear();
    // One(1), separator, Two(2) grayed, More{Deep(21), Deeper(22)}, Three(3)
    menu = CreatePopupMenu();
    more = CreatePopupMenu();
    AppendMenuW(more, MF_STRING, 21, TEXT("Deep"));
    AppendMenuW(more, MF_STRING, 22, TEXT("Deeper"));
    AppendMenuW(menu, MF_STRING, 1, TEXT("One"));
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 2, TEXT("Two"));
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(more), TEXT("More"));
    AppendMenuW(menu, MF_STRING, 3, TEXT("Three"));
    Clear();
  }
  void TearDown() override {
    DestroyMenu(menu);
    gwtest::WindowTest::TearDown();
  }
  void Keys(std::initializer_list<UINT> keys) { gwtest::PostKeys(owner, keys, kProbe); }
  // The WM_INITMENUPOPUP and WM_COMMAND the owner saw, in order.
  std::string Seen() {
    std::lock_guard<std::mutex> hold(LogLock());
    std::ostringstream out;
    for (const gwtest::Seen& s : Log()) {
      if (s.hwnd != owner) continue;
      if (s.msg == WM_INITMENUPOPUP) {
        out << "INIT(" << (reinterpret_cast<HMENU>(s.wParam) == menu ? "menu" : reinterpret_cast<HMENU>(s.wParam) == more ? "more" : "?")
            << "," << LOWORD(s.lParam) << "," << HIWORD(s.lParam) << ") ";
      } else if (s.msg == WM_COMMAND) {
        out << "COMMAND(" << LOWORD(s.wParam) << "," << HIWORD(s.wParam) << "," << s.lParam << ") ";
      } else if (s.msg == WM_KEYDOWN || s.msg == WM_KEYUP) {
        out << "KEY ";
      }
    }
    return out.str();
  }
  HWND owner = nullptr;
  HMENU menu = nullptr;
  HMENU more = nullptr;
};

TEST_F(MenuTrackTest, DownSkipsSeparatorAndGrayedAndReturnChooses) {
  Keys({kProbe, VK_DOWN, kProbe, VK_DOWN, kProbe, VK_DOWN, kProbe, VK_UP, VK_RETURN});
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, owner, nullptr), 3);
  // Starts on One (0); down skips the separator and the grayed Two to More (3), then Three (4), then wraps.
  EXPECT_EQ(Probes(), (std::vector<std::string>{"open levels=1 at=0", "open levels=1 at=3", "open levels=1 at=4",
                                                "open levels=1 at=0"}));
  EXPECT_EQ(Seen(), "INIT(menu,0,0) ") << "the keys go to the menu, not to the owner";
  EXPECT_FALSE(gwes::CurrentOpenMenu().open);
}

TEST_F(MenuTrackTest, NestedPopupOpensWithItsOwnInitAndPostsTheCommand) {
  Keys({VK_DOWN, VK_RIGHT, kProbe, VK_DOWN, VK_RETURN});
  EXPECT_EQ(TrackPopupMenuEx(menu, 0, 0, 0, owner, nullptr), TRUE);
  EXPECT_EQ(Probes(), (std::vector<std::string>{"open levels=2 at=0"}));
  EXPECT_EQ(Seen(), "INIT(menu,0,0) INIT(more,3,0) ") << "the command is posted, not sent";
  gwtest::Pump();
  // The key-up of the choosing key comes after the menu has closed, so it reaches the owner.
  EXPECT_EQ(Seen(), "INIT(menu,0,0) INIT(more,3,0) KEY COMMAND(22,0,0) ");
}

TEST_F(MenuTrackTest, BackAndLeftCloseOneLevelThenBackCancels) {
  Keys({VK_DOWN, VK_RETURN, kProbe, VK_LEFT, kProbe, VK_LEFT, kProbe, VK_RIGHT, VK_ESCAPE, kProbe, VK_ESCAPE});
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, owner, nullptr), 0);
  EXPECT_EQ(Probes(), (std::vector<std::string>{"open levels=2 at=0", "open levels=1 at=3", "open levels=1 at=3",
                                                "open levels=1 at=3"}));
  // Cancelled without TPM_RETURNCMD: TRUE, and no WM_COMMAND.
  Clear();
  Keys({VK_ESCAPE});
  EXPECT_EQ(TrackPopupMenuEx(menu, 0, 0, 0, owner, nullptr), TRUE);
  gwtest::Pump();
  EXPECT_EQ(Seen(), "INIT(menu,0,0) KEY ") << "only the trailing key-up, no WM_COMMAND";
}

TEST_F(MenuTrackTest, DigitsChooseTheNumberedItem) {
  struct Case {
    std::vector<UINT> keys;
    int result;
  };
  // Numbers skip the separator: 1 One, 2 Two (grayed: ignored), 3 More, 4 Three.
  const Case cases[] = {{{'1'}, 1}, {{'4'}, 3}, {{'2', '9', '1'}, 1}, {{'3', '2'}, 22}};
  for (const Case& c : cases) {
    for (UINT k : c.keys) Keys({k});
    EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, owner, nullptr), c.result) << c.keys.front();
  }
}

TEST_F(MenuTrackTest, KeybdEventDrivesTheMenuAndOtherMessagesAreDispatched) {
  PostMessageW(owner, WM_APP + 1, 5, 6);
  for (BYTE vk : {static_cast<BYTE>(VK_DOWN), static_cast<BYTE>(VK_DOWN), static_cast<BYTE>(VK_RETURN)}) {
    keybd_event(vk, 0, 0, 0);
    keybd_event(vk, 0, KEYEVENTF_KEYUP, 0);
  }
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, owner, nullptr), 3);
  std::lock_guard<std::mutex> hold(LogLock());
  bool sawApp = false;
  for (const gwtest::Seen& s : Log()) sawApp |= (s.msg == WM_APP + 1 && s.wParam == 5 && s.lParam == 6);
  EXPECT_TRUE(sawApp);
}

TEST_F(MenuTrackTest, BadArgumentsAndAMenuDestroyedWhileOpen) {
  SetLastError(0);
  EXPECT_FALSE(TrackPopupMenuEx(reinterpret_cast<HMENU>(0x4242), TPM_RETURNCMD, 0, 0, owner, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
  EXPECT_FALSE(TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, reinterpret_cast<HWND>(0x4242), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // The sub-menu goes away while it is open: the menu falls back to the level that remains.
  struct Killer {
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
      if (m == WM_APP + 2) {
        DestroyMenu(reinterpret_cast<HMENU>(w));
        return 0;
      }
      return OwnerProc(h, m, w, l);
    }
  };
  SetWindowLongPtrW(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Killer::Proc));
  Keys({'3'});
  PostMessageW(owner, WM_APP + 2, reinterpret_cast<WPARAM>(more), 0);
  Keys({kProbe, '1'});
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, owner, nullptr), 1);
  EXPECT_EQ(Probes(), (std::vector<std::string>{"open levels=1 at=3"}));
  // A quit arriving meanwhile cancels the menu and stays for the caller's loop.
  PostQuitMessage(3);
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, owner, nullptr), 0);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 3u);
}

}  // namespace
