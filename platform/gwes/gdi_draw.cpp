// Drawing calls: filling and framing rectangles, pattern and bitmap blits, lines and pixels.
//
// Sections: brushes and pens of a DC | FillRect, Rectangle, DrawFocusRect, DrawEdge | PatBlt, BitBlt, StretchBlt,
// TransparentImage | MoveToEx, LineTo, Polyline | GetPixel, SetPixel.
//
// Logical coordinates are pixels; a DC's target moves them to the surface (the window's origin and the
// viewport origin) and clips them. Every call holds GdiLock() while it draws, so nothing it reads goes
// away under it.
#include <algorithm>
#include <cstdlib>

#include "gdi_internal.h"

using namespace gwes::gdi;

namespace {

// ---- Brushes and pens of a DC ----

// A brush handle, or a system colour index plus one as FillRect and window classes accept. False for
// a handle that names no brush.
bool BrushOfLocked(HBRUSH h, LOGBRUSH* out) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h) & ~static_cast<uintptr_t>(SYS_COLOR_INDEX_FLAG);
  if (v >= 1 && v <= static_cast<uintptr_t>(kSysColorCount)) {
    COLORREF c = 0;
    SysColorOf(static_cast<int>(v - 1), &c);
    *out = LOGBRUSH{BS_SOLID, c, 0};
    return true;
  }
  BrushRecord* b = RecordLocked<BrushRecord>(h);
  if (!b) return false;
  *out = b->lb;
  return true;
}

LOGPEN PenOfLocked(const DcRecord& dc) {
  PenRecord* p = RecordLocked<PenRecord>(dc.pen);
  return p ? p->lp : LOGPEN{PS_SOLID, {1, 0}, 0};
}

LOGBRUSH BrushOfDcLocked(const DcRecord& dc) {
  LOGBRUSH b{BS_NULL, 0, 0};
  BrushOfLocked(static_cast<HBRUSH>(dc.brush), &b);
  return b;
}

RECT Normalized(int left, int top, int right, int bottom) {
  return RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

RECT Moved(const RECT& r, const Target& t) {
  return RECT{r.left + t.dx, r.top + t.dy, r.right + t.dx, r.bottom + t.dy};
}

bool InClip(const Target& t, int x, int y) {
  if (x < 0 || y < 0 || x >= t.surface.width || y >= t.surface.height || !t.clip) return false;
  for (const RECT& r : *t.clip) {
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  }
  return false;
}

// Draws the outline of `outer` (surface coordinates) `width` pixels thick.
void FrameRop2(const Target& t, const RECT& outer, int width, uint32_t color, int rop2) {
  RECT inner{outer.left + width, outer.top + width, outer.right - width, outer.bottom - width};
  if (EmptyRect(inner)) {
    FillRop2(t, outer, color, rop2);
    return;
  }
  FillRop2(t, RECT{outer.left, outer.top, outer.right, inner.top}, color, rop2);
  FillRop2(t, RECT{outer.left, inner.bottom, outer.right, outer.bottom}, color, rop2);
  FillRop2(t, RECT{outer.left, inner.top, inner.left, inner.bottom}, color, rop2);
  FillRop2(t, RECT{inner.right, inner.top, outer.right, inner.bottom}, color, rop2);
}

// Cosmetic dashes: 18 pixels drawn, 6 left out, counted along the line.
bool DashOn(const LOGPEN& pen, int step) { return pen.lopnStyle != PS_DASH || step % 24 < 18; }

// The pixels from (x0, y0) towards (x1, y1), the last one left out as the platform does, so joined
// lines do not draw their shared point twice.
void LineRop2(const Target& t, int x0, int y0, int x1, int y1, const LOGPEN& pen, int rop2) {
  if (pen.lopnStyle == PS_NULL) return;
  int width = std::max<int>(1, pen.lopnWidth.x);
  uint32_t color = PixelOf(pen.lopnColor);
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  RECT touched{};
  for (int step = 0; x0 != x1 || y0 != y1; ++step) {
    if (DashOn(pen, step)) {
      int half = (width - 1) / 2;
      RECT b = FillRop2Quietly(t, RECT{x0 - half, y0 - half, x0 - half + width, y0 - half + width}, color, rop2);
      touched = UnionOf(touched, b);
    }
    int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
  Touched(t, touched);
}

// Runs `draw` on the DC's record and target under GdiLock(); `fail` for a handle that names no DC.
template <typename R, typename F>
R Drawing(HDC hdc, R fail, F&& draw) {
  std::lock_guard<std::mutex> hold(GdiLock());
  DcRecord* dc;
  Target t;
  if (!TargetLocked(hdc, &dc, &t)) return fail;
  return draw(dc, t);
}

}  // namespace

// ---- FillRect, Rectangle, DrawFocusRect, DrawEdge ----

int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  return Drawing<int>(hDC, 0, [&](DcRecord* dc, const Target& t) -> int {
    LOGBRUSH b;
    if (!lprc || !BrushOfLocked(hbr, &b)) {
      SetLastError(lprc ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (b.lbStyle != BS_NULL) FillRop2(t, Moved(*lprc, t), PixelOf(b.lbColor), R2_COPYPEN);
    return 1;
  });
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  return Drawing<BOOL>(hdc, FALSE, [&](DcRecord* dc, const Target& t) -> BOOL {
    RECT r = Moved(Normalized(left, top, right, bottom), t);
    LOGPEN pen = PenOfLocked(*dc);
    LOGBRUSH brush = BrushOfDcLocked(*dc);
    if (pen.lopnStyle == PS_NULL) {
      // Without an outline the figure is one pixel smaller each way.
      if (brush.lbStyle != BS_NULL)
        FillRop2(t, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, PixelOf(brush.lbColor), dc->rop2);
      return TRUE;
    }
    int width = std::max<int>(1, pen.lopnWidth.x);
    int half = (width - 1) / 2;
    RECT outer{r.left - half, r.top - half, r.right - half + width - 1, r.bottom - half + width - 1};
    RECT inner{outer.left + width, outer.top + width, outer.right - width, outer.bottom - width};
    if (brush.lbStyle != BS_NULL && !EmptyRect(inner)) FillRop2(t, inner, PixelOf(brush.lbColor), dc->rop2);
    if (pen.lopnStyle == PS_DASH) {
      LineRop2(t, r.left, r.top, r.right - 1, r.top, pen, dc->rop2);
      LineRop2(t, r.right - 1, r.top, r.right - 1, r.bottom - 1, pen, dc->rop2);
      LineRop2(t, r.right - 1, r.bottom - 1, r.left, r.bottom - 1, pen, dc->rop2);
      LineRop2(t, r.left, r.bottom - 1, r.left, r.top, pen, dc->rop2);
    } else {
      FrameRop2(t, outer, width, PixelOf(pen.lopnColor), dc->rop2);
    }
    return TRUE;
  });
}

// A dotted frame drawn by inverting every other pixel, so drawing it twice takes it away.
BOOL DrawFocusRect(HDC hDC, const RECT* lprc) {
  return Drawing<BOOL>(hDC, FALSE, [&](DcRecord* dc, const Target& t) -> BOOL {
    if (!lprc) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    RECT r = Moved(Normalized(lprc->left, lprc->top, lprc->right, lprc->bottom), t);
    if (EmptyRect(r)) return TRUE;
    auto dot = [&](int x, int y) {
      if ((x + y) % 2 == 0 && InClip(t, x, y)) FillRop2(t, RECT{x, y, x + 1, y + 1}, 0, R2_NOT);
    };
    for (int x = r.left; x < r.right; ++x) {
      dot(x, r.top);
      if (r.bottom - 1 > r.top) dot(x, r.bottom - 1);
    }
    for (int y = r.top + 1; y < r.bottom - 1; ++y) {
      dot(r.left, y);
      if (r.right - 1 > r.left) dot(r.right - 1, y);
    }
    return TRUE;
  });
}

// Two bands of one pixel each, outer then inner. Raised: light above and left, dark below and right;
// sunken the other way round. The lines below and right run the whole length, over the corners. Flat edges are drawn in the shadow colour, mono ones in the frame colour.
BOOL DrawEdge(HDC hdc, LPRECT qrc, UINT edge, UINT grfFlags) {
  if (!qrc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Drawing<BOOL>(hdc, FALSE, [&](DcRecord*, const Target& t) -> BOOL {
    auto colour = [](int index) {
      COLORREF c = 0;
      SysColorOf(index & ~SYS_COLOR_INDEX_FLAG, &c);
      return PixelOf(c);
    };
    RECT r = Normalized(qrc->left, qrc->top, qrc->right, qrc->bottom);
    struct Band {
      UINT raised, sunken;
      int raisedTopLeft, raisedBottomRight, sunkenTopLeft, sunkenBottomRight;
    } bands[] = {{BDR_RAISEDOUTER, BDR_SUNKENOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT},
                 {BDR_RAISEDINNER, BDR_SUNKENINNER, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW, COLOR_3DDKSHADOW, COLOR_3DLIGHT}};
    for (const Band& b : bands) {
      if (!(edge & (b.raised | b.sunken)) || EmptyRect(r)) continue;
      bool raised = (edge & b.raised) != 0;
      uint32_t tl = colour(raised ? b.raisedTopLeft : b.sunkenTopLeft);
      uint32_t br = colour(raised ? b.raisedBottomRight : b.sunkenBottomRight);
      if (grfFlags & BF_MONO) tl = br = colour(COLOR_WINDOWFRAME);
      else if (grfFlags & BF_FLAT) tl = br = colour(COLOR_BTNSHADOW);
      RECT s = Moved(r, t);
      if (grfFlags & BF_TOP) FillRop2(t, RECT{s.left, s.top, s.right, s.top + 1}, tl, R2_COPYPEN);
      if (grfFlags & BF_LEFT) FillRop2(t, RECT{s.left, s.top, s.left + 1, s.bottom}, tl, R2_COPYPEN);
      if (grfFlags & BF_BOTTOM) FillRop2(t, RECT{s.left, s.bottom - 1, s.right, s.bottom}, br, R2_COPYPEN);
      if (grfFlags & BF_RIGHT) FillRop2(t, RECT{s.right - 1, s.top, s.right, s.bottom}, br, R2_COPYPEN);
      if (grfFlags & BF_LEFT) ++r.left;
      if (grfFlags & BF_TOP) ++r.top;
      if (grfFlags & BF_RIGHT) --r.right;
      if (grfFlags & BF_BOTTOM) --r.bottom;
    }
    if ((grfFlags & BF_MIDDLE) && !EmptyRect(r))
      FillRop2(t, Moved(r, t), colour((grfFlags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE), R2_COPYPEN);
    if (grfFlags & BF_ADJUST) *qrc = r;
    return TRUE;
  });
}

// ---- PatBlt, BitBlt, StretchBlt, TransparentImage ----
namespace {

// The pattern a ternary operation combines: the DC's brush colour (none for a null brush).
bool PatternOf(const DcRecord& dc, uint32_t* pattern) {
  LOGBRUSH b = BrushOfDcLocked(dc);
  *pattern = PixelOf(b.lbColor);
  return b.lbStyle != BS_NULL;
}

bool UsesPattern(DWORD rop) {
  unsigned table = rop >> 16 & 0xFFu;
  return ((table >> 4) & 0x0Fu) != (table & 0x0Fu);
}

// One axis of a blit rectangle given as an origin and a signed extent. A negative extent runs back
// from the origin, which stays its first pixel, and mirrors against a positive one.
struct Span {
  int start, length;
  bool backwards;
};
Span SpanOf(int origin, int extent) {
  return extent < 0 ? Span{origin + extent + 1, -extent, true} : Span{origin, extent, false};
}

BOOL StretchLocked(HDC dest, int x, int y, int w, int h, const Surface* source, int sdx, int sdy, int xs, int ys,
                   int ws, int hs, DWORD rop, const uint32_t* transparent) {
  DcRecord* dc;
  Target t;
  if (!TargetLocked(dest, &dc, &t)) return FALSE;
  uint32_t pattern = 0;
  bool hasPattern = PatternOf(*dc, &pattern);
  if (UsesPattern(rop) && !hasPattern) return TRUE;  // a null brush paints nothing
  Span dx = SpanOf(x, w), dy = SpanOf(y, h);
  RECT r = Moved(RECT{dx.start, dy.start, dx.start + dx.length, dy.start + dy.length}, t);
  if (!source) {
    FillRop3(t, r, pattern, rop);
    return TRUE;
  }
  Span sx = SpanOf(xs + sdx, ws), sy = SpanOf(ys + sdy, hs);
  Blit(t, r, *source, sx.start, sy.start, sx.backwards != dx.backwards ? -sx.length : sx.length,
       sy.backwards != dy.backwards ? -sy.length : sy.length, pattern, rop, transparent);
  return TRUE;
}

// The source of a blit: a DC's target surface with its offset. False with ERROR_INVALID_HANDLE.
bool SourceLocked(HDC src, Surface* surface, int* dx, int* dy) {
  DcRecord* dc;
  Target t;
  if (!TargetLocked(src, &dc, &t)) return false;
  *surface = t.surface;
  *dx = t.dx;
  *dy = t.dy;
  return true;
}

}  // namespace

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  std::lock_guard<std::mutex> hold(GdiLock());
  if (RopUsesSource(rop)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return StretchLocked(hdc, x, y, w, h, nullptr, 0, 0, 0, 0, 0, 0, rop, nullptr);
}

BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc, int wSrc,
                int hSrc, DWORD rop) {
  std::lock_guard<std::mutex> hold(GdiLock());
  if (!RopUsesSource(rop))
    return StretchLocked(hdcDest, xDest, yDest, wDest, hDest, nullptr, 0, 0, 0, 0, 0, 0, rop, nullptr);
  Surface source;
  int dx = 0, dy = 0;
  if (!SourceLocked(hdcSrc, &source, &dx, &dy)) return FALSE;
  return StretchLocked(hdcDest, xDest, yDest, wDest, hDest, &source, dx, dy, xSrc, ySrc, wSrc, hSrc, rop, nullptr);
}

BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  return StretchBlt(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop);
}

BOOL TransparentImage(HDC hdcDest, LONG DstX, LONG DstY, LONG DstCx, LONG DstCy, HANDLE hSrc, LONG SrcX, LONG SrcY,
                      LONG SrcCx, LONG SrcCy, COLORREF TransparentColor) {
  std::lock_guard<std::mutex> hold(GdiLock());
  Surface source;
  int dx = 0, dy = 0;
  if (BitmapRecord* b = RecordLocked<BitmapRecord>(hSrc)) {
    source = b->SurfaceOf();
  } else if (!SourceLocked(static_cast<HDC>(hSrc), &source, &dx, &dy)) {
    return FALSE;
  }
  uint32_t key = PixelOf(TransparentColor);
  return StretchLocked(hdcDest, DstX, DstY, DstCx, DstCy, &source, dx, dy, SrcX, SrcY, SrcCx, SrcCy, SRCCOPY, &key);
}

// ---- MoveToEx, LineTo, Polyline ----

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
  std::lock_guard<std::mutex> hold(GdiLock());
  DcRecord* dc = RecordLocked<DcRecord>(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (lppt) *lppt = dc->current;
  dc->current = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  return Drawing<BOOL>(hdc, FALSE, [&](DcRecord* dc, const Target& t) -> BOOL {
    LineRop2(t, dc->current.x + t.dx, dc->current.y + t.dy, x + t.dx, y + t.dy, PenOfLocked(*dc), dc->rop2);
    dc->current = POINT{x, y};
    return TRUE;
  });
}

// Joins the points without moving the current position.
BOOL Polyline(HDC hdc, const POINT* apt, int cpt) {
  return Drawing<BOOL>(hdc, FALSE, [&](DcRecord* dc, const Target& t) -> BOOL {
    if (!apt || cpt < 2) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    LOGPEN pen = PenOfLocked(*dc);
    for (int i = 1; i < cpt; ++i)
      LineRop2(t, apt[i - 1].x + t.dx, apt[i - 1].y + t.dy, apt[i].x + t.dx, apt[i].y + t.dy, pen, dc->rop2);
    return TRUE;
  });
}

// ---- GetPixel, SetPixel ----
// A point outside the clip has no colour to give or take: CLR_INVALID.

COLORREF GetPixel(HDC hdc, int x, int y) {
  return Drawing<COLORREF>(hdc, CLR_INVALID, [&](DcRecord* dc, const Target& t) -> COLORREF {
    x += t.dx, y += t.dy;
    if (!InClip(t, x, y)) return CLR_INVALID;
    return ColorOf(t.surface.Row(y)[x]);
  });
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  return Drawing<COLORREF>(hdc, CLR_INVALID, [&](DcRecord* dc, const Target& t) -> COLORREF {
    x += t.dx, y += t.dy;
    if (!InClip(t, x, y)) return CLR_INVALID;
    FillRop2(t, RECT{x, y, x + 1, y + 1}, PixelOf(color), R2_COPYPEN);
    return color & 0x00FFFFFFu;
  });
}
