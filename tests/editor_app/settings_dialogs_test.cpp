// General Settings and File Associations driven by keys on the headless screen: what each page leaves
// in the settings record and in the registry, its failures, its controls, the touch-screen variant,
// Help, and the Settings command's effect on the editor.
//
// Sections: helpers · File Associations · registry failures · General Settings · the pages' controls
// and Help · the Settings command.
#include <cstring>
#include <string>
#include <vector>

#include "appmain.h"
#include "appstate.h"
#include "commctrl.h"
#include "edithost.h"
#include "qrt.h"
#include "qrt_run.h"
#include "qtest.h"
#include "resource.h"
#include "settings.h"
#include "settings_dialogs.h"

namespace {

// ---- helpers ----

constexpr WCHAR kSettings[] = TEXT("Software\\Tarsil\\Quillet\\3.0");
constexpr WCHAR kCommandKey[] = TEXT("Tarsil.Quillet.Files\\shell\\open\\command");

// The initial rc of -1 is no success code, and data is filled only after a successful read. A
// value that exists with no bytes therefore differs from a missing one by rc alone.
struct RegValue {
  LONG rc = -1;
  DWORD type = 0;
  std::vector<BYTE> data;
};

// An empty name reads the key's default value, where file associations keep their text. The return
// code of whichever call failed is kept, so a missing key and a missing value both show as rc
// other than ERROR_SUCCESS. A value above 1024 bytes would also end as an error with empty data.
RegValue Query(HKEY root, LPCWSTR path, LPCWSTR name) {
  RegValue v;
  HKEY key = nullptr;
  v.rc = RegOpenKeyExW(root, path, 0, 0, &key);
  if (v.rc != ERROR_SUCCESS) return v;
  BYTE data[1024];
  DWORD size = sizeof data;
  v.rc = RegQueryValueExW(key, name, nullptr, &v.type, data, &size);
  if (v.rc == ERROR_SUCCESS) v.data.assign(data, data + size);
  RegCloseKey(key);
  return v;
}

bool KeyExists(HKEY root, LPCWSTR path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, 0, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Creates the settings key when it is not there yet, so a test can store a value on a fresh
// device. The size is in bytes, with the terminator if it is to be stored. A failed assertion
// leaves only this helper; the calling test goes on.
void SetValue(LPCWSTR name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSettings, 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
}

// The bytes of a 16-bit text, with its terminator when asked.
std::vector<BYTE> Bytes(const std::u16string& text, bool terminated) {
  const BYTE* p = reinterpret_cast<const BYTE*>(text.c_str());
  // The length is doubled because registry sizes count bytes: ".log" with its terminator gives 10,
  // "doc" without one gives 6.
  return std::vector<BYTE>(p, p + (text.size() + (terminated ? 1 : 0)) * sizeof(char16_t));
}

// The path of the running program as the device reports it, from which the tests build the command
// they expect to find in the registry.
std::u16string ModulePath() {
  WCHAR path[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  return path;
}

// A fresh start for the next row of a table: no association, no stored extension.
void ForgetAssociations() {
  RegDeleteKeyW(HKEY_CLASSES_ROOT, TEXT("Tarsil.Quillet.Files"));
  // These are the extension keys the rows of the tables can leave behind, including ".a", which a
  // backslash in the text could otherwise produce.
  for (LPCWSTR ext : {TEXT(".txt"), TEXT(".abcdefgh"), TEXT(".a"), TEXT(".log")}) RegDeleteKeyW(HKEY_CLASSES_ROOT, ext);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kSettings, 0, 0, &key) == ERROR_SUCCESS) {
    // Only "Ext" is removed, the other values of the settings key stay. When the key cannot be
    // opened there is no stored extension to forget.
    RegDeleteValueW(key, TEXT("Ext"));
    RegCloseKey(key);
  }
}

using qtest::Lines;
// The whole transcript line of the page's error message, answered with OK. ErrorBox(2) expects the
// text "Registry write error 2".
std::string ErrorBox(int n) {
  return "msgbox title=\"Error\" text=\"Registry write error " + std::to_string(n) +
         "\" buttons=OK icon=HAND answer=OK";
}

// One page run on its own, as the main window runs it; the run's exit code is the page's result.
UINT g_page = 0;
// The program's entry point has a fixed signature, so the page and its procedure reach it through
// these two globals. They must be set before the script starts.
DLGPROC g_procedure = nullptr;

// Stands in for the program's own entry point: it sets the instance, registers the up-down class
// that General Settings has in its template, and runs one page without an owner window. The exit
// codes the tests expect are 0 after Done and 2 after Cancel or a Done that reported an error.
int WINAPI PageMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  g_hInstance = instance;
  // The 8 is the structure's size in bytes, two 32-bit fields.
  INITCOMMONCONTROLSEX classes{8, ICC_UPDOWN_CLASS};
  InitCommonControlsEx(&classes);
  return static_cast<int>(RunSettingsPage(nullptr, g_page, g_procedure));
}

// Runs one page under a script of keys. Answers queued for message boxes by an earlier run are
// dropped first, so a row sees only those its own script gives. The optional onIdle is called
// while the page waits, with the number of script steps begun: 0 means the page is up and no key
// has been sent.
gwes::ScriptRun RunPage(UINT page, DLGPROC procedure, const std::string& script,
                        std::function<void(size_t)> onIdle = nullptr) {
  g_page = page;
  g_procedure = procedure;
  qrt::ClearMessageBoxAnswers();
  return gwes::RunScript(script, "", u"", PageMain, std::move(onIdle));
}

gwes::ScriptRun RunAssociations(const std::string& script, std::function<void(size_t)> onIdle = nullptr) {
  return RunPage(IDD_FILE_ASSOCIATIONS, FileAssociationsDialog, script, std::move(onIdle));
}

// The settings record is a global that outlives a test, so the fixture saves it at the start and
// puts it back at the end. Faults and queued answers are cleared here too, because a failed ASSERT
// leaves a test before its own cleanup.
class SettingsPagesTest : public qtest::DeviceTest {
 protected:
  SettingsPagesTest() { g_saved = g_settings; }
  ~SettingsPagesTest() override {
    qrt::ClearFaults();
    qrt::ClearMessageBoxAnswers();
    g_settings = g_saved;
  }
  AppSettings g_saved{};
};

// ---- File Associations ----

TEST_F(SettingsPagesTest, DoneRegistersTheExtensionTheFileTypeAndTheCommand) {
  // Each row pairs what is typed with the extension key that must result. The dot is added only
  // when it is missing, and the field takes eight letters at most: "abcdefghij" ends as
  // ".abcdefgh".
  const struct {
    const char* name;
    std::string keys;
    std::u16string extension;
  } rows[] = {
      {"without a dot", "type txt\n", u".txt"},
      {"with its dot", "type .txt\n", u".txt"},
      {"ten letters: the first eight", "type abcdefghij\n", u".abcdefgh"},
      {"Back erases in the field", "type txtx\nkey back\n", u".txt"},
  };
  // The shell puts the opened file's path in place of %1. The second pair of quotes keeps a path
  // with spaces together as one argument.
  const std::u16string command = u"\"" + ModulePath() + u"\" \"%1\"";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Three rows expect the same ".txt", so without this a later row could pass on the keys the
    // first one wrote.
    ForgetAssociations();
    gwes::ScriptRun run = RunAssociations(row.keys + "key soft1\n");
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(Lines(run.transcript, "msgbox ").empty());

    RegValue type = Query(HKEY_CLASSES_ROOT, row.extension.c_str(), TEXT(""));
    EXPECT_EQ(type.rc, ERROR_SUCCESS);
    EXPECT_EQ(type.type, DWORD(REG_MULTI_SZ));
    // "Tarsil.Quillet.Files" has 20 letters; with one terminator that is 21 units of two bytes, 42
    // in all. The value is stored as a multi-string, but with a single zero at its end.
    EXPECT_EQ(type.data.size(), 42u) << "the file type with one terminator";
    EXPECT_EQ(type.data, Bytes(u"Tarsil.Quillet.Files", true));

    RegValue open = Query(HKEY_CLASSES_ROOT, kCommandKey, TEXT(""));
    EXPECT_EQ(open.type, DWORD(REG_SZ));
    EXPECT_EQ(open.data, Bytes(command, true));

    // "Ext" is written last with its dot and terminator as a string, so the row typed without a
    // dot also reads back as ".txt".
    RegValue ext = Query(HKEY_CURRENT_USER, kSettings, TEXT("Ext"));
    EXPECT_EQ(ext.type, DWORD(REG_SZ));
    EXPECT_EQ(ext.data, Bytes(row.extension, true));
  }
}

TEST_F(SettingsPagesTest, AnEmptyExtensionStoresAnEmptyBinaryExtAndAssociatesNothing) {
  // The size of 10 is four letters and the terminator at two bytes each. The four Back keys in the
  // script erase exactly those letters.
  SetValue(TEXT("Ext"), REG_SZ, u".log", 10);
  // The field opens with the stored text; erased, Done keeps no extension.
  gwes::ScriptRun run = RunAssociations("key back 4\nkey soft1\n");
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(run.exitCode, 0);
  RegValue ext = Query(HKEY_CURRENT_USER, kSettings, TEXT("Ext"));
  // The value must exist and be empty. A missing value would also have no data, so the return code
  // is what tells that Done wrote it.
  EXPECT_EQ(ext.rc, ERROR_SUCCESS);
  EXPECT_EQ(ext.type, DWORD(REG_BINARY));
  EXPECT_TRUE(ext.data.empty());
  // With nothing typed Done ends after storing the text: neither the file type nor a key for the
  // former ".log" is made.
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, TEXT("Tarsil.Quillet.Files")));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, TEXT(".log")));
}

TEST_F(SettingsPagesTest, TheFieldOpensWithTheStoredExtensionAndCancelWritesNothing) {
  // The stored type tells which form "Ext" is in: a string with dot and terminator after a
  // finished association, or binary with the bare letters as typed. The field must show both
  // unchanged, and the last row covers a device with no value at all.
  const struct {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
    std::string shown;
  } rows[] = {
      {"the last association", REG_SZ, Bytes(u".log", true), ".log"},
      {"an extension stored as typed", REG_BINARY, Bytes(u"doc", false), "doc"},
      {"nothing stored", REG_NONE, {}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ForgetAssociations();
    if (row.type != REG_NONE) SetValue(TEXT("Ext"), row.type, row.data.data(), DWORD(row.data.size()));
    // The dump comes before the typing, so it shows the field as it opened. The typed "x" then
    // gives Cancel a change to discard, and the checks below would find it if it had been stored.
    gwes::ScriptRun run = RunAssociations("dump\ntype x\nkey soft2\n");
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.exitCode, 2);
    const std::vector<std::string> focus = Lines(run.transcript, "dump focus ");
    ASSERT_EQ(focus.size(), 1u);
    // The selection runs from 0 to the length of the text, for instance "sel=0,4" for ".log" and
    // "sel=0,0" for the empty field.
    EXPECT_EQ(focus[0], "dump focus class=\"EDIT\" id=1004 text=\"" + row.shown + "\" sel=0," +
                            std::to_string(row.shown.size()) + " mode=0")
        << "the field's text is selected, so typing replaces it";
    RegValue ext = Query(HKEY_CURRENT_USER, kSettings, TEXT("Ext"));
    if (row.type == REG_NONE) {
      EXPECT_NE(ext.rc, ERROR_SUCCESS);
    } else {
      EXPECT_EQ(ext.type, row.type);
      EXPECT_EQ(ext.data, row.data);
    }
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, TEXT("Tarsil.Quillet.Files")));
  }
}

// The command keeps the whole program path inside one pair of double quotes, also where the path has
// spaces or letters beyond the ANSI code page.
TEST_F(SettingsPagesTest, TheCommandLineQuotesTheWholeProgramPath) {
  for (const std::u16string path : {u"\\Program Files\\Tarsil Apps\\Quillet Mobile.exe",
                                    u"\\Program Files\\\u041a\u0432\u0438\u043b\u043b\u0435\u0442\\Quillet.exe"}) {
    SCOPED_TRACE(qrt::ToUtf8(path));
    // The folder is the path up to its last backslash. It is created before the program is
    // installed there.
    const std::u16string folder = path.substr(0, path.rfind(u'\\'));
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(qrt::InstallProgram(path, {}));
    // Confirms that the device now reports the new path; otherwise the command check below would
    // be comparing against a program that is not the running one.
    ASSERT_EQ(ModulePath(), path);
    gwes::ScriptRun run = RunAssociations("type txt\nkey soft1\n");
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.exitCode, 0);
    RegValue open = Query(HKEY_CLASSES_ROOT, kCommandKey, TEXT(""));
    EXPECT_EQ(open.type, DWORD(REG_SZ));
    EXPECT_EQ(open.data, Bytes(u"\"" + path + u"\" \"%1\"", true));
  }
}

// ---- registry failures ----

// Done's writes in order: 1 the settings key, 2 "Ext" as typed, 3 the extension's key, 4 the command's
// key, 5 the command (6 again without a value name when it failed), then the file type (the same
// way), then "Ext" with its dot. Each failure that matters has its message on the page, and what was
// written before it stays.
TEST_F(SettingsPagesTest, EachRegistryFailureShowsItsNumberedError) {
  // Here n is the registry write that fails first and count how many fail in a row. In {5, 1} the
  // command fails once and its second try succeeds, so there is no message. In {5, 2} both tries
  // fail and error 5 appears. With no failure before it, write 6 is the file type, and {6, 2}
  // fails both of its tries. Write 7 is then the last "Ext".
  const struct {
    int n, count;
    int error;  // 0: no message
    DWORD extType;  // what "Ext" holds afterwards; REG_NONE: nothing
  } rows[] = {
      {1, 1, 1, REG_NONE},   {2, 1, 0, REG_SZ},     {3, 1, 2, REG_BINARY}, {4, 1, 3, REG_BINARY},
      {5, 1, 0, REG_SZ},     {5, 2, 5, REG_BINARY}, {6, 1, 0, REG_SZ},     {6, 2, 6, REG_BINARY},
      {7, 1, 7, REG_BINARY},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("write " + std::to_string(row.n) + " failing " + std::to_string(row.count) + " time(s)");
    ForgetAssociations();
    qrt::ClearMessageBoxLog();
    bool armed = false;
    // Armed once the page is up, so that its opening read is not counted.
    auto arm = [&](size_t) {
      // The callback runs at every idle moment. Without this flag the fault would be set again
      // after each key and its count would start over.
      if (armed) return;
      armed = true;
      qrt::FailNth(qrt::Fault::Registry, row.n, ERROR_DISK_FULL, row.count);
    };
    gwes::ScriptRun run = RunAssociations("type txt\nanswer OK\nkey soft1\n", arm);
    // The checks below read the registry themselves, so the fault must be gone before them.
    qrt::ClearFaults();
    ASSERT_TRUE(run.ok) << run.error;
    // An error ends the run with 2, the same code as Cancel. Write 2 or a failed first try has no
    // message and still ends with 0.
    EXPECT_EQ(run.exitCode, row.error ? 2 : 0);
    std::vector<std::string> boxes = Lines(run.transcript, "msgbox ");
    if (row.error) {
      EXPECT_EQ(boxes, std::vector<std::string>{ErrorBox(row.error)});
      ASSERT_EQ(qrt::MessageBoxLog().size(), 1u);
      EXPECT_NE(qrt::MessageBoxLog()[0].owner, nullptr) << "the page owns its message";
      EXPECT_EQ(qrt::MessageBoxLog()[0].type, UINT(MB_OK | MB_ICONERROR));
    } else {
      EXPECT_TRUE(boxes.empty());
      // A failure without a message must not cost the association: the extension still names the
      // file type.
      EXPECT_EQ(Query(HKEY_CLASSES_ROOT, TEXT(".txt"), TEXT("")).data, Bytes(u"Tarsil.Quillet.Files", true));
    }
    RegValue ext = Query(HKEY_CURRENT_USER, kSettings, TEXT("Ext"));
    if (row.extType == REG_NONE) {
      EXPECT_NE(ext.rc, ERROR_SUCCESS);
    } else {
      EXPECT_EQ(ext.type, row.extType);
      // A finished Done leaves ".txt" with its terminator, 10 bytes. One stopped by an error
      // leaves the text as typed, "txt" in 6 bytes without a terminator.
      EXPECT_EQ(ext.data, Bytes(row.extType == REG_SZ ? u".txt" : u"txt", row.extType == REG_SZ));
    }
  }
}

// The settings key's path is built anew for each use; when that fails the key counts as not opened,
// and nothing lands in HKEY_CURRENT_USER itself.
TEST_F(SettingsPagesTest, NoMemoryForTheSettingsPathIsTheFirstError) {
  bool armed = false;
  auto arm = [&](size_t steps) {
    // One step begun means the typing is under way or done and Done has not been pressed. Set
    // earlier, the fault could be used up by an allocation of the page's opening or of the typing.
    if (steps != 1 || armed) return;
    armed = true;
    qrt::FailNth(qrt::Fault::Alloc, 1, 0);
  };
  gwes::ScriptRun run = RunAssociations("type txt\nanswer OK\nkey soft1\n", arm);
  // The count is taken before the faults are cleared, and the check on it below shows that an
  // allocation was really attempted after the fault was set.
  const int allocations = qrt::FaultCalls(qrt::Fault::Alloc);
  qrt::ClearFaults();
  ASSERT_TRUE(run.ok) << run.error;
  ASSERT_GE(allocations, 1);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(Lines(run.transcript, "msgbox "), std::vector<std::string>{ErrorBox(1)});
  // An empty path opens the root key itself, so this looks for an "Ext" written directly into
  // HKEY_CURRENT_USER.
  EXPECT_NE(Query(HKEY_CURRENT_USER, TEXT(""), TEXT("Ext")).rc, ERROR_SUCCESS);
  EXPECT_NE(Query(HKEY_CURRENT_USER, kSettings, TEXT("Ext")).rc, ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, TEXT(".txt")));
}

// A backslash would turn the extension into a path of keys and put the association one key too deep;
// the text names no extension key instead.
TEST_F(SettingsPagesTest, AnExtensionWithABackslashIsRefused) {
  ForgetAssociations();
  gwes::ScriptRun run = RunAssociations("type a\\b\nanswer OK\nkey soft1\n");
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(run.exitCode, 2);
  // Error 2 belongs to the extension's key, the third write. The text as typed was written before
  // it, so "Ext" keeps the three letters in binary form while no key of the association exists.
  EXPECT_EQ(Lines(run.transcript, "msgbox "), std::vector<std::string>{ErrorBox(2)});
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, TEXT(".a")));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, TEXT("Tarsil.Quillet.Files")));
  EXPECT_EQ(Query(HKEY_CURRENT_USER, kSettings, TEXT("Ext")).data, Bytes(u"a\\b", false));
}

// ---- General Settings ----

AppSettings Settings(int input, int margin, int name, int size, bool card) {
  // Starts from the current record, so whatever the five arguments do not cover keeps its present
  // value.
  AppSettings s = g_settings;
  s.defaultInputMethod = input;
  s.leftMarginSize = margin;
  s.showTitleName = name;
  s.showTitleTextInfo = size;
  s.storageCardIsDefault = card;
  return s;
}

// Turns the five fields into one line of text, so a failed comparison names the field that
// differs. Other members of the record are not compared.
std::string Fields(const AppSettings& s) {
  return "input " + std::to_string(s.defaultInputMethod) + " margin " + std::to_string(s.leftMarginSize) +
         " name " + std::to_string(s.showTitleName) + " size " + std::to_string(s.showTitleTextInfo) + " card " +
         std::to_string(int(s.storageCardIsDefault));
}

TEST_F(SettingsPagesTest, GeneralSettingsTakesAllFiveFieldsOnDoneOnly) {
  // The page opens on the input spinner; Down goes to the margin, then to the three switches. Both
  // spinners wrap: Left from input 0 gives 3, and Left from margin 0 gives 5, the last item. A
  // margin of 7 has no item and survives an untouched Done, but an input method of 9 is stored as
  // 3. In the whole list the first left soft key takes the item and the second one is Done.
  const struct {
    const char* name;
    AppSettings before;
    std::string keys;
    int result;
    AppSettings after;
  } rows[] = {
      {"Text and margin 3", Settings(0, 2, 1, 0, true), "key left\nkey down\nkey right\nkey soft1\n", 0,
       Settings(3, 3, 1, 0, true)},
      {"the three switches", Settings(1, 0, 1, 0, true),
       "key down 2\nkey action\nkey down\nkey action\nkey down\nkey action\nkey soft1\n", 0,
       Settings(1, 0, 0, 1, false)},
      {"a margin outside the list is kept", Settings(2, 7, 0, 1, false), "key soft1\n", 0,
       Settings(2, 7, 0, 1, false)},
      {"an unknown input method shows and stores Text", Settings(9, 5, 1, 1, true), "key soft1\n", 0,
       Settings(3, 5, 1, 1, true)},
      {"the last margin and the first input method, wrapping", Settings(2, 0, 1, 0, true),
       "key right\nkey down\nkey left\nkey soft1\n", 0, Settings(3, 5, 1, 0, true)},
      {"the action key opens the whole list; action takes the item", Settings(0, 2, 1, 0, true),
       "key action\nkey down 2\nkey action\nkey soft1\n", 0, Settings(2, 2, 1, 0, true)},
      {"the left soft key takes it too", Settings(0, 2, 1, 0, true), "key action\nkey up\nkey soft1\nkey soft1\n", 0,
       Settings(3, 2, 1, 0, true)},
      {"Back leaves the whole list as it was", Settings(0, 2, 1, 0, true),
       "key down\nkey action\nkey down\nkey back\nkey soft1\n", 0, Settings(0, 2, 1, 0, true)},
      {"a margin outside the list, chosen from the whole list", Settings(0, 7, 1, 0, true),
       "key down\nkey action\nkey action\nkey soft1\n", 0, Settings(0, 0, 1, 0, true)},
      {"Cancel keeps everything", Settings(0, 2, 1, 0, true), "key left\nkey down\nkey right\nkey soft2\n", 2,
       Settings(0, 2, 1, 0, true)},
      {"Back keeps everything", Settings(0, 2, 1, 0, true), "key left\nkey back\n", 2, Settings(0, 2, 1, 0, true)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    g_settings = row.before;
    gwes::ScriptRun run = RunPage(IDD_GENERAL_SETTINGS, GeneralSettingsDialog, row.keys);
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.exitCode, row.result);
    EXPECT_EQ(Fields(g_settings), Fields(row.after));
  }
  // The page changes only the record: the settings reach the registry at Exit.
  EXPECT_NE(Query(HKEY_CURRENT_USER, kSettings, TEXT("LeftMarginSize")).rc, ERROR_SUCCESS);
  EXPECT_NE(Query(HKEY_CURRENT_USER, kSettings, TEXT("DefaultInputMethod")).rc, ERROR_SUCCESS);
}

TEST_F(SettingsPagesTest, TheSpinnersShowTheStoredValues) {
  // Margins have the items 0 to 5. For 7 and -1 the spinner shows no item at all rather than the
  // nearest one, which lets Done recognise that nothing was chosen.
  const struct {
    int input, margin;
    const char* inputItem;
    const char* marginItem;
  } rows[] = {
      {0, 0, "Spell (Multi-tap)", "0"}, {1, 5, "Amibiguous (T9)", "5"}, {2, 3, "Number (123)", "3"},
      {3, 7, "Text (abc)", ""},         {3, -1, "Text (abc)", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.input) + " " + std::to_string(row.margin));
    g_settings = Settings(row.input, row.margin, 1, 0, true);
    gwes::ScriptRun run = RunPage(IDD_GENERAL_SETTINGS, GeneralSettingsDialog, "dump\nkey soft2\n");
    ASSERT_TRUE(run.ok) << run.error;
    std::vector<std::string> dump = Lines(run.transcript, "dump ");
    // Looks for a piece of a line, since a dumped control line starts with words that are not part
    // of what is checked here.
    auto has = [&](const std::string& piece) {
      for (const std::string& line : dump)
        if (line.find(piece) != std::string::npos) return true;
      return false;
    };
    // The input spinner has the focus when the page opens, so its item is read from the focus line
    // and the margin's from its control line.
    EXPECT_TRUE(has(std::string("dump focus class=\"LISTBOX\" id=1026 text=\"\" item=\"") + row.inputItem + "\""))
        << testing::PrintToString(dump);
    EXPECT_TRUE(has(std::string("id=1025 class=\"LISTBOX\" text=\"\" visible=1 enabled=1 item=\"") + row.marginItem +
                    "\""))
        << testing::PrintToString(dump);
  }
}

// The action key opens a spinner as a page of its own, titled by the spinner's up-down, under the soft
// keys the screen still shows (which act on it); Back returns to the settings.
TEST_F(SettingsPagesTest, TheWholeListIsAPageTitledByItsSpinner) {
  g_settings = Settings(1, 4, 1, 0, true);
  gwes::ScriptRun run =
      RunPage(IDD_GENERAL_SETTINGS, GeneralSettingsDialog, "key down\nkey action\ndump\nkey back\ndump\nkey soft2\n");
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(run.exitCode, 2);
  const std::vector<std::string> want = {
      "dump screen title=\"Margin Size\" soft1=\"Done\" soft2=\"Cancel\"",
      "dump window class=\"Dialog\" text=\"Margin Size\"",
      "dump focus class=\"LISTBOX\" id=100 text=\"\" item=\"4\"",
      "dump control id=100 class=\"LISTBOX\" text=\"\" visible=1 enabled=1 item=\"4\"",
      "dump screen title=\"General Settings\" soft1=\"Done\" soft2=\"Cancel\"",
      "dump window class=\"Dialog\" text=\"General Settings\"",
      "dump focus class=\"LISTBOX\" id=1025 text=\"\" item=\"4\"",
  };
  std::vector<std::string> dump = Lines(run.transcript, "dump ");
  // Stops the test before the iterators below could run past the end of a short dump.
  ASSERT_GE(dump.size(), 7u);
  // The first dump is the whole list, whose page has a single control, so it takes exactly four
  // lines. The second begins at the fifth, and only its screen, window and focus lines are
  // compared.
  EXPECT_EQ(std::vector<std::string>(dump.begin(), dump.begin() + 4), std::vector<std::string>(want.begin(), want.begin() + 4));
  EXPECT_EQ(std::vector<std::string>(dump.begin() + 4, dump.begin() + 7), std::vector<std::string>(want.begin() + 4, want.end()));
}

TEST_F(SettingsPagesTest, OnATouchScreenTheTitleSwitchesAreOffAndDisabled) {
  // The device profile is changed before the run, so the page is created as on a touch screen. The
  // record is set with both title switches on, which lets the test see them being turned off.
  ASSERT_TRUE(qrt::UseDevice(device.root(), "pocketpc"));
  g_settings = Settings(1, 2, 1, 1, true);
  // The starting values are the opposite of what is expected, or impossible as in the case of -1.
  // The checks cannot pass unless the callback really read the controls.
  DWORD marginStyle = 0, inputStyle = 0;
  bool nameEnabled = true, sizeEnabled = true;
  LRESULT nameChecked = -1, sizeChecked = -1;
  auto look = [&](size_t steps) {
    // A style of 0 doubles as the sign that nothing was read yet; a visible control never has it.
    if (steps != 0 || marginStyle) return;
    HWND dialog = GetForegroundWindow();
    marginStyle = static_cast<DWORD>(GetWindowLongW(GetDlgItem(dialog, IDC_SETTINGS_MARGIN), GWL_STYLE));
    inputStyle = static_cast<DWORD>(GetWindowLongW(GetDlgItem(dialog, IDC_SETTINGS_INPUT), GWL_STYLE));
    nameEnabled = IsWindowEnabled(GetDlgItem(dialog, IDC_SETTINGS_TITLE_NAME));
    sizeEnabled = IsWindowEnabled(GetDlgItem(dialog, IDC_SETTINGS_TITLE_SIZE));
    nameChecked = SendDlgItemMessageW(dialog, IDC_SETTINGS_TITLE_NAME, BM_GETCHECK, 0, 0);
    sizeChecked = SendDlgItemMessageW(dialog, IDC_SETTINGS_TITLE_SIZE, BM_GETCHECK, 0, 0);
  };
  gwes::ScriptRun run = RunPage(IDD_GENERAL_SETTINGS, GeneralSettingsDialog, "key soft1\n", look);
  ASSERT_TRUE(run.ok) << run.error;
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_FALSE(nameEnabled);
  EXPECT_FALSE(sizeEnabled);
  EXPECT_EQ(nameChecked, BST_UNCHECKED);
  EXPECT_EQ(sizeChecked, BST_UNCHECKED);
  EXPECT_TRUE(marginStyle & WS_BORDER);
  EXPECT_TRUE(inputStyle & WS_BORDER);
  // Done stores the switches as the page shows them: both title fields go from 1 to 0, while input
  // method, margin and storage card stay.
  EXPECT_EQ(Fields(g_settings), Fields(Settings(1, 2, 0, 0, true)));
}

// ---- the pages' controls and Help ----

struct Control {
  int id;
  std::string cls;
  std::string text;
  DWORD style;
  // Compares every member, so comparing two lists checks id, class, text and style of each control
  // as well as their order.
  bool operator==(const Control&) const = default;
};
// Lets the test framework print a control readably on failure. Hexadecimal is only for the style
// and is switched back, so the next id on the same stream is decimal again.
std::ostream& operator<<(std::ostream& os, const Control& c) {
  return os << c.id << " " << c.cls << " \"" << c.text << "\" " << std::hex << c.style << std::dec;
}

// Walks the dialog's direct children from the first to the last sibling. Class and text are cut at
// 63 letters, which is enough for the texts expected here.
std::vector<Control> Children(HWND dialog) {
  std::vector<Control> out;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    WCHAR cls[64] = {}, text[64] = {};
    GetClassNameW(c, cls, 64);
    GetWindowTextW(c, text, 64);
    out.push_back({GetDlgCtrlID(c), qrt::ToUtf8(cls), qrt::ToUtf8(text), static_cast<DWORD>(GetWindowLongW(c, GWL_STYLE))});
  }
  return out;
}

TEST_F(SettingsPagesTest, ThePagesHoldTheirControlsAndAnswerHelp) {
  // The controls are listed in the order in which the walk over the page's children meets them.
  // The anchor is the place in the help page that WM_HELP must open for that page.
  const struct {
    UINT page;
    DLGPROC procedure;
    const char* title;
    const char* anchor;
    std::vector<Control> controls;
  } rows[] = {
      {IDD_GENERAL_SETTINGS, GeneralSettingsDialog, "General Settings", "#settings",
       {{0xFFFF, "STATIC", "Default Input Method:", 0x50020000},
        {1026, "LISTBOX", "", 0x50210101},
        {0xFFFF, "msctls_updown32", "Input Method", 0x50000277},
        {0xFFFF, "STATIC", "Left Margin Indent:", 0x50020000},
        {1025, "LISTBOX", "", 0x50210101},
        {0xFFFF, "msctls_updown32", "Margin Size", 0x50000277},
        {1033, "BUTTON", "Storage Card is Default", 0x50010003},
        {1023, "BUTTON", "Show Filename as Title", 0x50010003},
        {1022, "BUTTON", "Show Size With Title", 0x50010003}}},
      {IDD_FILE_ASSOCIATIONS, FileAssociationsDialog, "File Associations", "#associate",
       {{0xFFFF, "STATIC", "Associate Quillet Mobile", 0x50020000},
        {0xFFFF, "STATIC", "With the Extension:", 0x50020000},
        {1004, "EDIT", "", 0x50810080}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.title);
    std::vector<Control> controls;
    std::string title;
    auto look = [&](size_t steps) {
      // The callback may come more than once before the first step. A filled list stops it,
      // because a second WM_HELP would add another start line and the count below expects one.
      if (steps != 0 || !controls.empty()) return;
      HWND dialog = GetForegroundWindow();
      controls = Children(dialog);
      WCHAR text[64] = {};
      GetWindowTextW(dialog, text, 64);
      title = qrt::ToUtf8(text);
      // Sent while the page is waiting, as the Help key would reach it. The browser it starts
      // appears in the transcript as a start line.
      SendMessageW(dialog, WM_HELP, 0, 0);
    };
    gwes::ScriptRun run = RunPage(row.page, row.procedure, "dump\nkey soft2\n", look);
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(title, row.title);
    EXPECT_EQ(controls, row.controls);
    std::vector<std::string> screen = Lines(run.transcript, "dump screen ");
    ASSERT_EQ(screen.size(), 1u);
    EXPECT_EQ(screen[0], std::string("dump screen title=\"") + row.title + "\" soft1=\"Done\" soft2=\"Cancel\"");
    std::vector<std::string> starts = Lines(run.transcript, "start ");
    ASSERT_EQ(starts.size(), 1u);
    // Only the program is compared here, as the folder of the help page does not matter to this
    // test.
    EXPECT_EQ(starts[0].rfind("start program=\"\\\\Windows\\\\iexplore.exe\" args=", 0), 0u) << starts[0];
    // The closing quote is part of the search, so the anchor must be the very end of the argument
    // and not just the beginning of a longer one.
    EXPECT_NE(starts[0].find(std::string(row.anchor) + "\""), std::string::npos) << starts[0];
  }
}

// Without its soft-key bar neither page can be used: it ends at once with -1 and changes nothing.
HINSTANCE g_barModule = nullptr;

// The page's template is loaded from the real module first, and only then is g_hInstance changed.
// The dialog is created straight from that template, so the page itself comes up and just the
// search for its soft-key bar fails.
int WINAPI NoBarMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  INITCOMMONCONTROLSEX classes{8, ICC_UPDOWN_CLASS};
  InitCommonControlsEx(&classes);
  HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(g_page), RT_DIALOG);
  auto* page = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(instance, found)));
  g_hInstance = g_barModule;  // where the bars are looked for
  return static_cast<int>(DialogBoxIndirectParamW(instance, page, nullptr, g_procedure, 0));
}

TEST_F(SettingsPagesTest, APageWithoutItsBarEndsAtOnce) {
  g_barModule = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(0x5150));  // no module: no resources
  g_settings = Settings(1, 2, 1, 0, true);
  for (const auto& [page, procedure] : {std::pair{UINT(IDD_GENERAL_SETTINGS), &GeneralSettingsDialog},
                                        std::pair{UINT(IDD_FILE_ASSOCIATIONS), &FileAssociationsDialog}}) {
    SCOPED_TRACE(page);
    g_page = page;
    g_procedure = procedure;
    // The keys would type an extension and press Done if the page stayed open. The checks after
    // the loop would then find "Ext" or the file type in the registry.
    gwes::ScriptRun run = gwes::RunScript("type txt\nkey soft1\n", "", u"", NoBarMain);
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.exitCode, -1);
  }
  // The record must be as it was set before the loop, which shows that General Settings took over
  // none of its controls on the way out.
  EXPECT_EQ(Fields(g_settings), Fields(Settings(1, 2, 1, 0, true)));
  EXPECT_NE(Query(HKEY_CURRENT_USER, kSettings, TEXT("Ext")).rc, ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, TEXT("Tarsil.Quillet.Files")));
}

// ---- the Settings command ----

// Done with Text and margin 3: the editor moves 3 pixels in and takes the input mode at once; nothing
// of it is in the registry before Exit.
TEST_F(SettingsPagesTest, TheSettingsCommandMovesTheEditorAndSetsItsInputMode) {
  RECT editor{}, main{};
  LRESULT mode = -1;
  bool looked = false;
  auto look = [&](size_t steps) {
    // Seven steps begun means that Done, the seventh line of the script, has been sent. The "wait
    // 1" after it gives the program an idle moment in which the changed editor can be measured.
    if (steps != 7 || looked) return;
    looked = true;
    GetWindowRect(g_hwndEditor, &editor);
    GetWindowRect(g_hwndMain, &main);
    mode = SendMessageW(g_hwndEditor, EM_GETINPUTMODE, 0, 0);
  };
  // The first three keys open the Settings page through the menu. Left then wraps the input method
  // to 3, Down goes to the margin and Right raises it to 3.
  gwes::ScriptRun run = gwes::RunScript("key soft2\nkey 5\nkey 3\nkey left\nkey down\nkey right\nkey soft1\nwait 1\n",
                                        "", u"", QuilletWinMain, look);
  ASSERT_TRUE(run.ok) << run.error;
  ASSERT_TRUE(looked);
  EXPECT_EQ(editor.left - main.left, 3);
  EXPECT_EQ(editor.top - main.top, 0);
  // The editor gives up as much width as it moved: its width is the main window's right edge less
  // the 3 pixels of the margin.
  EXPECT_EQ(editor.right - editor.left, main.right - 3);
  EXPECT_EQ(editor.bottom - editor.top,
            main.bottom - 4 * GetSystemMetrics(SM_CYBORDER) - GetSystemMetrics(SM_CYMENU));
  // The editor reports the same number that the record holds for the input method, here 3 for
  // Text.
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(g_settings.leftMarginSize, 3);
  EXPECT_EQ(g_settings.defaultInputMethod, 3);
  EXPECT_NE(Query(HKEY_CURRENT_USER, kSettings, TEXT("LeftMarginSize")).rc, ERROR_SUCCESS);
}

}  // namespace
