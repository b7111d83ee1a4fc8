// Process-wide handles and the document record.
#include "appstate.h"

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

// The names are ASCII: only ASCII letters fold, whatever the host's locale would do with others.
bool SameNameIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
    char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (x != y) return false;
    if (!x) return true;
  }
}
}  // namespace

const char* TextEncodingName(TextEncoding encoding) {
  return static_cast<DWORD>(encoding) < kEncodingCount ? kEncodingNames[encoding] : "Unknown";
}

bool ParseTextEncoding(const char* name, TextEncoding* out) {
  if (!name || !out) return false;
  for (DWORD i = 0; i < kEncodingCount; ++i) {
    if (SameNameIgnoringCase(name, kEncodingNames[i])) {
      *out = static_cast<TextEncoding>(i);
      return true;
    }
  }
  return false;
}
