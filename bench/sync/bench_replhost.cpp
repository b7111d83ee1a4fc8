// replhost sessions against a two-way peer (unison) on the same tree: 10,000 notes in 100 folders.
//
//   sync_first_vs_unison      the first session (every device note to an empty desktop folder)
//                             divided by unison's first run from the same tree into an empty folder
//   sync_nochange_vs_unison   a session with nothing changed, both with their state from the first
//   sync_10changed_vs_unison  a session after 10 notes changed on the device (the same 10 files
//                             changed in unison's first replica)
//
//   bench_replhost [--notes N] [--folders N] [--dir DIR]
//
// Each figure is one run of each side in this process's run, one after the other on the same disk.
// unison runs with -batch (no questions) and its default fast check; replhost with the provider's
// default settings except the identifier trace, which is turned off (see bench_sync).
//
// Sections: options · the trees · timing · main.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// ---- options ----
struct Options {
  int notes = 10000;
  int folders = 100;
  std::string dir;
};

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return false;
    if (a == "--notes")
      o.notes = atoi(argv[++i]);
    else if (a == "--folders")
      o.folders = atoi(argv[++i]);
    else if (a == "--dir")
      o.dir = argv[++i];
    else
      return false;
  }
  return o.notes > 0 && o.folders > 0;
}

// ---- the trees ----
std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void WriteNote(const fs::path& p, int i, int version) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << "note " << i << " version " << version << "\n" << std::string(200, static_cast<char>('a' + i % 26)) << "\n";
}

// Notes N in folder N % folders, named nN.pwi, under root.
void MakeTree(const fs::path& root, const Options& o) {
  for (int f = 0; f < o.folders; ++f) fs::create_directories(root / ("F" + std::to_string(f)));
  for (int i = 0; i < o.notes; ++i) WriteNote(root / ("F" + std::to_string(i % o.folders)) / ("n" + std::to_string(i) + ".pwi"), i, 0);
}

void ChangeTen(const fs::path& root, const Options& o) {
  for (int k = 0; k < 10; ++k) {
    int i = (k * 997) % o.notes;
    WriteNote(root / ("F" + std::to_string(i % o.folders)) / ("n" + std::to_string(i) + ".pwi"), i, 1);
  }
}

// ---- timing ----
double Timed(const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  int rc = system(command.c_str());
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (rc != 0) fprintf(stderr, "bench_replhost: '%s' exited with %d\n", command.c_str(), rc);
  return s;
}

}  // namespace

// ---- main ----
int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) {
    fprintf(stderr, "usage: bench_replhost [--notes N] [--folders N] [--dir DIR]\n");
    return 2;
  }
  if (system("command -v unison >/dev/null") != 0) {
    fprintf(stderr, "bench_replhost: unison is not installed (scripts/install-deps.sh bench)\n");
    return 1;
  }
  std::string base = o.dir;
  if (base.empty()) {
    char tmpl[] = "/tmp/bench_replhost.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    base = tmpl;
  }
  const fs::path root(base), device = root / "device", desktop = root / "desktop", u1 = root / "u1",
                 u2 = root / "u2", state = root / "unison-state";
  fs::create_directories(desktop);
  fs::create_directories(u2);
  fs::create_directories(state);
  setenv("QUILLET_DEVICE", device.c_str(), 1);
  setenv("UNISON", state.c_str(), 1);
  const std::string replhost = Quote(REPLHOST_BIN), qdev = Quote(QDEV_BIN);
  std::string setup = qdev + " init >/dev/null && " + replhost + " install " + Quote(PELLORA_LIB) + " >/dev/null && " +
                      qdev + " reg set 'HKLM\\Windows CE Services\\Synchronization\\Objects\\Ink' Oids REG_DWORD 0";
  if (system(setup.c_str()) != 0) {
    fprintf(stderr, "bench_replhost: cannot set up the device\n");
    return 1;
  }
  MakeTree(device / "My Documents", o);
  MakeTree(u1, o);
  const std::string sync = replhost + " sync --desktop " + Quote(desktop.string()) + " >/dev/null";
  const std::string unison = "unison " + Quote(u1.string()) + " " + Quote(u2.string()) +
                             " -batch -silent -confirmbigdel=false >/dev/null 2>&1";

  const double firstR = Timed(sync), firstU = Timed(unison);
  const double againR = Timed(sync), againU = Timed(unison);
  ChangeTen(device / "My Documents", o);
  ChangeTen(u1, o);
  const double tenR = Timed(sync), tenU = Timed(unison);
  printf("replhost first %.3f s, no change %.3f s, 10 changed %.3f s\n", firstR, againR, tenR);
  printf("unison   first %.3f s, no change %.3f s, 10 changed %.3f s\n", firstU, againU, tenU);
  printf("figure sync_first_vs_unison %.2f\n", firstR / firstU);
  printf("figure sync_nochange_vs_unison %.2f\n", againR / againU);
  printf("figure sync_10changed_vs_unison %.2f\n", tenR / tenU);
  if (o.dir.empty()) fs::remove_all(root);
  return 0;
}
