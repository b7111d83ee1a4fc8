// The shell's bands: the title band's look (the caption colours, the foreground window's text at the
// left in the bold system font, the input mode of the focused edit control at the right) and the look
// of a soft-key band, which the soft-key bar and the message box both draw.
#include <map>
#include <mutex>

#include "screen.h"

namespace gwes {

HFONT ShellFont() {
  // One per system font: a test process may move between profiles, whose system fonts differ.
  static std::mutex lock;
  static std::map<LONG, HFONT> fonts;
  LOGFONTW lf{};
  GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
  std::lock_guard<std::mutex> hold(lock);
  HFONT& font = fonts[lf.lfHeight];
  if (!font) {
    lf.lfWeight = FW_BOLD;
    font = CreateFontIndirectW(&lf);
  }
  return font ? font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

void PaintSoftKeyBand(HDC dc, const RECT& band, const SoftKeyLabel (&labels)[2]) {
  FillRect(dc, &band, GetSysColorBrush(COLOR_ACTIVECAPTION));
  HGDIOBJ old = SelectObject(dc, ShellFont());
  SetBkMode(dc, TRANSPARENT);
  int mid = (band.right - band.left) / 2;
  for (int i = 0; i < 2; ++i) {
    const SoftKeyLabel& l = labels[i];
    SetTextColor(dc, GetSysColor(l.enabled ? COLOR_CAPTIONTEXT : COLOR_GRAYTEXT));
    RECT half = i == 0 ? RECT{band.left + 4, band.top, mid - 2, band.bottom}
                       : RECT{mid + 2, band.top, band.right - 4, band.bottom};
    DrawTextW(dc, l.text.c_str(), static_cast<int>(l.text.size()), &half,
              (i == 0 ? DT_LEFT : DT_RIGHT) | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  SelectObject(dc, old);
}

}  // namespace gwes

namespace gwes::screen {

void PaintTitleBand(const Bands& bands) {
  ScreenMetrics m = CurrentScreen();
  HDC dc = GetDC(nullptr);  // the whole screen: the band is the shell's, above every window
  if (!dc) return;
  RECT band{0, 0, m.width, m.titleBarHeight};
  FillRect(dc, &band, GetSysColorBrush(COLOR_ACTIVECAPTION));
  HGDIOBJ old = SelectObject(dc, ShellFont());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
  RECT text{3, 0, m.width - 3, m.titleBarHeight};
  if (!bands.indicator.empty()) {
    RECT measure = text;
    DrawTextW(dc, bands.indicator.c_str(), static_cast<int>(bands.indicator.size()), &measure,
              DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    RECT right = text;
    DrawTextW(dc, bands.indicator.c_str(), static_cast<int>(bands.indicator.size()), &right,
              DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    text.right -= (measure.right - measure.left) + 6;  // the title gives way to the indicator
  }
  DrawTextW(dc, bands.title.c_str(), static_cast<int>(bands.title.size()), &text,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
}

}  // namespace gwes::screen
