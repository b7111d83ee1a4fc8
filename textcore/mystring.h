// CMyString: the editor's one string class, and the program-wide strings built before WinMain.
//
// The 8-bit text (device ANSI code page) is the authoritative form; the 16-bit copy is rebuilt on each
// GetWide request and never kept in step with later changes.
#pragma once
#include "windows.h"

class CMyString {
 public:
  // Spare bytes reserved when a string is built from 8-bit text and whenever it grows, so that
  // appending one character at a time reallocates only about once per 32 characters.
  static constexpr int GrowStep = 32;

  CMyString();
  CMyString(const char* text);
  CMyString(const CMyString& other);
  CMyString(CMyString&& other) noexcept;
  virtual ~CMyString();

  CMyString& operator=(const CMyString& other);
  CMyString& operator=(const char* text);
  CMyString& operator=(const WCHAR* text);

  // The 16-bit copy (owned by the string, valid until the next change of it), or null when the string
  // has no buffer or the copy cannot be allocated.
  const WCHAR* GetWide();
  // Appends exactly count bytes (count < 0: up to the terminator). Text whose first byte is zero is
  // ignored whatever count says. When growing fails the string keeps its old text and the new text is
  // dropped.
  void Append(const char* text, int count);
  void AppendWide(const WCHAR* text);
  void AppendNumber(int n);
  void Clear();
  void Reset();
  // The text before (before set) or after (before clear) the last occurrence of ch; the whole text
  // when ch does not occur.
  CMyString SplitAtLast(char ch, BOOL before) const;
  CMyString AfterLast(char ch) const { return SplitAtLast(ch, FALSE); }

  // Public on purpose: callers hand the 8-bit text and its length straight to registry calls.
  char* text;    // zero-terminated at [length]; null when the string holds no buffer
  WCHAR* wide;   // last GetWide copy, or null
  int length;    // 8-bit characters before the terminator
  int capacity;  // Append reallocates when length + added + 1 reaches this

 private:
  // Replaces the narrow buffer by one of c + 2 bytes; with keep, the old text (cut to c + 1 bytes)
  // is carried over. On failure the string is unchanged and false is returned. When oldOut is given
  // the old buffer is handed back instead of being released, so a caller can still read from it.
  bool Grow(int c, bool keep, char** oldOut = nullptr);
  // Adopts a fresh copy of count bytes with the given capacity (allocated capacity + 1 bytes).
  bool AdoptCopy(const char* src, int count, int cap);
};

// True when both narrow pointers are the same (both null included), false when exactly one is null,
// else true when the texts are byte-for-byte equal (case matters).
BOOL IsEqual(const CMyString& a, const CMyString& b);

// A new zero-terminated 8-bit copy of count 16-bit characters (count < 0: up to the terminator),
// converted with the ANSI code page; the caller releases it with LocalFree. Null for null input or a
// failed allocation.
char* NarrowCopy(const WCHAR* text, int count);

// ---- Program-wide strings, constructed in this order before WinMain and destroyed in reverse. ----
const int RecentCount = 8;
extern CMyString SettingsKey;                   // "Software\Tarsil\Quillet\3.0" under HKEY_CURRENT_USER
extern CMyString LastLocation;                  // folder or path of the last document
extern CMyString DocumentPath;                  // full path of the current document
extern CMyString RecentNames[RecentCount];      // recent files: file names
extern CMyString RecentLocations[RecentCount];  // recent files: locations
extern CMyString FindText;                      // the text last searched for
