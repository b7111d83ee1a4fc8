// Saving a text document in its recorded encoding.
//
// Sections: helpers (cursor, buffers, the temporary file); the bytes of each encoding; SaveTextFile.
//
// The document is never truncated in place: the new content goes to a hidden temporary file in the
// same folder, is flushed, and only then replaces the document in one move. A failed write, a full
// disk or a crash therefore leaves the previous file as it was.
#include <limits.h>
#include <string.h>

#include "editor_hooks.h"
#include "textfile.h"
#include "waitcursor.h"

namespace {

// ---- Helpers ------------------------------------------------------------------------------------------

void* Allocate(long long bytes) {
  if (bytes <= 0 || bytes > INT_MAX) return nullptr;
  return LocalAlloc(LMEM_FIXED, static_cast<SIZE_T>(bytes));
}

void Release(void* p) {
  if (p) LocalFree(p);
}

// The temporary file: a hidden name in the document's folder, so the move that puts it in place never
// crosses a volume. The first choice is ".name~"; when a file of that name exists (a leftover of a cut-off
// save, or anybody's file that happens to be called so) it is left alone and ".name.1~", ".name.2~" …
// are tried. Every candidate begins with a dot and ends in "~", which the sync provider's monitor knows
// as a save's temporary and so does not take for a removed note.
const int kTemporaryTries = 100;

// The candidate of the given try (0 to kTemporaryTries - 1), or null when the path is too long or there
// is no memory.
WCHAR* TemporaryNameFor(const WCHAR* path, int attempt) {
  if (!path) return nullptr;
  size_t n = 0, slash = 0;
  bool hasSlash = false;
  for (; path[n]; ++n)
    if (path[n] == u'\\') slash = n, hasSlash = true;
  size_t nameStart = hasSlash ? slash + 1 : 0;
  if (n > MAX_PATH * 4) return nullptr;
  WCHAR digits[8];
  size_t digitCount = 0;
  for (int k = attempt; k > 0; k /= 10) digits[digitCount++] = static_cast<WCHAR>(u'0' + k % 10);
  // The dot, the name, "." and the digits when numbered, "~" and the terminator.
  size_t size = n + (digitCount ? digitCount + 1 : 0) + 3;
  WCHAR* temp = static_cast<WCHAR*>(Allocate(static_cast<long long>(size) * sizeof(WCHAR)));
  if (!temp) return nullptr;
  memcpy(temp, path, nameStart * sizeof(WCHAR));
  WCHAR* out = temp + nameStart;
  *out++ = u'.';
  memcpy(out, path + nameStart, (n - nameStart) * sizeof(WCHAR));
  out += n - nameStart;
  if (digitCount) {
    *out++ = u'.';
    while (digitCount) *out++ = digits[--digitCount];
  }
  *out++ = u'~';
  *out = 0;
  return temp;
}

// Creates a temporary of this save's own: CREATE_NEW never opens or replaces an existing file. On
// success *name holds the temporary's name (the caller releases it).
HANDLE CreateTemporary(const WCHAR* path, WCHAR** name) {
  *name = nullptr;
  for (int attempt = 0; attempt < kTemporaryTries; ++attempt) {
    WCHAR* temp = TemporaryNameFor(path, attempt);
    if (!temp) return INVALID_HANDLE_VALUE;
    HANDLE h = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_FLAG_WRITE_THROUGH | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      *name = temp;
      return h;
    }
    DWORD err = GetLastError();
    Release(temp);
    // Only a taken name is worth another try; any other refusal would refuse the next name too.
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

bool WriteAll(HANDLE file, const void* data, DWORD count) {
  if (count == 0) return true;
  DWORD written = 0;
  return WriteFile(file, data, count, &written, nullptr) && written == count;
}

void ShowCreateError() {
  MessageBoxW(g_hwndMain, TEXT("Unable to create file."), TEXT("File Create Error"), MB_OK | MB_ICONHAND);
}

void ShowWriteError() {
  MessageBoxW(g_hwndMain, TEXT("Unable to write to file."), TEXT("File Write Error"), MB_OK | MB_ICONHAND);
}

// ---- The bytes of each encoding ------------------------------------------------------------------------
enum class Outcome { Written, Failed, AskedUtf8 };

// Converts text (length units and its terminator) to 8-bit text in codePage behind `prefix` bytes of
// mark, and writes it. With ask set, a character the code page lacks first raises the UTF-8 question.
Outcome WriteNarrow(HANDLE file, WCHAR*& text, int length, UINT codePage, const BYTE* mark, int markSize,
                    bool ask, WaitCursor& cursor) {
  BOOL usedDefault = FALSE;
  LPBOOL usedDefaultOut = codePage == CP_UTF8 ? nullptr : &usedDefault;
  int bytes = WideCharToMultiByte(codePage, 0, text, length + 1, nullptr, 0, nullptr, usedDefaultOut);
  if (bytes < 1) return Outcome::Failed;
  if (ask && usedDefault) {
    cursor.Restore();
    int answer = MessageBoxW(g_hwndMain,
                             TEXT("Some characters may be lost if not encoded. Would you like to encode with "
                                  "UTF-8?\r\n\r\nSelect YES for UTF-8.\r\nSelect NO for ANSI."),
                             TEXT("Encoding"), MB_YESNO | MB_ICONQUESTION);
    if (answer == IDYES) return Outcome::AskedUtf8;
    cursor.Show();
  }
  long long total = static_cast<long long>(bytes) + markSize;
  BYTE* out = static_cast<BYTE*>(Allocate(total + 1));
  if (!out) return Outcome::Failed;
  if (markSize > 0) memcpy(out, mark, static_cast<size_t>(markSize));
  int done = WideCharToMultiByte(codePage, 0, text, length + 1, reinterpret_cast<char*>(out + markSize), bytes,
                                 nullptr, nullptr);
  Release(text);
  text = nullptr;
  bool ok = done == bytes && WriteAll(file, out, static_cast<DWORD>(total));
  Release(out);
  return ok ? Outcome::Written : Outcome::Failed;
}

Outcome WriteEncoded(HANDLE file, TextEncoding encoding, WCHAR*& text, int length, WaitCursor& cursor) {
  static const BYTE kUtf8Mark[] = {0xEF, 0xBB, 0xBF};
  static const BYTE kBeMark[] = {0xFE, 0xFF};
  static const BYTE kLeMark[] = {0xFF, 0xFE};
  DWORD unitBytes = static_cast<DWORD>(length + 1) * 2;  // the text and its terminator
  switch (encoding) {
    case Ansi:
      return WriteNarrow(file, text, length, CP_ACP, nullptr, 0, true, cursor);
    case PwiNoteAnsi:
      return WriteNarrow(file, text, length, CP_ACP, nullptr, 0, false, cursor);
    case Utf8:
      return WriteNarrow(file, text, length, CP_UTF8, kUtf8Mark, 3, false, cursor);
    case Utf16Be:
      // The mark's write is checked like the text's: a file without its mark would read back wrong.
      if (!WriteAll(file, kBeMark, 2)) return Outcome::Failed;
      SwapBytePairs(reinterpret_cast<BYTE*>(text), unitBytes);
      return WriteAll(file, text, unitBytes) ? Outcome::Written : Outcome::Failed;
    case Utf16Le:
      if (!WriteAll(file, kLeMark, 2)) return Outcome::Failed;
      return WriteAll(file, text, unitBytes) ? Outcome::Written : Outcome::Failed;
    case PwiNoteWide:
      // A note that needs 16 bits is stored as the sync provider stores one it converted: FF FE and the
      // units, no terminator. The mark is what lets the load read it back as 16-bit text; bare units
      // would be taken for ANSI and cut at the first zero byte.
      if (!WriteAll(file, kLeMark, 2)) return Outcome::Failed;
      return WriteAll(file, text, static_cast<DWORD>(length) * 2) ? Outcome::Written : Outcome::Failed;
    default:  // encodings left by a load that could not read the file: bare units
      return WriteAll(file, text, static_cast<DWORD>(length) * 2) ? Outcome::Written : Outcome::Failed;
  }
}

}  // namespace

// ---- SaveTextFile ---------------------------------------------------------------------------------------
int SaveTextFile() {
  for (;;) {
    const WCHAR* path = g_document.path.GetWide();
    // The document itself must be writable, as creating it over the old one would require: a read-only
    // file, a missing folder or another holder without write sharing refuse the save here. A document
    // that does not exist yet is a new one.
    HANDLE probe = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_WRITE_THROUGH | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE && (!path || GetLastError() != ERROR_FILE_NOT_FOUND)) {
      ShowCreateError();
      return -1;
    }
    WCHAR* temp = nullptr;
    HANDLE file = CreateTemporary(path, &temp);
    if (file == INVALID_HANDLE_VALUE) {
      if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
      ShowCreateError();
      return -1;
    }

    WaitCursor cursor;
    // Ends a failed attempt: the temporary file goes, the document stays as it was.
    auto fail = [&](WCHAR* text) {
      Release(text);
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
      DeleteFileW(temp);
      Release(temp);
      if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
      cursor.Restore();
      ShowWriteError();
      return 1;
    };

    LRESULT got = SendMessageW(g_hwndEditor, WM_GETTEXTLENGTH, 0, 0);
    int length = got > 0 && got < INT_MAX / 2 - 2 ? static_cast<int>(got) : 0;
    WCHAR* text = static_cast<WCHAR*>(Allocate((static_cast<long long>(length) + 1) * sizeof(WCHAR)));
    if (!text) return fail(nullptr);
    SendMessageW(g_hwndEditor, WM_GETTEXT, static_cast<WPARAM>(length + 1), reinterpret_cast<LPARAM>(text));
    text[length] = 0;

    Outcome outcome = WriteEncoded(file, g_document.encoding, text, length, cursor);
    if (outcome == Outcome::AskedUtf8) {
      // Yes to UTF-8: this attempt is discarded and the save starts over in the new encoding.
      g_document.encoding = Utf8;
      Release(text);
      CloseHandle(file);
      DeleteFileW(temp);
      Release(temp);
      if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
      continue;
    }
    if (outcome == Outcome::Failed) return fail(text);
    Release(text);
    text = nullptr;

    if (!FlushFileBuffers(file)) return fail(nullptr);
    BOOL closed = CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
    if (!closed) return fail(nullptr);
    if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
    probe = INVALID_HANDLE_VALUE;
    // The move keeps the document's permissions and, for a symbolic link, replaces the link's target.
    if (!MoveFileExW(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return fail(nullptr);
    Release(temp);

    SendMessageW(g_hwndEditor, EM_SETMODIFY, FALSE, 0);
    PushRecent(g_document.path.AfterLast('\\'), g_document.path, 0);
    g_document.hasPath = TRUE;
    UpdateTitle();
    return 0;
  }
}
