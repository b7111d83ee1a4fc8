// Soft-key bars built from the fixture: labels, commands, button info, the soft keys and Back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aygshell.h"
#include "fixtures/bars.h"
#include "qtest.h"

namespace {

struct Got {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Got> g_got;

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Notifications of the edit child (lParam = the control) are not the bar's doing.
  if ((msg == WM_COMMAND && lParam == 0) || msg == WM_HOTKEY) g_got.push_back(Got{msg, wParam, lParam});
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

void Press(BYTE vk) {
  keybd_event(vk, 0, 0, 0);
  keybd_event(vk, 0, KEYEVENTF_KEYUP, 0);
}

class MenuBar : public qtest::DeviceTest {
 protected:
  void SetUp() override {
    g_got.clear();
    WNDCLASSW wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = TEXT("BarOwner");
    RegisterClassW(&wc);
    owner = CreateWindowExW(0, TEXT("BarOwner"), TEXT("Owner"), WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(owner);
    // A focused child stands for the editor control: the soft keys must reach the bar past it.
    child = CreateWindowExW(0, TEXT("EDIT"), TEXT(""), WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, owner, nullptr,
                            nullptr, nullptr);
    SetForegroundWindow(owner);
    SetFocus(child);
  }
  void TearDown() override {
    DestroyWindow(owner);
    Pump();
  }
  HWND Create(UINT id) {
    SHMENUBARINFO mbi{};
    mbi.cbSize = sizeof(mbi);
    mbi.hwndParent = owner;
    mbi.nToolBarId = id;
    mbi.hInstRes = GetModuleHandleW(nullptr);
    if (!SHCreateMenuBar(&mbi)) return nullptr;
    return mbi.hwndMB;
  }
  std::vector<Got> Commands() {
    std::vector<Got> out;
    for (const Got& g : g_got) {
      if (g.msg == WM_COMMAND) out.push_back(g);
    }
    return out;
  }
  HWND owner = nullptr;
  HWND child = nullptr;
};

std::u16string Label(HWND bar, int command) {
  WCHAR buf[32];
  for (WCHAR& c : buf) c = u'#';
  TBBUTTONINFOW info{};
  info.cbSize = sizeof(info);
  info.dwMask = TBIF_TEXT;
  info.pszText = buf;
  info.cchText = 32;
  if (SendMessageW(bar, TB_GETBUTTONINFOW, command, reinterpret_cast<LPARAM>(&info)) < 0) return u"<none>";
  return buf;
}

TEST_F(MenuBar, BuildsBothButtonsFromTheResource) {
  HWND bar = Create(IDB_MAIN);
  ASSERT_TRUE(bar);
  EXPECT_EQ(SHFindMenuBar(owner), bar);
  EXPECT_EQ(SHFindMenuBar(child), bar);
  std::u16string left, right;
  ASSERT_TRUE(aygshell::BarLabels(bar, &left, &right));
  EXPECT_EQ(left, u"Save");
  EXPECT_EQ(right, u"Menu");
  RECT r{};
  GetWindowRect(bar, &r);
  EXPECT_EQ(r.bottom, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_FALSE(aygshell::BarLabels(owner, &left, &right));

  // A second bar, of another window, is found for its own window only.
  HWND other = CreateWindowExW(0, TEXT("BarOwner"), TEXT("Other"), 0, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
  SHMENUBARINFO mbi{};
  mbi.cbSize = sizeof(mbi);
  mbi.hwndParent = other;
  mbi.nToolBarId = IDB_DONE;
  mbi.hInstRes = GetModuleHandleW(nullptr);
  ASSERT_TRUE(SHCreateMenuBar(&mbi));
  EXPECT_EQ(SHFindMenuBar(other), mbi.hwndMB);
  EXPECT_EQ(Label(mbi.hwndMB, IDC_CANCEL), u"Cancel");
  DestroyWindow(other);
  EXPECT_FALSE(IsWindow(mbi.hwndMB));  // the bar lives as long as its window
  EXPECT_EQ(SHFindMenuBar(owner), bar);
}

TEST_F(MenuBar, MissingOrDamagedResourceFails) {
  for (UINT id : {999u, static_cast<UINT>(IDB_DAMAGED), static_cast<UINT>(IDB_BADSUB)}) {
    SCOPED_TRACE(id);
    SHMENUBARINFO mbi{};
    mbi.cbSize = sizeof(mbi);
    mbi.hwndParent = owner;
    mbi.nToolBarId = id;
    mbi.hInstRes = GetModuleHandleW(nullptr);
    mbi.hwndMB = reinterpret_cast<HWND>(0x1234);
    EXPECT_FALSE(SHCreateMenuBar(&mbi));
    EXPECT_EQ(mbi.hwndMB, nullptr);
  }
  EXPECT_EQ(SHFindMenuBar(owner), nullptr);
  SHMENUBARINFO bad{};
  bad.cbSize = 12;
  bad.nToolBarId = IDB_MAIN;
  EXPECT_FALSE(SHCreateMenuBar(&bad));
  EXPECT_FALSE(SHCreateMenuBar(nullptr));
}

TEST_F(MenuBar, ButtonInfoByCommand) {
  HWND bar = Create(IDB_MAIN);
  ASSERT_TRUE(bar);
  TBBUTTONINFOW info{};
  info.cbSize = sizeof(info);
  info.dwMask = TBIF_LPARAM | TBIF_STYLE | TBIF_STATE | TBIF_COMMAND;
  EXPECT_EQ(SendMessageW(bar, TB_GETBUTTONINFOW, IDC_MENU, reinterpret_cast<LPARAM>(&info)), 1);
  EXPECT_EQ(info.idCommand, IDC_MENU);
  EXPECT_EQ(info.fsStyle, TBSTYLE_AUTOSIZE | TBSTYLE_DROPDOWN);
  EXPECT_EQ(info.fsState, TBSTATE_ENABLED);
  HMENU popup = reinterpret_cast<HMENU>(info.lParam);
  ASSERT_TRUE(IsMenu(popup));
  // The pop-up is the menu resource's second one: Mark, a separator, Word Wrap.
  EXPECT_EQ(GetMenuItemCount(popup), 3);
  EXPECT_EQ(GetMenuItemID(popup, 0), static_cast<UINT>(IDC_MARK));
  EXPECT_EQ(GetMenuItemID(popup, 2), static_cast<UINT>(IDC_WRAP));

  // Relabelling with a new command: the button is then found by the new command only.
  TBBUTTONINFOW set{};
  set.cbSize = sizeof(set);
  set.dwMask = TBIF_TEXT | TBIF_COMMAND;
  set.idCommand = IDC_OPEN;
  WCHAR open[] = TEXT("Open");
  set.pszText = open;
  EXPECT_TRUE(SendMessageW(bar, TB_SETBUTTONINFOW, IDC_SAVE, reinterpret_cast<LPARAM>(&set)));
  EXPECT_EQ(Label(bar, IDC_OPEN), u"Open");
  EXPECT_EQ(Label(bar, IDC_SAVE), u"<none>");

  // A short buffer takes what fits, terminated.
  WCHAR small[3] = {u'#', u'#', u'#'};
  TBBUTTONINFOW get{};
  get.cbSize = sizeof(get);
  get.dwMask = TBIF_TEXT;
  get.pszText = small;
  get.cchText = 3;
  EXPECT_EQ(SendMessageW(bar, TB_GETBUTTONINFOW, IDC_MENU, reinterpret_cast<LPARAM>(&get)), 1);
  EXPECT_EQ(std::u16string(small), u"Me");

  // Wrong size, unknown command, no structure.
  TBBUTTONINFOW wrong = info;
  wrong.cbSize = 32 + 4;
  EXPECT_EQ(SendMessageW(bar, TB_GETBUTTONINFOW, IDC_MENU, reinterpret_cast<LPARAM>(&wrong)), -1);
  EXPECT_EQ(SendMessageW(bar, TB_GETBUTTONINFOW, 777, reinterpret_cast<LPARAM>(&info)), -1);
  EXPECT_EQ(SendMessageW(bar, TB_GETBUTTONINFOW, IDC_MENU, 0), -1);
  EXPECT_FALSE(SendMessageW(bar, TB_SETBUTTONINFOW, 777, reinterpret_cast<LPARAM>(&set)));
}

TEST_F(MenuBar, LeftSoftKeySendsItsCommandPastTheFocusedControl) {
  HWND bar = Create(IDB_MAIN);
  ASSERT_TRUE(bar);
  SetWindowTextW(child, TEXT("ab"));
  Press(VK_F1);
  Pump();
  std::vector<Got> c = Commands();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(LOWORD(c[0].wParam), IDC_SAVE);
  WCHAR text[8] = {};
  GetWindowTextW(child, text, 8);
  EXPECT_EQ(std::u16string(text), u"ab");  // the edit saw no key
}

TEST_F(MenuBar, RightSoftKeyOpensThePopupAndTheChosenItemArrives) {
  ASSERT_TRUE(Create(IDB_MAIN));
  Press(VK_F2);
  Press(VK_DOWN);    // Mark -> (separator skipped) Word Wrap
  Press(VK_RETURN);
  Pump();
  Pump();
  std::vector<Got> c = Commands();
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(LOWORD(c[0].wParam), IDC_WRAP);
}

TEST_F(MenuBar, OverriddenBackBecomesHotKey) {
  HWND bar = Create(IDB_MAIN);
  ASSERT_TRUE(bar);
  // Without the override Back is an ordinary key for the focused window: no hot key.
  Press(VK_TBACK);
  Pump();
  EXPECT_TRUE(g_got.empty());

  LPARAM bits = MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY);
  EXPECT_EQ(SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_TBACK, bits), 0);
  EXPECT_EQ(SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_TBACK, bits), SHMBOF_NODEFAULT | SHMBOF_NOTIFY);
  Press(VK_TBACK);
  Pump();
  ASSERT_EQ(g_got.size(), 2u);
  EXPECT_EQ(g_got[0].msg, static_cast<UINT>(WM_HOTKEY));
  EXPECT_EQ(g_got[0].wParam, 2u);
  EXPECT_EQ(HIWORD(g_got[0].lParam), VK_TBACK);
  EXPECT_EQ(LOWORD(g_got[0].lParam), 0);
  EXPECT_EQ(LOWORD(g_got[1].lParam), MOD_KEYUP);

  // Only the masked bit changes: dropping NOTIFY keeps NODEFAULT and silences the key.
  SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_TBACK, MAKELPARAM(SHMBOF_NOTIFY, 0));
  g_got.clear();
  Press(VK_TBACK);
  Pump();
  EXPECT_TRUE(g_got.empty());
}

}  // namespace
