// The shell's file chooser run by keys on the headless screen: what it lists and in which order,
// the filter, going down and up the folders, choosing, cancelling, and the save variant's name box.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <functional>
#include <string>
#include <vector>

#include "aygshell.h"
#include "commctrl.h"
#include "openchooser_res.h"
#include "qrt.h"
#include "qrt_run.h"
#include "qtest.h"

namespace {

// ChooserMain has the fixed WinMain signature and can't take captures, so the work goes through
// this global. Run sets it before each script; the closure refers to Run's locals and must not be
// called after Run returns.
std::function<void()> g_body;
int WINAPI ChooserMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  g_body();
  return 0;
}

// What the page shows: its title, each row ("name|date", ">" before the focused one), the left key.
struct Page {
  std::u16string title, soft1;
  std::vector<std::u16string> rows;
};

// The list copies the cell's text into the caller's buffer, which is zeroed first, so a cell that
// yields nothing reads as an empty string.
std::u16string Cell(HWND list, int row, int column) {
  WCHAR buf[MAX_PATH] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = buf;
  item.cchTextMax = MAX_PATH;
  SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
  return buf;
}

// Reads whatever window is in the foreground at that moment, so it needs no handle from the
// chooser, which runs inside its own modal call.
Page Look() {
  Page p;
  HWND page = GetForegroundWindow();
  WCHAR title[128] = {};
  GetWindowTextW(page, title, 128);
  p.title = title;
  HWND list = GetDlgItem(page, IDC_CHOOSER_LIST);
  int n = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    bool focused = SendMessageW(list, LVM_GETITEMSTATE, i, LVIS_FOCUSED) != 0;
    p.rows.push_back((focused ? u">" : u"") + Cell(list, i, 0) + u"|" + Cell(list, i, 1));
  }
  aygshell::BarLabels(SHFindMenuBar(page), &p.soft1, nullptr);
  return p;
}

// Pairs of label and pattern list, each ended by a null; the literal's own terminator supplies the
// extra null that closes the list. nFilterIndex counts pairs from 1, so 2 is "Text" and 3 has two
// patterns split by a semicolon.
const WCHAR kFilters[] = TEXT("All\0*.*\0Text\0*.TXT\0Notes and text\0*.pwi;*.txt\0");

class OpenChooser : public qtest::DeviceTest {
 protected:
  void SetUp() override {
    qrt::ClearMessageBoxAnswers();
    qrt::ClearMessageBoxLog();
    // Files dated 29 September 2006 at noon, so that every row's date reads the same.
    for (const char* name : {"b.TXT", "A.txt", "c.pwi", ".hidden", "Alpha\\inner.txt"}) Write(name);
    // Folders are stamped after the files are written, because creating inner.txt changes Alpha's
    // own modification time.
    for (const char* folder : {"Alpha", "zeta", "Templates"}) Stamp(folder);
  }
  std::string H(const std::string& name) { return device.Host("\\My Documents\\" + name); }
  // For a path that already exists mkdir fails, which is ignored, and only the times are set. A
  // file must therefore be written before it is stamped, or a folder would take its name.
  void Stamp(const std::string& name) {
    mkdir(H(name).c_str(), 0777);
    struct timeval times[2] = {{1159531200, 0}, {1159531200, 0}};
    utimes(H(name).c_str(), times);
  }
  void Write(const std::string& name) {
    if (name.find('\\') != std::string::npos) mkdir(H(name.substr(0, name.find('\\'))).c_str(), 0777);
    qtest::WriteHostFile(H(name), "x");
    Stamp(name);
  }

  // The record points at the fixture's own buffer, so the chosen path lands in `file`, and text
  // already there acts as the current file to start from.
  OPENFILENAMEEX Request(LPCWSTR initialDir, DWORD filterIndex, DWORD maxFile = MAX_PATH) {
    OPENFILENAMEEX r{};
    r.lStructSize = sizeof r;
    r.lpstrFilter = kFilters;
    r.nFilterIndex = filterIndex;
    r.lpstrFile = file;
    r.nMaxFile = maxFile;
    r.lpstrInitialDir = initialDir;
    r.lpstrTitle = TEXT("Select a File");
    return r;
  }

  // Runs `chooser` under the script; pages[i] is what showed before step i.
  BOOL Run(const std::function<BOOL()>& chooser, const std::string& script) {
    // Neither TRUE nor FALSE, so a chooser that never returned can't pass for a cancel.
    BOOL result = -1;
    pages.clear();
    g_body = [&] { result = chooser(); };
    auto look = [&](size_t begun) {
      // The callback may come several times before the same step; only the first look is kept.
      // With no step begun, page 0 is stored, and further calls with 0 no longer match the size of
      // 1.
      if (pages.size() == begun) pages.push_back(Look());
    };
    gwes::ScriptRun run = gwes::RunScript(script, "", u"", ChooserMain, look);
    EXPECT_TRUE(run.ok) << run.error;
    return result;
  }
  BOOL Open(OPENFILENAMEEX& r, const std::string& script) {
    return Run([&] { return GetOpenFileNameEx(&r); }, script);
  }

  // Each test gets a new fixture and so an empty path; a test that runs the chooser more than once
  // has to reset it itself.
  WCHAR file[MAX_PATH] = {};
  std::vector<Page> pages;
};

const char16_t kDate[] = u"9/29/06";

// Builds the same text as Look does for a row, so whole lists can be compared.
std::u16string Row(const char16_t* name, bool focused = false) {
  return (focused ? u">" : u"") + std::u16string(name) + u"|" + kDate;
}

// Index 0 must list the same rows as index 1. "*.TXT" has to match A.txt as well, so case is
// ignored, and .hidden is expected under no filter.
TEST_F(OpenChooser, ListsFoldersFirstThenTheFilterdFilesByName) {
  const struct {
    DWORD filter;
    std::vector<std::u16string> rows;
  } cases[] = {
      {1, {Row(u"Alpha\\", true), Row(u"Templates\\"), Row(u"zeta\\"), Row(u"A.txt"), Row(u"b.TXT"), Row(u"c.pwi")}},
      {0, {Row(u"Alpha\\", true), Row(u"Templates\\"), Row(u"zeta\\"), Row(u"A.txt"), Row(u"b.TXT"), Row(u"c.pwi")}},
      {2, {Row(u"Alpha\\", true), Row(u"Templates\\"), Row(u"zeta\\"), Row(u"A.txt"), Row(u"b.TXT")}},
      {3, {Row(u"Alpha\\", true), Row(u"Templates\\"), Row(u"zeta\\"), Row(u"A.txt"), Row(u"b.TXT"), Row(u"c.pwi")}},
  };
  for (const auto& c : cases) {
    OPENFILENAMEEX r = Request(TEXT("\\My Documents"), c.filter);
    EXPECT_FALSE(Open(r, "key soft2\n"));
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages[0].title, u"Select a File");
    EXPECT_EQ(pages[0].soft1, u"Select");
    EXPECT_EQ(pages[0].rows, c.rows) << "filter " << c.filter;
    EXPECT_EQ(file[0], 0) << "a cancel writes nothing";
  }
}

TEST_F(OpenChooser, DescendsGoesUpAndCancelsAtTheRoot) {
  OPENFILENAMEEX r = Request(TEXT("\\My Documents"), 1);
  // Into Alpha, Back to My Documents, Back to the root, Back once more cancels.
  EXPECT_FALSE(Open(r, "key action\nkey back\nkey back\nkey back\n"));
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(pages[1].rows, std::vector<std::u16string>{Row(u"inner.txt", true)});
  EXPECT_EQ(pages[2].rows[0], Row(u"Alpha\\", true)) << "back where we came from";
  bool documents = false;
  // The root also holds folders that are not stamped here, so only the start of the row is
  // matched, without its date.
  for (const std::u16string& row : pages[3].rows) {
    EXPECT_EQ(row.find(u".device"), std::u16string::npos) << "the runtime's own folder is hidden";
    if (row.rfind(u">My Documents\\|", 0) == 0) documents = true;
  }
  EXPECT_TRUE(documents) << "the root, with the folder we left focused";
  EXPECT_EQ(file[0], 0);
}

TEST_F(OpenChooser, ChoosesAFileWithTheActionKeyOrTheLeftKey) {
  for (const char* choose : {"key action\n", "key soft1\n"}) {
    // Without this the second pass would start from the file chosen in the first.
    file[0] = 0;
    OPENFILENAMEEX r = Request(TEXT("\\My Documents"), 2);
    // Past the three folders to the second file.
    EXPECT_TRUE(Open(r, std::string("key down 4\n") + choose)) << choose;
    EXPECT_EQ(std::u16string(file), u"\\My Documents\\b.TXT") << choose;
    // "\My Documents\" is 14 units long, so the name starts at 14; "b." takes two more, which puts
    // the extension at 16.
    EXPECT_EQ(r.nFileOffset, 14);
    EXPECT_EQ(r.nFileExtension, 16);
  }
}

TEST_F(OpenChooser, StartsAtTheCurrentFileBeforeTheInitialFolder) {
  for (LPCWSTR initial : {static_cast<LPCWSTR>(nullptr), TEXT("\\Windows")}) {
    wcscpy(file, TEXT("\\My Documents\\Alpha\\inner.txt"));
    OPENFILENAMEEX r = Request(initial, 1);
    // Back leaves Alpha focused in My Documents; three rows down, past Templates and zeta, is
    // A.txt.
    EXPECT_TRUE(Open(r, "key back\nkey down 3\nkey action\n"));
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages[0].rows, std::vector<std::u16string>{Row(u"inner.txt", true)});
    EXPECT_EQ(std::u16string(file), u"\\My Documents\\A.txt");
  }
}

TEST_F(OpenChooser, RefusesAPathLongerThanTheBuffer) {
  // "\My Documents\A.txt" needs 20 units with its terminator.
  OPENFILENAMEEX r = Request(TEXT("\\My Documents"), 2, 19);
  for (WCHAR& c : file) c = u'#';
  EXPECT_FALSE(Open(r, "key down 3\nkey action\nkey soft2\n"));
  // One page per step: the last was taken after the action key was refused and before soft2
  // cancelled.
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[2].title, u"Select a File") << "the page stayed after the refusal";
  EXPECT_EQ(file[0], u'#') << "nothing was written";
  EXPECT_EQ(file[MAX_PATH - 1], u'#');
}

TEST_F(OpenChooser, SavingNamesAFileInTheFolderShown) {
  // The focus starts in the name box, above the list, so b.TXT is five steps down here and not
  // four as when opening. An answer line stands before the key that raises its question. "new.log"
  // has an extension and keeps it, while "memo" becomes "memo.txt".
  const struct {
    const char* script;
    BOOL result;
    const char16_t* path;
    size_t asked;
  } cases[] = {
      // A new name gets the default extension.
      {"type memo\nkey soft1\n", TRUE, u"\\My Documents\\memo.txt", 0},
      // A file picked in the list names the box; replacing it asks, No stays, Yes goes on.
      {"key down 5\nkey action\nanswer NO\nkey soft1\nanswer YES\nkey soft1\n", TRUE, u"\\My Documents\\b.TXT", 2},
      // Into a folder from the list, up from its first row to the box, and a name typed there.
      {"key down\nkey action\nkey up\ntype new.log\nkey soft1\n", TRUE, u"\\My Documents\\Alpha\\new.log", 0},
      {"key soft1\nkey soft2\n", FALSE, u"", 0},  // no name: nothing to save
  };
  for (const auto& c : cases) {
    file[0] = 0;
    qrt::ClearMessageBoxLog();
    OPENFILENAMEEX ex = Request(TEXT("\\My Documents"), 2);
    // The plain record is the leading part of the extended one, so Request can serve both; the
    // size must then be set to the smaller record's.
    OPENFILENAMEW* r = reinterpret_cast<OPENFILENAMEW*>(&ex);
    r->lStructSize = sizeof(OPENFILENAMEW);
    r->lpstrDefExt = TEXT("txt");
    r->Flags = OFN_OVERWRITEPROMPT;
    EXPECT_EQ(Run([&] { return GetSaveFileNameW(r); }, c.script), c.result) << c.script;
    EXPECT_EQ(std::u16string(file), c.path) << c.script;
    EXPECT_EQ(qrt::MessageBoxLog().size(), c.asked) << c.script;
  }
}

TEST_F(OpenChooser, TheEditorFindsItThroughTheLibraries) {
  HMODULE shell = LoadLibraryW(TEXT("aygshell.dll"));
  ASSERT_NE(shell, nullptr);
  // The export looked up by name must be the very function this test links against.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddressW(shell, TEXT("GetOpenFileNameEx"))),
            reinterpret_cast<void*>(&GetOpenFileNameEx));
  FreeLibrary(shell);
  HMODULE kernel = LoadLibraryW(TEXT("coredll.dll"));
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(GetProcAddressW(kernel, TEXT("GetOpenFileNameEx")), nullptr) << "the kernel does not have it";
  FreeLibrary(kernel);
}

}  // namespace
