// The 16-bit string functions: comparison, search, copy, in-place edits and number parsing, as tables.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "qtest.h"
#include "windows.h"

namespace {

constexpr WCHAR kSentinel = 0xCCCC;

class Wcs : public qtest::DeviceTest {};

int Sign(int v) { return (v > 0) - (v < 0); }

struct CompareRow {
  const WCHAR* a;
  const WCHAR* b;
  size_t n;
  int cmp, ncmp, icmp, nicmp;  // expected signs
};

TEST_F(Wcs, CompareTable) {
  const std::vector<CompareRow> rows = {
      {u"abc", u"abc", 3, 0, 0, 0, 0},
      {u"abc", u"abd", 2, -1, 0, -1, 0},
      {u"ab", u"abc", 5, -1, -1, -1, -1},
      {u"ABC", u"abc", 3, -1, -1, 0, 0},
      {u"\u00C9t\u00C9", u"\u00E9t\u00E9", 3, -1, -1, 0, 0},  // Latin-1 letters fold
      {u"\u00D7", u"\u00F7", 1, -1, -1, -1, -1},              // x and / signs are not letters
      {u"\u0100", u"\u0101", 1, -1, -1, 0, 0},                // Latin Extended-A folds too
      {u"\u0131", u"I", 1, 1, 1, 1, 1},                        // dotless i is a letter of its own
      {u"\u0130", u"i", 1, 1, 1, 0, 0},                        // dotted capital I lowers to i
      {u"\u0436", u"\u0416", 1, 1, 1, 0, 0},                  // Cyrillic
      {u"\u4E00", u"\u4E01", 1, -1, -1, -1, -1},              // without case: by value
      {u"[", u"a", 1, -1, -1, -1, -1},                        // folding lowers: '[' < 'a'
      {u"Z", u"a", 1, -1, -1, 1, 1},
      {u"\xFFFF", u"a", 1, 1, 1, 1, 1},                       // units compare unsigned
      {u"", u"", 0, 0, 0, 0, 0},
  };
  for (const CompareRow& r : rows) {
    SCOPED_TRACE(qrt::ToUtf8(r.a) + " vs " + qrt::ToUtf8(r.b));
    EXPECT_EQ(Sign(wcscmp(r.a, r.b)), r.cmp);
    EXPECT_EQ(Sign(wcscmp(r.b, r.a)), -r.cmp);
    EXPECT_EQ(Sign(wcsncmp(r.a, r.b, r.n)), r.ncmp);
    EXPECT_EQ(Sign(_wcsicmp(r.a, r.b)), r.icmp);
    EXPECT_EQ(Sign(_wcsnicmp(r.a, r.b, r.n)), r.nicmp);
  }
}

TEST_F(Wcs, SearchTable) {
  const WCHAR* s = u"a\\b\\c.txt";
  EXPECT_EQ(wcslen(s), 9u);
  EXPECT_EQ(wcschr(s, u'\\'), s + 1);
  EXPECT_EQ(wcsrchr(s, u'\\'), s + 3);
  EXPECT_EQ(wcschr(s, u'z'), nullptr);
  EXPECT_EQ(wcsrchr(s, u'z'), nullptr);
  EXPECT_EQ(wcschr(s, 0), s + 9);  // the terminator is part of the text
  EXPECT_EQ(wcsrchr(s, 0), s + 9);
  EXPECT_EQ(wcsstr(s, u".txt"), s + 5);
  EXPECT_EQ(wcsstr(s, u"c.txtx"), nullptr);
  EXPECT_EQ(wcsstr(s, u""), s);
  const WCHAR* restart = u"aab";  // a false start must not skip the real match
  EXPECT_EQ(wcsstr(restart, u"ab"), restart + 1);
  const WCHAR* overlap = u"aaab";
  EXPECT_EQ(wcsstr(overlap, u"aab"), overlap + 1);
}

TEST_F(Wcs, CopyAndAppendLeaveTheRestAlone) {
  WCHAR buf[12];
  std::fill(std::begin(buf), std::end(buf), kSentinel);
  EXPECT_EQ(wcscpy(buf, u"ab"), buf);
  EXPECT_EQ(std::u16string(buf, 3), std::u16string(u"ab\0", 3));
  EXPECT_EQ(buf[3], kSentinel);
  wcscat(buf, u"cd");
  EXPECT_EQ(std::u16string(buf), u"abcd");
  EXPECT_EQ(buf[5], kSentinel);
  wcsncat(buf, u"efgh", 2);
  EXPECT_EQ(std::u16string(buf), u"abcdef");
  EXPECT_EQ(buf[7], kSentinel);

  // wcsncpy pads the rest of n with zeros, and leaves no terminator when the source fills n.
  std::fill(std::begin(buf), std::end(buf), kSentinel);
  wcsncpy(buf, u"xy", 5);
  EXPECT_EQ(std::u16string(buf, 5), std::u16string(u"xy\0\0\0", 5));
  EXPECT_EQ(buf[5], kSentinel);
  std::fill(std::begin(buf), std::end(buf), kSentinel);
  wcsncpy(buf, u"xyz", 2);
  EXPECT_EQ(buf[0], u'x');
  EXPECT_EQ(buf[1], u'y');
  EXPECT_EQ(buf[2], kSentinel);

  WCHAR* dup = _wcsdup(u"copy\u00E9");
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(std::u16string(dup), u"copy\u00E9");
  free(dup);
  EXPECT_EQ(_wcsdup(nullptr), nullptr);
}

TEST_F(Wcs, InPlaceEditsTable) {
  struct Row {
    std::u16string in, lower, upper, reversed;
  };
  const std::vector<Row> rows = {
      {u"Hello World", u"hello world", u"HELLO WORLD", u"dlroW olleH"},
      {u"\u00C0\u00DE\u00D7\u00E0\u00FE\u00F7\u00FF", u"\u00E0\u00FE\u00D7\u00E0\u00FE\u00F7\u00FF",
       u"\u00C0\u00DE\u00D7\u00C0\u00DE\u00F7\u0178", u"\u00FF\u00F7\u00FE\u00E0\u00D7\u00DE\u00C0"},
      {u"\u0100\u03A9z", u"\u0101\u03C9z", u"\u0100\u03A9Z", u"z\u03A9\u0100"},
      {u"ab", u"ab", u"AB", u"ba"},
      {u"a", u"a", u"A", u"a"},
      {u"", u"", u"", u""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(qrt::ToUtf8(r.in));
    std::u16string s = r.in;
    EXPECT_EQ(_wcslwr(s.data()), s.data());
    EXPECT_EQ(s, r.lower);
    s = r.in;
    _wcsupr(s.data());
    EXPECT_EQ(s, r.upper);
    s = r.in;
    EXPECT_EQ(_wcsrev(s.data()), s.data());
    EXPECT_EQ(s, r.reversed);
  }
}

// The device's one case table: each letter's capital and small form through CharUpperW and CharLowerW
// (one character and in place), their buffer forms, _wcsupr and _wcslwr, and whether _wcsicmp takes
// the letter and its forms for one.
TEST_F(Wcs, CaseTable) {
  struct Row {
    WCHAR letter, capital, small;
  } rows[] = {
      {u'a', u'A', u'a'},       {u'Z', u'Z', u'z'},       {u'1', u'1', u'1'},       {u'_', u'_', u'_'},
      {0x00E9, 0x00C9, 0x00E9}, {0x00C9, 0x00C9, 0x00E9}, {0x00D7, 0x00D7, 0x00D7}, {0x00F7, 0x00F7, 0x00F7},
      {0x00DF, 0x00DF, 0x00DF},  // ß: its capital is two letters, so it keeps its case
      {0x00FF, 0x0178, 0x00FF}, {0x0178, 0x0178, 0x00FF},  // ÿ and Ÿ pair across blocks
      {0x00B5, 0x039C, 0x00B5},  // µ raises to Greek capital mu
      {0x0100, 0x0100, 0x0101}, {0x0101, 0x0100, 0x0101}, {0x017D, 0x017D, 0x017E}, {0x0138, 0x0138, 0x0138},
      {0x0130, 0x0130, 0x0069},  // İ lowers to i
      {0x0131, 0x0049, 0x0131},  // ı raises to I
      {0x0149, 0x0149, 0x0149}, {0x017F, 0x0053, 0x017F}, {0x01C5, 0x01C4, 0x01C6},
      {0x03A9, 0x03A9, 0x03C9}, {0x03C9, 0x03A9, 0x03C9}, {0x03AC, 0x0386, 0x03AC}, {0x0390, 0x0390, 0x0390},
      {0x03C2, 0x03A3, 0x03C2}, {0x03A3, 0x03A3, 0x03C3},  // final sigma raises, Σ lowers to plain σ
      {0x0401, 0x0401, 0x0451}, {0x044F, 0x042F, 0x044F}, {0x0462, 0x0462, 0x0463}, {0x04C0, 0x04C0, 0x04CF},
      {0x0531, 0x0531, 0x0531}, {0x1E9E, 0x1E9E, 0x1E9E}, {0xFF21, 0xFF21, 0xFF21}, {0x4E00, 0x4E00, 0x4E00},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.letter));
    auto one = [](LPWSTR (*map)(LPWSTR), WCHAR c) {
      return static_cast<WCHAR>(reinterpret_cast<uintptr_t>(map(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(c)))));
    };
    EXPECT_EQ(one(CharUpperW, r.letter), r.capital);
    EXPECT_EQ(one(CharLowerW, r.letter), r.small);
    WCHAR text[3] = {r.letter, r.letter, 0};
    EXPECT_EQ(CharUpperW(text), text);
    EXPECT_EQ(std::u16string(text), std::u16string(2, r.capital));
    text[0] = text[1] = r.letter;
    EXPECT_EQ(_wcslwr(text), text);
    EXPECT_EQ(std::u16string(text), std::u16string(2, r.small));
    text[0] = r.letter;
    EXPECT_EQ(CharUpperBuffW(text, 1), 1u);  // the second character is left alone
    EXPECT_EQ(text[0], r.capital);
    EXPECT_EQ(text[1], r.small);
    EXPECT_EQ(CharLowerBuffW(text, 2), 2u);
    EXPECT_EQ(text[0], one(CharLowerW, r.capital));
    EXPECT_EQ(text[1], one(CharLowerW, r.small));
    const WCHAR letter[2] = {r.letter, 0}, capital[2] = {r.capital, 0}, small[2] = {r.small, 0};
    EXPECT_EQ(_wcsicmp(letter, small), 0);
    EXPECT_EQ(_wcsnicmp(letter, small, 1), 0);
    EXPECT_EQ(_wcsicmp(letter, capital) == 0, one(CharLowerW, r.capital) == r.small);
  }
  EXPECT_EQ(CharUpperBuffW(nullptr, 4), 0u);
  std::u16string word = u"Stra\u00DFe \u03A3\u039F\u03A6\u039F\u03A3";
  CharLowerW(word.data());
  EXPECT_EQ(word, u"stra\u00DFe \u03C3\u03BF\u03C6\u03BF\u03C3");  // no context: every Σ lowers to σ
  CharUpperW(word.data());
  EXPECT_EQ(word, u"STRA\u00DFE \u03A3\u039F\u03A6\u039F\u03A3");
}

TEST_F(Wcs, NumberParsingTable) {
  struct Row {
    const WCHAR* text;
    int base;
    int wtoi;          // _wtoi (base ignored)
    long strtol;       // wcstol with base
    size_t consumed;   // where wcstol stopped
    bool range;        // wcstol reported ERANGE
  };
  const std::vector<Row> rows = {
      {u"42", 10, 42, 42, 2, false},
      {u"  \t-17xyz", 10, -17, -17, 6, false},
      {u"+8", 10, 8, 8, 2, false},
      {u"12 34", 10, 12, 12, 2, false},
      {u"abc", 10, 0, 0, 0, false},
      {u"-", 10, 0, 0, 0, false},
      {u"", 10, 0, 0, 0, false},
      {u"2147483647", 10, INT_MAX, 2147483647L, 10, false},
      {u"2147483648", 10, INT_MAX, 2147483647L, 10, true},
      {u"-2147483648", 10, INT_MIN, -2147483647L - 1, 11, false},
      {u"-99999999999999999999", 10, INT_MIN, -2147483647L - 1, 21, true},
      {u"0x1F", 16, 0, 31, 4, false},
      {u"0x1F", 0, 0, 31, 4, false},
      {u"017", 0, 17, 15, 3, false},
      {u"0xg", 16, 0, 0, 1, false},  // "0x" without a hex digit: only the 0 is a number
      {u"zz", 36, 0, 1295, 2, false},
      {u"\u0661", 10, 0, 0, 0, false},  // only ASCII digits count
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(qrt::ToUtf8(r.text));
    EXPECT_EQ(_wtoi(r.text), r.wtoi);
    WCHAR* end = nullptr;
    errno = 0;
    EXPECT_EQ(wcstol(r.text, &end, r.base), r.strtol);
    EXPECT_EQ(size_t(end - r.text), r.consumed);
    EXPECT_EQ(errno == ERANGE, r.range);
  }
  WCHAR* end = nullptr;
  EXPECT_EQ(wcstoul(u"4294967295", &end, 10), 4294967295ul);
  errno = 0;
  EXPECT_EQ(wcstoul(u"4294967296", &end, 10), 4294967295ul);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_EQ(wcstoul(u"-1", &end, 10), 4294967295ul);
  EXPECT_EQ(wcstoul(u"FFFFFFFF", &end, 16), 4294967295ul);
}

}  // namespace
