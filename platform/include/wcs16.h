// The 16-bit C-library string functions of the device, on WCHAR (char16_t) text. They are C++ overloads
// beside the host's wchar_t functions of the same names, which are 32-bit here and must not be used.
#pragma once
#include "wintypes.h"

#ifndef RC_INVOKED
#ifdef __cplusplus
#include <stdarg.h>
// The host library's string classes take the address of its own wcstol family; they must be seen
// before these overloads exist, or that address becomes ambiguous.
#include <string>

size_t wcslen(const WCHAR* s);
int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n);
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n);
WCHAR* wcscpy(WCHAR* dst, const WCHAR* src);
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t n);
WCHAR* wcscat(WCHAR* dst, const WCHAR* src);
WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t n);
const WCHAR* wcschr(const WCHAR* s, WCHAR c);
WCHAR* wcschr(WCHAR* s, WCHAR c);
const WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
WCHAR* wcsrchr(WCHAR* s, WCHAR c);
const WCHAR* wcsstr(const WCHAR* s, const WCHAR* sub);
WCHAR* wcsstr(WCHAR* s, const WCHAR* sub);
WCHAR* _wcslwr(WCHAR* s);
WCHAR* _wcsupr(WCHAR* s);
WCHAR* _wcsrev(WCHAR* s);
WCHAR* _wcsdup(const WCHAR* s);
int _wtoi(const WCHAR* s);
long wcstol(const WCHAR* s, WCHAR** end, int base);
unsigned long wcstoul(const WCHAR* s, WCHAR** end, int base);

// Formatting: %s (16-bit text) %S (8-bit text) %c %C %d %i %u %x %X %o %p %%, with flags - + 0 space #,
// widths and precisions (also *), and the l, h and I64 size prefixes.
int swprintf(WCHAR* buffer, const WCHAR* format, ...);
int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
int vswprintf(WCHAR* buffer, const WCHAR* format, va_list args);
int wsprintfW(WCHAR* buffer, const WCHAR* format, ...);
#endif  // __cplusplus
#endif  // RC_INVOKED
