// Reading and writing text documents in the encodings of TextEncoding.
#pragma once
#include "windows.h"
#include "appstate.h"

// Reads the whole file, detects its encoding (or converts a ".pwi" note), records the encoding in
// g_document and inserts the text into g_hwndEditor after its selection. 1 when the text was
// inserted, 0 after a failure already shown to the user.
DWORD LoadTextFile(LPCWSTR path);
// The encoding announced by the first bytes (values 0..5); bytes past size never match.
TextEncoding DetectByteOrderMark(const BYTE* buffer, DWORD size);
// Exchanges buffer[i] and buffer[i + 1] for i = 0, 2, 4, … while i < count; with an odd count the
// last exchange touches buffer[count], which the caller must own.
void SwapBytePairs(BYTE* buffer, DWORD count);
// The open-failure message box, titled as given.
void ReportOpenFailure(LPCWSTR title);

// Writes the editor control's text to g_document.path in g_document.encoding. 0 when written, 1 when
// writing failed, -1 when the file could not be created (both already shown to the user).
int SaveTextFile();
