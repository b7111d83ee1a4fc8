// Shared state of GDI inside gwes (not exported to programs).
//
// Sections: the display of the device profile | the object table (fonts, brushes, pens, DCs).
//
// Locking: GdiLock() guards the whole object table; it is never held while calling into the window
// core, so it nests under nothing and nothing nests under it.
#pragma once
#include <cstdint>
#include <mutex>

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
enum class Kind : uint8_t { Free, Font, Brush, Pen, Dc };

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
