// The compositor: the shell's title band at the top of the screen and presenting the screen. Windows
// paint themselves into the screen's surface on WM_PAINT (the soft-key bar is such a window); the title
// band is the shell's own and is repainted here only when what it shows changed. The screen is
// presented once the screen's thread has nothing left to do, and only when something was drawn.
#include <atomic>
#include <mutex>

#include "msgbox_internal.h"
#include "screen.h"

namespace gwes {
namespace {
std::atomic<SoftKeySource> g_softKeys{nullptr};
}  // namespace

void SetSoftKeySource(SoftKeySource source) { g_softKeys.store(source); }

bool SoftKeyLabels(HWND top, std::u16string* left, std::u16string* right) {
  if (top && msgbox::SoftKeyLabelsOfBox(top, left, right)) return true;  // a box's keys are the runtime's own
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
  bool presented = false;        // a first frame has been shown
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

void ComposeBands(bool force) {
  Bands now = CurrentBands();
  bool repaint;
  {
    std::lock_guard<std::mutex> hold(P().lock);
    repaint = force || !P().haveBands || now.title != P().bands.title || now.indicator != P().bands.indicator;
    if (repaint) {
      P().bands = now;
      P().haveBands = true;
    }
  }
  if (repaint) PaintTitleBand(now);
}

bool ComposeAndPresent(Backend& backend) {
  ComposeBands();
  RECT dirty{};
  bool drawn = gdi::TakeScreenDirtyRect(&dirty);
  bool first;
  {
    std::lock_guard<std::mutex> hold(P().lock);
    first = !P().presented;
    P().presented = true;
  }
  if (!drawn && !first) return false;  // nothing on the screen changed since the last frame
  backend.Present(gdi::ScreenSurface());
  return true;
}

void ResetPresented() {
  std::lock_guard<std::mutex> hold(P().lock);
  P().presented = false;
  P().haveBands = false;
}

}  // namespace gwes::screen
