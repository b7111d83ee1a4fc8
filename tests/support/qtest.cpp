/*
 * Makes and removes the temporary folder that serves as a device, and reads, writes and probes
 * host files. A TempDevice takes its folder from MakeTempDir, makes it the runtime's device and
 * gives it to RemoveTree when destroyed. If mkdtemp fails, the test is marked failed and the path
 * stays empty, which RemoveTree ignores.
 */
#include "qtest.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace qtest {

std::string MakeTempDir(const char* prefix) {
  std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp fills in the X's in place, so it needs a writable buffer.
  if (!mkdtemp(tmpl.data())) {
    ADD_FAILURE() << "mkdtemp failed for " << tmpl;
    return {};
  }
  return tmpl;
}

void RemoveTree(const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  // Read-only files and folders left by a test must not keep the folder alive.
  for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Changing permissions follows a link to its target, perhaps outside the tree, so links are
    // skipped. A folder gets its rights before the increment descends into it.
    if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path, ec);
}

TempDevice::TempDevice() : root_(MakeTempDir("qdevice")) {
  if (!qrt::UseDevice(root_)) ADD_FAILURE() << "could not make " << root_ << " the device";
}

TempDevice::~TempDevice() { RemoveTree(root_); }

std::string TempDevice::Host(const std::string& devicePath) const {
  std::string out = root_;
  for (char c : devicePath) out += (c == '\\') ? '/' : c;
  return out;
}

DeviceTest::DeviceTest() = default;
DeviceTest::~DeviceTest() = default;

std::string ReadHostFile(const std::string& path) {
  // A missing file reads as an empty string, just as an empty one does.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool HostFileExists(const std::string& path) {
  std::error_code ec;
  // Looks at the link itself, so a dangling link counts as existing.
  return fs::exists(fs::symlink_status(path, ec));
}

std::vector<std::string> Lines(const std::vector<std::string>& transcript, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& line : transcript)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

}  // namespace qtest
