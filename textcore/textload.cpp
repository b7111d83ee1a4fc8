// Loading a text document: reading the file, detecting its encoding, inserting its text.
//
// Sections: helpers (the wait cursor, message boxes); DetectByteOrderMark and SwapBytePairs;
// ReportOpenFailure; streamed loading; LoadTextFile.
#include <limits.h>
#include <string.h>

#include <algorithm>

#include "pwi.h"
#include "textfile.h"
#include "waitcursor.h"

namespace {


// A LocalAlloc block released when it goes out of scope (or handed on with Take).
class LocalBlock {
 public:
  explicit LocalBlock(void* p = nullptr) : p_(p) {}
  ~LocalBlock() { Free(); }
  void Free() {
    if (p_) LocalFree(p_);
    p_ = nullptr;
  }
  void* get() const { return p_; }
  void Adopt(void* p) {
    Free();
    p_ = p;
  }
  void* Take() {
    void* p = p_;
    p_ = nullptr;
    return p;
  }
  LocalBlock(const LocalBlock&) = delete;
  LocalBlock& operator=(const LocalBlock&) = delete;

 private:
  void* p_;
};

void ShowMemoryError() {
  MessageBoxW(g_hwndMain, TEXT("There is not enough memory to open the file."), TEXT("Memory Error"),
              MB_OK | MB_ICONHAND);
}

bool EndsWithPwi(LPCWSTR path) {
  size_t n = 0;
  while (path[n]) ++n;
  if (n <= 4) return false;
  // Exactly ".pwi": an upper-case name is opened as ordinary text.
  return path[n - 4] == u'.' && path[n - 3] == u'p' && path[n - 2] == u'w' && path[n - 1] == u'i';
}

// The padding after the file's bytes: zero bytes so that the data always ends in a zero byte and in a
// zero 16-bit unit, even when the length is odd and after the pair swap of big-endian text.
const DWORD kTail = 4;

}  // namespace

// ---- DetectByteOrderMark and SwapBytePairs ----------------------------------------------------------------
TextEncoding DetectByteOrderMark(const BYTE* b, DWORD size) {
  if (!b) return Ansi;
  if (size >= 4 && b[0] == 0x00 && b[1] == 0x00 && b[2] == 0xFE && b[3] == 0xFF) return Utf32Be;
  if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return Utf8;
  if (size >= 4 && b[0] == 0xFE && b[1] == 0xFF && b[2] == 0x00 && b[3] == 0x00) return Utf16BeZeroStart;
  if (size >= 2 && b[0] == 0xFE && b[1] == 0xFF) return Utf16Be;
  if (size >= 2 && b[0] == 0xFF && b[1] == 0xFE) return Utf16Le;
  return Ansi;
}

void SwapBytePairs(BYTE* buffer, DWORD count) {
  if (!buffer) return;
  for (DWORD i = 0; i < count; i += 2) {
    BYTE t = buffer[i];
    buffer[i] = buffer[i + 1];
    buffer[i + 1] = t;
  }
}

// ---- ReportOpenFailure ----------------------------------------------------------------------------------
void ReportOpenFailure(LPCWSTR title) {
  LPCWSTR text = GetLastError() == 0xFFFFFFFF ? TEXT("Unable to open the file.\r\nInvalid handle returned.")
                                              : TEXT("Unable to open the file.\r\nUnspecified error.");
  MessageBoxW(g_hwndMain, text, title, MB_OK | MB_ICONHAND);
}

// ---- Streamed loading -----------------------------------------------------------------------------------
// ANSI (a single-byte code page) and UTF-8 text is read and converted a piece at a time into two
// reused buffers and inserted piece by piece, so a large document costs about its text in the control
// and nothing more: no file-sized buffer, no text-sized copy, and each byte counted once. The result is
// the one whole-file conversion gives: a UTF-8 sequence cut by a piece's end waits for the next piece,
// and the first zero byte ends the text.
namespace {

constexpr DWORD kPiece = 1u << 20;

// How many bytes at the end of a UTF-8 piece begin a sequence that the piece does not finish.
DWORD IncompleteUtf8Tail(const BYTE* b, DWORD n) {
  for (DWORD back = 1; back <= 4 && back <= n; ++back) {
    BYTE c = b[n - back];
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: the lead is further back
    DWORD need = c >= 0xF0 && c <= 0xF7 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

bool Streamable(TextEncoding e) { return e == Utf8 || (e == Ansi && GetACP() == 1252); }

size_t EditorLength() { return static_cast<size_t>(SendMessageW(g_hwndEditor, WM_GETTEXTLENGTH, 0, 0)); }

// Takes out what a failed load inserted, so the editor keeps the text it had.
void TakeBack(DWORD from) {
  DWORD start = 0, end = 0;
  SendMessageW(g_hwndEditor, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  if (end <= from) return;
  SendMessageW(g_hwndEditor, EM_SETSEL, from, end);
  SendMessageW(g_hwndEditor, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(TEXT("")));
}

DWORD LoadStreamed(HANDLE file, DWORD size, TextEncoding encoding) {
  LocalBlock bytesBlock(LocalAlloc(LMEM_FIXED, kPiece + kTail));
  if (!bytesBlock.get()) {
    CloseHandle(file);
    ShowMemoryError();
    return 0;
  }
  WaitCursor cursor;
  LocalBlock unitsBlock(LocalAlloc(LMEM_FIXED, (static_cast<SIZE_T>(kPiece) + kTail) * sizeof(WCHAR)));
  if (!unitsBlock.get()) {
    CloseHandle(file);
    cursor.Restore();
    ShowMemoryError();
    return 0;
  }
  BYTE* bytes = static_cast<BYTE*>(bytesBlock.get());
  WCHAR* units = static_cast<WCHAR*>(unitsBlock.get());
  UINT codePage = encoding == Utf8 ? CP_UTF8 : CP_ACP;

  DWORD start = 0, end = 0;
  SendMessageW(g_hwndEditor, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  SendMessageW(g_hwndEditor, EM_SETSEL, end, end);
  DWORD from = end;
  DWORD total = 0, carry = 0, skip = encoding == Utf8 ? 3 : 0;
  bool ended = false, empty = true;
  while (!ended) {
    DWORD got = 0;
    BOOL ok = ReadFile(file, bytes + carry, kPiece - carry, &got, nullptr);
    if (!ok || (got == 0 && total != size)) {
      CloseHandle(file);
      TakeBack(from);
      cursor.Restore();
      ReportOpenFailure(TEXT("Read File Error"));
      return 0;
    }
    total += got;
    DWORD n = carry + got;
    bool last = got == 0 || total >= size;
    const BYTE* data = bytes + skip;
    n -= std::min(n, skip);
    skip = 0;
    if (const void* zero = memchr(data, 0, n)) {
      n = static_cast<DWORD>(static_cast<const BYTE*>(zero) - data);
      ended = true;
    }
    DWORD keep = (encoding == Utf8 && !ended && !last) ? n - IncompleteUtf8Tail(data, n) : n;
    int count = keep ? MultiByteToWideChar(codePage, 0, reinterpret_cast<LPCSTR>(data), static_cast<int>(keep),
                                           units, static_cast<int>(kPiece + kTail - 1))
                     : 0;
    if (count > 0) {
      units[count] = 0;
      size_t before = EditorLength();
      SendMessageW(g_hwndEditor, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(units));
      empty = false;
      size_t grew = EditorLength() - before;
      if (grew < static_cast<size_t>(count)) {
        // Cut by the control's limit (the load succeeds with what fits), or out of memory.
        if (EditorLength() >= static_cast<size_t>(SendMessageW(g_hwndEditor, EM_GETLIMITTEXT, 0, 0))) break;
        CloseHandle(file);
        TakeBack(from);
        cursor.Restore();
        ShowMemoryError();
        return 0;
      }
    }
    carry = n - keep;
    if (carry) memmove(bytes, data + keep, carry);
    if (last) ended = true;
  }
  CloseHandle(file);
  // Even an empty text is inserted, as the whole-file load does: it replaces nothing but is a change.
  if (empty) SendMessageW(g_hwndEditor, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(TEXT("")));
  return 1;
}

}  // namespace

// ---- LoadTextFile ---------------------------------------------------------------------------------------
DWORD LoadTextFile(LPCWSTR path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ReportOpenFailure(TEXT("Open File Error"));
    return 0;
  }
  DWORD size = GetFileSize(file, nullptr);
  if (size == INVALID_FILE_SIZE) {
    CloseHandle(file);
    ReportOpenFailure(TEXT("Read Information Error"));
    return 0;
  }
  // The first bytes decide whether a note is an ink note and whether the text can be read a piece at
  // a time.
  BYTE head[4] = {};
  DWORD headRead = 0;
  if (!ReadFile(file, head, size < 4 ? size : 4, &headRead, nullptr) ||
      SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    CloseHandle(file);
    ReportOpenFailure(TEXT("Read File Error"));
    return 0;
  }
  TextEncoding first = DetectByteOrderMark(head, headRead);
  // A ".pwi" file that starts with a byte-order mark cannot be an ink note (whose mark is "{\pwi"): it is
  // a note stored as text, by this editor's Save or by the sync provider's conversion, and is read by
  // its mark like any text file. Given to the converter, its bytes would be taken as ANSI up to the
  // first zero, and the next Save would cut the note to that.
  const bool note = EndsWithPwi(path) && first == Ansi;
  const bool wideNote = EndsWithPwi(path) && first == Utf16Le;
  if (!note && Streamable(first)) {
    g_document.encoding = first;
    return LoadStreamed(file, size, first);
  }
  // Text is handed on with 32-bit signed counts; a larger file cannot be represented and is treated
  // like one that does not fit in memory.
  LocalBlock fileBuffer(size <= static_cast<DWORD>(INT_MAX) - 2 * kTail
                            ? LocalAlloc(LMEM_FIXED, static_cast<SIZE_T>(size) + kTail)
                            : nullptr);
  if (!fileBuffer.get()) {
    CloseHandle(file);
    ShowMemoryError();
    return 0;
  }
  BYTE* bytes = static_cast<BYTE*>(fileBuffer.get());
  WaitCursor cursor;

  DWORD read = 0;
  BOOL ok = ReadFile(file, bytes, size, &read, nullptr);
  CloseHandle(file);
  memset(bytes + size, 0, kTail);
  if (!ok || read != size) {
    fileBuffer.Free();
    cursor.Restore();
    ReportOpenFailure(TEXT("Read File Error"));
    return 0;
  }

  TextEncoding encoding = DetectByteOrderMark(bytes, size);
  // A UTF-16LE note stays a note: its Save writes the same FF FE and 16-bit units back.
  g_document.encoding = wideNote ? PwiNoteWide : encoding;

  LocalBlock converted;
  const WCHAR* text = nullptr;
  if (note) {
    int n = ConvertPwi2Txt(bytes, static_cast<int>(size), nullptr);
    if (n > 0) {
      LocalBlock units(n < INT_MAX / 2 - 1 ? LocalAlloc(LMEM_FIXED, (static_cast<SIZE_T>(n) + 1) * sizeof(WCHAR))
                                           : nullptr);
      WCHAR* out = static_cast<WCHAR*>(units.get());
      int m = out ? ConvertPwi2Txt(bytes, static_cast<int>(size), out) : 0;
      if (m > 0) {
        // Only what the converter wrote, up to the first zero unit, is shown and so tested: its
        // count may run one past the units it wrote.
        int shown = 0;
        while (shown < m && out[shown]) ++shown;
        BOOL usedDefault = FALSE;
        if (shown > 0) WideCharToMultiByte(CP_ACP, 0, out, shown, nullptr, 0, nullptr, &usedDefault);
        encoding = usedDefault ? PwiNoteWide : PwiNoteAnsi;
        g_document.encoding = encoding;
        fileBuffer.Free();
        converted.Adopt(units.Take());
        text = out;
      }
    }
  }

  switch (encoding) {
    case Ansi:
    case Utf8: {
      UINT codePage = encoding == Utf8 ? CP_UTF8 : CP_ACP;
      const char* source = reinterpret_cast<const char*>(bytes) + (encoding == Utf8 ? 3 : 0);
      // No code page gives more 16-bit units than it has bytes, so the bytes after the mark (and the
      // terminator) bound the text: one conversion pass instead of a counting pass and a filling one.
      int n = static_cast<int>(size) - (encoding == Utf8 ? 3 : 0) + 1;
      WCHAR* out = n < INT_MAX / 2 - 1
                       ? static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (static_cast<SIZE_T>(n) + 1) * sizeof(WCHAR)))
                       : nullptr;
      if (!out) {
        fileBuffer.Free();
        cursor.Restore();
        ShowMemoryError();
        return 0;
      }
      if (MultiByteToWideChar(codePage, 0, source, -1, out, n) < 1) out[0] = 0;
      out[n] = 0;
      fileBuffer.Free();
      converted.Adopt(out);
      text = out;
      break;
    }
    case Utf16Be:
      SwapBytePairs(bytes, size);
      [[fallthrough]];
    case Utf16Le:
      text = reinterpret_cast<const WCHAR*>(bytes + 2);
      break;
    case PwiNoteWide:
    case PwiNoteAnsi:
      break;  // the converter's output, set above
    default:  // Utf32Be, Utf16BeZeroStart: recorded, but not readable
      fileBuffer.Free();
      cursor.Restore();
      MessageBoxW(g_hwndMain, TEXT("Unsupported Encoding."), TEXT("Load Error"), MB_OK | MB_ICONHAND);
      return 0;
  }

  DWORD start = 0, end = 0;
  SendMessageW(g_hwndEditor, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  SendMessageW(g_hwndEditor, EM_SETSEL, end, end);
  SendMessageW(g_hwndEditor, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  return 1;
}
