// Helpers every benchmark program shares: a monotonic clock in seconds, the median of samples, timing
// repeated runs, the command line of integer options and a work folder, running a peer program
// (iconv, find …) with its output sent to a file, and the Western text the load benchmarks read.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace bench {

inline double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The median time of `runs` runs of body, each after an untimed `before` (which may be empty).
inline double TimeRuns(int runs, const std::function<void()>& before, const std::function<void()>& body) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    if (before) before();
    double t0 = Now();
    body();
    t.push_back(Now() - t0);
  }
  return Median(t);
}

// `--NAME N` options into their integers and `--dir DIR` into *dir; `--help` prints `usage`. -1 when the
// program goes on, else the exit code it should end with.
inline int ParseOptions(int argc, char** argv, const char* program, const char* usage,
                        const std::vector<std::pair<const char*, int*>>& ints, std::string* dir) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (strcmp(a, "--help") == 0) {
      printf("usage: %s %s\n", program, usage);
      return 0;
    }
    if (strcmp(a, "--dir") == 0 && i + 1 < argc) {
      *dir = argv[++i];
      continue;
    }
    auto option = std::find_if(ints.begin(), ints.end(), [&](const auto& o) { return strcmp(a, o.first) == 0; });
    if (option == ints.end()) {
      fprintf(stderr, "%s: unknown option %s\n", program, a);
      return 2;
    }
    if (i + 1 >= argc) {
      fprintf(stderr, "%s: %s needs a value\n", program, a);
      return 2;
    }
    *option->second = atoi(argv[++i]);
  }
  return -1;
}

// A new folder for one run's files, under `dir` or the system's temporary folder; empty on failure.
inline std::string MakeWorkDir(const std::string& dir) {
  namespace fs = std::filesystem;
  std::string base = dir.empty() ? (fs::temp_directory_path() / "quillet-bench-XXXXXX").string()
                                 : (fs::path(dir) / "quillet-bench-XXXXXX").string();
  if (!mkdtemp(base.data())) {
    perror("mkdtemp");
    return {};
  }
  return base;
}

// Runs a program with stdout sent to a file (or /dev/null); returns its exit status, -1 when it could
// not run or did not exit.
inline int Spawn(const std::vector<std::string>& args, const std::string& out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Appends words picked from `words` by a generator seeded with `seed`, a space after each and CR LF
// instead once a line has passed 60 characters, until the text holds at least `bytes` bytes.
inline void AppendWordLines(std::string* s, const char* const* words, size_t count, unsigned seed, size_t bytes) {
  std::mt19937 rng(seed);
  s->reserve(bytes + 64);
  int col = 0;
  while (s->size() < bytes) {
    const char* w = words[rng() % count];
    *s += w;
    col += static_cast<int>(strlen(w));
    if (col > 60) {
      *s += "\r\n";
      col = 0;
    } else {
      *s += ' ';
    }
  }
}

// Western text in Windows-1252 with CR LF line ends: mostly ASCII words with accented letters, the
// euro sign, curly quotes and other signs above 0x7F among them.
inline std::string MakeAnsi(size_t bytes) {
  static const char* words[] = {"the", "note", "caf\xe9", "cr\xe8me", "na\xefve", "\x80uro", "\x93quoted\x94",
                                "Stra\xdf\x65", "editor", "phone", "keypad", "\xa9", "\xbd", "line"};
  std::string s;
  AppendWordLines(&s, words, sizeof words / sizeof *words, 42, bytes);
  s.resize(bytes);
  return s;
}

}  // namespace bench
