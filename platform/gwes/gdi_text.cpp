// Text output: ExtTextOutW and DrawTextW, drawn with the DC's font through FreeType.
//
// Sections: drawing a line | ExtTextOutW | laying out DrawTextW's lines | DrawTextW.
//
// Text is measured and drawn with the same advances GetTextExtentPoint32W reports (gdi_fonts.cpp), so
// what a program measures is what it gets. Glyph coverage is blended into the target: one coverage per
// pixel for grey anti-aliasing, one per colour channel for sub-pixel (LCD) text.
#include <algorithm>
#include <string>
#include <vector>

#include "gdi_fonts.h"
#include "gdi_internal.h"

using namespace gwes::gdi;
using namespace gwes::gdi::fonts;

namespace {

// ---- Drawing a line ----

// What a line is drawn with, read from the DC under GdiLock().
struct Pen {
  Target target;
  const RectList* clip = nullptr;  // the target's clip, or that narrowed to a rectangle
  uint32_t text = 0;
  uint32_t background = 0;
  bool opaque = false;
  bool underline = false;
  bool strikeout = false;
};

inline uint32_t Blend(uint32_t dst, uint32_t src, unsigned a) {
  return (dst * (255 - a) + src * a + 127) / 255;
}

void BlendGlyph(const Pen& pen, const GlyphImage& g, int originX, int originY, RECT* touched) {
  RECT box{originX + g.left, originY - g.top, originX + g.left + g.width, originY - g.top + g.height};
  uint32_t tr = pen.text >> 16 & 0xFF, tg = pen.text >> 8 & 0xFF, tb = pen.text & 0xFF;
  const Surface& s = pen.target.surface;
  Target within = pen.target;
  within.clip = pen.clip;
  RECT b = ForEachPart(within, box, [&](const RECT& p) {
    for (LONG y = p.top; y < p.bottom; ++y) {
      uint32_t* row = s.Row(y);
      const uint8_t* cov = g.coverage.data() + static_cast<size_t>(y - box.top) * g.width * (g.lcd ? 3 : 1);
      for (LONG x = p.left; x < p.right; ++x) {
        int i = x - box.left;
        unsigned ar, ag, ab;
        if (g.lcd) {
          ar = cov[i * 3], ag = cov[i * 3 + 1], ab = cov[i * 3 + 2];
        } else {
          ar = ag = ab = cov[i];
        }
        if ((ar | ag | ab) == 0) continue;
        uint32_t d = row[x];
        row[x] = Blend(d >> 16 & 0xFF, tr, ar) << 16 | Blend(d >> 8 & 0xFF, tg, ag) << 8 | Blend(d & 0xFF, tb, ab);
      }
    }
  });
  *touched = UnionOf(*touched, b);
}

// Fills `r` (surface coordinates) within the pen's clip.
void FillClipped(const Pen& pen, const RECT& r, uint32_t color) {
  Target t = pen.target;
  t.clip = pen.clip;
  FillRop2(t, r, color, R2_COPYPEN);
}

// Draws `count` units at the pen position (x, y) of the cell's top-left corner, surface coordinates.
// With `dx` the characters are placed by those advances instead of the font's. `prefix` is a unit
// index to underline (the mnemonic of DrawTextW), or −1. Returns the advance of the whole line.
int DrawLine(const Pen& pen, const Realized& font, int x, int y, const WCHAR* text, int count, const int* dx,
             int prefix) {
  const Run& run = RunOf(font, text, count);
  const TEXTMETRICW& tm = MetricsOf(font);
  std::vector<int> starts;
  int width = run.width;
  if (dx) {
    starts.resize(static_cast<size_t>(count) + 1);
    int at = 0;
    for (int i = 0; i < count; ++i) starts[size_t(i)] = at, at += dx[i];
    starts[size_t(count)] = at;
    width = at;
  }
  auto startOf = [&](int unit) { return dx ? starts[size_t(unit)] : run.unitStarts[size_t(unit)]; };
  if (pen.opaque) FillClipped(pen, RECT{x, y, x + width, y + tm.tmHeight}, pen.background);
  int baseline = y + tm.tmAscent;
  RECT touched{};
  size_t glyph = 0;
  for (int i = 0, units = 1; i < count; i += units, ++glyph) {
    CodePointAt(text, count, i, &units);
    const PlacedGlyph& placed = run.glyphs[glyph];
    if (placed.glyph) BlendGlyph(pen, *placed.glyph, x + startOf(i), baseline, &touched);
  }
  Touched(pen.target, touched);
  Decorations d = DecorationsOf(font);
  if (pen.underline)
    FillClipped(pen, RECT{x, baseline + d.underline, x + width, baseline + d.underline + d.thickness}, pen.text);
  if (pen.strikeout)
    FillClipped(pen, RECT{x, baseline + d.strikeout, x + width, baseline + d.strikeout + d.thickness}, pen.text);
  if (prefix >= 0 && prefix < count) {
    int left = x + startOf(prefix), right = x + startOf(prefix + 1);
    FillClipped(pen, RECT{left, baseline + d.underline, right, baseline + d.underline + d.thickness}, pen.text);
  }
  return width;
}

// Reads what text is drawn with from a live DC. Caller holds GdiLock().
bool PenOfDcLocked(HDC hdc, Pen* pen, LOGFONTW* lf) {
  DcRecord* dc;
  if (!TargetLocked(hdc, &dc, &pen->target)) return false;
  pen->clip = pen->target.clip;
  pen->text = PixelOf(dc->textColor);
  pen->background = PixelOf(dc->bkColor);
  pen->opaque = dc->bkMode == OPAQUE;
  Object* font = LookupLocked(dc->font, Kind::Font);
  *lf = !font || font->stockIndex >= 0 ? SystemFontRecord() : font->as<FontRecord>().lf;
  pen->underline = lf->lfUnderline != 0;
  pen->strikeout = lf->lfStrikeOut != 0;
  return true;
}

}  // namespace

// ---- ExtTextOutW ----

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                 const int* lpDx) {
  std::lock_guard<std::mutex> hold(GdiLock());
  Pen pen;
  LOGFONTW lf;
  if (!PenOfDcLocked(hdc, &pen, &lf)) return FALSE;
  if ((c > 0 && !lpString) || c > 0x7FFFFFFFu) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const Target& t = pen.target;
  RectList narrowed;
  if (lprect) {
    RECT r{lprect->left + t.dx, lprect->top + t.dy, lprect->right + t.dx, lprect->bottom + t.dy};
    if (options & ETO_OPAQUE) FillClipped(pen, r, pen.background);
    if (options & ETO_CLIPPED) {
      narrowed = Intersect(*t.clip, r);
      pen.clip = &narrowed;
    }
  }
  if (c == 0) return TRUE;
  return WithFace(lf, [&](const Realized& font) {
           DrawLine(pen, font, x + t.dx, y + t.dy, lpString, static_cast<int>(c), lpDx, -1);
         })
             ? TRUE
             : FALSE;
}

// ---- Laying out DrawTextW's lines ----
namespace {

struct Line {
  std::u16string text;
  int prefix = -1;  // unit to underline
  int width = 0;
};

struct Layout {
  const Realized& font;
  UINT format;
  int tabWidth;

  // Measured from the advances alone: the many trial pieces of a wrap are not kept as drawn lines.
  int Width(const std::u16string& s) const {
    bool tabs = (format & DT_EXPANDTABS) != 0;
    int count = static_cast<int>(s.size());
    long long x = 0;
    for (int i = 0, units = 1; i < count; i += units) {
      char32_t cp = CodePointAt(s.data(), count, i, &units);
      x = tabs && cp == u'\t' ? (x / tabWidth + 1) * tabWidth : x + AdvanceOf(font, cp);
    }
    return static_cast<int>(std::min<long long>(x, 0x7FFFFFFF));
  }
};

// Takes out the mnemonic marks: "&x" underlines x, "&&" is one "&".
std::u16string StripPrefix(const std::u16string& s, int* prefix) {
  std::u16string out;
  *prefix = -1;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'&' && i + 1 < s.size()) {
      ++i;
      if (s[i] != u'&') *prefix = static_cast<int>(out.size());
    }
    out += s[i];
  }
  return out;
}

// Breaks one paragraph at spaces into lines no wider than `width`. A word wider than a line stays
// whole (cut by characters only for an edit control's layout).
void Wrap(const Layout& layout, const std::u16string& para, int width, bool breakWords, std::vector<std::u16string>& out) {
  size_t start = 0;
  while (true) {
    if (layout.Width(para.substr(start)) <= width || start >= para.size()) {
      out.push_back(para.substr(start));
      return;
    }
    // The longest run of whole words that fits.
    size_t end = start, best = std::u16string::npos;
    while (end < para.size()) {
      size_t next = para.find(u' ', end);
      if (next == std::u16string::npos) next = para.size();
      if (layout.Width(para.substr(start, next - start)) > width) break;
      best = next;
      end = next + 1;
    }
    if (best == std::u16string::npos) {
      size_t wordEnd = para.find(u' ', start);
      if (wordEnd == std::u16string::npos) wordEnd = para.size();
      best = wordEnd;
      if (breakWords) {
        size_t n = start + 1;
        while (n < wordEnd && layout.Width(para.substr(start, n + 1 - start)) <= width) ++n;
        best = n;
      }
    }
    out.push_back(para.substr(start, best - start));
    start = best;
    while (start < para.size() && para[start] == u' ') ++start;  // spaces at a break are not drawn
    if (start >= para.size()) return;
  }
}

// Shortens a line that does not fit to what fits followed by "...".
void Ellipsize(const Layout& layout, Line& line, int width) {
  if (line.width <= width) return;
  static const std::u16string kDots = u"...";
  std::u16string s = line.text;
  while (!s.empty() && layout.Width(s + kDots) > width) s.pop_back();
  if (line.prefix >= static_cast<int>(s.size())) line.prefix = -1;
  line.text = s + kDots;
  line.width = layout.Width(line.text);
}

std::vector<Line> LayOut(const Layout& layout, const std::u16string& text, int width) {
  UINT f = layout.format;
  std::vector<std::u16string> paragraphs;
  if (f & DT_SINGLELINE) {
    paragraphs.push_back(text);
  } else {
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && text[i] != u'\r' && text[i] != u'\n') continue;
      paragraphs.push_back(text.substr(start, i - start));
      if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n') ++i;
      start = i + 1;
    }
  }
  std::vector<Line> lines;
  for (const std::u16string& para : paragraphs) {
    int prefix = -1;
    std::u16string plain = (f & DT_NOPREFIX) ? para : StripPrefix(para, &prefix);
    std::vector<std::u16string> pieces;
    if ((f & DT_WORDBREAK) && !(f & DT_SINGLELINE)) {
      Wrap(layout, plain, width, (f & DT_EDITCONTROL) != 0, pieces);
    } else {
      pieces.push_back(plain);
    }
    int offset = 0;
    for (std::u16string& piece : pieces) {
      Line line;
      size_t at = plain.find(piece, static_cast<size_t>(offset));
      int begin = at == std::u16string::npos ? offset : static_cast<int>(at);
      if (prefix >= begin && prefix < begin + static_cast<int>(piece.size())) line.prefix = prefix - begin;
      offset = begin + static_cast<int>(piece.size());
      line.text = std::move(piece);
      line.width = layout.Width(line.text);
      if (f & DT_END_ELLIPSIS) Ellipsize(layout, line, width);
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

// Draws one laid-out line, tabs expanded where asked.
void DrawLaidOut(const Pen& pen, const Layout& layout, const Line& line, int x, int y) {
  const std::u16string& s = line.text;
  if (!(layout.format & DT_EXPANDTABS) || s.find(u'\t') == std::u16string::npos) {
    DrawLine(pen, layout.font, x, y, s.data(), static_cast<int>(s.size()), nullptr, line.prefix);
    return;
  }
  int at = 0;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i < s.size() && s[i] != u'\t') continue;
    int prefix = line.prefix >= static_cast<int>(start) && line.prefix < static_cast<int>(i)
                     ? line.prefix - static_cast<int>(start)
                     : -1;
    at += DrawLine(pen, layout.font, x + at, y, s.data() + start, static_cast<int>(i - start), nullptr, prefix);
    if (i < s.size()) at = (at / layout.tabWidth + 1) * layout.tabWidth;
    start = i + 1;
  }
}

}  // namespace

// ---- DrawTextW ----
// Returns the height of the text drawn; with DT_VCENTER or DT_BOTTOM, how far below the rectangle's
// top the text ends. DT_CALCRECT draws nothing and sets the rectangle to the text's extent.

int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format) {
  std::lock_guard<std::mutex> hold(GdiLock());
  Pen pen;
  LOGFONTW lf;
  if (!PenOfDcLocked(hdc, &pen, &lf)) return 0;
  if (!lprc || (!lpchText && cchText != 0) || cchText < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string text;
  if (cchText == -1) {
    text = lpchText;
  } else {
    text.assign(lpchText, lpchText + cchText);
  }
  int result = 0;
  bool drawn = WithFace(lf, [&](const Realized& font) {
    const TEXTMETRICW& tm = MetricsOf(font);
    Layout layout{font, format, std::max<int>(1, tm.tmAveCharWidth * 8)};
    RECT r = *lprc;
    int width = r.right - r.left;
    std::vector<Line> lines = LayOut(layout, text, width);
    int lineHeight = tm.tmHeight + ((format & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
    int height = lineHeight * static_cast<int>(lines.size());
    if (format & DT_CALCRECT) {
      int widest = 0;
      for (const Line& l : lines) widest = std::max(widest, l.width);
      lprc->right = lprc->left + widest;
      lprc->bottom = lprc->top + height;
      result = height;
      return;
    }
    int top = r.top;
    if (format & DT_SINGLELINE) {
      if (format & DT_VCENTER) top = r.top + (r.bottom - r.top - lineHeight) / 2;
      else if (format & DT_BOTTOM) top = r.bottom - lineHeight;
    }
    const Target& t = pen.target;
    RectList narrowed;
    if (!(format & DT_NOCLIP)) {
      narrowed = Intersect(*t.clip, RECT{r.left + t.dx, r.top + t.dy, r.right + t.dx, r.bottom + t.dy});
      pen.clip = &narrowed;
    }
    int y = top;
    for (const Line& l : lines) {
      int x = r.left;
      if (format & DT_CENTER) x = r.left + (width - l.width) / 2;
      else if (format & DT_RIGHT) x = r.right - l.width;
      DrawLaidOut(pen, layout, l, x + t.dx, y + t.dy);
      y += lineHeight;
    }
    result = (format & (DT_VCENTER | DT_BOTTOM)) && (format & DT_SINGLELINE) ? top - r.top + height : height;
  });
  return drawn ? result : 0;
}
