// Runs: the driver that acts whenever the screen's thread waits for input (presenting, then a script's
// next step or the host's input), and RunProgram, the one call a GUI program's main() makes.
//
// Sections: keys into the input stream | the driver | Run | RunProgram and the in-process harness.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qrt_run.h"
#include "screen.h"

extern char** environ;

namespace gwes::screen {
namespace {

// Held keys repeat as the platform's keyboard does: after half a second, ten times a second.
constexpr uint64_t kRepeatDelayMs = 500;
constexpr uint64_t kRepeatIntervalMs = 100;

// ---- Keys into the input stream ----
void Key(BYTE vk, bool up, bool rocker = false) {
  InjectKey(vk, static_cast<BYTE>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)), up, false, rocker);
}

void Modifiers(const KeyStroke& k, bool up) {
  if (!up && k.ctrl) Key(VK_CONTROL, false);
  if (!up && k.shift) Key(VK_SHIFT, false);
  if (up && k.shift) Key(VK_SHIFT, true);
  if (up && k.ctrl) Key(VK_CONTROL, true);
}

// Typed text: each key goes down and up at once.
void Press(const KeyStroke& k) {
  Modifiers(k, false);
  Key(k.vk, false, k.rocker);
  Key(k.vk, true, k.rocker);
  Modifiers(k, true);
}

// A scripted press goes down, lets the program take the key-down, and comes up when the program
// next waits: when it is idle, or as soon as it sleeps or lets the clock move (a program that peeks
// for the key-up in a short loop sees it arrive as it would from a finger). Meanwhile the key reads
// as down, as it does while a finger is on it.
std::mutex g_releaseLock;
bool g_releasePending = false;
KeyStroke g_releaseKey;

void PressDown(const KeyStroke& k) {
  Modifiers(k, false);
  Key(k.vk, false, k.rocker);
  std::lock_guard<std::mutex> hold(g_releaseLock);
  g_releasePending = true;
  g_releaseKey = k;
}

// True when a press was still down and has now come up.
bool ReleasePending() {
  KeyStroke k;
  {
    std::lock_guard<std::mutex> hold(g_releaseLock);
    if (!g_releasePending) return false;
    g_releasePending = false;
    k = g_releaseKey;
  }
  Key(k.vk, true, k.rocker);
  Modifiers(k, true);
  return true;
}

void ClockMoved() {
  ReleasePending();
  WakeAllQueues();
}

// Letters, space and tab go through their keys, so TranslateMessage makes their WM_CHAR. Anything
// else (digits among them, which as keys are the keypad's and would go through its input method)
// arrives as the host delivers typed text: a VK_PACKET key-down, the WM_CHAR, the key-up.
constexpr BYTE kVkPacket = 0xE7;
}  // namespace

void InjectTypedChar(char16_t c) {
  KeyStroke k;
  if (c >= u'a' && c <= u'z') {
    k.vk = static_cast<BYTE>(c - 32);
  } else if (c >= u'A' && c <= u'Z') {
    k.vk = static_cast<BYTE>(c);
    k.shift = true;
  } else if (c == u' ') {
    k.vk = VK_SPACE;
  } else if (c == u'\t') {
    k.vk = VK_TAB;
  }
  if (k.vk) {
    Press(k);
    return;
  }
  std::shared_ptr<Queue> q;
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    if (Window* fg = GetWindowLocked(ForegroundLocked())) q = fg->queue;
  }
  if (!q) q = CurrentQueue();
  HWND target;
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    target = q->focus ? q->focus : q->active;
  }
  DWORD now = TickNow();
  LPARAM up = static_cast<LPARAM>(static_cast<DWORD>(1u | (1u << 30) | (1u << 31)));
  Post(q, MSG{target, WM_KEYDOWN, kVkPacket, 1, now, POINT{}}, true);
  Post(q, MSG{target, WM_CHAR, c, 1, now, POINT{}}, true);
  Post(q, MSG{target, WM_KEYUP, kVkPacket, up, now, POINT{}}, true);
}

namespace {

std::string ResolveShot(const std::string& dir, const std::string& file) {
  if (file.empty() || file[0] == '/' || dir.empty()) return file;
  return dir + "/" + file;
}

// ---- The driver ----
class Driver {
 public:
  Driver(Backend& backend, const RunSetup& setup) : backend_(backend), setup_(setup) {}

  bool ended() const { return ended_; }

  void Idle(uint64_t nextDue) {
    ComposeAndPresent(backend_);
    if (ended_) {
      EndRun();
      return;
    }
    for (;;) {
      switch (phase_) {
        case Phase::Pressing:
          if (!pressDown_) {
            PressDown(pressKey_);
            pressDown_ = true;
            return;
          }
          ReleasePending();
          pressDown_ = false;
          if (--pressesLeft_ <= 0) phase_ = Phase::Ready;
          return;
        case Phase::Typing:
          InjectTypedChar(typing_[typed_++]);
          if (typed_ >= typing_.size()) phase_ = Phase::Ready;
          return;
        case Phase::Waiting:
        case Phase::Holding:
          if (PassTime()) return;
          continue;  // the wait is over: the next step
        case Phase::Launched:
          if (!ChildEnded()) return;
          continue;
        case Phase::Ready:
          if (setup_.onIdle) setup_.onIdle(next_);
          if (next_ >= setup_.steps.size()) {
            if (setup_.scripted) {
              EndRun();
            } else if (!backend_.NextInput(nextDue)) {
              EndRun();
            }
            return;
          }
          if (Begin(setup_.steps[next_++])) return;
          continue;
      }
    }
  }

 private:
  enum class Phase { Ready, Pressing, Typing, Waiting, Holding, Launched };

  // Starts a step. True when the program must run before the next one.
  bool Begin(const Step& s) {
    switch (s.kind) {
      case Step::Kind::Key:
        pressKey_ = s.key;
        pressesLeft_ = s.count;
        phase_ = Phase::Pressing;
        return false;
      case Step::Kind::Type:
        typing_ = s.text;
        typed_ = 0;
        phase_ = Phase::Typing;
        return false;
      case Step::Kind::Hold:
        held_ = s.key;
        Modifiers(held_, false);
        Key(held_.vk, false, held_.rocker);
        target_ = qrt::ClockNow() + s.ms;
        nextRepeat_ = qrt::ClockNow() + kRepeatDelayMs;
        phase_ = Phase::Holding;
        return true;
      case Step::Kind::Wait:
        target_ = qrt::ClockNow() + s.ms;
        phase_ = Phase::Waiting;
        return false;
      case Step::Kind::Answer:
        qrt::QueueMessageBoxAnswer(s.answer);
        return false;
      case Step::Kind::Shot: {
        std::string error;
        if (WritePng(ResolveShot(setup_.scriptDir, s.file), gdi::ScreenSurface(), &error)) {
          qrt::Transcript("shot file=" + qrt::TranscriptQuote(qrt::FromUtf8(s.file)));
        } else {
          std::fprintf(stderr, "script line %d: %s\n", s.line, error.c_str());
        }
        return false;
      }
      case Step::Kind::Dump:
        for (const std::string& line : DumpLines()) qrt::Transcript(line);
        return false;
      case Step::Kind::Launch:
        return Launch(s);
    }
    return false;
  }

  // One piece of a wait or a hold: moves the clock to whatever falls due next within it (each timer in
  // its turn, so the program sees them in order) and lets the program run. False once the step is over.
  bool PassTime() {
    uint64_t now = qrt::ClockNow();
    uint64_t next = std::min(target_, NextTimerDue());
    if (phase_ == Phase::Holding) next = std::min(next, nextRepeat_);
    if (next > now) {
      if (backend_.ManualClock()) {
        qrt::AdvanceClock(next - now);
      } else {
        backend_.NextInput(next);  // the host's clock passes by itself; the window stays live meanwhile
      }
      return true;  // the program runs what fell due (a timer due at the very end too) first
    }
    if (phase_ == Phase::Holding && now >= nextRepeat_ && nextRepeat_ < target_) {
      Key(held_.vk, false, held_.rocker);  // a repeat: the key was down already
      nextRepeat_ += kRepeatIntervalMs;
      return true;
    }
    if (now < target_) return true;
    if (phase_ == Phase::Holding) {
      Key(held_.vk, true, held_.rocker);
      Modifiers(held_, true);
      phase_ = Phase::Ready;
      return true;
    }
    phase_ = Phase::Ready;
    return false;
  }

  bool Launch(const Step& s) {
    std::vector<std::string> args{setup_.launchProgram};
    args.insert(args.end(), setup_.launchArgs.begin(), setup_.launchArgs.end());
    args.insert(args.end(), s.args.begin(), s.args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The other instance's own transcript is not this run's.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, setup_.launchProgram.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      std::fprintf(stderr, "script line %d: cannot start %s\n", s.line, setup_.launchProgram.c_str());
      qrt::Transcript("launch exit=-1");
      return false;
    }
    child_ = pid;
    phase_ = Phase::Launched;
    return true;
  }

  // While the other instance runs this one keeps running (it may be sent messages by it); the host's
  // time passes in small slices between looks at the queue.
  bool ChildEnded() {
    int status = 0;
    pid_t r = waitpid(child_, &status, WNOHANG);
    if (r == 0) {
      if (!backend_.NextInput(qrt::ClockNow() + 10) || backend_.ManualClock()) {
        struct timespec ts{0, 5 * 1000 * 1000};
        nanosleep(&ts, nullptr);
      }
      return false;
    }
    int code = r < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    qrt::Transcript("launch exit=" + std::to_string(code));
    phase_ = Phase::Ready;
    return true;
  }

  // The steps are over (or the host has closed): in a process of its own the run ends here; in the
  // in-process harness the program's windows are closed and its loops asked to end.
  void EndRun() {
    if (!ended_) qrt::Transcript("exit running");
    if (!setup_.inProcess) {
      std::fflush(stdout);
      _exit(0);
    }
    if (!ended_) {
      ended_ = true;
      std::vector<HWND> mine;
      {
        std::lock_guard<std::mutex> hold(WindowLock());
        for (HWND h : TopLevelLocked()) {
          Window* w = GetWindowLocked(h);
          if (w && w->thread == CurrentThreadId()) mine.push_back(h);
        }
      }
      for (HWND h : mine) {
        if (IsWindow(h)) DestroyWindow(h);
      }
    }
    PostQuitMessage(0);
  }

  Backend& backend_;
  const RunSetup& setup_;
  size_t next_ = 0;
  Phase phase_ = Phase::Ready;
  KeyStroke pressKey_;
  int pressesLeft_ = 0;
  bool pressDown_ = false;  // the current press is down, its release still to come
  std::u16string typing_;
  size_t typed_ = 0;
  KeyStroke held_;
  uint64_t target_ = 0;
  uint64_t nextRepeat_ = 0;
  pid_t child_ = -1;
  bool ended_ = false;
};

}  // namespace

int DefaultZoom(int screenHeight) {
  if (screenHeight <= 0) return 1;
  return std::max(1, (1080 - 120) / screenHeight);  // room for the desktop's panels and the frame
}

int Run(Backend& backend, const RunSetup& setup, WinMainFn winMain, bool* endedRunning) {
  Driver driver(backend, setup);
  ResetPresented();
  DWORD thread = CurrentThreadId();
  SetIdleHandler(thread, [&driver](uint64_t nextDue) { driver.Idle(nextDue); });
  std::u16string commandLine = setup.commandLine;
  int code = winMain(GetModuleHandleW(nullptr), nullptr, commandLine.data(), SW_SHOW);
  SetIdleHandler(thread, nullptr);
  if (endedRunning) *endedRunning = driver.ended();
  if (!driver.ended()) qrt::Transcript("exit code=" + std::to_string(code));
  return code;
}

}  // namespace gwes::screen

namespace gwes {
namespace {

using namespace gwes::screen;

bool ReadWhole(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return false;
  *text = s.str();
  return true;
}

std::string SelfExe() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("/proc/self/exe");
}

void PrintLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int RunProgram(int argc, char** argv, WinMainFunction winMain) {
  std::string prog = argc > 0 && argv[0] ? std::filesystem::path(argv[0]).filename().string() : "program";
  auto fail = [&](const std::string& why) {
    std::fprintf(stderr, "%s: %s\n", prog.c_str(), why.c_str());
    return 2;
  };
  const std::string usage = "[--device DIR] [--profile NAME] [--headless] [--script FILE] [--zoom N] [PATH]";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::printf("usage: %s %s\n"
                  "  --device DIR    the device folder (default $QUILLET_DEVICE, else the user's default device)\n"
                  "  --profile NAME  smartphone, smartphone-hires or pocketpc\n"
                  "  --headless      no window: the manual clock, for scripts and tests\n"
                  "  --script FILE   run the steps of FILE and print the transcript on standard output\n"
                  "  --zoom N        scale the phone screen N times in the window (1 to 16)\n"
                  "  PATH            a file to open, a host path\n",
                  prog.c_str(), usage.c_str());
      return 0;
    }
    if (a == "--script" || a == "--zoom") ++i;  // a value that happens to read --help is a value
  }
  std::string error;
  if (!qrt::ParseDeviceArgs(argc, argv, &error)) return fail(error);
  bool headless = false;
  std::string scriptPath, path;
  bool havePath = false;
  int zoom = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--headless") {
      headless = true;
    } else if (a == "--script" || a == "--zoom") {
      if (i + 1 >= argc) return fail(a + " needs a value");
      std::string v = argv[++i];
      if (a == "--script") {
        scriptPath = v;
      } else {
        char* end = nullptr;
        long z = std::strtol(v.c_str(), &end, 10);
        if (v.empty() || *end || z < 1 || z > 16) return fail("--zoom takes a whole number from 1 to 16");
        zoom = static_cast<int>(z);
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return fail("unknown option " + a + " (usage: " + usage + ")");
    } else if (havePath) {
      return fail("only one PATH may be given");
    } else {
      path = a;
      havePath = true;
    }
  }

  RunSetup setup;
  if (!scriptPath.empty()) {
    std::string text;
    if (!ReadWhole(scriptPath, &text)) return fail("cannot read script " + scriptPath);
    if (!ParseScript(text, &setup.steps, &error)) return fail(scriptPath + ": " + error);
    setup.scripted = true;
    std::filesystem::path dir = std::filesystem::absolute(scriptPath).parent_path();
    setup.scriptDir = dir.string();
  }
  const std::string& root = qrt::DeviceRoot();  // chosen (and made) before anything runs
  if (havePath) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    std::u16string device = qrt::HostToDevice(ec ? path : abs.lexically_normal().string());
    setup.commandLine = u"\"" + device + u"\"";
  }
  setup.launchProgram = SelfExe();
  setup.launchArgs = {"--device", root, "--profile", qrt::DeviceProfile()};
  if (headless) setup.launchArgs.push_back("--headless");

  std::unique_ptr<Backend> backend;
  if (headless) {
    backend = MakeHeadlessBackend();
  } else {
    backend = MakeSdlBackend(zoom, prog, &error);
    if (!backend) return fail(error + "; --headless runs without a window");
  }
  qrt::SetHeadlessRun(headless);
  if (backend->ManualClock()) qrt::UseManualClock();
  qrt::SetClockListener(ClockMoved);
  if (headless || setup.scripted) qrt::SetTranscriptSink(PrintLine);
  int code = Run(*backend, setup, winMain);
  std::fflush(stdout);
  return code;
}

ScriptRun RunScript(const std::string& script, const std::string& scriptDir, const std::u16string& commandLine,
                    WinMainFunction winMain, std::function<void(size_t stepsBegun)> onIdle) {
  ScriptRun result;
  RunSetup setup;
  if (!ParseScript(script, &setup.steps, &result.error)) return result;
  setup.scripted = true;
  setup.scriptDir = scriptDir;
  setup.commandLine = commandLine;
  setup.inProcess = true;
  setup.onIdle = std::move(onIdle);
  setup.launchProgram = SelfExe();
  setup.launchArgs = {"--device", qrt::DeviceRoot(), "--profile", qrt::DeviceProfile(), "--headless"};
  std::unique_ptr<Backend> backend = MakeHeadlessBackend();
  qrt::UseManualClock();
  qrt::SetClockListener(ClockMoved);
  qrt::SetTranscriptSink([&result](const std::string& line) { result.transcript.push_back(line); });
  result.exitCode = Run(*backend, setup, winMain, &result.endedRunning);
  // A press the program ended on is forgotten with the program, so the next run in this process starts
  // with every key up and no key-up of the last one waiting for it.
  {
    std::lock_guard<std::mutex> hold(g_releaseLock);
    g_releasePending = false;
  }
  LiftAllKeysQuietly();
  qrt::SetTranscriptSink(nullptr);
  result.ok = true;
  return result;
}

}  // namespace gwes
