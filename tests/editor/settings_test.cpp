// The settings store against a real device registry: start-up load, the Exit-time save, the font
// key's rules and what each value looks like in the registry.
#include <cstring>

#include "faultloop.h"
#include "fixture.h"
#include "mystring.h"

using namespace edtest;

namespace {

// Checks the settings store from both sides: what its load and save functions do to g_settings,
// and which bytes they leave in the registry. Tests typically put values in the registry or the
// record, call the store, then compare through Query or the record's fields. SaveAsExit followed
// by Restart makes a full round trip, since Restart resets the record but leaves the registry
// alone. Dword and Utf16Bytes build the expected raw data, low byte first.
std::vector<BYTE> Dword(DWORD v) {
  return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
}

// The terminator is part of the expected data, so empty text gives two zero bytes and u"Tahoma"
// gives 14.
std::vector<BYTE> Utf16Bytes(const std::u16string& text) {
  std::vector<BYTE> out;
  for (char16_t c : text) out.push_back(BYTE(c)), out.push_back(BYTE(c >> 8));
  out.push_back(0), out.push_back(0);
  return out;
}

// What the Exit command saves, in its order (the recent list is not part of this store).
void SaveAsExit() {
  // SaveFont reports success as 1, while the other two saves report it as 0. Word wrap is
  // deliberately absent, and later tests rely on this function leaving the Wrap value alone.
  EXPECT_EQ(SaveFont(FontKey, &g_settings.displayFont), 1);
  EXPECT_EQ(SaveGeneralSettings(), 0);
  EXPECT_EQ(SaveInputMethod(), 0);
}

// A new process: the record at its initial values, then the start-up load.
void Restart() {
  // Without this reset, a value left in memory could pass for one read back from the registry.
  g_settings = InitialSettings();
  EXPECT_EQ(LoadSettings(), 0);
}

void SetFace(LOGFONTW& font, const std::u16string& face) {
  // Old characters behind a shorter new name would make SameFont fail, so the whole field is
  // cleared first. A face of 32 characters or more fills it and leaves no terminator.
  std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
  std::memcpy(font.lfFaceName, face.data(), std::min<size_t>(face.size(), LF_FACESIZE) * sizeof(WCHAR));
}

class SettingsTest : public EditorTest {};

TEST_F(SettingsTest, RecordStartsWithItsInitialValues) {
  const AppSettings& s = InitialSettings();
  // This differs from the 0 that a load gives when nothing is stored, which lets other tests tell
  // whether the input method has been loaded yet.
  EXPECT_EQ(s.defaultInputMethod, 3);
  EXPECT_EQ(s.showTitleName, 1);
  EXPECT_EQ(s.showTitleTextInfo, 0);
  EXPECT_TRUE(s.storageCardIsDefault);
  EXPECT_EQ(s.wordWrap, 0);
  EXPECT_EQ(s.leftMarginSize, 0);
  EXPECT_TRUE(SameFont(s.displayFont, LOGFONTW{}));
  EXPECT_EQ(std::u16string(FontKey), u"Software\\Tarsil\\Quillet\\3.0\\Font");
}

TEST_F(SettingsTest, FirstStartCreatesTheKeyAndTakesTheDefaults) {
  // The defaults below only mean something if the device starts without the key.
  ASSERT_FALSE(KeyExists(SettingsPath()));
  EXPECT_EQ(LoadSettings(), 0);

  EXPECT_TRUE(KeyExists(TEXT("Software\\Tarsil\\Quillet\\3.0")));
  EXPECT_FALSE(KeyExists(FontKey)) << "loading must never create the font key";
  // Three fields move away from their initial values here: the input method from 3 to 0, the left
  // margin from 0 to 2 and word wrap from 0 to 1.
  EXPECT_EQ(g_settings.defaultInputMethod, 0);
  EXPECT_EQ(g_settings.showTitleName, 1);
  EXPECT_EQ(g_settings.showTitleTextInfo, 0);
  EXPECT_TRUE(g_settings.storageCardIsDefault);
  EXPECT_EQ(g_settings.leftMarginSize, 2);
  EXPECT_EQ(g_settings.wordWrap, 1);
  EXPECT_TRUE(SameFont(g_settings.displayFont, LOGFONTW{})) << "no font key: the platform's default font";

  // The hooks run in their place in the sequence: the recent list after word wrap and before the input
  // mode, the menu after the input mode, the title last.
  const auto& log = HookLog();
  // Each entry holds a copy of the record from the moment of the call. In the first, word wrap is
  // already 1 but the input method is still the initial 3, which places the hook between those two
  // loads.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].name, "LoadRecentList");
  EXPECT_EQ(log[0].settings.wordWrap, 1);
  EXPECT_EQ(log[0].settings.defaultInputMethod, 3);
  EXPECT_EQ(log[1].name, "RebuildRecentMenu");
  EXPECT_EQ(log[1].settings.defaultInputMethod, 0);
  EXPECT_EQ(log[2].name, "UpdateTitle");
}

TEST_F(SettingsTest, ExitWritesEveryValueWithItsTypeAndWidth) {
  // The general settings and input method all differ from what a load gives for missing values, so
  // a write that got lost would also show after the restart.
  g_settings.defaultInputMethod = 2;
  g_settings.showTitleName = 0;
  g_settings.showTitleTextInfo = 1;
  g_settings.storageCardIsDefault = FALSE;
  g_settings.leftMarginSize = 4;
  g_settings.wordWrap = 1;  // written only when the editor control is created, not at Exit
  LOGFONTW& f = g_settings.displayFont;
  f.lfHeight = -17, f.lfWeight = 700, f.lfItalic = 1, f.lfUnderline = 1, f.lfQuality = 6;
  f.lfStrikeOut = 1, f.lfCharSet = 2;  // not part of the stored font
  SetFace(f, u"Tahoma");
  SaveAsExit();

  struct Row {
    LPCWSTR key;
    LPCWSTR name;
    DWORD type;
    std::vector<BYTE> data;
  };
  const LPCWSTR set = TEXT("Software\\Tarsil\\Quillet\\3.0");
  // Signed heights are stored as their 32-bit pattern: -17 becomes 0xFFFFFFEF, so the bytes are EF
  // FF FF FF. The one-byte font flags are widened to four bytes.
  const Row rows[] = {
      {set, TEXT("ShowTitleTextInfo"), REG_DWORD, Dword(1)},
      {set, TEXT("ShowTitleName"), REG_DWORD, Dword(0)},
      {set, TEXT("StorageCard"), REG_DWORD, Dword(0)},
      {set, TEXT("LeftMarginSize"), REG_DWORD, Dword(4)},
      {set, TEXT("DefaultInputMethod"), REG_DWORD, Dword(2)},
      {FontKey, TEXT("Typeface"), REG_SZ, Utf16Bytes(u"Tahoma")},
      {FontKey, TEXT("Height"), REG_DWORD, Dword(DWORD(-17))},
      {FontKey, TEXT("Weight"), REG_DWORD, Dword(700)},
      {FontKey, TEXT("Italic"), REG_DWORD, Dword(1)},
      {FontKey, TEXT("Underline"), REG_DWORD, Dword(1)},
      {FontKey, TEXT("ClearType"), REG_DWORD, Dword(6)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(qrt::ToUtf8(row.name));
    RegValue v = Query(row.key, row.name);
    ASSERT_EQ(v.rc, ERROR_SUCCESS);
    EXPECT_EQ(v.type, row.type);
    EXPECT_EQ(v.data, row.data);
  }
  // Word wrap is 1 in the record, yet the Exit-time save must not have created its value.
  EXPECT_EQ(Query(set, TEXT("Wrap")).rc, ERROR_FILE_NOT_FOUND);

  // The next start reads all of it back; the fields the key does not hold start from zero.
  Restart();
  EXPECT_EQ(g_settings.defaultInputMethod, 2);
  EXPECT_EQ(g_settings.showTitleName, 0);
  EXPECT_EQ(g_settings.showTitleTextInfo, 1);
  EXPECT_FALSE(g_settings.storageCardIsDefault);
  EXPECT_EQ(g_settings.leftMarginSize, 4);
  // Strikeout and character set were 1 and 2 when saved but stay zero here, because the key has no
  // values for them.
  LOGFONTW expected = {};
  expected.lfHeight = -17, expected.lfWeight = 700, expected.lfItalic = 1, expected.lfUnderline = 1;
  expected.lfQuality = 6;
  SetFace(expected, u"Tahoma");
  EXPECT_TRUE(SameFont(g_settings.displayFont, expected));
}

// Each registry write of the Exit-time save fails in turn: single failed writes are ignored, as the
// store does, but every value then holds either what it held before or its new value, never
// anything else; a save with no failure holds every new value.
TEST_F(SettingsTest, FailingWriteAtExitLeavesEachValueOldOrNew) {
  const LPCWSTR set = TEXT("Software\\Tarsil\\Quillet\\3.0");
  struct Row {
    LPCWSTR key;
    LPCWSTR name;
    std::vector<BYTE> before, after;
  };
  // Before and after differ in every row, so the stored bytes always tell which of the two saves
  // they came from. These pairs must match what the record lambda below sets.
  const Row rows[] = {
      {set, TEXT("ShowTitleTextInfo"), Dword(0), Dword(1)},
      {set, TEXT("ShowTitleName"), Dword(1), Dword(0)},
      {set, TEXT("StorageCard"), Dword(1), Dword(0)},
      {set, TEXT("LeftMarginSize"), Dword(2), Dword(4)},
      {set, TEXT("DefaultInputMethod"), Dword(0), Dword(2)},
      {FontKey, TEXT("Typeface"), Utf16Bytes(u"Old"), Utf16Bytes(u"Tahoma")},
      {FontKey, TEXT("Height"), Dword(DWORD(-11)), Dword(DWORD(-17))},
      {FontKey, TEXT("Weight"), Dword(400), Dword(700)},
      {FontKey, TEXT("Italic"), Dword(0), Dword(1)},
      {FontKey, TEXT("Underline"), Dword(0), Dword(1)},
      {FontKey, TEXT("ClearType"), Dword(0), Dword(6)},
  };
  // Fills only the record in memory: false gives the before column and true the after column.
  // Nothing reaches the registry until a save runs.
  auto record = [](bool fresh) {
    g_settings = InitialSettings();
    g_settings.showTitleTextInfo = fresh, g_settings.showTitleName = !fresh, g_settings.storageCardIsDefault = !fresh;
    g_settings.leftMarginSize = fresh ? 4 : 2, g_settings.defaultInputMethod = fresh ? 2 : 0;
    LOGFONTW& f = g_settings.displayFont;
    f.lfHeight = fresh ? -17 : -11, f.lfWeight = fresh ? 700 : 400, f.lfItalic = fresh, f.lfUnderline = fresh;
    f.lfQuality = fresh ? 6 : 0;
    SetFace(f, fresh ? u"Tahoma" : u"Old");
  };
  qtest::RunFaultLoop({.kind = qrt::Fault::Registry,
                       .error = ERROR_DISK_FULL,
                       .prepare =
                           [&] {
                             // The old values must be saved before the new ones enter the record.
                             // Every run then starts with a complete old set in the registry and a
                             // complete new set waiting to be written.
                             record(false);
                             SaveAsExit();
                             record(true);
                           },
                       .operation =
                           [&] {
                             // The same saves as SaveAsExit, but without its checks on the return
                             // values, because here a registry call may fail. The check step
                             // judges the result by the stored values instead.
                             SaveFont(FontKey, &g_settings.displayFont);
                             SaveGeneralSettings();
                             SaveInputMethod();
                           },
                       .check =
                           [&](const qtest::FaultRun& run) {
                             int old = 0;
                             for (const Row& row : rows) {
                               RegValue v = Query(row.key, row.name);
                               EXPECT_EQ(v.rc, ERROR_SUCCESS) << qrt::ToUtf8(row.name);
                               EXPECT_TRUE(v.data == row.before || v.data == row.after) << qrt::ToUtf8(row.name);
                               old += v.data == row.before;
                             }
                             // A faulted run must leave at least one old value, and a run without
                             // a fault none. If only the Height write fails, Height still reads
                             // -11, the other ten rows are new and old is 1.
                             EXPECT_EQ(old > 0, run.faulted);
                           }});
}

TEST_F(SettingsTest, AfterTheFirstExitTheStoredZeroFontIsKept) {
  EXPECT_EQ(LoadSettings(), 0);
  // The first load found no font key and left the font zeroed, so this save stores an empty
  // typeface and a Height of 0.
  SaveAsExit();
  RegValue face = Query(FontKey, TEXT("Typeface"));
  EXPECT_EQ(face.type, DWORD(REG_SZ));
  EXPECT_EQ(face.data, Utf16Bytes(u""));
  EXPECT_EQ(Query(FontKey, TEXT("Height")).data, Dword(0));

  // Height now exists, so its 0 counts as a stored choice and the built-in font does not step in.
  // Wrap was never written, so word wrap still comes from its default of 1.
  Restart();
  EXPECT_TRUE(SameFont(g_settings.displayFont, LOGFONTW{})) << "a readable Height 0 is not replaced";
  EXPECT_EQ(g_settings.wordWrap, 1);
  EXPECT_EQ(g_settings.leftMarginSize, 2);
}

TEST_F(SettingsTest, FontKeyWithoutHeightGivesTheBuiltInFont) {
  SetText(FontKey, TEXT("Typeface"), u"Courier");
  SetDword(FontKey, TEXT("Weight"), 300);
  SetDword(FontKey, TEXT("Italic"), 1);
  LOGFONTW font = {};
  // The width is not among the values set above, so its disappearance shows that the whole record
  // is replaced and not just the stored fields.
  font.lfWidth = 5;
  EXPECT_EQ(LoadFont(FontKey, &font), 1);
  LOGFONTW builtIn = {};
  EXPECT_EQ(DefaultFont(&builtIn), 1);
  EXPECT_TRUE(SameFont(font, builtIn)) << "what the other values stored is replaced as well";
  EXPECT_EQ(font.lfFaceName[0], 0);
}

TEST_F(SettingsTest, StoredValuesOutsideTheDialogsChoices) {
  // The card setting is reduced to a truth value, so 5 loads as true and is saved back as 1. The
  // margin is not limited, so 9 survives both the load and the save.
  SetDword(SettingsPath(), TEXT("StorageCard"), 5);
  SetDword(SettingsPath(), TEXT("LeftMarginSize"), 9);
  SetDword(SettingsPath(), TEXT("ShowTitleName"), 0);
  EXPECT_EQ(LoadGeneralSettings(), 0);
  EXPECT_TRUE(g_settings.storageCardIsDefault);
  EXPECT_EQ(g_settings.leftMarginSize, 9);
  EXPECT_EQ(g_settings.showTitleName, 0);
  EXPECT_EQ(g_settings.showTitleTextInfo, 0);  // missing

  EXPECT_EQ(SaveGeneralSettings(), 0);
  EXPECT_EQ(Query(SettingsPath(), TEXT("StorageCard")).data, Dword(1));
  EXPECT_EQ(Query(SettingsPath(), TEXT("LeftMarginSize")).data, Dword(9));
}

TEST_F(SettingsTest, UnreadableValuesLoadAsTheirDefaults) {
  // Eight bytes do not fit the 32-bit buffer: read as missing, whatever they hold.
  const unsigned long long wide = 1;
  for (LPCWSTR name : {TEXT("ShowTitleTextInfo"), TEXT("ShowTitleName"), TEXT("StorageCard"),
                       TEXT("LeftMarginSize"), TEXT("Wrap"), TEXT("DefaultInputMethod")})
    SetValue(SettingsPath(), name, REG_QWORD, &wide, sizeof wide);
  // The fields start away from their defaults, so an untouched field is noticed. A load that
  // wrongly used the low half of the wide value would give 1 for the text info, margin and input
  // method, where 0, 2 and 0 are expected.
  g_settings.showTitleTextInfo = 7, g_settings.showTitleName = 7, g_settings.storageCardIsDefault = FALSE;
  g_settings.leftMarginSize = 7, g_settings.wordWrap = 7, g_settings.defaultInputMethod = 7;
  EXPECT_EQ(LoadGeneralSettings(), 0);
  EXPECT_EQ(LoadWordWrap(), 0);
  EXPECT_EQ(LoadInputMethod(), 0);
  EXPECT_EQ(g_settings.showTitleTextInfo, 0);
  EXPECT_EQ(g_settings.showTitleName, 1);
  EXPECT_TRUE(g_settings.storageCardIsDefault);
  EXPECT_EQ(g_settings.leftMarginSize, 2);
  EXPECT_EQ(g_settings.wordWrap, 1);
  EXPECT_EQ(g_settings.defaultInputMethod, 0);
}

TEST_F(SettingsTest, TypefaceIsTakenOnlyWhenItFitsTheField) {
  const std::u16string thirtyOne(31, u'a');
  const std::u16string thirtyTwo(32, u'b');
  struct Row {
    const char* what;
    std::u16string stored;
    bool terminated;
    std::u16string expected;
  };
  // The field holds 32 units, or 64 bytes, and needs one unit for the terminator. 31 characters
  // plus terminator fit exactly, while 32 characters are refused even when the stored data is only
  // 64 bytes long.
  const Row rows[] = {
      {"31 characters, 64 bytes", thirtyOne, true, thirtyOne},
      {"32 characters, 66 bytes", thirtyTwo, true, u"BeforeBefore"},
      {"32 characters without terminator, 64 bytes", thirtyTwo, false, u"BeforeBefore"},
      {"short, without terminator", u"Tahoma", false, u"Tahoma"},
      {"empty", u"", true, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SetText(FontKey, TEXT("Typeface"), row.stored, row.terminated);
    // Without a readable Height, the load would replace the whole record with the built-in font
    // and hide what happened to the typeface.
    SetDword(FontKey, TEXT("Height"), DWORD(-12));
    LOGFONTW font;
    std::memset(&font, 0x5A, sizeof font);  // proves what the load leaves alone
    SetFace(font, u"BeforeBefore");
    // The old name ends at index 12, and the filler follows it. Loading the unterminated u"Tahoma"
    // must add a terminator at index 6, or the field would read as u"TahomaBefore".
    for (int i = 13; i < LF_FACESIZE; ++i) font.lfFaceName[i] = u'#';
    EXPECT_EQ(LoadFont(FontKey, &font), 1);
    EXPECT_EQ(std::u16string(font.lfFaceName), row.expected);
    EXPECT_EQ(font.lfHeight, -12);
    EXPECT_EQ(font.lfWidth, 0x5A5A5A5A);
  }
  // A face name that fills the whole record without a terminator is stored cut to 31 characters.
  LOGFONTW full = {};
  // All 32 units are filled, so a save that searched for a terminator would run past the field.
  // The stored result is 31 characters plus terminator, a size that the first row above loads
  // back.
  for (WCHAR& c : full.lfFaceName) c = u'c';
  EXPECT_EQ(SaveFont(FontKey, &full), 1);
  EXPECT_EQ(Query(FontKey, TEXT("Typeface")).data, Utf16Bytes(std::u16string(31, u'c')));
}

TEST_F(SettingsTest, FontFlagsTakeTheLowByteAndMissingOnesStay) {
  // A stored Height is needed here, since otherwise the built-in font would overwrite the fields
  // that are expected to stay.
  SetDword(FontKey, TEXT("Height"), DWORD(-20));
  SetDword(FontKey, TEXT("Italic"), 0x101);
  SetDword(FontKey, TEXT("Underline"), 0);
  SetDword(FontKey, TEXT("ClearType"), 6);
  LOGFONTW font = {};
  // Underline starts at 1 and must become 0, showing that a stored zero is applied. Weight and
  // typeface have no stored value, so they must keep what is set here. Italic's 0x101 is cut to
  // its low byte, 1.
  font.lfWeight = 123, font.lfUnderline = 1;
  SetFace(font, u"Kept");
  EXPECT_EQ(LoadFont(FontKey, &font), 1);
  EXPECT_EQ(font.lfHeight, -20);
  EXPECT_EQ(font.lfItalic, 1);
  EXPECT_EQ(font.lfUnderline, 0);
  EXPECT_EQ(font.lfQuality, 6);
  EXPECT_EQ(font.lfWeight, 123) << "no Weight value: the field keeps what it had";
  EXPECT_EQ(std::u16string(font.lfFaceName), u"Kept");
}

TEST_F(SettingsTest, LoadFontOnlyOpensAndSaveFontCreates) {
  LOGFONTW font;
  // A recognisable fill in every byte lets SameFont catch a write to any field by the failed load.
  std::memset(&font, 0x33, sizeof font);
  const LOGFONTW before = font;
  EXPECT_EQ(LoadFont(FontKey, &font), 0);
  EXPECT_TRUE(SameFont(font, before));
  EXPECT_FALSE(KeyExists(FontKey));

  LOGFONTW zero = {};
  EXPECT_EQ(SaveFont(FontKey, &zero), 1);
  EXPECT_TRUE(KeyExists(FontKey));
}

TEST_F(SettingsTest, AKeyThatCannotBeOpenedChangesNothing) {
  // A malformed path makes every open fail the way an unusable registry would.
  const CMyString saved = SettingsKey;
  SettingsKey = "\\Broken";
  // The value 7 is no default, so a load that fell back to defaults would be noticed. A key that
  // cannot be opened returns -1 and keeps the record, unlike an unreadable value, which loads as
  // its default.
  g_settings.leftMarginSize = 7, g_settings.wordWrap = 7, g_settings.defaultInputMethod = 7;
  const AppSettings before = g_settings;
  // Fields are compared one by one because padding between them need not match. A field added to
  // the record has to be added here too.
  auto same = [](const AppSettings& a, const AppSettings& b) {
    return a.defaultInputMethod == b.defaultInputMethod && a.showTitleName == b.showTitleName &&
           a.showTitleTextInfo == b.showTitleTextInfo && a.storageCardIsDefault == b.storageCardIsDefault &&
           a.wordWrap == b.wordWrap && a.leftMarginSize == b.leftMarginSize && SameFont(a.displayFont, b.displayFont);
  };
  EXPECT_EQ(LoadGeneralSettings(), -1);
  EXPECT_EQ(LoadWordWrap(), -1);
  EXPECT_EQ(LoadInputMethod(), -1);
  EXPECT_EQ(SaveGeneralSettings(), -1);
  EXPECT_EQ(SaveWordWrap(), -1);
  EXPECT_EQ(SaveInputMethod(), -1);
  LOGFONTW font = {};
  EXPECT_EQ(SaveFont(TEXT("\\Broken"), &font), 0);
  EXPECT_EQ(LoadFont(TEXT("\\Broken"), &font), 0);
  // The path must be restored before SettingsPath is used below, so that the last check looks at
  // the real key and shows that none of the failed calls created it.
  SettingsKey = saved;
  EXPECT_TRUE(same(before, g_settings));
  EXPECT_FALSE(KeyExists(SettingsPath()));
}

TEST_F(SettingsTest, QuittingWithoutExitKeepsOnlyWhatWasWrittenAlready) {
  EXPECT_EQ(LoadSettings(), 0);
  EXPECT_EQ(SaveWordWrap(), 0);  // the editor control is created
  // The user toggles word wrap, picks a font and changes the general settings, then the program ends
  // some other way than Exit.
  g_settings.wordWrap = 0;
  // This overwrites the 1 stored when the control was created. Word wrap and the font are saved as
  // soon as they change, so both survive the restart.
  EXPECT_EQ(SaveWordWrap(), 0);
  g_settings.displayFont.lfHeight = -30;
  SetFace(g_settings.displayFont, u"Arial");
  EXPECT_EQ(SaveFont(FontKey, &g_settings.displayFont), 1);
  // These changes stay in memory because no save follows. The restart therefore finds no stored
  // values and gives the defaults 1, 2 and 0.
  g_settings.showTitleName = 0, g_settings.leftMarginSize = 5, g_settings.defaultInputMethod = 1;

  Restart();
  EXPECT_EQ(g_settings.wordWrap, 0);
  EXPECT_EQ(g_settings.displayFont.lfHeight, -30);
  EXPECT_EQ(std::u16string(g_settings.displayFont.lfFaceName), u"Arial");
  EXPECT_EQ(g_settings.showTitleName, 1);
  EXPECT_EQ(g_settings.leftMarginSize, 2);
  EXPECT_EQ(g_settings.defaultInputMethod, 0);
  EXPECT_EQ(Query(SettingsPath(), TEXT("Wrap")).data, Dword(0));
  EXPECT_EQ(Query(SettingsPath(), TEXT("Wrap")).type, DWORD(REG_DWORD));
}

}  // namespace
