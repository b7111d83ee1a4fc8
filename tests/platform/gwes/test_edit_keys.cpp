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
