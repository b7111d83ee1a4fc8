// GDI objects: the handle table, stock objects, system colours, fonts, brushes and pens.
//
// Sections: handle table | stock objects | system colours | creating objects | GetObjectW,
// GetObjectType, DeleteObject.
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
constexpr int kStockCount = kStockBitmap + 1;  // slots 1 … kStockCount hold the stock objects

struct Table {
  std::vector<Object> slots;       // slot 0 is never used: no handle is null
  std::vector<unsigned> freeSlots;  // slots above the stock range that were freed
  void* sysBrushes[kSysColorCount] = {};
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
  if (o.kind() == Kind::Free || o.generation != generation) return nullptr;
  if (kind != Kind::Free && o.kind() != kind) return nullptr;
  return &o;
}

void* AddLocked(Record record) {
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
  Object& o = t.slots[slot];
  o.record = std::move(record);
  o.stockIndex = -1;
  o.permanent = false;
  o.selections = 0;
  return MakeHandle(slot, o.generation);
}

void RemoveLocked(const void* handle) {
  unsigned slot, generation;
  if (!SplitHandle(handle, slot, generation)) return;
  Table& t = TheTable();
  if (slot >= t.slots.size() || slot <= static_cast<unsigned>(kStockCount)) return;
  Object& o = t.slots[slot];
  if (o.permanent) return;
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
  Record r;
  auto brush = [](UINT style, COLORREF c) { return BrushRecord{LOGBRUSH{style, c, 0}}; };
  auto pen = [](UINT style, COLORREF c) { return PenRecord{LOGPEN{style, {1, 0}, c}}; };
  switch (index) {
    case WHITE_BRUSH: r = brush(BS_SOLID, RGB(255, 255, 255)); break;
    case LTGRAY_BRUSH: r = brush(BS_SOLID, RGB(192, 192, 192)); break;
    case GRAY_BRUSH: r = brush(BS_SOLID, RGB(128, 128, 128)); break;
    case DKGRAY_BRUSH: r = brush(BS_SOLID, RGB(64, 64, 64)); break;
    case BLACK_BRUSH: r = brush(BS_SOLID, RGB(0, 0, 0)); break;
    case NULL_BRUSH: r = brush(BS_NULL, 0); break;
    case WHITE_PEN: r = pen(PS_SOLID, RGB(255, 255, 255)); break;
    case BLACK_PEN: r = pen(PS_SOLID, RGB(0, 0, 0)); break;
    case NULL_PEN: r = pen(PS_NULL, 0); break;
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT: r = FontRecord{}; break;  // its record follows the profile: see GetObjectW
    case kStockBitmap: {
      BitmapRecord b;
      b.width = b.height = 1;
      b.pixels.assign(1, 0);
      r = std::move(b);
      break;
    }
    default: return nullptr;
  }
  Table& t = TheTable();
  if (!EnsureStockSlots(t)) return nullptr;
  unsigned slot = static_cast<unsigned>(index) + 1;
  Object& s = t.slots[slot];
  if (s.kind() == Kind::Free) {
    s.record = std::move(r);
    s.stockIndex = index;
  }
  return MakeHandle(slot, s.generation);
}

// ---- System colours ----
// The device's colour scheme: black text on white windows, grey buttons and dialogs, white on blue for
// what is selected. Index 25 and 26 are the phone's static controls.
namespace {

constexpr COLORREF kSysColors[kSysColorCount] = {
    RGB(192, 192, 192),  // 0 COLOR_SCROLLBAR
    RGB(0, 128, 128),    // 1 COLOR_BACKGROUND
    RGB(0, 0, 128),      // 2 COLOR_ACTIVECAPTION
    RGB(128, 128, 128),  // 3 COLOR_INACTIVECAPTION
    RGB(255, 255, 255),  // 4 COLOR_MENU
    RGB(255, 255, 255),  // 5 COLOR_WINDOW
    RGB(0, 0, 0),        // 6 COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // 7 COLOR_MENUTEXT
    RGB(0, 0, 0),        // 8 COLOR_WINDOWTEXT
    RGB(255, 255, 255),  // 9 COLOR_CAPTIONTEXT
    RGB(192, 192, 192),  // 10 COLOR_ACTIVEBORDER
    RGB(192, 192, 192),  // 11 COLOR_INACTIVEBORDER
    RGB(128, 128, 128),  // 12 COLOR_APPWORKSPACE
    RGB(0, 0, 128),      // 13 COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // 14 COLOR_HIGHLIGHTTEXT
    RGB(192, 192, 192),  // 15 COLOR_BTNFACE
    RGB(128, 128, 128),  // 16 COLOR_BTNSHADOW
    RGB(128, 128, 128),  // 17 COLOR_GRAYTEXT
    RGB(0, 0, 0),        // 18 COLOR_BTNTEXT
    RGB(192, 192, 192),  // 19 COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // 20 COLOR_BTNHIGHLIGHT
    RGB(0, 0, 0),        // 21 COLOR_3DDKSHADOW
    RGB(192, 192, 192),  // 22 COLOR_3DLIGHT
    RGB(0, 0, 0),        // 23 COLOR_INFOTEXT
    RGB(255, 255, 225),  // 24 COLOR_INFOBK
    RGB(192, 192, 192),  // 25 COLOR_STATIC
    RGB(0, 0, 0),        // 26 COLOR_STATICTEXT
    RGB(0, 0, 128),      // 27 COLOR_GRADIENTACTIVECAPTION
    RGB(128, 128, 128),  // 28 COLOR_GRADIENTINACTIVECAPTION
};

}  // namespace

bool SysColorOf(int index, COLORREF* color) {
  if (index < 0 || index >= kSysColorCount) return false;
  *color = kSysColors[index];
  return true;
}

void* SysColorBrushLocked(int index) {
  if (index < 0 || index >= kSysColorCount) return nullptr;
  Table& t = TheTable();
  if (!t.sysBrushes[index]) {
    void* h = AddLocked(BrushRecord{LOGBRUSH{BS_SOLID, kSysColors[index], 0}});
    if (!h) return nullptr;
    LookupLocked(h)->permanent = true;
    t.sysBrushes[index] = h;
  }
  return t.sysBrushes[index];
}

}  // namespace gwes::gdi

using namespace gwes::gdi;

// ---- Creating objects ----

HGDIOBJ GetStockObject(int i) {
  std::lock_guard<std::mutex> hold(GdiLock());
  void* h = i == kStockBitmap ? nullptr : StockLocked(i);
  if (!h) SetLastError(ERROR_INVALID_PARAMETER);
  return h;
}

HFONT CreateFontIndirectW(const LOGFONTW* lplf) {
  if (!lplf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(GdiLock());
  return static_cast<HFONT>(AddLocked(FontRecord{*lplf}));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  std::lock_guard<std::mutex> hold(GdiLock());
  return static_cast<HBRUSH>(AddLocked(BrushRecord{LOGBRUSH{BS_SOLID, color & 0x00FFFFFFu, 0}}));
}

HPEN CreatePen(int iStyle, int cWidth, COLORREF color) {
  // The device draws solid, dashed and null pens only.
  if ((iStyle != PS_SOLID && iStyle != PS_DASH && iStyle != PS_NULL) || cWidth < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(GdiLock());
  return static_cast<HPEN>(AddLocked(PenRecord{LOGPEN{static_cast<UINT>(iStyle), {cWidth, 0}, color & 0x00FFFFFFu}}));
}

// ---- GetSysColor, GetSysColorBrush ----
// The index may carry the platform's flag that marks it as a system colour index.

namespace {
int SysIndex(int index) { return index & ~SYS_COLOR_INDEX_FLAG; }
}  // namespace

DWORD GetSysColor(int nIndex) {
  COLORREF c = 0;
  return SysColorOf(SysIndex(nIndex), &c) ? c : 0;
}

HBRUSH GetSysColorBrush(int nIndex) {
  std::lock_guard<std::mutex> hold(GdiLock());
  void* h = SysColorBrushLocked(SysIndex(nIndex));
  if (!h) SetLastError(ERROR_INVALID_PARAMETER);
  return static_cast<HBRUSH>(h);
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
    if (!o || o->kind() == Kind::Dc) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    switch (o->kind()) {
      case Kind::Font:
        font = o->stockIndex >= 0 ? SystemFontRecord() : o->as<FontRecord>().lf;
        record = &font;
        size = sizeof font;
        break;
      case Kind::Brush:
        brush = o->as<BrushRecord>().lb;
        record = &brush;
        size = sizeof brush;
        break;
      case Kind::Pen:
        pen = o->as<PenRecord>().lp;
        record = &pen;
        size = sizeof pen;
        break;
      case Kind::Bitmap: {
        // Bitmaps are always held as 32 bits per pixel, rows without padding; a DIB section tells
        // where its bits are.
        BitmapRecord& b = o->as<BitmapRecord>();
        bitmap = {0, b.width, b.height, b.width * 4, 1, 32, b.bits};
        record = &bitmap;
        size = sizeof bitmap;
        break;
      }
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
  switch (o->kind()) {
    case Kind::Font: return OBJ_FONT;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Pen: return OBJ_PEN;
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Region: return OBJ_REGION;
    case Kind::Dc: return o->as<DcRecord>().memory ? OBJ_MEMDC : OBJ_DC;
    default: return 0;
  }
}

BOOL DeleteObject(HGDIOBJ ho) {
  std::lock_guard<std::mutex> hold(GdiLock());
  Object* o = LookupLocked(ho);
  if (!o || o->kind() == Kind::Dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Stock objects and system colour brushes are shared by everyone and never go away.
  if (o->stockIndex >= 0 || o->permanent) return TRUE;
  // An object still selected into a DC stays: the DC would otherwise draw with a freed object.
  if (o->selections > 0) {
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  RemoveLocked(ho);
  return TRUE;
}
