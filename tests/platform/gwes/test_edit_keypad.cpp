// The keypad's input through the edit control: keys from the input stream, undo, notifications, the
// Back key as a subclassing window sees it, CAPEDIT's capitals and the indicator.
#include <algorithm>

#include "gwes_internal.h"
#include "test_edit_support.h"

using namespace edittest;

namespace {

class EditKeypadTest : public EditTest {};

TEST_F(EditKeypadTest, MultiTapTypesUndoesAndNotifiesAsTyping) {
  HWND e = Make(TEXT("EDIT"), ES_MULTILINE);
  Press("4 4 3 3");
  EXPECT_EQ(State(e), "he|");  // the digits' characters are not typed as well
  EXPECT_NE(std::count(Notes().begin(), Notes().end(), EN_CHANGE), 0);
  EXPECT_EQ(std::count(Notes().begin(), Notes().end(), EN_CHANGE),
            std::count(Notes().begin(), Notes().end(), EN_UPDATE));
  Press("ctrl+z");
  EXPECT_EQ(State(e), "|");  // one undo takes the whole run, pending letters and all
  Press("2 left 2");
  EXPECT_EQ(State(e), "a|a");  // moving the caret committed the pending letter
  Hold("5");
  EXPECT_EQ(State(e), "a5|a");
}

TEST_F(EditKeypadTest, ModesThroughMessagesAndTheHeldHash) {
  HWND e = Make(TEXT("EDIT"), ES_MULTILINE);
  EXPECT_EQ(SendMessageW(e, EM_GETINPUTMODE, 0, 0), EIM_SPELL);
  EXPECT_EQ(gwes::InputIndicator(e), u"abc");
  EXPECT_TRUE(SendMessageW(e, EM_SETINPUTMODE, 0, EIM_NUMBERS));
  Press("1 star hash 0");
  EXPECT_EQ(Text(e), u"1*#0");
  EXPECT_EQ(gwes::InputIndicator(e), u"123");
  Hold("hash");
  EXPECT_EQ(Text(e), u"1*#0");
  EXPECT_EQ(SendMessageW(e, EM_GETINPUTMODE, 0, TRUE), EIM_SPELL);
  Hold("hash");
  EXPECT_EQ(SendMessageW(e, EM_GETINPUTMODE, 0, TRUE), EIM_AMBIG);
  EXPECT_EQ(gwes::InputIndicator(e), u"T9");
  EXPECT_FALSE(SendMessageW(e, EM_SETINPUTMODE, 0, 7));
  // Case modifiers set and read back with the mode.
  SendMessageW(e, EM_SETINPUTMODE, 0, EIM_SPELL | EIMMF_SETCLR_CAPSLOCK | EIMMF_CAPSLOCK);
  EXPECT_EQ(SendMessageW(e, EM_GETINPUTMODE, 0, 0), EIM_SPELL | EIMMF_CAPSLOCK);
  EXPECT_EQ(gwes::InputIndicator(e), u"ABC");
  // The text mode: multi-tap unless the device's setting says predictive.
  SendMessageW(e, EM_SETINPUTMODE, 0, EIM_TEXT);
  EXPECT_EQ(SendMessageW(e, EM_GETINPUTMODE, 0, 0) & EIM_MASK, EIM_TEXT);
  EXPECT_EQ(SendMessageW(e, EM_GETINPUTMODE, 0, TRUE) & EIM_MASK, EIM_SPELL);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, TEXT("ControlPanel\\Keypad"), 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD one = 1;
  RegSetValueExW(key, TEXT("TextMode"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  RegCloseKey(key);
  HWND t = Make(TEXT("EDIT"), ES_MULTILINE);
  SendMessageW(t, EM_SETINPUTMODE, 0, EIM_TEXT);
  EXPECT_EQ(SendMessageW(t, EM_GETINPUTMODE, 0, TRUE), EIM_AMBIG);
  Press("4 3 5 5 6");
  EXPECT_EQ(Text(t), u"hello");
}

TEST_F(EditKeypadTest, NumberFieldTakesDigitsOnly) {
  HWND n = Make(TEXT("EDIT"), ES_NUMBER);
  Press("1 star 2 hash");
  EXPECT_EQ(Text(n), u"12");
  EXPECT_EQ(gwes::InputIndicator(n), u"123");
}

TEST_F(EditKeypadTest, CapEditCapitalisesTheFirstWordOrEveryWord) {
  struct Row {
    bool allWords;
    bool enabled;
    const char* keys;
    const char16_t* text;
  } rows[] = {
      {false, true, "4 4 3 3 0 4 4 3 3", u"He he"},
      {true, true, "4 4 3 3 0 4 4 3 3", u"He He"},
      {false, false, "4 4 3 3 0 4 4 3 3", u"he he"},
      {false, true, "0 4 4", u" H"},        // blanks before the first word keep it first
      {false, true, "h i space t o", u"Hi to"},  // typed letters too
  };
  for (const Row& r : rows) {
    HWND c = Make(TEXT("CAPEDIT"), ES_MULTILINE);
    SendMessageW(c, CEM_UPCASEALLWORDS, r.allWords, 0);
    SendMessageW(c, CEM_ENABLEUPCASE, r.enabled, 0);
    EXPECT_EQ(gwes::InputIndicator(c), r.enabled ? u"Abc" : u"abc") << r.keys;
    Press(r.keys);
    EXPECT_EQ(Text(c), r.text) << r.keys;
    DestroyWindow(c);
  }
}

// A window that subclasses the field the way the editor's Mark mode does: it takes the Back key's
// press and sees its release.
WNDPROC g_saved = nullptr;
int g_backUps = 0;
LRESULT CALLBACK TakeBack(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_KEYDOWN && w == VK_BACK) return 0;
  if (m == WM_KEYUP && w == VK_ESCAPE) ++g_backUps;
  return CallWindowProcW(g_saved, h, m, w, l);
}

TEST_F(EditKeypadTest, BackKeyDeletesOnItsPressAsBackspace) {
  HWND e = Make(TEXT("EDIT"), ES_MULTILINE);
  Load(e, "abc|");
  Press("back");
  EXPECT_EQ(State(e), "ab|");
  Press("2 back");
  EXPECT_EQ(State(e), "ab|");  // the pending letter went first
  g_saved = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(e, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TakeBack)));
  Press("back");
  EXPECT_EQ(Text(e), u"ab");  // taken by the subclass: nothing deleted, no character typed
  EXPECT_EQ(g_backUps, 1);
  SetWindowLongPtrW(e, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_saved));
  Press("bs");
  EXPECT_EQ(Text(e), u"a");  // a keyboard's Backspace deletes once, not for its character too
}

// The phone's own edit messages: the 1 key's symbols in multi-tap, and the extended styles, of which
// ES_EX_CLEARONBACKPRESSHOLD makes a held Back clear the whole text once.
TEST_F(EditKeypadTest, SymbolsAndExtendedStyles) {
  HWND e = Make(TEXT("EDIT"), ES_MULTILINE);
  EXPECT_TRUE(Edit_SetSymbols(e, TEXT("/@")));
  Press("1 1 1 right 1");
  EXPECT_EQ(State(e), "//|");  // "/", "@", "/" again, then a new press: "/"
  EXPECT_TRUE(Edit_SetSymbols(e, nullptr));
  Press("right 1 1");
  EXPECT_EQ(State(e), "//,|");  // the standard symbols again
  SendMessageW(e, EM_SETINPUTMODE, 0, EIM_NUMBERS);
  Press("1");
  EXPECT_EQ(State(e), "//,1|");  // numbers ignore the symbols
  SendMessageW(e, EM_SETINPUTMODE, 0, EIM_SPELL);

  struct Row {
    DWORD mask, styles, before, after;
  } rows[] = {
      {0, ES_EX_CLEARONBACKPRESSHOLD | ES_EX_FOCUSBORDERDISABLED, 0, 3},
      {ES_EX_FOCUSBORDERDISABLED, 0, 3, ES_EX_CLEARONBACKPRESSHOLD},  // only the masked style changes
      {0, 0, ES_EX_CLEARONBACKPRESSHOLD, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Edit_SetExtendedStyle(e, r.mask, r.styles), r.before);
    EXPECT_EQ(Edit_GetExtendedStyle(e), r.after);
  }

  Load(e, "one two|");
  Hold("back");
  EXPECT_EQ(State(e), "one t|");  // without the style the press and its repeat delete one each
  (void)Edit_SetExtendedStyle(e, 0, ES_EX_CLEARONBACKPRESSHOLD);
  Hold("back");
  EXPECT_EQ(State(e), "|");
  Press("ctrl+z");
  EXPECT_EQ(Text(e), u"one ");  // the press deleted one character; the hold's clearing is one undo step
}

}  // namespace
