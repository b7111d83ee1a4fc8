// Editor benchmarks: Find on a large document through the real search and edit control, against
// `grep -F -i -c` counting the same string in the same file in the same run.
//
//   bench_editor [--mib N] [--runs N] [--dir DIR]
//
// Sections: options and helpers · the document · find · main.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "appstate.h"
#include "find.h"
#include "help.h"
#include "qrt.h"

#include "../bench_common.h"
#include "../bench_editor_host.h"

namespace fs = std::filesystem;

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

}  // namespace

int main(int argc, char** argv) {
  Options o;
  int done = bench::ParseOptions(argc, argv, "bench_editor", "[--mib N] [--runs N] [--dir DIR]",
                                 {{"--mib", &o.mib}, {"--runs", &o.runs}}, &o.dir);
  if (done >= 0) return done;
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
  printf("figure find_64mib_vs_grep_down %.3f\n", down / grep);
  printf("figure find_64mib_vs_grep_up %.3f\n", up / grep);
  printf("figure find_64mib_vs_grep %.3f\n", std::max(down, up) / grep);
  fs::remove_all(base);
  return 0;
}
