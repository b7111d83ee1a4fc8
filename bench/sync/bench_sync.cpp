// Sync provider benchmarks on a device with 10,000 notes in 100 folders under My Documents.
//
//   enum_first_vs_find   GetObjTypeInfo plus FindObjects with an empty identifier table, in a fresh
//                        process (as a sync host starts), divided by `find` listing the same files with
//                        size and time
//   enum_again_vs_find   the same with every note already in the table
//   oid_table_bytes      the size of Pellora.vol holding every note
//   lookup_10000_vs_100  the cost of one lookup by path in a table of 10,000 notes divided by the same in
//                        a table of 100: a lookup must not grow with the table
//   oid_growth_us        one growth of the table by a page (the close, reopen and map of its file); the
//                        first enumeration grows it once per folder of new notes (by as many pages as
//                        the folder's notes need), about 100 times for 10,000 notes in 100 folders
//
//   bench_sync [--runs N] [--dir DIR] [--trace]
//
// The provider's settings are its defaults except the identifier trace ("Oids"), which is turned off
// unless --trace is given: with it on, every note of every walk writes two debug lines, and the
// figures then measure the debug log rather than the enumeration.
//
// Sections: options and timing · the device · one measured enumeration (child) · lookups · main.
#include <fcntl.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pellora.h"
#include "qrt.h"
#include "windows.h"

#include "../bench_common.h"

namespace fs = std::filesystem;

using bench::Median;
using bench::Now;

namespace {

// ---- options and timing ----

struct Options {
  int runs = 5;
  int notes = 10000;
  int folders = 100;
  bool trace = false;
  std::string dir;
};

[[noreturn]] void Fail(const char* what) {
  fprintf(stderr, "bench_sync: %s\n", what);
  exit(1);
}

// ---- the device ----

void SetSetting(const WCHAR* name, DWORD value) {
  HKEY key;
  DWORD disposition;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, PELLORA_KEY, 0, nullptr, 0, 0, nullptr, &key, &disposition) != ERROR_SUCCESS)
    Fail("cannot write the provider's settings");
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

void MakeNotes(const std::string& root, const Options& o) {
  const std::string docs = root + "/My Documents";
  for (int f = 0; f < o.folders; ++f) {
    std::string folder = docs + "/Folder " + std::to_string(f);
    fs::create_directories(folder);
    for (int i = 0; i < o.notes / o.folders; ++i) {
      std::ofstream out(folder + "/note " + std::to_string(i) + ".pwi", std::ios::binary);
      out << "a note of a few bytes, " << f << "/" << i;
    }
  }
}

std::string TablePath(const std::string& root) { return root + "/Application Data/Tarsil/Pellora.vol"; }

// Runs a program and waits; the seconds it took.
double Run(const std::vector<std::string>& args, const char* out = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out) posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  double t0 = Now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) Fail("cannot start a program");
  int status = 0;
  waitpid(pid, &status, 0);
  double t = Now() - t0;
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("a measured program failed");
  return t;
}

// ---- one measured enumeration (child) ----

// In a fresh process: initialise the object type, then time GetObjTypeInfo and FindObjects (counting
// and filling walks, the array handed over and released). Prints the seconds and the notes reported.
int MeasureChild(const std::string& root) {
  if (!qrt::UseDevice(root)) Fail("cannot open the device");
  IReplObjHandler* handler = nullptr;
  if (!InitObjType(const_cast<LPWSTR>(TEXT("Ink")), &handler, 1)) Fail("InitObjType failed");
  double t0 = Now();
  OBJTYPEINFO info = {};
  info.cbStruct = sizeof info;
  wcscpy(info.szObjType, TEXT("Ink"));
  if (!GetObjTypeInfo(&info)) Fail("GetObjTypeInfo failed");
  FINDOBJINFO find = {};
  wcscpy(find.szObjType, TEXT("Ink"));
  if (FindObjects(&find) != S_OK) Fail("FindObjects failed");
  UINT reported = find.cUnChg + find.cChg;
  find.uFlags = FO_DONE_ONE_VOL;
  FindObjects(&find);
  double t = Now() - t0;
  InitObjType(nullptr, &handler, 1);
  if (handler) handler->Release();
  printf("%.6f %u %u\n", t, info.cObjects, reported);
  return 0;
}

double Measure(const std::string& self, const std::string& root, int expected) {
  std::string out = root + "/.device/bench-child.txt";
  Run({self, "--child", root}, out.c_str());
  std::ifstream in(out);
  double t = 0;
  unsigned objects = 0, reported = 0;
  in >> t >> objects >> reported;
  if (static_cast<int>(objects) != expected || static_cast<int>(reported) < expected)
    Fail("the provider did not report every note");
  return t;
}

// ---- lookups ----

// Median cost in microseconds of one OidListUpdateByName of a known path, with `entries` in the table.
// The paths are the device's own notes (note i/100 of folder i%100), as a walk looks them up: a path
// that names no file takes another question to the file system at each lookup.
double LookupCost(const std::string& root, int entries) {
  fs::remove(TablePath(root));
  IReplObjHandler* handler = nullptr;
  if (!InitObjType(const_cast<LPWSTR>(TEXT("Ink")), &handler, 1)) Fail("InitObjType failed");
  std::vector<std::u16string> paths;
  for (int i = 0; i < entries; ++i) {
    paths.push_back(u"\\My Documents\\Folder " + qrt::FromUtf8(std::to_string(i % 100)) + u"\\note " +
                    qrt::FromUtf8(std::to_string(i / 100)) + u".pwi");
    if (!OidListUpdateByName(paths.back().c_str())) Fail("the table took no entry");
  }
  std::vector<double> samples;
  const int calls = 2000;
  for (int r = 0; r < 7; ++r) {
    double t0 = Now();
    for (int i = 0; i < calls; ++i) OidListUpdateByName(paths[(i * 7919) % entries].c_str());
    samples.push_back((Now() - t0) * 1e6 / calls);
  }
  InitObjType(nullptr, &handler, 1);
  if (handler) handler->Release();
  return Median(samples);
}

// Median cost in microseconds of one growth of an open table by a page.
double GrowthCost(const std::string& root) {
  fs::remove(TablePath(root));
  IReplObjHandler* handler = nullptr;
  if (!InitObjType(const_cast<LPWSTR>(TEXT("Ink")), &handler, 1)) Fail("InitObjType failed");
  std::vector<double> samples;
  for (int r = 0; r < 5; ++r) {
    const int growths = 200;
    double t0 = Now();
    for (int i = 0; i < growths; ++i)
      if (!OidListInit()) Fail("the table did not grow");
    samples.push_back((Now() - t0) * 1e6 / growths);
  }
  InitObjType(nullptr, &handler, 1);
  if (handler) handler->Release();
  return Median(samples);
}

}  // namespace

// ---- main ----

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--child") == 0) return MeasureChild(argv[2]);
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) o.runs = std::max(1, atoi(argv[++i]));
    else if (a == "--dir" && i + 1 < argc) o.dir = argv[++i];
    else if (a == "--trace") o.trace = true;
    else {
      fprintf(stderr, "usage: bench_sync [--runs N] [--dir DIR] [--trace]\n");
      return a == "--help" ? 0 : 2;
    }
  }
  std::string base = o.dir.empty() ? fs::temp_directory_path().string() : o.dir;
  std::string root = base + "/bench_sync." + std::to_string(getpid());
  fs::create_directories(root);
  if (!qrt::UseDevice(root)) Fail("cannot create the device");
  if (!o.trace) SetSetting(TEXT("Oids"), 0);
  MakeNotes(root, o);
  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string docs = root + "/My Documents";

  std::vector<double> first, again, find;
  for (int r = 0; r < o.runs; ++r) {
    fs::remove(TablePath(root));
    first.push_back(Measure(self, root, o.notes));
    again.push_back(Measure(self, root, o.notes));
    find.push_back(Run({"find", docs, "-type", "f", "-printf", "%s %T@ %p\n"}, "/dev/null"));
  }
  double f = Median(find);
  printf("enum first %.1f ms, again %.1f ms, find %.1f ms (medians of %d runs, %d notes)\n", Median(first) * 1e3,
         Median(again) * 1e3, f * 1e3, o.runs, o.notes);
  uintmax_t tableBytes = fs::file_size(TablePath(root));

  double small = LookupCost(root, 100), large = LookupCost(root, o.notes);
  printf("lookup by path: %.3f us with 100 entries, %.3f us with %d\n", small, large, o.notes);

  printf("figure enum_first_vs_find %.2f\n", Median(first) / f);
  printf("figure enum_again_vs_find %.2f\n", Median(again) / f);
  printf("figure oid_table_bytes %ju\n", tableBytes);
  printf("figure lookup_10000_vs_100 %.2f\n", large / small);
  printf("figure oid_growth_us %.1f\n", GrowthCost(root));
  fs::remove_all(root);
  return 0;
}
