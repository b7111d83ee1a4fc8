// UTF-8 <-> UTF-16 for the runtime and the tools, and the case of letters (CharUpperW, CharLowerW and
// the one table every case-insensitive comparison of the device uses).
//
// UTF: malformed input on either side becomes U+FFFD, one replacement per maximal ill-formed
// subsequence, so a damaged name or file never stops a conversion.
//
// Case: the letters of the Latin blocks (Basic, Latin-1, Extended-A and -B), Greek and Cyrillic (with
// its supplement) have case, by one-to-one mappings. A letter whose capital is more than one letter
// (ß, ŉ, ΐ) keeps its case; ÿ's capital is Ÿ (U+0178); dotted İ lowers to i and dotless ı raises to I,
// and neither comes back; the final ς, the symbol forms of Greek letters and µ raise to the capital of
// the plain letter and lower to themselves. Every other character has no case. Two texts are equal
// ignoring case when their small forms (CharLowerW) are equal: i, I and İ are one name, ı another.
#include <stdint.h>

#include "internal.h"

namespace {

void PutUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Utf16ToUtf8(const WCHAR* s, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    PutUtf8(out, c);
  }
  return out;
}

}  // namespace

namespace coredll {
size_t Length16(const WCHAR* text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}
}  // namespace coredll

namespace qrt {

std::string ToUtf8(const std::u16string& text) { return Utf16ToUtf8(text.data(), text.size()); }

std::string ToUtf8(const WCHAR* text) {
  if (!text) return {};
  return Utf16ToUtf8(text, coredll::Length16(text));
}

std::u16string FromUtf8(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    }
    int need = 0;
    char32_t c = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2, c = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;  // no overlong forms
      if (b == 0xED) hi = 0x9F;  // no encoded surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3, c = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      unsigned char lower = k == 0 ? lo : 0x80, upper = k == 0 ? hi : 0xBF;
      if (j >= n || s[j] < lower || s[j] > upper) {
        ok = false;
        break;
      }
      c = (c << 6) | (s[j] & 0x3F);
    }
    if (!ok) {
      out += u'\xFFFD';
      i = j;  // the bytes read so far form one ill-formed subsequence
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i = j;
  }
  return out;
}

}  // namespace qrt

// ---- Case ----

namespace {

// Runs of capitals that pair one-to-one with a small letter: capitals first..last, every `stride`,
// with small = capital + toSmall.
struct CaseRun {
  char16_t first, last;
  int16_t toSmall;
  uint8_t stride;
};
constexpr CaseRun kCaseRuns[] = {
    {0x0041, 0x005A, 32, 1}, {0x00C0, 0x00D6, 32, 1}, {0x00D8, 0x00DE, 32, 1}, {0x0100, 0x012E, 1, 2},
    {0x0132, 0x0136, 1, 2}, {0x0139, 0x0147, 1, 2}, {0x014A, 0x0176, 1, 2}, {0x0178, 0x0178, -121, 1},
    {0x0179, 0x017D, 1, 2}, {0x0182, 0x0184, 1, 2}, {0x0187, 0x0187, 1, 1}, {0x018B, 0x018B, 1, 1},
    {0x018E, 0x018E, 79, 1}, {0x0191, 0x0191, 1, 1}, {0x0198, 0x0198, 1, 1}, {0x01A0, 0x01A4, 1, 2},
    {0x01A7, 0x01A7, 1, 1}, {0x01AC, 0x01AC, 1, 1}, {0x01AF, 0x01AF, 1, 1}, {0x01B3, 0x01B5, 1, 2},
    {0x01B8, 0x01B8, 1, 1}, {0x01BC, 0x01BC, 1, 1}, {0x01C4, 0x01C4, 2, 1}, {0x01C7, 0x01C7, 2, 1},
    {0x01CA, 0x01CA, 2, 1}, {0x01CD, 0x01DB, 1, 2}, {0x01DE, 0x01EE, 1, 2}, {0x01F1, 0x01F1, 2, 1},
    {0x01F4, 0x01F4, 1, 1}, {0x01F6, 0x01F6, -97, 1}, {0x01F7, 0x01F7, -56, 1}, {0x01F8, 0x021E, 1, 2},
    {0x0220, 0x0220, -130, 1}, {0x0222, 0x0232, 1, 2}, {0x023B, 0x023B, 1, 1}, {0x023D, 0x023D, -163, 1},
    {0x0241, 0x0241, 1, 1}, {0x0243, 0x0243, -195, 1}, {0x0246, 0x024E, 1, 2}, {0x0370, 0x0372, 1, 2},
    {0x0376, 0x0376, 1, 1}, {0x037F, 0x037F, 116, 1}, {0x0386, 0x0386, 38, 1}, {0x0388, 0x038A, 37, 1},
    {0x038C, 0x038C, 64, 1}, {0x038E, 0x038F, 63, 1}, {0x0391, 0x03A1, 32, 1}, {0x03A3, 0x03AB, 32, 1},
    {0x03CF, 0x03CF, 8, 1}, {0x03D8, 0x03EE, 1, 2}, {0x03F7, 0x03F7, 1, 1}, {0x03F9, 0x03F9, -7, 1},
    {0x03FA, 0x03FA, 1, 1}, {0x03FD, 0x03FF, -130, 1}, {0x0400, 0x040F, 80, 1}, {0x0410, 0x042F, 32, 1},
    {0x0460, 0x0480, 1, 2}, {0x048A, 0x04BE, 1, 2}, {0x04C0, 0x04C0, 15, 1}, {0x04C1, 0x04CD, 1, 2},
    {0x04D0, 0x052E, 1, 2},
};

// Letters whose case goes one way only: the letter, its capital and its small form (itself where it
// has none).
struct OneWayCase {
  char16_t letter, capital, small;
};
constexpr OneWayCase kOneWayCases[] = {
    {0x00B5, 0x039C, 0x00B5}, {0x0130, 0x0130, 0x0069}, {0x0131, 0x0049, 0x0131}, {0x017F, 0x0053, 0x017F},
    {0x01C5, 0x01C4, 0x01C6}, {0x01C8, 0x01C7, 0x01C9}, {0x01CB, 0x01CA, 0x01CC}, {0x01F2, 0x01F1, 0x01F3},
    {0x03C2, 0x03A3, 0x03C2}, {0x03D0, 0x0392, 0x03D0}, {0x03D1, 0x0398, 0x03D1}, {0x03D5, 0x03A6, 0x03D5},
    {0x03D6, 0x03A0, 0x03D6}, {0x03F0, 0x039A, 0x03F0}, {0x03F1, 0x03A1, 0x03F1}, {0x03F4, 0x03F4, 0x03B8},
    {0x03F5, 0x0395, 0x03F5},
};

constexpr char16_t kCaseEnd = 0x0530;  // no character from here on has case

struct CaseTable {
  char16_t capital[kCaseEnd];
  char16_t small[kCaseEnd];
};

constexpr CaseTable MakeCaseTable() {
  CaseTable t{};
  for (unsigned c = 0; c < kCaseEnd; ++c) t.capital[c] = t.small[c] = static_cast<char16_t>(c);
  for (const CaseRun& run : kCaseRuns) {
    for (unsigned c = run.first; c <= run.last; c += run.stride) {
      char16_t small = static_cast<char16_t>(static_cast<int>(c) + run.toSmall);
      t.small[c] = small;
      t.capital[small] = static_cast<char16_t>(c);
    }
  }
  for (const OneWayCase& o : kOneWayCases) {
    t.capital[o.letter] = o.capital;
    t.small[o.letter] = o.small;
  }
  return t;
}

constexpr CaseTable kCase = MakeCaseTable();

LPWSTR MapCase(LPWSTR text, WCHAR (*map)(WCHAR)) {
  // A pointer whose high word is 0 carries one character, and the result is that character mapped.
  if ((reinterpret_cast<uintptr_t>(text) >> 16) == 0)
    return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(map(static_cast<WCHAR>(reinterpret_cast<uintptr_t>(text)))));
  for (WCHAR* p = text; *p; ++p) *p = map(*p);
  return text;
}

DWORD MapCaseBuffer(LPWSTR text, DWORD length, WCHAR (*map)(WCHAR)) {
  if (!text) return 0;
  for (DWORD i = 0; i < length; ++i) text[i] = map(text[i]);
  return length;
}

}  // namespace

namespace coredll {

WCHAR CapitalOf(WCHAR c) { return c < kCaseEnd ? kCase.capital[c] : c; }
WCHAR SmallOf(WCHAR c) { return c < kCaseEnd ? kCase.small[c] : c; }

}  // namespace coredll

extern "C" LPWSTR CharUpperW(LPWSTR lpsz) { return MapCase(lpsz, coredll::CapitalOf); }
extern "C" LPWSTR CharLowerW(LPWSTR lpsz) { return MapCase(lpsz, coredll::SmallOf); }
extern "C" DWORD CharUpperBuffW(LPWSTR lpsz, DWORD cchLength) { return MapCaseBuffer(lpsz, cchLength, coredll::CapitalOf); }
extern "C" DWORD CharLowerBuffW(LPWSTR lpsz, DWORD cchLength) { return MapCaseBuffer(lpsz, cchLength, coredll::SmallOf); }
