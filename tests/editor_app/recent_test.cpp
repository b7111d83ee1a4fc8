// The recent-files list inside the running editor: its order, what falls off, the selections it keeps,
// its pop-up in the File menu and its registry form. The program runs headless in-process; the checks
// run while it waits for its first key.
#include <cstring>
#include <string>
#include <vector>

#include "appmain.h"
#include "appstate.h"
#include "editor_hooks.h"
#include "mainwnd.h"
#include "qrt_run.h"
#include "qtest.h"
#include "recent.h"

namespace {

class RecentTest : public qtest::DeviceTest {};

std::vector<std::string> Names() {
  std::vector<std::string> out;
  for (int i = 0; i < RecentCapacity && g_recent.list.items[i].IsPresent(); ++i)
    out.push_back(g_recent.list.items[i].name->text);
  return out;
}

void Push(const char* path, int keep) {
  CMyString location(path);
  PushRecent(location.AfterLast('\\'), location, keep);
}

std::u16string ItemText(HMENU menu, int position) {
  WCHAR text[64] = {};
  MENUITEMINFOW info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = MIIM_TYPE;
  info.dwTypeData = text;
  info.cch = 64;
  if (!GetMenuItemInfoW(menu, position, TRUE, &info)) return u"?";
  return (info.fType & MFT_SEPARATOR) ? std::u16string(u"-") : std::u16string(text);
}

// The File menu's items by their texts.
std::vector<std::u16string> FileMenu() {
  std::vector<std::u16string> out;
  HMENU file = GetSubMenu(MainMenuPopup(), 2);
  for (int i = 0; i < CountMenuItems(file); ++i) out.push_back(ItemText(file, i));
  return out;
}

std::vector<std::u16string> RecentMenu() {
  std::vector<std::u16string> out;
  for (int i = 0; i < CountMenuItems(g_recent.popup); ++i) out.push_back(ItemText(g_recent.popup, i));
  return out;
}

std::string RegText(const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, TEXT("Software\\Tarsil\\Quillet\\3.0"), 0, 0, &key) != ERROR_SUCCESS) return "?";
  std::u16string wide(name, name + std::strlen(name));
  char data[64] = {};
  DWORD size = sizeof data - 1, type = 0;
  LONG rc = RegQueryValueExW(key, wide.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return "?";
  return std::string(data, size);
}

TEST_F(RecentTest, OrderSelectionsMenuAndRegistry) {
  bool checked = false;
  auto look = [&](size_t begun) {
    if (begun != 0 || checked) return;
    checked = true;
    // A fresh device: no list, no Recent item in the File menu.
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(FileMenu().back(), u"Send Via");

    // Nine files: the oldest falls off; the newest is first.
    const char* paths[] = {"\\a\\1.txt", "\\a\\2.txt", "\\a\\3.txt", "\\a\\4.txt", "\\a\\5.txt",
                           "\\a\\6.txt", "\\a\\7.txt", "\\a\\8.txt", "\\a\\9.txt"};
    for (const char* p : paths) Push(p, 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"9.txt", "8.txt", "7.txt", "6.txt", "5.txt", "4.txt", "3.txt",
                                                 "2.txt"}));
    EXPECT_EQ(FileMenu().back(), u"Recent");
    EXPECT_EQ(RecentMenu(), (std::vector<std::u16string>{u"9.txt", u"8.txt", u"7.txt", u"6.txt", u"5.txt", u"4.txt",
                                                         u"3.txt", u"2.txt", u"-", u"Clear Recent"}));
    // Written at once, as 8-bit text with its zero byte.
    EXPECT_EQ(RegText("Name0"), std::string("9.txt\0", 6));
    EXPECT_EQ(RegText("Location7"), std::string("\\a\\2.txt\0", 9));

    // The last entry, pushed again, comes first with the selection it had; nothing else is lost.
    g_recent.list.items[7].selectionStart = 4;
    g_recent.list.items[7].selectionEnd = 7;
    Push("\\a\\2.txt", 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"2.txt", "9.txt", "8.txt", "7.txt", "6.txt", "5.txt", "4.txt",
                                                 "3.txt"}));
    EXPECT_EQ(g_recent.list.items[0].selectionStart, 4u);
    EXPECT_EQ(g_recent.list.items[0].selectionEnd, 7u);

    // A save takes the selection in the editor at that moment; another letter case is another file.
    g_document.path = "\\a\\2.TXT";
    SendMessageW(g_hwndEditor, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(TEXT("some text")));
    SendMessageW(g_hwndEditor, EM_SETSEL, 2, 5);
    Push("\\a\\2.TXT", 0);
    EXPECT_EQ(Names()[0], "2.TXT");
    EXPECT_EQ(Names()[1], "2.txt");
    EXPECT_EQ(g_recent.list.items[0].selectionStart, 2u);
    EXPECT_EQ(g_recent.list.items[0].selectionEnd, 5u);

    // Clear Recent: the pop-up goes at once, the registry keeps the list until the next change.
    ClearRecent();
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(FileMenu().back(), u"Send Via");
    EXPECT_EQ(RegText("Name0"), std::string("2.TXT\0", 6));

    // Loading stops at the first missing name; a name stored as 16-bit text reads to its first zero byte.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, TEXT("Software\\Tarsil\\Quillet\\3.0"), 0, 0, &key), ERROR_SUCCESS);
    RegSetValueExW(key, TEXT("Name0"), 0, REG_SZ, reinterpret_cast<const BYTE*>(u"wide.txt"), 18);
    RegDeleteValueW(key, TEXT("Name2"));
    RegCloseKey(key);
    EXPECT_EQ(LoadRecentList(), -1) << "a name that cannot be read ends the load";
    EXPECT_EQ(Names(), (std::vector<std::string>{"w", "2.txt"}));
  };
  gwes::ScriptRun run = gwes::RunScript("", "", u"", QuilletWinMain, look);
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_TRUE(checked);
}

}  // namespace
