// Settings store: the AppSettings record and its registry values.
//
//   Record         the process-wide AppSettings and its initial values
//   Keys           opening the settings key, reading and writing one 32-bit value
//   Start-up       LoadSettings
//   General        title switches, storage card, margin; word wrap; input mode
//   Font           LoadFont, SaveFont, DefaultFont
#include "settings.h"

#include "device_probe.h"
#include "editor_hooks.h"
#include "mystring.h"
#include "recent_hooks.h"

// ---- Record ----

AppSettings g_settings = {3, 1, 0, TRUE, 0, 0, {}};

namespace {

// ---- Keys ----

// Opens the settings key, creating it when missing; null when that fails. Without a 16-bit copy of
// the path the key is treated as unopenable: a null sub-key would open the root itself and scatter
// the editor's values over HKEY_CURRENT_USER.
HKEY OpenSettingsKey() {
  LPCWSTR path = SettingsKey.GetWide();
  if (!path) return nullptr;
  WCHAR noClass[] = TEXT("");
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, noClass, 0, 0, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

// Reads a value of up to 4 bytes, whatever its type. Shorter data fills the low bytes of a zeroed
// buffer; a value that is missing or larger than 4 bytes is reported as unreadable.
bool ReadDword(HKEY key, LPCWSTR name, DWORD* out) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
    return false;
  *out = value;
  return true;
}

// A single failed write changes nothing else, so its result is not looked at.
void WriteDword(HKEY key, LPCWSTR name, DWORD value) {
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// The value as it is, or fallback when it cannot be read.
int ReadIntOr(HKEY key, LPCWSTR name, int fallback) {
  DWORD value = 0;
  return ReadDword(key, name, &value) ? static_cast<int>(value) : fallback;
}

// Load and save of a setting kept in one value of the settings key.
int LoadOne(LPCWSTR name, int* field, int whenMissing) {
  HKEY key = OpenSettingsKey();
  if (!key) return -1;
  *field = ReadIntOr(key, name, whenMissing);
  RegCloseKey(key);
  return 0;
}

int SaveOne(LPCWSTR name, int value) {
  HKEY key = OpenSettingsKey();
  if (!key) return -1;
  WriteDword(key, name, static_cast<DWORD>(value));
  RegCloseKey(key);
  return 0;
}

// Characters before the terminator, never looking past the field: a record filled from elsewhere
// may lack its terminator.
size_t FaceNameLength(const WCHAR* face) {
  size_t n = 0;
  while (n < LF_FACESIZE - 1 && face[n]) ++n;
  return n;
}

}  // namespace

// ---- Start-up ----

int LoadSettings() {
  LoadFont(FontKey, &g_settings.displayFont);
  LoadGeneralSettings();
  LoadWordWrap();
  LoadRecentList();
  LoadInputMethod();
  RebuildRecentMenu();
  UpdateTitle();
  return 0;
}

// ---- General ----

int LoadGeneralSettings() {
  HKEY key = OpenSettingsKey();
  if (!key) return -1;
  g_settings.showTitleTextInfo = ReadIntOr(key, TEXT("ShowTitleTextInfo"), 0);
  g_settings.showTitleName = ReadIntOr(key, TEXT("ShowTitleName"), 1);
  g_settings.storageCardIsDefault = ReadIntOr(key, TEXT("StorageCard"), 1) != 0;
  g_settings.leftMarginSize = ReadIntOr(key, TEXT("LeftMarginSize"), 2);
  RegCloseKey(key);
  return 0;
}

int SaveGeneralSettings() {
  HKEY key = OpenSettingsKey();
  if (!key) return -1;
  WriteDword(key, TEXT("ShowTitleTextInfo"), static_cast<DWORD>(g_settings.showTitleTextInfo));
  WriteDword(key, TEXT("ShowTitleName"), static_cast<DWORD>(g_settings.showTitleName));
  WriteDword(key, TEXT("StorageCard"), g_settings.storageCardIsDefault ? 1 : 0);
  WriteDword(key, TEXT("LeftMarginSize"), static_cast<DWORD>(g_settings.leftMarginSize));
  RegCloseKey(key);
  return 0;
}

int LoadWordWrap() { return LoadOne(TEXT("Wrap"), &g_settings.wordWrap, 1); }
int SaveWordWrap() { return SaveOne(TEXT("Wrap"), g_settings.wordWrap); }
int LoadInputMethod() { return LoadOne(TEXT("DefaultInputMethod"), &g_settings.defaultInputMethod, 0); }
int SaveInputMethod() { return SaveOne(TEXT("DefaultInputMethod"), g_settings.defaultInputMethod); }

// ---- Font ----

int LoadFont(LPCWSTR keyPath, LOGFONTW* font) {
  if (!keyPath || !font) return 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, 0, &key) != ERROR_SUCCESS) return 0;

  // The face name is read aside and taken only when it fits the field with its terminator; data of
  // 64 bytes without a terminator would leave the field unterminated and is treated as too long.
  WCHAR face[LF_FACESIZE] = {};
  DWORD size = sizeof face;
  if (RegQueryValueExW(key, TEXT("Typeface"), nullptr, nullptr, reinterpret_cast<BYTE*>(face), &size) ==
      ERROR_SUCCESS) {
    const size_t units = size / sizeof(WCHAR);
    size_t length = 0;
    while (length < units && face[length]) ++length;
    if (length < LF_FACESIZE) {
      for (size_t i = 0; i < length; ++i) font->lfFaceName[i] = face[i];
      font->lfFaceName[length] = 0;
    }
  }

  DWORD value = 0;
  const bool haveHeight = ReadDword(key, TEXT("Height"), &value);
  if (haveHeight) font->lfHeight = static_cast<LONG>(value);
  if (ReadDword(key, TEXT("Weight"), &value)) font->lfWeight = static_cast<LONG>(value);
  if (ReadDword(key, TEXT("Italic"), &value)) font->lfItalic = static_cast<BYTE>(value);
  if (ReadDword(key, TEXT("Underline"), &value)) font->lfUnderline = static_cast<BYTE>(value);
  if (ReadDword(key, TEXT("ClearType"), &value)) font->lfQuality = static_cast<BYTE>(value);

  // Without a height the stored font is incomplete: the built-in one replaces all of it.
  if (!haveHeight) DefaultFont(font);

  RegCloseKey(key);
  return 1;
}

int SaveFont(LPCWSTR keyPath, const LOGFONTW* font) {
  if (!keyPath || !font) return 0;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, 0, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return 0;

  // Written from a terminated copy, so a face name that fills the whole field is cut to what a later
  // load can take back, instead of running past the record.
  WCHAR face[LF_FACESIZE] = {};
  const size_t length = FaceNameLength(font->lfFaceName);
  for (size_t i = 0; i < length; ++i) face[i] = font->lfFaceName[i];
  RegSetValueExW(key, TEXT("Typeface"), 0, REG_SZ, reinterpret_cast<const BYTE*>(face),
                 static_cast<DWORD>((length + 1) * sizeof(WCHAR)));

  WriteDword(key, TEXT("Height"), static_cast<DWORD>(font->lfHeight));
  WriteDword(key, TEXT("Weight"), static_cast<DWORD>(font->lfWeight));
  WriteDword(key, TEXT("Italic"), font->lfItalic);
  WriteDword(key, TEXT("Underline"), font->lfUnderline);
  WriteDword(key, TEXT("ClearType"), font->lfQuality);
  RegCloseKey(key);
  return 1;
}

int DefaultFont(LOGFONTW* font) {
  if (!font) return 1;
  *font = LOGFONTW{};
  ProbeDevice();
  const int points = g_deviceFlags.platformIsPocketPC ? 8 : 11;
  HDC hdc = GetDC(nullptr);
  const int dpi = GetDeviceCaps(hdc, LOGPIXELSY);
  ReleaseDC(nullptr, hdc);
  // Integer division truncates toward zero, as the height rule wants (96 dpi, 11 points: -14).
  font->lfHeight = -(dpi * points / 72);
  font->lfWeight = FW_SEMIBOLD;
  font->lfQuality = CLEARTYPE_COMPAT_QUALITY;
  return 1;
}
