// Device contexts: the screen's and windows' DCs, memory DCs, the objects selected into them, their
// colours, modes, origins and clips, and the capabilities of the screen behind them.
//
// Sections: DC records and targets | getting and releasing DCs | SelectObject | colours and modes |
// origins | clipping | GetDeviceCaps.
#include <algorithm>

#include "gdi_internal.h"
#include "gdi_paint.h"

using namespace gwes::gdi;

namespace gwes::gdi {

// ---- DC records and targets ----

Surface BitmapRecord::SurfaceOf() {
  if (bits) {
    // A bottom-up DIB keeps its top row last in memory.
    if (bottomUp) return Surface{bits + static_cast<std::ptrdiff_t>(height - 1) * width, width, height, -width};
    return Surface{bits, width, height, width};
  }
  return Surface{pixels.data(), width, height, width};
}

namespace {

RECT BoundsOfSurface(const Surface& s) { return RECT{0, 0, s.width, s.height}; }

}  // namespace

bool TargetLocked(HDC hdc, DcRecord** out, Target* target) {
  DcRecord* dc = RecordLocked<DcRecord>(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (dc->memory) {
    BitmapRecord* b = RecordLocked<BitmapRecord>(dc->bitmap);
    target->surface = b ? b->SurfaceOf() : Surface{};
    target->screen = false;
  } else {
    target->surface = ScreenSurface();
    target->screen = true;
  }
  target->clip = &dc->clip;
  target->dx = dc->origin.x + dc->viewport.x;
  target->dy = dc->origin.y + dc->viewport.y;
  *out = dc;
  return true;
}

void Touched(const Target& t, const RECT& r) {
  if (t.screen && !EmptyRect(r)) MarkScreenDirty(r);
}

// A new DC starts with the stock white brush, black pen and system font selected (and a memory DC with
// the stock 1×1 bitmap).
HDC AddDcLocked(DcRecord dc) {
  dc.brush = StockLocked(WHITE_BRUSH);
  dc.pen = StockLocked(BLACK_PEN);
  dc.font = StockLocked(SYSTEM_FONT);
  if (dc.memory) {
    dc.bitmap = StockLocked(kStockBitmap);
    dc.visible = {RECT{0, 0, 1, 1}};
  }
  dc.clip = dc.visible;
  void* h = AddLocked(std::move(dc));
  if (!h) return nullptr;
  DcRecord& added = LookupLocked(h)->as<DcRecord>();
  for (HGDIOBJ o : {added.brush, added.pen, added.font, added.bitmap}) {
    if (Object* selected = LookupLocked(o)) ++selected->selections;
  }
  return static_cast<HDC>(h);
}

}  // namespace gwes::gdi

namespace {

void Deselect(HGDIOBJ object) {
  if (Object* o = LookupLocked(object); o && o->selections > 0) {
    --o->selections;
    if (auto* b = std::get_if<BitmapRecord>(&o->record); b && o->stockIndex < 0) b->selectedInto = nullptr;
  }
}

// Frees a DC and lets go of what was selected into it.
void RemoveDcLocked(HDC hdc) {
  DcRecord& dc = LookupLocked(hdc)->as<DcRecord>();
  for (HGDIOBJ o : {dc.font, dc.brush, dc.pen, dc.bitmap}) Deselect(o);
  RemoveLocked(hdc);
}

DcRecord* LiveDc(HDC hdc) {
  DcRecord* dc = RecordLocked<DcRecord>(hdc);
  if (!dc) SetLastError(ERROR_INVALID_HANDLE);
  return dc;
}

// Region types as the clipping calls report them.
int RegionType(const RectList& clip) {
  if (clip.empty()) return NULLREGION;
  return clip.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace

// ---- Getting and releasing DCs ----
// Every GetDC hands out a DC of its own; ReleaseDC frees it. A window's DC draws on the screen where
// the window is, clipped to the part of it that is visible when the DC is taken.

namespace {

HDC WindowDc(HWND hWnd, bool wholeWindow) {
  WindowGeometry g;
  if (!GeometryOf(hWnd, wholeWindow, &g)) return nullptr;
  std::lock_guard<std::mutex> hold(GdiLock());
  DcRecord dc;
  dc.window = hWnd;
  dc.origin = g.origin;
  dc.visible = std::move(g.visible);
  return AddDcLocked(std::move(dc));
}

}  // namespace

HDC GetDC(HWND hWnd) { return WindowDc(hWnd, false); }

// Windows here have no frame, so the window's origin is its client origin.
HDC GetWindowDC(HWND hWnd) { return WindowDc(hWnd, true); }

int ReleaseDC(HWND hWnd, HDC hDC) {
  std::lock_guard<std::mutex> hold(GdiLock());
  DcRecord* dc = RecordLocked<DcRecord>(hDC);
  // A memory DC is ended with DeleteDC; ReleaseDC leaves it alone and reports that it did nothing.
  if (!dc || dc->memory) return 0;
  RemoveDcLocked(hDC);
  return 1;
}

HDC CreateCompatibleDC(HDC hdc) {
  std::lock_guard<std::mutex> hold(GdiLock());
  if (hdc && !LiveDc(hdc)) return nullptr;
  DcRecord dc;
  dc.memory = true;
  return AddDcLocked(std::move(dc));
}

BOOL DeleteDC(HDC hdc) {
  std::lock_guard<std::mutex> hold(GdiLock());
  DcRecord* dc = LiveDc(hdc);
  if (!dc) return FALSE;
  // A DC from GetDC belongs to the window manager and goes back through ReleaseDC.
  if (!dc->memory) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  RemoveDcLocked(hdc);
  return TRUE;
}

// ---- SelectObject ----

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  std::lock_guard<std::mutex> hold(GdiLock());
  DcRecord* dc = LiveDc(hdc);
  if (!dc) return nullptr;
  Object* o = LookupLocked(h);
  if (!o || o->kind() == Kind::Dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HGDIOBJ* slot = nullptr;
  switch (o->kind()) {
    case Kind::Font: slot = &dc->font; break;
    case Kind::Brush: slot = &dc->brush; break;
    case Kind::Pen: slot = &dc->pen; break;
    case Kind::Bitmap: {
      // Only a memory DC draws into a bitmap, and a bitmap is drawn into by one DC at a time.
      BitmapRecord& b = o->as<BitmapRecord>();
      if (!dc->memory || (o->stockIndex < 0 && b.selectedInto && b.selectedInto != hdc)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      slot = &dc->bitmap;
      break;
    }
    case Kind::Region:
      // Selecting a region clips to it, as SelectClipRgn does, and answers the clip's region type.
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SelectClipRgnLocked(*dc, static_cast<HRGN>(h))));
    default: SetLastError(ERROR_INVALID_HANDLE); return nullptr;
  }
  HGDIOBJ previous = *slot;
  if (previous == h) return previous;
  ++o->selections;
  Deselect(previous);
  *slot = h;
  if (auto* b = std::get_if<BitmapRecord>(&o->record)) {
    if (o->stockIndex < 0) b->selectedInto = hdc;
    // A new bitmap is a new drawing area: the clip starts again from all of it.
    dc->visible = {BoundsOfSurface(b->SurfaceOf())};
    dc->programClip = false;
    dc->clip = dc->visible;
  }
  return previous;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  std::lock_guard<std::mutex> hold(GdiLock());
  DcRecord* dc = LiveDc(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_FONT: return dc->font;
    case OBJ_BRUSH: return dc->brush;
    case OBJ_PEN: return dc->pen;
    case OBJ_BITMAP:
      if (dc->memory) return dc->bitmap;
      [[fallthrough]];
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

// ---- Colours and modes ----
namespace {

// Reads or replaces one setting of a live DC; `fail` is what a dead handle gives.
template <typename T>
T Swap(HDC hdc, T DcRecord::*field, T value, T fail, bool write) {
  std::lock_guard<std::mutex> hold(GdiLock());
  DcRecord* dc = LiveDc(hdc);
  if (!dc) return fail;
  T previous = dc->*field;
  if (write) dc->*field = value;
  return previous;
}

}  // namespace

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  return Swap<COLORREF>(hdc, &DcRecord::textColor, color, CLR_INVALID, true);
}
COLORREF GetTextColor(HDC hdc) { return Swap<COLORREF>(hdc, &DcRecord::textColor, 0, CLR_INVALID, false); }
COLORREF SetBkColor(HDC hdc, COLORREF color) {
  return Swap<COLORREF>(hdc, &DcRecord::bkColor, color, CLR_INVALID, true);
}
COLORREF GetBkColor(HDC hdc) { return Swap<COLORREF>(hdc, &DcRecord::bkColor, 0, CLR_INVALID, false); }

int SetBkMode(HDC hdc, int mode) {
  if (mode != TRANSPARENT && mode != OPAQUE) {
    std::lock_guard<std::mutex> hold(GdiLock());
    if (LiveDc(hdc)) SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Swap<int>(hdc, &DcRecord::bkMode, mode, 0, true);
}
int GetBkMode(HDC hdc) { return Swap<int>(hdc, &DcRecord::bkMode, 0, 0, false); }

int SetROP2(HDC hdc, int rop2) {
  if (rop2 < R2_BLACK || rop2 > R2_WHITE) {
    std::lock_guard<std::mutex> hold(GdiLock());
    if (LiveDc(hdc)) SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Swap<int>(hdc, &DcRecord::rop2, rop2, 0, true);
}
int GetROP2(HDC hdc) { return Swap<int>(hdc, &DcRecord::rop2, 0, 0, false); }

// ---- Origins ----
// Only the viewport origin moves: logical units are pixels on this device.

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
  std::lock_guard<std::mutex> hold(GdiLock());
  DcRecord* dc = LiveDc(hdc);
  if (!dc) return FALSE;
  if (lppt) *lppt = dc->viewport;
  dc->viewport = POINT{x, y};
  return TRUE;
}

BOOL GetViewportOrgEx(HDC hdc, LPPOINT lppt) {
  std::lock_guard<std::mutex> hold(GdiLock());
  DcRecord* dc = LiveDc(hdc);
  if (!dc) return FALSE;
  if (!lppt) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lppt = dc->viewport;
  return TRUE;
}

BOOL OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt) {
  std::lock_guard<std::mutex> hold(GdiLock());
  DcRecord* dc = LiveDc(hdc);
  if (!dc) return FALSE;
  if (lppt) *lppt = dc->viewport;
  dc->viewport.x += x;
  dc->viewport.y += y;
  return TRUE;
}

// ---- Clipping ----
// Rectangles come in logical coordinates and are kept in surface coordinates, so a later move of the
// viewport origin does not move a clip already set (as on the platform, where clips are device-based).
namespace {

RECT ToSurface(const DcRecord& dc, int left, int top, int right, int bottom) {
  int dx = dc.origin.x + dc.viewport.x, dy = dc.origin.y + dc.viewport.y;
  return RECT{std::min(left, right) + dx, std::min(top, bottom) + dy, std::max(left, right) + dx,
              std::max(top, bottom) + dy};
}

}  // namespace

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  std::lock_guard<std::mutex> hold(GdiLock());
  DcRecord* dc = LiveDc(hdc);
  if (!dc) return ERROR;
  dc->clip = Intersect(dc->clip, ToSurface(*dc, left, top, right, bottom));
  dc->programClip = true;
  return RegionType(dc->clip);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  std::lock_guard<std::mutex> hold(GdiLock());
  DcRecord* dc = LiveDc(hdc);
  if (!dc) return ERROR;
  dc->clip = Subtract(dc->clip, ToSurface(*dc, left, top, right, bottom));
  dc->programClip = true;
  return RegionType(dc->clip);
}

int GetClipBox(HDC hdc, LPRECT lprect) {
  std::lock_guard<std::mutex> hold(GdiLock());
  DcRecord* dc = LiveDc(hdc);
  if (!dc) return ERROR;
  if (!lprect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR;
  }
  RECT b = BoundsOf(dc->clip);
  int dx = dc->origin.x + dc->viewport.x, dy = dc->origin.y + dc->viewport.y;
  *lprect = EmptyRect(b) ? RECT{} : RECT{b.left - dx, b.top - dy, b.right - dx, b.bottom - dy};
  return RegionType(dc->clip);
}

// ---- GetDeviceCaps ----
// Every DC here, memory ones included, is compatible with the screen, so all report the screen of the
// current device profile: 32 bits per pixel in one plane.

int GetDeviceCaps(HDC hdc, int index) {
  {
    std::lock_guard<std::mutex> hold(GdiLock());
    if (!LiveDc(hdc)) return 0;
  }
  int width = GetSystemMetrics(SM_CXSCREEN);
  int height = GetSystemMetrics(SM_CYSCREEN);
  int dpi = ScreenDpi();
  switch (index) {
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZRES: return width;
    case VERTRES: return height;
    case HORZSIZE: return (width * 254 + dpi * 5) / (dpi * 10);  // millimetres, rounded
    case VERTSIZE: return (height * 254 + dpi * 5) / (dpi * 10);
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;  // more than 8 bits per pixel: no palette
    case SIZEPALETTE: return 0;
    case NUMRESERVED: return 0;
    case COLORRES: return 24;
    case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT;
    case LOGPIXELSX:
    case LOGPIXELSY: return dpi;
    case ASPECTX:
    case ASPECTY: return 36;  // square pixels
    case ASPECTXY: return 51;  // the diagonal of the same pixel, sqrt(2) × 36
    default: return 0;
  }
}
