// The font selection dialog: weight names, points and pixels, MulDiv by name and its own rounding, the
// template each device gets, and the dialog driven by keys on the headless screen (what it shows at
// first, what Done hands back, Cancel, Help) down to the Display Font command's editor font and
// registry key.
//
// Sections: helpers · names and numbers · the dialog under a script · the Display Font command.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "appstate.h"
#include "aygshell.h"
#include "commctrl.h"
#include "fixture.h"
#include "font_dialog.h"
#include "qrt_run.h"
#include "resource.h"

using namespace edtest;

namespace {

// ---- helpers ----

LRESULT CALLBACK MainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// The program's main window with an editor control, as far as the font dialog needs them.
void MakeMain() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = MainProc;
  wc.lpszClassName = TEXT("FontTestMain");
  RegisterClassW(&wc);
  g_hwndMain = CreateWindowExW(0, TEXT("FontTestMain"), TEXT("Notes"), WS_VISIBLE, 0, 0, CW_USEDEFAULT,
                               CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  RECT client{};
  GetClientRect(g_hwndMain, &client);
  g_hwndEditor = CreateWindowExW(0, TEXT("EDIT"), TEXT("text"), WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0,
                                 client.right, client.bottom, g_hwndMain, nullptr, nullptr, nullptr);
  SetForegroundWindow(g_hwndMain);
}

void DestroyMain() {
  if (g_hwndMain) DestroyWindow(g_hwndMain);
  g_hwndMain = g_hwndEditor = nullptr;
}

// What the dialog is run on, and what it answered.
LOGFONTW g_font;
bool g_chosen = false;
bool g_useCommand = false;  // run the Display Font command on the settings' font instead
LOGFONTW g_editorFont;      // the editor's font once the command has run

int WINAPI FontMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  INITCOMMONCONTROLSEX classes{8, ICC_LISTVIEW_CLASSES | ICC_UPDOWN_CLASS};
  InitCommonControlsEx(&classes);
  MakeMain();
  if (g_useCommand) {
    const int changed = DisplayFontCommand(g_hwndMain);
    std::memset(&g_editorFont, 0, sizeof g_editorFont);
    HGDIOBJ f = reinterpret_cast<HGDIOBJ>(SendMessageW(g_hwndEditor, WM_GETFONT, 0, 0));
    if (f) GetObjectW(f, sizeof g_editorFont, &g_editorFont);
    return changed;
  }
  CHOOSEFONTW request;
  std::memset(&request, 0, sizeof request);
  request.lStructSize = sizeof request;
  request.hwndOwner = g_hwndMain;
  request.lpLogFont = &g_font;
  request.Flags = CF_SCREENFONTS | CF_EFFECTS;
  g_chosen = ChooseDisplayFont(&request);
  return g_chosen ? 1 : 0;
}

LOGFONTW Font(const std::u16string& face, LONG height, LONG weight = 0, BYTE italic = 0, BYTE underline = 0,
              BYTE quality = 0) {
  LOGFONTW f;
  std::memset(&f, 0, sizeof f);
  for (size_t i = 0; i < face.size() && i < LF_FACESIZE - 1; ++i) f.lfFaceName[i] = face[i];
  f.lfHeight = height;
  f.lfWeight = weight;
  f.lfItalic = italic;
  f.lfUnderline = underline;
  f.lfQuality = quality;
  return f;
}

// The dump line of control `id`, or "" when there is none.
std::string ControlLine(const std::vector<std::string>& transcript, int id) {
  const std::string key = "dump control id=" + std::to_string(id) + " ";
  for (const std::string& line : transcript)
    if (line.rfind(key, 0) == 0) return line;
  return "";
}

// The host's families in the order the platform lists them.
int CALLBACK CollectFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM out) {
  reinterpret_cast<std::vector<std::u16string>*>(out)->push_back(font->lfFaceName);
  return 1;
}
std::vector<std::u16string> HostFamilies() {
  std::vector<std::u16string> families;
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesW(dc, nullptr, CollectFamily, reinterpret_cast<LPARAM>(&families));
  ReleaseDC(nullptr, dc);
  return families;
}

std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += static_cast<char>(c < 0x80 ? c : '?');
  return out;
}

class FontDialogTest : public EditorTest {
 protected:
  FontDialogTest() {
    std::memset(&g_font, 0, sizeof g_font);
    g_chosen = false;
    g_useCommand = false;
  }
  ~FontDialogTest() override { DestroyMain(); }

  // Runs the dialog on `font` under `script`; the dialog's own dump, if asked for, is in the transcript.
  gwes::ScriptRun Run(const LOGFONTW& font, const std::string& script,
                      std::function<void(size_t)> look = nullptr) {
    g_font = font;
    DestroyMain();
    gwes::ScriptRun run = gwes::RunScript(script, "", u"", FontMain, look);
    EXPECT_TRUE(run.ok) << run.error;
    EXPECT_FALSE(run.endedRunning) << "the dialog was left open";
    return run;
  }
};

// ---- names and numbers ----

TEST_F(FontDialogTest, WeightsHaveTheirNamesAndOtherValuesAreDefault) {
  const struct {
    LONG weight;
    std::u16string name;
  } rows[] = {
      {100, u"Thin"},   {200, u"Extra light"}, {300, u"Light"},      {400, u"Normal"},  {500, u"Medium"},
      {600, u"Semibold"}, {700, u"Bold"},      {800, u"Extra bold"}, {900, u"Heavy"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.weight);
    EXPECT_EQ(std::u16string(WeightName(row.weight)), row.name);
    EXPECT_EQ(WeightFromName(row.name.c_str()), row.weight);
  }
  for (LONG other : {0L, 1L, 350L, 1000L, -400L}) EXPECT_EQ(std::u16string(WeightName(other)), u"Default") << other;
  for (const char16_t* text : {u"Default", u"", u"bold", u"Bold ", u"Semi bold"})
    EXPECT_EQ(WeightFromName(text), 0) << Utf8(text);
  EXPECT_EQ(WeightFromName(nullptr), 0);
}

TEST_F(FontDialogTest, PointsAndHeightsConvertAtEachResolution) {
  const struct {
    int points, dpi;
    LONG height;
  } toHeight[] = {{11, 96, -14}, {11, 128, -19}, {11, 192, -29}, {12, 96, -16}, {8, 96, -10}, {0, 96, 0}};
  for (const auto& r : toHeight) EXPECT_EQ(PointsToHeight(r.points, r.dpi), r.height) << r.points << "pt " << r.dpi;
  const struct {
    LONG height;
    int dpi, points;
  } toPoints[] = {{-14, 96, 11}, {-16, 96, 12}, {-19, 128, 11}, {-29, 192, 11}, {0, 96, 0}, {-13, 96, 10}};
  for (const auto& r : toPoints) EXPECT_EQ(HeightToPoints(r.height, r.dpi), r.points) << r.height << " " << r.dpi;
}

TEST_F(FontDialogTest, MulDivByNameRoundsAsThePlatformAndWithoutIt) {
  const struct {
    int a, b, c, expected;
  } rows[] = {
      {72, -14, 96, -11}, {72, -16, 96, -12}, {72, 14, 96, 11}, {7, 1, 2, 4},   {-7, 1, 2, -4},
      {7, 1, -2, -4},     {-7, -1, -2, -4},   {5, 1, 3, 2},     {4, 1, 3, 1},   {0, 9, 5, 0},
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},   {INT_MAX, 2, 1, -1}, {INT_MIN, -1, 1, -1}, {5, 7, 0, -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.a << " * " << r.b << " / " << r.c);
    EXPECT_EQ(MulDivByName(r.a, r.b, r.c), r.expected) << "by the platform's MulDiv";
    EXPECT_EQ(MulDivFallback(r.a, r.b, r.c), r.expected) << "computed here";
    EXPECT_EQ(MulDivFrom(TEXT("nosuchlib.dll"), TEXT("MulDiv"), r.a, r.b, r.c), r.expected) << "no library";
    EXPECT_EQ(MulDivFrom(TEXT("coredll.dll"), TEXT("NoSuchMulDiv"), r.a, r.b, r.c), r.expected) << "no function";
  }
}

TEST_F(FontDialogTest, EachDeviceGetsItsTemplate) {
  const struct {
    const char* profile;
    std::string firstLabel;  // the touch-screen page has labels beside its fields
    std::string title;
  } rows[] = {
      {"smartphone", "", "Select Font"},
      {"smartphone-hires", "", "Select Font"},
      {"pocketpc", "dump control id=65535 class=\"STATIC\" text=\"Typeface:\"", "Select Font"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.profile);
    UseProfile(row.profile);
    g_deviceFlags = DeviceFlags{};
    RECT sample{}, page{};
    auto look = [&](size_t steps) {
      if (steps != 1) return;
      HWND dialog = GetForegroundWindow();
      GetWindowRect(dialog, &page);
      GetWindowRect(GetDlgItem(dialog, IDC_FONT_SAMPLE), &sample);
    };
    gwes::ScriptRun run = Run(Font(u"", 0), "dump\nkey soft2\n", look);
    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::string> controls = Lines(run.transcript, "dump control ");
    ASSERT_FALSE(controls.empty());
    EXPECT_EQ(controls[0].rfind(row.firstLabel, 0), 0u) << controls[0];
    EXPECT_EQ(Lines(run.transcript, "dump window ")[0], "dump window class=\"Dialog\" text=\"" + row.title + "\"");
    // The page fills the screen between the bars; the sample reaches its bottom and both its sides.
    EXPECT_EQ(page.left, 0);
    EXPECT_EQ(page.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(sample.bottom, page.bottom);
    EXPECT_LE(sample.left, page.left);
    EXPECT_GE(sample.right, page.right);
    EXPECT_GT(sample.bottom - sample.top, 20);
  }
}

TEST_F(FontDialogTest, TheTemplateFollowsTheDevice) {
  const struct {
    BOOLEAN pocketPC, highRes;
    UINT id;
  } rows[] = {{FALSE, FALSE, 1200}, {FALSE, TRUE, 1203}, {TRUE, FALSE, 1201}, {TRUE, TRUE, 1201}};
  for (const auto& r : rows) EXPECT_EQ(FontTemplateFor(DeviceFlags{r.pocketPC, r.highRes, 5}), r.id);
  // What the probe finds on each profile.
  for (const auto& [profile, id] : {std::pair{"smartphone", 1200u}, {"smartphone-hires", 1203u}, {"pocketpc", 1201u}}) {
    UseProfile(profile);
    g_deviceFlags = DeviceFlags{};
    ProbeDevice();
    EXPECT_EQ(FontTemplateFor(g_deviceFlags), id) << profile;
  }
}

// ---- the dialog under a script ----

TEST_F(FontDialogTest, AFirstStartShowsTheDefaults) {
  const std::vector<std::u16string> families = HostFamilies();
  ASSERT_FALSE(families.empty());
  for (const auto& [profile, size] : {std::pair{"smartphone", "12"}, {"pocketpc", "8"}}) {
    SCOPED_TRACE(profile);
    UseProfile(profile);
    g_deviceFlags = DeviceFlags{};
    gwes::ScriptRun run = Run(Font(u"", 0), "dump\nkey soft1\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(Lines(run.transcript, "dump screen ")[0], "dump screen title=\"Select Font\" soft1=\"Done\" soft2=\"Cancel\"");
    EXPECT_NE(ControlLine(run.transcript, IDC_FONT_TYPEFACE).find("item=\"" + Utf8(families[0]) + "\""),
              std::string::npos) << "the first family";
    EXPECT_NE(ControlLine(run.transcript, IDC_FONT_SIZE).find(std::string("text=\"") + size + "\""), std::string::npos);
    EXPECT_NE(ControlLine(run.transcript, IDC_FONT_WEIGHT).find("item=\"Default\""), std::string::npos);
    EXPECT_NE(ControlLine(run.transcript, IDC_FONT_STYLE).find("item=\"Plain\""), std::string::npos);
    EXPECT_NE(ControlLine(run.transcript, IDC_FONT_CLEARTYPE).find("checked=0"), std::string::npos);
    EXPECT_NE(ControlLine(run.transcript, IDC_FONT_SAMPLE).find("text=\"AaBbYyZz\""), std::string::npos);
    // Done at once hands back what the controls showed.
    EXPECT_TRUE(g_chosen);
    EXPECT_EQ(std::u16string(g_font.lfFaceName), families[0]);
    const int points = size == std::string("12") ? 12 : 8;
    HDC dc = GetDC(nullptr);
    EXPECT_EQ(g_font.lfHeight, PointsToHeight(points, GetDeviceCaps(dc, LOGPIXELSY)));
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(g_font.lfWeight, 0);
    EXPECT_EQ(g_font.lfItalic, 0);
    EXPECT_EQ(g_font.lfUnderline, 0);
    EXPECT_EQ(g_font.lfQuality, 0);
  }
}

TEST_F(FontDialogTest, DoneHandsBackTheFontTheControlsShow) {
  const std::vector<std::u16string> families = HostFamilies();
  ASSERT_GE(families.size(), 2u);
  const std::u16string face = families[1];
  struct Row {
    const char* name;
    LOGFONTW start;
    std::string script;  // before Done
    LOGFONTW expected;
  };
  // The focus starts on the typeface; down moves on through size, weight, style and ClearType.
  const std::vector<Row> rows = {
      {"unchanged", Font(face, -14, 700, 0, 0, 6), "", Font(face, -14, 700, 0, 0, 6)},
      {"a weight with no item comes back as 0", Font(face, -14, 300), "", Font(face, -14, 0)},
      {"italic and underline", Font(face, -14), "key down 3\nkey right 3\n", Font(face, -14, 0, 1, 1)},
      {"italic alone", Font(face, -14, 0, 0, 1), "key down 3\nkey left\n", Font(face, -14, 0, 1, 0)},
      {"left from plain wraps to both", Font(face, -14), "key down 3\nkey left\n", Font(face, -14, 0, 1, 1)},
      {"plain clears both", Font(face, -14, 0, 1, 1), "key down 3\nkey right\n", Font(face, -14)},
      {"ClearType on", Font(face, -14), "key down 4\nkey action\n", Font(face, -14, 0, 0, 0, 6)},
      {"ClearType off", Font(face, -14, 0, 0, 0, 6), "key down 4\nkey action\n", Font(face, -14)},
      {"a heavier weight", Font(face, -14, 400), "key down 2\nkey right 2\n", Font(face, -14, 700)},
      // The phone's size range runs from 32 down to 3: right makes the text smaller, and wraps.
      {"size one smaller", Font(face, -14), "key down\nkey right\n", Font(face, PointsToHeight(10, 96))},
      {"size one larger", Font(face, -14), "key down\nkey left\n", Font(face, PointsToHeight(12, 96))},
      {"size typed", Font(face, -14), "key down\nkey back 2\ntype 20\n", Font(face, PointsToHeight(20, 96))},
      {"size wraps past 3", Font(face, PointsToHeight(3, 96)), "key down\nkey right\n",
       Font(face, PointsToHeight(32, 96))},
      {"no digits give the default height", Font(face, -14), "key down\nkey back 2\n", Font(face, 0)},
      {"a long run of digits stops at the largest size", Font(face, -14),
       "key down\nkey back 2\ntype 98765432109876543210\n", Font(face, PointsToHeight(32767, 96))},
      {"the next family", Font(face, -14), "key right\n",
       Font(families.size() > 2 ? families[2] : families[0], -14)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gwes::ScriptRun run = Run(row.start, row.script + "key soft1\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(g_chosen);
    EXPECT_EQ(Utf8(g_font.lfFaceName), Utf8(row.expected.lfFaceName));
    EXPECT_EQ(g_font.lfHeight, row.expected.lfHeight);
    EXPECT_EQ(g_font.lfWeight, row.expected.lfWeight);
    EXPECT_EQ(g_font.lfItalic, row.expected.lfItalic);
    EXPECT_EQ(g_font.lfUnderline, row.expected.lfUnderline);
    EXPECT_EQ(g_font.lfQuality, row.expected.lfQuality);
    EXPECT_TRUE(SameFont(g_font, row.expected)) << "every other field zero";
  }
}

TEST_F(FontDialogTest, AFamilyIsFoundByItsWholeNameBeforeItsBeginning) {
  HWND list = CreateWindowExW(0, TEXT("LISTBOX"), TEXT(""), WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                              nullptr);
  ASSERT_NE(list, nullptr);
  for (const WCHAR* name : {TEXT("Sans"), TEXT("Sans Mono"), TEXT("Serif"), TEXT("Mono")})
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  const struct {
    const char16_t* face;
    LRESULT selected;
  } rows[] = {
      {u"Sans", 0},       // the top item by its whole name, not the next one it begins
      {u"Sans Mono", 1},  {u"sans mono", 1}, {u"Serif", 2}, {u"Mono", 3},
      {u"Se", 2},         // only a beginning: the first after the top item that has it
      {u"S", 1},          // the platform's prefix search starts after the top item
      {u"Cursive", 1},    // none: the selection stays where it was
  };
  SendMessageW(list, LB_SETCURSEL, 3, 0);
  for (const auto& r : rows) {
    SelectFamily(list, r.face);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), r.selected) << Utf8(r.face);
  }
  DestroyWindow(list);
}

// A family whose name begins another's keeps its own item: the one of that very name is chosen, and
// only a name no family has exactly falls back to the first that begins with it.
TEST_F(FontDialogTest, TheStoredFamilyIsSelectedByItsWholeName) {
  const std::vector<std::u16string> families = HostFamilies();
  std::u16string shorter, longer;
  for (size_t i = 0; i < families.size() && shorter.empty(); ++i)
    for (size_t j = 0; j < families.size(); ++j)
      if (i != j && families[j].size() > families[i].size() && families[j].rfind(families[i], 0) == 0) {
        shorter = families[i];
        longer = families[j];
        break;
      }
  if (shorter.empty()) GTEST_SKIP() << "no family here whose name begins another's";
  for (const std::u16string& face : {shorter, longer}) {
    gwes::ScriptRun run = Run(Font(face, -14), "key soft1\n");
    EXPECT_EQ(std::u16string(g_font.lfFaceName), face);
  }
  // A name cut short selects the first family that begins with it (after the first item, as the
  // platform's prefix search goes).
  const std::u16string prefix = shorter.substr(0, shorter.size() - 1);
  bool exact = false;
  for (const auto& f : families) exact = exact || f == prefix;
  if (!exact) {
    Run(Font(prefix, -14), "key soft1\n");
    EXPECT_EQ(std::u16string(g_font.lfFaceName).rfind(prefix, 0), 0u);
  }
  // A family the host does not have leaves the first one selected, also when its stored name fills the
  // whole field without a terminator.
  Run(Font(u"No Such Family Here", -14), "key soft1\n");
  EXPECT_EQ(std::u16string(g_font.lfFaceName), families[0]);
  LOGFONTW full = Font(u"", -14);
  for (WCHAR& c : full.lfFaceName) c = u'x';
  Run(full, "key soft1\n");
  EXPECT_EQ(std::u16string(g_font.lfFaceName), families[0]);
}

TEST_F(FontDialogTest, AWeightWithoutAnItemSelectsNone) {
  gwes::ScriptRun run = Run(Font(u"", -14, 300), "dump\nkey down 3\nkey right\nkey left\nkey soft1\n");
  const std::string weight = ControlLine(run.transcript, IDC_FONT_WEIGHT);
  EXPECT_NE(weight.find("item=\"\""), std::string::npos) << weight;
  EXPECT_EQ(g_font.lfWeight, 0) << "the rebuilt sample has no weight";
}

TEST_F(FontDialogTest, CancelAndBackLeaveTheFontAsItWas) {
  const LOGFONTW start = Font(u"Whatever", -14, 700, 1, 0, 6);
  for (const char* script : {"key down 3\nkey right\nkey down\nkey action\nkey soft2\n", "key right\nkey back\n"}) {
    SCOPED_TRACE(script);
    gwes::ScriptRun run = Run(start, script);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(g_chosen);
    EXPECT_TRUE(SameFont(g_font, start));
  }
}

TEST_F(FontDialogTest, BackInTheSizeFieldDeletesADigit) {
  gwes::ScriptRun run = Run(Font(u"", -14), "key down\nkey end\nkey back\ndump\nkey soft1\n");
  EXPECT_NE(ControlLine(run.transcript, IDC_FONT_SIZE).find("text=\"1\""), std::string::npos)
      << ControlLine(run.transcript, IDC_FONT_SIZE);
  EXPECT_EQ(g_font.lfHeight, PointsToHeight(1, 96));
}

TEST_F(FontDialogTest, HelpOpensTheFontTopic) {
  auto look = [](size_t steps) {
    if (steps == 1) SendMessageW(GetForegroundWindow(), WM_HELP, 0, 0);
  };
  gwes::ScriptRun run = Run(Font(u"", 0), "wait 1\nkey soft2\n", look);
  std::vector<std::string> starts = Lines(run.transcript, "start ");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].rfind("start program=\"\\\\Windows\\\\iexplore.exe\" args=", 0), 0u) << starts[0];
  EXPECT_NE(starts[0].find("#font\""), std::string::npos) << starts[0];
  EXPECT_EQ(run.exitCode, 0);
}

TEST_F(FontDialogTest, ARequestWithoutAFontShowsNothing) {
  CHOOSEFONTW request;
  std::memset(&request, 0, sizeof request);
  request.lStructSize = sizeof request;
  EXPECT_FALSE(ChooseDisplayFont(&request));
  EXPECT_FALSE(ChooseDisplayFont(nullptr));
}

// ---- the Display Font command ----

TEST_F(FontDialogTest, DisplayFontGivesTheEditorTheFontAndSavesIt) {
  g_useCommand = true;
  g_settings.displayFont = Font(u"", -14);
  gwes::ScriptRun run = Run(Font(u"", 0), "key down 3\nkey right\nkey soft1\n");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(g_settings.displayFont.lfItalic, 1);
  EXPECT_EQ(g_settings.displayFont.lfHeight, -14);
  EXPECT_TRUE(SameFont(g_editorFont, g_settings.displayFont)) << "the editor shows it at once";
  RegValue height = Query(FontKey, TEXT("Height"));
  ASSERT_EQ(height.rc, ERROR_SUCCESS);
  ASSERT_EQ(height.data.size(), 4u);
  LONG stored = 0;
  std::memcpy(&stored, height.data.data(), 4);
  EXPECT_EQ(stored, -14);
  RegValue italic = Query(FontKey, TEXT("Italic"));
  ASSERT_EQ(italic.rc, ERROR_SUCCESS);
  EXPECT_EQ(italic.data, (std::vector<BYTE>{1, 0, 0, 0}));
  RegValue face = Query(FontKey, TEXT("Typeface"));
  ASSERT_EQ(face.rc, ERROR_SUCCESS);
  EXPECT_EQ(face.type, DWORD(REG_SZ));
  EXPECT_EQ(face.data.size(), (std::u16string(g_settings.displayFont.lfFaceName).size() + 1) * 2);
}

TEST_F(FontDialogTest, DisplayFontCancelledChangesNothing) {
  g_useCommand = true;
  g_settings.displayFont = Font(u"", -14);
  const LOGFONTW before = g_settings.displayFont;
  gwes::ScriptRun run = Run(Font(u"", 0), "key down 3\nkey right\nkey soft2\n");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(SameFont(g_settings.displayFont, before));
  EXPECT_FALSE(KeyExists(FontKey)) << "nothing is written";
}

}  // namespace
