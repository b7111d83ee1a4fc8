// The General Settings page (template 121) and the File Associations page (template 112).
#pragma once
#include "windows.h"

// General Settings: the default input method, the left margin and the three switches of AppSettings.
// Ends with 0 for Done (the record takes all five fields), 2 for Cancel (the record unchanged), -1 when
// its soft-key bar cannot be made. Nothing is written to the registry here.
INT_PTR CALLBACK GeneralSettingsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// File Associations: registers the editor as the program that opens one extension (up to eight
// characters). Ends with 0 after an association or an empty extension, 2 after Cancel or an error
// ("Registry write error N"), -1 when its soft-key bar cannot be made.
INT_PTR CALLBACK FileAssociationsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs dialog template `templateId` of the program with `procedure` over `owner`: the dialog's result,
// or -1 when the template is missing.
INT_PTR RunSettingsPage(HWND owner, UINT templateId, DLGPROC procedure);

// The Settings command: General Settings, then whatever it ended with, the editor control placed at the
// left margin and given the default input method, and the title refreshed.
void SettingsCommand(HWND mainWindow);
