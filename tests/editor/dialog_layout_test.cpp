// The editor's resource script as the program reads it back (label strings, soft-key bars, the main
// menu), and the dialog layout helpers on real windows: stretching, bold labels, full-screen pages with a
// bar, relabelling, centring and the Back key.
//
// Sections: resources | FitDialogControls and CreateBoldFont | full-screen dialogs and the Back key.
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "aygshell.h"
#include "commctrl.h"
#include "dialog_layout.h"
#include "fixture.h"
#include "resource.h"

using namespace edtest;

namespace {

// A null name yields the module of the running executable, so the resources looked up through this
// handle are the ones linked into the test program itself.
HINSTANCE Program() { return GetModuleHandleW(nullptr); }

// LoadStringW returns the length without the terminator and 0 for an unknown id, so a missing
// string comes back as an empty one. The buffer cuts texts longer than 127 units.
std::u16string LoadText(UINT id) {
  WCHAR buf[128];
  int n = LoadStringW(Program(), id, buf, 128);
  return n > 0 ? std::u16string(buf, n) : std::u16string();
}

// Works unit by unit: anything from 0x80 up becomes one '?', so a stray non-ASCII character in a
// menu text shows up as a mismatch in the dump.
std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? char(c) : '?';
  return out;
}

// Empties the thread's queue without blocking. WM_QUIT ends the loop and is swallowed, because
// PM_REMOVE has already taken it out of the queue.
void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) break;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

class LayoutTest : public EditorTest {};

// ---- Resources ----

TEST_F(LayoutTest, EveryLabelStringIsInTheTable) {
  const struct { UINT id; const char16_t* text; } rows[] = {
      {1000, u"Menu"},  {1001, u"Done"},   {1002, u"Next"},      {1003, u"Cancel"}, {1005, u"Help"},
      {1006, u"Open"},  {1007, u"Save"},   {1008, u"Expand"},    {1009, u"Select"}, {1010, u"Find"},
      {1107, u"Up Folder"}, {39901, u"Quillet Mobile"},          {39903, u"Menu"},  {39904, u"Exit"},
      {39905, u"Done"}, {39906, u"More"},  {39907, u"Save"},     {39908, u"Open"},  {39909, u"Send"},
      {39910, u"Find"}, {39911, u"Select"}, {39912, u"Cancel"},
  };
  for (const auto& row : rows) {
    WCHAR buf[40];
    // The filler makes a write past the terminator visible. For "Menu" the call returns 4, buf[4]
    // must be 0 and buf[5] must still be '#'.
    for (WCHAR& c : buf) c = u'#';
    std::u16string want = row.text;
    int n = LoadStringW(Program(), row.id, buf, 40);
    EXPECT_EQ(n, int(want.size())) << "string " << row.id;
    EXPECT_EQ(std::u16string(buf, n > 0 ? n : 0), want) << "string " << row.id;
    EXPECT_EQ(buf[want.size()], 0) << "string " << row.id;
    EXPECT_EQ(buf[want.size() + 1], u'#') << "string " << row.id << " wrote past its terminator";
  }
  // 1004 is not a label; nothing else sits between the two blocks of labels.
  WCHAR buf[8] = {u'#'};
  EXPECT_EQ(LoadStringW(Program(), 1004, buf, 8), 0);
}

// The numbers stored for one soft key, plus the text its label id must load to. A submenu of
// 0xFFFF means the key opens no pop-up; any other value is a position within the bar's menu.
struct Button {
  WORD command, state, style;
  UINT label;
  const char16_t* text;
  WORD submenu;
};
// One bar resource: the id it is found under, the menu id held in its first word, and its two keys
// in stored order.
struct Bar {
  UINT id;
  WORD menu;
  Button left, right;
};

TEST_F(LayoutTest, EverySoftKeyBarHoldsItsButtons) {
  const Bar bars[] = {
      {101, 101, {40001, 4, 0x10, 1007, u"Save", 0xFFFF}, {506, 4, 0x18, 39903, u"Menu", 1}},
      {111, 111, {40050, 4, 0x10, 39905, u"Done", 0xFFFF}, {40052, 4, 0x10, 39912, u"Cancel", 0xFFFF}},
      {1100, 45000, {1, 4, 0x10, 1001, u"Done", 0xFFFF}, {2, 4, 0x10, 1003, u"Cancel", 0xFFFF}},
      {1105, 45000, {1, 4, 0x10, 1010, u"Find", 0xFFFF}, {2, 4, 0x10, 1003, u"Cancel", 0xFFFF}},
      {1106, 45000, {1, 4, 0x10, 1007, u"Save", 0xFFFF}, {2, 4, 0x10, 1003, u"Cancel", 0xFFFF}},
      {1108, 45115, {1, 4, 0x10, 1107, u"Up Folder", 0xFFFF}, {45115, 4, 0x18, 1000, u"Menu", 0}},
  };
  for (const Bar& bar : bars) {
    SCOPED_TRACE("bar " + std::to_string(bar.id));
    HRSRC found = FindResourceW(Program(), MAKEINTRESOURCEW(bar.id), RT_RCDATA);
    ASSERT_NE(found, nullptr);
    // Two header words and seven words for either button make 2 * (2 + 14) = 32 bytes. Asserting
    // the size first keeps the reads below, which go up to word 15, inside the resource.
    ASSERT_EQ(SizeofResource(Program(), found), DWORD(2 * (2 + 2 * 7)));
    const BYTE* p = static_cast<const BYTE*>(LockResource(LoadResource(Program(), found)));
    ASSERT_NE(p, nullptr);
    // Puts a 16-bit value together from its low and high byte, so it depends neither on the
    // alignment of p nor on the byte order of the machine.
    auto word = [p](int i) { return WORD(p[2 * i] | (p[2 * i + 1] << 8)); };
    EXPECT_EQ(word(0), bar.menu);
    EXPECT_EQ(word(1), 2);
    const Button* buttons[] = {&bar.left, &bar.right};
    for (int b = 0; b < 2; ++b) {
      SCOPED_TRACE(b == 0 ? "left" : "right");
      const Button& want = *buttons[b];
      // The left button starts at word 2, right after the header, and the right one at word 9, so
      // the last word read is 9 + 6 = 15.
      int at = 2 + 7 * b;
      EXPECT_EQ(word(at + 0), 0xFFFE);
      EXPECT_EQ(word(at + 1), want.command);
      EXPECT_EQ(word(at + 2), want.state);
      EXPECT_EQ(word(at + 3), want.style);
      EXPECT_EQ(word(at + 4), want.label);
      // Ties the bar to the string table: the label word is a string id, and it has to load as the
      // text the user sees.
      EXPECT_EQ(LoadText(word(at + 4)), want.text);
      EXPECT_EQ(word(at + 5), 0);
      EXPECT_EQ(word(at + 6), want.submenu);
    }
    // Every bar's menu exists, and a drop-down's pop-up is where the bar says.
    HMENU menu = LoadMenuW(Program(), MAKEINTRESOURCEW(bar.menu));
    ASSERT_NE(menu, nullptr);
    if (bar.right.submenu != 0xFFFF) {
      EXPECT_NE(GetSubMenu(menu, bar.right.submenu), nullptr);
    }
    // A menu from LoadMenuW that is attached to no window has to be destroyed by its loader; its
    // pop-ups go with it.
    DestroyMenu(menu);
  }
}

// One line per item: indentation for depth, "-" for a separator, "Text id" or "Text >" for a pop-up.
void Dump(HMENU menu, int depth, std::ostringstream& out) {
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    WCHAR text[64] = {};
    MENUITEMINFOW mi{};
    // The structure is built anew for every item because GetMenuItemInfoW overwrites cch with the
    // length of the text; reusing it would shrink the buffer size for the next item.
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_TYPE | MIIM_ID | MIIM_SUBMENU;
    mi.dwTypeData = text;
    mi.cch = 64;
    // The index is a position, not a command id, hence TRUE. A failed assertion leaves this level
    // of the recursion only, and the caller's loop goes on with its next item.
    ASSERT_TRUE(GetMenuItemInfoW(menu, i, TRUE, &mi)) << i;
    out << std::string(2 * depth, ' ');
    if (mi.fType & MFT_SEPARATOR) {
      out << "-\n";
    } else if (mi.hSubMenu) {
      out << Narrow(text) << " >\n";
      Dump(mi.hSubMenu, depth + 1, out);
    } else {
      out << Narrow(text) << " " << mi.wID << "\n";
    }
  }
}

// Loads the menu, dumps the pop-up at pos and destroys the menu again. The two failure texts
// differ from any expected list, so a missing menu and a missing pop-up can be told apart. After
// DestroyMenu, sub is just compared with null, as its handle is dead by then.
std::string DumpMenu(UINT id, int pos) {
  HMENU menu = LoadMenuW(Program(), MAKEINTRESOURCEW(id));
  if (!menu) return "no menu";
  HMENU sub = GetSubMenu(menu, pos);
  std::ostringstream out;
  if (sub) Dump(sub, 0, out);
  DestroyMenu(menu);
  return sub ? out.str() : "no pop-up";
}

// The Edit list appears twice among the resources, as a pop-up of its own and inside the main
// menu. Both expectations are built from this one text, so a change to the list is made here once.
const char kEditItems[] =
    "Undo 40017\nCut 40014\nCopy 40013\nPaste 40015\nClear 40016\n-\nFind 40028\nFind Next 40029\n"
    "Go To >\n  Start 40030\n  End 40031\n";

TEST_F(LayoutTest, MainMenuPopUpMatchesTheList) {
  std::string indentedEdit;
  {
    std::istringstream in(kEditItems);
    // Inside the main menu the list sits one level deeper, so every line gains two spaces: "
    // Start 40030" turns into "    Start 40030".
    for (std::string line; std::getline(in, line);) indentedEdit += "  " + line + "\n";
  }
  const std::string want =
      "Mark 40032\n-\n"
      "File >\n  New 40007\n  Open 40008\n  Save 40009\n  Save As 40010\n  Properties 40024\n  -\n"
      "  Send Via 40022\n"
      "Edit >\n" + indentedEdit +
      "Insert >\n  Time/Date 40018\n  File 40012\n"
      "-\n"
      "Options >\n  Word Wrap 40019\n  -\n  Display Font 40021\n  Settings 40025\n  File Associations 40011\n  -\n  About 40026\n"
      "  Exit 40072\n";
  EXPECT_EQ(DumpMenu(IDM_MAIN_MENU, 1), want);
  // The left button is plain; its pop-up only holds position 0 so that "Menu" is at 1.
  EXPECT_EQ(DumpMenu(IDM_MAIN_MENU, 0), "Open 40001\n");
  EXPECT_EQ(DumpMenu(IDM_EDIT_POPUP_MENU, 0), kEditItems);
}

// ---- FitDialogControls and CreateBoldFont ----

struct Child {
  int x;
  int id;
  // Width expected after fitting, in pixels of the page's client area.
  int wantWidth;
};

class FitTest : public LayoutTest {
 protected:
  static constexpr int kW = 176;
  void SetUp() override {
    // A borderless pop-up at the screen's origin makes client and screen coordinates coincide.
    // That is why the tests can compare GetWindowRect results directly with the x a control was
    // created at.
    page = CreateWindowExW(0, TEXT("STATIC"), TEXT("page"), WS_POPUP | WS_VISIBLE, 0, 0, kW, 200, nullptr,
                           nullptr, Program(), nullptr);
    ASSERT_NE(page, nullptr);
    RECT c{};
    GetClientRect(page, &c);
    ASSERT_EQ(c.right - c.left, kW);
  }
  void TearDown() override {
    // Destroying the page destroys its children too, so kids needs no clean-up. A test that
    // destroys the page itself has to set it to null.
    if (page) DestroyWindow(page);
  }
  // Rows are 14 pixels apart and controls 12 high, so they do not overlap. The starting width of
  // 30 matches no expected width, so a control that was not stretched is noticed. The handle is
  // stored even when creation failed; callers check the returned value.
  HWND Add(const WCHAR* cls, int x, int id) {
    int y = 4 + 14 * int(kids.size());
    HWND h = CreateWindowExW(0, cls, TEXT("x"), WS_CHILD | WS_VISIBLE, x, y, 30, 12, page,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Program(), nullptr);
    kids.push_back(h);
    return h;
  }
  HWND page = nullptr;
  std::vector<HWND> kids;
};

TEST_F(FitTest, WidthFollowsTheLeftEdge) {
  // Up to x 10 the left margin is repeated on the right: x 2 gives 176 - 4 = 172 and x 10 gives
  // 156. Further in, the right margin is 3 pixels: x 11 gives 176 - 11 - 3 = 162 and x 40 gives
  // 133. The rows at 10 and 11 pin both sides of that switch.
  const Child rows[] = {
      {2, 0xFFFF, 172}, {40, 101, 133}, {10, 102, kW - 20}, {11, 0xFFFF, kW - 14}, {0, 103, kW},
      {5, 104, kW - 10},
  };
  for (const Child& row : rows) ASSERT_NE(Add(TEXT("STATIC"), row.x, row.id), nullptr);
  // Twice, as WM_INITDIALOG and then WM_SIZE do: the second run must not drift.
  for (int pass = 0; pass < 2; ++pass) {
    FitDialogControls(page, nullptr);
    for (size_t i = 0; i < kids.size(); ++i) {
      RECT r{};
      ASSERT_TRUE(GetWindowRect(kids[i], &r));
      EXPECT_EQ(r.right - r.left, rows[i].wantWidth) << "pass " << pass << ", control at x " << rows[i].x;
      EXPECT_EQ(r.left, rows[i].x) << "control moved";
      EXPECT_EQ(r.bottom - r.top, 12) << "height changed, control at x " << rows[i].x;
    }
  }
}

TEST_F(FitTest, OnlyStaticLabelsGetTheFontAndOnlyWhenGiven) {
  HWND label = Add(TEXT("STATIC"), 2, 0xFFFF);
  HWND named = Add(TEXT("STATIC"), 2, 1027);
  HWND edit = Add(TEXT("EDIT"), 2, 1004);
  ASSERT_TRUE(label && named && edit);
  // A font of its own first, so that a null font set by mistake would show.
  const HGDIOBJ own = GetStockObject(SYSTEM_FONT);
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(own), FALSE);
  ASSERT_EQ(SendMessageW(label, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(own));
  const LRESULT before[] = {SendMessageW(label, WM_GETFONT, 0, 0), SendMessageW(named, WM_GETFONT, 0, 0),
                            SendMessageW(edit, WM_GETFONT, 0, 0)};

  FitDialogControls(page, nullptr);
  EXPECT_EQ(SendMessageW(label, WM_GETFONT, 0, 0), before[0]) << "no font given, label changed";

  HFONT bold = CreateBoldFont();
  ASSERT_NE(bold, nullptr);
  // If the new font equalled the old one, the check after the second fit would pass without
  // anything having been set.
  ASSERT_NE(reinterpret_cast<LRESULT>(bold), before[0]);
  FitDialogControls(page, bold);
  EXPECT_EQ(SendMessageW(label, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(bold));
  EXPECT_EQ(SendMessageW(named, WM_GETFONT, 0, 0), before[1]);
  EXPECT_EQ(SendMessageW(edit, WM_GETFONT, 0, 0), before[2]);
  // WM_SETFONT does not hand over ownership, so the test deletes the font, and it destroys the
  // page first because the label is still using it. The null pointer keeps TearDown from
  // destroying the page twice.
  DestroyWindow(page);
  page = nullptr;
  EXPECT_TRUE(DeleteObject(bold));
}

// A spinner is a list box with an up-down control aligned to its right. Created either way round,
// the pair must fill the stretched width with the up-down keeping its own width.
TEST_F(FitTest, SpinnerSitsBesideItsStretchedList) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_UPDOWN_CLASS};
  ASSERT_TRUE(InitCommonControlsEx(&icc));
  const int kSpinW = 12;
  for (bool spinFirst : {false, true}) {
    SCOPED_TRACE(spinFirst ? "up-down created first" : "list created first");
    // Creation order decides the order of the siblings under the page, so the two runs present the
    // list and the up-down control to FitDialogControls in opposite order.
    auto makeSpin = [&] {
      return CreateWindowExW(0, UPDOWN_CLASSW, TEXT(""), WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT | UDS_ARROWKEYS,
                             0, 0, kSpinW, 12, page, reinterpret_cast<HMENU>(1011), Program(), nullptr);
    };
    HWND spin = spinFirst ? makeSpin() : nullptr;
    HWND list = Add(TEXT("LISTBOX"), 2, 1010);
    if (!spinFirst) spin = makeSpin();
    ASSERT_TRUE(list && spin);
    // With UDS_ALIGNRIGHT the up-down control places itself at its buddy's right edge and narrows
    // the buddy to make room, so the list is already less than 30 wide before the first fit.
    SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(list), 0);

    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE("pass " + std::to_string(pass));
      FitDialogControls(page, nullptr);
      RECT l{}, u{};
      ASSERT_TRUE(GetWindowRect(list, &l));
      ASSERT_TRUE(GetWindowRect(spin, &u));
      EXPECT_EQ(l.left, 2);
      // In numbers: the pair runs from 2 to 174, the up-down control takes 162 to 174, and the
      // list ends at 162, which makes it 160 wide instead of the 172 a lone control would get.
      EXPECT_EQ(u.right, kW - 2) << "the pair spans the stretched width";
      EXPECT_EQ(u.left, l.right) << "up-down beside its list";
      EXPECT_EQ(u.right - u.left, kSpinW) << "up-down kept its own width";
    }
    DestroyWindow(spin);
    DestroyWindow(list);
    // The stored handles are dead now, and Add derives the next row's y from the number of
    // entries.
    kids.clear();
  }
}

TEST_F(LayoutTest, BoldFontIsASemiboldSystemFont) {
  LOGFONTW system;
  // The non-zero filler, together with the returned size, shows that GetObjectW really filled the
  // structure. The face names are compared as strings, up to their terminators, so bytes behind
  // them do not matter.
  std::memset(&system, 0x5A, sizeof system);
  ASSERT_EQ(GetObjectW(GetStockObject(SYSTEM_FONT), sizeof system, &system), int(sizeof system));
  HFONT bold = CreateBoldFont();
  ASSERT_NE(bold, nullptr);
  LOGFONTW got;
  std::memset(&got, 0x5A, sizeof got);
  ASSERT_EQ(GetObjectW(bold, sizeof got, &got), int(sizeof got));
  EXPECT_EQ(got.lfWeight, 600);
  EXPECT_EQ(got.lfHeight, system.lfHeight);
  EXPECT_EQ(got.lfItalic, system.lfItalic);
  EXPECT_EQ(std::u16string(got.lfFaceName), std::u16string(system.lfFaceName));
  EXPECT_NE(bold, GetStockObject(SYSTEM_FONT)) << "the caller deletes it, so it must be its own";
  EXPECT_TRUE(DeleteObject(bold));
}

// ---- Full-screen dialogs and the Back key ----

// A dialog template: one edit control (id 1004) at the top, in dialog units.
std::vector<BYTE> EditDialogTemplate() {
  std::vector<BYTE> t;
  auto w = [&t](WORD v) { t.push_back(BYTE(v)); t.push_back(BYTE(v >> 8)); };
  auto d = [&w](DWORD v) { w(WORD(v)); w(WORD(v >> 16)); };
  auto str = [&w](const std::u16string& s) { for (char16_t c : s) w(WORD(c)); w(0); };
  // The fields follow DLGTEMPLATE: style, extended style, one control, position 0,0 and size 100
  // by 60. As DS_SETFONT is not set, no font fields may follow the title.
  d(WS_POPUP | WS_VISIBLE); d(0); w(1); w(0); w(0); w(100); w(60);
  w(0); w(0); str(u"Page");
  while (t.size() % 4) t.push_back(0);
  // A control's entry must begin on a DWORD boundary. Here 18 bytes of header, 4 for menu and
  // class and 10 for the title make 32, so the padding loop adds nothing, but another title length
  // would need it.
  d(WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL); d(0); w(4); w(4); w(80); w(12); w(1004);
  w(0xFFFF); w(0x0081);  // EDIT
  str(u""); w(0);
  return t;
}

// Shared by a test and its dialog procedure through the creation parameter. The dialog keeps a raw
// pointer to it, so it has to outlive the window.
struct PageState {
  UINT bar = 0;
  bool initOk = false;
  int hotkeys = 0;
};

INT_PTR CALLBACK PageProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    auto* s = reinterpret_cast<PageState*>(lp);
    // Stored before InitFullScreenDialog, so that messages arriving during that call already find
    // the state. Messages sent ahead of WM_INITDIALOG read zero, hence the null check below.
    SetWindowLongPtrW(dlg, DWLP_USER, lp);
    s->initOk = InitFullScreenDialog(dlg, Program(), s->bar, 13, true);
    return TRUE;
  }
  auto* s = reinterpret_cast<PageState*>(GetWindowLongPtrW(dlg, DWLP_USER));
  if (msg == WM_HOTKEY && s && IsBackKeyHotKey(lp)) {
    ++s->hotkeys;
    // The hot key takes the keystroke away from the edit control, so the page has to pass it on
    // for the character to be deleted.
    RouteBackKey(msg, wp, lp);
    return TRUE;
  }
  return FALSE;
}

class PageTest : public LayoutTest {
 protected:
  HWND Open(UINT bar) {
    // WM_INITDIALOG runs inside the creation call, so the bar id must be in place before it.
    state.bar = bar;
    tmpl = EditDialogTemplate();
    dlg = CreateDialogIndirectParamW(Program(), reinterpret_cast<LPCDLGTEMPLATEW>(tmpl.data()), nullptr, PageProc,
                                     reinterpret_cast<LPARAM>(&state));
    return dlg;
  }
  void TearDown() override {
    if (dlg && IsWindow(dlg)) DestroyWindow(dlg);
    // Drains what the test left in the queue, such as key messages, before the next test uses it.
    Pump();
  }
  std::u16string Label(bool left) {
    std::u16string l, r;
    if (!aygshell::BarLabels(SHFindMenuBar(dlg), &l, &r)) return u"<no bar>";
    return left ? l : r;
  }
  PageState state;
  std::vector<BYTE> tmpl;
  HWND dlg = nullptr;
};

TEST_F(PageTest, InitCreatesTheBarAndBackBecomesAHotKey) {
  ASSERT_NE(Open(IDR_FIND_BAR), nullptr);
  ASSERT_TRUE(state.initOk);
  ASSERT_NE(SHFindMenuBar(dlg), nullptr);
  EXPECT_EQ(Label(true), u"Find");
  EXPECT_EQ(Label(false), u"Cancel");

  HWND edit = GetDlgItem(dlg, 1004);
  ASSERT_NE(edit, nullptr);
  SetWindowTextW(edit, TEXT("abc"));
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 3, 3);
  keybd_event(VK_TBACK, 0, 0, 0);
  keybd_event(VK_TBACK, 0, KEYEVENTF_KEYUP, 0);
  Pump();
  // The count has just a lower bound; the exact effect of the key is measured by the text, which
  // must go from "abc" to "ab".
  EXPECT_GE(state.hotkeys, 1) << "Back was not reported as WM_HOTKEY";
  EXPECT_TRUE(IsWindow(dlg)) << "Back closed the dialog";
  WCHAR text[16] = {};
  GetWindowTextW(edit, text, 16);
  EXPECT_EQ(std::u16string(text), u"ab") << "Back must delete exactly one character";
}

TEST_F(PageTest, MissingBarFailsTheInit) {
  // No bar has this id, yet the window is created: PageProc reports the failure through initOk and
  // does not close the dialog.
  ASSERT_NE(Open(4242), nullptr);
  EXPECT_FALSE(state.initOk);
  EXPECT_EQ(SHFindMenuBar(dlg), nullptr);
}

TEST_F(PageTest, SetSoftKeyLabelRelabelsAndRenumbers) {
  ASSERT_NE(Open(IDR_OPENLIST_BAR), nullptr);
  ASSERT_TRUE(state.initOk);
  EXPECT_EQ(Label(true), u"Up Folder");

  EXPECT_TRUE(SetSoftKeyLabel(dlg, 1, 1, IDS_SELECT));
  EXPECT_EQ(Label(true), u"Select");
  EXPECT_EQ(Label(false), u"Menu");

  // The command changes too: the button is then addressed by its new command only.
  EXPECT_TRUE(SetSoftKeyLabel(dlg, IDM_DIALOG_SAVE, 1, IDS_DONE));
  EXPECT_EQ(Label(true), u"Done");
  HWND bar = SHFindMenuBar(dlg);
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_COMMAND;
  // TB_GETBUTTONINFOW returns the button's zero-based index, here 0 for the left key, or -1 when
  // no button carries the command, as for the old command 1 below.
  EXPECT_EQ(SendMessageW(bar, TB_GETBUTTONINFOW, IDM_DIALOG_SAVE, reinterpret_cast<LPARAM>(&info)), 0);
  EXPECT_EQ(info.idCommand, IDM_DIALOG_SAVE);
  EXPECT_EQ(SendMessageW(bar, TB_GETBUTTONINFOW, 1, reinterpret_cast<LPARAM>(&info)), -1);

  // A string the table lacks still reports success; the label must not pick up stray bytes.
  EXPECT_TRUE(SetSoftKeyLabel(dlg, IDM_DIALOG_SAVE, IDM_DIALOG_SAVE, 9999));
  EXPECT_EQ(Label(true), u"");
  EXPECT_EQ(Label(false), u"Menu");
}

TEST_F(LayoutTest, CentringKeepsTheSizeAndClampsToTheArea) {
  const int screenW = GetSystemMetrics(SM_CXSCREEN);
  const int screenH = GetSystemMetrics(SM_CYSCREEN);
  ASSERT_GT(screenW, 100);
  // One window that fits, one too wide and one too tall. Plain centring would put the second at (W
  // - (W + 30)) / 2 = -15, so its left edge must be clamped to 0.
  const struct { int w, h; } rows[] = {{100, 40}, {screenW + 30, 20}, {60, screenH + 10}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.w) + "x" + std::to_string(row.h));
    HWND w = CreateWindowExW(0, TEXT("STATIC"), TEXT("find"), WS_POPUP | WS_VISIBLE, 7, 9, row.w, row.h, nullptr,
                             nullptr, Program(), nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(CentreInVisibleArea(w), 1);
    RECT r{};
    ASSERT_TRUE(GetWindowRect(w, &r));
    EXPECT_EQ(r.right - r.left, row.w);
    EXPECT_EQ(r.bottom - r.top, row.h);
    if (row.w > screenW) {
      EXPECT_EQ(r.left, 0);
    } else {
      EXPECT_EQ(r.left, (screenW - row.w) / 2);
    }
    if (row.h > screenH) {
      EXPECT_EQ(r.top, 0);
    } else {
      // Vertically only a range is checked, because the visible area can be shorter than the
      // screen and the middle then differs from screenH / 2.
      EXPECT_TRUE(r.top >= 0 && r.top + row.h <= screenH) << r.top;
    }
    DestroyWindow(w);
  }
}

}  // namespace
