// The BUTTON control: check states, clicks by message, key and mouse, radio groups, dialog codes.
#include <utility>
#include <vector>

#include "qtest.h"
#include "windows.h"

namespace {

// Drives BUTTON controls with messages and compares their check state, their BM_GETSTATE bits and
// the notifications their parent receives. ButtonParentProc appends those notifications to one
// list shared by the whole process. Make empties that list after creating a button, so a test
// creates all the buttons it needs before it starts acting on them. Most tests are tables of
// styles with expected results, and the last one subclasses a button to see which messages a click
// produces.
std::vector<std::pair<int, WORD>>& ButtonNotes() {  // (control id, code)
  static std::vector<std::pair<int, WORD>> notes;
  return notes;
}

LRESULT CALLBACK ButtonParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // A nonzero lParam is the control's window, which tells a control's notification from a menu or
  // accelerator command. The low word of wParam is the control id and the high word the code.
  if (m == WM_COMMAND && l != 0) ButtonNotes().emplace_back(LOWORD(w), HIWORD(w));
  return DefWindowProcW(h, m, w, l);
}

class ButtonTest : public qtest::DeviceTest {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ButtonParentProc;
    wc.lpszClassName = TEXT("QTestButtonParent");
    RegisterClassW(&wc);
    parent = CreateWindowExW(0, TEXT("QTestButtonParent"), TEXT(""), WS_OVERLAPPED, 0, 0, 100, 200, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
  }
  void TearDown() override {
    // Destroying the parent destroys its buttons too, and the list is cleared afterwards so that a
    // note sent during destruction cannot reach the next test.
    DestroyWindow(parent);
    ButtonNotes().clear();
  }
  // For a child window the menu argument carries the control id. The buttons are created without
  // WS_VISIBLE, so the tests do not depend on painting.
  HWND Make(DWORD style, int id = 5) {
    HWND h = CreateWindowExW(0, TEXT("BUTTON"), TEXT("Match case"), WS_CHILD | style, 0, 0, 60, 12, parent,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    ButtonNotes().clear();
    return h;
  }
  static LRESULT Check(HWND h) { return SendMessageW(h, BM_GETCHECK, 0, 0); }
  HWND parent = nullptr;
};

using Notes = std::vector<std::pair<int, WORD>>;

TEST_F(ButtonTest, SetCheckPerStyle) {
  // A two-state check box turns BST_INDETERMINATE into BST_CHECKED, the three-state row keeps it,
  // and push buttons and group boxes stay at 0 whatever is set.
  struct Row {
    DWORD style;
    WPARAM set;
    LRESULT check;
  } rows[] = {
      {BS_CHECKBOX, BST_CHECKED, BST_CHECKED},           {BS_CHECKBOX, BST_INDETERMINATE, BST_CHECKED},
      {BS_AUTOCHECKBOX, BST_CHECKED, BST_CHECKED},       {BS_AUTOCHECKBOX, BST_UNCHECKED, BST_UNCHECKED},
      {BS_3STATE, BST_INDETERMINATE, BST_INDETERMINATE}, {BS_AUTO3STATE, BST_CHECKED, BST_CHECKED},
      {BS_RADIOBUTTON, BST_CHECKED, BST_CHECKED},        {BS_AUTORADIOBUTTON, BST_CHECKED, BST_CHECKED},
      {BS_PUSHBUTTON, BST_CHECKED, 0},                   {BS_DEFPUSHBUTTON, BST_CHECKED, 0},
      {BS_GROUPBOX, BST_CHECKED, 0},
  };
  int n = 0;
  for (const Row& r : rows) {
    HWND b = Make(r.style);
    EXPECT_EQ(Check(b), BST_UNCHECKED) << "row " << n;
    EXPECT_EQ(SendMessageW(b, BM_SETCHECK, r.set, 0), 0) << "row " << n;
    EXPECT_EQ(Check(b), r.check) << "row " << n;
    // The button has neither focus nor a press here, so the state consists of the check bits
    // alone.
    EXPECT_EQ(SendMessageW(b, BM_GETSTATE, 0, 0), r.check) << "row " << n;
    EXPECT_TRUE(ButtonNotes().empty()) << "row " << n;  // set by the program: no notification
    DestroyWindow(b);
    ++n;
  }
}

TEST_F(ButtonTest, ClicksToggleAutoButtonsAndNotifyTheParent) {
  // The automatic three-state box cycles 0, 1, 2, 0, so its four clicks read 1, 2, 0, 1. An
  // automatic radio button stays at 1, because clicking it again does not clear it.
  struct Row {
    DWORD style;
    std::vector<LRESULT> checks;  // after each of four clicks
  } rows[] = {
      {BS_AUTOCHECKBOX, {1, 0, 1, 0}},
      {BS_AUTO3STATE, {1, 2, 0, 1}},
      {BS_CHECKBOX, {0, 0, 0, 0}},  // the owner decides
      {BS_AUTORADIOBUTTON | WS_GROUP, {1, 1, 1, 1}},
      {BS_PUSHBUTTON, {0, 0, 0, 0}},
  };
  // Each way of clicking: BM_CLICK, the action key, space (pressed, then released).
  auto byMessage = [](HWND b) { SendMessageW(b, BM_CLICK, 0, 0); };
  auto byAction = [](HWND b) { SendMessageW(b, WM_KEYDOWN, VK_RETURN, 1); };
  auto bySpace = [](HWND b) {
    // In the key's lParam the low word is the repeat count, here 1, and bit 30 is clear, which
    // marks a fresh press.
    SendMessageW(b, WM_KEYDOWN, VK_SPACE, 1);
    EXPECT_TRUE(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED);
    // Bits 30 and 31 are both set, as for a key that was down and is now released. The click comes
    // from this release, while the press before it just shows the button pushed.
    SendMessageW(b, WM_KEYUP, VK_SPACE, 0xC0000001);
    EXPECT_FALSE(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED);
  };
  // The lambdas capture nothing, so they convert to plain function pointers and fit in one array.
  void (*ways[])(HWND) = {byMessage, byAction, bySpace};
  int n = 0;
  for (const Row& r : rows) {
    for (auto way : ways) {
      // A new button for each way of clicking starts unchecked and with an empty list of notes.
      HWND b = Make(r.style, 9);
      for (size_t i = 0; i < r.checks.size(); ++i) {
        way(b);
        EXPECT_EQ(Check(b), r.checks[i]) << "row " << n << " click " << i;
      }
      // Parentheses pick the count constructor: four equal notes, one per click, also for the
      // styles whose check does not change.
      EXPECT_EQ(ButtonNotes(), Notes(4, {9, BN_CLICKED})) << "row " << n;
      DestroyWindow(b);
    }
    ++n;
  }
}

TEST_F(ButtonTest, HeldKeysAndDisabledButtonsDoNotClick) {
  HWND b = Make(BS_AUTOCHECKBOX);
  SendMessageW(b, WM_KEYDOWN, VK_RETURN, 1);
  // Bit 30 says the key was already down. Counting this as a second click would toggle the box
  // back to unchecked.
  SendMessageW(b, WM_KEYDOWN, VK_RETURN, 0x40000001);  // auto-repeat of the held key
  EXPECT_EQ(Check(b), BST_CHECKED);
  SendMessageW(b, WM_KEYUP, VK_SPACE, 0xC0000001);  // a release without a press
  EXPECT_EQ(Check(b), BST_CHECKED);
  EXPECT_EQ(ButtonNotes().size(), 1u);
  EnableWindow(b, FALSE);
  // BM_CLICK on a disabled button must change neither the check nor the number of notes.
  SendMessageW(b, BM_CLICK, 0, 0);
  EXPECT_EQ(Check(b), BST_CHECKED);
  EXPECT_EQ(ButtonNotes().size(), 1u);
}

TEST_F(ButtonTest, MouseReleaseOutsideCancelsTheClick) {
  HWND b = Make(BS_AUTOCHECKBOX);
  SendMessageW(b, WM_LBUTTONDOWN, 0, MAKELPARAM(3, 3));
  EXPECT_EQ(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
  // The button is 60 wide, so x = 200 lies outside it and the release ends the press without a
  // click.
  SendMessageW(b, WM_LBUTTONUP, 0, MAKELPARAM(200, 3));
  // The mask leaves out BST_FOCUS, which the press has already set.
  EXPECT_EQ(SendMessageW(b, BM_GETSTATE, 0, 0) & (BST_PUSHED | BST_CHECKED), 0);
  EXPECT_TRUE(ButtonNotes().empty());
  SendMessageW(b, WM_LBUTTONDOWN, 0, MAKELPARAM(3, 3));
  SendMessageW(b, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
  EXPECT_EQ(Check(b), BST_CHECKED);
  EXPECT_EQ(ButtonNotes(), Notes(1, {5, BN_CLICKED}));
  EXPECT_EQ(GetFocus(), b);  // pressing the button gave it the focus
  EXPECT_EQ(SendMessageW(b, BM_GETSTATE, 0, 0), BST_CHECKED | BST_FOCUS);
}

// A group runs from a button with WS_GROUP up to the next one that has it, so a, b, manual and c
// belong together and next begins another group.
TEST_F(ButtonTest, AutoRadioButtonsUncheckTheirGroupOnly) {
  HWND a = Make(BS_AUTORADIOBUTTON | WS_GROUP, 1);
  HWND b = Make(BS_AUTORADIOBUTTON, 2);
  HWND manual = Make(BS_RADIOBUTTON, 3);
  HWND c = Make(BS_AUTORADIOBUTTON, 4);
  HWND next = Make(BS_AUTORADIOBUTTON | WS_GROUP, 5);
  SendMessageW(a, BM_SETCHECK, BST_CHECKED, 0);
  // Setting manual and next by message leaves several buttons checked at once, which lets the
  // click on c show exactly which of them it clears.
  SendMessageW(manual, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(next, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(c, BM_CLICK, 0, 0);
  EXPECT_EQ(Check(a), BST_UNCHECKED);
  EXPECT_EQ(Check(b), BST_UNCHECKED);
  EXPECT_EQ(Check(manual), BST_CHECKED);  // only auto radio buttons are unchecked for the user
  EXPECT_EQ(Check(c), BST_CHECKED);
  EXPECT_EQ(Check(next), BST_CHECKED);    // another group
  EXPECT_EQ(ButtonNotes(), Notes(1, {4, BN_CLICKED}));
}

TEST_F(ButtonTest, DialogCodesStatesAndFocusNotes) {
  struct Row {
    DWORD style;
    LRESULT code;
  } rows[] = {
      {BS_PUSHBUTTON, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON}, {BS_DEFPUSHBUTTON, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
      {BS_AUTOCHECKBOX, DLGC_BUTTON},                      {BS_3STATE, DLGC_BUTTON},
      {BS_RADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},    {BS_AUTORADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
      {BS_GROUPBOX, DLGC_STATIC},
  };
  for (const Row& r : rows) {
    HWND b = Make(r.style);
    EXPECT_EQ(SendMessageW(b, WM_GETDLGCODE, 0, 0), r.code) << "style " << r.style;
    DestroyWindow(b);
  }
  // The action key belongs to a focused check box or radio button, not to the dialog's default button.
  MSG action{};
  action.message = WM_KEYDOWN;
  action.wParam = VK_RETURN;
  struct KeyRow {
    DWORD style;
    bool wants;
  } keyRows[] = {
      {BS_AUTOCHECKBOX, true}, {BS_AUTORADIOBUTTON, true}, {BS_PUSHBUTTON, false}, {BS_DEFPUSHBUTTON, false}};
  for (const KeyRow& r : keyRows) {
    HWND b = Make(r.style);
    // With a key in wParam and its message in lParam, the control is asked whether it wants that
    // one key. The plain query above passes zeros and gets the general code.
    LRESULT code = SendMessageW(b, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&action));
    EXPECT_EQ((code & DLGC_WANTMESSAGE) != 0, r.wants) << "style " << r.style;
    DestroyWindow(b);
  }
  // BS_NOTIFY is what makes a button report focus changes to its parent, as checked below.
  HWND p = Make(BS_PUSHBUTTON | BS_NOTIFY);
  EXPECT_EQ(SendMessageW(p, BM_SETSTATE, TRUE, 0), 0);
  EXPECT_EQ(SendMessageW(p, BM_GETSTATE, 0, 0), BST_PUSHED);
  SendMessageW(p, BM_SETSTATE, FALSE, 0);
  EXPECT_EQ(SendMessageW(p, BM_GETSTATE, 0, 0), 0);
  EXPECT_TRUE(ButtonNotes().empty());
  SetFocus(p);
  SetFocus(nullptr);
  EXPECT_EQ(ButtonNotes(), (Notes{{5, BN_SETFOCUS}, {5, BN_KILLFOCUS}}));
  // BM_SETSTYLE turns a push button into a default one.
  SendMessageW(p, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  EXPECT_EQ(SendMessageW(p, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
  // The handle is an arbitrary value, as the test looks just at whether WM_GETFONT returns what
  // WM_SETFONT stored.
  HFONT font = reinterpret_cast<HFONT>(static_cast<UINT_PTR>(0x77));
  SendMessageW(p, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  EXPECT_EQ(SendMessageW(p, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font));
  WCHAR text[16];
  // "Match case" has 10 characters, and the returned length leaves out the terminator.
  EXPECT_EQ(GetWindowTextW(p, text, 16), 10);
}

std::vector<UINT>& SeenBySubclass() {
  static std::vector<UINT> seen;
  return seen;
}
// Holds the button's own procedure, to which ButtonSubclass forwards. The test sends nothing to
// the button until this is set.
WNDPROC g_buttonProc = nullptr;
// Records mouse presses and releases, then passes all messages on, so the button behaves as it
// would without the subclass.
LRESULT CALLBACK ButtonSubclass(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP) SeenBySubclass().push_back(m);
  return CallWindowProcW(g_buttonProc, h, m, w, l);
}

TEST_F(ButtonTest, ClickMessageSendsThePressAndReleaseEvenWithoutSize) {
  HWND b = CreateWindowExW(0, TEXT("BUTTON"), TEXT(""), WS_CHILD | BS_AUTOCHECKBOX, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(8)), nullptr, nullptr);
  ASSERT_NE(b, nullptr);
  SeenBySubclass().clear();
  g_buttonProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(b, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ButtonSubclass)));
  ASSERT_NE(g_buttonProc, nullptr);
  SendMessageW(b, BM_CLICK, 0, 0);
  // BM_CLICK has to pass through the window procedure as a press and a release, so that a subclass
  // sees the click as it sees one from the mouse.
  EXPECT_EQ(SeenBySubclass(), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
  EXPECT_EQ(Check(b), BST_CHECKED);
  EXPECT_EQ(ButtonNotes(), Notes(1, {8, BN_CLICKED}));
  // A real release outside the zero-size button still does not click.
  SendMessageW(b, WM_LBUTTONDOWN, 0, 0);
  // A zero-size client area contains no point, not even (0, 0), so this release counts as outside
  // and the check stays as BM_CLICK left it.
  SendMessageW(b, WM_LBUTTONUP, 0, 0);
  EXPECT_EQ(Check(b), BST_CHECKED);
  EXPECT_EQ(ButtonNotes().size(), 1u);
}

}  // namespace
