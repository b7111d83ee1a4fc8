// What the controls share when they paint. Arrows and ticks are drawn from filled rows and pen lines, so they stay sharp at every screen size.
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

void DrawDisc(HDC dc, const RECT& box, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  if (!brush) return;
  int w = box.right - box.left, h = box.bottom - box.top;
  int d = w < h ? w : h;
  // Twice the coordinates, so an even diameter has its centre between pixels.
  int c2 = d;  // the centre, doubled, from the disc's corner
  int r2sq = d * d;
  int x0 = box.left + (w - d) / 2, y0 = box.top + (h - d) / 2;
  for (int y = 0; y < d; ++y) {
    int dy = 2 * y + 1 - c2;
    int half = 0;
    while (true) {
      int dx = 2 * half + 1;
      if (dx * dx + dy * dy > r2sq) break;
      ++half;
    }
    if (half == 0) continue;
    RECT r{x0 + d / 2 - half, y0 + y, x0 + (d + 1) / 2 + half, y0 + y + 1};
    if (d % 2) r.right -= 1;
    FillRect(dc, &r, brush);
  }
  DeleteObject(brush);
}

void DrawFrame(HDC dc, const RECT& box, HBRUSH brush) {
  RECT edges[] = {{box.left, box.top, box.right, box.top + 1},
                  {box.left, box.bottom - 1, box.right, box.bottom},
                  {box.left, box.top, box.left + 1, box.bottom},
                  {box.right - 1, box.top, box.right, box.bottom}};
  for (const RECT& e : edges) FillRect(dc, &e, brush);
}

HBRUSH ControlColours(HWND hwnd, HDC dc, UINT ctlColorMsg, int back, int text) {
  SetTextColor(dc, GetSysColor(text));
  SetBkColor(dc, GetSysColor(back));
  HWND parent = GetParent(hwnd);
  if (parent) {
    auto brush = reinterpret_cast<HBRUSH>(
        SendMessageW(parent, ctlColorMsg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
    if (brush) return brush;
    // A parent that leaves the message must not have changed the colours either.
    SetTextColor(dc, GetSysColor(text));
    SetBkColor(dc, GetSysColor(back));
  }
  return GetSysColorBrush(back);
}

std::u16string WindowText(HWND hwnd) {
  int n = GetWindowTextLengthW(hwnd);
  std::u16string text(static_cast<size_t>(n > 0 ? n : 0) + 1, u'\0');
  n = GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

HGDIOBJ SelectControlFont(HWND hwnd, HDC dc) {
  auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  return SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
}

}  // namespace gwes::ctl
