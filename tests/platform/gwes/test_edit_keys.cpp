// The edit control's keys, pinned as a table: {text and selection before, keys, text and selection
// after}, driven through the device's input stream as a user presses them.
#include "test_edit_support.h"

using namespace edittest;

namespace {

struct KeyRow {
  const char* before;
  const char* keys;
  const char* after;
};

class EditKeysTest : public EditTest {
 protected:
  void Run(HWND e, const KeyRow* rows, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const KeyRow& r = rows[i];
      Load(e, r.before);
      Press(r.keys);
      EXPECT_EQ(State(e), r.after) << "row " << i << ": \"" << r.before << "\" + " << r.keys;
    }
  }
};

TEST_F(EditKeysTest, MultiLineTable) {
  static const KeyRow rows[] = {
      // characters, selection collapsing and extending
      {"ab|c", "left", "a|bc"},
      {"ab|c", "right", "abc|"},
      {"|abc", "left", "|abc"},
      {"ab\\r\\n|cd", "left", "ab|\\r\\ncd"},  // CR LF is one character
      {"a^bc|d", "left", "a|bcd"},
      {"a|bc^d", "right", "abc|d"},
      {"abc|", "shift+left shift+left", "a|bc^"},
      {"a|bc", "shift+right shift+right shift+left", "a^b|c"},
      // words: Ctrl moves to word starts; a line break is a stop of its own
      {"one two| three", "ctrl+left", "one |two three"},
      {"one |two three", "ctrl+left", "|one two three"},
      {"one two| three", "ctrl+right", "one two |three"},
      {"|ab  cd", "ctrl+right", "ab  |cd"},
      {"ab|\\r\\ncd", "ctrl+right", "ab\\r\\n|cd"},
      {"ab\\r\\n|cd", "ctrl+left", "ab|\\r\\ncd"},
      {"one two|", "ctrl+shift+left", "one |two^"},
      {"|one two", "ctrl+shift+right ctrl+shift+right", "^one two|"},
      // lines: up and down keep the goal column across a short line
      {"abcdef|\\r\\nab\\r\\nabcdefgh", "down", "abcdef\\r\\nab|\\r\\nabcdefgh"},
      {"abcdef|\\r\\nab\\r\\nabcdefgh", "down down", "abcdef\\r\\nab\\r\\nabcdef|gh"},
      {"abcdefgh\\r\\nab\\r\\nabc|def", "up up", "abc|defgh\\r\\nab\\r\\nabcdef"},
      {"abcd|\\r\\nab\\r\\nabcdefgh", "down left down", "abcd\\r\\nab\\r\\na|bcdefgh"},
      {"ab|c\\r\\nxyz", "up", "ab|c\\r\\nxyz"},
      {"abc\\r\\nx|yz", "down", "abc\\r\\nx|yz"},
      {"abc|\\r\\nxyz", "shift+down", "abc^\\r\\nxyz|"},
      // Home and End: the line, or the text with Ctrl
      {"ab\\r\\ncd|ef", "home", "ab\\r\\n|cdef"},
      {"ab\\r\\n|cd\\r\\nx", "end", "ab\\r\\ncd|\\r\\nx"},
      {"ab\\r\\ncd|ef", "shift+home", "ab\\r\\n|cd^ef"},
      {"ab\\r\\ncd|ef", "ctrl+home", "|ab\\r\\ncdef"},
      {"ab|\\r\\ncdef", "ctrl+end", "ab\\r\\ncdef|"},
      {"ab|\\r\\ncdef", "ctrl+shift+end", "ab^\\r\\ncdef|"},
      // editing
      {"ab|c", "bs", "a|c"},
      {"a|bc", "del", "a|c"},
      {"a^bc|d", "bs", "a|d"},
      {"a^bc|d", "x", "ax|d"},
      {"ab|", "enter", "ab\\r\\n|"},
      {"ab\\r\\n|", "bs", "ab|"},
      {"|ab", "bs", "|ab"},
      {"ab|", "del", "ab|"},
      {"ab|", "ctrl+a", "^ab|"},
      // undo takes back a run of typing or deleting and selects what it restores; again redoes
      {"abc|", "d e ctrl+z", "abc|"},
      {"abc|", "d e ctrl+z ctrl+z", "abc^de|"},
      {"abc|", "bs bs ctrl+z", "a^bc|"},
      {"abc|", "d left e ctrl+z", "abc|d"},
  };
  Run(Make(TEXT("EDIT"), ES_MULTILINE | ES_WANTRETURN), rows, std::size(rows));
}

TEST_F(EditKeysTest, SingleLineTable) {
  static const KeyRow rows[] = {
      {"ab|c", "home", "|abc"},
      {"a|bc", "end", "abc|"},
      {"ab|c", "up", "a|bc"},
      {"ab|c", "down", "abc|"},
      {"ab|", "enter", "ab|"},
      {"one two|", "ctrl+left", "one |two"},
  };
  Run(Make(TEXT("EDIT"), ES_AUTOHSCROLL), rows, std::size(rows));
}

TEST_F(EditKeysTest, ReadOnlyMovesButDoesNotEdit) {
  static const KeyRow rows[] = {
      {"ab|c", "bs", "ab|c"},
      {"ab|c", "x", "ab|c"},
      {"ab|c", "del", "ab|c"},
      {"ab|c", "ctrl+left", "|abc"},
  };
  Run(Make(TEXT("EDIT"), ES_MULTILINE | ES_READONLY), rows, std::size(rows));
}

}  // namespace

namespace {

// A wrapped control counts its rows in the line messages; one that scrolls sideways, its lines.
TEST_F(EditKeysTest, WrappedLinesAreRowsOfTheFontsWidths) {
  const WCHAR* text = TEXT("alpha beta gamma delta epsilon zeta eta theta iota kappa\r\nshort");
  HWND wrapped = Make(TEXT("EDIT"), ES_MULTILINE, text);
  HWND sideways = Make(TEXT("EDIT"), ES_MULTILINE | WS_HSCROLL, text);
  EXPECT_EQ(SendMessageW(sideways, EM_GETLINECOUNT, 0, 0), 2);
  LRESULT rows = SendMessageW(wrapped, EM_GETLINECOUNT, 0, 0);
  ASSERT_GT(rows, 2);
  std::u16string joined;
  for (LRESULT r = 0; r < rows; ++r) {
    LRESULT start = SendMessageW(wrapped, EM_LINEINDEX, r, 0);
    EXPECT_EQ(SendMessageW(wrapped, EM_LINEFROMCHAR, start, 0), r) << "row " << r;
    WCHAR buf[128] = {};
    buf[0] = 127;
    LRESULT n = SendMessageW(wrapped, EM_GETLINE, r, reinterpret_cast<LPARAM>(buf));
    EXPECT_EQ(n, SendMessageW(wrapped, EM_LINELENGTH, start, 0)) << "row " << r;
    joined += std::u16string(reinterpret_cast<const char16_t*>(buf), static_cast<size_t>(n));
    if (r + 2 == rows) joined += u"\r\n";
  }
  EXPECT_EQ(joined, u"alpha beta gamma delta epsilon zeta eta theta iota kappa\r\nshort");
  // Up and down move by rows, inside the wrapped line too.
  SetFocus(wrapped);
  SendMessageW(wrapped, EM_SETSEL, 1, 1);
  Press("down");
  DWORD s = 0, e = 0;
  SendMessageW(wrapped, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
  EXPECT_EQ(SendMessageW(wrapped, EM_LINEFROMCHAR, s, 0), 1);
  EXPECT_GT(s, 1u);
  EXPECT_LT(s, 56u);  // still in the first line of the text
  Press("up");
  SendMessageW(wrapped, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
  EXPECT_EQ(s, 1u);  // back to the goal column
  // Wider margins leave less room: never fewer rows.
  SendMessageW(wrapped, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELONG(10, 10));
  EXPECT_EQ(SendMessageW(wrapped, EM_GETMARGINS, 0, 0), MAKELONG(10, 10));
  EXPECT_GE(SendMessageW(wrapped, EM_GETLINECOUNT, 0, 0), rows);
}

TEST_F(EditKeysTest, PagesScrollTheTopRowWithTheCaret) {
  std::u16string text;
  for (int i = 0; i < 50; ++i) text += u"x\r\n";
  HWND e = Make(TEXT("EDIT"), ES_MULTILINE | WS_HSCROLL, reinterpret_cast<const WCHAR*>(text.c_str()));
  EXPECT_EQ(SendMessageW(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  LRESULT moved = SendMessageW(e, EM_SCROLL, SB_PAGEDOWN, 0);
  LRESULT page = LOWORD(moved);
  ASSERT_GT(page, 0);
  EXPECT_EQ(HIWORD(moved), TRUE);
  EXPECT_EQ(SendMessageW(e, EM_GETFIRSTVISIBLELINE, 0, 0), page);
  SendMessageW(e, EM_SCROLL, SB_LINEUP, 0);
  EXPECT_EQ(SendMessageW(e, EM_GETFIRSTVISIBLELINE, 0, 0), page - 1);
  SendMessageW(e, EM_SETSEL, 0, 0);
  SendMessageW(e, EM_SCROLLCARET, 0, 0);
  EXPECT_EQ(SendMessageW(e, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  Press("pagedown");
  EXPECT_EQ(SendMessageW(e, EM_LINEFROMCHAR, static_cast<WPARAM>(-1), 0), page);
  Press("ctrl+end");
  EXPECT_GT(SendMessageW(e, EM_GETFIRSTVISIBLELINE, 0, 0), 50 - page - 1);
}

}  // namespace
