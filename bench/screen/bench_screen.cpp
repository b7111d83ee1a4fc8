// Screen benchmarks of the edit control: a keystroke and a page down in the middle of a 64 MiB
// document against the same on a 1 KiB one (wrapped and sideways-scrolling), opening 64 MiB against
// iconv converting the same file, the predictive lookup, and how even the cost of typed characters is.
// Each step is measured up to the frame: the control's work, then the queue run dry with UpdateWindow.
//
//   bench_screen [--mib N] [--runs N] [--dir DIR]
//
// Sections: options and helpers · documents · the control · figures.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "input_predict.h"
#include "qrt.h"
#include "windows.h"

#include "../bench_common.h"

namespace fs = std::filesystem;

using bench::Median;
using bench::Now;
using bench::Spawn;

namespace {

// ---- options and helpers ----
struct Options {
  int mib = 64;
  int runs = 5;
  std::string dir;
};

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void Require(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "bench_screen: %s failed\n", what);
    exit(2);
  }
}

// ---- documents ----
// Lines of words, about 60 characters each.
std::u16string MakeText(size_t units) {
  static const char16_t* words[] = {u"the", u"note", u"editor", u"phone", u"keypad", u"line", u"caf\u00e9",
                                    u"wrapping", u"a", u"document"};
  std::u16string s;
  s.reserve(units + 64);
  unsigned seed = 7;
  size_t col = 0;
  while (s.size() < units) {
    seed = seed * 1103515245u + 12345u;
    const char16_t* w = words[(seed >> 16) % 10];
    s += w;
    col += std::char_traits<char16_t>::length(w);
    if (col > 60) {
      s += u"\r\n";
      col = 0;
    } else {
      s += u' ';
    }
  }
  return s;
}

// ---- the control ----
void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

HWND MakeEdit(HWND parent, bool wrapped) {
  DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN | (wrapped ? 0 : WS_HSCROLL);
  HWND e = CreateWindowExW(0, TEXT("EDIT"), TEXT(""), style, 0, 0, 176, 180, parent, nullptr, nullptr, nullptr);
  Require(e != nullptr, "creating the edit control");
  SendMessageW(e, EM_LIMITTEXT, 0xFFFFFFFF, 0);
  return e;
}

void SetText(HWND e, const std::u16string& text) {
  Require(SendMessageW(e, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())) != FALSE, "WM_SETTEXT");
}

// One step up to its frame.
double Frame(HWND e, const std::function<void()>& step) {
  double t0 = Now();
  step();
  UpdateWindow(e);
  Pump();
  return Now() - t0;
}

// The median cost of typing a character in the middle of the text.
double KeystrokeCost(HWND e, size_t units, int runs) {
  Frame(e, [&] {
    SendMessageW(e, EM_SETSEL, units / 2, units / 2);
    SendMessageW(e, EM_SCROLLCARET, 0, 0);
  });
  std::vector<double> t;
  for (int i = 0; i < runs * 20; ++i) t.push_back(Frame(e, [&] { SendMessageW(e, WM_CHAR, 'x', 1); }));
  return Median(t);
}

double PageCost(HWND e, size_t units, int runs) {
  std::vector<double> t;
  for (int i = 0; i < runs * 20; ++i) {
    Frame(e, [&] {
      SendMessageW(e, EM_SETSEL, units / 2, units / 2);
      SendMessageW(e, EM_SCROLLCARET, 0, 0);
    });
    t.push_back(Frame(e, [&] { SendMessageW(e, WM_KEYDOWN, VK_NEXT, 1); }));
  }
  return Median(t);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--mib") o.mib = atoi(argv[i + 1]);
    else if (a == "--runs") o.runs = std::max(1, atoi(argv[i + 1]));
    else if (a == "--dir") o.dir = argv[i + 1];
  }
  std::string base = o.dir.empty() ? (fs::temp_directory_path() / ("bench_screen." + std::to_string(getpid()))).string() : o.dir;
  fs::create_directories(base);
  Require(qrt::UseDevice(base + "/device"), "creating the device");

  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = TEXT("BenchScreen");
  RegisterClassW(&wc);
  HWND top = CreateWindowExW(0, TEXT("BenchScreen"), TEXT(""), WS_VISIBLE, 0, 0, 176, 208, nullptr, nullptr, nullptr,
                             nullptr);
  Require(top != nullptr, "creating the window");

  size_t bigUnits = static_cast<size_t>(o.mib) << 19;  // 2 bytes a unit: mib MiB of text
  std::u16string big = MakeText(bigUnits), small = MakeText(512);

  double ks[2][2], pg[2][2];
  for (int wrapped = 0; wrapped < 2; ++wrapped) {
    for (int large = 0; large < 2; ++large) {
      HWND e = MakeEdit(top, wrapped != 0);
      const std::u16string& text = large ? big : small;
      SetText(e, text);
      ks[wrapped][large] = KeystrokeCost(e, text.size(), o.runs);
      SetText(e, text);
      pg[wrapped][large] = PageCost(e, text.size(), o.runs);
      DestroyWindow(e);
    }
  }
  printf("keystroke wrapped   1 KiB %8.2f us   %d MiB %8.2f us\n", ks[1][0] * 1e6, o.mib, ks[1][1] * 1e6);
  printf("keystroke sideways  1 KiB %8.2f us   %d MiB %8.2f us\n", ks[0][0] * 1e6, o.mib, ks[0][1] * 1e6);
  printf("page down wrapped   1 KiB %8.2f us   %d MiB %8.2f us\n", pg[1][0] * 1e6, o.mib, pg[1][1] * 1e6);

  // Opening: WM_SETTEXT of the whole text into a wrapped control and its first frame, against iconv
  // converting the same text from UTF-8 to UTF-16.
  std::string utf8Path = base + "/open.txt";
  {
    std::string bytes = qrt::ToUtf8(big);
    FILE* f = fopen(utf8Path.c_str(), "wb");
    Require(f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && fclose(f) == 0, "writing the file");
  }
  std::vector<double> open, conv;
  for (int i = 0; i < o.runs; ++i) {
    HWND e = MakeEdit(top, true);
    open.push_back(Frame(e, [&] { SetText(e, big); }));
    DestroyWindow(e);
    double t0 = Now();
    Spawn({"iconv", "-f", "UTF-8", "-t", "UTF-16LE", utf8Path}, "/dev/null");
    conv.push_back(Now() - t0);
  }
  printf("open wrapped %8.1f ms   iconv %8.1f ms\n", Median(open) * 1e3, Median(conv) * 1e3);

  // A predictive lookup of five keys, as the keypad makes it for every key.
  gwes::Predictor& predictor = gwes::DevicePredictor();
  predictor.lookup("2");  // reads the learned words once, as the first key of a run does
  const char* sequences[] = {"43556", "96753", "27753", "84373", "22222", "66253", "78423", "46637"};
  std::vector<double> lookups;
  for (int r = 0; r < 200; ++r)
    for (const char* s : sequences) {
      double t0 = Now();
      std::vector<std::u16string> c = predictor.lookup(s);
      lookups.push_back(Now() - t0);
    }
  printf("predict lookup median %.2f us\n", Median(lookups) * 1e6);

  // 1,000 typed characters into the large wrapped document: how far the slow frames stray.
  HWND e = MakeEdit(top, true);
  SetText(e, big);
  Frame(e, [&] { SendMessageW(e, EM_SETSEL, big.size() / 2, big.size() / 2); });
  std::vector<double> frames;
  for (int i = 0; i < 1000; ++i) {
    WCHAR c = (i % 12 == 11) ? u' ' : static_cast<WCHAR>(u'a' + i % 26);
    frames.push_back(Frame(e, [&] { SendMessageW(e, WM_CHAR, c, 1); }));
  }
  DestroyWindow(e);
  DestroyWindow(top);

  printf("figure keystroke_scaling_wrapped %.3f\n", ks[1][1] / ks[1][0]);
  printf("figure keystroke_scaling_unwrapped %.3f\n", ks[0][1] / ks[0][0]);
  printf("figure scroll_page_scaling %.3f\n", pg[1][1] / pg[1][0]);
  printf("figure open_to_frame_vs_iconv %.3f\n", Median(open) / Median(conv));
  printf("figure predict_lookup_us %.2f\n", Median(lookups) * 1e6);
  printf("figure frame_p99_over_p50 %.3f\n", Percentile(frames, 0.99) / Percentile(frames, 0.5));
  if (o.dir.empty()) fs::remove_all(base);
  return 0;
}
