// The document commands: where documents live, New, Open, Save, Save As, Insert File's choice, and the
// two prompts about unsaved changes.
#pragma once
#include "windows.h"

// Inside WM_CREATE: makes sure My Documents\Notes exists and sets the last location to My Documents,
// or to the first storage card when that setting is on.
void SetUpDocumentLocation();
int NewDocument();
int OpenDocumentByPath();
int ChooseFileToOpen(LPWSTR buffer, int size, HWND owner, HINSTANCE instance);
BOOL ConfirmDiscard();
BOOL ConfirmSaveBeforeOpen();
void OpenCommand();
void SaveCommand();
void SaveAsCommand();
void InsertFileCommand();
// The type the Save As list preselects for an encoding (0 for none), and the encoding of a type.
DWORD SaveAsTypeOf(DWORD encoding);
