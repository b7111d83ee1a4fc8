// The compositor: the shell's title band at the top of the screen and presenting the screen. Windows
// paint themselves into the screen's surface on WM_PAINT (the soft-key bar is such a window); the title
// band is the shell's own and is repainted here only when what it shows changed. The screen is
// presented once the screen's thread has nothing left to do, and only when its pixels changed.
#include <atomic>
#include <cstring>
#include <mutex>

#include "screen.h"

namespace gwes {
namespace {
std::atomic<SoftKeySource> g_softKeys{nullptr};
}  // namespace

void SetSoftKeySource(SoftKeySource source) { g_softKeys.store(source); }

bool SoftKeyLabels(HWND top, std::u16string* left, std::u16string* right) {
  SoftKeySource source = g_softKeys.load();
  return source && top && source(top, left, right);
}

}  // namespace gwes

namespace gwes::screen {
namespace {

struct Presented {
  std::mutex lock;
  bool haveBands = false;
  Bands bands;                   // what the title band was painted with last
  std::vector<uint32_t> frame;   // the frame presented last (empty: none yet)
};

Presented& P() {
  static auto* state = new Presented;
  return *state;
}

std::u16string TextOf(HWND hwnd) {
  WCHAR text[256] = {};
  int n = GetWindowTextW(hwnd, text, 256);  // the band shows no more than fits
  return std::u16string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace

Bands CurrentBands() {
  Bands b;
  HWND fg = GetForegroundWindow();
  if (fg) {
    b.title = TextOf(fg);
    SoftKeyLabels(fg, &b.soft1, &b.soft2);
  }
  b.indicator = InputIndicator(GetFocus());
  return b;
}

bool ComposeAndPresent(Backend& backend) {
  Bands now = CurrentBands();
  bool repaint;
  {
    std::lock_guard<std::mutex> hold(P().lock);
    repaint = !P().haveBands || now.title != P().bands.title || now.indicator != P().bands.indicator;
    if (repaint) {
      P().bands = now;
      P().haveBands = true;
    }
  }
  if (repaint) PaintTitleBand(now);
  gdi::Surface screen = gdi::ScreenSurface();
  size_t count = static_cast<size_t>(screen.stride) * screen.height;
  {
    std::lock_guard<std::mutex> hold(P().lock);
    std::vector<uint32_t>& last = P().frame;
    if (last.size() == count && std::memcmp(last.data(), screen.pixels, count * sizeof(uint32_t)) == 0) {
      return false;
    }
    last.assign(screen.pixels, screen.pixels + count);
  }
  backend.Present(screen);
  return true;
}

void ResetPresented() {
  std::lock_guard<std::mutex> hold(P().lock);
  P().frame.clear();
  P().haveBands = false;
}

}  // namespace gwes::screen
