// Shared fixture of the editor tests: a fresh device with a chosen profile, the process-wide records
// back at their initial values, recording versions of the program's hooks, and registry helpers.
#pragma once
#include <string>
#include <vector>

#include "device_probe.h"
#include "qtest.h"
#include "settings.h"

namespace edtest {

// One call of a program hook, with what the settings record held at that moment.
struct HookCall {
  std::string name;
  AppSettings settings;
};
std::vector<HookCall>& HookLog();

// A value as the registry reports it.
struct RegValue {
  LONG rc = -1;
  DWORD type = 0;
  std::vector<BYTE> data;
};
RegValue Query(LPCWSTR keyPath, LPCWSTR name);
bool KeyExists(LPCWSTR keyPath);
void SetValue(LPCWSTR keyPath, LPCWSTR name, DWORD type, const void* data, DWORD size);
void SetDword(LPCWSTR keyPath, LPCWSTR name, DWORD value);
// REG_SZ of the text, with the terminator when terminated is set.
void SetText(LPCWSTR keyPath, LPCWSTR name, const std::u16string& text, bool terminated = true);
// The settings key's 16-bit path.
LPCWSTR SettingsPath();
// The record as the program starts with it, taken before any test ran.
const AppSettings& InitialSettings();
// True when both records hold the same bytes.
bool SameFont(const LOGFONTW& a, const LOGFONTW& b);
using qtest::Lines;

class EditorTest : public qtest::DeviceTest {
 protected:
  EditorTest();
  ~EditorTest() override;
  // Switches this test's device to another profile (smartphone, smartphone-hires, pocketpc).
  void UseProfile(const char* profile);
};

}  // namespace edtest
