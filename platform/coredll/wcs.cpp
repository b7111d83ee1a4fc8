// The device's 16-bit C-library string functions on WCHAR (char16_t) text.
//
// Sections: case folding, length/compare, copy/append, search, in-place edits, number parsing.
//
// Long texts: wcslen, wcsstr, _wcslwr and _wcsrev run over whole documents (the editor's search copies
// the text, reverses and lowers it, then searches it), so they work eight units at a time where the
// host has 128-bit vectors. The wide loops read only whole aligned 16-byte blocks past a terminator,
// which never reach into another page; they give exactly what the unit-by-unit forms give.
//
// Case-insensitive work uses the device's one case table (text.cpp): _wcsicmp and _wcsnicmp compare the
// small forms, as CharLowerW makes them, so _wcslwr gives exactly what they compare; _wcsupr raises as
// CharUpperW does. A null text reads as "" in the read-only helpers so a missing string never takes the
// process down.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#define QRT_WIDE_TEXT 1
#endif

#include "internal.h"
#include "windows.h"

namespace {

// ASCII, most of every path, without the call into the case table.
inline WCHAR FoldLower(WCHAR c) {
  if (c < 0x80) return static_cast<unsigned>(c - u'A') < 26u ? static_cast<WCHAR>(c + 0x20) : c;
  return coredll::SmallOf(c);
}
inline WCHAR FoldUpper(WCHAR c) {
  if (c < 0x80) return static_cast<unsigned>(c - u'a') < 26u ? static_cast<WCHAR>(c - 0x20) : c;
  return coredll::CapitalOf(c);
}

inline bool IsSpace(WCHAR c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }

const WCHAR kEmpty[1] = {0};
inline const WCHAR* OrEmpty(const WCHAR* s) { return s ? s : kEmpty; }

int Digit(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  return 99;
}

// Shared by wcstol and wcstoul. The device's long is 32 bits, so overflow is judged against 32-bit limits
// even though the host's long is wider: a value the device would clamp must clamp here too.
// Returns the magnitude (saturated at `limit`+1 when it overflowed), the sign and where parsing stopped.
struct Parsed {
  unsigned long long magnitude = 0;
  bool negative = false;
  bool overflow = false;
  const WCHAR* end = nullptr;
};

Parsed ParseInteger(const WCHAR* s, int base, unsigned long long limit) {
  Parsed p;
  p.end = s;
  if (!s || base < 0 || base == 1 || base > 36) return p;
  const WCHAR* q = s;
  while (IsSpace(*q)) ++q;
  if (*q == u'+' || *q == u'-') p.negative = *q++ == u'-';
  if ((base == 0 || base == 16) && q[0] == u'0' && (q[1] == u'x' || q[1] == u'X') && Digit(q[2]) < 16) {
    q += 2;
    base = 16;
  } else if (base == 0) {
    base = q[0] == u'0' ? 8 : 10;
  }
  const WCHAR* digits = q;
  for (int d; (d = Digit(*q)) < base; ++q) {
    if (!p.overflow) {
      p.magnitude = p.magnitude * unsigned(base) + unsigned(d);
      if (p.magnitude > limit) p.overflow = true;
    }
  }
  if (q != digits) p.end = q;  // no digits: nothing was converted and *end is the start
  return p;
}

// ---- Eight units at a time ----
#if QRT_WIDE_TEXT
// The aligned block reads may pass the terminator inside its block: the platform's own string routines
// do the same, and the address checker must not take it for an overrun.
#define QRT_BLOCK_READS __attribute__((no_sanitize_address))

constexpr uintptr_t kBlock = 16;
inline bool Aligned(const void* p) { return (reinterpret_cast<uintptr_t>(p) & (kBlock - 1)) == 0; }
QRT_BLOCK_READS inline __m128i Load(const WCHAR* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i LoadU(const WCHAR* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreU(WCHAR* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// One bit pair per unit that equals the unit of `want`; kOneBitAUnit keeps the lower bit of each pair.
constexpr unsigned kOneBitAUnit = 0x5555;
inline unsigned Equal(__m128i v, __m128i want) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(v, want)));
}
inline __m128i Reversed(__m128i v) {
  v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
  v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
  return _mm_shufflehi_epi16(v, _MM_SHUFFLE(2, 3, 0, 1));
}
#else
#define QRT_BLOCK_READS
#endif

QRT_BLOCK_READS size_t Length(const WCHAR* s) {
  const WCHAR* p = s;
#if QRT_WIDE_TEXT
  while (!Aligned(p)) {
    if (!*p) return size_t(p - s);
    ++p;
  }
  const __m128i zero = _mm_setzero_si128();
  for (;; p += 8) {
    unsigned ends = Equal(Load(p), zero);
    if (ends) return size_t(p - s) + (unsigned(__builtin_ctz(ends)) >> 1);
  }
#else
  while (*p) ++p;
  return size_t(p - s);
#endif
}

// sub (at least one unit) stands at p: compared unit by unit, so nothing past a terminator is read.
inline bool StandsAt(const WCHAR* p, const WCHAR* sub) {
  size_t i = 0;
  while (sub[i] && p[i] == sub[i]) ++i;
  return !sub[i];
}

// First place of sub (at least one unit) in s. Candidates are the places where sub's first two units
// stand (its first unit and the end of s, when sub has one), found eight at a time.
QRT_BLOCK_READS const WCHAR* Search(const WCHAR* s, const WCHAR* sub) {
  const WCHAR first = sub[0];
  const WCHAR* p = s;
#if QRT_WIDE_TEXT
  for (; !Aligned(p); ++p) {
    if (*p == first && StandsAt(p, sub)) return p;
    if (!*p) return nullptr;
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i want0 = _mm_set1_epi16(static_cast<short>(first));
  const __m128i want1 = _mm_set1_epi16(static_cast<short>(sub[1]));
  for (;; p += 8) {
    const __m128i v = Load(p);
    unsigned ends = Equal(v, zero);
    unsigned hits = Equal(v, want0) & kOneBitAUnit;
    if (ends) {
      // The text ends in this block: only places before its terminator can hold sub.
      hits &= (ends & (0u - ends)) - 1;
      for (; hits; hits &= hits - 1) {
        const WCHAR* at = p + (unsigned(__builtin_ctz(hits)) >> 1);
        if (StandsAt(at, sub)) return at;
      }
      return nullptr;
    }
    if (!hits) continue;
    // No terminator in the block, so the unit after it belongs to the text (or ends it): the shifted
    // read stays inside the string.
    if (sub[1]) hits &= Equal(LoadU(p + 1), want1);
    for (; hits; hits &= hits - 1) {
      const WCHAR* at = p + (unsigned(__builtin_ctz(hits)) >> 1);
      if (StandsAt(at, sub)) return at;
    }
  }
#else
  for (; *p; ++p)
    if (*p == first && StandsAt(p, sub)) return p;
  return nullptr;
#endif
}

// Lowers n units in place; runs of ASCII go eight at a time.
void LowerUnits(WCHAR* p, size_t n) {
  size_t i = 0;
#if QRT_WIDE_TEXT
  const __m128i beyondAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  const __m128i beforeA = _mm_set1_epi16(u'A' - 1);
  const __m128i afterZ = _mm_set1_epi16(u'Z' + 1);
  const __m128i smallBit = _mm_set1_epi16(0x20);
  for (; i + 8 <= n; i += 8) {
    __m128i v = LoadU(p + i);
    if (Equal(_mm_and_si128(v, beyondAscii), zero) != 0xFFFF) {
      for (size_t k = i; k < i + 8; ++k) p[k] = FoldLower(p[k]);
      continue;
    }
    const __m128i capital = _mm_and_si128(_mm_cmpgt_epi16(v, beforeA), _mm_cmplt_epi16(v, afterZ));
    StoreU(p + i, _mm_or_si128(v, _mm_and_si128(capital, smallBit)));
  }
#endif
  for (; i < n; ++i) p[i] = FoldLower(p[i]);
}

void ReverseUnits(WCHAR* s, size_t n) {
  size_t i = 0, j = n;
#if QRT_WIDE_TEXT
  for (; j - i >= 16; i += 8, j -= 8) {
    const __m128i front = LoadU(s + i), back = LoadU(s + j - 8);
    StoreU(s + i, Reversed(back));
    StoreU(s + j - 8, Reversed(front));
  }
#endif
  for (; i + 1 < j; ++i, --j) {
    WCHAR t = s[i];
    s[i] = s[j - 1];
    s[j - 1] = t;
  }
}

}  // namespace

// ---- Length and comparison ----

size_t wcslen(const WCHAR* s) { return s ? Length(s) : 0; }

int wcscmp(const WCHAR* a, const WCHAR* b) {
  a = OrEmpty(a), b = OrEmpty(b);
  while (*a && *a == *b) ++a, ++b;
  return int(*a) - int(*b);
}

int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n) {
  a = OrEmpty(a), b = OrEmpty(b);
  for (; n; --n, ++a, ++b) {
    if (*a != *b) return int(*a) - int(*b);
    if (!*a) return 0;
  }
  return 0;
}

int _wcsicmp(const WCHAR* a, const WCHAR* b) {
  a = OrEmpty(a), b = OrEmpty(b);
  for (;; ++a, ++b) {
    WCHAR x = FoldLower(*a), y = FoldLower(*b);
    if (x != y || !x) return int(x) - int(y);
  }
}

int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n) {
  a = OrEmpty(a), b = OrEmpty(b);
  for (; n; --n, ++a, ++b) {
    WCHAR x = FoldLower(*a), y = FoldLower(*b);
    if (x != y || !x) return int(x) - int(y);
  }
  return 0;
}

// ---- Copy and append ----

WCHAR* wcscpy(WCHAR* dst, const WCHAR* src) {
  WCHAR* d = dst;
  src = OrEmpty(src);
  while ((*d++ = *src++) != 0) {
  }
  return dst;
}

// As the C library: copies at most n units and pads the rest of the n with zeros; a source of n units
// or more leaves dst without a terminator.
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t n) {
  src = OrEmpty(src);
  size_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

WCHAR* wcscat(WCHAR* dst, const WCHAR* src) {
  wcscpy(dst + wcslen(dst), src);
  return dst;
}

// Appends at most n units of src and always a terminator.
WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t n) {
  src = OrEmpty(src);
  WCHAR* d = dst + wcslen(dst);
  while (n-- && *src) *d++ = *src++;
  *d = 0;
  return dst;
}

WCHAR* _wcsdup(const WCHAR* s) {
  if (!s) return nullptr;
  size_t n = wcslen(s) + 1;
  auto* copy = static_cast<WCHAR*>(malloc(n * sizeof(WCHAR)));
  if (copy) memcpy(copy, s, n * sizeof(WCHAR));
  return copy;
}

// ---- Search ----

// The terminator is part of the text: searching for 0 finds it.
const WCHAR* wcschr(const WCHAR* s, WCHAR c) {
  if (!s) return nullptr;
  for (;; ++s) {
    if (*s == c) return s;
    if (!*s) return nullptr;
  }
}
WCHAR* wcschr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(s), c)); }

const WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
  if (!s) return nullptr;
  const WCHAR* found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (!*s) return found;
  }
}
WCHAR* wcsrchr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(s), c)); }

const WCHAR* wcsstr(const WCHAR* s, const WCHAR* sub) {
  if (!s) return nullptr;
  if (!sub || !*sub) return s;
  return Search(s, sub);
}
WCHAR* wcsstr(WCHAR* s, const WCHAR* sub) {
  return const_cast<WCHAR*>(wcsstr(static_cast<const WCHAR*>(s), sub));
}

// ---- In-place edits ----

WCHAR* _wcslwr(WCHAR* s) {
  if (s) LowerUnits(s, Length(s));
  return s;
}

WCHAR* _wcsupr(WCHAR* s) {
  if (s)
    for (WCHAR* p = s; *p; ++p) *p = FoldUpper(*p);
  return s;
}

// Reverses unit by unit, as the device does (a surrogate pair comes out swapped).
WCHAR* _wcsrev(WCHAR* s) {
  if (s) ReverseUnits(s, Length(s));
  return s;
}

// ---- Numbers ----

// Leading white space, an optional sign, decimal digits up to the first other unit. A value beyond the
// range of int saturates at INT_MAX / INT_MIN instead of wrapping into a wrong number.
int _wtoi(const WCHAR* s) {
  Parsed p = ParseInteger(s, 10, unsigned(INT_MAX) + 1ull);
  if (p.overflow) return p.negative ? INT_MIN : INT_MAX;
  if (p.negative) return p.magnitude > unsigned(INT_MAX) ? INT_MIN : -int(p.magnitude);
  return p.magnitude > unsigned(INT_MAX) ? INT_MAX : int(p.magnitude);
}

long wcstol(const WCHAR* s, WCHAR** end, int base) {
  Parsed p = ParseInteger(s, base, 0xFFFFFFFFull);
  if (end) *end = const_cast<WCHAR*>(p.end);
  if (base < 0 || base == 1 || base > 36) {
    errno = EINVAL;
    return 0;
  }
  const unsigned long long maxPositive = 0x7FFFFFFF, maxNegative = 0x80000000;
  if (!p.negative && (p.overflow || p.magnitude > maxPositive)) {
    errno = ERANGE;
    return 0x7FFFFFFF;
  }
  if (p.negative && (p.overflow || p.magnitude > maxNegative)) {
    errno = ERANGE;
    return -0x7FFFFFFF - 1;
  }
  return p.negative ? -static_cast<long>(p.magnitude) : static_cast<long>(p.magnitude);
}

// A leading minus negates in the 32-bit unsigned range, as the C library defines it.
unsigned long wcstoul(const WCHAR* s, WCHAR** end, int base) {
  Parsed p = ParseInteger(s, base, 0xFFFFFFFFull);
  if (end) *end = const_cast<WCHAR*>(p.end);
  if (base < 0 || base == 1 || base > 36) {
    errno = EINVAL;
    return 0;
  }
  if (p.overflow) {
    errno = ERANGE;
    return 0xFFFFFFFFul;
  }
  uint32_t v = uint32_t(p.magnitude);
  return p.negative ? uint32_t(0u - v) : v;
}
