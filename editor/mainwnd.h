// The main window: its procedure, the command table, the title and the left soft key's modes.
#pragma once
#include "windows.h"

// The window class and the single-instance mutex share this name.
inline constexpr WCHAR MainClassName[] = TEXT("Tarsil Quillet Mobile");

// What the left soft key (command 40001) does, and the label it shows.
enum LeftKeyMode : int {
  LeftKeyOpen = 0,      // "Open": command 40008
  LeftKeySave = 1,      // "Save": command 40009
  LeftKeySaveAs = 2,    // "Save As": command 40010
  LeftKeyFindNext = 3,  // "Find Next": command 40029
  LeftKeyEdit = 4,      // "Edit": command 32839, the Edit pop-up
};

extern HWND g_hwndMenuBar;  // the main soft-key bar (resource 101)
extern LeftKeyMode g_leftKeyMode;

// Sets the mode and relabels the left soft key.
void SetLeftKeyMode(LeftKeyMode mode);
// Save when the document has a path, else Save As.
void SetSaveLeftKeyMode();
// Relabels the bar's button whose command is `command`. True when the button exists.
bool SetBarButtonText(int command, LPCWSTR text);
// The pop-up behind the "Menu" soft key (command 506), or null.
HMENU MainMenuPopup();

LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Fits `window` to the area the input panel leaves: 1 when it was resized.
int FollowInputPanel(HWND window, WPARAM wParam, LPARAM lParam);
// Replaces the editor's selection by the time, a space and the long date of the system locale.
void InsertTimeDate();
