// Shared state of GDI inside gwes (not exported to programs).
//
// Sections: the display of the device profile | object records, one per kind | the object table |
// clip lists | drawing targets | bitmaps.
//
// Locking: GdiLock() guards the whole object table and every pixel drawn through a DC. It is never held
// while calling into the window core (window geometry is read before it is taken). The font cache's lock
// may be taken while GdiLock() is held (text is drawn under both), never the other way round.
#pragma once
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <variant>
#include <vector>

#include "qrt.h"
#include "surface.h"

namespace gwes::gdi {

// ---- The display of the current device profile ----
// Pixels per logical inch of the profile's screen (the same both ways on every profile).
int ScreenDpi();
// A length given for a 96-dpi screen, scaled to the current one (rounded to nearest).
int ScaleForDpi(int length96);
// The platform type text SPI_GETPLATFORMTYPE answers for the current profile.
const WCHAR* PlatformTypeText();
// The logical font the stock SYSTEM_FONT describes on the current profile.
LOGFONTW SystemFontRecord();

// ---- Object records, one per kind ----
// The order of the alternatives is the order of Kind, so a record's index names its kind.
enum class Kind : uint8_t { Free, Font, Brush, Pen, Dc, Bitmap, Region };

struct FontRecord {
  LOGFONTW lf{};  // kept exactly as given: GetObjectW hands back the record the font was made from
};

struct BrushRecord {
  LOGBRUSH lb{};
};

struct PenRecord {
  LOGPEN lp{};
};

// Bitmaps are 32 bits per pixel whatever their source: 0x00RRGGBB, which is also the byte order of a
// 32-bit DIB (blue, green, red, unused), so a DIB section's bits are the pixels themselves.
struct BitmapRecord {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // rows top-down, unpadded, unless `bits` is set
  uint32_t* bits = nullptr;      // a DIB section's own memory (rows as the program laid them out)
  bool bottomUp = false;         // a DIB section given a positive height stores its last row first
  HDC selectedInto = nullptr;    // a bitmap is in at most one DC at a time (the stock one excepted)
  Surface SurfaceOf();
};

struct DcRecord {
  HWND window = nullptr;  // the window of GetDC/GetWindowDC/BeginPaint; null for the screen or a memory DC
  bool memory = false;    // CreateCompatibleDC: released with DeleteDC, never ReleaseDC
  HGDIOBJ font = nullptr;
  HGDIOBJ brush = nullptr;
  HGDIOBJ pen = nullptr;
  HGDIOBJ bitmap = nullptr;  // memory DCs only: what they draw into
  COLORREF textColor = 0x000000;
  COLORREF bkColor = 0xFFFFFF;
  int bkMode = 2;  // OPAQUE
  int rop2 = 13;   // R2_COPYPEN
  POINT origin{};    // where logical (0, 0) lies on the surface before the viewport moves it
  POINT viewport{};  // SetViewportOrgEx
  POINT current{};   // MoveToEx / LineTo, logical
  // Surface coordinates. `visible` is where the DC may ever draw (a window's visible part, the
  // update region of a paint); `clip` is that less what the program clipped away.
  std::vector<RECT> visible;
  std::vector<RECT> clip;
  bool programClip = false;  // the program narrowed the clip (GetClipBox reports it, SelectClipRgn undoes it)
};

// A region: rectangles that do not overlap, in the coordinates the program gave.
struct RegionRecord {
  std::vector<RECT> rects;
};

using Record =
    std::variant<std::monostate, FontRecord, BrushRecord, PenRecord, DcRecord, BitmapRecord, RegionRecord>;

struct Object {
  uint16_t generation = 1;
  int stockIndex = -1;     // GetStockObject index (or the internal stock bitmap); never freed
  bool permanent = false;  // system colour brushes: owned by the system, never freed
  int selections = 0;      // DCs this object is selected into; such an object cannot be deleted
  Record record;
  Kind kind() const { return static_cast<Kind>(record.index()); }
  template <typename T>
  T& as() {
    return std::get<T>(record);
  }
};

// ---- The object table ----
// Handles carry a slot and a generation, so a handle kept after DeleteObject/DeleteDC/ReleaseDC fails
// instead of reaching whatever reuses the slot.
std::mutex& GdiLock();
// The live object a handle names, of the given kind (Kind::Free: any kind), or null. Caller holds GdiLock().
Object* LookupLocked(const void* handle, Kind kind = Kind::Free);
// The record of a live object of that kind, or null. Caller holds GdiLock().
template <typename T>
T* RecordLocked(const void* handle) {
  Object* o = LookupLocked(handle);
  return o ? std::get_if<T>(&o->record) : nullptr;
}
// Places a new object in a free slot and returns its handle; null (ERROR_NOT_ENOUGH_MEMORY set) when the
// table is full. Caller holds GdiLock().
void* AddLocked(Record record);
// Frees the slot of a live handle and makes every copy of the handle stale. Caller holds GdiLock().
void RemoveLocked(const void* handle);
// The handle of a stock object (created on first use), null for an index the device has no object for.
// Caller holds GdiLock().
void* StockLocked(int index);
// The 1×1 bitmap every memory DC starts with (not reachable through GetStockObject).
constexpr int kStockBitmap = 18;
// The brush of a system colour index (0 … kSysColorCount − 1), made on first use; null for another index.
// Caller holds GdiLock().
void* SysColorBrushLocked(int index);
constexpr int kSysColorCount = 29;
// The colour of a system colour index, or false for an index the device has no colour for.
bool SysColorOf(int index, COLORREF* color);

// ---- Clip lists ----
// A clip is a list of rectangles that do not overlap, in surface coordinates.
using RectList = std::vector<RECT>;
bool EmptyRect(const RECT& r);
RECT IntersectOf(const RECT& a, const RECT& b);
// The bounds of both (an empty one adds nothing).
RECT UnionOf(const RECT& a, const RECT& b);
RectList Intersect(const RectList& list, const RECT& r);
RectList Intersect(const RectList& a, const RectList& b);
RectList Subtract(const RectList& list, const RECT& r);
RECT BoundsOf(const RectList& list);

// Makes a copy of the region (device units from the DC's origin; null: none) the DC's clip, and gives
// the clip's region type. Caller holds GdiLock().
int SelectClipRgnLocked(DcRecord& dc, HRGN hrgn);

// ---- Drawing targets ----
// Where a DC's pixels go: the surface, the clip, and the offset from logical to surface coordinates.
struct Target {
  Surface surface;
  const RectList* clip = nullptr;
  int dx = 0, dy = 0;
  bool screen = false;  // pixels drawn here are reported to the screen backends
};
// The DC's target, or false with ERROR_INVALID_HANDLE for a stale or foreign handle. Caller holds GdiLock().
bool TargetLocked(HDC hdc, DcRecord** dc, Target* target);
// Tells the screen backends that pixels within `r` (surface coordinates) changed on the target.
void Touched(const Target& t, const RECT& r);

// A colour as it is kept in pixels.
inline uint32_t PixelOf(COLORREF c) { return (c & 0xFFu) << 16 | (c & 0xFF00u) | (c >> 16 & 0xFFu); }
inline COLORREF ColorOf(uint32_t p) { return (p >> 16 & 0xFFu) | (p & 0xFF00u) | (p & 0xFFu) << 16; }

// Calls `part(rect)` for each piece of `r` the target may draw (inside its surface and its clip), and
// gives the bounds of those pieces.
template <typename F>
RECT ForEachPart(const Target& t, const RECT& r, F&& part) {
  RECT bounds{};
  if (!t.surface.pixels || !t.clip) return bounds;
  RECT in = IntersectOf(r, RECT{0, 0, t.surface.width, t.surface.height});
  if (EmptyRect(in)) return bounds;
  for (const RECT& c : *t.clip) {
    RECT p = IntersectOf(in, c);
    if (EmptyRect(p)) continue;
    part(p);
    bounds = UnionOf(bounds, p);
  }
  return bounds;
}

// ---- Raster operations on targets (gdi_raster.cpp). Rectangles in surface coordinates. ----
// The same as FillRop2 without telling the screen backends; gives the bounds it changed.
RECT FillRop2Quietly(const Target& t, const RECT& r, uint32_t color, int rop2);
// Fills `r` by a binary raster operation (R2_*) of the pen or brush colour with what is there.
void FillRop2(const Target& t, const RECT& r, uint32_t color, int rop2);
// Fills `r` by a ternary raster operation with the pattern colour and no source.
void FillRop3(const Target& t, const RECT& r, uint32_t pattern, DWORD rop);
// True when the ternary raster operation reads a source.
bool RopUsesSource(DWORD rop);
// Copies the source rectangle (sx, sy, sw, sh) of `source` stretched onto `r` of the target, by a
// ternary raster operation with the pattern colour; negative sw/sh mirror. With `transparent` set,
// source pixels of that colour are left out.
void Blit(const Target& t, const RECT& r, const Surface& source, int sx, int sy, int sw, int sh, uint32_t pattern,
          DWORD rop, const uint32_t* transparent);

}  // namespace gwes::gdi

// ---- Bitmaps (gdi_bitmaps.cpp) ----
namespace gwes::gdi {

// A packed DIB turned into 32-bit pixels, top-down.
struct DecodedBitmap {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};

// Reads a packed DIB (header, palette, bits) of `size` bytes. Every offset is checked against `size`;
// on failure returns false and sets `error` (ERROR_INVALID_DATA for a damaged or unsupported DIB,
// ERROR_NOT_ENOUGH_MEMORY when the pixels cannot be held). Never reads outside the bytes given.
bool DecodePackedDib(const void* data, size_t size, DecodedBitmap& out, DWORD& error);

// The pixels of a live bitmap (w*h values, 0x00RRGGBB, top-down) or null for any other handle or for a
// DIB section stored bottom-up. The pointer stays valid until the bitmap is deleted.
const uint32_t* BitmapPixels(HBITMAP bitmap, int* width, int* height);

}  // namespace gwes::gdi
