// The menu template parser on byte arrays: standard and extended templates, nesting, separators,
// flags, and damaged data that must fail without reading outside the bytes given.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "menu_template.h"
#include "windows.h"

namespace {

using gwes::MenuTemplateError;
using gwes::MenuTemplateItem;
using gwes::ParsedMenuTemplate;

// Builds template bytes little-endian, as the resource compiler writes them.
struct Bytes {
  std::vector<BYTE> b;
  Bytes& W(WORD v) {
    b.push_back(static_cast<BYTE>(v));
    b.push_back(static_cast<BYTE>(v >> 8));
    return *this;
  }
  Bytes& D(DWORD v) { return W(static_cast<WORD>(v)).W(static_cast<WORD>(v >> 16)); }
  Bytes& T(const char16_t* s) {
    for (; *s; ++s) W(*s);
    return W(0);
  }
  Bytes& Align() {
    while (b.size() % 4) b.push_back(0);
    return *this;
  }
};

// Items as "text#id[flags]{children}" so a whole tree compares in one line.
std::string Dump(const std::vector<MenuTemplateItem>& items) {
  std::ostringstream out;
  for (const MenuTemplateItem& it : items) {
    if (it.type & MFT_SEPARATOR) out << "-";
    else out << qrt::ToUtf8(it.text);
    if (!it.popup) out << "#" << it.id;
    if (it.state & MF_GRAYED) out << "[g]";
    if (it.state & MF_CHECKED) out << "[c]";
    if (it.popup) out << "{" << Dump(it.children) << "}";
    out << " ";
  }
  return out.str();
}

// The standard template of a small main menu: File (Open, separator, a checked Wrap), Edit (grayed Undo,
// a nested Go To with Start and End), and a top-level Help command.
Bytes StandardSample() {
  Bytes t;
  t.W(0).W(0);
  t.W(MF_POPUP).T(u"File");
  t.W(0).W(100).T(u"Open");
  t.W(0).W(0).T(u"");  // SEPARATOR as the resource compiler writes it
  t.W(MF_CHECKED | MF_END).W(101).T(u"Wrap");
  t.W(MF_POPUP).T(u"Edit");
  t.W(MF_GRAYED).W(200).T(u"Undo");
  t.W(MF_POPUP | MF_END).T(u"Go To");
  t.W(0).W(210).T(u"Start");
  t.W(MF_END).W(211).T(u"End");
  t.W(MF_END).W(300).T(u"Help");
  return t;
}

TEST(MenuTemplate, StandardNestedPopupsSeparatorsAndFlags) {
  Bytes t = StandardSample();
  ParsedMenuTemplate p;
  MenuTemplateError e;
  ASSERT_TRUE(gwes::ParseMenuTemplate(t.b.data(), t.b.size(), &p, &e));
  EXPECT_EQ(p.version, 0);
  EXPECT_EQ(Dump(p.items), "File{Open#100 -#0 Wrap#101[c] } Edit{Undo#200[g] Go To{Start#210 End#211 } } Help#300 ");
}

TEST(MenuTemplate, StandardHeaderOffsetIsSkipped) {
  Bytes t;
  t.W(0).W(4).D(0xDEADBEEF);  // four bytes the header says to skip
  t.W(MF_END).W(7).T(u"Only");
  ParsedMenuTemplate p;
  ASSERT_TRUE(gwes::ParseMenuTemplate(t.b.data(), t.b.size(), &p, nullptr));
  EXPECT_EQ(Dump(p.items), "Only#7 ");
}

TEST(MenuTemplate, ExplicitSeparatorFlagAndNonEmptyZeroIdItemStayApart) {
  Bytes t;
  t.W(0).W(0);
  t.W(MF_SEPARATOR).W(0).T(u"");
  t.W(MF_END).W(0).T(u"Zero");  // id 0 with text is an ordinary item
  ParsedMenuTemplate p;
  ASSERT_TRUE(gwes::ParseMenuTemplate(t.b.data(), t.b.size(), &p, nullptr));
  EXPECT_EQ(Dump(p.items), "-#0 Zero#0 ");
}

TEST(MenuTemplate, ExtendedTemplate) {
  Bytes t;
  t.W(1).W(4).D(0);  // version, offset to the items, help id
  t.D(MFT_STRING).D(0).D(0).W(0x01).T(u"Menu").Align().D(0);  // pop-up with its help id
  t.D(MFT_STRING).D(MFS_CHECKED).D(40032).W(0).T(u"Mark").Align();
  t.D(MFT_SEPARATOR).D(0).D(0).W(0).T(u"").Align();
  t.D(MFT_STRING).D(MFS_GRAYED).D(40019).W(0x80).T(u"Wrap").Align();
  t.D(MFT_STRING).D(0).D(45006).W(0x80).T(u"Help").Align();
  ParsedMenuTemplate p;
  ASSERT_TRUE(gwes::ParseMenuTemplate(t.b.data(), t.b.size(), &p, nullptr));
  EXPECT_EQ(p.version, 1);
  EXPECT_EQ(Dump(p.items), "Menu{Mark#40032[c] -#0 Wrap#40019[g] } Help#45006 ");
}

// Every cut of a valid template fails: each shorter prefix lies in its own heap block, so a read past
// its end is caught by the sanitizer build.
TEST(MenuTemplate, EveryTruncationFailsCleanly) {
  for (const Bytes& whole : {StandardSample()}) {
    for (size_t n = 0; n < whole.b.size(); ++n) {
      std::unique_ptr<BYTE[]> cut(new BYTE[n ? n : 1]);
      std::copy(whole.b.begin(), whole.b.begin() + static_cast<std::ptrdiff_t>(n), cut.get());
      ParsedMenuTemplate p;
      p.version = 77;
      MenuTemplateError e = MenuTemplateError::None;
      EXPECT_FALSE(gwes::ParseMenuTemplate(cut.get(), n, &p, &e)) << "prefix " << n;
      EXPECT_EQ(e, MenuTemplateError::Truncated) << "prefix " << n;
      EXPECT_EQ(p.version, 77) << "a failed parse leaves the output alone, prefix " << n;
    }
  }
}

TEST(MenuTemplate, DamagedTemplates) {
  struct Row {
    const char* name;
    Bytes bytes;
    MenuTemplateError error;
  };
  Bytes noEnd;  // no item carries MF_END: the level never closes
  noEnd.W(0).W(0).W(0).W(1).T(u"a").W(0).W(2).T(u"b");
  Bytes badVersion;
  badVersion.W(2).W(0).W(MF_END).W(1).T(u"a");
  Bytes offsetPast;
  offsetPast.W(0).W(0xFFFF).W(MF_END).W(1).T(u"a");
  Bytes unterminated;
  unterminated.W(0).W(0).W(MF_END).W(1).W('a').W('b');
  Bytes exShortOffset;
  exShortOffset.W(1).W(2).D(0);
  Bytes deep;  // pop-ups nested far past any real menu
  deep.W(0).W(0);
  for (int i = 0; i < 200; ++i) deep.W(MF_POPUP | MF_END).T(u"p");
  deep.W(MF_END).W(1).T(u"x");
  std::vector<Row> rows;
  rows.push_back({"no MF_END", noEnd, MenuTemplateError::Truncated});
  rows.push_back({"unknown version", badVersion, MenuTemplateError::BadVersion});
  rows.push_back({"offset past the end", offsetPast, MenuTemplateError::Truncated});
  rows.push_back({"text without terminator", unterminated, MenuTemplateError::Truncated});
  rows.push_back({"extended offset inside the header", exShortOffset, MenuTemplateError::BadVersion});
  rows.push_back({"nesting too deep", deep, MenuTemplateError::TooDeep});
  for (const Row& r : rows) {
    ParsedMenuTemplate p;
    MenuTemplateError e = MenuTemplateError::None;
    EXPECT_FALSE(gwes::ParseMenuTemplate(r.bytes.b.data(), r.bytes.b.size(), &p, &e)) << r.name;
    EXPECT_EQ(e, r.error) << r.name;
  }
  MenuTemplateError e = MenuTemplateError::None;
  ParsedMenuTemplate p;
  EXPECT_FALSE(gwes::ParseMenuTemplate(nullptr, 16, &p, &e));
  EXPECT_EQ(e, MenuTemplateError::Truncated);
}

TEST(MenuTemplate, TooManyItemsIsRefused) {
  Bytes t;
  t.W(0).W(0);
  for (size_t i = 0; i < gwes::kMaxMenuItems; ++i) t.W(0).W(1).T(u"i");
  t.W(MF_END).W(1).T(u"last");
  ParsedMenuTemplate p;
  MenuTemplateError e;
  EXPECT_FALSE(gwes::ParseMenuTemplate(t.b.data(), t.b.size(), &p, &e));
  EXPECT_EQ(e, MenuTemplateError::TooLarge);
}

}  // namespace
