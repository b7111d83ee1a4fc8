// MultiByteToWideChar / WideCharToMultiByte conformance: tables of {code page, flags, input, count, output
// size, result, output, last error, used-default}, with output buffers pre-filled with a sentinel so each
// row also proves what the call left untouched.
#include <string>
#include <vector>

#include "qtest.h"
#include "windows.h"

namespace {

// Checks both conversion calls from two sides: tables pin exact results for chosen inputs, and
// loops compare the calls with each other, with computed lengths or with the qrt converters. The
// two table tests share a pattern: fill a buffer, set a known last error, make one call, then
// compare result, error, text and remainder. Later tests feed one direction's output into the
// other, so a decoding fault can also surface in the encoding checks. Inputs are fixed or come
// from a constant seed, so a failure repeats on the next run.
constexpr DWORD kUntouched = 0xDEADu;  // last error left as it was
// An expected output must not contain this unit, or a stray write could not be told from an
// untouched slot. The same holds for the byte sentinel below.
constexpr WCHAR kSentinel16 = 0xCCCC;
constexpr char kSentinel8 = '\x5A';
// Has to hold the longest expected output. The largest row at present is the long runs one: 4 * 27
// units plus 12 pairs, 132 units in all.
constexpr int kBuf = 256;

// Gives these tests a suite name of their own; setup and teardown come entirely from
// qtest::DeviceTest.
class Codepage : public qtest::DeviceTest {};

// One call and everything it should leave behind. The two null switches come last and default to
// false, so ordinary rows can leave them out.
struct MbRow {
  const char* name;
  UINT cp;
  DWORD flags;
  // A plain literal stops at its first zero here, so a row with an embedded zero has to build the
  // string with an explicit length.
  std::string input;
  // Goes to the call unchanged, so a positive count must not exceed the input's length. With -1
  // the call relies on the zero that std::string keeps after its data.
  int count;
  // 0 asks only for the size. The test still passes a real buffer then, unless nullOutput is set,
  // so the row also shows that a size query writes nothing.
  int outSize;
  int result;
  std::u16string output;  // what the buffer holds afterwards; the rest stays sentinel
  // Successful rows expect kUntouched, because success must not overwrite the caller's last error.
  DWORD error;
  bool nullInput = false;
  bool nullOutput = false;
};

// Text long enough for the block paths: accented words between short ASCII runs, ending in letters
// that take fewer units than bytes, so nothing written ahead may be left past the result.
std::string Repeated(const std::string& piece, int times) {
  // A count of zero or less skips the loop and gives an empty string.
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}
// The literal's type picks the overload. Byte and wide texts that belong together must use the
// same piece order and counts, or the expected output no longer matches the input.
std::u16string Repeated(const std::u16string& piece, int times) {
  std::u16string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Runs each row through one decoding call. A short buffer gives result 0 yet still holds the
// prefix that fitted, so those rows list a non-empty output beside ERROR_INSUFFICIENT_BUFFER.
TEST_F(Codepage, MultiByteToWideCharTable) {
  // Five repeats of 13 bytes and twenty three-byte characters make 125 bytes. They decode to 5 *
  // 11 + 20 = 75 units, so the write position falls steadily behind the read position.
  const std::string longMixed = Repeated("caf\xC3\xA9 cr\xC3\xA8me ", 5) + Repeated("\xE6\x97\xA5", 20);
  const std::u16string longMixedWide = Repeated(u"caf\u00E9 cr\u00E8me ", 5) + Repeated(u"\u65E5", 20);
  // Each run is 26 ASCII letters, longer than a 16-unit block, and then a two-byte letter. The
  // four-byte characters at the end each become two units.
  const std::string longRuns = Repeated("abcdefghijklmnopqrstuvwxyz\xCE\xB1", 4) + Repeated("\xF0\x9F\x98\x80", 12);
  const std::u16string longRunsWide = Repeated(u"abcdefghijklmnopqrstuvwxyz\u03B1", 4) + Repeated(u"\U0001F600", 12);
  // Ill-formed UTF-8 gives one U+FFFD per maximal valid prefix, or per byte where no prefix
  // exists. F0 9F 98 before 'z' is a good start cut short, so it gives one; E0 80 AF gives three,
  // since 80 may not follow E0 and neither 80 nor AF can start a character.
  const std::vector<MbRow> rows = {
      {"utf8 long mixed text", CP_UTF8, 0, longMixed, static_cast<int>(longMixed.size()), kBuf,
       static_cast<int>(longMixedWide.size()), longMixedWide, kUntouched},
      {"utf8 long runs ending in pairs", CP_UTF8, 0, longRuns, static_cast<int>(longRuns.size()), kBuf,
       static_cast<int>(longRunsWide.size()), longRunsWide, kUntouched},
      {"ansi plain", CP_ACP, 0, "abc", 3, kBuf, 3, u"abc", kUntouched},
      {"ansi -1 counts the terminator", CP_ACP, 0, "abc", -1, kBuf, 4, std::u16string(u"abc\0", 4), kUntouched},
      {"ansi size query", CP_ACP, 0, "abc", -1, 0, 4, u"", kUntouched},
      {"ansi size query, null output", CP_ACP, 0, "abcd", 4, 0, 4, u"", kUntouched, false, true},
      {"ansi high block and gaps", CP_ACP, 0, "\x80\x81\x8D\x8F\x90\x9D\x9F\xA0\xFF", 9, kBuf, 9,
       u"\u20AC\u0081\u008D\u008F\u0090\u009D\u0178\u00A0\u00FF", kUntouched},
      {"ansi embedded zero kept with a count", CP_ACP, 0, std::string("a\0b", 3), 3, kBuf, 3,
       std::u16string(u"a\0b", 3), kUntouched},
      {"oem is 1252 here", CP_OEMCP, 0, "\x80", 1, kBuf, 1, u"\u20AC", kUntouched},
      {"thread acp is 1252 here", CP_THREAD_ACP, 0, "\x99", 1, kBuf, 1, u"\u2122", kUntouched},
      {"1252 by number", 1252, MB_PRECOMPOSED, "\x8C", 1, kBuf, 1, u"\u0152", kUntouched},
      {"ansi strict accepts every byte", CP_ACP, MB_ERR_INVALID_CHARS, "\x81\x90", 2, kBuf, 2, u"\u0081\u0090",
       kUntouched},
      {"ansi short buffer keeps what fits", CP_ACP, 0, "abcdef", 6, 4, 0, u"abcd", ERROR_INSUFFICIENT_BUFFER},
      {"ansi short by the terminator", CP_ACP, 0, "ab", -1, 2, 0, u"ab", ERROR_INSUFFICIENT_BUFFER},
      {"count 0", CP_ACP, 0, "abc", 0, kBuf, 0, u"", ERROR_INVALID_PARAMETER},
      {"count -2", CP_ACP, 0, "abc", -2, kBuf, 0, u"", ERROR_INVALID_PARAMETER},
      {"negative output size", CP_ACP, 0, "abc", 3, -1, 0, u"", ERROR_INVALID_PARAMETER},
      {"null input", CP_ACP, 0, "abc", 3, kBuf, 0, u"", ERROR_INVALID_PARAMETER, true},
      {"null output with a size", CP_ACP, 0, "abc", 3, 4, 0, u"", ERROR_INVALID_PARAMETER, false, true},
      {"unknown code page", 42, 0, "abc", 3, kBuf, 0, u"", ERROR_INVALID_PARAMETER},
      {"utf-7 is not on the device", CP_UTF7, 0, "abc", 3, kBuf, 0, u"", ERROR_INVALID_PARAMETER},
      {"ansi unknown flag", CP_ACP, 0x100, "abc", 3, kBuf, 0, u"", ERROR_INVALID_FLAGS},
      {"ansi composite refused", CP_ACP, MB_COMPOSITE, "abc", 3, kBuf, 0, u"", ERROR_INVALID_FLAGS},
      {"ansi precomposed with composite", CP_ACP, MB_PRECOMPOSED | MB_COMPOSITE, "a", 1, kBuf, 0, u"",
       ERROR_INVALID_FLAGS},

      {"utf8 two-byte", CP_UTF8, 0, "h\xC3\xA9", 3, kBuf, 2, u"h\u00E9", kUntouched},
      {"utf8 three-byte", CP_UTF8, 0, "\xE2\x82\xAC", 3, kBuf, 1, u"\u20AC", kUntouched},
      {"utf8 four-byte is a pair", CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, kBuf, 2, u"\U0001F600", kUntouched},
      {"utf8 highest", CP_UTF8, 0, "\xF4\x8F\xBF\xBF", 4, kBuf, 2, u"\U0010FFFF", kUntouched},
      {"utf8 -1", CP_UTF8, 0, "\xC3\xA9", -1, kBuf, 2, std::u16string(u"\u00E9\0", 2), kUntouched},
      {"utf8 size query", CP_UTF8, 0, "a\xF0\x9F\x98\x80z", 6, 0, 4, u"", kUntouched},
      {"utf8 overlong two-byte", CP_UTF8, 0, "\xC0\xAF", 2, kBuf, 2, u"\uFFFD\uFFFD", kUntouched},
      {"utf8 overlong three-byte", CP_UTF8, 0, "\xE0\x80\xAF", 3, kBuf, 3, u"\uFFFD\uFFFD\uFFFD", kUntouched},
      {"utf8 encoded surrogate", CP_UTF8, 0, "\xED\xA0\x80", 3, kBuf, 3, u"\uFFFD\uFFFD\uFFFD", kUntouched},
      {"utf8 above U+10FFFF", CP_UTF8, 0, "\xF4\x90\x80\x80", 4, kBuf, 4, u"\uFFFD\uFFFD\uFFFD\uFFFD",
       kUntouched},
      {"utf8 lead F5", CP_UTF8, 0, "\xF5z", 2, kBuf, 2, u"\uFFFDz", kUntouched},
      {"utf8 lone continuation", CP_UTF8, 0, "a\x80z", 3, kBuf, 3, u"a\uFFFDz", kUntouched},
      {"utf8 truncated at the end", CP_UTF8, 0, "a\xE2\x82", 3, kBuf, 2, u"a\uFFFD", kUntouched},
      {"utf8 truncated before ascii", CP_UTF8, 0, "\xF0\x9F\x98z", 4, kBuf, 2, u"\uFFFDz", kUntouched},
      {"utf8 bad continuation", CP_UTF8, 0, "\xC3(", 2, kBuf, 2, u"\uFFFD(", kUntouched},
      {"utf8 strict invalid", CP_UTF8, MB_ERR_INVALID_CHARS, "ok\xC3(", 4, kBuf, 0, u"",
       ERROR_NO_UNICODE_TRANSLATION},
      {"utf8 strict invalid while counting", CP_UTF8, MB_ERR_INVALID_CHARS, "\xED\xA0\x80", 3, 0, 0, u"",
       ERROR_NO_UNICODE_TRANSLATION},
      {"utf8 strict valid", CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3\xA9", 2, kBuf, 1, u"\u00E9", kUntouched},
      {"utf8 precomposed flag refused", CP_UTF8, MB_PRECOMPOSED, "a", 1, kBuf, 0, u"", ERROR_INVALID_FLAGS},
      {"utf8 short never splits a pair", CP_UTF8, 0, "a\xF0\x9F\x98\x80", 5, 2, 0, u"a",
       ERROR_INSUFFICIENT_BUFFER},
      {"utf8 short ascii", CP_UTF8, 0, "abcdef", 6, 3, 0, u"abc", ERROR_INSUFFICIENT_BUFFER},
      {"utf8 short after two-byte", CP_UTF8, 0, "\xC3\xA9\xCE\xB1\xD0\xBF", 6, 2, 0, u"\u00E9\u03B1",
       ERROR_INSUFFICIENT_BUFFER},
      {"utf8 short after three-byte", CP_UTF8, 0, "\xE6\x97\xA5\xE6\x9C\xAC", 6, 1, 0, u"\u65E5",
       ERROR_INSUFFICIENT_BUFFER},
      {"utf8 mixed lengths in a row", CP_UTF8, 0, "\xCE\xB1\xE6\x97\xA5\xEF\xBF\xBDx\xDF\xBF", 11, kBuf, 5,
       u"\u03B1\u65E5\uFFFDx\u07FF", kUntouched},
      {"utf8 three-byte cut before its last byte", CP_UTF8, 0, "\xE6\x97z", 3, kBuf, 2, u"\uFFFDz", kUntouched},
      {"utf8 two-byte lead at the end", CP_UTF8, 0, "a\xC3", 2, kBuf, 2, u"a\uFFFD", kUntouched},
      {"utf8 ED with a high continuation", CP_UTF8, 0, "\xED\x9F\xBF", 3, kBuf, 1, u"\uD7FF", kUntouched},
  };
  for (const MbRow& r : rows) {
    SCOPED_TRACE(r.name);
    // The four extra units lie past the largest size passed to the call, so a small overrun lands
    // in them and is caught by the sentinel loop.
    WCHAR buf[kBuf + 4];
    std::fill(std::begin(buf), std::end(buf), kSentinel16);
    // Set again for each row, otherwise an error left by the previous row could pass for this
    // one's.
    SetLastError(kUntouched);
    // A null input keeps the row's count, so the failure can only come from the pointer.
    int got = MultiByteToWideChar(r.cp, r.flags, r.nullInput ? nullptr : r.input.data(), r.count,
                                  r.nullOutput ? nullptr : buf, r.outSize);
    EXPECT_EQ(got, r.result);
    EXPECT_EQ(GetLastError(), r.error);
    // Compares by length, not up to a terminator, so zeros inside the output count as text.
    EXPECT_EQ(std::u16string(buf, r.output.size()), r.output);
    // Starts right after the expected text, not at outSize. In the split pair row two units are
    // offered and only "a" is expected, so buf[1] must still be the sentinel. ASSERT ends the
    // whole test at the first stray unit and the remaining rows do not run.
    for (size_t i = r.output.size(); i < std::size(buf); ++i) ASSERT_EQ(buf[i], kSentinel16) << "unit " << i;
  }
}

// The encoding counterpart of MbRow, with the default character and the used-default flag added.
struct WcRow {
  const char* name;
  UINT cp;
  DWORD flags;
  std::u16string input;
  int count;
  int outSize;
  // Null leaves the choice to the call, and the rows then expect '?'. Only the first byte of a
  // given string counts: "*#" turns x, U+03A9, y into "x*y".
  const char* defaultChar;
  // When false a null pointer is passed and the row's used value is not checked at all.
  bool askUsed;
  int result;
  std::string output;
  DWORD error;
  int used;  // -1: the flag is left as it was
  bool nullInput = false;
  bool nullOutput = false;
};

TEST_F(Codepage, WideCharToMultiByteTable) {
  // Sizes for UTF-8 add up per character: 'a', U+0800 and U+10000 take 1 + 3 + 4 = 8 bytes from
  // four units. A lone surrogate is written as U+FFFD and takes three bytes. In the last row the
  // euro sign needs three bytes and two remain, so only "a" is stored.
  const std::vector<WcRow> rows = {
      {"ansi plain", CP_ACP, 0, u"abc", 3, kBuf, nullptr, true, 3, "abc", kUntouched, 0},
      {"ansi -1", CP_ACP, 0, u"ab", -1, kBuf, nullptr, true, 3, std::string("ab\0", 3), kUntouched, 0},
      {"ansi high block and gaps", CP_ACP, 0, u"\u20AC\u0081\u009D\u0178\u00E9\u2122", 6, kBuf, nullptr, true, 6,
       "\x80\x81\x9D\x9F\xE9\x99", kUntouched, 0},
      {"ansi no best fit", CP_ACP, WC_NO_BEST_FIT_CHARS, u"A\u0100B", 3, kBuf, nullptr, true, 3, "A?B",
       kUntouched, 1},
      {"ansi no best fit without the flag", CP_ACP, 0, u"\u0100\u0107\u2260", 3, kBuf, nullptr, true, 3, "???",
       kUntouched, 1},
      {"ansi C1 not in the code page", CP_ACP, 0, u"\u0080\u0082", 2, kBuf, nullptr, true, 2, "??", kUntouched, 1},
      {"ansi given default", CP_ACP, 0, u"x\u03A9y", 3, kBuf, "*#", true, 3, "x*y", kUntouched, 1},
      {"ansi default without flag pointer", CP_ACP, 0, u"\u03A9", 1, kBuf, nullptr, false, 1, "?", kUntouched, -1},
      {"ansi pair is two defaults", CP_ACP, 0, u"\U0001F600", 2, kBuf, nullptr, true, 2, "??", kUntouched, 1},
      {"ansi count query sees default", CP_ACP, 0, u"abc\u03A9", 4, 0, nullptr, true, 4, "", kUntouched, 1},
      {"ansi count query clean", CP_ACP, 0, u"abc\u00FF", -1, 0, nullptr, true, 5, "", kUntouched, 0},
      {"ansi short keeps what fits", CP_ACP, 0, u"abcdef", 6, 4, nullptr, false, 0, "abcd",
       ERROR_INSUFFICIENT_BUFFER, -1},
      {"ansi composite check refused", CP_ACP, WC_COMPOSITECHECK, u"a", 1, kBuf, nullptr, false, 0, "",
       ERROR_INVALID_FLAGS, -1},
      {"ansi unknown flag", CP_ACP, 0x8000, u"a", 1, kBuf, nullptr, false, 0, "", ERROR_INVALID_FLAGS, -1},
      {"ansi strict flag is utf-8 only", CP_ACP, WC_ERR_INVALID_CHARS, u"a", 1, kBuf, nullptr, false, 0, "",
       ERROR_INVALID_FLAGS, -1},
      {"count 0", CP_ACP, 0, u"a", 0, kBuf, nullptr, true, 0, "", ERROR_INVALID_PARAMETER, -1},
      {"null input", CP_ACP, 0, u"a", 1, kBuf, nullptr, true, 0, "", ERROR_INVALID_PARAMETER, -1, true},
      {"null output with a size", CP_ACP, 0, u"a", 1, 4, nullptr, true, 0, "", ERROR_INVALID_PARAMETER, -1,
       false, true},
      {"negative output size", CP_ACP, 0, u"a", 1, -5, nullptr, true, 0, "", ERROR_INVALID_PARAMETER, -1},
      {"unknown code page", 37, 0, u"a", 1, kBuf, nullptr, false, 0, "", ERROR_INVALID_PARAMETER, -1},

      {"utf8 mixed", CP_UTF8, 0, u"h\u00E9\u20AC", 3, kBuf, nullptr, false, 6, "h\xC3\xA9\xE2\x82\xAC", kUntouched,
       -1},
      {"utf8 pair is four bytes", CP_UTF8, 0, u"\U0001F600", 2, kBuf, nullptr, false, 4, "\xF0\x9F\x98\x80",
       kUntouched, -1},
      {"utf8 lone high surrogate", CP_UTF8, 0, u"\xD800" u"a", 2, kBuf, nullptr, false, 4, "\xEF\xBF\xBD" "a",
       kUntouched, -1},
      {"utf8 lone low surrogate", CP_UTF8, 0, u"\xDC00", 1, kBuf, nullptr, false, 3, "\xEF\xBF\xBD", kUntouched, -1},
      {"utf8 high surrogate at the end", CP_UTF8, 0, u"a\xDBFF", 2, kBuf, nullptr, false, 4, "a\xEF\xBF\xBD",
       kUntouched, -1},
      {"utf8 -1", CP_UTF8, 0, u"\u00E9", -1, kBuf, nullptr, false, 3, std::string("\xC3\xA9\0", 3), kUntouched, -1},
      {"utf8 size query", CP_UTF8, 0, u"a\u0800\U00010000", 4, 0, nullptr, false, 8, "", kUntouched, -1},
      {"utf8 default char refused", CP_UTF8, 0, u"a", 1, kBuf, "?", false, 0, "", ERROR_INVALID_PARAMETER, -1},
      {"utf8 used flag refused", CP_UTF8, 0, u"a", 1, kBuf, nullptr, true, 0, "", ERROR_INVALID_PARAMETER, 7},
      {"utf8 strict lone surrogate", CP_UTF8, WC_ERR_INVALID_CHARS, u"a\xD800", 2, kBuf, nullptr, false, 0, "",
       ERROR_NO_UNICODE_TRANSLATION, -1},
      {"utf8 strict valid", CP_UTF8, WC_ERR_INVALID_CHARS, u"\U0001F600", 2, kBuf, nullptr, false, 4,
       "\xF0\x9F\x98\x80", kUntouched, -1},
      {"utf8 best-fit flag refused", CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", 1, kBuf, nullptr, false, 0, "",
       ERROR_INVALID_FLAGS, -1},
      {"utf8 short never splits a character", CP_UTF8, 0, u"a\u20AC", 2, 3, nullptr, false, 0, "a",
       ERROR_INSUFFICIENT_BUFFER, -1},
  };
  for (const WcRow& r : rows) {
    SCOPED_TRACE(r.name);
    char buf[kBuf + 4];
    std::fill(std::begin(buf), std::end(buf), kSentinel8);
    // 7 marks "never written"; a row expecting 7 proves the call left the flag alone.
    BOOL used = 7;
    SetLastError(kUntouched);
    int got = WideCharToMultiByte(r.cp, r.flags, r.nullInput ? nullptr : r.input.data(), r.count,
                                  r.nullOutput ? nullptr : buf, r.outSize, r.defaultChar,
                                  r.askUsed ? &used : nullptr);
    EXPECT_EQ(got, r.result);
    EXPECT_EQ(GetLastError(), r.error);
    EXPECT_EQ(std::string(buf, r.output.size()), r.output);
    for (size_t i = r.output.size(); i < std::size(buf); ++i) ASSERT_EQ(buf[i], kSentinel8) << "byte " << i;
    if (r.askUsed) {
      // Both -1 and 7 in a row mean the flag must still hold 7; 0 and 1 are values the call must
      // have stored.
      EXPECT_EQ(used, r.used >= 0 ? r.used : 7);
    }
  }
}

// Every byte survives 1252 -> UTF-16 -> 1252, and exactly the 256 units of the code page come back
// without the default character.
TEST_F(Codepage, Ansi1252IsAFullRoundTripAndNothingElseMaps) {
  std::string all(256, '\0');
  for (int b = 0; b < 256; ++b) all[b] = char(b);
  std::u16string wide(256, 0);
  // The count is explicit because the first byte is zero, and -1 would stop right there.
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, all.data(), 256, wide.data(), 256), 256);
  std::string back(256, '\0');
  // Starts as TRUE so that the check below proves the call cleared it.
  BOOL used = TRUE;
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, wide.data(), 256, back.data(), 256, nullptr, &used), 256);
  EXPECT_EQ(back, all);
  EXPECT_FALSE(used);

  int mapped = 0;
  // Tries each 16-bit unit alone, surrogates included, which have no byte in 1252 and must take
  // the default.
  for (unsigned u = 0; u < 0x10000; ++u) {
    WCHAR c = WCHAR(u);
    char out = 0;
    used = FALSE;
    // U+0001 legitimately encodes to the same byte as this default, so only the flag separates a
    // real mapping from a substitution.
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, &c, 1, &out, 1, "\x01", &used), 1);
    if (used) {
      ASSERT_EQ(out, '\x01') << std::hex << u;
      continue;
    }
    ++mapped;
    // Looks the byte up in the decoded table: U+20AC gives 0x80, and wide[0x80] must be U+20AC
    // again. Two units therefore cannot share a byte. The cast matters where char is signed, since
    // 0x80 would otherwise become a huge index.
    ASSERT_EQ(wide[static_cast<unsigned char>(out)], c) << std::hex << u;
  }
  EXPECT_EQ(mapped, 256);
}

// The block fast paths must agree with the character-at-a-time rule wherever the first non-ASCII
// character falls inside or across a 16-unit block, and a short buffer must cut at the same place.
TEST_F(Codepage, FastPathsAgreeAtEveryPositionAndEveryBufferSize) {
  // Positions 0 to 40 put the first accented letter throughout two 16-unit blocks and into a
  // third. At 14 the letter is unit 14 and the pair takes units 15 and 16, across the boundary.
  // The twenty letters behind it leave more ASCII to resume on.
  for (int pos = 0; pos <= 40; ++pos) {
    SCOPED_TRACE(pos);
    const std::u16string text = std::u16string(size_t(pos), u'a') + u"\u00E9\U0001F600" + std::u16string(20, u'b');
    const std::string utf8 = std::string(size_t(pos), 'a') + "\xC3\xA9\xF0\x9F\x98\x80" + std::string(20, 'b');
    const int n8 = int(utf8.size()), n16 = int(text.size());
    // The loops below use these lengths as limits, so the size queries are checked first.
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n8, nullptr, 0), n16);
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, text.data(), n16, nullptr, 0, nullptr, nullptr), n8);
    for (int cap = 1; cap <= n16; ++cap) {
      // Two spare units keep out[fit] in range when the whole text fits, and catch a write just
      // past it.
      std::u16string out(size_t(n16) + 2, kSentinel16);
      int got = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n8, out.data(), cap);
      // The pair is stored whole or not at all, so a buffer ending inside it holds one unit less.
      size_t fit = size_t(cap);
      // At position 3 a buffer of 5 has room for "aaa", the accented letter and half a pair, so
      // only 4 units are kept.
      if (cap == pos + 2) fit = size_t(pos) + 1;
      if (cap == n16) {
        ASSERT_EQ(got, n16);
        ASSERT_EQ(out.substr(0, size_t(n16)), text);
      } else {
        ASSERT_EQ(got, 0) << cap;
        ASSERT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
        ASSERT_EQ(out.substr(0, fit), text.substr(0, fit)) << cap;
      }
      ASSERT_EQ(out[fit], kSentinel16) << cap;
    }
    for (int cap = 1; cap <= n8; ++cap) {
      std::string out(size_t(n8) + 2, kSentinel8);
      int got = WideCharToMultiByte(CP_UTF8, 0, text.data(), n16, out.data(), cap, nullptr, nullptr);
      // Bytes pos and pos + 1 hold the accented letter, and pos + 2 to pos + 5 the pair. At
      // position 3, size 4 keeps 3 bytes, sizes 6 to 8 keep 5, and size 9 keeps both characters.
      size_t fit = size_t(cap);
      if (cap > pos && cap < pos + 2) fit = size_t(pos);          // inside the é
      if (cap > pos + 2 && cap < pos + 6) fit = size_t(pos) + 2;  // inside the four bytes
      if (cap == n8) {
        ASSERT_EQ(got, n8);
        ASSERT_EQ(out.substr(0, size_t(n8)), utf8);
      } else {
        ASSERT_EQ(got, 0) << cap;
        ASSERT_EQ(out.substr(0, fit), utf8.substr(0, fit)) << cap;
      }
      ASSERT_EQ(out[fit], kSentinel8) << cap;
    }
    // 1252: the é is in the code page, the pair is not.
    std::string ansi(size_t(n16), kSentinel8);
    BOOL used = FALSE;
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, text.data(), n16, ansi.data(), n16, nullptr, &used), n16);
    EXPECT_TRUE(used);
    EXPECT_EQ(ansi, std::string(size_t(pos), 'a') + "\xE9??" + std::string(20, 'b'));
    std::u16string wide(size_t(n16), 0);
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, ansi.data(), n16, wide.data(), n16), n16);
    // The pair was lost on the way to 1252, so decoding gives two question marks and not the
    // original text.
    EXPECT_EQ(wide, std::u16string(size_t(pos), u'a') + u"\u00E9??" + std::u16string(20, u'b'));
  }
}

// A long document of mixed text converts the same through the calls as through the runtime's own
// character-at-a-time UTF-8 helpers, in both directions.
TEST_F(Codepage, LongMixedTextMatchesTheReferenceConverter) {
  std::string utf8;
  const char* pieces[] = {"plain ascii line\r\n", "caf\xC3\xA9 ", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3(",
                          "\xED\xA0\x80", "\xF4\x90\x80\x80", "0123456789abcdef0123456789"};
  // The i / 5 term shifts the cycle so that neighbours vary: the picks start 0, 7, 6, 5, 4, 4, 3,
  // 2, 1, 0, 0. Three of the pieces are ill-formed UTF-8, so replacement happens in the middle of
  // valid text.
  for (int i = 0; i < 3000; ++i) utf8 += pieces[(i * 7 + i / 5) % 8];
  const std::u16string expected = qrt::FromUtf8(utf8);
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  ASSERT_EQ(n, int(expected.size()));
  // Exactly the size reported by the query, so the second call has no room to spare.
  std::u16string wide(size_t(n), 0);
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n), n);
  EXPECT_EQ(wide, expected);

  // Encoded from the decoded text, not compared with the source bytes: ill-formed pieces are
  // U+FFFD by now and come back as EF BF BD.
  const std::string back = qrt::ToUtf8(wide);
  int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  ASSERT_EQ(m, int(back.size()));
  std::string bytes(size_t(m), '\0');
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, bytes.data(), m, nullptr, nullptr), m);
  EXPECT_EQ(bytes, back);
}

// Arbitrary bytes (a damaged file) decode exactly as the reference does, one U+FFFD per ill-formed part,
// and re-encoding what came out is stable.
TEST_F(Codepage, ArbitraryBytesDecodeLikeTheReference) {
  uint32_t seed = 12345;
  std::string bytes;
  for (int i = 0; i < 50000; ++i) {
    // Unsigned arithmetic wraps by definition, and the fixed start gives the same bytes on each
    // run.
    seed = seed * 1103515245u + 12345u;
    unsigned v = (seed >> 16) & 0xFF;
    // Mostly bytes that start or continue sequences, so every ill-formed shape turns up.
    bytes += char((seed >> 8) % 4 == 0 ? v & 0x7F : 0x80 | (v & 0x7F));
  }
  const std::u16string expected = qrt::FromUtf8(bytes);
  // One unit per input byte is always enough: sequences of one to three bytes give one unit, four
  // bytes give two, and a U+FFFD stands for at least one byte.
  std::u16string wide(bytes.size(), 0);
  int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), wide.data(), int(wide.size()));
  ASSERT_EQ(n, int(expected.size()));
  wide.resize(size_t(n));
  EXPECT_EQ(wide, expected);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), nullptr, 0), n);
  // Makes sure the error read below was set by the strict call and not by an earlier one.
  SetLastError(kUntouched);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_UNICODE_TRANSLATION));

  // Three bytes per unit is the worst case, since a pair needs only four bytes for its two units.
  std::string again(size_t(n) * 3, '\0');
  int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, again.data(), int(again.size()), nullptr, nullptr);
  // Stops here on failure, before m is used as a buffer size and a count.
  ASSERT_GT(m, 0);
  std::u16string twice(size_t(m), 0);
  // The strict flag proves that the encoder wrote only well-formed UTF-8. Earlier replacements are
  // now genuine U+FFFD characters, so the unit count must be n again.
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, again.data(), m, twice.data(), m), n);
  // The buffer was sized by bytes, so the unused tail has to go before the comparison.
  twice.resize(size_t(n));
  EXPECT_EQ(twice, wide);
}

// CP_ACP expectations such as 0x80 to U+20AC hold only under this code page, so a change of
// default shows up here by name.
TEST_F(Codepage, AnsiCodePageIs1252) { EXPECT_EQ(GetACP(), 1252u); }

}  // namespace
