// The Word Wrap command inside the running editor: the control is re-created with the other style and
// keeps the text, the font and the modified flag; without memory for the text's copy nothing changes
// and the user is told. The program runs headless in-process; the checks run while it waits for its
// first key. The program starts once in a process (its window class stays registered), so the checks
// share one run and ctest gives each test of this folder a process of its own.
#include <string>

#include "appmain.h"
#include "appstate.h"
#include "qrt.h"
#include "qrt_run.h"
#include "qtest.h"
#include "resource.h"
#include "settings.h"

namespace {

class WordWrapTest : public qtest::DeviceTest {};

std::u16string EditorText() {
  LRESULT n = SendMessageW(g_hwndEditor, WM_GETTEXTLENGTH, 0, 0);
  std::u16string text(static_cast<size_t>(n) + 1, u'\0');
  SendMessageW(g_hwndEditor, WM_GETTEXT, static_cast<WPARAM>(n + 1), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<size_t>(n));
  return text;
}

bool Wraps() { return (GetWindowLongW(g_hwndEditor, GWL_STYLE) & WS_HSCROLL) == 0; }

DWORD StoredWrap() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, TEXT("Software\\Tarsil\\Quillet\\3.0"), 0, 0, &key) != ERROR_SUCCESS)
    return 99;
  DWORD data = 99, size = sizeof data, type = 0;
  RegQueryValueExW(key, TEXT("Wrap"), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  RegCloseKey(key);
  return data;
}

void WordWrapCommand() { SendMessageW(g_hwndMain, WM_COMMAND, IDM_WORDWRAP, 0); }

template <typename Check>
void WhileRunning(Check check) {
  bool checked = false;
  auto look = [&](size_t) {
    if (checked) return;
    checked = true;
    check();
  };
  gwes::ScriptRun run = gwes::RunScript("", "", u"", QuilletWinMain, look);
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_TRUE(checked);
}

const char16_t kText[] = u"a line long enough to wrap in the phone's narrow editor window\r\nand a second line";

// Two toggles return to the first style; each keeps the text, the font and the modified flag, with the
// caret at the start and nothing to undo.
void TogglesKeepTextFontAndModifiedFlag() {
  ASSERT_TRUE(Wraps()) << "a fresh device wraps";
  SendMessageW(g_hwndEditor, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(kText));
  SendMessageW(g_hwndEditor, EM_SETSEL, 5, 9);
  SendMessageW(g_hwndEditor, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(TEXT("LINE")));
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(g_hwndEditor, WM_GETFONT, 0, 0));
  const std::u16string before = EditorText();
  for (bool wraps : {false, true}) {
    HWND old = g_hwndEditor;
    WordWrapCommand();
    EXPECT_NE(g_hwndEditor, old);
    EXPECT_FALSE(IsWindow(old));
    EXPECT_EQ(Wraps(), wraps);
    EXPECT_EQ(g_settings.wordWrap, wraps ? 1 : 0);
    EXPECT_EQ(StoredWrap(), wraps ? 1u : 0u);
    EXPECT_EQ(EditorText(), before);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(g_hwndEditor, WM_GETFONT, 0, 0)), font);
    EXPECT_NE(SendMessageW(g_hwndEditor, EM_GETMODIFY, 0, 0), 0);
    EXPECT_EQ(SendMessageW(g_hwndEditor, EM_CANUNDO, 0, 0), 0) << "nothing to undo";
    DWORD start = 1, end = 1;
    SendMessageW(g_hwndEditor, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);
  }
}

void WithoutMemoryForTheCopyTheControlAndItsTextStay() {
  SendMessageW(g_hwndEditor, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(kText));
  SendMessageW(g_hwndEditor, EM_SETMODIFY, TRUE, 0);
  HWND editor = g_hwndEditor;
  qrt::ClearMessageBoxLog();
  qrt::QueueMessageBoxAnswer(IDOK);
  qrt::FailNth(qrt::Fault::Alloc, 1, ERROR_NOT_ENOUGH_MEMORY);
  WordWrapCommand();
  qrt::ClearFaults();
  EXPECT_EQ(g_hwndEditor, editor);
  EXPECT_TRUE(IsWindow(editor));
  EXPECT_TRUE(Wraps());
  EXPECT_EQ(g_settings.wordWrap, 1);
  EXPECT_EQ(StoredWrap(), 1u);
  EXPECT_EQ(EditorText(), kText);
  EXPECT_NE(SendMessageW(g_hwndEditor, EM_GETMODIFY, 0, 0), 0);
  ASSERT_EQ(qrt::MessageBoxLog().size(), 1u);
  EXPECT_EQ(qrt::MessageBoxLog()[0].title, u"Memory Error");
  EXPECT_EQ(qrt::MessageBoxLog()[0].owner, g_hwndMain);

  // With memory again, the command works.
  WordWrapCommand();
  EXPECT_FALSE(Wraps());
  EXPECT_EQ(EditorText(), kText);
}

TEST_F(WordWrapTest, Command) {
  WhileRunning([] {
    TogglesKeepTextFontAndModifiedFlag();
    WithoutMemoryForTheCopyTheControlAndItsTextStay();
  });
}

}  // namespace
