// The editor tests' fixture and the program hooks the editor program will define for real.
#include "fixture.h"

#include <cstring>

#include "editor_hooks.h"
#include "mystring.h"
#include "recent_hooks.h"

namespace edtest {

// Supports the editor tests with raw registry access and recording hooks. Each hook passes its
// name to Record, which appends it with a copy of g_settings to the one list HookLog returns, so a
// test can see what was already loaded when the hook ran. The EditorTest constructor restores the
// settings record and device flags and empties that list, so one test's changes do not reach the
// next.
std::vector<HookCall>& HookLog() {
  static std::vector<HookCall> log;
  return log;
}

namespace {
void Record(const char* name) { HookLog().push_back({name, g_settings}); }
const AppSettings kInitialSettings = g_settings;  // captured before any test touches the record
}  // namespace

RegValue Query(LPCWSTR keyPath, LPCWSTR name) {
  RegValue out;
  HKEY key = nullptr;
  out.rc = RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, 0, &key);
  if (out.rc != ERROR_SUCCESS) return out;
  DWORD size = 0;
  out.rc = RegQueryValueExW(key, name, nullptr, &out.type, nullptr, &size);
  if (out.rc == ERROR_SUCCESS) {
    // The first query only reports the size and this one fetches the bytes. The nonzero fill keeps
    // bytes that were reported but not written from passing as zeros.
    out.data.assign(size, 0xCD);
    out.rc = RegQueryValueExW(key, name, nullptr, &out.type, out.data.data(), &size);
    out.data.resize(size);
  }
  RegCloseKey(key);
  return out;
}

bool KeyExists(LPCWSTR keyPath) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, 0, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

void SetValue(LPCWSTR keyPath, LPCWSTR name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

void SetDword(LPCWSTR keyPath, LPCWSTR name, DWORD value) { SetValue(keyPath, name, REG_DWORD, &value, 4); }

void SetText(LPCWSTR keyPath, LPCWSTR name, const std::u16string& text, bool terminated) {
  // The registry counts bytes: u"Tahoma" is 7 units and 14 bytes with its terminator, 12 without.
  const DWORD units = static_cast<DWORD>(text.size() + (terminated ? 1 : 0));
  SetValue(keyPath, name, REG_SZ, text.c_str(), units * sizeof(WCHAR));
}

LPCWSTR SettingsPath() { return SettingsKey.GetWide(); }

const AppSettings& InitialSettings() { return kInitialSettings; }

// This also compares the characters behind the face name's terminator, so expected fonts must
// start zeroed.
bool SameFont(const LOGFONTW& a, const LOGFONTW& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

EditorTest::EditorTest() {
  g_settings = kInitialSettings;
  g_deviceFlags = DeviceFlags{};
  HookLog().clear();
}

EditorTest::~EditorTest() = default;

void EditorTest::UseProfile(const char* profile) {
  ASSERT_TRUE(qrt::UseDevice(device.root(), profile)) << profile;
}

}  // namespace edtest

int LoadRecentList() {
  edtest::Record("LoadRecentList");
  return 0;
}

int RebuildRecentMenu() {
  edtest::Record("RebuildRecentMenu");
  return 0;
}

void UpdateTitle() { edtest::Record("UpdateTitle"); }

int PushRecent(const CMyString&, const CMyString&, int) {
  edtest::Record("PushRecent");
  return 0;
}
