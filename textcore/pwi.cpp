// The Pocket Word Ink converter, one routine for both deliverables.
//
// Sections: messages (where each deliverable writes them); DecodeRun (the byte-code table, one tight
// loop for counting and one for writing); the file walk (ConvertPwi2Txt); the wrong-mark behaviour.
//
// The data comes from files and packets of unknown origin: every read is checked against the end of
// the data, every position only moves forward, and counts are bounded so that they cannot overflow.
#include "pwi.h"

#include <limits.h>
#include <string.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#ifdef QUILLET_PWI_PROVIDER
#include "provider_log.h"
#endif

// ---- Messages -----------------------------------------------------------------------------------------
namespace {

enum class Gate { Always, Full };

void Trace(Gate gate, LPCWSTR message) {
#ifdef QUILLET_PWI_PROVIDER
  if (gate == Gate::Full && !ProviderSettings.Full) return;
  WriteLog(TEXT("%s"), message);
#else
  NKDbgPrintfW(TEXT("%s"), message);
#endif
}

// At most two units come out per byte of input (C4 00 gives CR LF for one byte); limiting the data
// considered to this many bytes keeps every count below INT_MAX.
const int kMaxData = (INT_MAX - 16) / 2;

// ---- DecodeRun ----------------------------------------------------------------------------------------
// Decodes one run from p; returns the units produced and leaves *stop on the terminating zero byte or
// at end. A code cut short by the end of the data produces nothing.
template <bool Write>
inline long DecodeRun(WCHAR* out, const BYTE* p, const BYTE* end, const BYTE** stop) {
  WCHAR* o = out;
  long n = 0;
  while (p < end) {
#ifdef __SSE2__
    // Plain characters (01..BF) are by far the most common: they are taken sixteen at a time, and a
    // chunk that holds another code gives up its plain prefix in one step.
    if (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i x = _mm_sub_epi8(v, _mm_set1_epi8(1));  // 00 wraps to FF
      const __m128i limit = _mm_set1_epi8(static_cast<char>(0xBE));
      const unsigned plain = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(x, limit), limit)));
      if (plain == 0xFFFF) {
        if (Write) {
          const __m128i zero = _mm_setzero_si128();
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o + n), _mm_unpacklo_epi8(v, zero));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o + n + 8), _mm_unpackhi_epi8(v, zero));
        }
        n += 16;
        p += 16;
        continue;
      }
      // Only the plain prefix is written: the output has room for the counted units and no more.
      const int k = __builtin_ctz(~plain);
      if (Write) {
        int i = 0;
        if (k >= 8) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(o + n), _mm_unpacklo_epi8(v, _mm_setzero_si128()));
          i = 8;
        }
        for (; i < k; ++i) o[n + i] = p[i];
      }
      n += k;
      p += k;
      // C1 b, the escape of the upper code range, is the usual reason a chunk stops.
      if (p[0] == 0xC1 && end - p >= 2) {
        if (Write) o[n] = p[1];
        ++n;
        p += 2;
        continue;
      }
    }
#endif
    BYTE b = *p;
    if (static_cast<BYTE>(b - 1) < 0xBF) {  // 01..BF: the character of that code
      if (Write) o[n] = b;
      ++n;
      ++p;
      continue;
    }
    if (b == 0) break;
    size_t left = static_cast<size_t>(end - p);
    size_t len;
    switch (b) {
      case 0xC0:
        if (left < 3) { p = end; goto done; }
        if (Write) o[n] = static_cast<WCHAR>(p[1] | (p[2] << 8));
        ++n;
        len = 3;
        break;
      case 0xC1:
        if (left < 2) { p = end; goto done; }
        if (Write) o[n] = p[1];
        ++n;
        len = 2;
        break;
      case 0xC4:
        if (left < 2) { p = end; goto done; }
        switch (p[1]) {
          case 0x00:  // the paragraph end; its 00 also ends the run
            if (Write) { o[n] = 13; o[n + 1] = 10; }
            n += 2;
            len = 1;
            break;
          case 0x04:
            if (Write) o[n] = 9;
            ++n;
            len = 2;
            break;
          case 0x19: len = 4; break;
          case 0x1B: len = 8; break;
          default: len = 3; break;
        }
        if (len > left) { p = end; goto done; }
        break;
      case 0xE5: case 0xE6: case 0xE7: case 0xE8:  // formatting codes
        len = 3;
        if (len > left) { p = end; goto done; }
        break;
      case 0xE9: case 0xEA: case 0xEB: case 0xEC: case 0xED: case 0xEE: case 0xEF:
        len = 2;
        if (len > left) { p = end; goto done; }
        break;
      default:  // C2, C3, C5..E4, F0..FF: the character of that code
        if (Write) o[n] = b;
        ++n;
        len = 1;
        break;
    }
    p += len;
  }
done:
  if (Write) o[n] = 0;
  *stop = p;
  return n;
}

inline WORD Word16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// ---- The wrong-mark behaviour ------------------------------------------------------------------------
#ifndef QUILLET_PWI_PROVIDER
// Data without the note mark (for example a note saved by the editor as ANSI text) is shown as ANSI
// text up to its first zero byte. The count is one more than the units written, terminator included.
int SimpleTranslation(const BYTE* data, int size, WCHAR* out) {
  Trace(Gate::Always, TEXT("Pellora:: ConvertPwi2Txt Pwi header incorrect, performing simple translation.\r\n"));
  int len = 0;
  if (data && size > 0) {
    const void* zero = memchr(data, 0, static_cast<size_t>(size));
    len = zero ? static_cast<int>(static_cast<const BYTE*>(zero) - data) : size;
  }
  int units = 0;
  if (len > 0) {
    const char* src = reinterpret_cast<const char*>(data);
    // Each unit needs at least one byte, so len units always suffice for what the count gave.
    units = out ? MultiByteToWideChar(CP_ACP, 0, src, len, out, len)
                : MultiByteToWideChar(CP_ACP, 0, src, len, nullptr, 0);
    if (units < 0) units = 0;
  }
  if (out) out[units] = 0;
  return units + 2;
}
#endif

// ---- The file walk ------------------------------------------------------------------------------------
// Decodes the body's elements from pos (on a tag) to the end, an unknown tag or a cut-short element.
template <bool Write>
int Elements(const BYTE* data, int size, long pos, WCHAR* out) {
  const BYTE* end = data + size;
  long count = 0;
  while (pos + 2 <= size) {  // a tag cut short by the end ends the walk
    WORD tag = Word16(data + pos);
    if (tag == 0x0041) {
      const BYTE* run = pos + 30 <= size ? data + pos + 30 : end;
      const BYTE* stop = run;
      count += DecodeRun<Write>(Write ? out + count : nullptr, run, end, &stop);
      long p = stop - run;
      // The next element: 41 00, searched from two bytes before the run's terminating zero.
      long from = pos + 28 + p;
      pos = size;
      while (from + 2 <= size) {
        const BYTE* hit = static_cast<const BYTE*>(memchr(data + from, 0x41, static_cast<size_t>(size - from)));
        if (!hit || hit + 2 > end) break;
        if (hit[1] == 0) {
          pos = hit - data;
          break;
        }
        from = hit - data + 1;
      }
    } else if (tag == 0x0043) {
      if (pos + 14 > size) break;  // the image's length lies past the end
      pos += 14 + Word16(data + pos + 12);
      Trace(Gate::Full, TEXT("Pellora:: ConvertPwi2Txt Droped an Embeded Image.\r\n"));
    } else {
      Trace(Gate::Always,
            TEXT("Pellora:: ConvertPwi2Txt Unknown Paragraph Element found in PWI file. Aborting decode..\r\n"));
      break;
    }
  }
  return static_cast<int>(count);
}

template <bool Write>
int Walk(const BYTE* data, int size, WCHAR* out) {
  const BYTE* end = data + size;
  if (size < 26) return 0;  // no font count, so no body
  long pos = 36 + 80L * Word16(data + 24);
  // The first paragraph: the bytes 00 00 41 00, pos then on the 41.
  for (;;) {
    if (pos + 4 > size) return 0;
    const BYTE* hit = static_cast<const BYTE*>(memchr(data + pos + 2, 0x41, static_cast<size_t>(size - pos - 2)));
    if (!hit || hit + 2 > end) return 0;
    long at = hit - data;
    if (data[at - 2] == 0 && data[at - 1] == 0 && data[at + 1] == 0) {
      pos = at;
      break;
    }
    pos = at - 1;  // the next try has its 41 at least one byte further on
  }
  return Elements<Write>(data, size, pos, out);
}

}  // namespace

int DecodeTextRun(WCHAR* out, const BYTE* run, int* pos, const BYTE* end) {
  if (!run || !pos || !end || *pos < 0 || end - run < *pos) {
    if (out) out[0] = 0;
    return 0;
  }
  const BYTE* start = run + *pos;
  if (end - start > kMaxData) end = start + kMaxData;
  const BYTE* stop = start;
  long n = out ? DecodeRun<true>(out, start, end, &stop) : DecodeRun<false>(nullptr, start, end, &stop);
  *pos = static_cast<int>(stop - run);
  return static_cast<int>(n);
}

int ConvertPwi2Txt(const BYTE* data, int size, WCHAR* out) {
  if (out) out[0] = 0;
  if (!data || size < 0) size = 0;
  if (size > kMaxData) size = kMaxData;
  if (size < 5 || memcmp(data, "{\\pwi", 5) != 0) {
#ifdef QUILLET_PWI_PROVIDER
    Trace(Gate::Always, TEXT("Pellora:: ConvertPwi2Txt Pwi header incorrect aborting translation.\r\n"));
    return -1;
#else
    return SimpleTranslation(data, size, out);
#endif
  }
  return out ? Walk<true>(data, size, out) : Walk<false>(data, size, nullptr);
}

int DecodePwiElements(const BYTE* data, int size, int pos, WCHAR* out) {
  if (out) out[0] = 0;
  if (!data || size < 0 || pos < 0 || pos > size) return 0;
  if (size > kMaxData) size = kMaxData;
  return out ? Elements<true>(data, size, pos, out) : Elements<false>(data, size, pos, nullptr);
}
