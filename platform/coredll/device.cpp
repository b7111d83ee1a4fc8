// The device root: which host folder is this process's device, its profile, and the standard folders
// a new device starts with.
//
//   Choice       UseDevice, ParseDeviceArgs, DefaultDeviceRoot, the lazy first choice
//   Creation     standard folders and the stored profile
//   Resets       caches bound to one device are dropped when a test switches device
#include <pthread.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string.h>
#include <vector>

#include "internal.h"

namespace fs = std::filesystem;

namespace {

const char* const kProfiles[] = {"smartphone", "smartphone-hires", "pocketpc"};
const char* const kStandardFolders[] = {"My Documents",  "My Documents/Templates", "Application Data",
                                        "Windows",       "Program Files/Quillet",  ".device",
                                        ".device/locks"};

std::mutex g_lock;
std::string g_root;     // canonical host path of the device; empty until chosen
std::string g_profile;  // one of kProfiles

std::vector<void (*)()>& Resets() {
  static std::vector<void (*)()> resets;
  return resets;
}

bool KnownProfile(const std::string& name) {
  for (const char* p : kProfiles)
    if (name == p) return true;
  return false;
}

std::string ReadStoredProfile(const std::string& root) {
  std::ifstream in(root + "/.device/profile");
  std::string name;
  std::getline(in, name);
  while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
  return name;
}

// Creates what is missing of the device; false when the root cannot be made a folder.
bool PrepareDevice(const std::string& root, std::string& canonical, std::string& profile) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (!fs::is_directory(root, ec)) return false;
  // A new device gets every standard folder. On a device that exists, a user folder that is missing
  // (a card taken out, a folder removed) stays missing: made again empty, it would read as every note
  // in it deleted. Only the runtime's own state is made again.
  bool existing = fs::is_directory(fs::path(root) / ".device", ec);
  for (const char* sub : kStandardFolders) {
    if (existing && std::string(sub).rfind(".device", 0) != 0) continue;
    fs::create_directories(fs::path(root) / sub, ec);
  }
  canonical = fs::canonical(root, ec).string();
  if (ec) return false;
  std::string stored = ReadStoredProfile(canonical);
  if (profile.empty()) profile = KnownProfile(stored) ? stored : "smartphone";
  if (stored != profile) {
    std::ofstream out(canonical + "/.device/profile", std::ios::trunc);
    out << profile << "\n";
  }
  return true;
}

bool Switch(const std::string& hostRoot, std::string profile) {
  if (hostRoot.empty() || (!profile.empty() && !KnownProfile(profile))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::error_code ec;
  std::string absolute = fs::absolute(hostRoot, ec).lexically_normal().string();
  std::string canonical;
  if (ec || !PrepareDevice(absolute, canonical, profile)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // Caches bound to the device are dropped only when there was one: the first choice is often made
  // from inside such a cache's own call (the first debug line, the first registry call), which holds
  // the very lock its reset would take.
  std::vector<void (*)()> resets;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_root.empty()) resets = Resets();
  }
  for (auto* reset : resets) reset();
  std::lock_guard<std::mutex> hold(g_lock);
  g_root = canonical;
  g_profile = profile;
  return true;
}

void ChooseIfNeeded() {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_root.empty()) return;
  }
  std::string root = qrt::DefaultDeviceRoot();
  if (!Switch(root, "")) {
    // The device cannot be made; paths then point at a folder that does not exist, and every file
    // call fails the ordinary way instead of the process stopping.
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_root.empty()) g_root = root, g_profile = "smartphone";
  }
}

}  // namespace

namespace qrt {

std::string DefaultDeviceRoot() {
  const char* env = getenv("QUILLET_DEVICE");
  if (env && *env) return fs::absolute(env).lexically_normal().string();
  const char* xdg = getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/quillet/device";
  const char* home = getenv("HOME");
  if (!home || !*home) {
    struct passwd* pw = getpwuid(getuid());
    home = pw && pw->pw_dir ? pw->pw_dir : "/tmp";
  }
  return std::string(home) + "/.local/share/quillet/device";
}

bool ParseDeviceArgs(int& argc, char** argv, std::string* error) {
  std::string device, profile;
  bool haveDevice = false, haveProfile = false;
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i] ? argv[i] : "";
    std::string* target = nullptr;
    bool* flag = nullptr;
    std::string value;
    bool inlineValue = false;
    for (const char* opt : {"--device", "--profile"}) {
      size_t len = strlen(opt);
      if (arg == opt || (arg.compare(0, len, opt) == 0 && arg.size() > len && arg[len] == '=')) {
        bool isDevice = opt[2] == 'd';
        target = isDevice ? &device : &profile;
        flag = isDevice ? &haveDevice : &haveProfile;
        if (arg.size() > len) value = arg.substr(len + 1), inlineValue = true;
      }
    }
    if (!target) {
      argv[out++] = argv[i];
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= argc || !argv[i + 1]) {
        if (error) *error = arg + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    if (value.empty()) {
      if (error) *error = arg + " needs a value";
      return false;
    }
    *target = value;
    *flag = true;
  }
  argc = out;
  argv[argc] = nullptr;
  if (haveProfile && !KnownProfile(profile)) {
    if (error) *error = "unknown device profile \"" + profile + "\" (smartphone, smartphone-hires, pocketpc)";
    return false;
  }
  if (!haveDevice && !haveProfile) return true;
  std::string root;
  if (haveDevice) {
    root = device;
  } else {
    std::lock_guard<std::mutex> hold(g_lock);
    root = g_root;
  }
  if (root.empty()) root = DefaultDeviceRoot();
  if (!Switch(root, profile)) {
    if (error) *error = "cannot use \"" + root + "\" as the device";
    return false;
  }
  return true;
}

bool UseDevice(const std::string& hostRoot, const std::string& profile) { return Switch(hostRoot, profile); }

const std::string& DeviceRoot() {
  ChooseIfNeeded();
  return g_root;
}

const std::string& DeviceProfile() {
  ChooseIfNeeded();
  return g_profile;
}

}  // namespace qrt

namespace coredll {

namespace {
std::atomic<pid_t> g_pid{0};  // 0 until asked, and again in a forked child
[[maybe_unused]] const bool g_pidAtFork = (pthread_atfork(nullptr, nullptr, [] { g_pid.store(0); }), true);
}  // namespace

pid_t ThisProcess() {
  pid_t pid = g_pid.load(std::memory_order_relaxed);
  if (pid == 0) g_pid.store(pid = getpid(), std::memory_order_relaxed);
  return pid;
}

std::string CurrentRoot() {
  ChooseIfNeeded();
  std::lock_guard<std::mutex> hold(g_lock);
  return g_root;
}

std::string DeviceStatePath(const char* name) { return CurrentRoot() + "/.device/" + name; }

void RegisterDeviceReset(void (*reset)()) {
  std::lock_guard<std::mutex> hold(g_lock);
  Resets().push_back(reset);
}

}  // namespace coredll
