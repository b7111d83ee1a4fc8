// Fonts: logical fonts matched to host font files through fontconfig and measured with FreeType.
//
// Sections: text helpers | matching a logical font | the face cache and sizes | metrics |
// GetTextMetricsW, GetTextExtentPoint32W, GetTextFaceW | EnumFontFamiliesW.
//
// A logical font is realized in two steps: (family, weight, italic) picks a host face, opened once and
// kept; the size in pixels per em comes from lfHeight and picks a cached set of metrics and advances of
// that face. Nothing here aborts on a font file FreeType cannot read: the calls fail with an error.
#include "gdi_fonts.h"

#include <fontconfig/fontconfig.h>
#include FT_LCD_FILTER_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "gdi_internal.h"
#include "qrt.h"

namespace gwes::gdi::fonts {

// ---- Text helpers ----
namespace {

// Host font names are UTF-8 from fontconfig; the runtime's converters turn a malformed byte into
// U+FFFD rather than failing.
std::string ToUtf8(const std::u16string& s) { return qrt::ToUtf8(s); }
std::u16string FromUtf8(const char* s) { return s ? qrt::FromUtf8(s) : std::u16string(); }

std::u16string FaceNameOf(const LOGFONTW& lf) {
  std::u16string name;
  for (int i = 0; i < LF_FACESIZE && lf.lfFaceName[i]; ++i) name += lf.lfFaceName[i];
  return name;
}

void CopyName(const std::u16string& name, WCHAR* out, size_t capacity) {
  size_t n = std::min(name.size(), capacity - 1);
  std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n), out);
  out[n] = 0;
}

}  // namespace

// ---- Matching a logical font ----
namespace {

struct Request {
  std::string family;  // UTF-8, as fontconfig takes it
  int weight;          // FW_* units, 1…1000
  bool italic;
  bool operator<(const Request& o) const {
    return std::tie(family, weight, italic) < std::tie(o.family, o.weight, o.italic);
  }
};

// The device's "System" face, and a logical font without a face, are the host's generic families; a
// faceless font asking for a fixed pitch or a family gets the matching generic family.
Request RequestOf(const LOGFONTW& lf) {
  Request r;
  std::u16string face = FaceNameOf(lf);
  if (face.empty()) {
    int family = lf.lfPitchAndFamily & 0xF0;
    if ((lf.lfPitchAndFamily & 0x03) == FIXED_PITCH || family == FF_MODERN)
      r.family = "monospace";
    else if (family == FF_ROMAN)
      r.family = "serif";
    else
      r.family = "sans-serif";
  } else if (face.size() == 6 && _wcsnicmp(face.c_str(), TEXT("System"), 6) == 0) {
    r.family = "sans-serif";
  } else {
    r.family = ToUtf8(face);
  }
  r.weight = lf.lfWeight <= 0 ? FW_NORMAL : std::min<LONG>(lf.lfWeight, 1000);
  r.italic = lf.lfItalic != 0;
  return r;
}

struct Match {
  std::string file;
  int index = 0;
};

// fontconfig's configuration lives until the process ends; handing it back at exit keeps leak checkers
// of every program that shows text quiet (fontconfig loses track of part of it otherwise).
struct FontconfigSession {
  bool ready = FcInit() == FcTrue;
  ~FontconfigSession() {
    if (ready) FcFini();
  }
};

bool FontconfigReady() {
  static FontconfigSession session;
  return session.ready;
}

// fontconfig answers every request with its best host face; false only when the host has no font at all.
bool MatchFile(const Request& r, Match* out) {
  if (!FontconfigReady()) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(r.family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(r.weight));
  FcPatternAddInteger(pattern, FC_SLANT, r.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* file = nullptr;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
  if (ok) {
    out->file = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &out->index) != FcResultMatch) out->index = 0;
  }
  FcPatternDestroy(match);
  return ok;
}

}  // namespace

// ---- The face cache and sizes ----

struct SizeData {
  TEXTMETRICW tm{};
  std::unordered_map<char32_t, int> advances;
  // Rendered glyphs by (glyph index, slant, mode), and laid-out lines by (text, slant, mode). Both are
  // bounded: when one grows past its limit, both start again (lines point at glyphs).
  std::unordered_map<uint64_t, GlyphImage> glyphs;
  std::unordered_map<std::u16string, Run> runs;
};

namespace {

// What a face says about itself, read once when it is opened.
struct FaceInfo {
  std::u16string family, style;
  UINT unitsPerEm = 0;
  int winAscent = 0, winDescent = 0;  // font units: the cell the platform measures lines with
  int lineGap = 0;                    // font units of extra leading the face asks for
  int avgWidth = 0;                   // font units; 0 when the face does not say
  int weight = FW_NORMAL;
  bool italic = false, fixedPitch = false, scalable = false, trueType = false, symbol = false;
  BYTE familyBits = FF_DONTCARE;
  WCHAR firstChar = 0x20, lastChar = 0xFFFF, defaultChar = 0x1F, breakChar = 0x20;
};

struct Face {
  FT_Face face = nullptr;
  FaceInfo info;
  std::map<int, std::unique_ptr<SizeData>> sizes;
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

struct Cache {
  FT_Library library = nullptr;
  bool libraryFailed = false;
  std::map<Request, std::shared_ptr<Face>> faces;  // a null entry: nothing opens for this request
  // Many requests end on the same host file (every unknown name on the fallback face): it opens once.
  std::map<std::pair<std::string, int>, std::shared_ptr<Face>> files;
};

std::mutex& FontLock() {
  static std::mutex lock;
  return lock;
}

Cache& TheCache() {
  static Cache cache;
  return cache;
}

FT_Library LibraryLocked() {
  Cache& c = TheCache();
  if (!c.library && !c.libraryFailed && FT_Init_FreeType(&c.library) != 0) {
    c.library = nullptr;
    c.libraryFailed = true;
  }
  return c.library;
}

BYTE FamilyBitsOf(const TT_OS2* os2, bool fixedPitch) {
  if (fixedPitch) return FF_MODERN;
  if (!os2) return FF_DONTCARE;
  const FT_Byte* panose = os2->panose;
  switch (panose[0]) {
    case 2: return panose[1] >= 11 && panose[1] <= 13 ? FF_SWISS : panose[1] >= 2 ? FF_ROMAN : FF_DONTCARE;
    case 3: return FF_SCRIPT;
    case 4: return FF_DECORATIVE;
    default: return FF_DONTCARE;
  }
}

FaceInfo Describe(FT_Face face) {
  FaceInfo f;
  f.family = FromUtf8(face->family_name);
  f.style = FromUtf8(face->style_name);
  f.scalable = FT_IS_SCALABLE(face);
  f.trueType = FT_IS_SFNT(face) && f.scalable;
  f.fixedPitch = FT_IS_FIXED_WIDTH(face);
  f.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  f.weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? FW_BOLD : FW_NORMAL;
  f.unitsPerEm = face->units_per_EM;
  f.winAscent = face->ascender;
  f.winDescent = -face->descender;
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version != 0xFFFF) {
    if (os2->usWinAscent + os2->usWinDescent > 0) {
      f.winAscent = os2->usWinAscent;
      f.winDescent = os2->usWinDescent;
    }
    f.avgWidth = os2->xAvgCharWidth;
    if (os2->usWeightClass >= 1 && os2->usWeightClass <= 1000) f.weight = os2->usWeightClass;
    f.firstChar = os2->usFirstCharIndex;
    f.lastChar = os2->usLastCharIndex;
    if (os2->version >= 2 && os2->usBreakChar) f.breakChar = os2->usBreakChar;
    // Without a default character of its own the face draws its missing-glyph box, which the platform
    // reports as the character just below the first one.
    f.defaultChar = os2->version >= 2 && os2->usDefaultChar
                        ? os2->usDefaultChar
                        : static_cast<WCHAR>(f.firstChar > 0 ? f.firstChar - 1 : 0);
  }
  if (hhea) {
    // Leading beyond the cell: what the face's line gap adds once its ascent and descent are in the cell.
    int inCell = (f.winAscent + f.winDescent) - (hhea->Ascender - hhea->Descender);
    f.lineGap = std::max(0, hhea->Line_Gap - inCell);
  }
  f.familyBits = FamilyBitsOf(os2, f.fixedPitch);
  f.symbol = face->charmap && face->charmap->encoding == FT_ENCODING_MS_SYMBOL;
  return f;
}

// The face for a request, opened on first use; null with the last error set when nothing opens.
std::shared_ptr<Face> FaceLocked(const Request& r) {
  Cache& c = TheCache();
  auto it = c.faces.find(r);
  if (it != c.faces.end()) {
    if (!it->second) SetLastError(ERROR_FILE_NOT_FOUND);
    return it->second;
  }
  std::shared_ptr<Face> face;
  Match m;
  FT_Library library = LibraryLocked();
  if (library && MatchFile(r, &m)) {
    auto known = c.files.find({m.file, m.index});
    if (known != c.files.end()) {
      c.faces[r] = known->second;
      return known->second;
    }
    FT_Face ft = nullptr;
    if (FT_New_Face(library, m.file.c_str(), m.index, &ft) == 0 && ft) {
      face = std::make_shared<Face>();
      face->face = ft;
      face->info = Describe(ft);
      if (face->info.unitsPerEm == 0 && face->info.scalable) face.reset();  // a broken file
    }
    if (face) c.files[{m.file, m.index}] = face;
  }
  c.faces[r] = face;
  if (!face) SetLastError(ERROR_FILE_NOT_FOUND);
  return face;
}

// Pixels per em for lfHeight: negative is the character height (the em), positive the cell height,
// 0 the device's default size. Absurd sizes from a program are held to what a screen can show.
int EmOf(const FaceInfo& f, LONG height) {
  long long em;
  if (height < 0) {
    em = -static_cast<long long>(height);
  } else if (height > 0) {
    long long cell = f.winAscent + f.winDescent;
    em = cell > 0 && f.unitsPerEm ? (static_cast<long long>(height) * f.unitsPerEm + cell / 2) / cell : height;
  } else {
    em = -static_cast<long long>(SystemFontRecord().lfHeight);
  }
  return static_cast<int>(std::clamp<long long>(em, 1, 2048));
}

}  // namespace

// ---- Metrics ----
namespace {

int Round(double v) { return static_cast<int>(std::lround(v)); }

int RawAdvance(FT_Face face, char32_t cp) {
  FT_UInt glyph = FT_Get_Char_Index(face, cp);
  if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) != 0) return 0;
  return static_cast<int>((face->glyph->advance.x + 32) >> 6);
}

// Sets the face to `em` pixels; a face made of bitmaps takes its nearest strike. Returns the em used.
bool SetSize(FT_Face face, int* em) {
  if (FT_IS_SCALABLE(face)) return FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(*em)) == 0;
  if (face->num_fixed_sizes <= 0) return false;
  int best = 0;
  for (int i = 1; i < face->num_fixed_sizes; ++i) {
    if (std::abs(face->available_sizes[i].height - *em) < std::abs(face->available_sizes[best].height - *em))
      best = i;
  }
  if (FT_Select_Size(face, best) != 0) return false;
  *em = face->available_sizes[best].height;
  return true;
}

TEXTMETRICW Measure(FT_Face face, const FaceInfo& f, int em, bool emboldened) {
  TEXTMETRICW tm{};
  if (f.scalable && f.unitsPerEm) {
    double scale = static_cast<double>(em) / f.unitsPerEm;
    tm.tmAscent = Round(f.winAscent * scale);
    tm.tmDescent = Round(f.winDescent * scale);
    tm.tmExternalLeading = Round(f.lineGap * scale);
    tm.tmAveCharWidth = f.avgWidth > 0 ? Round(f.avgWidth * scale) : 0;
  } else {
    tm.tmAscent = static_cast<LONG>((face->size->metrics.ascender + 32) >> 6);
    tm.tmDescent = static_cast<LONG>((-face->size->metrics.descender + 32) >> 6);
  }
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmInternalLeading = tm.tmHeight - em;
  if (tm.tmAveCharWidth <= 0) tm.tmAveCharWidth = RawAdvance(face, U'x');
  tm.tmMaxCharWidth = static_cast<LONG>((face->size->metrics.max_advance + 32) >> 6);
  tm.tmWeight = f.weight;
  if (emboldened) {
    tm.tmWeight = FW_BOLD;
    ++tm.tmAveCharWidth;
    ++tm.tmMaxCharWidth;
  }
  tm.tmOverhang = 0;
  tm.tmDigitizedAspectX = ScreenDpi();
  tm.tmDigitizedAspectY = ScreenDpi();
  tm.tmFirstChar = f.firstChar;
  tm.tmLastChar = f.lastChar;
  tm.tmDefaultChar = f.defaultChar;
  tm.tmBreakChar = f.breakChar;
  tm.tmItalic = f.italic ? 1 : 0;
  // The low bit set means a variable pitch: the platform's bit is named the other way round.
  tm.tmPitchAndFamily = static_cast<BYTE>(f.familyBits | (f.fixedPitch ? 0 : TMPF_FIXED_PITCH) |
                                          (f.scalable ? TMPF_VECTOR : 0) | (f.trueType ? TMPF_TRUETYPE : 0));
  tm.tmCharSet = f.symbol ? SYMBOL_CHARSET : ANSI_CHARSET;
  return tm;
}

// Realizes a logical font: the face set to its size, with the size's cached metrics. Caller holds
// FontLock(); false with the last error set.
bool RealizeLocked(const LOGFONTW& lf, Realized* out) {
  Request r = RequestOf(lf);
  std::shared_ptr<Face> face = FaceLocked(r);
  if (!face) return false;
  int em = EmOf(face->info, lf.lfHeight);
  if (!SetSize(face->face, &em)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  bool emboldened = r.weight >= FW_SEMIBOLD && face->info.weight < FW_SEMIBOLD;
  bool oblique = r.italic && !face->info.italic;
  auto& slot = face->sizes[em * 2 + (emboldened ? 1 : 0)];
  if (!slot) {
    slot = std::make_unique<SizeData>();
    slot->tm = Measure(face->face, face->info, em, emboldened);
  }
  out->size = slot.get();
  out->face = face->face;
  out->em = em;
  out->emboldened = emboldened;
  out->oblique = oblique;
  out->lcd = lf.lfQuality == CLEARTYPE_QUALITY || lf.lfQuality == CLEARTYPE_COMPAT_QUALITY;
  out->family = face->info.family;
  return true;
}

}  // namespace

int AdvanceOf(const Realized& font, char32_t cp) {
  auto it = font.size->advances.find(cp);
  if (it != font.size->advances.end()) return it->second;
  int advance = RawAdvance(font.face, cp) + (font.emboldened ? 1 : 0);
  font.size->advances.emplace(cp, advance);
  return advance;
}

// ---- Rendering glyphs and lines ----
namespace {

constexpr size_t kMaxGlyphs = 4096;
constexpr size_t kMaxRuns = 512;
constexpr int kMaxCachedRun = 1024;  // longer lines are laid out each time instead of being kept

// FreeType's own slant for faces without an italic: about 12 degrees.
constexpr FT_Fixed kObliqueShear = 0x0366A;

// Copies a rendered FreeType bitmap into coverage values, whatever its pixel mode.
void CopyCoverage(const FT_Bitmap& bm, GlyphImage& g) {
  bool lcd = bm.pixel_mode == FT_PIXEL_MODE_LCD;
  g.lcd = lcd;
  g.width = static_cast<int>(lcd ? bm.width / 3 : bm.width);
  g.height = static_cast<int>(bm.rows);
  int perRow = lcd ? g.width * 3 : g.width;
  g.coverage.assign(static_cast<size_t>(perRow) * g.height, 0);
  int pitch = bm.pitch < 0 ? -bm.pitch : bm.pitch;
  for (int y = 0; y < g.height; ++y) {
    const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(bm.pitch < 0 ? g.height - 1 - y : y) * pitch;
    uint8_t* out = g.coverage.data() + static_cast<size_t>(y) * perRow;
    for (int x = 0; x < perRow; ++x) {
      switch (bm.pixel_mode) {
        case FT_PIXEL_MODE_MONO: out[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0; break;
        case FT_PIXEL_MODE_BGRA: out[x] = row[x * 4 + 3]; break;
        default: out[x] = row[x]; break;
      }
    }
  }
}

// Loads, synthesises and renders one glyph; an empty image when the face cannot draw it.
GlyphImage Render(const Realized& font, FT_UInt index) {
  GlyphImage g;
  FT_Face face = font.face;
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return g;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (font.emboldened) FT_Outline_Embolden(&slot->outline, 64);
    if (font.oblique) {
      FT_Matrix shear{0x10000, kObliqueShear, 0, 0x10000};
      FT_Outline_Transform(&slot->outline, &shear);
    }
  }
  if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
      FT_Render_Glyph(slot, font.lcd ? FT_RENDER_MODE_LCD : FT_RENDER_MODE_NORMAL) != 0)
    return g;
  CopyCoverage(slot->bitmap, g);
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  return g;
}

const GlyphImage* GlyphLocked(const Realized& font, char32_t cp) {
  FT_UInt index = FT_Get_Char_Index(font.face, cp);
  uint64_t key = uint64_t(index) << 2 | (font.oblique ? 2u : 0u) | (font.lcd ? 1u : 0u);
  SizeData& size = *font.size;
  auto it = size.glyphs.find(key);
  if (it != size.glyphs.end()) return &it->second;
  GlyphImage g = Render(font, index);
  if (g.width == 0 || g.height == 0) g.coverage.clear();
  return &size.glyphs.emplace(key, std::move(g)).first->second;
}

// The sub-pixel filter is the library's; when FreeType was built without it, its own LCD rendering
// still gives three coverages per pixel.
void UseLcdFilter() {
  static bool once = [] {
    if (FT_Library library = LibraryLocked()) FT_Library_SetLcdFilter(library, FT_LCD_FILTER_DEFAULT);
    return true;
  }();
  (void)once;
}

}  // namespace

const Run& RunOf(const Realized& font, const WCHAR* text, int count) {
  std::u16string key;
  SizeData& size = *font.size;
  bool keep = count <= kMaxCachedRun;
  if (keep) {
    key.assign(text, text + count);
    key += static_cast<char16_t>((font.oblique ? 2 : 0) | (font.lcd ? 1 : 0));
    auto it = size.runs.find(key);
    if (it != size.runs.end()) return it->second;
  }
  if (font.lcd) UseLcdFilter();
  // Room for every glyph of this line first, so none of them moves while the line is laid out.
  if (size.glyphs.size() + static_cast<size_t>(count) > kMaxGlyphs) {
    size.runs.clear();
    size.glyphs.clear();
  }
  static Run scratch;
  Run run;
  run.unitStarts.reserve(static_cast<size_t>(count) + 1);
  int x = 0;
  for (int i = 0, units = 1; i < count; i += units) {
    char32_t cp = CodePointAt(text, count, i, &units);
    for (int u = 0; u < units; ++u) run.unitStarts.push_back(x);
    const GlyphImage* g = GlyphLocked(font, cp);
    run.glyphs.push_back(PlacedGlyph{g->coverage.empty() ? nullptr : g, x});
    x += AdvanceOf(font, cp);
  }
  run.unitStarts.push_back(x);
  run.width = x;
  if (!keep) {
    scratch = std::move(run);
    return scratch;
  }
  if (size.runs.size() >= kMaxRuns) size.runs.clear();
  return size.runs.emplace(std::move(key), std::move(run)).first->second;
}

const TEXTMETRICW& MetricsOf(const Realized& font) { return font.size->tm; }

Decorations DecorationsOf(const Realized& font) {
  Decorations d;
  FT_Face face = font.face;
  const TEXTMETRICW& tm = font.size->tm;
  if (FT_IS_SCALABLE(face) && face->units_per_EM) {
    double scale = static_cast<double>(font.em) / face->units_per_EM;
    d.thickness = std::max(1, static_cast<int>(std::lround(face->underline_thickness * scale)));
    d.underline = std::max(1, static_cast<int>(std::lround(-face->underline_position * scale)));
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    d.strikeout = os2 && os2->yStrikeoutPosition > 0 ? -static_cast<int>(std::lround(os2->yStrikeoutPosition * scale))
                                                     : -(tm.tmAscent / 3);
  } else {
    d.underline = std::max<int>(1, tm.tmDescent / 2);
    d.strikeout = -(tm.tmAscent / 3);
  }
  d.underline = std::min<int>(d.underline, std::max<int>(1, tm.tmDescent - d.thickness));
  return d;
}

bool WithFace(const LOGFONTW& lf, const std::function<void(const Realized&)>& use) {
  try {
    std::lock_guard<std::mutex> hold(FontLock());
    Realized r;
    if (!RealizeLocked(lf, &r)) return false;
    use(r);
    return true;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
}

bool Metrics(const LOGFONTW& lf, TEXTMETRICW* tm) {
  return WithFace(lf, [&](const Realized& r) {
    *tm = r.size->tm;
    // Underline, strike-out and a slant the face lacks are drawn on top of the face, so they are the
    // logical font's; the character set is the one asked for unless the font's own is the default.
    tm->tmUnderlined = lf.lfUnderline ? 1 : 0;
    tm->tmStruckOut = lf.lfStrikeOut ? 1 : 0;
    if (lf.lfItalic) tm->tmItalic = 1;
    if (lf.lfCharSet != DEFAULT_CHARSET && tm->tmCharSet != SYMBOL_CHARSET) tm->tmCharSet = lf.lfCharSet;
  });
}

char32_t CodePointAt(const WCHAR* text, int count, int i, int* units) {
  char32_t c = text[i];
  *units = 1;
  if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
    c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    *units = 2;
  }
  return c;
}

bool Extent(const LOGFONTW& lf, const WCHAR* text, int count, SIZE* size) {
  return WithFace(lf, [&](const Realized& r) {
    long long width = 0;
    for (int i = 0, units = 1; i < count; i += units) width += AdvanceOf(r, CodePointAt(text, count, i, &units));
    size->cx = static_cast<LONG>(std::min<long long>(width, 0x7FFFFFFF));
    size->cy = r.size->tm.tmHeight;
  });
}

bool FontOfDc(HDC hdc, LOGFONTW* lf) {
  std::lock_guard<std::mutex> hold(GdiLock());
  DcRecord* dc = RecordLocked<DcRecord>(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  Object* font = LookupLocked(dc->font, Kind::Font);
  *lf = !font || font->stockIndex >= 0 ? SystemFontRecord() : font->as<FontRecord>().lf;
  return true;
}

}  // namespace gwes::gdi::fonts

using namespace gwes::gdi::fonts;

// ---- GetTextMetricsW, GetTextExtentPoint32W, GetTextFaceW ----

BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm) {
  LOGFONTW lf;
  if (!FontOfDc(hdc, &lf)) return FALSE;
  if (!lptm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TEXTMETRICW tm;
  if (!Metrics(lf, &tm)) return FALSE;
  *lptm = tm;
  return TRUE;
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl) {
  LOGFONTW lf;
  if (!FontOfDc(hdc, &lf)) return FALSE;
  if (!psizl || c < 0 || (c > 0 && !lpString)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SIZE size;
  if (!Extent(lf, lpString, c, &size)) return FALSE;
  *psizl = size;
  return TRUE;
}

// Also how many characters fit in `nMaxExtent` and where each one ends; a pair of surrogates ends at
// its second unit, the first unit sharing the pair's start.
BOOL GetTextExtentExPointW(HDC hdc, LPCWSTR lpszString, int cchString, int nMaxExtent, LPINT lpnFit, LPINT lpnDx,
                           LPSIZE lpSize) {
  LOGFONTW lf;
  if (!FontOfDc(hdc, &lf)) return FALSE;
  if (!lpSize || cchString < 0 || (cchString > 0 && !lpszString)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SIZE size{};
  int fit = 0;
  bool ok = WithFace(lf, [&](const Realized& r) {
    long long width = 0;
    for (int i = 0, units = 1; i < cchString; i += units) {
      char32_t cp = CodePointAt(lpszString, cchString, i, &units);
      long long start = width;
      width += AdvanceOf(r, cp);
      if (width <= nMaxExtent || nMaxExtent < 0) fit = i + units;
      if (lpnDx) {
        if (units == 2) lpnDx[i] = static_cast<int>(std::min<long long>(start, 0x7FFFFFFF));
        lpnDx[i + units - 1] = static_cast<int>(std::min<long long>(width, 0x7FFFFFFF));
      }
    }
    size.cx = static_cast<LONG>(std::min<long long>(width, 0x7FFFFFFF));
    size.cy = r.size->tm.tmHeight;
  });
  if (!ok) return FALSE;
  if (lpnFit) *lpnFit = fit;
  *lpSize = size;
  return TRUE;
}

// The name of the face the host realized the font with, which is what text is drawn in.
int GetTextFaceW(HDC hdc, int c, LPWSTR lpName) {
  LOGFONTW lf;
  if (!FontOfDc(hdc, &lf)) return 0;
  if (lpName && c <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string family;
  if (!WithFace(lf, [&](const Realized& r) { family = r.family; })) return 0;
  int whole = static_cast<int>(family.size()) + 1;
  if (!lpName) return whole;
  int copied = std::min(whole, c);
  CopyName(family, lpName, static_cast<size_t>(copied));
  return copied;
}

// ---- EnumFontFamiliesW ----
// Without a family: one face of every host family, the upright regular one where there is a choice.
// With a family: every face of that family. The program's callback runs with no lock held, so it may
// create fonts and measure with them.
namespace {

struct Candidate {
  std::u16string family, style, fullName;
  std::string file;
  int index = 0;
  int weight = FC_WEIGHT_REGULAR;
  int slant = FC_SLANT_ROMAN;
  int width = FC_WIDTH_NORMAL;
};

std::u16string PatternString(FcPattern* p, const char* object, int n = 0) {
  FcChar8* s = nullptr;
  return FcPatternGetString(p, object, n, &s) == FcResultMatch ? FromUtf8(reinterpret_cast<const char*>(s))
                                                               : std::u16string();
}

// How far a face is from the upright regular one of normal width: the one a family is shown by.
int Distance(const Candidate& c) {
  return std::abs(c.weight - FC_WEIGHT_REGULAR) + std::abs(c.width - FC_WIDTH_NORMAL) +
         (c.slant != FC_SLANT_ROMAN ? 1000 : 0);
}

std::vector<Candidate> HostFaces(const WCHAR* family) {
  std::vector<Candidate> out;
  if (!FontconfigReady()) return out;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FULLNAME, FC_FILE, FC_INDEX, FC_WEIGHT,
                                          FC_SLANT, FC_WIDTH, static_cast<char*>(nullptr));
  std::string wanted;
  if (family) {
    std::u16string name;
    for (int i = 0; family[i]; ++i) name += family[i];
    wanted = ToUtf8(name);
    if (pattern) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(wanted.c_str()));
  }
  FcFontSet* set = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  if (!set) return out;
  std::map<std::u16string, Candidate> best;  // by family, in the order programs expect to list them
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    Candidate c;
    FcChar8* file = nullptr;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
    c.file = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(p, FC_INDEX, 0, &c.index);
    FcPatternGetInteger(p, FC_WEIGHT, 0, &c.weight);
    FcPatternGetInteger(p, FC_SLANT, 0, &c.slant);
    FcPatternGetInteger(p, FC_WIDTH, 0, &c.width);
    c.style = PatternString(p, FC_STYLE);
    c.fullName = PatternString(p, FC_FULLNAME);
    // A face may carry several family names; the one asked for is the one it is reported under.
    c.family = PatternString(p, FC_FAMILY);
    if (family) {
      for (int n = 0;; ++n) {
        FcChar8* name = nullptr;
        if (FcPatternGetString(p, FC_FAMILY, n, &name) != FcResultMatch) break;
        if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(wanted.c_str())) == 0) {
          c.family = FromUtf8(reinterpret_cast<const char*>(name));
          break;
        }
      }
    }
    if (c.family.empty()) continue;
    if (family) {
      out.push_back(std::move(c));
    } else {
      auto it = best.find(c.family);
      if (it == best.end() || Distance(c) < Distance(it->second)) best[c.family] = std::move(c);
    }
  }
  FcFontSetDestroy(set);
  if (family) {
    std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
      return std::tie(a.slant, a.width, a.weight, a.style) < std::tie(b.slant, b.width, b.weight, b.style);
    });
  } else {
    for (auto& entry : best) out.push_back(std::move(entry.second));
  }
  return out;
}

// The records one face is reported with, measured at the device's default size; false when the file
// does not open (the face is then left out).
bool Record(const Candidate& c, ENUMLOGFONTW* elf, NEWTEXTMETRICW* ntm, DWORD* type) {
  std::lock_guard<std::mutex> hold(FontLock());
  FT_Library library = LibraryLocked();
  FT_Face face = nullptr;
  if (!library || FT_New_Face(library, c.file.c_str(), c.index, &face) != 0 || !face) return false;
  std::unique_ptr<FT_FaceRec_, FT_Error (*)(FT_Face)> owned(face, FT_Done_Face);
  FaceInfo f = Describe(face);
  if (f.scalable && f.unitsPerEm == 0) return false;
  int em = EmOf(f, 0);
  if (!SetSize(face, &em)) return false;
  TEXTMETRICW tm = Measure(face, f, em, false);

  *elf = ENUMLOGFONTW{};
  LOGFONTW& lf = elf->elfLogFont;
  lf.lfHeight = tm.tmHeight;
  lf.lfWidth = tm.tmAveCharWidth;
  lf.lfWeight = tm.tmWeight;
  lf.lfItalic = tm.tmItalic;
  lf.lfCharSet = tm.tmCharSet;
  lf.lfOutPrecision = f.scalable ? OUT_STROKE_PRECIS : OUT_CHARACTER_PRECIS;
  lf.lfClipPrecision = CLIP_STROKE_PRECIS;
  lf.lfQuality = DRAFT_QUALITY;
  lf.lfPitchAndFamily = static_cast<BYTE>(f.familyBits | (f.fixedPitch ? FIXED_PITCH : VARIABLE_PITCH));
  CopyName(c.family, lf.lfFaceName, LF_FACESIZE);
  std::u16string style = c.style.empty() ? f.style : c.style;
  std::u16string full = c.fullName.empty() ? c.family + u" " + style : c.fullName;
  CopyName(full, elf->elfFullName, LF_FULLFACESIZE);
  CopyName(style, elf->elfStyle, LF_FACESIZE);

  *ntm = NEWTEXTMETRICW{};
  static_assert(offsetof(NEWTEXTMETRICW, tmCharSet) == offsetof(TEXTMETRICW, tmCharSet));
  std::memcpy(ntm, &tm, sizeof tm);
  ntm->ntmFlags = (f.italic ? NTM_ITALIC : 0) | (f.weight >= FW_SEMIBOLD ? NTM_BOLD : 0);
  if (ntm->ntmFlags == 0) ntm->ntmFlags = NTM_REGULAR;
  ntm->ntmSizeEM = f.unitsPerEm;
  ntm->ntmCellHeight = static_cast<UINT>(std::max(0, f.winAscent + f.winDescent));
  ntm->ntmAvgWidth = static_cast<UINT>(std::max(0, f.avgWidth));
  *type = f.trueType ? TRUETYPE_FONTTYPE : f.scalable ? 0 : RASTER_FONTTYPE;
  return true;
}

}  // namespace

// Returns the callback's last answer; 1 when no face was reported, as nothing stopped the listing.
int EnumFontFamiliesW(HDC hdc, LPCWSTR lpszFamily, FONTENUMPROCW lpProc, LPARAM lParam) {
  LOGFONTW unused;
  if (!FontOfDc(hdc, &unused)) return 0;
  if (!lpProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::vector<Candidate> faces;
  try {
    faces = HostFaces(lpszFamily && lpszFamily[0] ? lpszFamily : nullptr);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  int last = 1;
  for (const Candidate& c : faces) {
    ENUMLOGFONTW elf;
    NEWTEXTMETRICW ntm;
    DWORD type = 0;
    bool described = false;
    try {
      described = Record(c, &elf, &ntm, &type);
    } catch (const std::bad_alloc&) {
      described = false;
    }
    if (!described) continue;
    last = lpProc(&elf.elfLogFont, reinterpret_cast<const TEXTMETRICW*>(&ntm), type, lParam);
    if (last == 0) break;
  }
  return last;
}
