// The EDIT and CAPEDIT controls through their messages.
#include <string>
#include <vector>

#include "test_edit_support.h"

namespace {

using edittest::Notes;
using edittest::Text;

// Drives edit controls purely by sending window messages, then checks the replies, the stored text
// and the list of notification codes that Notes() gathers. Each test makes its own controls and
// runs as one sequence: later expectations build on the text, selection, undo state and clipboard
// left by earlier messages, so moving a step changes the results after it.
class EditControlTest : public edittest::EditTest {
 protected:
  // Asks for both ends through pointers, which carry full DWORD positions; the packed return value
  // has only 16 bits for each.
  static void Sel(HWND h, DWORD& s, DWORD& e) {
    SendMessageW(h, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
  }
  // Sends one WM_CHAR per UTF-16 unit with a repeat count of 1. Enter and Backspace travel as \r
  // and \b, with no key-down messages.
  static void Type(HWND h, const std::u16string& s) {
    for (char16_t c : s) SendMessageW(h, WM_CHAR, c, 1);
  }
};

TEST_F(EditControlTest, GetTextCopiesWhatFitsAndTerminates) {
  HWND e = Make(TEXT("EDIT"), ES_MULTILINE, TEXT("Hello"));
  ASSERT_EQ(Text(e), u"Hello");
  struct Row {
    // Capacity in characters, terminator included: 3 gives "He" plus the terminator and returns 2,
    // while 0 leaves the buffer untouched.
    WPARAM size;
    LRESULT result;
    const char16_t* buffer;  // after the call; # is the untouched sentinel
  } rows[] = {
      {0, 0, u"########"}, {1, 0, u"\0#######"}, {3, 2, u"He\0#####"},
      {6, 5, u"Hello\0##"}, {8, 5, u"Hello\0##"},
  };
  for (const Row& r : rows) {
    std::u16string buf(8, u'#');
    EXPECT_EQ(SendMessageW(e, WM_GETTEXT, r.size, reinterpret_cast<LPARAM>(buf.data())), r.result)
        << "size " << r.size;
    // The length is explicit because the expected strings contain a zero, where the one-argument
    // constructor would stop.
    EXPECT_EQ(buf, std::u16string(r.buffer, 8)) << "size " << r.size;
  }
  EXPECT_EQ(SendMessageW(e, WM_GETTEXTLENGTH, 0, 0), 5);
  EXPECT_TRUE(SendMessageW(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(TEXT("a\r\nb\nc\rd"))));
  EXPECT_EQ(Text(e), u"a\r\nb\nc\rd");
  // CR LF, a lone LF and a lone CR each end a line, so three breaks make four lines.
  EXPECT_EQ(SendMessageW(e, EM_GETLINECOUNT, 0, 0), 4);
  EXPECT_TRUE(SendMessageW(e, WM_SETTEXT, 0, 0));
  EXPECT_EQ(Text(e), u"");
  EXPECT_TRUE(Notes().empty());  // text set by the owner of a multi-line control is not reported
}

TEST_F(EditControlTest, SetSelAndGetSelTable) {
  HWND e = Make(TEXT("EDIT"), ES_MULTILINE, TEXT("0123456789"));
  struct Row {
    // The ends come back in ascending order, an end of -1 means the end of the text, and positions
    // past it are clamped to 10.
    LONG start, end;
    DWORD wantStart, wantEnd;
  } rows[] = {
      {2, 5, 2, 5}, {5, 2, 2, 5}, {0, -1, 0, 10}, {3, 99, 3, 10}, {99, 99, 10, 10}, {4, 4, 4, 4},
  };
  for (const Row& r : rows) {
    SendMessageW(e, EM_SETSEL, static_cast<WPARAM>(r.start), r.end);
    DWORD s = 0xDEAD, en = 0xDEAD;
    Sel(e, s, en);
    EXPECT_EQ(s, r.wantStart) << r.start << "," << r.end;
    EXPECT_EQ(en, r.wantEnd) << r.start << "," << r.end;
    EXPECT_EQ(SendMessageW(e, EM_GETSEL, 0, 0), MAKELONG(r.wantStart, r.wantEnd));
  }
  // Start after end: the caret is at the end position, so typing goes there.
  SendMessageW(e, EM_SETSEL, 6, 2);
  SendMessageW(e, EM_SETSEL, static_cast<WPARAM>(-1), 0);  // drop the selection, keep the caret
  // The caret was left at 2, so the bar goes in there and replaces nothing.
  SendMessageW(e, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(TEXT("|")));
  EXPECT_EQ(Text(e), u"01|23456789");
  // Positions past 65535 do not fit the packed result.
  std::u16string big(70000, u'x');
  // Longer than the default limit of 32767, which binds EM_REPLACESEL and typing but not
  // WM_SETTEXT.
  SendMessageW(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(big.c_str()));
  SendMessageW(e, EM_SETSEL, 1, 69000);
  DWORD s = 0, en = 0;
  EXPECT_EQ(SendMessageW(e, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&en)), -1);
  EXPECT_EQ(en, 69000u);
}

TEST_F(EditControlTest, ReplaceSelKeepsLineEndsAndDrivesModifyAndUndo) {
  HWND e = Make(TEXT("EDIT"), ES_MULTILINE, TEXT("ab"));
  EXPECT_FALSE(SendMessageW(e, EM_GETMODIFY, 0, 0));
  SendMessageW(e, EM_SETSEL, 1, 1);
  // Inserted at 1, this forms three breaks: LF, CR, then CR LF. The lines start at 0, 2, 3 and 5,
  // and b is at 5.
  SendMessageW(e, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(TEXT("\n\r\r\n")));
  EXPECT_EQ(Text(e), u"a\n\r\r\nb");
  EXPECT_EQ(SendMessageW(e, EM_GETLINECOUNT, 0, 0), 4);
  EXPECT_EQ(SendMessageW(e, EM_LINEINDEX, 3, 0), 5);
  EXPECT_EQ(SendMessageW(e, EM_LINEINDEX, 4, 0), -1);
  EXPECT_EQ(SendMessageW(e, EM_LINEFROMCHAR, 4, 0), 2);  // between CR and LF: the earlier line
  EXPECT_EQ(SendMessageW(e, EM_LINELENGTH, 0, 0), 1);
  // EM_GETLINE reads the buffer's capacity from its first WORD, then overwrites it with text.
  WCHAR line[8] = {8, u'#', u'#', u'#', u'#', u'#', u'#', u'#'};
  EXPECT_EQ(SendMessageW(e, EM_GETLINE, 3, reinterpret_cast<LPARAM>(line)), 1);
  EXPECT_EQ(line[0], u'b');
  EXPECT_EQ(line[1], u'#');  // no terminator is written
  DWORD s, en;
  Sel(e, s, en);
  EXPECT_EQ(s, 5u);
  EXPECT_TRUE(SendMessageW(e, EM_GETMODIFY, 0, 0));
  EXPECT_EQ(Notes(), (std::vector<WORD>{EN_UPDATE, EN_CHANGE}));

  EXPECT_TRUE(SendMessageW(e, EM_CANUNDO, 0, 0));
  EXPECT_TRUE(SendMessageW(e, EM_UNDO, 0, 0));
  EXPECT_EQ(Text(e), u"ab");
  // There is one level of undo, and undoing again restores the undone insertion.
  EXPECT_TRUE(SendMessageW(e, WM_UNDO, 0, 0));
  EXPECT_EQ(Text(e), u"a\n\r\r\nb");
  SendMessageW(e, EM_SETMODIFY, FALSE, 0);
  EXPECT_FALSE(SendMessageW(e, EM_GETMODIFY, 0, 0));

  // Also discards the earlier undo record, so EM_UNDO fails instead of reverting the first
  // insertion.
  SendMessageW(e, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(TEXT("z")));
  EXPECT_FALSE(SendMessageW(e, EM_CANUNDO, 0, 0));  // a change that cannot be undone
  EXPECT_FALSE(SendMessageW(e, EM_UNDO, 0, 0));
  SendMessageW(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(TEXT("new")));
  EXPECT_FALSE(SendMessageW(e, EM_GETMODIFY, 0, 0));
  EXPECT_FALSE(SendMessageW(e, EM_CANUNDO, 0, 0));
}

TEST_F(EditControlTest, LimitCutsReplacementAndReportsMaxText) {
  HWND e = Make(TEXT("EDIT"), ES_MULTILINE);
  EXPECT_EQ(SendMessageW(e, EM_GETLIMITTEXT, 0, 0), 32767);
  SendMessageW(e, EM_LIMITTEXT, 4, 0);
  // Only four characters fit, so the text is cut rather than refused, and EN_MAXTEXT precedes the
  // change notifications.
  SendMessageW(e, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(TEXT("abcdef")));
  EXPECT_EQ(Text(e), u"abcd");
  EXPECT_EQ(Notes(), (std::vector<WORD>{EN_MAXTEXT, EN_UPDATE, EN_CHANGE}));
  // Notifications accumulate, so they are cleared to show that a keystroke in a full control
  // yields EN_MAXTEXT alone.
  Notes().clear();
  Type(e, u"x");
  EXPECT_EQ(Text(e), u"abcd");
  EXPECT_EQ(Notes(), (std::vector<WORD>{EN_MAXTEXT}));
  // Zero lifts the limit to the largest value.
  SendMessageW(e, EM_LIMITTEXT, 0, 0);
  EXPECT_EQ(SendMessageW(e, EM_GETLIMITTEXT, 0, 0), static_cast<LRESULT>(0xFFFFFFFFu));
}

// Case styles and the keypad's capitals follow the device's one case table, beyond ASCII too.
TEST_F(EditControlTest, CaseStylesAndCapitalsFollowTheCaseTable) {
  HWND up = Make(TEXT("EDIT"), ES_UPPERCASE);
  Type(up, u"a\u00e9\u03c9\u0436 1");
  EXPECT_EQ(Text(up), u"A\u00c9\u03a9\u0416 1");
  HWND low = Make(TEXT("EDIT"), ES_LOWERCASE);
  Type(low, u"A\u00c9\u03a9\u0416 1");
  EXPECT_EQ(Text(low), u"a\u00e9\u03c9\u0436 1");
  // Caps lock in a text mode raises a typed accented or Greek letter as it raises a.
  HWND caps = Make(TEXT("EDIT"), ES_MULTILINE);
  SendMessageW(caps, EM_SETINPUTMODE, 0, EIM_SPELL | EIMMF_SETCLR_CAPSLOCK | EIMMF_CAPSLOCK);
  Type(caps, u"a\u00e9\u03c9");
  EXPECT_EQ(Text(caps), u"A\u00c9\u03a9");
}

TEST_F(EditControlTest, TypingAndClipboard) {
  HWND e = Make(TEXT("EDIT"), ES_MULTILINE);
  Type(e, u"ab\rcd\b\by");
  EXPECT_EQ(Text(e), u"ab\r\ny");  // Enter makes CR LF; Backspace takes one character each
  Type(e, u"\b\b");
  EXPECT_EQ(Text(e), u"ab");  // CR LF goes as one
  SendMessageW(e, EM_SETSEL, 0, 1);
  SendMessageW(e, WM_CUT, 0, 0);
  // The cut text is on the device's clipboard, where every program sees it.
  EXPECT_TRUE(SendMessageW(e, EM_CANPASTE, 0, 0));
  ASSERT_TRUE(OpenClipboard(parent));
  // The handle still belongs to the clipboard: it is not freed, and its text is read before
  // CloseClipboard.
  HANDLE clip = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(clip)), u"a");
  CloseClipboard();
  // The cut left "b"; two pastes after it give "baa".
  SendMessageW(e, EM_SETSEL, 1, 1);
  SendMessageW(e, WM_PASTE, 0, 0);
  SendMessageW(e, WM_PASTE, 0, 0);
  std::u16string afterPaste = Text(e);
  EXPECT_EQ(afterPaste.substr(0, 3), u"baa");
  SendMessageW(e, EM_SETREADONLY, TRUE, 0);
  Type(e, u"q");
  SendMessageW(e, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(e), afterPaste);

  HWND n = Make(TEXT("EDIT"), ES_NUMBER);
  // ES_NUMBER drops the letter and the Enter, keeping the digits.
  Type(n, u"1a2\r");
  EXPECT_EQ(Text(n), u"12");

  // CAPEDIT capitalises the first letter of the first word only, unless told every word.
  HWND c = Make(TEXT("CAPEDIT"), ES_MULTILINE);
  // Neither sentence ends nor a new line start another capital.
  Type(c, u"hi. you? ok\rno");
  EXPECT_EQ(Text(c), u"Hi. you? ok\r\nno");
  SendMessageW(c, CEM_UPCASEALLWORDS, TRUE, 0);
  // Affects only newly typed words: "no" stays as it was.
  Type(c, u" so");
  EXPECT_EQ(Text(c), u"Hi. you? ok\r\nno So");
  SendMessageW(c, EM_SETINPUTMODE, 0, 2);  // numbers: no capitals
  EXPECT_EQ(SendMessageW(c, EM_GETINPUTMODE, 0, 0), 2);
  // The every-word setting is still on, so the small x shows that the input mode overrides it.
  Type(c, u". x");
  EXPECT_EQ(Text(c), u"Hi. you? ok\r\nno So. x");
}

}  // namespace
