// The editor's preferences: the process-wide record, its registry layout under HKEY_CURRENT_USER
// and the load and save operations.
//
// Settings are read once at start-up (LoadSettings). Word wrap is written whenever the editor control
// is created, the font when the font dialog is accepted, everything else only by the Exit command.
#pragma once
#include "windows.h"

struct AppSettings {
  int defaultInputMethod;        // EM_SETINPUTMODE value: 0 multi-tap, 1 T9, 2 numbers, 3 text
  int showTitleName;             // 1: the title shows the document's name instead of the product's
  int showTitleTextInfo;         // 1: the title ends with the character count
  BOOLEAN storageCardIsDefault;  // the first storage card, not My Documents, is the default folder
  int wordWrap;                  // 1: the editor control wraps long lines
  int leftMarginSize;            // pixels between the main window's edge and the editor control
  LOGFONTW displayFont;          // the editor control's font; all zero gives the platform's default
};

// Before LoadSettings (and when the settings key cannot be opened) the record holds: input mode 3,
// name in the title, no character count, storage card default, no wrap, no margin, an all-zero font.
extern AppSettings g_settings;

// The font's key under HKEY_CURRENT_USER; the settings key is the program-wide SettingsKey string.
inline constexpr WCHAR FontKey[] = TEXT("Software\\Tarsil\\Quillet\\3.0\\Font");

// The start-up load: font, general settings, word wrap, recent list, input mode, recent menu, title.
int LoadSettings();

// Each returns 0, or -1 when the settings key cannot be opened or created (a load then leaves the
// record unchanged, a save the registry). A value that is missing or unreadable loads as its default.
int LoadGeneralSettings();
int SaveGeneralSettings();
int LoadWordWrap();
int SaveWordWrap();
int LoadInputMethod();
int SaveInputMethod();

// 1 when the key opened, 0 when it does not exist or cannot be opened (font untouched). Never
// creates the key. A key without a readable "Height" gives the built-in font of DefaultFont.
int LoadFont(LPCWSTR keyPath, LOGFONTW* font);
// 1 when the key was opened or created, 0 otherwise.
int SaveFont(LPCWSTR keyPath, const LOGFONTW* font);
// The built-in editor font: semi-bold, ClearType, 11 points (8 on a touch-screen device) at the
// screen's resolution. Returns 1.
int DefaultFont(LOGFONTW* font);
