// Shared state of GDI inside gwes (not exported to programs).
//
// Sections: the display of the device profile | the object table (fonts, brushes, pens, DCs).
//
// Locking: GdiLock() guards the whole object table; it is never held while calling into the window
// core, so it nests under nothing and nothing nests under it.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "qrt.h"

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

// ---- The object table ----
// Handles carry a slot and a generation, so a handle kept after DeleteObject/DeleteDC/ReleaseDC fails
// instead of reaching whatever reuses the slot.
enum class Kind : uint8_t { Free, Font, Brush, Pen, Dc, Bitmap };

struct DcState {
  HWND window = nullptr;  // the window of GetDC/GetWindowDC; null for the screen or a memory DC
  bool memory = false;    // CreateCompatibleDC: released with DeleteDC, never ReleaseDC
  HGDIOBJ font = nullptr;
  HGDIOBJ brush = nullptr;
  HGDIOBJ pen = nullptr;
  COLORREF textColor = 0x000000;
  COLORREF bkColor = 0xFFFFFF;
  int bkMode = 2;  // OPAQUE
};

struct Object {
  Kind kind = Kind::Free;
  uint16_t generation = 1;
  int stockIndex = -1;  // GetStockObject index; stock objects are never freed
  int selections = 0;   // DCs this object is selected into; such an object cannot be deleted
  LOGFONTW font{};
  LOGBRUSH brush{};
  LOGPEN pen{};
  DcState dc;
  // Bitmaps: 0x00RRGGBB per pixel, rows top-down, no padding.
  int bitmapWidth = 0;
  int bitmapHeight = 0;
  std::vector<uint32_t> pixels;
};

std::mutex& GdiLock();
// The live object a handle names, of the given kind (Kind::Free: any kind), or null. Caller holds GdiLock().
Object* LookupLocked(const void* handle, Kind kind = Kind::Free);
// Places a new object in a free slot and returns its handle; null (ERROR_NOT_ENOUGH_MEMORY set) when the
// table is full. Caller holds GdiLock().
void* AddLocked(const Object& object);
// Frees the slot of a live handle and makes every copy of the handle stale. Caller holds GdiLock().
void RemoveLocked(const void* handle);
// The handle of a stock object (created on first use), null for an index the device has no object for.
// Caller holds GdiLock().
void* StockLocked(int index);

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

// The pixels of a live bitmap (w*h values, 0x00RRGGBB, top-down) or null for any other handle. The
// pointer stays valid until the bitmap is deleted.
const uint32_t* BitmapPixels(HBITMAP bitmap, int* width, int* height);

}  // namespace gwes::gdi
