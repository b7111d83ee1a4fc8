// Code-page conversion: MultiByteToWideChar, WideCharToMultiByte, GetACP.
//
// Sections: code pages and results, ASCII block helpers, UTF-8 -> UTF-16, UTF-16 -> UTF-8,
// Windows-1252 both ways, argument checks, the entry points.
//
// The device is a Western one: its ANSI code page is Windows-1252, and CP_OEMCP and CP_THREAD_ACP name that
// same code page here (the device keeps no separate OEM or per-thread tables), as does 1252 itself.
// Whole documents pass through these calls on every load and save, so each direction runs a block fast
// path over ASCII (16 bytes at a time) and falls back to a table or a decoder only where text is not ASCII;
// the counting pass (no output buffer) takes the same paths without storing.
#include <limits.h>
#include <string.h>

#include "codepage_1252.h"
#include "windows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ---- Code pages and results ----
enum class Table { Ansi, Utf8, Unknown };

Table Resolve(UINT cp) {
  switch (cp) {
    case CP_ACP:
    case CP_OEMCP:
    case CP_THREAD_ACP:
    case 1252:
      return Table::Ansi;
    case CP_UTF8:
      return Table::Utf8;
    default:
      return Table::Unknown;  // CP_MACCP, CP_UTF7 and every other table: not on this device
  }
}

enum class Status { Ok, Short, Invalid };
struct Result {
  size_t count;
  Status status;
};

// ---- ASCII block helpers: each handles the leading ASCII part of its input and says how much. ----
inline size_t WidenAscii(const uint8_t* s, size_t n, char16_t* out) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    if (_mm_movemask_epi8(v)) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
  }
#else
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    memcpy(&w, s + i, 8);
    if (w & 0x8080808080808080ull) break;
    for (int k = 0; k < 8; ++k) out[i + k] = s[i + k];
  }
#endif
  while (i < n && s[i] < 0x80) {
    out[i] = s[i];
    ++i;
  }
  return i;
}

inline size_t SkipAscii(const uint8_t* s, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    uint64_t a, b;
    memcpy(&a, s + i, 8);
    memcpy(&b, s + i + 8, 8);
    if ((a | b) & 0x8080808080808080ull) break;
  }
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

inline size_t NarrowAscii(const char16_t* s, size_t n, uint8_t* out) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
    __m128i any = _mm_and_si128(_mm_or_si128(a, b), high);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, zero)) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
  }
#else
  for (; i + 4 <= n; i += 4) {
    uint64_t w;
    memcpy(&w, s + i, 8);
    if (w & 0xFF80FF80FF80FF80ull) break;
    for (int k = 0; k < 4; ++k) out[i + k] = uint8_t(s[i + k]);
  }
#endif
  while (i < n && s[i] < 0x80) {
    out[i] = uint8_t(s[i]);
    ++i;
  }
  return i;
}

inline size_t SkipAscii16(const char16_t* s, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t a, b;
    memcpy(&a, s + i, 8);
    memcpy(&b, s + i + 4, 8);
    if ((a | b) & 0xFF80FF80FF80FF80ull) break;
  }
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

// ---- UTF-8 -> UTF-16 ----
// An ill-formed sequence becomes one U+FFFD per maximal ill-formed part: a lead byte with the valid
// continuation bytes that follow it, or a lone byte that cannot start anything. Overlong forms, encoded
// surrogates and values above U+10FFFF are caught at their first continuation byte, where the allowed range
// is narrowed. `strict` (MB_ERR_INVALID_CHARS) fails the whole call instead.
template <bool kStore>
Result Utf8ToUtf16(const uint8_t* s, size_t n, char16_t* out, size_t cap, bool strict) {
  size_t i = 0, o = 0;
  while (i < n) {
#if defined(__SSE2__)
    if constexpr (kStore) {
      // Text with accents has short ASCII runs between its other letters: sixteen bytes are widened at
      // once and the run's length kept. Far enough from the end that what follows always writes over
      // the units past the run, so nothing is left beyond the result.
      if (s[i] < 0x80 && i + 64 <= n && cap - o >= 64) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        int high = _mm_movemask_epi8(v);
        if (high != 0) {
          const __m128i zero = _mm_setzero_si128();
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), _mm_unpacklo_epi8(v, zero));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o + 8), _mm_unpackhi_epi8(v, zero));
          const size_t k = static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(high)));
          i += k;
          o += k;
          continue;
        }
      }
    }
#endif
    if (s[i] < 0x80) {
      size_t k;
      if constexpr (kStore) {
        size_t lim = n - i < cap - o ? n - i : cap - o;
        if (lim == 0) return {o, Status::Short};
        k = WidenAscii(s + i, lim, out + o);
      } else {
        k = SkipAscii(s + i, n - i);
      }
      i += k;
      o += k;
      continue;
    }
    const uint32_t b = s[i];
    // Well-formed two- and three-byte characters (accents, Greek, Cyrillic, signs, CJK) go straight
    // through; anything else takes the careful path below.
    if (b >= 0xC2 && b <= 0xDF && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
      if constexpr (kStore) {
        if (o == cap) return {o, Status::Short};
        out[o] = char16_t(((b & 0x1F) << 6) | (s[i + 1] & 0x3F));
      }
      ++o, i += 2;
      continue;
    }
    if (b >= 0xE1 && b <= 0xEF && b != 0xED && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 && (s[i + 2] & 0xC0) == 0x80) {
      if constexpr (kStore) {
        if (o == cap) return {o, Status::Short};
        out[o] = char16_t(((b & 0x0F) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu));
      }
      ++o, i += 3;
      continue;
    }
    uint32_t c = 0xFFFD;
    size_t used = 1;
    bool ok = false;
    auto cont = [&](size_t at) { return at < n && (s[at] & 0xC0) == 0x80; };
    if (b >= 0xC2 && b <= 0xDF) {
      if (cont(i + 1)) c = ((b & 0x1F) << 6) | (s[i + 1] & 0x3F), used = 2, ok = true;
    } else if (b >= 0xE0 && b <= 0xEF) {
      const uint8_t lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
      if (i + 1 < n && s[i + 1] >= lo && s[i + 1] <= hi) {
        used = 2;
        if (cont(i + 2)) {
          c = ((b & 0x0F) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
          used = 3, ok = true;
        }
      }
    } else if (b >= 0xF0 && b <= 0xF4) {
      const uint8_t lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
      if (i + 1 < n && s[i + 1] >= lo && s[i + 1] <= hi) {
        used = 2;
        if (cont(i + 2)) {
          used = 3;
          if (cont(i + 3)) {
            c = ((b & 0x07) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
            used = 4, ok = true;
          }
        }
      }
    }
    if (!ok) {
      if (strict) return {0, Status::Invalid};
      c = 0xFFFD;
    }
    const size_t units = c >= 0x10000 ? 2 : 1;
    if constexpr (kStore) {
      if (cap - o < units) return {o, Status::Short};  // a pair is stored whole or not at all
      if (units == 2) {
        out[o] = char16_t(0xD800 + ((c - 0x10000) >> 10));
        out[o + 1] = char16_t(0xDC00 + (c & 0x3FF));
      } else {
        out[o] = char16_t(c);
      }
    }
    o += units;
    i += used;
  }
  return {o, Status::Ok};
}

// ---- UTF-16 -> UTF-8 ----
// A surrogate pair becomes four bytes; a lone surrogate has no UTF-8 form and becomes U+FFFD (EF BF BD),
// or fails the call when `strict` (WC_ERR_INVALID_CHARS). A character is stored whole or not at all.
template <bool kStore>
Result Utf16ToUtf8(const char16_t* s, size_t n, uint8_t* out, size_t cap, bool strict) {
  size_t i = 0, o = 0;
  while (i < n) {
    uint32_t c = s[i];
    if (c < 0x80) {
      size_t k;
      if constexpr (kStore) {
        size_t lim = n - i < cap - o ? n - i : cap - o;
        if (lim == 0) return {o, Status::Short};
        k = NarrowAscii(s + i, lim, out + o);
      } else {
        k = SkipAscii16(s + i, n - i);
      }
      i += k;
      o += k;
      continue;
    }
    size_t len, units = 1;
    if (c < 0x800) {
      len = 2;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
        len = 4, units = 2;
      } else {
        if (strict) return {0, Status::Invalid};
        c = 0xFFFD, len = 3;
      }
    } else {
      len = 3;
    }
    if constexpr (kStore) {
      if (cap - o < len) return {o, Status::Short};
      uint8_t* d = out + o;
      if (len == 2) {
        d[0] = uint8_t(0xC0 | (c >> 6));
        d[1] = uint8_t(0x80 | (c & 0x3F));
      } else if (len == 3) {
        d[0] = uint8_t(0xE0 | (c >> 12));
        d[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        d[2] = uint8_t(0x80 | (c & 0x3F));
      } else {
        d[0] = uint8_t(0xF0 | (c >> 18));
        d[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
        d[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        d[3] = uint8_t(0x80 | (c & 0x3F));
      }
    }
    o += len;
    i += units;
  }
  return {o, Status::Ok};
}

// The size a UTF-16 text takes as UTF-8, without storing it: one byte per unit, one more from U+0080,
// one more again from U+0800 outside the surrogates; a surrogate counts two, which a pair's four bytes
// need, and a lone one gets a third for its U+FFFD. Saving a document asks this of every unit once.
bool LoneSurrogate(const char16_t* s, size_t n, size_t j) {
  const bool high = s[j] <= 0xDBFF;
  if (high) return !(j + 1 < n && s[j + 1] >= 0xDC00 && s[j + 1] <= 0xDFFF);
  return !(j > 0 && s[j - 1] >= 0xD800 && s[j - 1] <= 0xDBFF);
}

size_t CountUtf8(const char16_t* s, size_t n) {
  size_t total = n, i = 0;
#if defined(__SSE2__)
  const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));  // unsigned order as signed
  const __m128i above7F = _mm_set1_epi16(static_cast<short>(0x007F ^ 0x8000));
  const __m128i above7FF = _mm_set1_epi16(static_cast<short>(0x07FF ^ 0x8000));
  const __m128i surrogateMask = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
  while (i + 8 <= n) {
    __m128i extra = _mm_setzero_si128();  // at most 2 per lane per round: 8192 rounds stay below 2^15
    for (int round = 0; round < 8192 && i + 8 <= n; ++round, i += 8) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      __m128i b = _mm_xor_si128(v, bias);
      __m128i sur = _mm_cmpeq_epi16(_mm_and_si128(v, surrogateMask), surrogate);
      extra = _mm_sub_epi16(extra, _mm_cmpgt_epi16(b, above7F));
      extra = _mm_sub_epi16(extra, _mm_andnot_si128(sur, _mm_cmpgt_epi16(b, above7FF)));
      unsigned lanes = static_cast<unsigned>(_mm_movemask_epi8(sur));
      while (lanes) {
        unsigned bit = static_cast<unsigned>(__builtin_ctz(lanes));
        total += LoneSurrogate(s, n, i + bit / 2);
        lanes &= ~(3u << bit);
      }
    }
    alignas(16) uint16_t sums[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), extra);
    for (uint16_t v : sums) total += v;
  }
#endif
  for (; i < n; ++i) {
    const char16_t c = s[i];
    const bool sur = c >= 0xD800 && c <= 0xDFFF;
    total += (c >= 0x80) + (c >= 0x800 && !sur) + (sur && LoneSurrogate(s, n, i));
  }
  return total;
}

// ---- Windows-1252 ----
// One byte is always one unit and back, so sizes are known without looking at the text; only the store
// and the used-default question need a pass. A surrogate pair is two units outside the code page and so
// becomes two default characters, which keeps "one byte per unit" true for every text.
void AnsiToUtf16(const uint8_t* s, size_t n, char16_t* out) {
  size_t i = 0;
#if defined(__SSE2__)
  // From A0 up, and below 80, 1252 is Latin-1, so widening the bytes is already right; only the lanes
  // holding 80..9F (as signed bytes: exactly those below -96) need the table.
  const __m128i zero = _mm_setzero_si128();
  const __m128i latin1From = _mm_set1_epi8(static_cast<char>(0xA0));
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(v, zero));
    unsigned patch = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, latin1From)));
    while (patch) {
      unsigned b = static_cast<unsigned>(__builtin_ctz(patch));
      out[i + b] = coredll::cp1252::kToUnicode[s[i + b]];
      patch &= patch - 1;
    }
  }
#endif
  for (; i < n; ++i) out[i] = coredll::cp1252::kToUnicode[s[i]];
}

// Returns whether the default character was used.
bool Utf16ToAnsi(const char16_t* s, size_t n, uint8_t* out, uint8_t defaultChar) {
  bool used = false;
  size_t i = 0;
  while (i < n) {
    i += NarrowAscii(s + i, n - i, out + i);
    while (i < n && s[i] >= 0x80) {
      uint8_t b = coredll::cp1252::kFromUnicode[s[i]];
      if (b == 0) {
        b = defaultChar;
        used = true;
      }
      out[i++] = b;
    }
  }
  return used;
}

bool AnsiNeedsDefault(const char16_t* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    i += SkipAscii16(s + i, n - i);
    for (; i < n && s[i] >= 0x80; ++i)
      if (coredll::cp1252::kFromUnicode[s[i]] == 0) return true;
  }
  return false;
}

// ---- Argument checks ----
bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

// The flags each direction accepts. MB_PRECOMPOSED is what 1252 produces anyway, and its control
// characters have no glyph forms, so MB_USEGLYPHCHARS changes nothing. Composition (MB_COMPOSITE,
// WC_COMPOSITECHECK with its companions) is not available on this device and is refused rather than
// silently ignored.
constexpr DWORD kAnsiMbFlags = MB_PRECOMPOSED | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS;
constexpr DWORD kAnsiWcFlags = WC_NO_BEST_FIT_CHARS;

int Finish(Result r, DWORD* error) {
  if (r.status == Status::Invalid) return *error = ERROR_NO_UNICODE_TRANSLATION, 0;
  if (r.status == Status::Short) return *error = ERROR_INSUFFICIENT_BUFFER, 0;
  if (r.count > size_t(INT_MAX)) return *error = ERROR_ARITHMETIC_OVERFLOW, 0;
  return int(r.count);
}

}  // namespace

// ---- Entry points ----

// A count of -1 converts up to and including the terminator. An output size of 0 asks for the size.
// When the output is too small the call fails with ERROR_INSUFFICIENT_BUFFER and the buffer holds the
// whole characters that fitted.
extern "C" int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                   LPWSTR lpWideCharStr, int cchWideChar) {
  if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && !lpWideCharStr) ||
      static_cast<const void*>(lpMultiByteStr) == static_cast<const void*>(lpWideCharStr)) {
    return Fail(ERROR_INVALID_PARAMETER), 0;
  }
  const Table cp = Resolve(CodePage);
  if (cp == Table::Unknown) return Fail(ERROR_INVALID_PARAMETER), 0;
  if (cp == Table::Utf8 ? (dwFlags & ~DWORD(MB_ERR_INVALID_CHARS)) != 0 : (dwFlags & ~kAnsiMbFlags) != 0)
    return Fail(ERROR_INVALID_FLAGS), 0;

  const auto* src = reinterpret_cast<const uint8_t*>(lpMultiByteStr);
  const size_t n = cbMultiByte == -1 ? strlen(lpMultiByteStr) + 1 : size_t(cbMultiByte);
  const size_t cap = size_t(cchWideChar);
  DWORD error = 0;
  int result;
  if (cp == Table::Utf8) {
    // A strict call checks the whole input before storing, so a rejected text leaves the buffer untouched.
    const bool strict = (dwFlags & MB_ERR_INVALID_CHARS) != 0;
    Result r{0, Status::Ok};
    if (cap == 0 || strict) r = Utf8ToUtf16<false>(src, n, nullptr, 0, strict);
    if (cap != 0 && r.status == Status::Ok) r = Utf8ToUtf16<true>(src, n, lpWideCharStr, cap, strict);
    result = Finish(r, &error);
  } else {
    // Every byte of 1252 is assigned (the five gaps stand for C1 controls), so nothing is ever invalid.
    if (cap == 0) {
      result = Finish({n, Status::Ok}, &error);
    } else {
      const size_t m = n < cap ? n : cap;
      AnsiToUtf16(src, m, lpWideCharStr);
      result = Finish({m, m < n ? Status::Short : Status::Ok}, &error);
    }
  }
  if (error) SetLastError(error);
  return result;
}

// To 1252, every character outside the code page becomes the default character ("?" unless
// lpDefaultChar gives another) and sets *lpUsedDefaultChar; there is no best-fit mapping, so U+0100 is
// "?", not "A". For CP_UTF8 lpDefaultChar and lpUsedDefaultChar must be null.
extern "C" int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                   LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                   LPBOOL lpUsedDefaultChar) {
  if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr) ||
      static_cast<const void*>(lpWideCharStr) == static_cast<const void*>(lpMultiByteStr)) {
    return Fail(ERROR_INVALID_PARAMETER), 0;
  }
  const Table cp = Resolve(CodePage);
  if (cp == Table::Unknown) return Fail(ERROR_INVALID_PARAMETER), 0;
  if (cp == Table::Utf8 ? (dwFlags & ~DWORD(WC_ERR_INVALID_CHARS)) != 0 : (dwFlags & ~kAnsiWcFlags) != 0)
    return Fail(ERROR_INVALID_FLAGS), 0;
  if (cp == Table::Utf8 && (lpDefaultChar || lpUsedDefaultChar)) return Fail(ERROR_INVALID_PARAMETER), 0;

  const size_t n = cchWideChar == -1 ? wcslen(lpWideCharStr) + 1 : size_t(cchWideChar);
  const size_t cap = size_t(cbMultiByte);
  auto* dst = reinterpret_cast<uint8_t*>(lpMultiByteStr);
  DWORD error = 0;
  int result;
  if (cp == Table::Utf8) {
    const bool strict = (dwFlags & WC_ERR_INVALID_CHARS) != 0;
    Result r{0, Status::Ok};
    if (strict) r = Utf16ToUtf8<false>(lpWideCharStr, n, nullptr, 0, strict);
    else if (cap == 0) r = {CountUtf8(lpWideCharStr, n), Status::Ok};
    if (cap != 0 && r.status == Status::Ok) r = Utf16ToUtf8<true>(lpWideCharStr, n, dst, cap, strict);
    result = Finish(r, &error);
  } else {
    const uint8_t defaultChar = lpDefaultChar ? static_cast<uint8_t>(lpDefaultChar[0]) : uint8_t('?');
    bool used = false;
    if (cap == 0) {
      if (lpUsedDefaultChar) used = AnsiNeedsDefault(lpWideCharStr, n);
      result = Finish({n, Status::Ok}, &error);
    } else {
      const size_t m = n < cap ? n : cap;
      used = Utf16ToAnsi(lpWideCharStr, m, dst, defaultChar);
      result = Finish({m, m < n ? Status::Short : Status::Ok}, &error);
    }
    if (lpUsedDefaultChar) *lpUsedDefaultChar = used ? TRUE : FALSE;
  }
  if (error) SetLastError(error);
  return result;
}

extern "C" UINT GetACP(void) { return 1252; }
