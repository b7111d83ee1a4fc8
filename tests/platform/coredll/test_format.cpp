// Formatting of the 16-bit library: conversions, flags, widths and precisions, size prefixes, and the
// buffer rules of _snwprintf / _vsnwprintf (exact fit without terminator, -1 on overflow).
#include <functional>
#include <string>
#include <vector>

#include "qtest.h"
#include "windows.h"

namespace {

// Checks the 16-bit printf family by formatting into buffers prefilled with a sentinel, so that
// the text, the returned count and the first untouched character can all be verified. The
// conversion table runs its rows through _snwprintf with ample room, and a second table varies the
// count around the length of one fixed text. The remaining tests cover the va_list form through
// LogLine and the forms that take no count, swprintf and wsprintfW.
constexpr WCHAR kSentinel = 0xCCCC;

class Format : public qtest::DeviceTest {};

struct FormatRow {
  const char* name;
  // Holds the format and its arguments, leaving the buffer and count to the loop that runs the
  // table.
  std::function<int(WCHAR*, size_t)> call;
  std::u16string expected;
};

// The arguments are turned into text for the row's name and also passed on with their own types,
// as a variadic call needs. Capturing by value copies local pointers such as nullText into the
// row.
#define ROW(expected, ...) \
  FormatRow { #__VA_ARGS__, [=](WCHAR* b, size_t n) { return _snwprintf(b, n, __VA_ARGS__); }, expected }

TEST_F(Format, ConversionTable) {
  // Typed variables let a null text pointer reach %s and %S, which print it as (null).
  const WCHAR* nullText = nullptr;
  const char* nullNarrow = nullptr;
  // The h prefix keeps the low 16 bits: 70000 - 65536 = 4464, 65537 gives 1, and 0xFFFF read as
  // signed gives -1. A negative * width means left alignment, so -4 with 7 gives 7 and three
  // spaces. Precision also cuts the null text, so %.2s gives (n.
  const std::vector<FormatRow> rows = {
      ROW(u"0000BEEF", TEXT("%08X"), 0xBEEFu),
      ROW(u"DEADBEEF", TEXT("%08X"), 0xDEADBEEFu),
      ROW(u"Pellora:: Returning PelloraOID [00008003] x.\r\n",
          TEXT("Pellora:: Returning PelloraOID [%08X] %s.\r\n"), 0x8003u, TEXT("x")),
      ROW(u"ff|FF|0xff|0XFF|0", TEXT("%x|%X|%#x|%#X|%#x"), 255u, 255u, 255u, 255u, 0u),
      ROW(u"10|010|0", TEXT("%o|%#o|%#o"), 8u, 8u, 0u),
      ROW(u"-42|+5| 5|5", TEXT("%d|%+d|% d|%i"), -42, 5, 5, 5),
      ROW(u"   42|42   |-0042|007||0", TEXT("%5d|%-5d|%05d|%.3d|%.0d|%d"), 42, 42, -42, 7, 0, 0),
      ROW(u"  -07", TEXT("%05.2d"), -7),  // a precision turns the 0 flag off
      ROW(u"   7|7   |ab", TEXT("%*d|%*d|%.*s"), 4, 7, -4, 7, 2, TEXT("abc")),
      ROW(u"4294967295|4294967295|-5", TEXT("%u|%lu|%ld"), -1, DWORD(0xFFFFFFFF), LONG(-5)),
      ROW(u"-9000000000|123456789ABCDEF0|18446744073709551615",
          TEXT("%I64d|%I64X|%llu"), -9000000000LL, 0x123456789ABCDEF0ULL, ~0ULL),
      ROW(u"1099511627776 7", TEXT("%lld %d"), 1LL << 40, 7),
      ROW(u"4464|1|-1", TEXT("%hd|%hu|%hd"), 70000, 65537, 0xFFFF),
      ROW(u"h\u00E9|(null)|abc\u00E9|(null)|x|y", TEXT("%s|%s|%S|%S|%hs|%ls"), TEXT("h\u00E9"), nullText,
          "abc\xE9", nullNarrow, "x", TEXT("y")),
      ROW(u"        ab|ab  |ab|(n", TEXT("%10s|%-4s|%.2s|%.2s"), TEXT("ab"), TEXT("ab"), TEXT("abc"), nullText),
      ROW(u"\u03A9|\u20AC|  x|\u20AC", TEXT("%c|%C|%3c|%hc"), u'\u03A9', '\x80', u'x', '\x80'),
      ROW(u"100%|q", TEXT("100%%|%q")),
      ROW(u"0000000000001234", TEXT("%p"), reinterpret_cast<void*>(0x1234)),
      ROW(u"  3.1|-0.50|2.5", TEXT("%5.1f|%.2f|%g"), 3.14159, -0.5, 2.5),
      ROW(u"-0003.50|3.5     |+2|   inf", TEXT("%08.2f|%-8.1f|%+.0f|%06f"), -3.5, 3.5, 2.0, 1.0 / 0.0),
      ROW(u"Cannot find \"word\"", TEXT("Cannot find \"%s\""), TEXT("word")),
      ROW(u"", TEXT("%")),
  };
  for (const FormatRow& r : rows) {
    SCOPED_TRACE(r.name);
    WCHAR buf[128];
    std::fill(std::begin(buf), std::end(buf), kSentinel);
    int got = r.call(buf, 100);
    // Stops the test on a wrong count, since got is used as a length and an index below and -1
    // would be out of range.
    ASSERT_EQ(got, int(r.expected.size()));
    EXPECT_EQ(std::u16string(buf, size_t(got)), r.expected);
    EXPECT_EQ(buf[got], 0);
    // The character after the terminator must be untouched, so nothing is written beyond the text
    // and its zero.
    EXPECT_EQ(buf[got + 1], kSentinel);
  }
}

struct BoundRow {
  const char* name;
  size_t count;
  int result;
  std::u16string stored;  // then sentinel, unless `terminated`
  bool terminated;
};

TEST_F(Format, SnwprintfBufferRules) {
  // The text is abc123, six characters. A count of 7 leaves room for the terminator, 6 holds the
  // text alone and still returns 6, and 4 stores abc1 and returns -1.
  const std::vector<BoundRow> rows = {
      {"shorter than the buffer", 8, 6, u"abc123", true},
      {"one short of the buffer", 7, 6, u"abc123", true},
      {"exact fit has no terminator", 6, 6, u"abc123", false},
      {"overflow stores count, no terminator", 4, -1, u"abc1", false},
      {"count 1", 1, -1, u"a", false},
      {"count 0 touches nothing", 0, -1, u"", false},
  };
  for (const BoundRow& r : rows) {
    SCOPED_TRACE(r.name);
    WCHAR buf[16];
    std::fill(std::begin(buf), std::end(buf), kSentinel);
    EXPECT_EQ(_snwprintf(buf, r.count, TEXT("abc%d"), 123), r.result);
    EXPECT_EQ(std::u16string(buf, r.stored.size()), r.stored);
    // Index of the first character that should still hold the sentinel, moved one further when a
    // terminator was stored.
    size_t next = r.stored.size();
    if (r.terminated) {
      EXPECT_EQ(buf[next], 0);
      ++next;
    }
    for (size_t i = next; i < std::size(buf); ++i) ASSERT_EQ(buf[i], kSentinel) << i;
  }
  // A null buffer with a count of 0 asks for the length.
  EXPECT_EQ(_snwprintf(nullptr, 0, TEXT("%s-%d"), TEXT("abc"), 1234), 8);
  // With a count other than 0 a null buffer is an error, not a request for the length.
  EXPECT_EQ(_snwprintf(nullptr, 5, TEXT("abc")), -1);
  // Huge widths are counted exactly, whatever the conversion.
  EXPECT_EQ(_snwprintf(nullptr, 0, TEXT("%100000d|%-100000s|%100000.1f"), 1, TEXT("a"), 1.0), 300002);
}

// The logging pattern: format into a fixed buffer, then terminate it whatever happened.
int LogLine(WCHAR* buf, size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int n = _vsnwprintf(buf, count, format, args);
  va_end(args);
  return n;
}

TEST_F(Format, VsnwprintfCutsLongOutput) {
  std::u16string longText(3000, u'x');
  std::vector<WCHAR> buf(1100, kSentinel);
  // The full text is 3002 characters with its brackets, well over the count of 1024.
  EXPECT_EQ(LogLine(buf.data(), 1024, TEXT("[%s]"), longText.c_str()), -1);
  EXPECT_EQ(buf[0], u'[');
  // The last permitted slot holds text, not a zero, so a caller must terminate a cut line before
  // using it as a string.
  EXPECT_EQ(buf[1023], u'x');
  EXPECT_EQ(buf[1024], kSentinel);
  EXPECT_EQ(LogLine(buf.data(), 1024, TEXT("%d:%s"), 5, TEXT("ok")), 4);
  // Reading up to the first zero works here because the four characters fit and were terminated
  // over the earlier text.
  EXPECT_EQ(std::u16string(buf.data()), u"5:ok");
}

TEST_F(Format, UnboundedFormsTerminateAndCount) {
  WCHAR buf[64];
  std::fill(std::begin(buf), std::end(buf), kSentinel);
  EXPECT_EQ(swprintf(buf, TEXT("%s %u%%"), TEXT("done"), 50u), 8);
  EXPECT_EQ(std::u16string(buf), u"done 50%");
  // The eight characters fill indexes 0 to 7 and the terminator takes 8, so 9 is the first slot
  // that must be untouched.
  EXPECT_EQ(buf[9], kSentinel);

  // A width far beyond the window manager's limit stops at 1023 characters and a terminator.
  std::vector<WCHAR> big(1100, kSentinel);
  EXPECT_EQ(wsprintfW(big.data(), TEXT("%2000s"), TEXT("z")), 1023);
  EXPECT_EQ(big[1022], u' ');
  EXPECT_EQ(big[1023], 0);
  EXPECT_EQ(big[1024], kSentinel);
  // Reusing the buffer shows that the new terminator ends the string ahead of the padding left by
  // the long call.
  EXPECT_EQ(wsprintfW(big.data(), TEXT("%ld-%s"), LONG(-3), TEXT("a")), 4);
  EXPECT_EQ(std::u16string(big.data()), u"-3-a");
}

}  // namespace
