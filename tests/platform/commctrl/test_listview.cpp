// The report list view through its messages, as rows of a table (message, arguments, result and what
// the list holds after), the parent's LVN_ITEMCHANGED, the keys, and a picture per profile.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "commctrl.h"
#include "gwes_internal.h"
#include "qrt.h"
#include "test_gdi_support.h"
#include "windows.h"

namespace {

// The fixture builds a parent window with a report list in it, and its helpers wrap the list's
// messages so that a test reads as a series of steps. Make has to run before any other helper,
// because it picks the screen profile and creates the list they send to. ParentProc gathers state
// changes here while Rows reads the state itself, so a test can check both what was announced and
// what is held. SetUp empties the vector, which outlives each test.
std::vector<std::string> g_changes;

// Records an item's change as "item:old>new". Selected and focused together make 3, so "1:0>3"
// says that item 1 gained both. Other notifications are answered with 0 and not recorded.
LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NOTIFY) {
    const auto* nm = reinterpret_cast<const NMLISTVIEW*>(l);
    if (nm->hdr.code == LVN_ITEMCHANGED)
      g_changes.push_back(std::to_string(nm->iItem) + ":" + std::to_string(nm->uOldState) + ">" +
                          std::to_string(nm->uNewState));
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

// Puts the larger value first: for 30 and 20 it returns -1, so 30 stays ahead. Comparing instead
// of subtracting avoids squeezing an LPARAM difference into an int.
int CALLBACK ByValueDown(LPARAM a, LPARAM b, LPARAM) { return a > b ? -1 : a < b ? 1 : 0; }

class ListViewTest : public qtest::DeviceTest {
 protected:
  void SetUp() override {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_LISTVIEW_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    g_changes.clear();
  }
  void Make(const char* profile, DWORD style) {
    // The profile has to be chosen before the screen is measured below, since both windows take
    // their size from it.
    ASSERT_TRUE(qrt::UseDevice(device.root(), profile));
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = TEXT("LvParent");
    RegisterClassW(&wc);
    gwes::ScreenMetrics m = gwes::CurrentScreen();
    parent = CreateWindowExW(0, TEXT("LvParent"), TEXT("p"), WS_VISIBLE, 0, 0, m.width, m.height, nullptr, nullptr,
                             nullptr, nullptr);
    list = CreateWindowExW(0, WC_LISTVIEWW, nullptr, WS_CHILD | WS_VISIBLE | LVS_REPORT | style, 0, 0, m.width,
                           m.height / 2, parent, reinterpret_cast<HMENU>(5), nullptr, nullptr);
    ASSERT_TRUE(list);
  }
  void TearDown() override {
    // Destroying the parent takes the list with it, and must come before the class is
    // unregistered, which fails while a window of that class exists. The pointer is null when a
    // test has already cleaned up.
    if (parent) DestroyWindow(parent);
    UnregisterClassW(TEXT("LvParent"), nullptr);
  }
  LRESULT Column(int at, const WCHAR* text, int cx, int fmt = LVCFMT_LEFT) {
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    c.pszText = const_cast<LPWSTR>(text);
    c.cx = cx;
    c.fmt = fmt;
    return SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&c));
  }
  LRESULT Insert(int at, const WCHAR* text, LPARAM value, const WCHAR* size = nullptr) {
    LVITEMW it{};
    it.mask = LVIF_TEXT | LVIF_PARAM;
    it.iItem = at;
    it.pszText = const_cast<LPWSTR>(text);
    it.lParam = value;
    LRESULT i = SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    if (size) {
      LVITEMW sub{};
      sub.iSubItem = 1;
      sub.pszText = const_cast<LPWSTR>(size);
      // Uses the index the list returned, not the one asked for: an insert at 99 into two items
      // lands at 2.
      SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&sub));
    }
    return i;
  }
  LRESULT Select(int i, UINT state) {
    LVITEMW it{};
    it.state = state;
    // Both bits are in the mask, so a bit missing from state is cleared, not left alone.
    it.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    return SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
  }
  std::string Text(int i, int sub = 0) {
    WCHAR buf[64] = {};
    LVITEMW it{};
    it.iSubItem = sub;
    it.pszText = buf;
    it.cchTextMax = 64;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
    std::string out;
    // Narrows each character to a byte, so it suits only the plain ASCII texts used here.
    for (WCHAR* p = buf; *p; ++p) out += static_cast<char>(*p);
    return out;
  }
  // The items' first texts and states, "a b* c+" (* selected, + focused).
  std::string Rows() {
    std::string out;
    LRESULT n = SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) {
      LRESULT s = SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(i), LVIS_SELECTED | LVIS_FOCUSED);
      out += (i ? " " : "") + Text(i) + ((s & LVIS_SELECTED) ? "*" : "") + ((s & LVIS_FOCUSED) ? "+" : "");
    }
    return out;
  }
  // The search begins after start, so -1 covers the whole list, and 2 in a list of three finds
  // nothing unless LVFI_WRAP is given.
  LRESULT Find(int start, UINT flags, const WCHAR* text, LPARAM value = 0) {
    LVFINDINFOW f{};
    f.flags = flags;
    f.psz = text;
    f.lParam = value;
    return SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(&f));
  }
  HWND parent = nullptr, list = nullptr;
};

TEST_F(ListViewTest, MessagesAsTheChooserUsesThem) {
  Make("smartphone", LVS_SINGLESEL);
  EXPECT_EQ(Column(0, TEXT("Name"), 100), 0);
  EXPECT_EQ(Column(5, TEXT("Size"), 50, LVCFMT_RIGHT), 1) << "an index past the end appends";
  // Inserting at 1 pushes "Size" to 2, and the deletion brings it back to 1, where its width of 50
  // is read.
  EXPECT_EQ(Column(1, TEXT("Gone"), 10), 1);
  EXPECT_EQ(SendMessageW(list, LVM_DELETECOLUMN, 1, 0), TRUE);
  EXPECT_EQ(SendMessageW(list, LVM_DELETECOLUMN, 7, 0), FALSE);
  EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0), 50);
  struct Row {
    const char* what;
    LRESULT got, want;
    std::string rows;
  };
  std::vector<Row> rows;
  // The message is sent while the arguments are being evaluated, so by the time Rows runs here it
  // already shows the outcome.
  auto step = [&](const char* what, LRESULT got, LRESULT want, const char* after) {
    rows.push_back({what, got, want, after});
    EXPECT_EQ(got, want) << what;
    EXPECT_EQ(Rows(), after) << what;
  };
  step("insert b", Insert(0, TEXT("b.txt"), 20, TEXT("2 KB")), 0, "b.txt");
  step("insert a before", Insert(0, TEXT("a.txt"), 10, TEXT("1 KB")), 0, "a.txt b.txt");
  step("insert c past the end", Insert(99, TEXT("C.txt"), 30), 2, "a.txt b.txt C.txt");
  step("select b", Select(1, LVIS_SELECTED | LVIS_FOCUSED), TRUE, "a.txt b.txt*+ C.txt");
  step("select a: single selection", Select(0, LVIS_SELECTED | LVIS_FOCUSED), TRUE, "a.txt*+ b.txt C.txt");
  step("state of a missing item", Select(9, LVIS_SELECTED), FALSE, "a.txt*+ b.txt C.txt");
  step("next selected", SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0,
       "a.txt*+ b.txt C.txt");
  step("next selected after it", SendMessageW(list, LVM_GETNEXTITEM, 0, LVNI_SELECTED), -1, "a.txt*+ b.txt C.txt");
  step("find exact, any case", Find(-1, LVFI_STRING, TEXT("c.TXT")), 2, "a.txt*+ b.txt C.txt");
  step("find partial", Find(-1, LVFI_PARTIAL | LVFI_STRING, TEXT("b")), 1, "a.txt*+ b.txt C.txt");
  step("find after the last, no wrap", Find(2, LVFI_STRING, TEXT("a.txt")), -1, "a.txt*+ b.txt C.txt");
  step("find after the last, wrapping", Find(2, LVFI_STRING | LVFI_WRAP, TEXT("a.txt")), 0, "a.txt*+ b.txt C.txt");
  step("find by value", Find(-1, LVFI_PARAM, nullptr, 20), 1, "a.txt*+ b.txt C.txt");
  // The selection belongs to the item, not the position: a.txt goes from first to last and keeps
  // both marks.
  step("sort by value, largest first",
       SendMessageW(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(&ByValueDown)), TRUE, "C.txt b.txt a.txt*+");
  step("delete the middle", SendMessageW(list, LVM_DELETEITEM, 1, 0), TRUE, "C.txt a.txt*+");
  step("delete a missing item", SendMessageW(list, LVM_DELETEITEM, 5, 0), FALSE, "C.txt a.txt*+");
  EXPECT_EQ(Text(1, 1), "1 KB") << "the sub-item travelled with its item";
  EXPECT_EQ(Text(0, 1), "");
  // Two selections give three entries: b gains, then b loses and a gains. The missing item, the
  // sort and the deletions add none.
  EXPECT_EQ(g_changes, (std::vector<std::string>{"1:0>3", "1:3>0", "0:0>3"}))
      << "old and new states of every change, the one losing them first";
  step("delete all", SendMessageW(list, LVM_DELETEALLITEMS, 0, 0), TRUE, "");
}

TEST_F(ListViewTest, KeysMoveTheSelectionAndScrollIt) {
  Make("smartphone", LVS_SINGLESEL | LVS_SHOWSELALWAYS);
  Column(0, TEXT("Name"), 170);
  for (int i = 0; i < 30; ++i) {
    // The letters start over after 26, so items 26 to 29 repeat the names fileA to fileD; the
    // checks go by index.
    std::u16string t = u"file" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26));
    Insert(i, t.c_str(), i);
  }
  SetFocus(list);
  // Nothing is selected at first, so press 1 selects item 0 and press 12 reaches item 11.
  for (int i = 0; i < 12; ++i) SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED | LVNI_FOCUSED), 11)
      << "the first press takes the first item";
  LRESULT top = SendMessageW(list, LVM_GETTOPINDEX, 0, 0);
  EXPECT_GT(top, 0) << "the selection scrolled into sight";
  SendMessageW(list, WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 10);
  EXPECT_EQ(SendMessageW(list, LVM_ENSUREVISIBLE, 0, FALSE), TRUE);
  EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 0);
  // Thirty items end at index 29, so 30 is the first one out of range.
  EXPECT_EQ(SendMessageW(list, LVM_ENSUREVISIBLE, 30, FALSE), FALSE);
}

TEST_F(ListViewTest, ReportViewAsDrawn) {
  for (const char* profile : {"smartphone", "smartphone-hires"}) {
    SCOPED_TRACE(profile);
    Make(profile, LVS_SINGLESEL);
    int w = gwes::CurrentScreen().width;
    Column(0, TEXT("Name"), w * 2 / 3);
    // The second column takes what is left after the rounded division, so the two fill the width
    // exactly: 176 would split into 117 and 59.
    Column(1, TEXT("Size"), w - w * 2 / 3, LVCFMT_RIGHT);
    Insert(0, TEXT("notes.txt"), 1, TEXT("2 KB"));
    Insert(1, TEXT("a very long file name.txt"), 2, TEXT("120 KB"));
    Insert(2, TEXT("todo.txt"), 3, TEXT("1 KB"));
    Select(1, LVIS_SELECTED | LVIS_FOCUSED);
    SetFocus(list);
    // Waiting messages are handled first, so that painting is done before the screen is compared.
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    gditest::ExpectMatchesReference(gwes::gdi::ScreenSurface(), std::string("listview_") + profile);
    DestroyWindow(parent);
    // Keeps TearDown from destroying the window a second time; the class goes too, so that Make
    // can register it again for the next profile.
    parent = nullptr;
    UnregisterClassW(TEXT("LvParent"), nullptr);
  }
}

}  // namespace
