// Fonts of GDI inside gwes: logical fonts realized as host font files (matched through fontconfig) and
// measured with FreeType. Not exported to programs.
//
// Locking: the font cache has a lock of its own (FontLock) that is never held while GdiLock() is taken
// or while a program's callback runs. Callers copy the LOGFONTW out under GdiLock() first.
#pragma once
#include <ft2build.h>
#include FT_FREETYPE_H

#include <functional>
#include <string>

#include "qrt.h"

namespace gwes::gdi::fonts {

// What a realized font is drawn with: the face, already set to `em` pixels per em.
struct SizeData;
struct Realized {
  SizeData* size = nullptr;  // the cache of this face at this size (advances)
  FT_Face face = nullptr;
  int em = 0;                // pixels per em the face is set to
  bool emboldened = false;   // a bold weight asked of a face that has none: glyphs widen by one pixel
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

}  // namespace gwes::gdi::fonts
