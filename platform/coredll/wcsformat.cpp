// Formatted output of the device's 16-bit C library: swprintf, vswprintf, _snwprintf, _vsnwprintf, wsprintfW.
//
// Sections: output sink, directive parsing, integers, text, floating point, the engine, the entry points.
//
// Sizes follow the device, not the host: a plain or l-prefixed integer is 32 bits (the device's long is
// 32 bits, and device code passes DWORD/LONG for %lu/%ld), ll and I64 are 64 bits, I alone is pointer-
// sized. %s and %c take 16-bit text in these wide functions, %S and %C 8-bit text in the ANSI code page;
// h forces 8-bit and l/w 16-bit. A null text prints "(null)". %n is accepted but writes nothing, as the
// device's library refuses it: a format must never be able to write to memory.
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "codepage_1252.h"
#include "windows.h"

namespace {

// ---- Output sink: stores what fits, counts everything. ----
struct Sink {
  WCHAR* buf;
  size_t cap;
  size_t len = 0;

  void Put(WCHAR c) {
    if (len < cap) buf[len] = c;
    ++len;
  }
  void Fill(WCHAR c, size_t n) {
    for (; n && len < cap; --n) buf[len++] = c;
    len += n;  // past the end of the buffer only the count matters
  }
  void Put16(const WCHAR* s, size_t n) {
    size_t room = len < cap ? cap - len : 0;
    size_t k = n < room ? n : room;
    if (k) memcpy(buf + len, s, k * sizeof(WCHAR));
    len += n;
  }
};

// ---- Directive ----
enum class Size { Default, Char, Short, Long, LongLong, Pointer, Wide };

struct Field {
  bool left = false, plus = false, space = false, zero = false, alt = false;
  int width = 0;
  int precision = -1;  // -1: none given
  Size size = Size::Default;
};

void Pad(Sink& out, const Field& field, size_t bodyLength, bool before, WCHAR padChar = u' ') {
  if (field.width <= 0 || size_t(field.width) <= bodyLength) return;
  if (before != !field.left) return;
  out.Fill(padChar, size_t(field.width) - bodyLength);
}

// ---- Integers ----
void PutInteger(Sink& out, Field field, unsigned long long magnitude, bool negative, unsigned base,
                bool upper, bool isSigned) {
  WCHAR digits[24];
  int n = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (unsigned long long v = magnitude; v; v /= base) digits[n++] = WCHAR(set[v % base]);
  // Precision is the minimum count of digits; an explicit precision of 0 prints nothing for a zero.
  size_t minDigits = field.precision >= 0 ? size_t(field.precision) : 1;
  size_t zeros = size_t(n) < minDigits ? minDigits - size_t(n) : 0;

  WCHAR prefix[2];
  int prefixLength = 0;
  if (isSigned) {
    if (negative) prefix[prefixLength++] = u'-';
    else if (field.plus) prefix[prefixLength++] = u'+';
    else if (field.space) prefix[prefixLength++] = u' ';
  } else if (field.alt && magnitude != 0 && base == 16) {
    prefix[prefixLength++] = u'0';
    prefix[prefixLength++] = upper ? u'X' : u'x';
  } else if (field.alt && base == 8 && zeros == 0) {
    zeros = 1;  // octal with # always starts with a 0
  }

  size_t body = size_t(prefixLength) + zeros + size_t(n);
  bool zeroPad = field.zero && !field.left && field.precision < 0;
  if (zeroPad && field.width > 0 && size_t(field.width) > body) {
    zeros += size_t(field.width) - body;
    body = size_t(field.width);
  }
  Pad(out, field, body, true);
  out.Put16(prefix, size_t(prefixLength));
  out.Fill(u'0', zeros);
  while (n) out.Put(digits[--n]);
  Pad(out, field, body, false);
}

// ---- Text ----
const WCHAR kNull16[] = u"(null)";
const char kNull8[] = "(null)";

void PutText16(Sink& out, const Field& field, const WCHAR* s) {
  if (!s) s = kNull16;
  size_t n = 0;
  if (field.precision >= 0) {
    while (n < size_t(field.precision) && s[n]) ++n;
  } else {
    n = wcslen(s);
  }
  // The device's library pads text with zeros too when the 0 flag is given.
  WCHAR padChar = field.zero && !field.left ? u'0' : u' ';
  Pad(out, field, n, true, padChar);
  out.Put16(s, n);
  Pad(out, field, n, false);
}

void PutText8(Sink& out, const Field& field, const char* s) {
  if (!s) s = kNull8;
  size_t n = 0;
  if (field.precision >= 0) {
    while (n < size_t(field.precision) && s[n]) ++n;
  } else {
    n = strlen(s);
  }
  WCHAR padChar = field.zero && !field.left ? u'0' : u' ';
  Pad(out, field, n, true, padChar);
  for (size_t i = 0; i < n; ++i) out.Put(coredll::cp1252::kToUnicode[static_cast<unsigned char>(s[i])]);
  Pad(out, field, n, false);
}

void PutChar(Sink& out, const Field& field, WCHAR c) {
  WCHAR padChar = field.zero && !field.left ? u'0' : u' ';
  Pad(out, field, 1, true, padChar);
  out.Put(c);
  Pad(out, field, 1, false);
}

// ---- Floating point: the host formats the digits (plain ASCII); width and padding are applied here, so
// an absurd width costs nothing but counting. Precision stops at 512 digits, far past what a double holds. ----
void PutFloat(Sink& out, const Field& field, WCHAR conversion, double value) {
  char fmt[16];
  int k = 0;
  fmt[k++] = '%';
  if (field.plus) fmt[k++] = '+';
  if (field.space) fmt[k++] = ' ';
  if (field.alt) fmt[k++] = '#';
  fmt[k++] = '.';
  fmt[k++] = '*';
  fmt[k++] = char(conversion);
  fmt[k] = 0;
  constexpr int kMaxPrecision = 512;
  int precision = field.precision >= 0 ? (field.precision < kMaxPrecision ? field.precision : kMaxPrecision)
                                      : (conversion == u'a' || conversion == u'A' ? -1 : 6);
  // Large enough for any double at the capped precision (%f of 1e308 has 309 integer digits).
  char text[1024];
  int n = snprintf(text, sizeof text, fmt, precision, value);
  if (n < 0) return;
  if (size_t(n) >= sizeof text) n = int(sizeof text) - 1;
  const size_t len = size_t(n);
  const size_t pad = field.width > 0 && size_t(field.width) > len ? size_t(field.width) - len : 0;
  size_t i = 0;
  if (pad && !field.left) {
    if (field.zero && __builtin_isfinite(value)) {
      if (text[0] == '-' || text[0] == '+' || text[0] == ' ') out.Put(WCHAR(text[i++]));
      if (text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        out.Put(WCHAR(text[i])), out.Put(WCHAR(text[i + 1]));
        i += 2;
      }
      out.Fill(u'0', pad);
    } else {
      out.Fill(u' ', pad);
    }
  }
  for (; i < len; ++i) out.Put(WCHAR(static_cast<unsigned char>(text[i])));
  if (pad && field.left) out.Fill(u' ', pad);
}

// ---- The engine ----
int ReadNumber(const WCHAR*& p) {
  long long v = 0;
  while (*p >= u'0' && *p <= u'9') {
    v = v * 10 + (*p++ - u'0');
    if (v > INT_MAX) v = INT_MAX;  // an absurd width saturates; the output is still counted exactly
  }
  return int(v);
}

void Format(Sink& out, const WCHAR* p, va_list* ap) {
  while (*p) {
    if (*p != u'%') {
      const WCHAR* run = p;
      while (*p && *p != u'%') ++p;
      out.Put16(run, size_t(p - run));
      continue;
    }
    ++p;
    Field field;
    for (;; ++p) {
      if (*p == u'-') field.left = true;
      else if (*p == u'+') field.plus = true;
      else if (*p == u' ') field.space = true;
      else if (*p == u'0') field.zero = true;
      else if (*p == u'#') field.alt = true;
      else break;
    }
    if (*p == u'*') {
      ++p;
      int w = va_arg(*ap, int);
      if (w < 0) {
        field.left = true;
        w = w == INT_MIN ? INT_MAX : -w;
      }
      field.width = w;
    } else {
      field.width = ReadNumber(p);
    }
    if (*p == u'.') {
      ++p;
      if (*p == u'*') {
        ++p;
        int prec = va_arg(*ap, int);
        field.precision = prec < 0 ? -1 : prec;
      } else {
        field.precision = ReadNumber(p);
      }
    }
    // Size prefixes.
    if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') p += 3, field.size = Size::LongLong;
    else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') p += 3, field.size = Size::Long;
    else if (p[0] == u'I') ++p, field.size = Size::Pointer;
    else if (p[0] == u'h' && p[1] == u'h') p += 2, field.size = Size::Char;
    else if (p[0] == u'h') ++p, field.size = Size::Short;
    else if (p[0] == u'l' && p[1] == u'l') p += 2, field.size = Size::LongLong;
    else if (p[0] == u'l') ++p, field.size = Size::Long;
    else if (p[0] == u'w') ++p, field.size = Size::Wide;
    else if (p[0] == u'L') ++p;  // long double is double on the device
    else if (p[0] == u'j' || p[0] == u'z' || p[0] == u't') ++p, field.size = Size::Pointer;

    const WCHAR conversion = *p;
    if (!conversion) break;  // a lone % at the end prints nothing
    ++p;
    switch (conversion) {
      case u'd':
      case u'i': {
        long long v;
        switch (field.size) {
          case Size::LongLong: v = va_arg(*ap, long long); break;
          case Size::Pointer: v = va_arg(*ap, intptr_t); break;
          case Size::Short: v = short(va_arg(*ap, int)); break;
          case Size::Char: v = static_cast<signed char>(va_arg(*ap, int)); break;
          default: v = va_arg(*ap, int); break;
        }
        unsigned long long magnitude = v < 0 ? 0ull - static_cast<unsigned long long>(v) : v;
        PutInteger(out, field, magnitude, v < 0, 10, false, true);
        break;
      }
      case u'u':
      case u'x':
      case u'X':
      case u'o': {
        unsigned long long v;
        switch (field.size) {
          case Size::LongLong: v = va_arg(*ap, unsigned long long); break;
          case Size::Pointer: v = va_arg(*ap, uintptr_t); break;
          case Size::Short: v = static_cast<unsigned short>(va_arg(*ap, unsigned)); break;
          case Size::Char: v = static_cast<unsigned char>(va_arg(*ap, unsigned)); break;
          default: v = va_arg(*ap, unsigned); break;
        }
        unsigned base = conversion == u'u' ? 10 : conversion == u'o' ? 8 : 16;
        PutInteger(out, field, v, false, base, conversion == u'X', false);
        break;
      }
      case u'p': {
        // A pointer prints as upper-case hex digits, zero-filled to the pointer's width.
        auto v = reinterpret_cast<uintptr_t>(va_arg(*ap, void*));
        Field pointerField = field;
        pointerField.alt = false;
        if (pointerField.precision < 0) pointerField.precision = int(2 * sizeof(void*));
        PutInteger(out, pointerField, v, false, 16, true, false);
        break;
      }
      case u's':
      case u'S': {
        bool narrow = field.size == Size::Short || field.size == Size::Char ||
                      (conversion == u'S' && field.size != Size::Long && field.size != Size::Wide);
        if (narrow) PutText8(out, field, va_arg(*ap, const char*));
        else PutText16(out, field, va_arg(*ap, const WCHAR*));
        break;
      }
      case u'c':
      case u'C': {
        int v = va_arg(*ap, int);
        bool narrow = field.size == Size::Short || field.size == Size::Char ||
                      (conversion == u'C' && field.size != Size::Long && field.size != Size::Wide);
        WCHAR c = narrow ? coredll::cp1252::kToUnicode[static_cast<unsigned char>(v)] : WCHAR(v);
        PutChar(out, field, c);
        break;
      }
      case u'e':
      case u'E':
      case u'f':
      case u'F':
      case u'g':
      case u'G':
      case u'a':
      case u'A':
        PutFloat(out, field, conversion, va_arg(*ap, double));
        break;
      case u'n':
        (void)va_arg(*ap, void*);
        break;
      case u'%':
        out.Put(u'%');
        break;
      default:
        out.Put(conversion);  // not a conversion: the character itself, taking no argument
        break;
    }
  }
}

size_t FormatInto(WCHAR* buffer, size_t cap, const WCHAR* format, va_list args) {
  Sink out{buffer, buffer ? cap : 0};
  va_list ap;
  va_copy(ap, args);
  Format(out, format, &ap);
  va_end(ap);
  return out.len;
}

// Unbounded forms: the caller promised room; the terminator follows the text.
int FormatUnbounded(WCHAR* buffer, const WCHAR* format, va_list args) {
  if (!buffer || !format) return -1;
  size_t n = FormatInto(buffer, SIZE_MAX, format, args);
  if (n > size_t(INT_MAX)) return -1;
  buffer[n] = 0;
  return int(n);
}

}  // namespace

// ---- Entry points ----

// count is the buffer's size in characters. Shorter output gets a terminator; output of exactly count
// characters fills the buffer without one and returns count; longer output stores count characters, no
// terminator, and returns -1. A null buffer with a count of 0 asks for the length.
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
  if (!format || (!buffer && count != 0)) return -1;
  size_t n = FormatInto(buffer, count, format, args);
  if (n > size_t(INT_MAX)) return -1;
  if (!buffer) return int(n);
  if (n < count) {
    buffer[n] = 0;
    return int(n);
  }
  return n == count ? int(n) : -1;
}

int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int n = _vsnwprintf(buffer, count, format, args);
  va_end(args);
  return n;
}

int vswprintf(WCHAR* buffer, const WCHAR* format, va_list args) { return FormatUnbounded(buffer, format, args); }

int swprintf(WCHAR* buffer, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatUnbounded(buffer, format, args);
  va_end(args);
  return n;
}

// The window manager's formatter writes at most 1024 characters, terminator included, and returns the
// count stored without it.
int wsprintfW(WCHAR* buffer, const WCHAR* format, ...) {
  if (!buffer || !format) return 0;
  constexpr size_t kLimit = 1024;
  va_list args;
  va_start(args, format);
  size_t n = FormatInto(buffer, kLimit - 1, format, args);
  va_end(args);
  if (n > kLimit - 1) n = kLimit - 1;
  buffer[n] = 0;
  return int(n);
}
