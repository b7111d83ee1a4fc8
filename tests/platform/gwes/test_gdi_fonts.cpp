// Fonts measured from host faces: text metrics, extents, face names and the listing of host families.
// Exact pixel values depend on the host's fonts, so these tests check relations that hold for any face.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "qtest.h"

namespace {

constexpr LONG kSentinel = 0x5A5A5A5A;

LOGFONTW Font(LONG height, const WCHAR* face = TEXT(""), LONG weight = FW_NORMAL, BYTE italic = 0) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfCharSet = DEFAULT_CHARSET;
  size_t n = 0;
  while (face[n] && n < LF_FACESIZE - 1) {
    lf.lfFaceName[n] = face[n];
    ++n;
  }
  return lf;
}

class GdiFonts : public qtest::DeviceTest {
 protected:
  GdiFonts() : dc(CreateCompatibleDC(nullptr)) {}
  ~GdiFonts() override {
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    for (HFONT f : fonts) DeleteObject(f);
    DeleteDC(dc);
  }

  // Selects a new font made from `lf` into the DC.
  void Use(const LOGFONTW& lf) {
    HFONT font = CreateFontIndirectW(&lf);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(SelectObject(dc, font), nullptr);
    fonts.push_back(font);
  }

  TEXTMETRICW Metrics() {
    TEXTMETRICW tm{};
    EXPECT_TRUE(GetTextMetricsW(dc, &tm));
    return tm;
  }

  LONG Width(std::u16string_view text) {
    SIZE size{kSentinel, kSentinel};
    EXPECT_TRUE(GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size));
    return size.cx;
  }

  std::u16string Face() {
    WCHAR name[LF_FACESIZE + 8] = {};
    int n = GetTextFaceW(dc, LF_FACESIZE + 8, name);
    EXPECT_GT(n, 1);
    return name;
  }

  HDC dc;
  std::vector<HFONT> fonts;
};

TEST_F(GdiFonts, CharacterHeightsAndCellHeights) {
  ASSERT_NE(dc, nullptr);
  LONG previous = 0;
  for (LONG em : {6, 8, 11, 12, 16, 24, 40, 72}) {
    SCOPED_TRACE("lfHeight -" + std::to_string(em));
    Use(Font(-em));
    TEXTMETRICW tm = Metrics();
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_NEAR(tm.tmHeight - tm.tmInternalLeading, em, 1);
    EXPECT_GT(tm.tmHeight, previous);  // a taller font is taller
    EXPECT_GT(tm.tmAscent, tm.tmDescent);
    EXPECT_GE(tm.tmExternalLeading, 0);
    EXPECT_GT(tm.tmAveCharWidth, 0);
    EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
    previous = tm.tmHeight;
  }
  // A positive height is the whole cell.
  for (LONG cell : {10, 13, 20, 33, 60}) {
    SCOPED_TRACE("lfHeight " + std::to_string(cell));
    Use(Font(cell));
    TEXTMETRICW tm = Metrics();
    EXPECT_NEAR(tm.tmHeight, cell, 1);
    EXPECT_GE(tm.tmInternalLeading, 0);
  }
}

TEST_F(GdiFonts, DefaultSizeAndSystemFontAreTheDevicesFont) {
  TEXTMETRICW stock = Metrics();  // a new DC has the system font
  std::u16string stockFace = Face();
  Use(Font(0));  // no face, no size: the defaults
  TEXTMETRICW defaults = Metrics();
  EXPECT_EQ(defaults.tmHeight, stock.tmHeight);
  EXPECT_EQ(defaults.tmAveCharWidth, stock.tmAveCharWidth);
  EXPECT_EQ(Face(), stockFace);
  // The stock font is 9 points on the profile's screen.
  int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  EXPECT_NEAR(stock.tmHeight - stock.tmInternalLeading, dpi * 9 / 72, 1);
  EXPECT_EQ(stock.tmDigitizedAspectY, dpi);
  // The device's "System" face is the same host face.
  Use(Font(0, TEXT("System")));
  EXPECT_EQ(Face(), stockFace);
}

TEST_F(GdiFonts, ExtentsAreSumsOfAdvances) {
  Use(Font(-16));
  TEXTMETRICW tm = Metrics();
  EXPECT_EQ(Width(u"ab"), Width(u"a") + Width(u"b"));
  EXPECT_EQ(Width(u"Hello, world"), Width(u"Hello,") + Width(u" world"));
  EXPECT_LT(Width(u"iii"), Width(u"WWW"));  // proportional
  EXPECT_EQ(Width(u""), 0);

  SIZE size{kSentinel, kSentinel};
  ASSERT_TRUE(GetTextExtentPoint32W(dc, TEXT("x"), 1, &size));
  EXPECT_EQ(size.cy, tm.tmHeight);
  ASSERT_TRUE(GetTextExtentPoint32W(dc, nullptr, 0, &size));  // nothing to measure: no text needed
  EXPECT_EQ(size.cx, 0);
  EXPECT_EQ(size.cy, tm.tmHeight);

  // A surrogate pair is one character: U+10FFFD is in no face, so it takes one missing-glyph box, as a
  // lone surrogate does, while the two halves the wrong way round are two boxes.
  LONG box = Width(u"\xDBFF");
  ASSERT_GT(box, 0);
  EXPECT_EQ(Width(u"\xDBFF\xDFFD"), box);
  EXPECT_EQ(Width(u"\xDFFD\xDBFF"), 2 * box);
  EXPECT_EQ(Width(u"a\xDBFF\xDFFD" u"b"), Width(u"a") + box + Width(u"b"));
}

TEST_F(GdiFonts, BadArgumentsFailAndLeaveOutputsAlone) {
  Use(Font(-12));
  struct Row {
    const char* name;
    const WCHAR* text;
    int count;
    bool withSize;
  };
  const Row rows[] = {
      {"negative count", TEXT("abc"), -1, true},
      {"no text for a count", nullptr, 3, true},
      {"no size", TEXT("abc"), 3, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SIZE size{kSentinel, kSentinel};
    SetLastError(0);
    EXPECT_FALSE(GetTextExtentPoint32W(dc, r.text, r.count, r.withSize ? &size : nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(size.cx, kSentinel);
    EXPECT_EQ(size.cy, kSentinel);
  }
  SetLastError(0);
  EXPECT_FALSE(GetTextMetricsW(dc, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  WCHAR name[4] = {u'#', u'#', u'#', u'#'};
  EXPECT_EQ(GetTextFaceW(dc, 0, name), 0);
  EXPECT_EQ(name[0], u'#');

  // A face name filling the whole field without an end is read no further than the field.
  LOGFONTW full = Font(-12);
  for (WCHAR& c : full.lfFaceName) c = u'S';
  Use(full);
  EXPECT_GT(Metrics().tmHeight, 0);

  // Absurd heights are held to a size a screen can show instead of failing or exhausting memory.
  for (LONG height : {LONG(0x7FFFFFFF), LONG(-0x7FFFFFFF - 1)}) {
    Use(Font(height));
    TEXTMETRICW tm = Metrics();
    EXPECT_GT(tm.tmHeight, 0);
    EXPECT_LT(tm.tmHeight, 10000);
  }
}

TEST_F(GdiFonts, StaleAndForeignDcsFail) {
  HDC gone = CreateCompatibleDC(nullptr);
  ASSERT_TRUE(DeleteDC(gone));
  HDC released = GetDC(nullptr);
  ASSERT_EQ(ReleaseDC(nullptr, released), 1);
  HGDIOBJ font = GetStockObject(SYSTEM_FONT);
  for (HDC bad : {gone, released, static_cast<HDC>(font), static_cast<HDC>(nullptr)}) {
    TEXTMETRICW tm;
    std::memset(&tm, 0x5A, sizeof tm);
    SIZE size{kSentinel, kSentinel};
    WCHAR name[8] = {u'#'};
    SetLastError(0);
    EXPECT_FALSE(GetTextMetricsW(bad, &tm));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(tm.tmHeight, kSentinel);
    SetLastError(0);
    EXPECT_FALSE(GetTextExtentPoint32W(bad, TEXT("a"), 1, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(size.cx, kSentinel);
    EXPECT_EQ(GetTextFaceW(bad, 8, name), 0);
    EXPECT_EQ(name[0], u'#');
    EXPECT_EQ(EnumFontFamiliesW(bad, nullptr, [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM) { return 1; }, 0),
              0);
  }
}

TEST_F(GdiFonts, WeightSlantPitchAndDecorations) {
  Use(Font(-16));
  TEXTMETRICW regular = Metrics();
  LONG regularWidth = Width(u"Weight of WWW");
  Use(Font(-16, TEXT(""), FW_BOLD));
  TEXTMETRICW bold = Metrics();
  EXPECT_GE(bold.tmWeight, FW_SEMIBOLD);
  EXPECT_LT(regular.tmWeight, FW_SEMIBOLD);
  EXPECT_GE(Width(u"Weight of WWW"), regularWidth);  // bold is not narrower

  LOGFONTW lf = Font(-16, TEXT(""), FW_NORMAL, 1);
  lf.lfUnderline = 1;
  lf.lfStrikeOut = 1;
  Use(lf);
  TEXTMETRICW italic = Metrics();
  EXPECT_NE(italic.tmItalic, 0);
  EXPECT_NE(italic.tmUnderlined, 0);
  EXPECT_NE(italic.tmStruckOut, 0);
  EXPECT_EQ(regular.tmItalic, 0);
  EXPECT_EQ(regular.tmUnderlined, 0);

  // A proportional face sets the low bit (named "fixed pitch", meaning the opposite); a fixed one not.
  EXPECT_EQ(regular.tmPitchAndFamily & TMPF_FIXED_PITCH, TMPF_FIXED_PITCH);
  EXPECT_NE(regular.tmPitchAndFamily & TMPF_VECTOR, 0);
  LOGFONTW fixed = Font(-16);
  fixed.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
  Use(fixed);
  TEXTMETRICW mono = Metrics();
  EXPECT_EQ(mono.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);
  EXPECT_EQ(mono.tmPitchAndFamily & 0xF0, FF_MODERN);
  EXPECT_EQ(Width(u"iii"), Width(u"WWW"));
  EXPECT_EQ(mono.tmAveCharWidth, Width(u"x"));
  EXPECT_LE(mono.tmFirstChar, u' ');
  EXPECT_GE(mono.tmLastChar, u'~');
  EXPECT_EQ(mono.tmBreakChar, u' ');
  EXPECT_EQ(mono.tmCharSet, ANSI_CHARSET);
}

TEST_F(GdiFonts, FaceNamesCopyAndTruncate) {
  std::u16string face = Face();
  ASSERT_GE(face.size(), 3u);
  EXPECT_EQ(GetTextFaceW(dc, 0, nullptr), static_cast<int>(face.size()) + 1);
  WCHAR small[6];
  std::fill(std::begin(small), std::end(small), u'#');
  EXPECT_EQ(GetTextFaceW(dc, 3, small), 3);
  EXPECT_EQ(small[0], face[0]);
  EXPECT_EQ(small[1], face[1]);
  EXPECT_EQ(small[2], 0);
  EXPECT_EQ(small[3], u'#');
  // Asking for the host face by name finds it again.
  Use(Font(-12, reinterpret_cast<const WCHAR*>(face.c_str())));
  EXPECT_EQ(Face(), face);
  // A face the host does not have is drawn in the host's nearest one, and measures like any font.
  Use(Font(-12, TEXT("No Such Family Qx")));
  TEXTMETRICW tm = Metrics();
  EXPECT_NEAR(tm.tmHeight - tm.tmInternalLeading, 12, 1);
  std::u16string fallback = Face();
  EXPECT_FALSE(fallback.empty());
  EXPECT_NE(fallback, u"No Such Family Qx");
}

struct Listing {
  std::vector<std::u16string> faces;
  std::vector<DWORD> flags;
  int stopAfter = 0x7FFFFFFF;
  bool recordsHold = true;
  int calls = 0;
};

int CALLBACK Collect(const LOGFONTW* lf, const TEXTMETRICW* tm, DWORD type, LPARAM lParam) {
  auto* l = reinterpret_cast<Listing*>(lParam);
  const auto* elf = reinterpret_cast<const ENUMLOGFONTW*>(lf);
  const auto* ntm = reinterpret_cast<const NEWTEXTMETRICW*>(tm);
  ++l->calls;
  l->faces.emplace_back(lf->lfFaceName);
  l->flags.push_back(ntm->ntmFlags);
  bool ok = lf->lfFaceName[0] != 0 && elf->elfFullName[0] != 0 && tm->tmHeight == tm->tmAscent + tm->tmDescent &&
            lf->lfHeight == tm->tmHeight && lf->lfWeight == tm->tmWeight;
  if (type & TRUETYPE_FONTTYPE) ok = ok && ntm->ntmSizeEM > 0 && ntm->ntmCellHeight > 0 && ntm->ntmFlags != 0;
  l->recordsHold = l->recordsHold && ok;
  return l->calls < l->stopAfter ? 1 : 0;
}

TEST_F(GdiFonts, EnumeratesHostFamiliesOncePerFamily) {
  Listing all;
  EXPECT_EQ(EnumFontFamiliesW(dc, nullptr, Collect, reinterpret_cast<LPARAM>(&all)), 1);
  ASSERT_GE(all.faces.size(), 1u);
  EXPECT_TRUE(all.recordsHold);
  EXPECT_EQ(std::set<std::u16string>(all.faces.begin(), all.faces.end()).size(), all.faces.size());
  // The face text is drawn in by default is one of them.
  std::u16string face = Face();
  auto listed = std::find(all.faces.begin(), all.faces.end(), face);
  ASSERT_NE(listed, all.faces.end());
  // A family is shown by its upright regular face, as the system font is.
  EXPECT_EQ(all.flags[static_cast<size_t>(listed - all.faces.begin())], static_cast<DWORD>(NTM_REGULAR));

  // Naming a family lists the faces of that family only.
  Listing one;
  EXPECT_EQ(EnumFontFamiliesW(dc, reinterpret_cast<const WCHAR*>(face.c_str()), Collect,
                              reinterpret_cast<LPARAM>(&one)),
            1);
  ASSERT_GE(one.faces.size(), 1u);
  EXPECT_TRUE(one.recordsHold);
  for (const auto& f : one.faces) EXPECT_EQ(f, face);

  Listing none;
  EXPECT_EQ(EnumFontFamiliesW(dc, TEXT("No Such Family Qx"), Collect, reinterpret_cast<LPARAM>(&none)), 1);
  EXPECT_EQ(none.calls, 0);

  SetLastError(0);
  EXPECT_EQ(EnumFontFamiliesW(dc, nullptr, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(GdiFonts, EnumerationStopsWhenTheCallbackSaysSo) {
  Listing first;
  first.stopAfter = 1;
  EXPECT_EQ(EnumFontFamiliesW(dc, nullptr, Collect, reinterpret_cast<LPARAM>(&first)), 0);
  EXPECT_EQ(first.calls, 1);
}

// The callback may use GDI itself: the listing holds no lock while it runs.
TEST_F(GdiFonts, CallbackMayMeasureWithTheListedFont) {
  struct Probe {
    HDC dc;
    bool measured = false;
  } probe{dc};
  auto proc = [](const LOGFONTW* lf, const TEXTMETRICW* tm, DWORD, LPARAM p) -> int {
    auto* probe = reinterpret_cast<Probe*>(p);
    HFONT font = CreateFontIndirectW(lf);
    HGDIOBJ old = SelectObject(probe->dc, font);
    TEXTMETRICW again{};
    probe->measured = GetTextMetricsW(probe->dc, &again) && std::abs(again.tmHeight - tm->tmHeight) <= 1;
    SelectObject(probe->dc, old);
    DeleteObject(font);
    return 0;
  };
  EXPECT_EQ(EnumFontFamiliesW(dc, nullptr, proc, reinterpret_cast<LPARAM>(&probe)), 0);
  EXPECT_TRUE(probe.measured);
}

bool FailsWithoutFonts() {
  qtest::TempDevice device;
  bool ok = false;
  HDC dc = CreateCompatibleDC(nullptr);
  TEXTMETRICW tm;
  std::memset(&tm, 0x5A, sizeof tm);
  SIZE size{kSentinel, kSentinel};
  WCHAR name[8] = {u'#'};
  SetLastError(0);
  ok = dc && !GetTextMetricsW(dc, &tm) && GetLastError() == ERROR_FILE_NOT_FOUND && tm.tmHeight == kSentinel;
  SetLastError(0);
  ok = ok && !GetTextExtentPoint32W(dc, TEXT("ab"), 2, &size) && GetLastError() == ERROR_FILE_NOT_FOUND &&
       size.cx == kSentinel;
  ok = ok && GetTextFaceW(dc, 8, name) == 0 && name[0] == u'#';
  int calls = 0;
  auto count = [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM p) -> int {
    ++*reinterpret_cast<int*>(p);
    return 1;
  };
  ok = ok && EnumFontFamiliesW(dc, nullptr, count, reinterpret_cast<LPARAM>(&calls)) == 1 && calls == 0;
  DeleteDC(dc);
  return ok;
}

// Runs in the child process: exits 0 when every call failed as it should (the device is gone by then).
[[noreturn]] void MeasureWithoutFonts() { std::exit(FailsWithoutFonts() ? 0 : 1); }

// A host whose font configuration offers no font at all: the calls fail with an error instead of
// answering zeros or crashing. The check runs in a fresh process, as fontconfig reads its configuration
// once per process.
TEST(GdiFontsWithoutHostFonts, CallsFailCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string dir = qtest::MakeTempDir("nofonts");
  qtest::WriteHostFile(dir + "/fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" + dir +
                                                "/cache</cachedir></fontconfig>\n");
  const char* before = std::getenv("FONTCONFIG_FILE");
  std::string saved = before ? before : "";
  setenv("FONTCONFIG_FILE", (dir + "/fonts.conf").c_str(), 1);
  EXPECT_EXIT(MeasureWithoutFonts(), ::testing::ExitedWithCode(0), "");
  if (before)
    setenv("FONTCONFIG_FILE", saved.c_str(), 1);
  else
    unsetenv("FONTCONFIG_FILE");
  qtest::RemoveTree(dir);
}

}  // namespace
