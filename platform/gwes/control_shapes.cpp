// Arrows and ticks drawn from filled rows and pen lines, so they stay sharp at every screen size.
#include "controls_internal.h"

namespace gwes::ctl {

void DrawArrow(HDC dc, const RECT& box, Arrow way, int size, COLORREF colour) {
  if (size <= 0) return;
  HBRUSH brush = CreateSolidBrush(colour);
  if (!brush) return;
  int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  for (int i = 0; i < size; ++i) {
    // Row i runs across the triangle, i pixels from its point; it is 2i+1 pixels long.
    RECT r{};
    switch (way) {
      case Arrow::Right: {
        int x = cx + size / 2 - i;
        r = RECT{x, cy - i, x + 1, cy + i + 1};
        break;
      }
      case Arrow::Left: {
        int x = cx - size / 2 + i;
        r = RECT{x, cy - i, x + 1, cy + i + 1};
        break;
      }
      case Arrow::Down: {
        int y = cy + size / 2 - i;
        r = RECT{cx - i, y, cx + i + 1, y + 1};
        break;
      }
      case Arrow::Up: {
        int y = cy - size / 2 + i;
        r = RECT{cx - i, y, cx + i + 1, y + 1};
        break;
      }
    }
    FillRect(dc, &r, brush);
  }
  DeleteObject(brush);
}

void DrawCheckMark(HDC dc, const RECT& box, COLORREF colour) {
  int w = box.right - box.left, h = box.bottom - box.top;
  int s = (w < h ? w : h) * 2 / 3;
  if (s < 4) return;
  int x0 = box.left + (w - s) / 2, y0 = box.top + (h - s) / 2;
  HPEN pen = CreatePen(PS_SOLID, s >= 10 ? 2 : 1, colour);
  if (!pen) return;
  HGDIOBJ old = SelectObject(dc, pen);
  // The short stroke down to the bottom third, then the long one up to the top corner.
  for (int d = 0; d < 2; ++d) {
    MoveToEx(dc, x0, y0 + s / 2 + d, nullptr);
    LineTo(dc, x0 + s / 3, y0 + s * 5 / 6 + d);
    LineTo(dc, x0 + s, y0 + s / 6 + d);
  }
  SelectObject(dc, old);
  DeleteObject(pen);
}

}  // namespace gwes::ctl
