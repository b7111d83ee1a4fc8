// Fonts of GDI inside gwes: logical fonts realized as host font files (matched through fontconfig) and
// measured with FreeType. Not exported to programs.
//
// Locking: the font cache has a lock of its own (FontLock). Text is drawn with GdiLock() held and then
// FontLock; nothing takes GdiLock() while holding FontLock, and no program callback runs under it.
// Measuring callers copy the LOGFONTW out under GdiLock() first and let go of it.
#pragma once
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qrt.h"

namespace gwes::gdi::fonts {

// What a realized font is drawn with: the face, already set to `em` pixels per em.
struct SizeData;
struct Realized {
  SizeData* size = nullptr;  // the cache of this face at this size (advances)
  FT_Face face = nullptr;
  int em = 0;                // pixels per em the face is set to
  bool emboldened = false;   // a bold weight asked of a face that has none: glyphs widen by one pixel
  bool oblique = false;      // an italic asked of a face that has none: glyphs are slanted
  bool lcd = false;          // drawn with sub-pixel (LCD) filtering instead of grey anti-aliasing
  std::u16string family;     // the family the host gave for the logical font
};

// The logical font selected into a DC (the stock font's record for the stock font); false with
// ERROR_INVALID_HANDLE for a stale or foreign DC. Takes GdiLock().
bool FontOfDc(HDC hdc, LOGFONTW* lf);

// Realizes `lf` and runs `use` with the face set to its size, under the font cache's lock (so `use` must
// not call back into GDI). False, with the last error set, when no host font can be opened.
bool WithFace(const LOGFONTW& lf, const std::function<void(const Realized&)>& use);

// The metrics GetTextMetricsW answers for `lf`. False with the last error set when no font opens.
bool Metrics(const LOGFONTW& lf, TEXTMETRICW* tm);

// Sum of the advances of the text's characters (a surrogate pair is one character). False with the
// last error set when no font opens.
bool Extent(const LOGFONTW& lf, const WCHAR* text, int count, SIZE* size);

// The advance in pixels of one code point in a realized font (cached). Only inside WithFace's `use`.
int AdvanceOf(const Realized& font, char32_t cp);

// A rendered glyph: coverage 0…255 per pixel (grey) or per red, green and blue of each pixel (LCD),
// placed relative to the pen position on the baseline.
struct GlyphImage {
  int left = 0;    // from the pen position to the first column
  int top = 0;     // from the baseline up to the first row
  int width = 0;   // in pixels
  int height = 0;
  bool lcd = false;
  std::vector<uint8_t> coverage;  // rows top-down: width (grey) or 3 × width (LCD) values each
};

// A line of text laid out once: each character's glyph and pen position, and the whole advance.
struct PlacedGlyph {
  const GlyphImage* glyph;  // null for a character that draws nothing
  int x;
};
struct Run {
  std::vector<PlacedGlyph> glyphs;
  std::vector<int> unitStarts;  // pen position before each UTF-16 unit (units of a pair share one)
  int width = 0;
};

// The laid-out line for the text in a realized font, cached with the font's size, so a line painted
// again is not measured and rendered again. The reference holds until the next call. Only inside
// WithFace's `use`.
const Run& RunOf(const Realized& font, const WCHAR* text, int count);

// The metrics of a realized font (GetTextMetricsW's, before the logical font's own flags).
const TEXTMETRICW& MetricsOf(const Realized& font);

// Where the face draws an underline and a strike-out, in pixels: offsets below the baseline (negative
// is above) and the thickness.
struct Decorations {
  int underline = 1;
  int strikeout = -3;
  int thickness = 1;
};
Decorations DecorationsOf(const Realized& font);

// The code point at text[i] and how many units it takes (a surrogate pair is one character).
char32_t CodePointAt(const WCHAR* text, int count, int i, int* units);

}  // namespace gwes::gdi::fonts
