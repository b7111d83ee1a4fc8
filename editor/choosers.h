// The file choosers behind Save As, Open and Insert File, and the File Properties screen.
#pragma once
#include "windows.h"

// Save As: the platform's GetSaveFileNameW on a touch-screen device, else the program's own "Save File
// As" dialog (resource 1800). True when the user confirmed: lpstrFile holds the new path and
// nFilterIndex the chosen type.
BOOL RunSaveFileDialog(OPENFILENAMEW* request);
// Open and Insert File: the platform's newer chooser (GetOpenFileNameEx) when the system has it, else
// GetOpenFileNameW on a touch-screen device or the list dialog (resource 1900). Non-zero when a file
// was chosen; lpstrFile holds its path.
BOOL RunOpenFileDialog(OPENFILENAMEW* request);
// The list dialog (resource 1900) that Open falls back to: the folders and files of one folder at a
// time. 1 when a file was chosen; lpstrFile holds its path.
BOOL RunOpenListDialog(OPENFILENAMEW* request);
// Splits a path into four buffers of MAX_PATH units: drive (up to the first ':'), folder (up to the
// last separator), name and extension (without its dot; a name starting with a dot has none).
void SplitPath(LPCWSTR path, LPWSTR drive, LPWSTR folder, LPWSTR name, LPWSTR extension);
// The File Properties screen (resource 122) over `owner`: the text's length, the file's name and folder.
void ShowFileProperties(HWND owner);
