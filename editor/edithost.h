// The editor control host: creating and re-creating the CAPEDIT control, the input-method names, and
// Mark mode (selection with the direction keys by a simulated Shift, and Control for WordMark).
#pragma once
#include "windows.h"

inline constexpr int EditorControlId = 4910;
inline constexpr int SipPrefControlId = 105;
inline constexpr int MarkLeaveCommand = 1690;  // leave Mark mode; also the Mark menu's "Mark" item
inline constexpr int MarkMenuCommand = 1693;   // show the Mark menu
inline constexpr WCHAR SharedKey[] = TEXT("Software\\Tarsil\\Shared\\1.0");

extern HWND g_hwndSipPref;  // the input-panel control on a touch-screen device, else null
extern BOOLEAN g_wordMark;  // Mark mode selects word by word
extern BOOLEAN g_boldMark;  // stored with WordMark; no other effect
extern BOOLEAN g_fullMenu;  // stored with WordMark; no other effect

// Creates the control (carrying text, font and modified flag over from the old one), toggling word
// wrap first when asked. 0, also after the failure message (which ends the program).
int CreateEditor(BOOL toggleWrap);

LPCWSTR InputMethodName(int value);
int InputMethodFromName(LPCWSTR name);
LPCWSTR InputMethodAtIndex(int position);

LRESULT MarkCommand(int code);
BOOL IsMarking(HWND window);
void SetMarking(BOOL on);
LRESULT CALLBACK MarkWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HMENU BuildMarkMenu(HWND window);
// The three Mark options under SharedKey: written after each WordMark toggle, read back at start-up
// (a missing value leaves its option as it is). 0, or -1 when the key cannot be opened.
int SaveMarkOptions();
int LoadMarkOptions();
