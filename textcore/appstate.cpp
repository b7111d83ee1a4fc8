// Process-wide handles and the document record.
#include "appstate.h"

#include <strings.h>

HINSTANCE g_hInstance = nullptr;
HWND g_hwndMain = nullptr;
HWND g_hwndEditor = nullptr;

// Only references to the program-wide strings: binding them needs no constructor, so this record is
// ready before any of those strings is built, whatever order the files are initialised in.
DocumentState g_document = {DocumentPath, LastLocation, FALSE, PwiNoteAnsi, 1};

namespace {
const char* const kEncodingNames[] = {"Ansi",    "Utf8",
                                      "Utf16Be", "Utf16Le",
                                      "Utf32Be", "Utf16BeZeroStart",
                                      "PwiNoteWide", "PwiNoteAnsi"};
const DWORD kEncodingCount = sizeof kEncodingNames / sizeof kEncodingNames[0];
}  // namespace

const char* TextEncodingName(TextEncoding encoding) {
  return static_cast<DWORD>(encoding) < kEncodingCount ? kEncodingNames[encoding] : "Unknown";
}

bool ParseTextEncoding(const char* name, TextEncoding* out) {
  if (!name || !out) return false;
  for (DWORD i = 0; i < kEncodingCount; ++i) {
    if (strcasecmp(name, kEncodingNames[i]) == 0) {
      *out = static_cast<TextEncoding>(i);
      return true;
    }
  }
  return false;
}
