// Text drawn through FreeType: where it lands against the font's own measurements, its colours and
// modes, grey and sub-pixel anti-aliasing, synthesised styles, and DrawTextW's layout flags.
#include <algorithm>
#include <iterator>
#include <string>

#include "test_gdi_support.h"

namespace {

using gditest::Canvas;
using gditest::MakeFont;

class GdiText : public qtest::DeviceTest {};

SIZE ExtentOf(HDC dc, const std::u16string& s) {
  SIZE size{};
  EXPECT_TRUE(GetTextExtentPoint32W(dc, s.data(), static_cast<int>(s.size()), &size));
  return size;
}

int CountIf(Canvas& c, int w, int h, bool (*pred)(uint32_t)) {
  int n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) n += pred(c.at(x, y)) ? 1 : 0;
  return n;
}

TEST_F(GdiText, ExtTextOutDrawsWithinTheMeasuredCell) {
  Canvas c(80, 30);
  const std::u16string text = u"Hamburg";
  SIZE ext = ExtentOf(c.dc(), text);
  TEXTMETRICW tm;
  ASSERT_TRUE(GetTextMetricsW(c.dc(), &tm));
  SetBkMode(c.dc(), TRANSPARENT);
  ASSERT_TRUE(ExtTextOutW(c.dc(), 3, 2, 0, nullptr, text.data(), static_cast<UINT>(text.size()), nullptr));
  RECT ink = c.InkBounds();
  EXPECT_GE(ink.left, 3);
  EXPECT_LE(ink.right, 3 + ext.cx + 1);
  EXPECT_GE(ink.top, 2);
  EXPECT_LE(ink.bottom, 2 + tm.tmHeight);
  EXPECT_GT(ink.right - ink.left, ext.cx / 2);
  // Anti-aliased in grey: edges are neither black nor white, and every channel is alike.
  EXPECT_GT(CountIf(c, 80, 30, [](uint32_t p) { return p == 0; }), 5);
  EXPECT_GT(CountIf(c, 80, 30, [](uint32_t p) { return p != 0 && p != 0xFFFFFF; }), 5);
  EXPECT_EQ(CountIf(c, 80, 30, [](uint32_t p) { return (p >> 16 & 0xFF) != (p & 0xFF); }), 0);

  // Opaque: the whole cell takes the background colour first.
  Canvas o(80, 30);
  SetBkColor(o.dc(), RGB(0, 0, 128));
  SetTextColor(o.dc(), RGB(255, 255, 255));
  ExtTextOutW(o.dc(), 3, 2, 0, nullptr, text.data(), static_cast<UINT>(text.size()), nullptr);
  EXPECT_EQ(o.at(3, 2), 0x000080u);
  EXPECT_EQ(o.at(3 + ext.cx - 1, 2 + tm.tmHeight - 1), 0x000080u);
  EXPECT_EQ(o.at(3 + ext.cx, 2), 0xFFFFFFu);
  EXPECT_EQ(o.at(3, 2 + tm.tmHeight), 0xFFFFFFu);
  // ETO_OPAQUE fills the rectangle given, ETO_CLIPPED keeps the text inside it.
  Canvas k(80, 30);
  RECT r{0, 0, 10, 30};
  SetBkColor(k.dc(), RGB(128, 128, 128));
  SetBkMode(k.dc(), TRANSPARENT);
  ExtTextOutW(k.dc(), 3, 2, ETO_OPAQUE | ETO_CLIPPED, &r, text.data(), static_cast<UINT>(text.size()), nullptr);
  EXPECT_EQ(k.at(0, 29), 0x808080u);
  EXPECT_EQ(k.InkBounds().right, 10);
  // Bad arguments fail and draw nothing.
  SetLastError(0);
  EXPECT_FALSE(ExtTextOutW(k.dc(), 0, 0, 0, nullptr, nullptr, 3, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(ExtTextOutW(nullptr, 0, 0, 0, nullptr, text.data(), 1, nullptr));
}

TEST_F(GdiText, ExtentsOfEveryPrefixAndHowManyFit) {
  HDC dc = CreateCompatibleDC(nullptr);
  const std::u16string text = u"Wavy \U0001F600x";  // a pair of surrogates among them
  int n = static_cast<int>(text.size());
  int dx[9];
  std::fill(std::begin(dx), std::end(dx), -7);
  int fit = -7;
  SIZE whole{};
  ASSERT_TRUE(GetTextExtentExPointW(dc, text.data(), n, 1 << 30, &fit, dx, &whole));
  EXPECT_EQ(fit, n);
  EXPECT_EQ(whole.cx, ExtentOf(dc, text).cx);
  for (int i = 0; i < n; ++i) {
    if (i == 5) continue;  // the pair's first unit: where the pair starts
    SCOPED_TRACE(i);
    EXPECT_EQ(dx[i], ExtentOf(dc, text.substr(0, size_t(i) + 1)).cx);
  }
  EXPECT_EQ(dx[5], dx[4]);
  EXPECT_EQ(dx[8], -7);  // past the text: untouched
  // Only what ends within the extent fits.
  ASSERT_TRUE(GetTextExtentExPointW(dc, text.data(), n, dx[2], &fit, nullptr, &whole));
  EXPECT_EQ(fit, 3);
  ASSERT_TRUE(GetTextExtentExPointW(dc, text.data(), n, dx[2] - 1, &fit, nullptr, &whole));
  EXPECT_EQ(fit, 2);
  SetLastError(0);
  EXPECT_FALSE(GetTextExtentExPointW(dc, text.data(), n, 10, &fit, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  DeleteDC(dc);
  EXPECT_FALSE(GetTextExtentExPointW(dc, text.data(), n, 10, &fit, nullptr, &whole));
}

TEST_F(GdiText, ClearTypeQualityDrawsSubPixelsAndOthersGrey) {
  for (BYTE quality : {BYTE(0), BYTE(ANTIALIASED_QUALITY), BYTE(CLEARTYPE_QUALITY), BYTE(CLEARTYPE_COMPAT_QUALITY)}) {
    SCOPED_TRACE(int(quality));
    Canvas c(60, 20);
    HFONT f = MakeFont(-12, FW_NORMAL, 0, quality);
    HGDIOBJ old = SelectObject(c.dc(), f);
    SetBkMode(c.dc(), TRANSPARENT);
    ExtTextOutW(c.dc(), 1, 1, 0, nullptr, u"Wavy lines", 10, nullptr);
    int coloured = CountIf(c, 60, 20, [](uint32_t p) { return (p >> 16 & 0xFF) != (p & 0xFF); });
    bool lcd = quality == CLEARTYPE_QUALITY || quality == CLEARTYPE_COMPAT_QUALITY;
    if (lcd) {
      EXPECT_GT(coloured, 10);
    } else {
      EXPECT_EQ(coloured, 0);
    }
    SelectObject(c.dc(), old);
    DeleteObject(f);
  }
}

// The ink of a drawn string: how many dark pixels, and the columns of the top and bottom rows' ink.
struct Ink {
  int dark = 0;
  double topX = 0, bottomX = 0;
};
Ink InkOf(HFONT font, const std::u16string& text) {
  HDC measure = CreateCompatibleDC(nullptr);
  HGDIOBJ was = SelectObject(measure, font);
  TEXTMETRICW tm{};
  GetTextMetricsW(measure, &tm);  // a face made for formulas has a very tall cell
  SelectObject(measure, was);
  DeleteDC(measure);
  Canvas c(60, tm.tmHeight + 4);
  HGDIOBJ old = SelectObject(c.dc(), font);
  SetBkMode(c.dc(), TRANSPARENT);
  ExtTextOutW(c.dc(), 10, 2, 0, nullptr, text.data(), static_cast<UINT>(text.size()), nullptr);
  RECT b = c.InkBounds();
  Ink ink;
  double top = 0, bottom = 0;
  int nt = 0, nb = 0;
  for (int y = b.top; y < b.bottom; ++y)
    for (int x = b.left; x < b.right; ++x) {
      if ((c.at(x, y) & 0xFF) >= 128) continue;
      ++ink.dark;
      if (y < b.top + 2) top += x, ++nt;
      if (y >= b.bottom - 2) bottom += x, ++nb;
    }
  ink.topX = nt ? top / nt : 0;
  ink.bottomX = nb ? bottom / nb : 0;
  SelectObject(c.dc(), old);
  return ink;
}

TEST_F(GdiText, StylesAFaceLacksAreSynthesised) {
  // A family with one upright regular face: bold widens it, italic slants it.
  const WCHAR* face = TEXT("DejaVu Math TeX Gyre");
  HFONT regular = MakeFont(-20, FW_NORMAL, 0, 0, face);
  HFONT bold = MakeFont(-20, FW_BOLD, 0, 0, face);
  HFONT italic = MakeFont(-20, FW_NORMAL, 1, 0, face);
  WCHAR name[64] = {};
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, regular);
  GetTextFaceW(dc, 64, name);
  SelectObject(dc, old);
  DeleteDC(dc);
  if (std::u16string(name) != face) GTEST_SKIP() << "the host has no single-face family to synthesise from";
  Ink r = InkOf(regular, u"l"), b = InkOf(bold, u"l"), i = InkOf(italic, u"l");
  EXPECT_GT(b.dark, r.dark);
  EXPECT_LT(r.topX - r.bottomX, 1.0);  // upright: the stem's top is above its foot
  EXPECT_GT(i.topX - i.bottomX, r.topX - r.bottomX + 1.0);  // slanted to the right
  DeleteObject(regular), DeleteObject(bold), DeleteObject(italic);
}

TEST_F(GdiText, UnderlineRunsTheWidthOfTheText) {
  Canvas c(60, 30);
  HFONT f = MakeFont(-14, FW_NORMAL, 0, 0, nullptr, 1);
  SelectObject(c.dc(), f);
  SetBkMode(c.dc(), TRANSPARENT);
  SIZE ext = ExtentOf(c.dc(), u"ab c");
  TEXTMETRICW tm;
  GetTextMetricsW(c.dc(), &tm);
  ExtTextOutW(c.dc(), 2, 2, 0, nullptr, u"ab c", 4, nullptr);
  // Some row below the baseline is dark all the way, under the space too.
  bool found = false;
  for (int y = 2 + tm.tmAscent; y < 2 + tm.tmHeight && !found; ++y) {
    bool whole = true;
    for (int x = 2; x < 2 + ext.cx; ++x) whole = whole && c.at(x, y) == 0;
    found = whole;
  }
  EXPECT_TRUE(found);
  SelectObject(c.dc(), GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST_F(GdiText, DrawTextLayoutFlags) {
  Canvas c(100, 60);
  HDC dc = c.dc();
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  SIZE file = ExtentOf(dc, u"File"), amp = ExtentOf(dc, u"&File"), b = ExtentOf(dc, u"b");
  struct Row {
    const char* what;
    const char16_t* text;
    UINT format;
    int width;  // of the rectangle given
    int expectWidth, expectLines;
  } rows[] = {
      {"one line", u"File", DT_SINGLELINE, 100, file.cx, 1},
      {"prefix taken out", u"&File", DT_SINGLELINE, 100, file.cx, 1},
      {"no prefix", u"&File", DT_SINGLELINE | DT_NOPREFIX, 100, amp.cx, 1},
      {"line breaks", u"File\r\nFile\nFile", 0, 100, file.cx, 3},
      {"single line ignores breaks", u"File\nFile", DT_SINGLELINE, 100, -1, 1},
      {"word wrap", u"File File File", DT_WORDBREAK, file.cx + 2, file.cx, 3},
      {"a long word stays whole", u"FileFileFile", DT_WORDBREAK, file.cx, -1, 1},
      {"tabs every eight average widths", u"a\tb", DT_SINGLELINE | DT_EXPANDTABS, 100, 8 * tm.tmAveCharWidth + b.cx, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    RECT rc{5, 5, 5 + r.width, 55};
    int height = DrawTextW(dc, reinterpret_cast<LPCWSTR>(r.text), -1, &rc, r.format | DT_CALCRECT);
    EXPECT_EQ(height, r.expectLines * tm.tmHeight);
    EXPECT_EQ(rc.bottom - rc.top, height);
    if (r.expectWidth >= 0) {
      EXPECT_EQ(rc.right - rc.left, r.expectWidth);
    }
    EXPECT_EQ(c.InkBounds().right, 0);  // measuring draws nothing
  }
  // Centred both ways in one line; the answer says where the text ends below the top.
  RECT rc{0, 0, 100, 60};
  SetBkMode(dc, TRANSPARENT);
  int bottom = DrawTextW(dc, u"File", 4, &rc, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  EXPECT_EQ(bottom, (60 - tm.tmHeight) / 2 + tm.tmHeight);
  RECT ink = c.InkBounds();
  int left = (100 - file.cx) / 2;
  EXPECT_GE(ink.left, left - 1);
  EXPECT_LE(ink.right, left + file.cx + 1);
  EXPECT_GE(ink.top, (60 - tm.tmHeight) / 2);
  EXPECT_LE(ink.bottom, bottom);
  // Right-aligned, clipped to the rectangle, and shortened with an ellipsis.
  Canvas e(100, 20);
  SetBkMode(e.dc(), TRANSPARENT);
  RECT small{0, 0, 30, 20};
  DrawTextW(e.dc(), u"A rather long label", -1, &small, DT_SINGLELINE | DT_END_ELLIPSIS);
  EXPECT_LE(e.InkBounds().right, 30);
  EXPECT_GT(e.InkBounds().right, 15);
  RECT calc = small;
  DrawTextW(e.dc(), u"A rather long label", -1, &calc, DT_SINGLELINE | DT_END_ELLIPSIS | DT_CALCRECT);
  EXPECT_LE(calc.right, 30);
  Canvas rgt(100, 20);
  SetBkMode(rgt.dc(), TRANSPARENT);
  RECT all{0, 0, 100, 20};
  DrawTextW(rgt.dc(), u"File", 4, &all, DT_SINGLELINE | DT_RIGHT);
  EXPECT_GE(rgt.InkBounds().left, 100 - file.cx - 1);
  EXPECT_LE(rgt.InkBounds().right, 100);
  // Bad arguments: nothing drawn, 0.
  EXPECT_EQ(DrawTextW(dc, u"x", 1, nullptr, 0), 0);
  EXPECT_EQ(DrawTextW(dc, nullptr, 3, &rc, 0), 0);
}

}  // namespace
