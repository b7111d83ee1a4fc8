// Text I/O benchmarks: loading and saving large documents through the real text core and edit
// control, each measured against iconv doing the same conversion on the same input in the same run.
//
//   bench_textio [--mib N] [--pwi-mib N] [--runs N] [--dir DIR]
//
// Sections: options and helpers · input files · peers (iconv) · load · save · peak memory ·
// insertion scaling · ink-note conversion · main.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "appstate.h"
#include "mystring.h"
#include "pwi.h"
#include "qrt.h"
#include "textfile.h"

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
  int pwiMib = 16;
  int runs = 5;
  std::string dir;
};

// A short write and a failed close both end the run, since buffered bytes may only reach the disk,
// and fail there, at fclose.
void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
    fprintf(stderr, "bench_textio: cannot write %s\n", path.c_str());
    exit(2);
  }
}

// fsync flushes the file's data whichever process wrote it, so a read-only descriptor is enough to
// flush what an iconv child left behind. A path that cannot be opened is skipped silently.
void FsyncPath(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// ---- input files ----

// UTF-8 text with its mark: mostly ASCII with two- and three-byte characters mixed in.
std::string MakeUtf8(size_t bytes) {
  // The digit 5 after the euro sign is spelled \x35 because a plain 5 would be taken as part of
  // the preceding hex escape.
  static const char* words[] = {"the", "note", "caf\xc3\xa9", "cr\xc3\xa8me", "\xe2\x82\xac\x35", "\xce\xb1\xce\xb2",
                                "\xe6\x97\xa5\xe6\x9c\xac", "editor", "phone", "line", "\xd0\xbf\xd1\x80\xd0\xb8"};
  std::string s = "\xef\xbb\xbf";
  bench::AppendWordLines(&s, words, sizeof words / sizeof *words, 7, bytes - 8);
  while (s.size() < bytes) s += ' ';
  return s;
}

// An ink note of about `bytes` bytes: header, one font, paragraphs of typed text.
std::string MakePwi(size_t bytes) {
  // The fixed part comes to 36 + 80 + 2 = 118 bytes. Lengths are passed explicitly because a
  // literal taken without one ends at its first zero byte: "\0\0" would add nothing.
  std::string s("{\\pwi", 5);
  s.resize(36, '\0');
  s[24] = 1;
  s.append(80, '\0');
  s.append("\0\0", 2);
  // The fixed seed gives the same paragraph lengths on every run, so figures from different runs
  // describe the same note.
  std::mt19937 rng(3);
  std::string ansi = bench::MakeAnsi(4096);
  size_t at = 0;
  // Size is tested only between paragraphs, so the note can overshoot by less than one paragraph,
  // which is at most 2 + 28 + 119 * 2 + 2 = 270 bytes.
  while (s.size() < bytes) {
    s.append("A\0", 2);
    s.append(28, '\0');
    size_t len = 40 + rng() % 80;
    for (size_t i = 0; i < len; ++i) {
      // The position carries on from paragraph to paragraph and wraps at the end of the sample
      // text.
      unsigned char c = static_cast<unsigned char>(ansi[(at++) % ansi.size()]);
      if (c == '\r' || c == '\n') c = ' ';
      // For example, 0xE9 goes out as C1 E9 while 0x80 stays one byte. Unprefixed, a text byte of
      // 0xC4 could pass for the start of the paragraph ending written below.
      if (c >= 0xC0) {
        s += '\xC1';  // bytes of the code range travel as C1 b
      }
      s += static_cast<char>(c);
    }
    s.append("\xC4\0", 2);
  }
  return s;
}

// ---- the document under test ----

void MakeWindows() { bench::MakeEditorWindows("bench_textio"); }

void EmptyEditor() {
  SendMessageW(g_hwndEditor, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(TEXT("")));
}

// Clearing the control first gives repeated loads the same starting point; the clearing is part of
// what the load figures measure. Any result of LoadTextFile other than 1 counts as failure.
bool Load(const std::u16string& devicePath) {
  EmptyEditor();
  return LoadTextFile(devicePath.c_str()) == 1;
}

// SaveTextFile takes no path, so the target is set here after a load; the saves then go to the
// output file and not to the inputs that later sections load again.
void SetDocumentPath(const std::u16string& devicePath) {
  g_document.path = reinterpret_cast<const WCHAR*>(devicePath.c_str());
}

// A failed step makes every figure meaningless: stop with the reason.
void Require(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "bench_textio: %s failed\n", what);
    exit(2);
  }
}

}  // namespace

// Child mode for the peak-memory figure: load one file into a fresh process and exit.
static int ChildLoad(const char* root, const char* hostPath) {
  // The device is selected before the windows are made and before the host path is translated, the
  // same order as in main. The exit status tells the parent whether the load worked.
  qrt::UseDevice(root);
  MakeWindows();
  return Load(qrt::HostToDevice(hostPath)) ? 0 : 1;
}

int main(int argc, char** argv) {
  // Tested before option parsing, so that the child does not create a work directory or input
  // files of its own.
  if (argc == 4 && strcmp(argv[1], "--child-load") == 0) return ChildLoad(argv[2], argv[3]);

  Options o;
  int done = bench::ParseOptions(argc, argv, "bench_textio", "[--mib N] [--pwi-mib N] [--runs N] [--dir DIR]",
                                 {{"--mib", &o.mib}, {"--pwi-mib", &o.pwiMib}, {"--runs", &o.runs}}, &o.dir);
  // A negative result means carry on; anything else is the exit code.
  if (done >= 0) return done;
  std::string base = bench::MakeWorkDir(o.dir);
  if (base.empty()) return 2;
  std::string root = base + "/device";
  std::string files = base + "/files";
  fs::create_directories(files);
  Require(qrt::UseDevice(root), "creating the device");
  MakeWindows();

  // Widened before the shift, so 2048 MiB or more does not overflow int. The default 64 gives
  // 67,108,864 bytes.
  const size_t size = static_cast<size_t>(o.mib) << 20;
  printf("input: %d MiB documents, %d MiB note, median of %d runs, in %s\n", o.mib, o.pwiMib, o.runs,
         base.c_str());
  std::string ansiPath = files + "/ansi.txt", utf8Path = files + "/utf8.txt";
  std::string ansi16Path = files + "/ansi.utf16", utf816Path = files + "/utf8.utf16";
  std::string pwiPath = files + "/note.pwi", pwiAnsiPath = files + "/pwi-ansi.txt";
  WriteFile(ansiPath, bench::MakeAnsi(size));
  WriteFile(utf8Path, MakeUtf8(size));
  // These UTF-16 files are iconv's input in the save section, prepared here so that their making
  // is not timed.
  Require(Spawn({"iconv", "-f", "CP1252", "-t", "UTF-16LE", ansiPath}, ansi16Path) == 0, "iconv setup");
  Require(Spawn({"iconv", "-f", "UTF-8", "-t", "UTF-16LE", utf8Path}, utf816Path) == 0, "iconv setup");
  std::string note = MakePwi(static_cast<size_t>(o.pwiMib) << 20);
  WriteFile(pwiPath, note);
  // iconv cannot read the note format, so its side converts plain text of the same nominal size.
  WriteFile(pwiAnsiPath, bench::MakeAnsi(static_cast<size_t>(o.pwiMib) << 20));

  // ---- load ----
  std::u16string ansiDev = qrt::HostToDevice(ansiPath), utf8Dev = qrt::HostToDevice(utf8Path);
  bool ok = true;
  // After one failure the && skips the remaining loads, and the check below stops the program
  // before a figure is printed.
  double loadAnsi = TimeRuns(o.runs, nullptr, [&] { ok = ok && Load(ansiDev); });
  Require(ok, "loading the ANSI file");
  // iconv's time includes starting its process; writing to /dev/null keeps disk output out of it.
  double iconvAnsi = TimeRuns(o.runs, nullptr, [&] {
    Spawn({"iconv", "-f", "CP1252", "-t", "UTF-16LE", ansiPath}, "/dev/null");
  });
  double loadUtf8 = TimeRuns(o.runs, nullptr, [&] { ok = ok && Load(utf8Dev); });
  Require(ok, "loading the UTF-8 file");
  double iconvUtf8 = TimeRuns(o.runs, nullptr, [&] {
    Spawn({"iconv", "-f", "UTF-8", "-t", "UTF-16LE", utf8Path}, "/dev/null");
  });
  printf("load ansi   %8.1f ms   iconv %8.1f ms\n", loadAnsi * 1e3, iconvAnsi * 1e3);
  printf("load utf8   %8.1f ms   iconv %8.1f ms\n", loadUtf8 * 1e3, iconvUtf8 * 1e3);

  // ---- save (flush included on both sides) ----
  std::string outPath = files + "/out.txt", peerOut = files + "/peer.out";
  std::u16string outDev = qrt::HostToDevice(outPath);
  Require(Load(ansiDev), "loading the ANSI file");
  SetDocumentPath(outDev);
  // Counts successful saves over both encodings: with 5 runs each it must reach 10 at the single
  // check below.
  int saved = 0;
  double saveAnsi = TimeRuns(o.runs, [&] { g_document.encoding = Ansi; },
                             [&] { saved += SaveTextFile() == 0; });
  double iconvSaveAnsi = TimeRuns(o.runs, nullptr, [&] {
    Spawn({"iconv", "-f", "UTF-16LE", "-t", "CP1252", ansi16Path}, peerOut);
    // Flushed inside the timed step, once iconv has finished writing.
    FsyncPath(peerOut);
  });
  Require(Load(utf8Dev), "loading the UTF-8 file");
  SetDocumentPath(outDev);
  double saveUtf8 = TimeRuns(o.runs, [&] { g_document.encoding = Utf8; },
                             [&] { saved += SaveTextFile() == 0; });
  Require(saved == 2 * o.runs, "saving");
  double iconvSaveUtf8 = TimeRuns(o.runs, nullptr, [&] {
    Spawn({"iconv", "-f", "UTF-16LE", "-t", "UTF-8", utf816Path}, peerOut);
    FsyncPath(peerOut);
  });
  printf("save ansi   %8.1f ms   iconv %8.1f ms\n", saveAnsi * 1e3, iconvSaveAnsi * 1e3);
  printf("save utf8   %8.1f ms   iconv %8.1f ms\n", saveUtf8 * 1e3, iconvSaveUtf8 * 1e3);

  // ---- peak memory of a load, in a fresh process ----
  double peak = 0;
  {
    pid_t pid = fork();
    if (pid == 0) {
      execl("/proc/self/exe", argv[0], "--child-load", root.c_str(), ansiPath.c_str(), (char*)nullptr);
      // _exit, unlike exit, does not flush the stdio buffers copied from the parent, which could
      // print its pending output twice.
      _exit(127);
    }
    int status = 0;
    struct rusage ru{};
    // wait4 reports the usage of this one child; RUSAGE_CHILDREN would give the largest of all
    // children, the iconv runs included.
    wait4(pid, &status, 0, &ru);
    Require(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the peak-memory load");
    // Linux gives ru_maxrss in KiB: 131072 becomes 134,217,728 bytes, a ratio of 2.0 for a 64 MiB
    // file.
    peak = static_cast<double>(ru.ru_maxrss) * 1024.0;
  }
  printf("load peak   %8.1f MiB for a %d MiB file\n", peak / (1 << 20), o.mib);

  // ---- insertion scaling ----
  auto insertRun = [&](bool big) {
    std::vector<double> t;
    for (int r = 0; r < o.runs; ++r) {
      // The length is read again on each run because the large document keeps the 1000 characters
      // every earlier run inserted. The empty case clears the control instead and starts at 0.
      LRESULT len = SendMessageW(g_hwndEditor, WM_GETTEXTLENGTH, 0, 0);
      LPARAM mid = big ? static_cast<LPARAM>(len / 2) : 0;
      if (!big) EmptyEditor();
      // Equal start and end place a caret with nothing selected, so each EM_REPLACESEL inserts
      // without deleting.
      SendMessageW(g_hwndEditor, EM_SETSEL, static_cast<WPARAM>(mid), mid);
      double t0 = Now();
      for (int i = 0; i < 1000; ++i) SendMessageW(g_hwndEditor, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(TEXT("x")));
      t.push_back(Now() - t0);
    }
    return Median(t);
  };
  Require(Load(ansiDev), "loading the ANSI file");
  // The large case must come first, since the empty case wipes the loaded document.
  double insertBig = insertRun(true);
  double insertEmpty = insertRun(false);
  printf("insert x1000 middle of %d MiB %8.3f ms   empty %8.3f ms\n", o.mib, insertBig * 1e3, insertEmpty * 1e3);

  // ---- ink-note conversion ----
  std::vector<WCHAR> units;
  int converted = 0;
  double pwi = TimeRuns(o.runs, nullptr, [&] {
    // The first call, with no buffer, only yields the count used to size the buffer; the second
    // converts. Both are timed.
    int n = ConvertPwi2Txt(reinterpret_cast<const BYTE*>(note.data()), static_cast<int>(note.size()), nullptr);
    units.resize(static_cast<size_t>(n) + 1);
    converted = ConvertPwi2Txt(reinterpret_cast<const BYTE*>(note.data()), static_cast<int>(note.size()), units.data());
  });
  Require(converted > 0, "converting the note");
  double iconvPwi = TimeRuns(o.runs, nullptr, [&] {
    Spawn({"iconv", "-f", "CP1252", "-t", "UTF-16LE", pwiAnsiPath}, "/dev/null");
  });
  printf("pwi convert %8.1f ms   iconv %8.1f ms (%d units)\n", pwi * 1e3, iconvPwi * 1e3, converted);

  printf("figure load_ansi_vs_iconv %.3f\n", loadAnsi / iconvAnsi);
  printf("figure load_utf8_vs_iconv %.3f\n", loadUtf8 / iconvUtf8);
  printf("figure save_ansi_vs_iconv %.3f\n", saveAnsi / iconvSaveAnsi);
  printf("figure save_utf8_vs_iconv %.3f\n", saveUtf8 / iconvSaveUtf8);
  printf("figure load_peak_over_size %.3f\n", peak / static_cast<double>(size));
  // A value near 1 means that an insertion costs the same whatever the document's size.
  printf("figure insert_scaling %.3f\n", insertBig / insertEmpty);
  printf("figure pwi_vs_iconv %.3f\n", pwi / iconvPwi);

  std::error_code ec;
  // With an error_code, a failed removal does not throw, so the run still ends with 0 after its
  // figures are printed.
  fs::remove_all(base, ec);
  return 0;
}
