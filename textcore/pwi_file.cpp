// The provider's in-place conversion of a received note into plain text.
#include <limits.h>
#include <string.h>

#include "provider_log.h"
#include "pwi.h"

namespace {

// Converts an open note to plain text through the same handle, holding the whole file in memory.
// The note is read in full, decoded once to count units and again to fill a buffer of that size,
// then encoded as ANSI or UTF-16LE. All decoding and encoding comes before the first write, so a
// failure up to then leaves the file's bytes untouched. The received bytes stay allocated until
// the write succeeds, because a failed write is answered by writing them back.
bool WriteAll(HANDLE file, const void* data, DWORD count) {
  if (count == 0) return true;
  DWORD written = 0;
  // A successful call that stored fewer bytes than asked also counts as failure.
  return WriteFile(file, data, count, &written, nullptr) && written == count;
}

// Writes bytes from the start of the file and cuts it there.
bool Rewrite(HANDLE file, const BYTE* mark, DWORD markSize, const void* data, DWORD size) {
  // SetEndOfFile cuts at the position the writes left, so it must come last: a 300-byte note that
  // becomes 4 bytes loses its other 296.
  return SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && WriteAll(file, mark, markSize) &&
         WriteAll(file, data, size) && SetEndOfFile(file);
}

}  // namespace

BOOL ConvertPwiFileInPlace(HANDLE file) {
  DWORD size = GetFileSize(file, nullptr);
  // Counts are signed 32-bit: a note that large cannot be converted and is left alone.
  if (size == INVALID_FILE_SIZE || size > static_cast<DWORD>(INT_MAX) - 16) {
    WriteLog(TEXT("Pellora:: ConvertPwi2Txt unable to read PWI file (Read %d of %d) Error# %d.\r\n"), 0,
             static_cast<int>(size), static_cast<int>(GetLastError()));
    return FALSE;
  }
  BYTE* data = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, static_cast<SIZE_T>(size) + 1));
  if (!data) {
    if (ProviderSettings.Full) WriteLog(TEXT("Pellora:: ConvertPwi2Txt Out of Memory.\r\n"));
    return FALSE;
  }
  DWORD read = 0;
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
      !ReadFile(file, data, size, &read, nullptr) || read < size) {
    WriteLog(TEXT("Pellora:: ConvertPwi2Txt unable to read PWI file (Read %d of %d) Error# %d.\r\n"),
             static_cast<int>(read), static_cast<int>(size), static_cast<int>(GetLastError()));
    LocalFree(data);
    return FALSE;
  }

  int n = ConvertPwi2Txt(data, static_cast<int>(size), nullptr);
  // The extra unit holds the terminator: text "Hi" plus CR LF gives n = 4 and a buffer of 5 units.
  WCHAR* units = n > 0 ? static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (static_cast<SIZE_T>(n) + 1) * sizeof(WCHAR)))
                       : nullptr;
  int m = units ? ConvertPwi2Txt(data, static_cast<int>(size), units) : 0;
  // Covers a wrong mark (-1), a note without text (0) and a failed allocation of units.
  if (m <= 0) {
    if (units) LocalFree(units);
    LocalFree(data);
    WriteLog(TEXT("Pellora:: ConvertPwi2Txt unable to translate PWI format...\r\n"));
    return FALSE;
  }

  BOOL usedDefault = FALSE;
  // Passing m rather than -1 keeps the terminator out of the file. This sizing call also sets
  // usedDefault, which picks the encoding.
  int bytes = WideCharToMultiByte(CP_ACP, 0, units, m, nullptr, 0, nullptr, &usedDefault);
  bool written;
  if (usedDefault) {
    if (ProviderSettings.Full) WriteLog(TEXT("Pellora:: ConvertPwi2Txt Saving as Unicode.\r\n"));
    static const BYTE kLeMark[] = {0xFF, 0xFE};
    written = Rewrite(file, kLeMark, 2, units, static_cast<DWORD>(m) * 2);
  } else {
    char* ansi = bytes > 0 ? static_cast<char*>(LocalAlloc(LMEM_FIXED, static_cast<SIZE_T>(bytes))) : nullptr;
    if (!ansi || WideCharToMultiByte(CP_ACP, 0, units, m, ansi, bytes, nullptr, nullptr) != bytes) {
      if (ansi) LocalFree(ansi);
      LocalFree(units);
      LocalFree(data);
      WriteLog(TEXT("Pellora:: ConvertPwi2Txt unable to translate PWI format...\r\n"));
      return FALSE;
    }
    written = Rewrite(file, nullptr, 0, ansi, static_cast<DWORD>(bytes));
    LocalFree(ansi);
  }
  LocalFree(units);
  if (!written) {
    // The note must not be left half rewritten: put the received bytes back as they were.
    Rewrite(file, nullptr, 0, data, size);
    LocalFree(data);
    WriteLog(TEXT("Pellora:: ConvertPwi2Txt unable to translate PWI format...\r\n"));
    return FALSE;
  }
  LocalFree(data);
  WriteLog(TEXT("Pellora:: Converted Pwi Notes File Successfuly.\r\n"));
  return TRUE;
}
