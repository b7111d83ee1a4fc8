// CMyString and the program-wide strings.
//
// Sections: allocation helpers; construction and assignment; conversions (GetWide, NarrowCopy);
// growing and appending; splitting and comparing; program-wide objects.
#include "mystring.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

// ---- Allocation helpers ----------------------------------------------------------------------------
// Memory comes from LocalAlloc so that an allocation failure of the device reaches the string the same
// way it reaches every other part of the program.
namespace {

void* Allocate(long long bytes, bool zero = false) {
  if (bytes <= 0 || bytes > INT_MAX) return nullptr;
  return LocalAlloc(zero ? LPTR : LMEM_FIXED, static_cast<SIZE_T>(bytes));
}

void Release(void* p) {
  if (p) LocalFree(p);
}

int Length8(const char* s) {
  size_t n = strlen(s);
  return n > static_cast<size_t>(INT_MAX - 2 * CMyString::GrowStep - 4)
             ? -1
             : static_cast<int>(n);
}

}  // namespace

// ---- Construction and assignment --------------------------------------------------------------------
CMyString::CMyString() : text(nullptr), wide(nullptr), length(0), capacity(0) {}

CMyString::CMyString(const char* src) : CMyString() {
  if (!src || !*src) return;
  int n = Length8(src);
  if (n < 0) return;
  AdoptCopy(src, n, n + GrowStep);
}

CMyString::CMyString(const CMyString& other) : CMyString() {
  if (!other.text || other.capacity <= 0) return;
  AdoptCopy(other.text, other.length, other.capacity);
}

CMyString::CMyString(CMyString&& other) noexcept
    : text(other.text), wide(other.wide), length(other.length), capacity(other.capacity) {
  other.text = nullptr;
  other.wide = nullptr;
  other.length = 0;
  other.capacity = 0;
}

CMyString::~CMyString() { Clear(); }

CMyString& CMyString::operator=(const CMyString& other) {
  if (this == &other) return *this;  // clearing first would destroy the source
  Clear();
  if (other.text && other.capacity > 0) AdoptCopy(other.text, other.length, other.capacity);
  return *this;
}

CMyString& CMyString::operator=(const char* src) {
  // The source may be this string's own text, so it is copied before the old buffer goes.
  CMyString fresh;
  if (src) {
    int n = Length8(src);
    if (n >= 0) fresh.AdoptCopy(src, n, n + GrowStep);  // empty text still gets a buffer holding ""
  }
  Clear();
  text = fresh.text;
  length = fresh.length;
  capacity = fresh.capacity;
  fresh.text = nullptr;
  fresh.length = 0;
  fresh.capacity = 0;
  return *this;
}

CMyString& CMyString::operator=(const WCHAR* src) {
  // Measured and copied before Clear: the source may be this string's own wide copy.
  int units = 0;
  if (src)
    while (src[units] && units < INT_MAX - 2) ++units;
  char* copy = src ? NarrowCopy(src, units) : nullptr;
  Clear();
  if (!copy) return *this;
  text = copy;
  length = static_cast<int>(strlen(copy));
  // NarrowCopy sized the buffer at one byte per 16-bit character plus the terminator.
  capacity = units;
  return *this;
}

bool CMyString::AdoptCopy(const char* src, int count, int cap) {
  if (count < 0 || cap < count) return false;
  char* buffer = static_cast<char*>(Allocate(static_cast<long long>(cap) + 1));
  if (!buffer) return false;  // a failed build leaves the string empty
  memcpy(buffer, src, static_cast<size_t>(count));
  buffer[count] = 0;
  Release(text);
  Release(wide);
  text = buffer;
  wide = nullptr;
  length = count;
  capacity = cap;
  return true;
}

void CMyString::Clear() {
  Release(text);
  Release(wide);
  text = nullptr;
  wide = nullptr;
  length = 0;
  capacity = 0;
}

void CMyString::Reset() {
  Clear();
  Grow(GrowStep, false);
}

// ---- Conversions ---------------------------------------------------------------------------------------
const WCHAR* CMyString::GetWide() {
  Release(wide);
  wide = nullptr;
  if (!text) return nullptr;
  WCHAR* buffer = static_cast<WCHAR*>(Allocate((static_cast<long long>(length) + 1) * 2, true));
  if (!buffer) return nullptr;
  MultiByteToWideChar(CP_ACP, 0, text, -1, buffer, length + 1);
  buffer[length] = 0;
  wide = buffer;
  return wide;
}

char* NarrowCopy(const WCHAR* src, int count) {
  if (!src) return nullptr;
  if (count < 0) {
    size_t n = 0;
    while (src[n]) ++n;
    if (n > static_cast<size_t>(INT_MAX - 2)) return nullptr;
    count = static_cast<int>(n);
  }
  if (count < 1) {
    char* empty = static_cast<char*>(Allocate(1));
    if (empty) empty[0] = 0;
    return empty;
  }
  if (count > INT_MAX - 2) return nullptr;
  // Zeroed, so that characters the code page cannot give one byte leave no stray bytes behind.
  char* buffer = static_cast<char*>(Allocate(static_cast<long long>(count) + 1, true));
  if (!buffer) return nullptr;
  WideCharToMultiByte(CP_ACP, 0, src, count, buffer, count + 1, nullptr, nullptr);
  buffer[count] = 0;
  return buffer;
}

// ---- Growing and appending -----------------------------------------------------------------------------
bool CMyString::Grow(int c, bool keep, char** oldOut) {
  if (c < 0 || c > INT_MAX - 2) return false;
  char* buffer = static_cast<char*>(Allocate(static_cast<long long>(c) + 2));
  if (!buffer) return false;
  Release(wide);
  wide = nullptr;
  int newLength = 0;
  if (keep && text) {
    newLength = length < c + 2 ? length : c + 1;
    memcpy(buffer, text, static_cast<size_t>(newLength));
  }
  buffer[newLength] = 0;
  if (oldOut)
    *oldOut = text;
  else
    Release(text);
  text = buffer;
  length = newLength;
  capacity = c + 2;
  return true;
}

void CMyString::Append(const char* src, int count) {
  if (!src || !*src) return;
  if (count < 0) count = static_cast<int>(strnlen(src, INT_MAX));
  long long needed = static_cast<long long>(length) + count + 1;
  if (needed + GrowStep + 2 > INT_MAX) return;  // cannot be represented: dropped, old text kept
  char* old = nullptr;
  if (needed >= capacity) {
    // The old buffer stays alive until the copy is done: src may point into it.
    if (!Grow(static_cast<int>(GrowStep + needed), true, &old)) return;
  }
  memcpy(text + length, src, static_cast<size_t>(count));
  length += count;
  text[length] = 0;
  Release(old);
}

void CMyString::AppendWide(const WCHAR* src) {
  char* copy = NarrowCopy(src, -1);
  if (!copy) return;
  Append(copy, -1);
  Release(copy);
}

void CMyString::AppendNumber(int n) {
  char digits[20] = {0};
  snprintf(digits, sizeof digits, "%d", n);
  Append(digits, -1);
}

// ---- Splitting and comparing ---------------------------------------------------------------------------
CMyString CMyString::SplitAtLast(char ch, BOOL before) const {
  CMyString result;
  if (length < 1 || !text) return result;
  // The terminator at [length] is not searched: a zero ch would otherwise "occur" there and the text
  // after it would lie outside the string.
  int i = length - 1;
  while (i >= 0 && (ch == 0 || text[i] != ch)) --i;
  if (i < 0) return CMyString(*this);
  if (before) {
    result.AdoptCopy(text, i, i + GrowStep);
  } else {
    result = text + i + 1;
  }
  return result;
}

BOOL IsEqual(const CMyString& a, const CMyString& b) {
  if (a.text == b.text) return TRUE;
  if (!a.text || !b.text) return FALSE;
  return a.length == b.length && memcmp(a.text, b.text, static_cast<size_t>(a.length)) == 0;
}

// ---- Program-wide objects --------------------------------------------------------------------------------
// Defined in this one file so that they are constructed in this order before WinMain and destroyed in
// the reverse order after it returns.
CMyString SettingsKey("Software\\Tarsil\\Quillet\\3.0");
CMyString LastLocation;
CMyString DocumentPath;
CMyString RecentNames[RecentCount];
CMyString RecentLocations[RecentCount];
CMyString FindText;
// The recent-files submenu (a CRecentMenu) is the seventh program-wide object; the recent-list code
// adds it here, after FindText, so that it is built last and destroyed first.
