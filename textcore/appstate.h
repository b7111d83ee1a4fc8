// Process-wide handles and the open document's record, shared by the text core and the editor.
#pragma once
#include "windows.h"
#include "mystring.h"

// How the open document's bytes encode its text: detected on loading, obeyed on saving.
enum TextEncoding : DWORD {
  Ansi = 0,
  Utf8 = 1,
  Utf16Be = 2,
  Utf16Le = 3,
  Utf32Be = 4,
  Utf16BeZeroStart = 5,
  PwiNoteWide = 6,
  PwiNoteAnsi = 7,
};

// "Ansi", "Utf8", … for values 0..7; "Unknown" for anything else.
const char* TextEncodingName(TextEncoding encoding);
// The value of one of the names above (case ignored). False, with *out untouched, for any other text.
bool ParseTextEncoding(const char* name, TextEncoding* out);

struct DocumentState {
  CMyString& path;          // full path of the document (the program-wide DocumentPath)
  CMyString& lastLocation;  // the program-wide LastLocation
  BOOL hasPath;             // the document has been saved or opened under its path
  TextEncoding encoding;    // every new document starts as an Outlook note
  int untitledCounter;      // number given to the next untitled document
};

extern HINSTANCE g_hInstance;
extern HWND g_hwndMain;    // owner of every message box of the text core
extern HWND g_hwndEditor;  // the editor control
extern DocumentState g_document;
