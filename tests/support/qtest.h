// Test support: a fresh temporary device for every test, and small host-file helpers.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qrt.h"

namespace qtest {

// Creates an empty device in a new temporary folder and makes it this process's device; removes the
// folder again when the test ends.
class TempDevice {
 public:
  TempDevice();
  ~TempDevice();
  TempDevice(const TempDevice&) = delete;
  TempDevice& operator=(const TempDevice&) = delete;
  const std::string& root() const { return root_; }
  // Host path of a device path given in UTF-8 with backslashes ("\\My Documents\\a.txt").
  std::string Host(const std::string& devicePath) const;

 private:
  std::string root_;
};

class DeviceTest : public ::testing::Test {
 protected:
  DeviceTest();
  ~DeviceTest() override;
  TempDevice device;
};

std::string ReadHostFile(const std::string& path);
void WriteHostFile(const std::string& path, const std::string& bytes);
bool HostFileExists(const std::string& path);
// A temporary host folder (not a device), removed by the caller with RemoveTree.
std::string MakeTempDir(const char* prefix = "qtest");
void RemoveTree(const std::string& path);

// The lines of a script run's transcript that begin with `prefix`, in order.
std::vector<std::string> Lines(const std::vector<std::string>& transcript, const std::string& prefix);

}  // namespace qtest
