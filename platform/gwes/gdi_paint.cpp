// Window DCs and painting: where a window lies on the screen, what of it can be seen, and
// BeginPaint/EndPaint over the window's update region.
//
// Sections: window geometry | BeginPaint, EndPaint.
//
// Windows paint straight into the screen surface, so a window's DC is clipped to the part of the
// screen the window owns: its rectangle within every ancestor, less the siblings above it at every
// level (top-level windows above it included), less its visible children when it clips them.
#include "gdi_paint.h"

#include <algorithm>
#include <cstring>

#include "gwes_internal.h"

namespace gwes::gdi {

// ---- Window geometry ----
namespace {

// Removes from `visible` every visible sibling listed above `w` (first = top).
void SubtractSiblingsAbove(const std::vector<HWND>& siblings, Window* w, RectList& visible) {
  for (HWND h : siblings) {
    if (h == w->handle) break;
    Window* s = GetWindowLocked(h);
    if (s && (s->style & WS_VISIBLE) && !s->destroying) visible = Subtract(visible, ScreenRectLocked(s));
  }
}

}  // namespace

bool GeometryOf(HWND hwnd, bool wholeWindow, WindowGeometry* out) {
  Surface screen = ScreenSurface();
  RECT bounds{0, 0, screen.width, screen.height};
  if (!hwnd) {
    out->origin = POINT{0, 0};
    out->visible = {bounds};
    return true;
  }
  (void)wholeWindow;  // no window here has a frame: its window and client origins are the same
  std::lock_guard<std::mutex> hold(WindowLock());
  Window* w = ValidWindowLocked(hwnd);
  if (!w) return false;
  RECT r = ScreenRectLocked(w);
  out->origin = POINT{r.left, r.top};
  out->visible.clear();
  if (!VisibleLocked(w) || w->destroying) return true;
  RECT shown = IntersectOf(r, bounds);
  for (Window* a = GetWindowLocked(w->parent); a && w->parent; a = GetWindowLocked(a->parent)) {
    shown = IntersectOf(shown, ScreenRectLocked(a));
    if (!a->parent) break;
  }
  if (EmptyRect(shown)) return true;
  RectList visible{shown};
  for (Window* level = w; level;) {
    Window* parent = level->parent ? GetWindowLocked(level->parent) : nullptr;
    SubtractSiblingsAbove(parent ? parent->children : TopLevelLocked(), level, visible);
    level = parent;
  }
  if (w->style & WS_CLIPCHILDREN) {
    for (HWND c : w->children) {
      Window* cw = GetWindowLocked(c);
      if (cw && (cw->style & WS_VISIBLE)) visible = Subtract(visible, ScreenRectLocked(cw));
    }
  }
  out->visible = std::move(visible);
  return true;
}

}  // namespace gwes::gdi

using namespace gwes;
using namespace gwes::gdi;

// ---- BeginPaint, EndPaint ----
// The paint DC draws only inside the update region (kept as its bounding rectangle), which BeginPaint
// empties. The background is erased first when the invalidation asked for it; a window that does not
// erase it tells the program so through fErase.

namespace {

// A DC of the window that draws only inside `update` (client coordinates). Null when the table is full.
HDC UpdateDc(HWND hwnd, const WindowGeometry& g, const RECT& update) {
  std::lock_guard<std::mutex> hold(GdiLock());
  DcRecord dc;
  dc.window = hwnd;
  dc.origin = g.origin;
  RECT onScreen{update.left + g.origin.x, update.top + g.origin.y, update.right + g.origin.x,
                update.bottom + g.origin.y};
  dc.visible = EmptyRect(update) ? RectList{} : Intersect(g.visible, onScreen);
  return AddDcLocked(std::move(dc));
}

// The update region and whether it waits for its background, taken (emptied) or only read.
bool UpdateOf(HWND hwnd, bool take, RECT* update, bool* erase) {
  std::lock_guard<std::mutex> hold(WindowLock());
  Window* w = GetWindowLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  *update = w->hasUpdate ? w->update : RECT{};
  *erase = w->hasUpdate && w->eraseUpdate;
  if (take) {
    w->hasUpdate = false;
    w->eraseUpdate = false;
    w->update = RECT{};
  }
  return true;
}

}  // namespace

namespace gwes::gdi {

void EraseUpdateNow(HWND hwnd) {
  WindowGeometry g;
  RECT update;
  bool erase;
  if (!GeometryOf(hwnd, false, &g) || !UpdateOf(hwnd, false, &update, &erase) || !erase) return;
  HDC hdc = UpdateDc(hwnd, g, update);
  if (!hdc) return;
  bool erased = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) != 0;
  ReleaseDC(hwnd, hdc);
  if (!erased) return;
  std::lock_guard<std::mutex> hold(WindowLock());
  if (Window* w = GetWindowLocked(hwnd)) w->eraseUpdate = false;
}

}  // namespace gwes::gdi

HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
  if (!lpPaint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  WindowGeometry g;
  if (!hWnd || !GeometryOf(hWnd, false, &g)) {
    if (!hWnd) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  RECT update;
  bool erase;
  if (!UpdateOf(hWnd, true, &update, &erase)) return nullptr;
  HDC hdc = UpdateDc(hWnd, g, update);
  if (!hdc) return nullptr;
  BOOL needsErase = FALSE;
  if (erase) needsErase = SendMessageW(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
  std::memset(lpPaint, 0, sizeof *lpPaint);
  lpPaint->hdc = hdc;
  lpPaint->fErase = needsErase;
  lpPaint->rcPaint = update;
  return hdc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint) {
  if (!lpPaint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ReleaseDC(hWnd, lpPaint->hdc);
  return TRUE;
}

// ---- ScrollWindowEx ----
// Moves the pixels of part of a window's client area already on the screen, so a scroll repaints only
// what it uncovers. Only pixels that are visible both where they were and where they go are copied;
// the rest of the scrolled area (what was covered by another window, what the scroll uncovers) and a
// pending update region, which moves with its pixels, are what remains to be painted.

namespace {

RECT Shifted(RECT r, int dx, int dy) {
  r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
  return r;
}

// Copies each rectangle of `to` from the same rectangle shifted back by (dx, dy), through a buffer, so
// rectangles whose sources and destinations overlap each other still copy what was there before.
void MoveScreenPixels(const RectList& to, int dx, int dy) {
  Surface s = ScreenSurface();
  std::lock_guard<std::mutex> hold(GdiLock());
  if (to.size() == 1) {
    // One rectangle, the usual case: rows in the order that never overwrites one still to be read.
    const RECT& r = to[0];
    const size_t bytes = sizeof(uint32_t) * static_cast<size_t>(r.right - r.left);
    if (dy > 0) {
      for (int y = r.bottom - 1; y >= r.top; --y) std::memmove(s.Row(y) + r.left, s.Row(y - dy) + (r.left - dx), bytes);
    } else {
      for (int y = r.top; y < r.bottom; ++y) std::memmove(s.Row(y) + r.left, s.Row(y - dy) + (r.left - dx), bytes);
    }
    MarkScreenDirty(r);
    return;
  }
  std::vector<uint32_t> buffer;
  size_t total = 0;
  for (const RECT& r : to) total += static_cast<size_t>(r.right - r.left) * static_cast<size_t>(r.bottom - r.top);
  buffer.reserve(total);
  for (const RECT& r : to) {
    for (int y = r.top; y < r.bottom; ++y) {
      const uint32_t* from = s.Row(y - dy) + (r.left - dx);
      buffer.insert(buffer.end(), from, from + (r.right - r.left));
    }
  }
  size_t at = 0;
  for (const RECT& r : to) {
    for (int y = r.top; y < r.bottom; ++y) {
      std::memcpy(s.Row(y) + r.left, buffer.data() + at, sizeof(uint32_t) * static_cast<size_t>(r.right - r.left));
      at += static_cast<size_t>(r.right - r.left);
    }
    MarkScreenDirty(r);
  }
}

}  // namespace

extern "C" int ScrollWindowEx(HWND hWnd, int dx, int dy, const RECT* prcScroll, const RECT* prcClip,
                              HRGN hrgnUpdate, LPRECT prcUpdate, UINT flags) {
  WindowGeometry g;
  RECT client{};
  if (!GeometryOf(hWnd, false, &g) || !GetClientRect(hWnd, &client)) return ERROR;
  RECT scroll = prcScroll ? IntersectOf(*prcScroll, client) : client;
  RECT clip = prcClip ? IntersectOf(*prcClip, client) : client;
  RECT src = IntersectOf(scroll, clip);
  RECT dst = IntersectOf(Shifted(src, dx, dy), clip);

  // On the screen: where a pixel can land and where it came from must both be seen.
  RectList moved;
  if (!EmptyRect(src) && !EmptyRect(dst) && (dx != 0 || dy != 0)) {
    RectList seenSrc = Intersect(g.visible, Shifted(src, g.origin.x, g.origin.y));
    RectList arriving;
    for (const RECT& r : seenSrc) arriving.push_back(Shifted(r, dx, dy));
    moved = Intersect(Intersect(g.visible, Shifted(dst, g.origin.x, g.origin.y)), arriving);
    MoveScreenPixels(moved, dx, dy);
  }

  // Both where pixels left and where they should have arrived: what was not moved there is painted.
  RectList left;
  if (dx != 0 || dy != 0) {
    left = Subtract(RectList{dst}, src);
    if (!EmptyRect(src)) left.push_back(src);
  }
  for (const RECT& r : moved) left = Subtract(left, Shifted(r, -g.origin.x, -g.origin.y));
  RECT invalid = BoundsOf(left);
  RECT pending{};
  if (GetUpdateRect(hWnd, &pending, FALSE) && !EmptyRect(IntersectOf(pending, src)))
    invalid = UnionOf(invalid, IntersectOf(Shifted(IntersectOf(pending, src), dx, dy), clip));

  if (prcUpdate) *prcUpdate = invalid;
  if (hrgnUpdate) SetRectRgn(hrgnUpdate, invalid.left, invalid.top, invalid.right, invalid.bottom);
  if ((flags & SW_INVALIDATE) && !EmptyRect(invalid)) InvalidateRect(hWnd, &invalid, (flags & SW_ERASE) != 0);
  return EmptyRect(invalid) ? NULLREGION : SIMPLEREGION;
}
