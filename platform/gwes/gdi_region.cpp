// Regions and the clip a program selects with them: rectangular regions combined into lists of
// rectangles, and SelectClipRgn.
//
// Sections: making regions | combining and asking | SelectClipRgn.
#include "gdi_internal.h"

using namespace gwes::gdi;

namespace {

int TypeOf(const RectList& rects) {
  if (rects.empty()) return NULLREGION;
  return rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

RectList RectOf(int left, int top, int right, int bottom) {
  RECT r{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  return EmptyRect(r) ? RectList{} : RectList{r};
}

// a ∪ b with no overlap: a, then what of b lies outside a.
RectList UnionList(const RectList& a, const RectList& b) {
  RectList out = a;
  for (const RECT& r : b) {
    RectList rest{r};
    for (const RECT& x : a) rest = Subtract(rest, x);
    out.insert(out.end(), rest.begin(), rest.end());
  }
  return out;
}

RectList Difference(const RectList& a, const RectList& b) {
  RectList out = a;
  for (const RECT& r : b) out = Subtract(out, r);
  return out;
}

}  // namespace

// ---- Making regions ----

HRGN CreateRectRgn(int x1, int y1, int x2, int y2) {
  std::lock_guard<std::mutex> hold(GdiLock());
  return static_cast<HRGN>(AddLocked(RegionRecord{RectOf(x1, y1, x2, y2)}));
}

HRGN CreateRectRgnIndirect(const RECT* lprect) {
  if (!lprect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateRectRgn(lprect->left, lprect->top, lprect->right, lprect->bottom);
}

BOOL SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom) {
  std::lock_guard<std::mutex> hold(GdiLock());
  RegionRecord* r = RecordLocked<RegionRecord>(hrgn);
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  r->rects = RectOf(left, top, right, bottom);
  return TRUE;
}

// ---- Combining and asking ----

int CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode) {
  std::lock_guard<std::mutex> hold(GdiLock());
  RegionRecord* dst = RecordLocked<RegionRecord>(hrgnDst);
  RegionRecord* a = RecordLocked<RegionRecord>(hrgnSrc1);
  RegionRecord* b = iMode == RGN_COPY ? a : RecordLocked<RegionRecord>(hrgnSrc2);
  if (!dst || !a || !b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ERROR;
  }
  RectList out;
  switch (iMode) {
    case RGN_AND: out = Intersect(a->rects, b->rects); break;
    case RGN_OR: out = UnionList(a->rects, b->rects); break;
    case RGN_DIFF: out = Difference(a->rects, b->rects); break;
    case RGN_XOR: out = UnionList(Difference(a->rects, b->rects), Difference(b->rects, a->rects)); break;
    case RGN_COPY: out = a->rects; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return ERROR;
  }
  dst->rects = std::move(out);
  return TypeOf(dst->rects);
}

int GetRgnBox(HRGN hrgn, LPRECT lprc) {
  std::lock_guard<std::mutex> hold(GdiLock());
  RegionRecord* r = RecordLocked<RegionRecord>(hrgn);
  if (!r || !lprc) {
    SetLastError(r ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return ERROR;
  }
  *lprc = BoundsOf(r->rects);
  return TypeOf(r->rects);
}

BOOL PtInRegion(HRGN hrgn, int x, int y) {
  std::lock_guard<std::mutex> hold(GdiLock());
  RegionRecord* r = RecordLocked<RegionRecord>(hrgn);
  if (!r) return FALSE;
  for (const RECT& c : r->rects)
    if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) return TRUE;
  return FALSE;
}

// ---- SelectClipRgn ----
// The region is copied (the program may delete it at once) and is in device units: from the DC's
// origin, whatever the viewport. A null region gives the DC its whole visible area back.

namespace gwes::gdi {

int SelectClipRgnLocked(DcRecord& dc, HRGN hrgn) {
  if (!hrgn) {
    dc.clip = dc.visible;
    dc.programClip = false;
    return TypeOf(dc.clip);
  }
  RegionRecord* r = RecordLocked<RegionRecord>(hrgn);
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ERROR;
  }
  RectList moved;
  for (const RECT& c : r->rects)
    moved.push_back(RECT{c.left + dc.origin.x, c.top + dc.origin.y, c.right + dc.origin.x, c.bottom + dc.origin.y});
  dc.clip = Intersect(dc.visible, moved);
  dc.programClip = true;
  return TypeOf(dc.clip);
}

}  // namespace gwes::gdi

int SelectClipRgn(HDC hdc, HRGN hrgn) {
  std::lock_guard<std::mutex> hold(GdiLock());
  DcRecord* dc = RecordLocked<DcRecord>(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ERROR;
  }
  return SelectClipRgnLocked(*dc, hrgn);
}
