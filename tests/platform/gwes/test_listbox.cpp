// The LISTBOX control through its messages: items, sorting, finding, selection, keys and notifications.
#include <string>
#include <vector>

#include "qtest.h"
#include "windows.h"

namespace {

// Make gives this control id to the lists it creates, and ListParentProc keeps only notifications
// that carry it. Two lists in one test therefore share one record and cannot be told apart in it.
constexpr int kId = 41;

// Kept outside the fixture because the window procedure is a plain callback with no fixture
// pointer. Codes stay in arrival order until Make or TearDown clears them, or a test does so
// itself.
std::vector<WORD>& ListNotes() {
  static std::vector<WORD> notes;
  return notes;
}

// WM_COMMAND carries the control id in the low word of wParam and the notification code in the
// high word. Recording does not consume the message; it still goes on to DefWindowProcW.
LRESULT CALLBACK ListParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND && LOWORD(w) == kId) ListNotes().push_back(HIWORD(w));
  return DefWindowProcW(h, m, w, l);
}

// Gives a test its own hidden parent window, since a list needs one to be a child of and to
// notify. The helpers talk to the control through messages alone, so they see what a program would
// see.
class ListBoxTest : public qtest::DeviceTest {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ListParentProc;
    wc.lpszClassName = TEXT("QTestListParent");
    // The result is not looked at; the assertion on the created window below catches a class that
    // cannot be used.
    RegisterClassW(&wc);
    parent = CreateWindowExW(0, TEXT("QTestListParent"), TEXT(""), WS_OVERLAPPED, 0, 0, 100, 200, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
  }
  // Destroying the parent also destroys its child lists. The record is cleared last, so that
  // nothing reported during destruction reaches the next test.
  void TearDown() override {
    DestroyWindow(parent);
    ListNotes().clear();
  }
  // 64 units high: four rows of the default item height.
  HWND Make(DWORD style, std::initializer_list<const char16_t*> items = {}) {
    // For a child window the menu parameter holds the control id, hence the cast. The width of 80
    // and height of 64 are relied on by the scrolling test.
    HWND h = CreateWindowExW(0, TEXT("LISTBOX"), TEXT(""), WS_CHILD | style, 0, 0, 80, 64, parent,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kId)), nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    // LB_ADDSTRING obeys LBS_SORT, so in a sorted list the items may end up in another order than
    // the one given here.
    for (const char16_t* s : items) SendMessageW(h, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    // A test starts with an empty record. This also wipes notifications from lists made earlier,
    // so create all the lists before the actions whose notifications are to be checked.
    ListNotes().clear();
    return h;
  }
  // Asks for the length first and sizes the buffer from it. A missing index gives "<err>" instead
  // of a text, so a comparison fails with something readable.
  static std::u16string Item(HWND h, int i) {
    LRESULT n = SendMessageW(h, LB_GETTEXTLEN, i, 0);
    if (n < 0) return u"<err>";
    // One extra place holds the terminator: a length of 3 gives 4 characters. Filling with '#'
    // means the zero checked below must have been written by the control.
    std::u16string s(static_cast<size_t>(n) + 1, u'#');
    SendMessageW(h, LB_GETTEXT, i, reinterpret_cast<LPARAM>(s.data()));
    EXPECT_EQ(s[static_cast<size_t>(n)], 0);
    // Drops the terminator, which would otherwise count as a character and make comparisons with
    // literals fail.
    s.resize(static_cast<size_t>(n));
    return s;
  }
  // A negative count skips the loop and gives an empty vector, the same as a list without items.
  static std::vector<std::u16string> Items(HWND h) {
    std::vector<std::u16string> v;
    LRESULT n = SendMessageW(h, LB_GETCOUNT, 0, 0);
    for (int i = 0; i < n; ++i) v.push_back(Item(h, i));
    return v;
  }
  // For messages whose lParam is a text. A null pointer is passed on as 0, which the tables use to
  // check that a missing text is refused.
  static LRESULT Send(HWND h, UINT m, WPARAM w, const char16_t* s) {
    return SendMessageW(h, m, w, reinterpret_cast<LPARAM>(s));
  }
  HWND parent = nullptr;
};

using Texts = std::vector<std::u16string>;

// The rows build on each other. When "alpha" arrives the list is Alpha, BRAVO, charlie, delta;
// ignoring case it equals "Alpha" and goes behind it, at 1. Comparing character codes would put it
// after "BRAVO", at 2. "Echo" then follows five items and gets index 5.
TEST_F(ListBoxTest, SortedListInsertsIgnoringCaseAfterEqualTexts) {
  HWND l = Make(LBS_SORT);
  struct Row {
    const char16_t* text;
    LRESULT index;
  } rows[] = {{u"delta", 0}, {u"Alpha", 0}, {u"charlie", 1}, {u"BRAVO", 1},
              {u"alpha", 1}, {u"Echo", 5}, {u"", 0}};
  int n = 0;
  for (const Row& r : rows) EXPECT_EQ(Send(l, LB_ADDSTRING, 0, r.text), r.index) << "row " << n++;
  EXPECT_EQ(Items(l), (Texts{u"", u"Alpha", u"alpha", u"BRAVO", u"charlie", u"delta", u"Echo"}));

  // LB_INSERTSTRING does not sort, even in a sorted list.
  EXPECT_EQ(Send(l, LB_INSERTSTRING, 0, u"zulu"), 0);
  EXPECT_EQ(Item(l, 0), u"zulu");
}

// The rows act on one list, so their order matters. Inserting at -1 or at the count appends: index
// 4 is accepted with four items, while 6 is refused with five. LB_DELETESTRING returns the number
// of items left, so deleting from five gives 4.
TEST_F(ListBoxTest, InsertDeleteAndBadIndexes) {
  HWND l = Make(0, {u"a", u"b"});
  struct Row {
    UINT msg;
    WPARAM wParam;
    const char16_t* text;
    LRESULT result;
    Texts after;
  } rows[] = {
      {LB_INSERTSTRING, static_cast<WPARAM>(-1), u"end", 2, {u"a", u"b", u"end"}},
      {LB_INSERTSTRING, 1, u"mid", 1, {u"a", u"mid", u"b", u"end"}},
      {LB_INSERTSTRING, 4, u"last", 4, {u"a", u"mid", u"b", u"end", u"last"}},
      {LB_INSERTSTRING, 6, u"past", LB_ERR, {u"a", u"mid", u"b", u"end", u"last"}},
      {LB_INSERTSTRING, static_cast<WPARAM>(-2), u"neg", LB_ERR, {u"a", u"mid", u"b", u"end", u"last"}},
      {LB_INSERTSTRING, 0, nullptr, LB_ERR, {u"a", u"mid", u"b", u"end", u"last"}},
      {LB_ADDSTRING, 0, nullptr, LB_ERR, {u"a", u"mid", u"b", u"end", u"last"}},
      {LB_DELETESTRING, 1, nullptr, 4, {u"a", u"b", u"end", u"last"}},
      {LB_DELETESTRING, 4, nullptr, LB_ERR, {u"a", u"b", u"end", u"last"}},
      {LB_DELETESTRING, static_cast<WPARAM>(-1), nullptr, LB_ERR, {u"a", u"b", u"end", u"last"}},
      {LB_DELETESTRING, 3, nullptr, 3, {u"a", u"b", u"end"}},
      {LB_RESETCONTENT, 0, nullptr, 0, {}},
      {LB_DELETESTRING, 0, nullptr, LB_ERR, {}},
  };
  int n = 0;
  for (const Row& r : rows) {
    EXPECT_EQ(Send(l, r.msg, r.wParam, r.text), r.result) << "row " << n;
    // The contents are compared after refused calls too, which shows that an error changed
    // nothing.
    EXPECT_EQ(Items(l), r.after) << "row " << n;
    ++n;
  }
  // Reading a missing item leaves the buffer alone.
  std::u16string buf(4, u'#');
  // The table ended with an emptied list, so even index 0 is missing here.
  EXPECT_EQ(SendMessageW(l, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(buf.data())), LB_ERR);
  EXPECT_EQ(buf, u"####");
  EXPECT_EQ(SendMessageW(l, LB_GETTEXTLEN, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_GETITEMDATA, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_SETITEMDATA, 0, 5), LB_ERR);
  // Unlike the item queries above, the top index of an empty list is 0 and not an error.
  EXPECT_EQ(SendMessageW(l, LB_GETTOPINDEX, 0, 0), 0);
}

// Follows two values through changing indexes. Adding "a" and "c" to b=100, d=200 gives a, b, c,
// d, so the values are expected at 1 and 3, and the new "a" reads 0. Deleting "b" brings "d" and
// its 200 to index 2.
TEST_F(ListBoxTest, ItemDataTravelsWithItsItem) {
  HWND l = Make(LBS_SORT, {u"b", u"d"});
  EXPECT_NE(SendMessageW(l, LB_SETITEMDATA, 0, 100), LB_ERR);
  EXPECT_NE(SendMessageW(l, LB_SETITEMDATA, 1, 200), LB_ERR);
  Send(l, LB_ADDSTRING, 0, u"a");  // moves both down
  Send(l, LB_ADDSTRING, 0, u"c");
  EXPECT_EQ(SendMessageW(l, LB_GETITEMDATA, 0, 0), 0);
  EXPECT_EQ(SendMessageW(l, LB_GETITEMDATA, 1, 0), 100);
  EXPECT_EQ(SendMessageW(l, LB_GETITEMDATA, 3, 0), 200);
  SendMessageW(l, LB_DELETESTRING, 1, 0);
  EXPECT_EQ(SendMessageW(l, LB_GETITEMDATA, 2, 0), 200);
  // -1 sets every item's data.
  EXPECT_NE(SendMessageW(l, LB_SETITEMDATA, static_cast<WPARAM>(-1), 7), LB_ERR);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(SendMessageW(l, LB_GETITEMDATA, i, 0), 7) << "item " << i;
  // Only -1 stands for all items; another negative index is an error.
  EXPECT_EQ(SendMessageW(l, LB_SETITEMDATA, static_cast<WPARAM>(-2), 7), LB_ERR);
}

// The search begins one past the start index, so -1 begins at item 0. From 1, "AP" skips "Banana"
// and stops at 3; from 3 it passes "Cherry" and wraps to 0. LB_FINDSTRING needs the whole search
// text at the start of an item, so "Cherry pie" does not match the shorter "Cherry".
// LB_FINDSTRINGEXACT also needs equal length, so "appl" fails.
TEST_F(ListBoxTest, FindStringStartsAfterTheGivenItemAndWraps) {
  HWND l = Make(0, {u"Apple", u"apricot", u"Banana", u"apple", u"Cherry"});
  struct Row {
    UINT msg;
    LONG start;
    const char16_t* text;
    LRESULT result;
  } rows[] = {
      {LB_FINDSTRING, -1, u"ap", 0},        {LB_FINDSTRING, 0, u"ap", 1},
      {LB_FINDSTRING, 1, u"AP", 3},         {LB_FINDSTRING, 3, u"ap", 0},  // wraps
      {LB_FINDSTRING, 4, u"apr", 1},        {LB_FINDSTRING, 1, u"apr", 1},  // the start item comes last
      {LB_FINDSTRING, -1, u"b", 2},         {LB_FINDSTRING, -1, u"z", LB_ERR},
      {LB_FINDSTRING, -1, u"Cherry pie", LB_ERR},
      {LB_FINDSTRING, 99, u"apple", 0},     // an index past the end searches from the first
      {LB_FINDSTRINGEXACT, -1, u"APPLE", 0}, {LB_FINDSTRINGEXACT, 0, u"apple", 3},
      {LB_FINDSTRINGEXACT, 3, u"apple", 0},  {LB_FINDSTRINGEXACT, -1, u"appl", LB_ERR},
      {LB_FINDSTRINGEXACT, -1, u"cherry", 4}, {LB_FINDSTRING, -1, nullptr, LB_ERR},
  };
  int n = 0;
  for (const Row& r : rows) {
    EXPECT_EQ(Send(l, r.msg, static_cast<WPARAM>(r.start), r.text), r.result) << "row " << n;
    ++n;
  }
  // Finding selects nothing.
  EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), LB_ERR);
  // The search must also end with LB_ERR when there is no item to wrap back to.
  HWND empty = Make(0);
  EXPECT_EQ(Send(empty, LB_FINDSTRING, static_cast<WPARAM>(-1), u""), LB_ERR);
}

// The search starts from the index in the message, not from the current selection. From 2, "1"
// passes items 3, 4, 5 and 0 before matching item 1. The two failing rows expect 4 because the row
// before them selected "Text (abc)".
TEST_F(ListBoxTest, SelectStringSelectsTheFirstPrefixMatchAfterStart) {
  HWND l = Make(LBS_NOTIFY, {u"0", u"1", u"10", u"2", u"Text (abc)", u"Spell (Multi-tap)"});
  struct Row {
    LONG start;
    const char16_t* text;
    LRESULT result;
    LRESULT curAfter;
  } rows[] = {
      {0, u"1", 1, 1},       {1, u"1", 2, 2},  // "10" begins with "1"
      {2, u"1", 1, 1},       // wraps round
      {0, u"0", 0, 0},       // the start item itself is tried last
      {-1, u"spell", 5, 5},  {-1, u"text (ABC)", 4, 4},
      {-1, u"9", LB_ERR, 4},  // no match leaves the selection
      {-1, u"Text (abc) more", LB_ERR, 4},
  };
  int n = 0;
  for (const Row& r : rows) {
    EXPECT_EQ(Send(l, LB_SELECTSTRING, static_cast<WPARAM>(r.start), r.text), r.result) << "row " << n;
    EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), r.curAfter) << "row " << n;
    ++n;
  }
  // Selection set by the program is not reported to the parent.
  EXPECT_TRUE(ListNotes().empty());
}

// LB_SETCURSEL with -1 clears the selection and still returns LB_ERR, the same answer as for a bad
// index. Only LB_GETCURSEL tells them apart: after 3 or -2 it still gives 1, after -1 it gives
// LB_ERR. The last row leaves item 0 selected for the checks that follow.
TEST_F(ListBoxTest, SetCurSelTable) {
  HWND l = Make(LBS_NOTIFY, {u"a", u"b", u"c"});
  struct Row {
    LONG index;
    LRESULT result;
    LRESULT curAfter;
  } rows[] = {{1, 1, 1}, {3, LB_ERR, 1}, {-2, LB_ERR, 1}, {2, 2, 2}, {-1, LB_ERR, LB_ERR}, {0, 0, 0}};
  for (const Row& r : rows) {
    EXPECT_EQ(SendMessageW(l, LB_SETCURSEL, static_cast<WPARAM>(r.index), 0), r.result) << "index " << r.index;
    EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), r.curAfter) << "index " << r.index;
  }
  EXPECT_EQ(SendMessageW(l, LB_GETSEL, 0, 0), 1);
  EXPECT_EQ(SendMessageW(l, LB_GETSEL, 1, 0), 0);
  EXPECT_EQ(SendMessageW(l, LB_GETSEL, 3, 0), LB_ERR);
  // Single-selection lists refuse the multiple-selection messages.
  EXPECT_EQ(SendMessageW(l, LB_SETSEL, TRUE, 1), LB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_GETSELCOUNT, 0, 0), LB_ERR);
  // The -7 filling shows whether the refused call wrote to the caller's array.
  int out[3] = {-7, -7, -7};
  EXPECT_EQ(SendMessageW(l, LB_GETSELITEMS, 3, reinterpret_cast<LPARAM>(out)), LB_ERR);
  EXPECT_EQ(out[0], -7);
  EXPECT_TRUE(ListNotes().empty());
}

// The selection belongs to an item, not to an index. With "c" selected at 2, deleting "a" makes it
// 1 and inserting "x" in front makes it 2 again. Deleting "c" itself leaves nothing selected,
// instead of passing the selection to a neighbour.
TEST_F(ListBoxTest, DeletingMovesOrDropsTheSelection) {
  HWND l = Make(0, {u"a", u"b", u"c", u"d"});
  SendMessageW(l, LB_SETCURSEL, 2, 0);
  SendMessageW(l, LB_DELETESTRING, 0, 0);  // before the selection: it moves up with its item
  EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(Item(l, 1), u"c");
  SendMessageW(l, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"x"));  // and down again
  EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), 2);
  SendMessageW(l, LB_DELETESTRING, 2, 0);  // the selected item itself
  EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), LB_ERR);
  // Selects again, so that the reset has a selection to drop.
  SendMessageW(l, LB_SETCURSEL, 0, 0);
  SendMessageW(l, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_GETCOUNT, 0, 0), 0);
}

// The record is not cleared between rows, so the counts add up. Down at the last item, Up at the
// first and Left keep both the selection and the count as they were.
TEST_F(ListBoxTest, ArrowsMoveTheSelectionAndNotifyOnlyOnChange) {
  HWND l = Make(LBS_NOTIFY, {u"a", u"b", u"c"});
  struct Row {
    WPARAM vk;
    LRESULT cur;
    size_t notes;  // LBN_SELCHANGE count so far
  } rows[] = {
      {VK_DOWN, 0, 1},  // nothing selected: the first move lands on the first item
      {VK_DOWN, 1, 2}, {VK_DOWN, 2, 3}, {VK_DOWN, 2, 3},  // at the end nothing changes
      {VK_UP, 1, 4},   {VK_HOME, 0, 5}, {VK_UP, 0, 5},   {VK_END, 2, 6}, {VK_LEFT, 2, 6},
  };
  int n = 0;
  for (const Row& r : rows) {
    SendMessageW(l, WM_KEYDOWN, r.vk, 1);
    EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), r.cur) << "row " << n;
    EXPECT_EQ(ListNotes().size(), r.notes) << "row " << n;
    ++n;
  }
  for (WORD code : ListNotes()) EXPECT_EQ(code, LBN_SELCHANGE);
  ListNotes().clear();
  SendMessageW(l, WM_KEYDOWN, VK_RETURN, 1);
  // Return is reported to the parent as a double click, and without a further LBN_SELCHANGE.
  EXPECT_EQ(ListNotes(), std::vector<WORD>{LBN_DBLCLK});

  // Without LBS_NOTIFY the keys still move the selection, silently.
  HWND quiet = Make(0, {u"a", u"b"});
  // The first Down selects item 0 and the second item 1; Return must then stay silent as well.
  SendMessageW(quiet, WM_KEYDOWN, VK_DOWN, 1);
  SendMessageW(quiet, WM_KEYDOWN, VK_DOWN, 1);
  SendMessageW(quiet, WM_KEYDOWN, VK_RETURN, 1);
  EXPECT_EQ(SendMessageW(quiet, LB_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(ListNotes().empty());
}

// The search starts after the selected item, so repeating a letter cycles through the matches: 'b'
// selects 0, 'B' goes on to 2, and the next 'b' wraps to 0. Case is ignored, and 'I' from item 3
// wraps to 1.
TEST_F(ListBoxTest, TypingSelectsTheNextItemStartingWithTheCharacter) {
  HWND l = Make(LBS_NOTIFY, {u"Bold", u"Italic", u"bold italic", u"Regular"});
  struct Row {
    char16_t ch;
    LRESULT cur;
  } rows[] = {{u'b', 0}, {u'B', 2}, {u'b', 0}, {u'r', 3}, {u'x', 3}, {u'I', 1}};
  for (const Row& r : rows) {
    SendMessageW(l, WM_CHAR, r.ch, 1);
    EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), r.cur) << "char " << static_cast<char>(r.ch);
  }
  EXPECT_EQ(ListNotes().size(), 5u);  // 'x' found nothing and changed nothing
}

TEST_F(ListBoxTest, TopIndexFollowsTheSelectionAndStopsAtTheLastPage) {
  HWND l = Make(0);
  for (int i = 0; i < 10; ++i) {
    char16_t s[3] = {static_cast<char16_t>(u'0' + i), 0, 0};
    SendMessageW(l, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  }
  // Works in whole rows taken from the real item height. A height of 16 gives 64 / 16 = 4 rows,
  // the number used in the examples below.
  const LRESULT rows = 64 / SendMessageW(l, LB_GETITEMHEIGHT, 0, 0);
  ASSERT_GT(rows, 0);
  EXPECT_EQ(SendMessageW(l, LB_SETTOPINDEX, 3, 0), 0);
  EXPECT_EQ(SendMessageW(l, LB_GETTOPINDEX, 0, 0), 3);
  EXPECT_EQ(SendMessageW(l, LB_SETTOPINDEX, 10, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_GETTOPINDEX, 0, 0), 3);
  // Index 9 is valid, so the call succeeds, but the list stops where the last page is full: with 4
  // rows the top becomes 10 - 4 = 6. Index 10 above names no item and is refused without
  // scrolling.
  EXPECT_EQ(SendMessageW(l, LB_SETTOPINDEX, 9, 0), 0);
  EXPECT_EQ(SendMessageW(l, LB_GETTOPINDEX, 0, 0), 10 - rows);
  SendMessageW(l, LB_SETCURSEL, 0, 0);
  EXPECT_EQ(SendMessageW(l, LB_GETTOPINDEX, 0, 0), 0);
  // With the top at 0 and 4 rows, items 0 to 3 show. Selecting item 4 scrolls by just the one row
  // needed, so the top becomes 1.
  SendMessageW(l, LB_SETCURSEL, static_cast<WPARAM>(rows), 0);  // one past the last row shown
  EXPECT_EQ(SendMessageW(l, LB_GETTOPINDEX, 0, 0), 1);
  // Item rectangles are counted from the top row.
  const LRESULT h = SendMessageW(l, LB_GETITEMHEIGHT, 0, 0);
  RECT r{-9, -9, -9, -9};
  EXPECT_EQ(SendMessageW(l, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r)), TRUE);
  // The top is 1, so item 2 is in the second row: from 16 to 32 with a height of 16.
  EXPECT_EQ(r.top, h);
  EXPECT_EQ(r.bottom, 2 * h);
  EXPECT_EQ(r.right, 80);
  RECT untouched{-9, -9, -9, -9};
  EXPECT_EQ(SendMessageW(l, LB_GETITEMRECT, 10, reinterpret_cast<LPARAM>(&untouched)), LB_ERR);
  EXPECT_EQ(untouched.top, -9);
  // A click lands on the row under it.
  SendMessageW(l, WM_LBUTTONDOWN, 0, MAKELPARAM(5, static_cast<WORD>(2 * h + 1)));
  // The click at 2 * 16 + 1 = 33 falls in the third row, and the top of 1 plus 2 gives item 3.
  EXPECT_EQ(SendMessageW(l, LB_GETCURSEL, 0, 0), 3);
  SendMessageW(l, LB_RESETCONTENT, 0, 0);
  // The top must go back to 0 with the items, or it would name an item that no longer exists.
  EXPECT_EQ(SendMessageW(l, LB_GETTOPINDEX, 0, 0), 0);
}

// Here the single-selection messages are the ones refused. LB_SETSEL takes the state in wParam and
// the index in lParam, and returns 0 on success.
TEST_F(ListBoxTest, MultipleSelection) {
  HWND l = Make(LBS_MULTIPLESEL | LBS_NOTIFY, {u"a", u"b", u"c", u"d"});
  EXPECT_EQ(SendMessageW(l, LB_SETCURSEL, 1, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"b")), LB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_GETSELCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessageW(l, LB_SETSEL, TRUE, 1), 0);
  EXPECT_EQ(SendMessageW(l, LB_SETSEL, TRUE, 3), 0);
  EXPECT_EQ(SendMessageW(l, LB_SETSEL, TRUE, 4), LB_ERR);
  EXPECT_EQ(SendMessageW(l, LB_GETSELCOUNT, 0, 0), 2);
  int out[4] = {-7, -7, -7, -7};
  // Room for one index means one is written and 1 is returned, although two items are selected;
  // the second place keeps its -7.
  EXPECT_EQ(SendMessageW(l, LB_GETSELITEMS, 1, reinterpret_cast<LPARAM>(out)), 1);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], -7);
  EXPECT_EQ(SendMessageW(l, LB_GETSELITEMS, 4, reinterpret_cast<LPARAM>(out)), 2);
  EXPECT_EQ(out[1], 3);
  EXPECT_EQ(out[2], -7);
  // Deleting a selected item takes its selection; the others keep theirs.
  SendMessageW(l, LB_DELETESTRING, 1, 0);
  EXPECT_EQ(SendMessageW(l, LB_GETSELCOUNT, 0, 0), 1);
  // "d" was selected at 3 and is found at 2 after the deletion.
  EXPECT_EQ(SendMessageW(l, LB_GETSEL, 2, 0), 1);
  // Arrows move the caret, space toggles the caret item.
  EXPECT_EQ(SendMessageW(l, LB_SETCARETINDEX, 0, 0), 0);
  SendMessageW(l, WM_KEYDOWN, VK_DOWN, 1);
  EXPECT_EQ(SendMessageW(l, LB_GETCARETINDEX, 0, 0), 1);
  // Neither the LB_SETSEL calls nor moving the caret is reported; the space key below is the first
  // thing that is.
  EXPECT_TRUE(ListNotes().empty());
  SendMessageW(l, WM_KEYDOWN, VK_SPACE, 1);
  EXPECT_EQ(SendMessageW(l, LB_GETSEL, 1, 0), 1);
  EXPECT_EQ(ListNotes(), std::vector<WORD>{LBN_SELCHANGE});
  // An index of -1 applies the state to all items, here clearing both "c" and "d".
  EXPECT_EQ(SendMessageW(l, LB_SETSEL, FALSE, static_cast<LPARAM>(-1)), 0);
  EXPECT_EQ(SendMessageW(l, LB_GETSELCOUNT, 0, 0), 0);
}

TEST_F(ListBoxTest, FocusNotificationsAndDialogCode) {
  HWND l = Make(0, {u"a"});  // focus changes are reported even without LBS_NOTIFY
  // Created before focus moves, because Make clears the record.
  HWND other = Make(0);
  SetFocus(l);
  SetFocus(other);
  // The first code comes from SetFocus(l). Moving to the other list then adds the loss from the
  // first before the gain from the second.
  std::vector<WORD> want{LBN_SETFOCUS, LBN_KILLFOCUS, LBN_SETFOCUS};
  EXPECT_EQ(ListNotes(), want);
  // These flags tell a dialog to leave arrow keys and characters to the list, which needs them for
  // moving and for typed search.
  EXPECT_EQ(SendMessageW(l, WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS | DLGC_WANTCHARS);
  HFONT font = reinterpret_cast<HFONT>(static_cast<UINT_PTR>(0x1234));
  SendMessageW(l, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  EXPECT_EQ(SendMessageW(l, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font));
}

// The notification is sent while the list is still handling WM_CHAR, and the parent destroys the
// list inside it. When that call returns, the control must not touch its window or item data
// again.
TEST_F(ListBoxTest, ParentDestroyingTheListInItsHandlerIsSafe) {
  HWND l = Make(LBS_NOTIFY, {u"a", u"b"});
  // Static, so the lambda can use it without a capture. A lambda with captures would not convert
  // to the plain function pointer that a window procedure needs.
  static HWND victim;
  victim = l;
  auto proc = [](HWND h, UINT m, WPARAM w, LPARAM p) -> LRESULT {
    if (m == WM_COMMAND && HIWORD(w) == LBN_SELCHANGE) DestroyWindow(victim);
    return DefWindowProcW(h, m, w, p);
  };
  // The unary plus turns the lambda into a function pointer, which can then be cast. This
  // procedure replaces ListParentProc, so nothing is recorded from here on.
  SetWindowLongPtrW(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+proc));
  SendMessageW(l, WM_CHAR, u'b', 1);
  EXPECT_FALSE(IsWindow(l));
}

}  // namespace
