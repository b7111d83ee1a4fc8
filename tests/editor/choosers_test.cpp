// The file choosers and File Properties run as the user runs them: the program's code inside the
// headless screen, driven by keys, with every question answered from the script.
//
// Sections: harness | SplitPath | Save File As | the file-open list | File Properties | Open's lookup.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "appstate.h"
#include "aygshell.h"
#include "choosers.h"
#include "commctrl.h"
#include "fixture.h"
#include "help.h"
#include "qrt.h"
#include "qrt_run.h"
#include "resource.h"

using namespace edtest;

namespace {

// ---- Harness ----

std::function<void()> g_body;  // what the program does once it is up
int WINAPI ChooserMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  g_hInstance = GetModuleHandleW(nullptr);
  InitCommonControls();
  g_body();
  return 0;
}

// What a dialog shows, read while it waits for keys.
struct Seen {
  std::u16string title, name, folder, location, type;
};

std::u16string TextOf(HWND w) {
  WCHAR buf[400] = {};
  GetWindowTextW(w, buf, 400);
  return buf;
}

std::u16string ListItem(HWND dialog, int id) {
  HWND list = GetDlgItem(dialog, id);
  LRESULT sel = SendMessageW(list, LB_GETCURSEL, 0, 0);
  if (sel < 0) return u"(none)";
  WCHAR buf[MAX_PATH] = {};
  SendMessageW(list, LB_GETTEXT, sel, reinterpret_cast<LPARAM>(buf));
  return buf;
}

HWND Front() { return GetForegroundWindow(); }

Seen LookAtSaveAs() {
  HWND d = Front();
  return {TextOf(d), TextOf(GetDlgItem(d, IDC_SAVEAS_NAME)), ListItem(d, IDC_SAVEAS_FOLDER),
          ListItem(d, IDC_SAVEAS_LOCATION), ListItem(d, IDC_SAVEAS_TYPE)};
}

const WCHAR kSaveFilters[] =
    TEXT("Outlook Note\0*.pwi\0Ansi Text\0*.txt\0UTF-8 Text\0*.txt\0Unicode Text\0*.txt\0");
const WCHAR kOpenFilters[] = TEXT("All\0*.*\0Text\0*.TXT\0");

class ChooserTest : public EditorTest {
 protected:
  ChooserTest() {
    qrt::ClearMessageBoxAnswers();
    qrt::ClearMessageBoxLog();
  }
  std::string H(const char* devicePath) { return device.Host(devicePath); }
  void MakeFolder(const char* devicePath) { ASSERT_EQ(mkdir(H(devicePath).c_str(), 0777), 0) << devicePath; }
  // A storage card: a root folder that links somewhere else.
  void MakeCard(const char* name) {
    std::string target = qtest::MakeTempDir("qcard");
    ASSERT_EQ(symlink(target.c_str(), (device.root() + "/" + name).c_str()), 0);
  }

  // The Save As request of the document commands, for `path`.
  OPENFILENAMEW SaveRequest(const char16_t* path, DWORD filterIndex) {
    OPENFILENAMEW r = Request(path, kSaveFilters, filterIndex, TEXT("Save File As"),
                              OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT);
    r.lpstrDefExt = TEXT("pwi");
    return r;
  }
  // The Open request of the document commands, starting in `initialDir`.
  OPENFILENAMEW OpenRequest(const char16_t* initialDir, DWORD filterIndex) {
    OPENFILENAMEW r = Request(u"", kOpenFilters, filterIndex, TEXT("Select a File"),
                              OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
    r.lpstrInitialDir = initialDir;
    return r;
  }
  OPENFILENAMEW Request(const char16_t* path, const WCHAR* filters, DWORD filterIndex, LPCWSTR title, DWORD flags) {
    std::u16string p(path);
    std::copy(p.begin(), p.end(), file);
    file[p.size()] = 0;
    OPENFILENAMEW r{};
    r.lStructSize = sizeof r;
    r.lpstrFilter = filters;
    r.nFilterIndex = filterIndex;
    r.lpstrFile = file;
    r.nMaxFile = MAX_PATH;
    r.lpstrTitle = title;
    r.Flags = flags;
    return r;
  }

  // Runs `script` against the Save File As dialog for `request`; `seen` is what it showed before the
  // first step, `after` what was in front once the script was over.
  BOOL SaveAs(OPENFILENAMEW& request, const std::string& script) {
    BOOL result = -1;
    g_body = [&] { result = RunSaveFileDialog(&request); };
    auto look = [&](size_t begun) {
      if (begun == 0) seen = LookAtSaveAs();
      front = TextOf(Front());
    };
    gwes::ScriptRun run = gwes::RunScript(script, "", u"", ChooserMain, look);
    EXPECT_TRUE(run.ok) << run.error;
    transcript = run.transcript;
    return result;
  }

  WCHAR file[MAX_PATH + 8] = {};
  Seen seen;
  std::u16string front;  // title of the window in front when the program last waited
  std::vector<std::string> transcript;
};

// ---- SplitPath ----
TEST_F(ChooserTest, SplitPathTakesDriveFolderNameAndExtension) {
  const struct {
    const char16_t *path, *drive, *folder, *name, *extension;
  } rows[] = {
      {u"\\My Documents\\Notes\\a.pwi", u"", u"\\My Documents\\Notes\\", u"a", u"pwi"},
      {u".pwi", u"", u"", u".pwi", u""},
      {u"\\Notes\\.pwi", u"", u"\\Notes\\", u".pwi", u""},
      {u"C:\\a\\b.c", u"C:", u"\\a\\", u"b", u"c"},
      {u"/x", u"", u"/", u"x", u""},
      {u"plain", u"", u"", u"plain", u""},
      {u"a.b.txt", u"", u"", u"a.b", u"txt"},
      {u"\\dir.d\\name", u"", u"\\dir.d\\", u"name", u""},
      {u"C:name.x", u"C:", u"", u"C:name", u"x"},  // the name starts after a separator only
      {u"", u"", u"", u"", u""},
  };
  for (const auto& row : rows) {
    WCHAR drive[MAX_PATH], folder[MAX_PATH], name[MAX_PATH], extension[MAX_PATH];
    for (WCHAR* b : {drive, folder, name, extension}) b[0] = u'#', b[1] = 0;
    SplitPath(row.path, drive, folder, name, extension);
    std::string at = qrt::ToUtf8(row.path);
    EXPECT_EQ(std::u16string(drive), row.drive) << at;
    EXPECT_EQ(std::u16string(folder), row.folder) << at;
    EXPECT_EQ(std::u16string(name), row.name) << at;
    EXPECT_EQ(std::u16string(extension), row.extension) << at;
  }
}

TEST_F(ChooserTest, SplitPathNeverWritesPastItsBuffers) {
  // A name longer than a buffer is cut at MAX_PATH - 1 units, terminated inside the buffer.
  std::u16string longName(400, u'n');
  std::u16string path = u"\\" + longName + u".e";
  WCHAR drive[MAX_PATH], folder[MAX_PATH], extension[MAX_PATH];
  WCHAR name[MAX_PATH + 4];
  for (WCHAR& c : name) c = u'#';
  SplitPath(path.c_str(), drive, folder, name, extension);
  EXPECT_EQ(std::u16string(name), longName.substr(0, MAX_PATH - 1));
  EXPECT_EQ(name[MAX_PATH], u'#');
  EXPECT_EQ(std::u16string(extension), u"e");
}

// ---- Save File As ----
TEST_F(ChooserTest, SaveAsOfANoteInNotesOffersItsOwnPlaceAndGivesItBack) {
  MakeFolder("\\My Documents\\Notes");
  MakeFolder("\\My Documents\\Work");
  OPENFILENAMEW r = SaveRequest(u"\\My Documents\\Notes\\a.pwi", 1);
  EXPECT_TRUE(SaveAs(r, "key soft1\n"));
  EXPECT_EQ(seen.title, u"Save File As");
  EXPECT_EQ(seen.name, u"a");
  EXPECT_EQ(seen.folder, u"Notes");
  EXPECT_EQ(seen.location, u"Main Memory");
  EXPECT_EQ(seen.type, u"Outlook Note");
  EXPECT_EQ(std::u16string(file), u"\\My Documents\\Notes\\a.pwi");
  EXPECT_EQ(r.nFilterIndex, 1u);
  EXPECT_TRUE(qrt::MessageBoxLog().empty()) << "nothing exists yet, so nothing is asked";
}

TEST_F(ChooserTest, SaveAsOfAFileOutsideMyDocumentsSavesInMyDocuments) {
  OPENFILENAMEW r = SaveRequest(u"\\Temp\\x.txt", 2);
  EXPECT_TRUE(SaveAs(r, "key soft1\n"));
  EXPECT_EQ(seen.folder, u"None");
  EXPECT_EQ(seen.location, u"Main Memory");
  EXPECT_EQ(seen.type, u"Ansi Text");
  EXPECT_EQ(std::u16string(file), u"\\My Documents\\x.txt");
  EXPECT_EQ(r.nFilterIndex, 2u);
}

TEST_F(ChooserTest, TheTypeIsPreselectedFromTheIndexOrElseFromTheExtension) {
  const struct {
    const char16_t* path;
    DWORD index;
    const char16_t* type;
  } rows[] = {
      {u"\\My Documents\\a.txt", 0, u"Unicode Text"},  // the last filter giving .txt
      {u"\\My Documents\\a.pwi", 0, u"Outlook Note"},
      {u"\\My Documents\\a", 0, u"Outlook Note"},       // no extension: the default one
      {u"\\My Documents\\a.doc", 0, u"Outlook Note"},   // nothing matches: the first
      {u"\\My Documents\\a.txt", 3, u"UTF-8 Text"},     // the caller's index wins
      {u"\\My Documents\\a.txt", 9, u"Outlook Note"},   // an index past the list: the first
  };
  for (const auto& row : rows) {
    OPENFILENAMEW r = SaveRequest(row.path, row.index);
    EXPECT_FALSE(SaveAs(r, "key soft2\n"));
    EXPECT_EQ(seen.type, row.type) << qrt::ToUtf8(row.path) << " index " << row.index;
    EXPECT_EQ(std::u16string(file), row.path) << "a cancelled dialog leaves the path";
  }
}

TEST_F(ChooserTest, KeysComposeThePathWithTheChosenTypesExtension) {
  MakeFolder("\\My Documents\\Notes");
  const struct {
    const char16_t* start;
    DWORD index;
    const char* script;
    const char16_t* path;
    DWORD chosen;
  } rows[] = {
      // The extension is added even to a name that has one.
      {u"", 2, "type a.txt\nkey soft1\n", u"\\My Documents\\a.txt.txt", 2},
      // Down to the folder spinner, one step right (Notes); down twice to the type, one right.
      {u"\\My Documents\\b.pwi", 1, "key down\nkey right\nkey down 2\nkey right\nkey soft1\n",
       u"\\My Documents\\Notes\\b.txt", 2},
      // An empty name is no refusal: the path ends in the separator and the extension.
      {u"", 1, "key soft1\n", u"\\My Documents\\.pwi", 1},
  };
  for (const auto& row : rows) {
    OPENFILENAMEW r = SaveRequest(row.start, row.index);
    EXPECT_TRUE(SaveAs(r, row.script)) << row.script;
    EXPECT_EQ(std::u16string(file), row.path) << row.script;
    EXPECT_EQ(r.nFilterIndex, row.chosen) << row.script;
  }
}

TEST_F(ChooserTest, AStorageCardLocationSavesUnderTheCardsMyDocuments) {
  MakeCard("Storage Card");
  const struct {
    const char* answer;
    BOOL result;
    const char16_t* path;
    bool created;
  } rows[] = {
      {"NO", FALSE, u"\\My Documents\\c.pwi", false},  // No: the dialog stays, and is then cancelled
      {"YES", TRUE, u"\\Storage Card\\My Documents\\c.pwi", true},
  };
  for (const auto& row : rows) {
    OPENFILENAMEW r = SaveRequest(u"\\My Documents\\c.pwi", 1);
    qrt::ClearMessageBoxLog();
    std::string script = "key down 2\nkey right\nanswer " + std::string(row.answer) + "\nkey soft1\nkey soft2\n";
    EXPECT_EQ(SaveAs(r, script), row.result) << row.answer;
    EXPECT_EQ(std::u16string(file), row.path) << row.answer;
    ASSERT_EQ(qrt::MessageBoxLog().size(), 1u) << row.answer;
    const qrt::MessageBoxRecord& box = qrt::MessageBoxLog()[0];
    EXPECT_EQ(box.title, u"Save As");
    EXPECT_EQ(box.text, u"The folder does not exist. Would you like to create the folder?");
    EXPECT_EQ(box.type & 0xFF, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
    DWORD a = GetFileAttributesW(TEXT("\\Storage Card\\My Documents"));
    EXPECT_EQ(a != 0xFFFFFFFF && (a & FILE_ATTRIBUTE_DIRECTORY), row.created) << row.answer;
  }
  // Back on the card, the card is preselected.
  OPENFILENAMEW r = SaveRequest(u"\\Storage Card\\My Documents\\c.pwi", 1);
  EXPECT_FALSE(SaveAs(r, "key soft2\n"));
  EXPECT_EQ(seen.location, u"Storage Card");
}

TEST_F(ChooserTest, AnExistingFileIsReplacedOnlyAfterYes) {
  qtest::WriteHostFile(H("\\My Documents\\a.pwi"), "old");
  OPENFILENAMEW r = SaveRequest(u"\\My Documents\\a.pwi", 1);
  // No keeps the dialog open (the second Save asks again); Yes goes on.
  EXPECT_TRUE(SaveAs(r, "answer NO\nkey soft1\nanswer YES\nkey soft1\n"));
  EXPECT_EQ(std::u16string(file), u"\\My Documents\\a.pwi");
  ASSERT_EQ(qrt::MessageBoxLog().size(), 2u);
  for (const qrt::MessageBoxRecord& box : qrt::MessageBoxLog()) {
    EXPECT_EQ(box.title, u"Save As");
    EXPECT_EQ(box.text, u"The file already exists. Would you like to overwrite the current file?");
    EXPECT_EQ(box.type & 0xFF, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  }
  EXPECT_EQ(qrt::MessageBoxLog()[0].answer, IDNO);
  EXPECT_EQ(qtest::ReadHostFile(H("\\My Documents\\a.pwi")), "old") << "the dialog itself writes nothing";
}

TEST_F(ChooserTest, ANameTooLongForADevicePathIsRefusedAndTheDialogStays) {
  OPENFILENAMEW r = SaveRequest(u"\\My Documents\\keep.pwi", 1);
  r.lpstrFile[0] = 0;
  std::string name(250, 'n');  // \My Documents\ + 250 + .pwi is past MAX_PATH
  for (WCHAR& c : file) c = u'#';
  file[0] = 0;
  EXPECT_FALSE(SaveAs(r, "type " + name + "\nkey soft1\nkey soft2\n"));
  EXPECT_EQ(file[0], 0);
  EXPECT_EQ(file[1], u'#') << "nothing was written into the caller's buffer";
  EXPECT_EQ(front, u"Save File As") << "the dialog stayed after the refused Save";
}

TEST_F(ChooserTest, BackDeletesInTheNameAndCancelsElsewhere) {
  OPENFILENAMEW r = SaveRequest(u"\\My Documents\\ab.pwi", 1);
  // Back in the name box deletes "b"; on the folder spinner it closes the dialog.
  EXPECT_FALSE(SaveAs(r, "key end\nkey back\nkey down\nkey back\n"));
  EXPECT_EQ(std::u16string(file), u"\\My Documents\\ab.pwi");
  OPENFILENAMEW again = SaveRequest(u"\\My Documents\\ab.pwi", 1);
  EXPECT_TRUE(SaveAs(again, "key end\nkey back\nkey soft1\n"));
  EXPECT_EQ(std::u16string(file), u"\\My Documents\\a.pwi");
}

// ---- The file-open list ----
// The right key opens the list's menu, whose one item closes it.
const std::string kCancel = "key soft2\nkey action\n";

class OpenListTest : public ChooserTest {
 protected:
  struct ListSeen {
    std::u16string title, folder, soft1;
    std::vector<std::u16string> rows;
  };
  static ListSeen LookAtList() {
    ListSeen s;
    HWND d = Front();
    s.title = TextOf(d);
    s.folder = TextOf(GetDlgItem(d, IDC_OPENLIST_NAME));
    HWND list = GetDlgItem(d, IDC_OPENLIST_LIST);
    int n = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      WCHAR buf[MAX_PATH] = {};
      LVITEMW item{};
      item.pszText = buf;
      item.cchTextMax = MAX_PATH;
      SendMessageW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
      bool focused = SendMessageW(list, LVM_GETITEMSTATE, i, LVIS_FOCUSED) != 0;
      s.rows.push_back((focused ? u">" : u"") + std::u16string(buf));
    }
    aygshell::BarLabels(SHFindMenuBar(d), &s.soft1, nullptr);
    return s;
  }
  // Runs the list dialog; views[i] is what it showed before step i.
  BOOL Browse(OPENFILENAMEW& request, const std::string& script) {
    BOOL result = -1;
    views.clear();
    g_body = [&] { result = RunOpenListDialog(&request); };
    auto look = [&](size_t begun) {
      if (views.size() == begun) views.push_back(LookAtList());
    };
    gwes::ScriptRun run = gwes::RunScript(script, "", u"", ChooserMain, look);
    EXPECT_TRUE(run.ok) << run.error;
    return result;
  }
  void MakeTree() {
    MakeFolder("\\My Documents\\notes");
    MakeFolder("\\My Documents\\Archive");
    qtest::WriteHostFile(H("\\My Documents\\b.TXT"), "b");
    qtest::WriteHostFile(H("\\My Documents\\A.pwi"), "a");
    qtest::WriteHostFile(H("\\My Documents\\.secret"), "s");
    qtest::WriteHostFile(H("\\My Documents\\notes\\inner.txt"), "i");
  }
  std::vector<ListSeen> views;
};

TEST_F(OpenListTest, ListsFoldersFirstThenMatchingFilesByName) {
  MakeTree();
  const struct {
    DWORD filter;
    const char16_t* title;
    std::vector<std::u16string> rows;
    std::string close;
  } rows[] = {
      {1, u"Select [All]", {u">Archive\\", u"notes\\", u"Templates\\", u"A.pwi", u"b.TXT"}, kCancel},
      {0, u"Select [All]", {u">Archive\\", u"notes\\", u"Templates\\", u"A.pwi", u"b.TXT"}, kCancel},
      {2, u"Select [Text]", {u">Archive\\", u"notes\\", u"Templates\\", u"b.TXT"}, "key back\n"},
  };
  for (const auto& row : rows) {
    OPENFILENAMEW r = OpenRequest(TEXT("\\My Documents"), row.filter);
    EXPECT_FALSE(Browse(r, row.close));
    ASSERT_FALSE(views.empty());
    EXPECT_EQ(views[0].title, row.title);
    EXPECT_EQ(views[0].folder, u"My Documents");
    EXPECT_EQ(views[0].rows, row.rows) << "filter " << row.filter;
    EXPECT_EQ(views[0].soft1, u"Expand");
    EXPECT_EQ(file[0], 0) << "a cancel writes nothing";
  }
}

TEST_F(OpenListTest, ExpandsAFolderSelectsAFileAndGoesUp) {
  MakeTree();
  OPENFILENAMEW r = OpenRequest(TEXT("\\My Documents"), 1);
  // Into "notes" (second row), then choose its file.
  EXPECT_TRUE(Browse(r, "key down\nkey soft1\nkey soft1\n"));
  EXPECT_EQ(std::u16string(file), u"\\My Documents\\notes\\inner.txt");
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[1].soft1, u"Expand");
  EXPECT_EQ(views[2].folder, u"notes");
  EXPECT_EQ(views[2].rows, std::vector<std::u16string>{u">inner.txt"});
  EXPECT_EQ(views[2].soft1, u"Select");

  // Up on the first row turns the left key into Up Folder, which goes back, focusing where we were.
  OPENFILENAMEW up = OpenRequest(TEXT("\\My Documents\\notes"), 1);
  EXPECT_TRUE(Browse(up, "key up\nkey soft1\nkey down 3\nkey action\n"));
  ASSERT_EQ(views.size(), 4u);
  EXPECT_EQ(views[1].soft1, u"Up Folder");
  EXPECT_EQ(views[2].folder, u"My Documents");
  EXPECT_EQ(views[2].rows[1], u">notes\\");
  EXPECT_EQ(views[3].soft1, u"Select");
  EXPECT_EQ(std::u16string(file), u"\\My Documents\\b.TXT") << "the action key chooses the row";
}

TEST_F(OpenListTest, StartsAtTheCurrentFileAndStopsAtTheRoot) {
  MakeTree();
  OPENFILENAMEW r = OpenRequest(nullptr, 1);
  wcscpy(file, TEXT("\\My Documents\\b.TXT"));
  // Up Folder reaches the root, focusing the folder it left; there it does nothing more.
  EXPECT_FALSE(Browse(r, "key up 5\nkey soft1\nkey up 9\nkey soft1\n" + kCancel));
  ASSERT_EQ(views.size(), 6u);
  EXPECT_EQ(views[0].rows[4], u">b.TXT");
  EXPECT_EQ(views[2].folder, u"\\");
  EXPECT_NE(std::find(views[2].rows.begin(), views[2].rows.end(), u">My Documents\\"), views[2].rows.end());
  EXPECT_EQ(views[4].folder, u"\\");
  EXPECT_EQ(views[4].soft1, u"Up Folder");
  for (const std::u16string& row : views[4].rows)
    EXPECT_EQ(row.find(u".device"), std::u16string::npos) << "the runtime's folder is hidden";
  EXPECT_EQ(std::u16string(file), u"\\My Documents\\b.TXT") << "cancelled: the buffer keeps what it held";
}

// ---- File Properties ----
TEST_F(ChooserTest, FilePropertiesShowsLengthNameAndFolder) {
  const struct {
    BOOL hasPath;
    const char* path;
    const char16_t *name, *location;
  } rows[] = {
      {FALSE, "", u"Not Saved", u"Not Saved"},
      {TRUE, "\\My Documents\\Notes\\Untitled1.pwi", u"Untitled1.pwi", u"\\My Documents\\Notes\\"},
  };
  for (const auto& row : rows) {
    std::u16string size, name, location, title;
    g_body = [&] {
      g_hwndEditor = CreateWindowExW(0, TEXT("EDIT"), TEXT("h\u00e9llo\r\nyou"), WS_CHILD | ES_MULTILINE, 0, 0, 50,
                                     20, CreateWindowExW(0, TEXT("STATIC"), TEXT(""), WS_POPUP, 0, 0, 1, 1, nullptr,
                                                         nullptr, nullptr, nullptr),
                                     nullptr, nullptr, nullptr);
      g_document.hasPath = row.hasPath;
      g_document.path = row.path;
      ShowFileProperties(nullptr);
    };
    auto look = [&](size_t begun) {
      if (begun != 0) return;
      HWND d = Front();
      title = TextOf(d);
      size = TextOf(GetDlgItem(d, IDC_PROP_SIZE));
      name = TextOf(GetDlgItem(d, IDC_PROP_NAME));
      location = TextOf(GetDlgItem(d, IDC_PROP_LOCATION));
      SendMessageW(d, WM_HELP, 0, 0);
    };
    gwes::ScriptRun run = gwes::RunScript("key soft1\n", "", u"", ChooserMain, look);
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.transcript.back(), "exit code=0") << "Done closed it";
    // Help opened the browser at the screen's anchor.
    int helps = 0;
    for (const std::string& line : run.transcript)
      helps += line.rfind("start program=\"\\\\Windows\\\\iexplore.exe\"", 0) == 0 && line.find("#properties\"") != std::string::npos;
    EXPECT_EQ(helps, 1);
    // Cancel and Back close it too: no text field there keeps Back for itself.
    for (const char* close : {"key soft2\n", "key back\n"}) {
      run = gwes::RunScript(close, "", u"", ChooserMain);
      EXPECT_EQ(run.transcript.back(), "exit code=0") << close;
    }
    EXPECT_EQ(title, u"File Properties");
    EXPECT_EQ(size, u"10") << "characters of the text, not bytes";
    EXPECT_EQ(name, row.name);
    EXPECT_EQ(location, row.location);
  }
  g_hwndEditor = nullptr;
  g_document.hasPath = FALSE;
}

// ---- Open's lookup of the newer chooser ----
// On a touch-screen device Save As is the platform's own chooser, with the caller's title.
TEST_F(ChooserTest, SaveAsOnATouchScreenIsThePlatformsChooser) {
  UseProfile("pocketpc");
  OPENFILENAMEW r = SaveRequest(u"\\My Documents\\memo.pwi", 1);
  EXPECT_TRUE(SaveAs(r, "key soft1\n"));
  EXPECT_EQ(seen.title, u"Save File As");
  EXPECT_EQ(std::u16string(file), u"\\My Documents\\memo.pwi") << "the name as it stood, extension and all";
}

// Open goes through the kernel's and then the shell's libraries to the shell's chooser.
TEST_F(ChooserTest, OpenRunsTheShellsChooser) {
  qtest::WriteHostFile(H("\\My Documents\\only.txt"), "x");
  OPENFILENAMEW r = OpenRequest(TEXT("\\My Documents"), 1);
  BOOL result = -1;
  g_body = [&] { result = RunOpenFileDialog(&r); };
  std::u16string title;
  auto look = [&](size_t begun) {
    if (begun == 0) title = TextOf(Front());
  };
  // Past the Templates folder to the file.
  gwes::ScriptRun run = gwes::RunScript("key down\nkey action\n", "", u"", ChooserMain, look);
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(title, u"Select a File") << "the shell's chooser, with the caller's title";
  EXPECT_TRUE(result);
  EXPECT_EQ(std::u16string(file), u"\\My Documents\\only.txt");
}

}  // namespace

// The help launcher as these tests see it: each topic asked for, in order.
