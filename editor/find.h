// Find and Find Next: the search state, the "Find Next" dialog (resource 1700) and the search itself.
// The main window turns the results into left-key modes; nothing here touches the soft-key bar.
#pragma once
#include "windows.h"
#include "mystring.h"

// Units of the dialog's text buffer, terminator included.
constexpr size_t kFindTextUnits = 260;

struct SearchState {
  CMyString findText;       // the last text searched for
  BOOLEAN matchCase = FALSE;  // compare letters exactly; otherwise both sides are lowered first
  int direction = 0;        // 0 Down, 1 Up, 2 From Beginning (used once, then Down)
  // The find text exactly as typed. findText keeps it as 8-bit ANSI text, which has no room for
  // letters outside the code page; the search uses this copy while findText still holds its ANSI
  // form, so a Greek or Cyrillic word is not searched for as question marks.
  WCHAR findWide[kFindTextUnits] = {};
};
extern SearchState g_search;

// Sets the find text (both forms), cut to kFindTextUnits - 1 units.
void SetFindText(const WCHAR* text);

// Runs dialog 1700 on the request (hInstance 0: the program's module). True when it ended with Find.
BOOL ShowFindDialog(FINDREPLACEW* request);
// Searches the editor text from the selection (its end when fromSelectionEnd) in the stored direction
// and selects the match: 0 found, -1 not found (also for an empty text), -2 out of memory, -3 empty
// find text. Every failure has been shown to the user.
int RunFind(BOOL fromSelectionEnd);
// The Find command: the dialog, then RunFind(false). 1 when the dialog was cancelled (nothing
// changed), else RunFind's result.
int FindCommand();
// The Find Next command: RunFind(true).
int FindNextCommand();
