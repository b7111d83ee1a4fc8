// GDI objects: the handle table, stock objects, fonts, brushes and pens.
//
// Sections: handle table | stock objects | creating objects | GetObjectW, GetObjectType, DeleteObject.
#include <cstring>
#include <new>
#include <vector>

#include "gdi_internal.h"

static_assert(sizeof(LOGFONTW) == 92, "a font record holds no pointer and keeps its device size");

namespace gwes::gdi {

// ---- Handle table ----
// A handle is (generation << 18) | (slot << 2) | 2. The low bits 10 keep GDI handles apart from window
// handles (whose low bits are 00), so a window handle given where an object is expected fails cleanly.
namespace {

constexpr unsigned kSlotBits = 16;
constexpr unsigned kGenerationBits = 14;
constexpr unsigned kMaxSlot = (1u << kSlotBits) - 1;
constexpr int kStockCount = DEFAULT_GUI_FONT + 1;  // slots 1 … kStockCount hold the stock objects

struct Table {
  std::vector<Object> slots;       // slot 0 is never used: no handle is null
  std::vector<unsigned> freeSlots;  // slots above the stock range that were freed
};

Table& TheTable() {
  static Table table;
  return table;
}

void* MakeHandle(unsigned slot, unsigned generation) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>((generation << 18) | (slot << 2) | 2u));
}

bool SplitHandle(const void* handle, unsigned& slot, unsigned& generation) {
  uintptr_t v = reinterpret_cast<uintptr_t>(handle);
  if ((v & 3u) != 2u || v > 0xFFFFFFFFu) return false;
  slot = static_cast<unsigned>((v >> 2) & kMaxSlot);
  generation = static_cast<unsigned>(v >> 18);
  return slot != 0;
}

bool EnsureStockSlots(Table& t) {
  if (!t.slots.empty()) return true;
  try {
    t.slots.resize(kStockCount + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

std::mutex& GdiLock() {
  static std::mutex lock;
  return lock;
}

Object* LookupLocked(const void* handle, Kind kind) {
  unsigned slot, generation;
  if (!SplitHandle(handle, slot, generation)) return nullptr;
  Table& t = TheTable();
  if (slot >= t.slots.size()) return nullptr;
  Object& o = t.slots[slot];
  if (o.kind == Kind::Free || o.generation != generation) return nullptr;
  if (kind != Kind::Free && o.kind != kind) return nullptr;
  return &o;
}

void* AddLocked(const Object& object) {
  Table& t = TheTable();
  if (!EnsureStockSlots(t)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  unsigned slot;
  if (!t.freeSlots.empty()) {
    slot = t.freeSlots.back();
    t.freeSlots.pop_back();
  } else {
    if (t.slots.size() > kMaxSlot) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    try {
      t.slots.emplace_back();
    } catch (const std::bad_alloc&) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    slot = static_cast<unsigned>(t.slots.size() - 1);
  }
  uint16_t generation = t.slots[slot].generation;
  t.slots[slot] = object;
  t.slots[slot].generation = generation;
  t.slots[slot].stockIndex = -1;
  t.slots[slot].selections = 0;
  return MakeHandle(slot, generation);
}

void RemoveLocked(const void* handle) {
  unsigned slot, generation;
  if (!SplitHandle(handle, slot, generation)) return;
  Table& t = TheTable();
  if (slot >= t.slots.size() || slot <= static_cast<unsigned>(kStockCount)) return;
  Object& o = t.slots[slot];
  uint16_t next = static_cast<uint16_t>(o.generation % ((1u << kGenerationBits) - 1) + 1);
  o = Object{};
  o.generation = next;
  try {
    t.freeSlots.push_back(slot);
  } catch (const std::bad_alloc&) {
    // The slot is lost for reuse, nothing more: its handle is already stale.
  }
}

// ---- Stock objects ----
// The device offers the stock brushes, pens and the system font; DEFAULT_GUI_FONT, which programs
// written for larger screens ask for, is the same font. Other indices have no object here.
void* StockLocked(int index) {
  Object o;
  switch (index) {
    case WHITE_BRUSH: o.kind = Kind::Brush; o.brush = {BS_SOLID, RGB(255, 255, 255), 0}; break;
    case LTGRAY_BRUSH: o.kind = Kind::Brush; o.brush = {BS_SOLID, RGB(192, 192, 192), 0}; break;
    case GRAY_BRUSH: o.kind = Kind::Brush; o.brush = {BS_SOLID, RGB(128, 128, 128), 0}; break;
    case DKGRAY_BRUSH: o.kind = Kind::Brush; o.brush = {BS_SOLID, RGB(64, 64, 64), 0}; break;
    case BLACK_BRUSH: o.kind = Kind::Brush; o.brush = {BS_SOLID, RGB(0, 0, 0), 0}; break;
    case NULL_BRUSH: o.kind = Kind::Brush; o.brush = {BS_NULL, 0, 0}; break;
    case WHITE_PEN: o.kind = Kind::Pen; o.pen = {PS_SOLID, {1, 0}, RGB(255, 255, 255)}; break;
    case BLACK_PEN: o.kind = Kind::Pen; o.pen = {PS_SOLID, {1, 0}, RGB(0, 0, 0)}; break;
    case NULL_PEN: o.kind = Kind::Pen; o.pen = {PS_NULL, {1, 0}, 0}; break;
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT: o.kind = Kind::Font; break;  // its record follows the profile: see GetObjectW
    default: return nullptr;
  }
  Table& t = TheTable();
  if (!EnsureStockSlots(t)) return nullptr;
  unsigned slot = static_cast<unsigned>(index) + 1;
  Object& s = t.slots[slot];
  if (s.kind == Kind::Free) {
    o.stockIndex = index;
    s = o;
  }
  return MakeHandle(slot, s.generation);
}

}  // namespace gwes::gdi

using namespace gwes::gdi;

// ---- Creating objects ----

HGDIOBJ GetStockObject(int i) {
  std::lock_guard<std::mutex> hold(GdiLock());
  void* h = StockLocked(i);
  if (!h) SetLastError(ERROR_INVALID_PARAMETER);
  return h;
}

HFONT CreateFontIndirectW(const LOGFONTW* lplf) {
  if (!lplf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Object o;
  o.kind = Kind::Font;
  o.font = *lplf;  // kept exactly as given: GetObjectW hands back the record the font was made from
  std::lock_guard<std::mutex> hold(GdiLock());
  return static_cast<HFONT>(AddLocked(o));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  Object o;
  o.kind = Kind::Brush;
  o.brush = {BS_SOLID, color & 0x00FFFFFFu, 0};
  std::lock_guard<std::mutex> hold(GdiLock());
  return static_cast<HBRUSH>(AddLocked(o));
}

HPEN CreatePen(int iStyle, int cWidth, COLORREF color) {
  // The device draws solid, dashed and null pens only.
  if ((iStyle != PS_SOLID && iStyle != PS_DASH && iStyle != PS_NULL) || cWidth < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Object o;
  o.kind = Kind::Pen;
  o.pen = {static_cast<UINT>(iStyle), {cWidth, 0}, color & 0x00FFFFFFu};
  std::lock_guard<std::mutex> hold(GdiLock());
  return static_cast<HPEN>(AddLocked(o));
}

// ---- GetObjectW, GetObjectType, DeleteObject ----

int GetObjectW(HGDIOBJ h, int c, LPVOID pv) {
  if (c < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  LOGFONTW font;
  LOGBRUSH brush;
  LOGPEN pen;
  BITMAP bitmap;
  const void* record = nullptr;
  int size = 0;
  {
    std::lock_guard<std::mutex> hold(GdiLock());
    Object* o = LookupLocked(h);
    if (!o || o->kind == Kind::Dc) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    switch (o->kind) {
      case Kind::Font:
        font = o->stockIndex >= 0 ? SystemFontRecord() : o->font;
        record = &font;
        size = sizeof font;
        break;
      case Kind::Brush:
        brush = o->brush;
        record = &brush;
        size = sizeof brush;
        break;
      case Kind::Pen:
        pen = o->pen;
        record = &pen;
        size = sizeof pen;
        break;
      case Kind::Bitmap:
        // Bitmaps are always held as 32 bits per pixel, rows without padding.
        bitmap = {0, o->bitmapWidth, o->bitmapHeight, o->bitmapWidth * 4, 1, 32, nullptr};
        record = &bitmap;
        size = sizeof bitmap;
        break;
      default:
        break;
    }
  }
  // A null buffer or a size of 0 asks how large the record is; otherwise as much of it as fits is copied.
  if (!pv || c == 0) return size;
  int copied = c < size ? c : size;
  std::memcpy(pv, record, static_cast<size_t>(copied));
  return copied;
}

DWORD GetObjectType(HGDIOBJ h) {
  std::lock_guard<std::mutex> hold(GdiLock());
  Object* o = LookupLocked(h);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  switch (o->kind) {
    case Kind::Font: return OBJ_FONT;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Pen: return OBJ_PEN;
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Dc: return o->dc.memory ? OBJ_MEMDC : OBJ_DC;
    default: return 0;
  }
}

BOOL DeleteObject(HGDIOBJ ho) {
  std::lock_guard<std::mutex> hold(GdiLock());
  Object* o = LookupLocked(ho);
  if (!o || o->kind == Kind::Dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (o->stockIndex >= 0) return TRUE;  // stock objects are shared by everyone and never go away
  // An object still selected into a DC stays: the DC would otherwise draw with a freed object.
  if (o->selections > 0) {
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  RemoveLocked(ho);
  return TRUE;
}
