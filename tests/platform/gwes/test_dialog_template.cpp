// The dialog-template parser on byte arrays: both template forms, names against ordinals, the font
// block, item alignment, and damaged data (every truncation, bad version, runaway counts).
#include <gtest/gtest.h>

#include <memory>

#include "dialog_template.h"
#include "test_dialog_builder.h"

using dlgtest::Bytes;
using gwes::DialogTemplate;
using gwes::NameOrOrdinal;
using gwes::ParseDialogTemplate;
using gwes::TemplateError;
using Kind = NameOrOrdinal::Kind;

namespace {

NameOrOrdinal Ord(WORD v) { return NameOrOrdinal{Kind::Ordinal, v, u""}; }
NameOrOrdinal Name(const std::u16string& s) { return NameOrOrdinal{Kind::String, 0, s}; }

// A standard template that uses every field kind: ordinal menu, named class, font, an item whose title
// has an odd length (so the next item needs padding, filled with 0xEE to prove it is skipped unread),
// an item with an ordinal title and creation data.
Bytes StandardSample() {
  Bytes t;
  t.D(WS_POPUP | DS_SETFONT | DS_CENTER).D(WS_EX_CONTROLPARENT).W(2).S(1).S(2).S(150).S(90);
  t.Ord(101).Str(u"MyDlgClass").Str(u"Find");
  t.W(8).Str(u"Tahoma");
  t.Align4(0xEE);
  t.D(WS_CHILD | WS_TABSTOP).D(0).S(4).S(5).S(60).S(12).W(IDOK).Ord(0x0080).Str(u"OK!");  // odd: 3 chars
  t.W(0);
  t.Align4(0xEE);
  t.D(WS_CHILD).D(WS_EX_CLIENTEDGE).S(-3).S(20).S(30).S(14).W(0xFFFF).Str(u"msctls_updown32").Ord(7);
  t.W(3).B(0xA1).B(0xA2).B(0xA3);
  return t;
}

Bytes ExtendedSample() {
  Bytes t;
  t.W(1).W(0xFFFF).D(0x11223344).D(WS_EX_TOPMOST).D(WS_POPUP | DS_SHELLFONT).W(1).S(10).S(20).S(100).S(50);
  t.None().Ord(0x8002).Str(u"");
  t.W(9).W(FW_BOLD).B(1).B(ANSI_CHARSET).Str(u"Segoe");
  t.Align4(0xEE);
  t.D(0x55).D(WS_EX_CLIENTEDGE).D(WS_CHILD | ES_MULTILINE).S(1).S(2).S(3).S(4).D(0x12345).Ord(0x0081).Str(u"hi");
  t.W(2).B(7).B(8);
  return t;
}

}  // namespace

TEST(DialogTemplate, StandardFormWithOrdinalsStringsFontAndCreationData) {
  Bytes t = StandardSample();
  DialogTemplate d;
  ASSERT_EQ(ParseDialogTemplate(t.bytes().data(), t.size(), &d), TemplateError::None);
  EXPECT_FALSE(d.extended);
  EXPECT_EQ(d.style, static_cast<DWORD>(WS_POPUP | DS_SETFONT | DS_CENTER));
  EXPECT_EQ(d.exStyle, static_cast<DWORD>(WS_EX_CONTROLPARENT));
  EXPECT_EQ((std::vector<int>{d.x, d.y, d.cx, d.cy}), (std::vector<int>{1, 2, 150, 90}));
  EXPECT_EQ(d.menu, Ord(101));
  EXPECT_EQ(d.windowClass, Name(u"MyDlgClass"));
  EXPECT_EQ(d.title, Name(u"Find"));
  EXPECT_TRUE(d.hasFont);
  EXPECT_EQ(d.pointSize, 8);
  EXPECT_EQ(d.faceName, u"Tahoma");
  ASSERT_EQ(d.items.size(), 2u);

  const gwes::DialogItem& a = d.items[0];
  EXPECT_EQ(a.style, static_cast<DWORD>(WS_CHILD | WS_TABSTOP));
  EXPECT_EQ((std::vector<int>{a.x, a.y, a.cx, a.cy}), (std::vector<int>{4, 5, 60, 12}));
  EXPECT_EQ(a.id, static_cast<DWORD>(IDOK));
  EXPECT_EQ(a.windowClass, Ord(0x0080));
  EXPECT_EQ(a.title, Name(u"OK!"));
  EXPECT_TRUE(a.creationData.empty());

  const gwes::DialogItem& b = d.items[1];
  EXPECT_EQ(b.exStyle, static_cast<DWORD>(WS_EX_CLIENTEDGE));
  EXPECT_EQ(b.x, -3);  // coordinates are signed
  EXPECT_EQ(b.id, 0xFFFFu);
  EXPECT_EQ(b.windowClass, Name(u"msctls_updown32"));
  EXPECT_EQ(b.title, Ord(7));
  // The control is handed its data with the size word in front.
  EXPECT_EQ(b.creationData, (std::vector<BYTE>{3, 0, 0xA1, 0xA2, 0xA3}));
}

TEST(DialogTemplate, ExtendedFormWithFullFontBlockAndDwordIds) {
  Bytes t = ExtendedSample();
  DialogTemplate d;
  ASSERT_EQ(ParseDialogTemplate(t.bytes().data(), t.size(), &d), TemplateError::None);
  EXPECT_TRUE(d.extended);
  EXPECT_EQ(d.version, 1);
  EXPECT_EQ(d.helpId, 0x11223344u);
  EXPECT_EQ(d.exStyle, static_cast<DWORD>(WS_EX_TOPMOST));
  EXPECT_EQ(d.style, static_cast<DWORD>(WS_POPUP | DS_SHELLFONT));
  EXPECT_EQ((std::vector<int>{d.x, d.y, d.cx, d.cy}), (std::vector<int>{10, 20, 100, 50}));
  EXPECT_EQ(d.menu.kind, Kind::None);
  EXPECT_EQ(d.windowClass, Ord(0x8002));
  EXPECT_EQ(d.title.kind, Kind::None);  // an empty title is the single 0x0000 of "no title"
  EXPECT_TRUE(d.hasFont);
  EXPECT_EQ(d.pointSize, 9);
  EXPECT_EQ(d.weight, FW_BOLD);
  EXPECT_EQ(d.italic, 1);
  EXPECT_EQ(d.charset, ANSI_CHARSET);
  EXPECT_EQ(d.faceName, u"Segoe");
  ASSERT_EQ(d.items.size(), 1u);
  const gwes::DialogItem& e = d.items[0];
  EXPECT_EQ(e.helpId, 0x55u);
  EXPECT_EQ(e.exStyle, static_cast<DWORD>(WS_EX_CLIENTEDGE));
  EXPECT_EQ(e.style, static_cast<DWORD>(WS_CHILD | ES_MULTILINE));
  EXPECT_EQ(e.id, 0x12345u);
  EXPECT_EQ(e.windowClass, Ord(0x0081));
  EXPECT_EQ(e.title, Name(u"hi"));
  EXPECT_EQ(e.creationData, (std::vector<BYTE>{2, 0, 7, 8}));
}

TEST(DialogTemplate, NoFontBlockWithoutSetFont) {
  // Without DS_SETFONT the first item follows the title directly (after alignment); reading a font
  // block here would swallow the item's style.
  Bytes t;
  t.D(WS_POPUP).D(0).W(1).S(0).S(0).S(10).S(10).None().None().Str(u"T");
  t.Align4();
  t.D(WS_CHILD | WS_VISIBLE).D(0).S(0).S(0).S(5).S(5).W(9).Ord(0x0082).Str(u"x").W(0);
  DialogTemplate d;
  ASSERT_EQ(ParseDialogTemplate(t.bytes().data(), t.size(), &d), TemplateError::None);
  EXPECT_FALSE(d.hasFont);
  EXPECT_TRUE(d.faceName.empty());
  ASSERT_EQ(d.items.size(), 1u);
  EXPECT_EQ(d.items[0].style, static_cast<DWORD>(WS_CHILD | WS_VISIBLE));
  EXPECT_EQ(d.items[0].id, 9u);
}

TEST(DialogTemplate, PredefinedClassOrdinals) {
  struct Row {
    WORD ordinal;
    const char16_t* name;
  } rows[] = {{0x0080, u"BUTTON"}, {0x0081, u"EDIT"},      {0x0082, u"STATIC"}, {0x0083, u"LISTBOX"},
              {0x0084, u"SCROLLBAR"}, {0x0085, u"COMBOBOX"}, {0x0086, nullptr},   {0x007F, nullptr}};
  for (const Row& r : rows) {
    const WCHAR* got = gwes::PredefinedClassName(r.ordinal);
    if (!r.name) {
      EXPECT_EQ(got, nullptr) << r.ordinal;
    } else {
      ASSERT_NE(got, nullptr) << r.ordinal;
      EXPECT_EQ(std::u16string(got), r.name) << r.ordinal;
    }
  }
}

// Every prefix of a valid template is refused, and the parser reads none of the bytes past the size it
// was given: each prefix lies in its own exactly-sized allocation, so a sanitizer build sees any overrun.
TEST(DialogTemplate, EveryTruncationFailsWithoutReadingPastTheEnd) {
  for (const Bytes& sample : {StandardSample(), ExtendedSample()}) {
    const std::vector<BYTE>& full = sample.bytes();
    for (size_t n = 0; n < full.size(); ++n) {
      std::unique_ptr<BYTE[]> prefix(new BYTE[n ? n : 1]);
      std::memcpy(prefix.get(), full.data(), n);
      DialogTemplate d;
      EXPECT_EQ(ParseDialogTemplate(prefix.get(), n, &d), TemplateError::Truncated) << "size " << n;
    }
    DialogTemplate d;
    EXPECT_EQ(ParseDialogTemplate(full.data(), full.size(), &d), TemplateError::None);
  }
}

TEST(DialogTemplate, DamagedHeaders) {
  DialogTemplate d;
  EXPECT_EQ(ParseDialogTemplate(nullptr, 100, &d), TemplateError::Truncated);

  Bytes v2 = ExtendedSample();
  std::vector<BYTE> bytes = v2.bytes();
  bytes[0] = 2;  // dlgVer 2 does not exist
  EXPECT_EQ(ParseDialogTemplate(bytes.data(), bytes.size(), &d), TemplateError::BadVersion);

  // A count of 65535 items over a template holding one must fail, not allocate or read on.
  Bytes many = StandardSample();
  bytes = many.bytes();
  bytes[8] = 0xFF;
  bytes[9] = 0xFF;
  EXPECT_EQ(ParseDialogTemplate(bytes.data(), bytes.size(), &d), TemplateError::Truncated);

  // A title whose terminator is missing.
  Bytes open;
  open.D(WS_POPUP).D(0).W(0).S(0).S(0).S(1).S(1).None().None().W('a').W('b');
  EXPECT_EQ(ParseDialogTemplate(open.bytes().data(), open.size(), &d), TemplateError::Truncated);

  // Creation data that claims more bytes than remain.
  Bytes data;
  data.D(WS_POPUP).D(0).W(1).S(0).S(0).S(1).S(1).None().None().None();
  data.Align4().D(WS_CHILD).D(0).S(0).S(0).S(1).S(1).W(1).Ord(0x0080).None().W(0x7FFF).B(1).B(2);
  EXPECT_EQ(ParseDialogTemplate(data.bytes().data(), data.size(), &d), TemplateError::Truncated);
}
