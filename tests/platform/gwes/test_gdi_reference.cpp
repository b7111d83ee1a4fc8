// Whole pictures pinned pixel for pixel against reference images in fixtures/ (written only with
// QUILLET_UPDATE_REFERENCES=1): shapes and blits, and text in the styles and layouts controls use.
#include <string>

#include "test_gdi_support.h"

namespace {

using gditest::Canvas;

// Draws two busy pictures off screen and compares each one once, when it is finished, so a
// difference from a single call fails the whole picture. Calls share the DC's selected pen, brush,
// font and colours, which makes their order part of the expected image.
class GdiReference : public qtest::DeviceTest {};

TEST_F(GdiReference, ShapesAndBlits) {
  Canvas c(64, 48);
  RECT all{0, 0, 64, 48};
  FillRect(c.dc(), &all, GetSysColorBrush(COLOR_BTNFACE));
  HGDIOBJ oldBrush = SelectObject(c.dc(), GetSysColorBrush(COLOR_WINDOW));
  Rectangle(c.dc(), 2, 2, 30, 20);
  HPEN wide = CreatePen(PS_SOLID, 3, RGB(0, 0, 128));
  HGDIOBJ oldPen = SelectObject(c.dc(), wide);
  MoveToEx(c.dc(), 34, 4, nullptr);
  LineTo(c.dc(), 60, 18);
  HPEN dash = CreatePen(PS_DASH, 1, RGB(128, 0, 0));
  SelectObject(c.dc(), dash);
  // `wide` can go only now that `dash` has replaced it in the DC. The result of that SelectObject
  // is not kept, since oldPen already holds the pen to restore.
  DeleteObject(wide);
  MoveToEx(c.dc(), 2, 24, nullptr);
  LineTo(c.dc(), 62, 24);
  SelectObject(c.dc(), oldPen);
  DeleteObject(dash);
  RECT focus{4, 4, 28, 18};
  DrawFocusRect(c.dc(), &focus);
  // A double-buffered picture: drawn in a bitmap, then stretched, keyed and inverted onto the canvas.
  HDC memory = CreateCompatibleDC(c.dc());
  // Made compatible with the canvas, not with `memory`: a new memory DC holds a monochrome bitmap,
  // and a bitmap compatible with it would lose the colours.
  HBITMAP picture = CreateCompatibleBitmap(c.dc(), 4, 4);
  HGDIOBJ oldBitmap = SelectObject(memory, picture);
  RECT quarter{0, 0, 2, 2}, other{2, 2, 4, 4}, whole{0, 0, 4, 4};
  FillRect(memory, &whole, GetSysColorBrush(COLOR_HIGHLIGHT));
  FillRect(memory, &quarter, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  FillRect(memory, &other, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  StretchBlt(c.dc(), 2, 28, 16, 16, memory, 0, 0, 4, 4, SRCCOPY);
  // Scaled by 4, the white 2 × 2 quarter is an 8 × 8 block that the key skips, leaving the
  // button-face colour from 22, 28 to 30, 36.
  TransparentImage(c.dc(), 22, 28, 16, 16, memory, 0, 0, 4, 4, RGB(255, 255, 255));
  BitBlt(c.dc(), 42, 28, 4, 4, memory, 0, 0, SRCINVERT);
  PatBlt(c.dc(), 42, 36, 18, 8, DSTINVERT);
  SelectObject(memory, oldBitmap);
  DeleteObject(picture);
  DeleteDC(memory);
  SelectObject(c.dc(), oldBrush);
  gditest::ExpectMatchesReference(c.surface(), "gdi_shapes");
}

TEST_F(GdiReference, TextStylesAndLayouts) {
  Canvas c(120, 136);
  SetBkMode(c.dc(), TRANSPARENT);
  struct Row {
    int weight;
    BYTE italic, underline, quality;
    const char16_t* text;
  } rows[] = {
      {FW_NORMAL, 0, 0, 0, u"Grey Quillet"},
      {FW_BOLD, 0, 0, 0, u"Bold Quillet"},
      {FW_NORMAL, 1, 1, 0, u"Italic, under"},
      {FW_NORMAL, 0, 0, CLEARTYPE_COMPAT_QUALITY, u"ClearType text"},
  };
  int y = 2;
  for (const Row& r : rows) {
    HFONT f = gditest::MakeFont(-12, r.weight, r.italic, r.quality, nullptr, r.underline);
    HGDIOBJ old = SelectObject(c.dc(), f);
    ExtTextOutW(c.dc(), 2, y, 0, nullptr, r.text, static_cast<UINT>(std::char_traits<char16_t>::length(r.text)),
                nullptr);
    // Four rows from y = 2 end at 66, where the highlighted line begins.
    y += 16;
    SelectObject(c.dc(), old);
    DeleteObject(f);
  }
  // A highlighted line as a list draws it, and a wrapped, centred paragraph.
  SetBkMode(c.dc(), OPAQUE);
  SetBkColor(c.dc(), GetSysColor(COLOR_HIGHLIGHT));
  SetTextColor(c.dc(), GetSysColor(COLOR_HIGHLIGHTTEXT));
  RECT line{2, 66, 118, 80};
  // ETO_OPAQUE fills all of `line`, not just the text's cell, and ExtTextOutW draws the ampersand,
  // which counts among the 9 characters; DrawTextW below takes it as a prefix instead.
  ExtTextOutW(c.dc(), 4, 67, ETO_OPAQUE, &line, u"&Selected", 9, nullptr);
  SetBkMode(c.dc(), TRANSPARENT);
  SetTextColor(c.dc(), GetSysColor(COLOR_WINDOWTEXT));
  RECT para{2, 82, 118, 116};
  DrawTextW(c.dc(), u"A &wrapped paragraph, centred line by line", -1, &para, DT_CENTER | DT_WORDBREAK);
  RECT label{2, 116, 80, 134};
  DrawTextW(c.dc(), u"A label too long to fit", -1, &label, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
  gditest::ExpectMatchesReference(c.surface(), "gdi_text");
}

}  // namespace
