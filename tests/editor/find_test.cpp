// Find and Find Next on a real edit control: the search's positions in both directions, case, From
// Beginning, the messages it shows, running out of memory, and the "Find Next" dialog driven by keys on
// the headless screen.
//
// Sections: helpers · RunFind cases · messages and memory · the dialog under a script · layout.
#include <cstring>
#include <string>
#include <vector>

#include "aygshell.h"
#include "commctrl.h"
#include "appstate.h"
#include "find.h"
#include "fixture.h"
#include "help.h"
#include "qrt_run.h"
#include "resource.h"

using namespace edtest;

// Context help is not part of these tests' subject: record the calls. Weak, so that the program's own
// definition takes over wherever it is linked in.

namespace {

// ---- helpers ----

LRESULT CALLBACK MainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// A selection in UTF-16 units, with end exclusive. Equal values mean a bare caret.
struct Sel {
  DWORD start, end;
  bool operator==(const Sel& o) const { return start == o.start && end == o.end; }
};
// Lets a failed comparison print as "3-6" instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Sel& s) { return os << s.start << "-" << s.end; }

Sel GetSelection() {
  // The impossible start values expose a message that filled in nothing. The pointers are needed
  // because the packed return value of EM_GETSEL has 16 bits for either position, too few for the
  // 70000-unit case.
  Sel s{~0u, ~0u};
  SendMessageW(g_hwndEditor, EM_GETSEL, reinterpret_cast<WPARAM>(&s.start), reinterpret_cast<LPARAM>(&s.end));
  return s;
}

// The program's main window with its editor control, holding `text` with [start, end) selected.
void MakeEditor(const std::u16string& text, DWORD start, DWORD end) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = MainProc;
  wc.lpszClassName = TEXT("FindTestMain");
  // MakeEditor runs many times in one process. Once the class exists a further registration fails
  // without harm, so the result is not checked; CreateWindowExW is what has to succeed.
  RegisterClassW(&wc);
  // The two window handles go into the program's globals, which is where the search looks for its
  // text and its message box owner. Whoever calls this has to destroy the main window before
  // calling it again.
  g_hwndMain = CreateWindowExW(0, TEXT("FindTestMain"), TEXT("Notes"), WS_VISIBLE, 0, 0, CW_USEDEFAULT,
                               CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(g_hwndMain, nullptr);
  RECT client{};
  GetClientRect(g_hwndMain, &client);
  g_hwndEditor = CreateWindowExW(0, TEXT("EDIT"), TEXT(""), WS_CHILD | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL, 0,
                                 0, client.right, client.bottom, g_hwndMain, nullptr, nullptr, nullptr);
  ASSERT_NE(g_hwndEditor, nullptr);
  SendMessageW(g_hwndEditor, EM_LIMITTEXT, 0xFFFFFFFF, 0);
  SendMessageW(g_hwndEditor, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  // Must come after WM_SETTEXT, which resets the selection.
  SendMessageW(g_hwndEditor, EM_SETSEL, start, end);
  SetForegroundWindow(g_hwndMain);
}

// Fills the same global search record that the dialog reads and writes. Direction 0 is down, 1 is
// up and 2 is From Beginning.
void SetSearch(const std::u16string& text, bool matchCase, int direction) {
  SetFindText(text.c_str());
  g_search.matchCase = matchCase ? TRUE : FALSE;
  g_search.direction = direction;
}

// The text goes between the quotes unescaped, so a search for say "hi" shows quotes within quotes.
std::u16string CannotFind(const std::u16string& text) { return u"Cannot find \"" + text + u"\""; }

class FindTest : public EditorTest {
 protected:
  FindTest() {
    // The search record is global and outlives a test, so each test starts from an empty,
    // case-ignoring, downward search.
    g_search.findText.Reset();
    SetFindText(TEXT(""));
    g_search.matchCase = FALSE;
    g_search.direction = 0;
    qrt::ClearMessageBoxLog();
    qrt::ClearMessageBoxAnswers();
    // Answers every box at once with OK; otherwise a failing search would wait for a user.
    qrt::SetMessageBoxHandler([](const qrt::MessageBoxRecord&) { return IDOK; });
  }
  ~FindTest() override {
    // The handler and the faults are process-wide and would leak into the next test. Destroying
    // the main window takes the editor with it, so both handles are cleared together.
    qrt::SetMessageBoxHandler(nullptr);
    qrt::ClearFaults();
    if (g_hwndMain) DestroyWindow(g_hwndMain);
    g_hwndMain = g_hwndEditor = nullptr;
  }
  // Texts of the boxes shown so far.
  static std::vector<std::u16string> Boxes() {
    std::vector<std::u16string> out;
    for (const auto& box : qrt::MessageBoxLog()) out.push_back(box.text);
    return out;
  }
};

// ---- RunFind cases ----

struct Step {
  BOOL fromSelectionEnd;  // FALSE: Find; TRUE: Find Next
  int result;
  Sel selection;  // afterwards
};
// The steps run in order on one editor, so each starts from the selection the previous one left
// behind.
struct Case {
  const char* name;
  std::u16string text;
  Sel start;
  std::u16string find;
  bool matchCase;
  int direction;
  std::vector<Step> steps;
};

TEST_F(FindTest, SearchesSelectAsThePlatformsSearchDoes) {
  // 70000 + 6 + 30 makes 70036 units with the match at 70000 to 70006. A position cut to 16 bits
  // would come out as 70000 - 65536 = 4464.
  std::u16string big(70000, u'a');
  big += u"Needle";
  big += std::u16string(30, u'b');
  // Find starts at the near end of the selection and so finds the current match again; Find Next
  // starts at the far end. Downwards with 0-3 selected, next gives 3-6, and another next gives -1
  // and keeps 3-6. Upwards the ends swap: with 3-6 selected, Find gives 3-6 and next gives 0-3. A
  // match has to lie wholly on the searched side: with the caret at 2 in "abcdef", searching up
  // for "abc" finds nothing.
  const std::vector<Case> cases = {
      {"down, then next twice", u"abcabc", {0, 0}, u"abc", false, 0,
       {{FALSE, 0, {0, 3}}, {TRUE, 0, {3, 6}}, {TRUE, -1, {3, 6}}}},
      {"find again finds the current match", u"abcabc", {3, 6}, u"abc", false, 0,
       {{FALSE, 0, {3, 6}}, {FALSE, 0, {3, 6}}}},
      {"up from a match finds it again, next goes before it", u"abcabc", {3, 6}, u"abc", false, 1,
       {{FALSE, 0, {3, 6}}, {TRUE, 0, {0, 3}}, {TRUE, -1, {0, 3}}}},
      {"up from the end", u"xab", {3, 3}, u"ab", false, 1, {{FALSE, 0, {1, 3}}}},
      {"up: a match may end where the search starts", u"abab", {2, 2}, u"ab", false, 1, {{FALSE, 0, {0, 2}}}},
      {"case ignored", u"xxabc", {0, 0}, u"ABC", false, 0, {{FALSE, 0, {2, 5}}}},
      {"case matched", u"xxabc", {0, 0}, u"ABC", true, 0, {{FALSE, -1, {0, 0}}}},
      {"case matched finds the exact one", u"abc ABC", {0, 0}, u"ABC", true, 0, {{FALSE, 0, {4, 7}}}},
      {"case ignored beyond ASCII", u"Grüße ÄRGER", {0, 0}, u"ärger", false, 0, {{FALSE, 0, {6, 11}}}},
      {"down: longer than the rest", u"abcdef", {4, 4}, u"efgh", false, 0, {{FALSE, -1, {4, 4}}}},
      {"up: longer than the rest", u"abcdef", {2, 2}, u"abc", false, 1, {{FALSE, -1, {2, 2}}}},
      {"empty document", u"", {0, 0}, u"abc", false, 0, {{FALSE, -1, {0, 0}}}},
      {"from the beginning, then down", u"abc abc abc", {11, 11}, u"abc", false, 2,
       {{FALSE, 0, {0, 3}}, {TRUE, 0, {4, 7}}}},
      {"letters outside the code page", u"??? мир", {0, 0}, u"мир", false, 0, {{FALSE, 0, {4, 7}}}},
      {"past 64K units, down", big, {0, 0}, u"needle", false, 0, {{FALSE, 0, {70000, 70006}}}},
      {"past 64K units, up", big, {70036, 70036}, u"needle", false, 1, {{FALSE, 0, {70000, 70006}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeEditor(c.text, c.start.start, c.start.end);
    SetSearch(c.find, c.matchCase, c.direction);
    qrt::ClearMessageBoxLog();
    std::vector<std::u16string> boxes;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      EXPECT_EQ(RunFind(step.fromSelectionEnd), step.result) << "step " << i;
      EXPECT_EQ(GetSelection(), step.selection) << "step " << i;
      // A miss adds one box and a hit adds none, so the comparison after the loop also catches a
      // superfluous box.
      if (step.result == -1) boxes.push_back(CannotFind(c.find));
    }
    EXPECT_EQ(Boxes(), boxes);
    if (c.direction == 2) {
      // The first search from the top leaves the direction at down. If it stayed at 2, the next
      // step would find 0-3 again instead of moving on to 4-7.
      EXPECT_EQ(g_search.direction, 0) << "From Beginning is used once";
    }
    // MakeEditor creates a fresh pair of windows for the next case and overwrites the handles
    // without destroying the old ones.
    DestroyWindow(g_hwndMain);
    g_hwndMain = g_hwndEditor = nullptr;
  }
}

// ---- messages and memory ----

TEST_F(FindTest, FailuresShowTheirOwnBoxOnTheMainWindow) {
  // The caret stands at 2, neither at the start nor at the end, so a failure that moved it would
  // show.
  MakeEditor(u"some text", 2, 2);
  const struct {
    const char* name;
    std::u16string find;
    int result;
    std::u16string title, text;
    UINT icon;
  } rows[] = {
      {"empty find text", u"", -3, u"Warning", u"Unable to match from an empty search.", MB_ICONEXCLAMATION},
      {"no match", u"zebra", -1, u"Quillet Mobile", u"Cannot find \"zebra\"", MB_ICONEXCLAMATION},
      {"quote in the text", u"say \"hi\"", -1, u"Quillet Mobile", u"Cannot find \"say \"hi\"\"", MB_ICONEXCLAMATION},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SetSearch(row.find, false, 0);
    qrt::ClearMessageBoxLog();
    EXPECT_EQ(FindNextCommand(), row.result);
    ASSERT_EQ(qrt::MessageBoxLog().size(), 1u);
    const qrt::MessageBoxRecord& box = qrt::MessageBoxLog()[0];
    EXPECT_EQ(box.owner, g_hwndMain);
    EXPECT_EQ(box.title, row.title);
    EXPECT_EQ(box.text, row.text);
    // The type word packs the buttons and the icon together, so each part is masked out and
    // compared by itself.
    EXPECT_EQ(box.type & MB_ICONMASK, row.icon);
    EXPECT_EQ(box.type & MB_TYPEMASK, UINT(MB_OK));
    // The inner parentheses keep the macro from splitting its arguments at the comma within the
    // braces.
    EXPECT_EQ(GetSelection(), (Sel{2, 2}));
  }
}

TEST_F(FindTest, EveryAllocationFailingReportsMemoryAndLeavesTheSelection) {
  MakeEditor(u"one two three", 0, 0);
  SetSearch(u"three", false, 1);  // up: the reversed copies must not survive a failure either
  // The text has 13 units, so the upward search starts at its end and should select "three" at 8
  // to 13.
  SendMessageW(g_hwndEditor, EM_SETSEL, 13, 13);
  int clean = 0;
  // Every round makes a later allocation fail: first the 1st, then the 2nd and so on, until a
  // search finishes without reaching the n-th. That way each allocation on the path fails once.
  for (int n = 1; n < 20 && !clean; ++n) {
    SCOPED_TRACE(n);
    qrt::ClearMessageBoxLog();
    qrt::FailNth(qrt::Fault::Alloc, n, 0);
    int result = RunFind(FALSE);
    // If the n-th allocation was requested, it was the one refused. The count is read before the
    // faults are cleared, and they are cleared before the checks, whose own allocations must
    // succeed.
    bool failed = qrt::FaultCalls(qrt::Fault::Alloc) >= n;
    qrt::ClearFaults();
    if (!failed) {
      clean = n;
      EXPECT_EQ(result, 0);
      EXPECT_EQ(GetSelection(), (Sel{8, 13}));
      break;
    }
    EXPECT_EQ(result, -2);
    // The unchanged caret also matters for the loop, since the next round starts its search from
    // there.
    EXPECT_EQ(GetSelection(), (Sel{13, 13}));
    ASSERT_EQ(qrt::MessageBoxLog().size(), 1u);
    EXPECT_EQ(qrt::MessageBoxLog()[0].title, u"Memory Error");
    EXPECT_EQ(qrt::MessageBoxLog()[0].text, u"There is not enough memory to complete the search.");
    EXPECT_EQ(qrt::MessageBoxLog()[0].type & MB_ICONMASK, UINT(MB_ICONERROR));
  }
  // A value of 1 would mean the search never allocated and no failure was tested; 0 would mean
  // that none of the 19 rounds ran through.
  EXPECT_GT(clean, 1) << "the search allocates its copy";
}

// ---- the dialog under a script ----

std::u16string g_docText;
// FindMain has the fixed signature of a program's entry point and takes nothing from the test, so
// the document and its selection reach it through these globals. Set them before RunScript.
Sel g_docSel;

// The program as far as Find goes: the start-up's control classes, its main window and editor, then
// the Find command.
int WINAPI FindMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  INITCOMMONCONTROLSEX classes{8, ICC_LISTVIEW_CLASSES | ICC_UPDOWN_CLASS};
  InitCommonControlsEx(&classes);
  MakeEditor(g_docText, g_docSel.start, g_docSel.end);
  // The command's result becomes the program's exit code: 0 for a match, -1 for none, -3 for an
  // empty search and 1 for a cancelled dialog.
  return FindCommand();
}

TEST_F(FindTest, TheDialogTakesTextDirectionAndCaseFromKeys) {
  // Removes the fixture's automatic OK, so that boxes are answered by the script's "answer" line
  // and appear in the transcript.
  qrt::SetMessageBoxHandler(nullptr);
  // The words lie at 0-3, 4-7, 8-11 and 12-15, with the caret behind the last. Down therefore
  // finds nothing, up finds 12-15, From Beginning finds 0-3, and up for "ABC" with matching case
  // skips to 8-11.
  g_docText = u"Abc abc ABC abc";
  g_docSel = {15, 15};
  struct Row {
    const char* name;
    std::string script;
    int exitCode;
    std::u16string find;
    int direction;
    bool matchCase;
    Sel selection;
    std::vector<std::string> boxes;
  };
  // In the scripts "key down" moves from the text field to the direction list, where right steps
  // through Down, Up and From Beginning. Two steps right still end with direction 0, because the
  // search that follows uses From Beginning up.
  const std::vector<Row> rows = {
      {"down finds nothing after the caret",
       "type abc\nanswer OK\nkey soft1\n", -1, u"abc", 0, false, {15, 15},
       {"msgbox title=\"Quillet Mobile\" text=\"Cannot find \\\"abc\\\"\" buttons=OK icon=EXCLAMATION answer=OK"}},
      {"right once: up", "type abc\nkey down\nkey right\nkey soft1\n", 0, u"abc", 1, false, {12, 15}, {}},
      {"right twice: from the beginning, then down", "type abc\nkey down\nkey right 2\nkey soft1\n", 0, u"abc", 0,
       false, {0, 3}, {}},
      {"back to down with left", "type abc\nkey down\nkey right 2\nkey left 2\nanswer OK\nkey soft1\n", -1, u"abc",
       0, false, {15, 15},
       {"msgbox title=\"Quillet Mobile\" text=\"Cannot find \\\"abc\\\"\" buttons=OK icon=EXCLAMATION answer=OK"}},
      {"match case, up", "type ABC\nkey down\nkey right\nkey down\nkey action\nkey soft1\n", 0, u"ABC", 1, true,
       {8, 11}, {}},
      {"back deletes in the field", "type abcd\nkey back\nkey down\nkey right\nkey soft1\n", 0, u"abc", 1, false,
       {12, 15}, {}},
      {"empty field", "answer OK\nkey soft1\n", -3, u"", 0, false, {15, 15},
       {"msgbox title=\"Warning\" text=\"Unable to match from an empty search.\" buttons=OK icon=EXCLAMATION "
        "answer=OK"}},
      {"cancel changes nothing", "type abc\nkey down\nkey right\nkey soft2\n", 1, u"", 0, false, {15, 15}, {}},
      {"259 characters fit", "type " + std::string(259, 'q') + "\nanswer OK\nkey soft1\n", -1,
       std::u16string(259, u'q'), 0, false, {15, 15},
       {"msgbox title=\"Quillet Mobile\" text=\"Cannot find \\\"" + std::string(259, 'q') +
        "\\\"\" buttons=OK icon=EXCLAMATION answer=OK"}},
      {"260 characters cancel", "type " + std::string(260, 'q') + "\nkey soft1\n", 1, u"", 0, false, {15, 15}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears what the previous row stored; the cancel rows expect an empty text and direction 0
    // afterwards.
    SetSearch(u"", false, 0);
    gwes::ScriptRun run = gwes::RunScript(row.script, "", u"", FindMain);
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_FALSE(run.endedRunning);
    EXPECT_EQ(run.exitCode, row.exitCode);
    EXPECT_EQ(Lines(run.transcript, "msgbox "), row.boxes);
    EXPECT_EQ(std::u16string(g_search.findWide), row.find);
    // The search text is held both as a wide string and as a counted one, and the two must agree
    // in length.
    EXPECT_EQ(g_search.findText.length, int(row.find.size()));
    EXPECT_EQ(g_search.direction, row.direction);
    EXPECT_EQ(bool(g_search.matchCase), row.matchCase);
    if (g_hwndEditor) {
      EXPECT_EQ(GetSelection(), row.selection);
    }
    if (g_hwndMain) DestroyWindow(g_hwndMain);
    g_hwndMain = g_hwndEditor = nullptr;
  }
}

TEST_F(FindTest, TheDialogOpensWithTheLastSearchAndAnswersHelp) {
  g_docText = u"abc";
  g_docSel = {0, 0};
  const struct {
    int direction;
    bool matchCase;
    const char* item;
  } rows[] = {{0, false, "Down"}, {1, true, "Up"}, {2, false, "From Beginning"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.item);
    SetSearch(u"b\u00e9", row.matchCase, row.direction);
    HWND dialog = nullptr;
    auto look = [&](size_t steps) {
      // The callback receives the number of script steps done. After the first one the dialog is
      // in front and not yet cancelled; the null check keeps the help request from being sent
      // twice.
      if (steps == 1 && !dialog) {
        dialog = GetForegroundWindow();
        SendMessageW(dialog, WM_HELP, 0, 0);
      }
    };
    gwes::ScriptRun run = gwes::RunScript("dump\nkey soft2\n", "", u"", FindMain, look);
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.exitCode, 1);
    const std::vector<std::string> expected = {
        "dump screen title=\"Find Next\" soft1=\"Find\" soft2=\"Cancel\"",
        "dump window class=\"Dialog\" text=\"Find Next\"",
    };
    std::vector<std::string> dump = Lines(run.transcript, "dump ");
    ASSERT_GE(dump.size(), 2u);
    // The first two lines are compared whole; the controls' lines are searched for pieces, so
    // their order and other attributes may vary.
    EXPECT_EQ(std::vector<std::string>(dump.begin(), dump.begin() + 2), expected);
    auto has = [&](const std::string& piece) {
      for (const std::string& line : dump)
        if (line.find(piece) != std::string::npos) return true;
      return false;
    };
    EXPECT_TRUE(has("id=1701 class=\"EDIT\" text=\"b\u00e9\"")) << testing::PrintToString(dump);
    EXPECT_TRUE(has(std::string("id=1702 class=\"LISTBOX\" text=\"\" visible=1 enabled=1 item=\"") + row.item + "\""))
        << testing::PrintToString(dump);
    EXPECT_TRUE(has(std::string("id=1703 class=\"BUTTON\" text=\"Match case\" visible=1 enabled=1 checked=") +
                    (row.matchCase ? "1" : "0")))
        << testing::PrintToString(dump);
    // Help opens the browser at the dialog's anchor.
    std::vector<std::string> starts = Lines(run.transcript, "start ");
    ASSERT_EQ(starts.size(), 1u);
    // Searching backwards from position 0 can match at the very start only, which makes this a
    // prefix test.
    EXPECT_EQ(starts[0].rfind("start program=\"\\\\Windows\\\\iexplore.exe\" args=", 0), 0u) << starts[0];
    EXPECT_NE(starts[0].find("#find\""), std::string::npos) << starts[0];
    // Even direction 2 stays as it was, since no search ran to use it up.
    EXPECT_EQ(g_search.direction, row.direction) << "cancel keeps the search";
    if (g_hwndMain) DestroyWindow(g_hwndMain);
    g_hwndMain = g_hwndEditor = nullptr;
  }
}

// ---- layout ----

// On both phone screens the dialog sits between the title band and the soft keys, every control inside
// the dialog, the spinner's list as wide as the fields.
TEST_F(FindTest, TheDialogFitsThePhoneScreens) {
  g_docText = u"abc";
  g_docSel = {0, 0};
  for (const char* profile : {"smartphone", "smartphone-hires"}) {
    SCOPED_TRACE(profile);
    UseProfile(profile);
    RECT dialogRect{}, barRect{};
    std::vector<std::pair<int, RECT>> controls;
    auto look = [&](size_t steps) {
      // The rectangles have to be collected while the dialog is open; the checks on them run after
      // the script has closed it.
      if (steps != 1) return;
      HWND dialog = GetForegroundWindow();
      GetWindowRect(dialog, &dialogRect);
      GetWindowRect(SHFindMenuBar(dialog), &barRect);
      for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        RECT r{};
        GetWindowRect(c, &r);
        controls.emplace_back(GetDlgCtrlID(c), r);
      }
    };
    gwes::ScriptRun run = gwes::RunScript("wait 1\nkey soft2\n", "", u"", FindMain, look);
    ASSERT_TRUE(run.ok) << run.error;
    const int screenW = GetSystemMetrics(SM_CXSCREEN);
    SIPINFO sip{};
    sip.cbSize = sizeof sip;
    ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0));
    EXPECT_GE(dialogRect.top, sip.rcVisibleDesktop.top) << "the title stays visible";
    EXPECT_GE(dialogRect.left, 0);
    EXPECT_LE(dialogRect.right, screenW);
    EXPECT_GT(dialogRect.right - dialogRect.left, screenW / 2);
    EXPECT_GT(barRect.bottom, barRect.top);
    EXPECT_LE(dialogRect.bottom, barRect.top) << "the soft keys stay visible";
    // Makes sure the walk over the children saw them all, since the loop below would pass
    // trivially on an empty list.
    ASSERT_EQ(controls.size(), 6u);
    RECT list{}, spin{};
    for (const auto& [id, r] : controls) {
      SCOPED_TRACE(id);
      // The up-down control is left out of the bounds checks and measured separately, as its
      // expected width is 0.
      if (id == IDC_FIND_SPIN) {
        spin = r;
        continue;
      }
      EXPECT_GE(r.left, dialogRect.left);
      EXPECT_LE(r.right, dialogRect.right);
      EXPECT_GE(r.top, dialogRect.top);
      EXPECT_LE(r.bottom, dialogRect.bottom);
      if (id == IDC_FIND_DIRECTION) list = r;
    }
    // The list draws the spinner's arrows; its up-down control takes none of the list's width.
    EXPECT_GT(list.right - list.left, (dialogRect.right - dialogRect.left) * 4 / 5);
    EXPECT_EQ(spin.right - spin.left, 0);
    if (g_hwndMain) DestroyWindow(g_hwndMain);
    g_hwndMain = g_hwndEditor = nullptr;
  }
}

// The dialog goes back to the middle when the input panel changes, and only then; it paints its
// background and its labels' in the face colour.
TEST_F(FindTest, TheDialogRecentresForTheInputPanelAndPaintsTheFaceColour) {
  g_docText = u"abc";
  g_docSel = {0, 0};
  RECT centred{}, afterOther{}, afterPanel{};
  bool erased = false, brushKept = false;
  COLORREF inside = 0, labelBack = 0;
  HBRUSH labelBrush = nullptr;
  auto look = [&](size_t steps) {
    if (steps != 1) return;
    HWND dialog = GetForegroundWindow();
    GetWindowRect(dialog, &centred);
    // Moves the dialog to the corner without resizing it, so that a later return to the middle can
    // be seen.
    SetWindowPos(dialog, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SendMessageW(dialog, WM_SETTINGCHANGE, SPI_GETWORKAREA, 0);  // another setting
    GetWindowRect(dialog, &afterOther);
    SendMessageW(dialog, WM_SETTINGCHANGE, SPI_SETSIPINFO, 0);
    GetWindowRect(dialog, &afterPanel);

    RECT client{};
    GetClientRect(dialog, &client);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    // A new memory DC holds a one-pixel bitmap, so a full-size one is selected before painting.
    // Drawing off screen shows the background alone, without the controls on top of it.
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ brush = GetCurrentObject(dc, OBJ_BRUSH);
    erased = SendMessageW(dialog, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0;
    // The handler has to leave the caller's brush selected when it returns.
    brushKept = GetCurrentObject(dc, OBJ_BRUSH) == brush;
    inside = GetPixel(dc, client.right / 2, client.bottom / 2);
    HWND label = GetWindow(dialog, GW_CHILD);
    // The message has two results: the returned brush fills the label's background, and the colour
    // set in the DC goes behind its text. Both must match the dialog's face colour or the label
    // would show as a patch.
    labelBrush = reinterpret_cast<HBRUSH>(
        SendMessageW(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(label)));
    labelBack = GetBkColor(dc);
    // A bitmap cannot be deleted while it is selected, so the old one goes back in first.
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
  };
  gwes::ScriptRun run = gwes::RunScript("wait 1\nkey soft2\n", "", u"", FindMain, look);
  ASSERT_TRUE(run.ok) << run.error;
  // If the middle were the corner itself, the comparisons below could not tell a recentred dialog
  // from one that was left alone.
  EXPECT_GT(centred.left + centred.top, 0);
  EXPECT_EQ(afterOther.left, 0);
  EXPECT_EQ(afterOther.top, 0);
  EXPECT_EQ(afterPanel.left, centred.left);
  EXPECT_EQ(afterPanel.top, centred.top);
  EXPECT_EQ(afterPanel.right - afterPanel.left, centred.right - centred.left);
  EXPECT_TRUE(erased);
  EXPECT_TRUE(brushKept);
  EXPECT_EQ(inside, GetSysColor(COLOR_BTNFACE));
  // GetSysColorBrush hands out a shared system brush, so comparing handles is enough and nobody
  // has to delete it.
  EXPECT_EQ(labelBrush, GetSysColorBrush(COLOR_BTNFACE));
  EXPECT_EQ(labelBack, GetSysColor(COLOR_BTNFACE));
}

}  // namespace
