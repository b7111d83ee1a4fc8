// Pixels: clip lists and the raster operations every drawing call ends in.
//
// Sections: clip lists | raster operation tables | fills | blits.
//
// Everything here works in surface coordinates on targets whose clip is a list of rectangles that do
// not overlap; each operation visits the parts of its rectangle inside each clip rectangle once, and
// reports the bounds it touched to the screen backends.
#include <algorithm>
#include <vector>

#include "gdi_internal.h"

namespace gwes::gdi {

// ---- Clip lists ----

bool EmptyRect(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

RECT IntersectOf(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  return EmptyRect(r) ? RECT{} : r;
}

RECT UnionOf(const RECT& a, const RECT& b) {
  if (EmptyRect(a)) return EmptyRect(b) ? RECT{} : b;
  if (EmptyRect(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

RectList Intersect(const RectList& list, const RECT& r) {
  RectList out;
  for (const RECT& a : list) {
    RECT c = IntersectOf(a, r);
    if (!EmptyRect(c)) out.push_back(c);
  }
  return out;
}

RectList Intersect(const RectList& a, const RectList& b) {
  RectList out;
  for (const RECT& r : b) {
    RectList part = Intersect(a, r);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

RectList Subtract(const RectList& list, const RECT& r) {
  RectList out;
  for (const RECT& a : list) {
    RECT c = IntersectOf(a, r);
    if (EmptyRect(c)) {
      out.push_back(a);
      continue;
    }
    // What is left of `a`: the bands above and below the hole, then the pieces beside it.
    if (a.top < c.top) out.push_back(RECT{a.left, a.top, a.right, c.top});
    if (c.bottom < a.bottom) out.push_back(RECT{a.left, c.bottom, a.right, a.bottom});
    if (a.left < c.left) out.push_back(RECT{a.left, c.top, c.left, c.bottom});
    if (c.right < a.right) out.push_back(RECT{c.right, c.top, a.right, c.bottom});
  }
  return out;
}

RECT BoundsOf(const RectList& list) {
  RECT b{};
  for (const RECT& r : list) b = UnionOf(b, r);
  return b;
}

// ---- Raster operation tables ----
namespace {

// A binary operation's code less one is its truth table: bit (pen << 1 | destination).
inline uint32_t ApplyRop2(int rop2, uint32_t pen, uint32_t dst) {
  switch (rop2) {
    case R2_COPYPEN: return pen;
    case R2_NOT: return ~dst & 0xFFFFFFu;
    case R2_XORPEN: return pen ^ dst;
    case R2_NOP: return dst;
    default: break;
  }
  unsigned table = static_cast<unsigned>(rop2 - 1);
  uint32_t out = 0;
  for (unsigned i = 0; i < 4; ++i) {
    if (table >> i & 1) out |= ((i & 2) ? pen : ~pen) & ((i & 1) ? dst : ~dst);
  }
  return out & 0xFFFFFFu;
}

// A ternary operation's third byte is its truth table: bit (pattern << 2 | source << 1 | destination).
inline uint32_t ApplyRop3(unsigned table, uint32_t pat, uint32_t src, uint32_t dst) {
  switch (table) {
    case 0xCC: return src;
    case 0xF0: return pat;
    case 0x88: return src & dst;
    case 0xEE: return src | dst;
    case 0x66: return src ^ dst;
    case 0x55: return ~dst & 0xFFFFFFu;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFu;
    default: break;
  }
  uint32_t out = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if (table >> i & 1) out |= ((i & 4) ? pat : ~pat) & ((i & 2) ? src : ~src) & ((i & 1) ? dst : ~dst);
  }
  return out & 0xFFFFFFu;
}

unsigned TableOf(DWORD rop) { return rop >> 16 & 0xFFu; }

}  // namespace

bool RopUsesSource(DWORD rop) {
  unsigned table = TableOf(rop);
  // The source matters when flipping it changes the answer somewhere.
  return ((table >> 2) & 0x33u) != (table & 0x33u);
}

// ---- Fills ----

RECT FillRop2Quietly(const Target& t, const RECT& r, uint32_t color, int rop2) {
  return ForEachPart(t, r, [&](const RECT& p) {
    for (LONG y = p.top; y < p.bottom; ++y) {
      uint32_t* row = t.surface.Row(y);
      if (rop2 == R2_COPYPEN) {
        std::fill(row + p.left, row + p.right, color);
      } else {
        for (LONG x = p.left; x < p.right; ++x) row[x] = ApplyRop2(rop2, color, row[x] & 0xFFFFFFu);
      }
    }
  });
}

void FillRop2(const Target& t, const RECT& r, uint32_t color, int rop2) {
  Touched(t, FillRop2Quietly(t, r, color, rop2));
}

void FillRop3(const Target& t, const RECT& r, uint32_t pattern, DWORD rop) {
  unsigned table = TableOf(rop);
  Touched(t, ForEachPart(t, r, [&](const RECT& p) {
            for (LONG y = p.top; y < p.bottom; ++y) {
              uint32_t* row = t.surface.Row(y);
              for (LONG x = p.left; x < p.right; ++x) row[x] = ApplyRop3(table, pattern, 0, row[x] & 0xFFFFFFu);
            }
          }));
}

// ---- Blits ----
// Nearest-neighbour stretching: each target pixel takes the source pixel its centre falls on.

void Blit(const Target& t, const RECT& r, const Surface& source, int sx, int sy, int sw, int sh, uint32_t pattern,
          DWORD rop, const uint32_t* transparent) {
  int dw = r.right - r.left, dh = r.bottom - r.top;
  if (dw <= 0 || dh <= 0 || sw == 0 || sh == 0 || !source.pixels) return;
  bool mirrorX = sw < 0, mirrorY = sh < 0;
  int aw = std::abs(sw), ah = std::abs(sh);
  // Drawing a surface onto itself (scrolling) reads what was there before the blit.
  std::vector<uint32_t> copy;
  Surface src = source;
  if (source.pixels == t.surface.pixels) {
    copy.resize(static_cast<size_t>(source.width) * source.height);
    for (int y = 0; y < source.height; ++y) std::copy(source.Row(y), source.Row(y) + source.width, &copy[size_t(y) * source.width]);
    src = Surface{copy.data(), source.width, source.height, source.width};
  }
  std::vector<int> columns(static_cast<size_t>(dw));
  for (int i = 0; i < dw; ++i) {
    int j = static_cast<int>((int64_t(2 * i + 1) * aw) / (2 * int64_t(dw)));
    columns[size_t(i)] = sx + (mirrorX ? aw - 1 - j : j);
  }
  unsigned table = TableOf(rop);
  if (table == 0xCC && !transparent && !mirrorX && !mirrorY && aw == dw && ah == dh) {
    // A plain copy: whole rows at once, wherever they lie inside the source.
    Touched(t, ForEachPart(t, r, [&](const RECT& p) {
              LONG left = std::max<LONG>(p.left, r.left - sx), right = std::min<LONG>(p.right, r.left - sx + src.width);
              for (LONG y = p.top; y < p.bottom && left < right; ++y) {
                int srcY = sy + (y - r.top);
                if (srcY < 0 || srcY >= src.height) continue;
                const uint32_t* in = src.Row(srcY);
                std::copy(in + (sx - r.left + left), in + (sx - r.left + right), t.surface.Row(y) + left);
              }
            }));
    return;
  }
  Touched(t, ForEachPart(t, r, [&](const RECT& p) {
            for (LONG y = p.top; y < p.bottom; ++y) {
              int j = static_cast<int>((int64_t(2 * (y - r.top) + 1) * ah) / (2 * int64_t(dh)));
              int srcY = sy + (mirrorY ? ah - 1 - j : j);
              if (srcY < 0 || srcY >= src.height) continue;
              const uint32_t* in = src.Row(srcY);
              uint32_t* out = t.surface.Row(y);
              for (LONG x = p.left; x < p.right; ++x) {
                int srcX = columns[size_t(x - r.left)];
                if (srcX < 0 || srcX >= src.width) continue;
                uint32_t s = in[srcX] & 0xFFFFFFu;
                if (transparent && s == *transparent) continue;
                out[x] = ApplyRop3(table, pattern, s, out[x] & 0xFFFFFFu);
              }
            }
          }));
}

}  // namespace gwes::gdi
