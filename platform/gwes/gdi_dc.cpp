// Device contexts: the screen's and windows' DCs, memory DCs, the objects selected into them, their
// colours and the capabilities of the screen behind them.
//
// Sections: getting and releasing DCs | SelectObject | colours and modes | GetDeviceCaps.
#include "gdi_internal.h"

using namespace gwes::gdi;

namespace {

Object NewDc(HWND window, bool memory) {
  Object o;
  o.kind = Kind::Dc;
  o.dc.window = window;
  o.dc.memory = memory;
  return o;
}

// A new DC starts with the stock white brush, black pen and system font selected.
HDC AddDcLocked(const Object& dc) {
  void* h = AddLocked(dc);
  if (!h) return nullptr;
  Object* o = LookupLocked(h, Kind::Dc);
  o->dc.brush = StockLocked(WHITE_BRUSH);
  o->dc.pen = StockLocked(BLACK_PEN);
  o->dc.font = StockLocked(SYSTEM_FONT);
  return static_cast<HDC>(h);
}

void Deselect(HGDIOBJ object) {
  if (Object* o = LookupLocked(object); o && o->selections > 0) --o->selections;
}

// Frees a DC and lets go of what was selected into it.
void RemoveDcLocked(HDC hdc, Object& dc) {
  Deselect(dc.dc.font);
  Deselect(dc.dc.brush);
  Deselect(dc.dc.pen);
  RemoveLocked(hdc);
}

Object* LiveDc(HDC hdc) {
  Object* o = LookupLocked(hdc, Kind::Dc);
  if (!o) SetLastError(ERROR_INVALID_HANDLE);
  return o;
}

}  // namespace

// ---- Getting and releasing DCs ----
// Every GetDC hands out a DC of its own; ReleaseDC frees it. Drawing through a window's DC lands on
// the screen where the window is; the DC only records which window it belongs to.

HDC GetDC(HWND hWnd) {
  if (hWnd && !IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(GdiLock());
  return AddDcLocked(NewDc(hWnd, false));
}

HDC GetWindowDC(HWND hWnd) { return GetDC(hWnd); }

int ReleaseDC(HWND hWnd, HDC hDC) {
  std::lock_guard<std::mutex> hold(GdiLock());
  Object* o = LookupLocked(hDC, Kind::Dc);
  // A memory DC is ended with DeleteDC; ReleaseDC leaves it alone and reports that it did nothing.
  if (!o || o->dc.memory) return 0;
  RemoveDcLocked(hDC, *o);
  return 1;
}

HDC CreateCompatibleDC(HDC hdc) {
  std::lock_guard<std::mutex> hold(GdiLock());
  if (hdc && !LiveDc(hdc)) return nullptr;
  return AddDcLocked(NewDc(nullptr, true));
}

BOOL DeleteDC(HDC hdc) {
  std::lock_guard<std::mutex> hold(GdiLock());
  Object* o = LiveDc(hdc);
  if (!o) return FALSE;
  // A DC from GetDC belongs to the window manager and goes back through ReleaseDC.
  if (!o->dc.memory) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  RemoveDcLocked(hdc, *o);
  return TRUE;
}

// ---- SelectObject ----

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  std::lock_guard<std::mutex> hold(GdiLock());
  Object* dc = LiveDc(hdc);
  if (!dc) return nullptr;
  Object* o = LookupLocked(h);
  if (!o || o->kind == Kind::Dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HGDIOBJ* slot = nullptr;
  switch (o->kind) {
    case Kind::Font: slot = &dc->dc.font; break;
    case Kind::Brush: slot = &dc->dc.brush; break;
    case Kind::Pen: slot = &dc->dc.pen; break;
    default: break;
  }
  HGDIOBJ previous = *slot;
  if (previous == h) return previous;
  ++o->selections;
  Deselect(previous);
  *slot = h;
  return previous;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  std::lock_guard<std::mutex> hold(GdiLock());
  Object* dc = LiveDc(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_FONT: return dc->dc.font;
    case OBJ_BRUSH: return dc->dc.brush;
    case OBJ_PEN: return dc->dc.pen;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

// ---- Colours and modes ----

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  std::lock_guard<std::mutex> hold(GdiLock());
  Object* dc = LiveDc(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF previous = dc->dc.textColor;
  dc->dc.textColor = color;
  return previous;
}

COLORREF GetTextColor(HDC hdc) {
  std::lock_guard<std::mutex> hold(GdiLock());
  Object* dc = LiveDc(hdc);
  return dc ? dc->dc.textColor : CLR_INVALID;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  std::lock_guard<std::mutex> hold(GdiLock());
  Object* dc = LiveDc(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF previous = dc->dc.bkColor;
  dc->dc.bkColor = color;
  return previous;
}

COLORREF GetBkColor(HDC hdc) {
  std::lock_guard<std::mutex> hold(GdiLock());
  Object* dc = LiveDc(hdc);
  return dc ? dc->dc.bkColor : CLR_INVALID;
}

int SetBkMode(HDC hdc, int mode) {
  std::lock_guard<std::mutex> hold(GdiLock());
  Object* dc = LiveDc(hdc);
  if (!dc) return 0;
  if (mode != TRANSPARENT && mode != OPAQUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int previous = dc->dc.bkMode;
  dc->dc.bkMode = mode;
  return previous;
}

int GetBkMode(HDC hdc) {
  std::lock_guard<std::mutex> hold(GdiLock());
  Object* dc = LiveDc(hdc);
  return dc ? dc->dc.bkMode : 0;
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
    case LOGPIXELSX:
    case LOGPIXELSY: return dpi;
    case ASPECTX:
    case ASPECTY: return 36;  // square pixels
    case ASPECTXY: return 51;  // the diagonal of the same pixel, sqrt(2) × 36
    default: return 0;
  }
}
