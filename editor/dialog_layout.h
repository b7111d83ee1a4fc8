// Soft-key bars and the layout of the editor's dialogs: full-screen pages with a two-key bar, soft-key
// relabelling, controls stretched to the screen width with bold labels, centring in the area the input
// panel leaves, and the Back key's routing.
#pragma once
#include "windows.h"

// Makes `dialog` a page of the shell (SHInitDialog with `flags`), gives it soft-key bar `barId` from
// `instance`, and when `overrideBack` is set has the bar report Back as WM_HOTKEY instead of closing the
// dialog. False when the bar cannot be created; the caller then ends the dialog.
bool InitFullScreenDialog(HWND dialog, HINSTANCE instance, UINT barId, DWORD flags, bool overrideBack);

// Dialog template `id` of `instance` as DialogBoxIndirectParamW takes it; null when it is missing.
LPCDLGTEMPLATEW LoadDialogTemplate(HINSTANCE instance, UINT id);

// Gives the button of `dialog`'s bar whose command is `currentCommand` the label string `stringId` and
// the command `newCommand`. Always true; a missing string leaves the label as LoadStringW leaves it.
bool SetSoftKeyLabel(HWND dialog, int newCommand, int currentCommand, UINT stringId);

// Stretches every child of `dialog` to the dialog's width (keeping its left edge and height) and, when
// `labelFont` is given, sets it on the static labels (id 0xFFFF). Safe to run on every WM_SIZE.
void FitDialogControls(HWND dialog, HFONT labelFont);

// A semibold copy of the system font; the caller deletes it.
HFONT CreateBoldFont();

// Moves `window`, keeping its size, to the middle of the screen area the input panel leaves visible.
// Returns 1.
int CentreInVisibleArea(HWND window);

// True when a WM_HOTKEY's lParam names the Back key.
bool IsBackKeyHotKey(LPARAM lParam);

// Back-key routing for a window procedure: a WM_HOTKEY for Back goes to the focused window (an edit
// control deletes the character before the caret; elsewhere the shell's default Back action applies).
// True when the message was Back and has been routed.
bool RouteBackKey(UINT message, WPARAM wParam, LPARAM lParam);
