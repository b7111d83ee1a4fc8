// Drawing benchmarks on the screen of the default profile: the median cost of drawing one line of
// text again (its glyphs and layout cached), of a line never drawn before in a font already used (its
// glyphs cached, its layout not), of filling the whole screen, and of copying the whole screen from a
// memory bitmap. Each figure is in microseconds per call; the ratio of a new line to a repeated one
// shows what the line cache saves.
//
//   bench_gdi [--runs N] [--calls N]
//
// Sections: options and timing · main.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "qrt.h"
#include "windows.h"

namespace {

// ---- options and timing ----

struct Options {
  int runs = 15;
  int calls = 200;  // runs × calls stays below 10,000: every new line differs
};

// Median over runs of the time per call, in microseconds.
double MedianMicros(const Options& o, const std::function<void(int)>& call) {
  std::vector<double> per;
  int n = 0;
  for (int r = 0; r < o.runs; ++r) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < o.calls; ++i) call(n++);
    std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    per.push_back(spent.count() / o.calls);
  }
  std::sort(per.begin(), per.end());
  return per[per.size() / 2];
}

}  // namespace

// ---- main ----

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--runs")) o.runs = std::max(1, atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--calls")) o.calls = std::max(1, atoi(argv[i + 1]));
  }
  if (o.runs * o.calls > 10000) {
    std::fprintf(stderr, "bench_gdi: --runs × --calls must stay within 10,000\n");
    return 2;
  }
  std::string dir = (std::filesystem::temp_directory_path() / "bench_gdi_XXXXXX").string();
  if (!mkdtemp(dir.data()) || !qrt::UseDevice(dir + "/device", "smartphone")) {
    std::fprintf(stderr, "bench_gdi: no device could be made\n");
    return 1;
  }
  HDC screen = GetDC(nullptr);
  SetBkMode(screen, TRANSPARENT);
  const std::u16string line = u"The quick brown fox jumps over the lazy dog";
  RECT whole{0, 0, GetDeviceCaps(screen, HORZRES), GetDeviceCaps(screen, VERTRES)};
  ExtTextOutW(screen, 2, 2, 0, nullptr, line.data(), static_cast<UINT>(line.size()), nullptr);

  double repeated = MedianMicros(o, [&](int) {
    ExtTextOutW(screen, 2, 2, 0, nullptr, line.data(), static_cast<UINT>(line.size()), nullptr);
  });
  // Every call a line not drawn before: its first four letters spell the call's number.
  std::u16string fresh = line;
  double newLine = MedianMicros(o, [&](int n) {
    for (int d = 3; d >= 0; --d, n /= 10) fresh[size_t(d)] = static_cast<char16_t>(u'0' + n % 10);
    ExtTextOutW(screen, 2, 2, 0, nullptr, fresh.data(), static_cast<UINT>(fresh.size()), nullptr);
  });
  HBRUSH brush = GetSysColorBrush(COLOR_WINDOW);
  double fill = MedianMicros(o, [&](int) { FillRect(screen, &whole, brush); });
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, whole.right, whole.bottom);
  HGDIOBJ old = SelectObject(memory, bitmap);
  double blit = MedianMicros(o, [&](int) { BitBlt(screen, 0, 0, whole.right, whole.bottom, memory, 0, 0, SRCCOPY); });
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  std::filesystem::remove_all(dir);

  std::printf("one line of %zu characters drawn again: %.2f us; a new line: %.2f us\n", line.size(), repeated, newLine);
  std::printf("the whole %ldx%ld screen filled: %.2f us; copied from a bitmap: %.2f us\n", long(whole.right),
              long(whole.bottom), fill, blit);
  std::printf("figure text_line_repeated_us %.2f\n", repeated);
  std::printf("figure text_line_new_us %.2f\n", newLine);
  std::printf("figure text_line_new_over_repeated %.2f\n", repeated > 0 ? newLine / repeated : 0.0);
  std::printf("figure fill_screen_us %.2f\n", fill);
  std::printf("figure blit_screen_us %.2f\n", blit);
  return 0;
}
