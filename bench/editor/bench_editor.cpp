// Editor benchmarks: Find on a large document through the real search and edit control, against
// `grep -F -i -c` counting the same string in the same file in the same run; and the program itself on
// the headless screen opening a large ANSI file and toggling Word Wrap on it, each up to the frame
// presented after it, against iconv converting the same file in the same run.
//
//   bench_editor [--mib N] [--runs N] [--dir DIR]
//
// Sections: options and helpers · the document · open and word wrap · main.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "appmain.h"
#include "appstate.h"
#include "documents.h"
#include "find.h"
#include "help.h"
#include "qrt.h"
#include "qrt_run.h"
#include "resource.h"

#include "../bench_common.h"
#include "../bench_editor_host.h"

namespace fs = std::filesystem;

using bench::Median;
using bench::Now;
using bench::Spawn;
using bench::TimeRuns;

namespace {

// ---- options and helpers ----

struct Options {
  int mib = 64;
  int runs = 5;
  std::string dir;
};

void Require(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "bench_editor: %s failed\n", what);
    exit(2);
  }
}

// ---- the document ----

// The word searched for: typed in small letters, it stands in capitals in the text, once, 1 KiB before
// the end, so that neither side can stop early and the case must be folded to find it.
constexpr char kTyped[] = "zanzibar";
constexpr char kInText[] = "ZANZIBAR";

// Lines of English-like words, none of which holds the word searched for.
std::string MakeDocument(size_t bytes, size_t* at) {
  static const char* words[] = {"the", "note", "Editor", "phone", "keypad", "line", "Search", "text",
                                "and", "of", "a", "Mobile", "soft", "key", "menu", "zone", "bar"};
  std::mt19937 rng(11);
  std::string s;
  s.reserve(bytes + 64);
  *at = bytes - 1024;
  bool placed = false;
  for (size_t n = 0; s.size() < bytes; ++n) {
    if (!placed && s.size() >= *at) {
      *at = s.size();
      s += kInText;
      placed = true;
    } else {
      s += words[rng() % (sizeof words / sizeof *words)];
    }
    s += n % 10 == 9 ? "\r\n" : " ";  // lines of ten words
  }
  s.resize(bytes);
  return s;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  Require(f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && fclose(f) == 0, "writing the input");
}

DWORD SelStart() {
  DWORD s = 0, e = 0;
  SendMessageW(g_hwndEditor, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
  return s;
}

// ---- open and word wrap ----

// The program's own start on the headless screen, and then, each time it waits for input (the frame
// of what came before presented), the next step of the rounds: each round empties the editor
// (untimed), opens the file, turns Word Wrap off and on again, and runs iconv on the same file, so
// that both sides meet the same state of the machine. A step is timed from the moment it starts to
// the next wait for input, after its frame was presented.
struct OpenWrapTimes {
  std::vector<double> open, wrapOff, wrapOn, iconv;
};

LRESULT EditorLength() { return SendMessageW(g_hwndEditor, WM_GETTEXTLENGTH, 0, 0); }

bool EditorWraps() { return (GetWindowLongW(g_hwndEditor, GWL_STYLE) & WS_HSCROLL) == 0; }

OpenWrapTimes TimeOpenAndWrap(int runs, const std::u16string& devicePath, const std::string& hostPath,
                              size_t units) {
  enum Step { kEmpty, kOpen, kWrapOff, kWrapOn, kIconv, kSteps };
  OpenWrapTimes times;
  const int total = runs * kSteps;
  int done = 0;
  int pending = -1;  // the timed step whose frame is awaited
  double t0 = 0;
  auto expect = [&](bool wraps, const char* what) {
    Require(EditorLength() == static_cast<LRESULT>(units) && EditorWraps() == wraps, what);
  };
  auto onIdle = [&](size_t) {
    double now = Now();
    switch (pending) {
      case kOpen: times.open.push_back(now - t0); expect(true, "opening the file"); break;
      case kWrapOff: times.wrapOff.push_back(now - t0); expect(false, "turning Word Wrap off"); break;
      case kWrapOn: times.wrapOn.push_back(now - t0); expect(true, "turning Word Wrap on"); break;
      default: break;
    }
    pending = -1;
    if (done >= total) return;
    int step = done++ % kSteps;
    switch (step) {
      case kEmpty:
        SendMessageW(g_hwndEditor, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(TEXT("")));
        break;
      case kOpen:
        // As the Open command does once the file is chosen.
        g_document.path = reinterpret_cast<const WCHAR*>(devicePath.c_str());
        t0 = Now();
        Require(OpenDocumentByPath() == 0, "OpenDocumentByPath");
        pending = step;
        break;
      case kWrapOff:
      case kWrapOn:
        // As the menu sends it.
        t0 = Now();
        PostMessageW(g_hwndMain, WM_COMMAND, IDM_WORDWRAP, 0);
        pending = step;
        break;
      case kIconv: {
        double start = Now();
        Require(Spawn({"iconv", "-f", "CP1252", "-t", "UTF-16LE", hostPath}, "/dev/null") == 0, "iconv");
        times.iconv.push_back(Now() - start);
        break;
      }
    }
  };
  // The program's first idle moment comes after its start-up frame; every step then needs the program
  // to run before the next one, which a wait of a millisecond gives it.
  std::string script;
  for (int i = 0; i <= total; ++i) script += "wait 1\n";
  gwes::ScriptRun run = gwes::RunScript(script, "", u"", QuilletWinMain, onIdle);
  Require(run.ok && static_cast<int>(times.iconv.size()) == runs && static_cast<int>(times.wrapOn.size()) == runs,
          "running the editor");
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  int done = bench::ParseOptions(argc, argv, "bench_editor", "[--mib N] [--runs N] [--dir DIR]",
                                 {{"--mib", &o.mib}, {"--runs", &o.runs}}, &o.dir);
  if (done >= 0) return done;
  o.runs = std::max(1, o.runs);  // a median needs a sample
  std::string base = bench::MakeWorkDir(o.dir);
  if (base.empty()) return 2;
  Require(qrt::UseDevice(base + "/device"), "creating the device");
  bench::MakeEditorWindows("bench_editor");

  const size_t size = static_cast<size_t>(o.mib) << 20;
  size_t at = 0;
  std::string doc = MakeDocument(size, &at);
  std::string path = base + "/find.txt";
  WriteFile(path, doc);
  std::u16string wide(doc.begin(), doc.end());
  std::string().swap(doc);
  Require(SendMessageW(g_hwndEditor, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str())) != 0, "WM_SETTEXT");
  std::u16string().swap(wide);
  printf("input: %d MiB document, \"%s\" at %zu, median of %d runs, in %s\n", o.mib, kTyped, at, o.runs,
         base.c_str());

  const std::u16string typed(kTyped, kTyped + strlen(kTyped));
  SetFindText(typed.c_str());
  g_search.matchCase = FALSE;

  // ---- find ----
  bool ok = true;
  double down = TimeRuns(
      o.runs, [] { g_search.direction = 0; SendMessageW(g_hwndEditor, EM_SETSEL, 0, 0); },
      [&] { ok = ok && RunFind(FALSE) == 0 && SelStart() == at; });
  Require(ok, "Find down");
  double up = TimeRuns(
      o.runs, [&] { g_search.direction = 1; SendMessageW(g_hwndEditor, EM_SETSEL, size, size); },
      [&] { ok = ok && RunFind(FALSE) == 0 && SelStart() == at; });
  Require(ok, "Find up");
  int grepStatus = 0;
  double grep = TimeRuns(o.runs, nullptr, [&] { grepStatus = Spawn({"grep", "-F", "-i", "-c", kTyped, path}, "/dev/null"); });
  Require(grepStatus == 0, "grep");

  printf("find down %8.1f ms   up %8.1f ms   grep -F -i -c %8.1f ms\n", down * 1e3, up * 1e3, grep * 1e3);

  // ---- open and word wrap, in the program itself ----
  // The program makes its own windows; the ones the search ran in go first.
  DestroyWindow(g_hwndMain);
  g_hwndMain = g_hwndEditor = nullptr;
  std::string ansiPath = qrt::DeviceRoot() + "/My Documents/open.txt";
  WriteFile(ansiPath, bench::MakeAnsi(size));
  OpenWrapTimes t = TimeOpenAndWrap(o.runs, qrt::HostToDevice(ansiPath), ansiPath, size);
  double open = Median(t.open), off = Median(t.wrapOff), on = Median(t.wrapOn), iconv = Median(t.iconv);
  printf("open %8.1f ms   wrap off %8.1f ms   on %8.1f ms   iconv -f CP1252 -t UTF-16LE %8.1f ms\n", open * 1e3,
         off * 1e3, on * 1e3, iconv * 1e3);

  printf("figure find_64mib_vs_grep_down %.3f\n", down / grep);
  printf("figure find_64mib_vs_grep_up %.3f\n", up / grep);
  printf("figure find_64mib_vs_grep %.3f\n", std::max(down, up) / grep);
  printf("figure open_64mib_vs_iconv %.3f\n", open / iconv);
  printf("figure wrap_toggle_64mib_vs_iconv_off %.3f\n", off / iconv);
  printf("figure wrap_toggle_64mib_vs_iconv_on %.3f\n", on / iconv);
  printf("figure wrap_toggle_64mib_vs_iconv %.3f\n", std::max(off, on) / iconv);
  fs::remove_all(base);
  return 0;
}
