// Menu calls pinned by tables: each row runs one call on a fresh small menu and compares the result,
// the last error and the whole menu dumped afterwards. Also stale handles, item info and templates.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "menu_template.h"
#include "qtest.h"
#include "windows.h"

namespace {

// Checks the menu calls by comparing whole-tree snapshots: Dump turns a menu and its sub-menus
// into one string, so a change to an item the call should have left alone also shows up. The
// fixture builds the same four-item menu for each test, and the table test rebuilds it for every
// row. Where the last error matters, it is set to kUntouched just before the call, which tells a
// call that leaves it alone from one that sets or clears it. Ownership runs through all of it: an
// attached sub-menu dies with its parent, a detached one has to be destroyed separately.
constexpr DWORD kUntouched = 0xBEEF;
constexpr DWORD kNotFound = gwes::kErrorMenuItemNotFound;

// The menu as "text#id[c][g]{children}" through the public calls only.
std::string Dump(HMENU m, int depth = 0) {
  std::ostringstream out;
  // A stale handle gives -1, so the loop is skipped and the result is an empty string, the same as
  // for a menu without items.
  int n = GetMenuItemCount(m);
  for (int i = 0; i < n; ++i) {
    WCHAR text[64];
    // Made anew for each item because the call overwrites cch with the text length; a reused
    // struct would offer that length as the room for the next text.
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof(mi);
    mi.fMask = MIIM_TYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU;
    mi.dwTypeData = text;
    mi.cch = 64;
    // The marker keeps what was dumped so far and makes any comparison fail visibly at the item
    // that could not be read.
    if (!GetMenuItemInfoW(m, i, TRUE, &mi)) return out.str() + "<info failed>";
    // A separator leaves the buffer as it was, and text is not initialised, so it is read for
    // other items only.
    if (mi.fType & MFT_SEPARATOR) out << "-";
    else out << qrt::ToUtf8(text);
    if (!mi.hSubMenu) out << "#" << mi.wID;
    if (mi.fState & MF_CHECKED) out << "[c]";
    if (mi.fState & MF_GRAYED) out << "[g]";
    // The depth limit keeps the dump finite if a menu ever came to contain itself, which two tests
    // below try to bring about. Depths 0 to 8 are expanded; anything deeper prints as "...".
    if (mi.hSubMenu) out << "{" << (depth < 8 ? Dump(mi.hSubMenu, depth + 1) : "...") << "}";
    if (i + 1 < n) out << " ";
  }
  return out.str();
}

// Holds the menu and its sub-menu for each test. A test may destroy or detach either one, as
// TearDown asks IsMenu before it destroys anything.
class MenuTest : public qtest::DeviceTest {
 protected:
  // A(1), separator, Sub{B(2), C(3)}, D(4)
  void SetUp() override {
    menu = CreatePopupMenu();
    sub = CreatePopupMenu();
    ASSERT_TRUE(menu && sub);
    ASSERT_TRUE(AppendMenuW(sub, MF_STRING, 2, TEXT("B")));
    ASSERT_TRUE(AppendMenuW(sub, MF_STRING, 3, TEXT("C")));
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 1, TEXT("A")));
    ASSERT_TRUE(AppendMenuW(menu, MF_SEPARATOR, 0, nullptr));
    // With MF_POPUP the id argument carries the sub-menu handle. From here on sub belongs to menu
    // and is destroyed with it.
    ASSERT_TRUE(AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), TEXT("Sub")));
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 4, TEXT("D")));
    // Pins the starting point the other expectations build on: a separator shows its id 0, a
    // pop-up shows its children in place of an id.
    ASSERT_EQ(Dump(menu), "A#1 -#0 Sub{B#2 C#3} D#4");
  }
  void TearDown() override {
    // The parent goes first and takes an attached sub with it. The next check then finds sub alive
    // only if a test had detached it, and destroys it there.
    if (IsMenu(menu)) DestroyMenu(menu);
    if (IsMenu(sub)) DestroyMenu(sub);
  }
  HMENU menu = nullptr;
  HMENU sub = nullptr;
};

struct Row {
  const char* name;
  // The handles are parameters rather than captures because the table is built once, before the
  // loop, while each row runs on a newly made pair.
  std::function<DWORD(HMENU menu, HMENU sub)> call;
  // Wide enough for both kinds of result: BOOLs arrive as 0 or 1, and a failing CheckMenuItem or
  // EnableMenuItem as 0xFFFFFFFF.
  DWORD result;
  DWORD error;  // kUntouched: the call leaves the last error alone
  const char* after;
};

TEST_F(MenuTest, ItemCallsTable) {
  // Rows without MF_BYPOSITION look the item up by command, and that search goes into sub-menus:
  // inserting at command 3 puts N before C, giving B, N, C inside Sub. A missing item sets
  // kNotFound for insert, delete and remove, while check and enable report it by their result
  // alone.
  const Row rows[] = {
      {"insert by position 0", [](HMENU m, HMENU) { return InsertMenuW(m, 0, MF_BYPOSITION, 9, TEXT("N")); }, TRUE,
       kUntouched, "N#9 A#1 -#0 Sub{B#2 C#3} D#4"},
      {"insert by position -1 appends",
       [](HMENU m, HMENU) { return InsertMenuW(m, static_cast<UINT>(-1), MF_BYPOSITION, 9, TEXT("N")); }, TRUE,
       kUntouched, "A#1 -#0 Sub{B#2 C#3} D#4 N#9"},
      {"insert past the end appends", [](HMENU m, HMENU) { return InsertMenuW(m, 40, MF_BYPOSITION, 9, TEXT("N")); },
       TRUE, kUntouched, "A#1 -#0 Sub{B#2 C#3} D#4 N#9"},
      {"insert by command lands in the sub-menu",
       [](HMENU m, HMENU) { return InsertMenuW(m, 3, MF_BYCOMMAND | MF_CHECKED, 9, TEXT("N")); }, TRUE, kUntouched,
       "A#1 -#0 Sub{B#2 N#9[c] C#3} D#4"},
      {"insert by missing command", [](HMENU m, HMENU) { return InsertMenuW(m, 77, MF_BYCOMMAND, 9, TEXT("N")); },
       FALSE, kNotFound, "A#1 -#0 Sub{B#2 C#3} D#4"},
      {"insert a grayed separator and a string",
       [](HMENU m, HMENU) {
         // The second insert runs only if the first succeeds. The separator goes in at 1, before
         // the old one, and its text is dropped; the item with null text then goes in at 0 and
         // dumps as "#8[g]".
         return InsertMenuW(m, 1, MF_BYPOSITION | MF_SEPARATOR, 0, TEXT("ignored")) &&
                InsertMenuW(m, 0, MF_BYPOSITION | MF_GRAYED, 8, nullptr);
       },
       TRUE, kUntouched, "#8[g] A#1 -#0 -#0 Sub{B#2 C#3} D#4"},
      {"insert the menu into its own sub-menu",
       [](HMENU m, HMENU s) { return InsertMenuW(s, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(m), TEXT("Loop")); },
       FALSE, ERROR_INVALID_PARAMETER, "A#1 -#0 Sub{B#2 C#3} D#4"},
      {"insert a pop-up that is no menu",
       [](HMENU m, HMENU) { return InsertMenuW(m, 0, MF_BYPOSITION | MF_POPUP, 0x12345, TEXT("X")); }, FALSE,
       ERROR_INVALID_MENU_HANDLE, "A#1 -#0 Sub{B#2 C#3} D#4"},
      {"append", [](HMENU m, HMENU) { return AppendMenuW(m, MF_STRING, 5, TEXT("E")); }, TRUE, kUntouched,
       "A#1 -#0 Sub{B#2 C#3} D#4 E#5"},
      {"delete by position", [](HMENU m, HMENU) { return DeleteMenu(m, 1, MF_BYPOSITION); }, TRUE, kUntouched,
       "A#1 Sub{B#2 C#3} D#4"},
      {"delete by command in the sub-menu", [](HMENU m, HMENU) { return DeleteMenu(m, 2, MF_BYCOMMAND); }, TRUE,
       kUntouched, "A#1 -#0 Sub{C#3} D#4"},
      {"delete past the end", [](HMENU m, HMENU) { return DeleteMenu(m, 4, MF_BYPOSITION); }, FALSE, kNotFound,
       "A#1 -#0 Sub{B#2 C#3} D#4"},
      {"delete the pop-up destroys the sub-menu",
       [](HMENU m, HMENU s) { return DeleteMenu(m, 2, MF_BYPOSITION) && !IsMenu(s); }, TRUE, kUntouched, "A#1 -#0 D#4"},
      {"remove the pop-up keeps the sub-menu",
       [](HMENU m, HMENU s) { return RemoveMenu(m, 2, MF_BYPOSITION) && GetMenuItemCount(s) == 2; }, TRUE,
       kUntouched, "A#1 -#0 D#4"},
      {"remove by missing command", [](HMENU m, HMENU) { return RemoveMenu(m, 99, MF_BYCOMMAND); }, FALSE, kNotFound,
       "A#1 -#0 Sub{B#2 C#3} D#4"},
      {"check by command gives the old state", [](HMENU m, HMENU) { return CheckMenuItem(m, 3, MF_CHECKED); },
       MF_UNCHECKED, kUntouched, "A#1 -#0 Sub{B#2 C#3[c]} D#4"},
      {"check twice gives checked",
       [](HMENU m, HMENU) { CheckMenuItem(m, 0, MF_BYPOSITION | MF_CHECKED); return CheckMenuItem(m, 0, MF_BYPOSITION | MF_UNCHECKED); },
       MF_CHECKED, kUntouched, "A#1 -#0 Sub{B#2 C#3} D#4"},
      {"check a missing item", [](HMENU m, HMENU) { return CheckMenuItem(m, 50, MF_CHECKED); }, 0xFFFFFFFFu,
       kUntouched, "A#1 -#0 Sub{B#2 C#3} D#4"},
      {"enable gray by position", [](HMENU m, HMENU) { return static_cast<DWORD>(EnableMenuItem(m, 3, MF_BYPOSITION | MF_GRAYED)); },
       MF_ENABLED, kUntouched, "A#1 -#0 Sub{B#2 C#3} D#4[g]"},
      {"enable gives the old grayed state",
       [](HMENU m, HMENU) { EnableMenuItem(m, 2, MF_GRAYED); return static_cast<DWORD>(EnableMenuItem(m, 2, MF_ENABLED)); },
       MF_GRAYED, kUntouched, "A#1 -#0 Sub{B#2 C#3} D#4"},
      {"enable a missing item", [](HMENU m, HMENU) { return static_cast<DWORD>(EnableMenuItem(m, 9, MF_BYPOSITION)); },
       0xFFFFFFFFu, kUntouched, "A#1 -#0 Sub{B#2 C#3} D#4"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The menus from the previous row, or from the framework's own SetUp before the first, are
    // released before new ones replace the handles.
    TearDown();
    SetUp();
    // Has to come after SetUp, whose own menu calls could otherwise overwrite the marker.
    SetLastError(kUntouched);
    EXPECT_EQ(r.call(menu, sub), r.result);
    // Read before Dump, which makes menu calls of its own.
    EXPECT_EQ(GetLastError(), r.error);
    EXPECT_EQ(Dump(menu), r.after);
  }
}

TEST_F(MenuTest, QueriesByPosition) {
  EXPECT_EQ(GetMenuItemCount(menu), 4);
  EXPECT_EQ(GetSubMenu(menu, 2), sub);
  EXPECT_EQ(GetSubMenu(menu, 0), nullptr);
  EXPECT_EQ(GetSubMenu(menu, 9), nullptr);
  EXPECT_EQ(GetMenuItemID(menu, 0), 1u);
  EXPECT_EQ(GetMenuItemID(menu, 2), 0xFFFFFFFFu) << "a pop-up has no command";
  EXPECT_EQ(GetMenuItemID(menu, 4), 0xFFFFFFFFu);
  // Position -1 means "append" to InsertMenuW, but here it names no item.
  EXPECT_EQ(GetMenuItemID(menu, -1), 0xFFFFFFFFu);
}

TEST_F(MenuTest, DestroyTakesSubMenusAndHandlesStayStale) {
  HMENU oldMenu = menu, oldSub = sub;
  ASSERT_TRUE(DestroyMenu(menu));
  EXPECT_FALSE(IsMenu(oldSub)) << "DestroyMenu destroys the sub-menus too";
  // New menus reuse the slots; the old handles must still name nothing.
  HMENU a = CreatePopupMenu(), b = CreateMenu();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, oldMenu);
  EXPECT_NE(b, oldSub);
  struct Stale {
    const char* name;
    std::function<DWORD(HMENU)> call;
    DWORD result;
  };
  const Stale calls[] = {
      {"DestroyMenu", [](HMENU h) { return static_cast<DWORD>(DestroyMenu(h)); }, FALSE},
      {"GetMenuItemCount", [](HMENU h) { return static_cast<DWORD>(GetMenuItemCount(h)); }, 0xFFFFFFFFu},
      {"GetMenuItemID", [](HMENU h) { return GetMenuItemID(h, 0); }, 0xFFFFFFFFu},
      {"GetSubMenu", [](HMENU h) { return static_cast<DWORD>(GetSubMenu(h, 0) != nullptr); }, 0},
      {"AppendMenuW", [](HMENU h) { return static_cast<DWORD>(AppendMenuW(h, MF_STRING, 1, TEXT("x"))); }, FALSE},
      {"DeleteMenu", [](HMENU h) { return static_cast<DWORD>(DeleteMenu(h, 0, MF_BYPOSITION)); }, FALSE},
      {"RemoveMenu", [](HMENU h) { return static_cast<DWORD>(RemoveMenu(h, 0, MF_BYPOSITION)); }, FALSE},
      {"CheckMenuItem", [](HMENU h) { return CheckMenuItem(h, 1, MF_CHECKED); }, 0xFFFFFFFFu},
      {"EnableMenuItem", [](HMENU h) { return static_cast<DWORD>(EnableMenuItem(h, 1, MF_GRAYED)); }, 0xFFFFFFFFu},
      {"GetMenuItemInfoW",
       [](HMENU h) {
         // The mask stays empty and the size is right, so only the handle can make this call fail.
         MENUITEMINFOW mi{};
         mi.cbSize = sizeof(mi);
         return static_cast<DWORD>(GetMenuItemInfoW(h, 0, TRUE, &mi));
       },
       FALSE},
  };
  // Four kinds of bad handle: a destroyed menu, a sub-menu destroyed along with its parent, null,
  // and a value no call returned here.
  for (HMENU stale : {oldMenu, oldSub, static_cast<HMENU>(nullptr), reinterpret_cast<HMENU>(0x7fff1234)}) {
    for (const Stale& c : calls) {
      // Set again before each call, so an error left by the previous one cannot pass for this
      // one's.
      SetLastError(kUntouched);
      EXPECT_EQ(c.call(stale), c.result) << c.name;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE)) << c.name;
    }
  }
  EXPECT_EQ(GetMenuItemCount(a), 0) << "the new menus are untouched by calls on the stale handles";
  EXPECT_EQ(GetMenuItemCount(b), 0);
  DestroyMenu(a);
  DestroyMenu(b);
  // Both handles are dead by now; cleared, they give TearDown nothing to destroy.
  menu = sub = nullptr;
}

TEST_F(MenuTest, GetMenuItemInfoTextRules) {
  struct Case {
    const char* name;
    UINT item;
    bool withBuffer;
    // Going in, the room in characters including the terminator; coming out, the length copied, or
    // the full length if nothing was copied. For "Sub", room 4 gives 3 and the whole text, room 3
    // gives 2 and "Su".
    UINT cch;
    UINT wantCch;
    const char* wantText;  // null: buffer left as it was
  };
  const Case cases[] = {
      {"null buffer reports the length", 2, false, 10, 3, nullptr},
      {"cch 0 reports the length, copies nothing", 2, true, 0, 3, nullptr},
      {"room enough", 2, true, 10, 3, "Sub"},
      {"exact room for text and terminator", 2, true, 4, 3, "Sub"},
      {"truncated", 2, true, 3, 2, "Su"},
      {"separator has no text", 1, true, 10, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WCHAR buf[16];
    // The filler makes every write visible, even a lone terminator.
    std::fill(std::begin(buf), std::end(buf), u'#');
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof(mi);
    mi.fMask = MIIM_TYPE;
    mi.dwTypeData = c.withBuffer ? buf : nullptr;
    mi.cch = c.cch;
    ASSERT_TRUE(GetMenuItemInfoW(menu, c.item, TRUE, &mi));
    EXPECT_EQ(mi.cch, c.wantCch);
    if (c.wantText) {
      EXPECT_EQ(std::u16string(buf), qrt::FromUtf8(c.wantText));
      // Looks at the slot right after the terminator: for "Su" the terminator is at 2, so index 3,
      // the first one outside the room of 3, must still hold the filler.
      EXPECT_EQ(buf[std::char_traits<char16_t>::length(buf) + 1], u'#') << "nothing written past the terminator";
    } else {
      EXPECT_EQ(buf[0], u'#');
    }
  }
  // No mask: succeeds for each item that exists and fails after the last, which is how programs count.
  MENUITEMINFOW mi{};
  mi.cbSize = sizeof(mi);
  int count = 0;
  while (count < 256 && GetMenuItemInfoW(menu, count, TRUE, &mi)) ++count;
  EXPECT_EQ(count, 4);
  EXPECT_EQ(GetLastError(), kNotFound);
  // The size is checked even though item 0 exists and nothing is asked for.
  mi.cbSize = 44 - 1;
  SetLastError(kUntouched);
  EXPECT_FALSE(GetMenuItemInfoW(menu, 0, TRUE, &mi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(MenuTest, SetMenuItemInfoChangesOnlyTheMaskedFields) {
  MENUITEMINFOW mi{};
  mi.cbSize = sizeof(mi);
  mi.fMask = MIIM_STATE | MIIM_ID;
  mi.fState = MFS_CHECKED | MFS_GRAYED;
  mi.wID = 44;
  ASSERT_TRUE(SetMenuItemInfoW(menu, 1, FALSE, &mi));  // by command 1 = "A"
  EXPECT_EQ(Dump(menu), "A#44[c][g] -#0 Sub{B#2 C#3} D#4");
  // The struct still holds the checked and grayed state and id 44 from the first step. D keeping
  // id 4 and gaining no marks shows that fields outside the mask are ignored.
  mi.fMask = MIIM_TYPE;
  mi.fType = MFT_STRING;
  mi.dwTypeData = const_cast<LPWSTR>(TEXT("Renamed"));
  // cch is still 0 here, yet the whole name arrives, so the text is taken up to its terminator.
  ASSERT_TRUE(SetMenuItemInfoW(menu, 3, TRUE, &mi));
  EXPECT_EQ(Dump(menu), "A#44[c][g] -#0 Sub{B#2 C#3} Renamed#4");
  // A sub-menu that would contain its own parent is refused and nothing changes.
  mi.fMask = MIIM_SUBMENU | MIIM_ID;
  mi.hSubMenu = menu;
  // A valid change sent along with the refused one: B must keep id 2, so the call may not apply
  // half of its fields.
  mi.wID = 99;
  SetLastError(kUntouched);
  EXPECT_FALSE(SetMenuItemInfoW(sub, 0, TRUE, &mi));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(Dump(menu), "A#44[c][g] -#0 Sub{B#2 C#3} Renamed#4");
  // Taking the sub-menu off an item leaves it alive and the item a plain command.
  mi.fMask = MIIM_SUBMENU;
  mi.hSubMenu = nullptr;
  // After this sub has no parent, and TearDown destroys it by its own handle.
  ASSERT_TRUE(SetMenuItemInfoW(menu, 2, TRUE, &mi));
  EXPECT_TRUE(IsMenu(sub));
  EXPECT_EQ(GetSubMenu(menu, 2), nullptr);
}

TEST(MenuLoad, LoadMenuIndirectBuildsTheTree) {
  qtest::TempDevice device;
  // Two header words, then the items: a pop-up is flags and text, a command is flags, id and text.
  // MF_END marks the last item of a level, so S closes the children of F and H closes the top
  // level. The item of three zero words, with no id and no text, becomes the separator.
  const WORD tmpl[] = {0, 0,
                       MF_POPUP, 'F', 0,
                       0, 10, 'O', 0,
                       0, 0, 0,
                       MF_END | MF_GRAYED, 11, 'S', 0,
                       MF_END, 20, 'H', 0};
  HMENU m = LoadMenuIndirectW(tmpl);
  ASSERT_NE(m, nullptr) << GetLastError();
  EXPECT_EQ(Dump(m), "F{O#10 -#0 S#11[g]} H#20");
  // Fetched while the parent is alive, to show afterwards that destroying the parent took it
  // along.
  HMENU file = GetSubMenu(m, 0);
  ASSERT_TRUE(DestroyMenu(m));
  EXPECT_FALSE(IsMenu(file));

  // The bytes stop right after the flags word of the item that follows O, before any text.
  const WORD damaged[] = {0, 0, MF_POPUP, 'F', 0, 0, 10, 'O', 0, 0xFFFF};  // an unknown version inside
  const WORD badVersion[] = {5, 0, MF_END, 1, 'x', 0};
  SetLastError(kUntouched);
  EXPECT_EQ(LoadMenuIndirectW(badVersion), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  // LoadMenuIndirectW takes no length, so data that ends too early goes through the call that is
  // told the size.
  EXPECT_EQ(gwes::LoadMenuFromBytes(reinterpret_cast<const BYTE*>(damaged), sizeof(damaged)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(29999)), nullptr) << "no such menu resource";
  EXPECT_EQ(LoadMenuIndirectW(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
