// Context help: the help page beside the program, opened at the anchor of a screen's topic.
#pragma once
#include "windows.h"

// Opens the help page at the anchor named by string `topic` (101 main, 122 properties, 1700 find …).
// The window is not used.
void ShowHelp(HWND window, UINT topic);
// Starts the browser on `parameter`: the result of ShellExecuteEx.
BOOL OpenInBrowser(LPCWSTR parameter);
// On a Smartphone, appends "Help" (45006) to the menu behind the soft key whose command is `command` on
// the window's menu bar. True when the item was added.
BOOL AddHelpMenuItem(HWND window, UINT command);
