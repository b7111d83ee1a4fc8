// The 16-bit string functions on texts of every length and alignment: wcslen, wcsstr, _wcslwr and
// _wcsrev give what the unit-by-unit definitions give, whatever the text's place in memory, and read
// nothing past a terminator that ends a page.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "qtest.h"
#include "windows.h"

namespace {

class WcsLong : public qtest::DeviceTest {};

// The definition, one unit at a time.
const WCHAR* RefSearch(const WCHAR* s, const WCHAR* sub) {
  if (!*sub) return s;
  for (; *s; ++s) {
    size_t i = 0;
    while (sub[i] && s[i] == sub[i]) ++i;
    if (!sub[i]) return s;
  }
  return nullptr;
}

// Letters of both cases inside and outside ASCII, so that the runs of ASCII break at every place.
const WCHAR kAlphabet[] = {u'a', u'b', u'A', u'B', u'Z', u'z', u'@', u'[', u'`', u'{', 0x7F, 0x80, 0xC9, 0xE9, 0x3A3, 0xFF21};

TEST_F(WcsLong, EveryLengthAndPlaceGivesTheDefinitionsResult) {
  std::mt19937 rng(5);
  std::vector<WCHAR> storage(160 + 16);
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t length = 0; length < 150; ++length) {
      // A small alphabet (mostly 'a' and 'b') makes near misses and repeated starts common.
      const size_t letters = length % 3 == 0 ? 2 : sizeof kAlphabet / sizeof *kAlphabet;
      WCHAR* s = storage.data() + offset;
      for (size_t i = 0; i < length; ++i) s[i] = kAlphabet[rng() % letters];
      s[length] = 0;
      s[length + 1] = 0x2603;  // not part of the text: never found, never changed
      s[length + 2] = 0;
      const std::u16string text(s, length);
      SCOPED_TRACE("offset " + std::to_string(offset) + " length " + std::to_string(length));

      EXPECT_EQ(wcslen(s), length);
      EXPECT_EQ(wcsstr(s, u"\u2603"), nullptr);

      for (int k = 0; k < 6; ++k) {
        std::u16string sub;
        const size_t m = 1 + rng() % 4;
        if (k % 2 == 0 && length >= m) {
          sub = text.substr(rng() % (length - m + 1), m);  // one that occurs
        } else {
          for (size_t i = 0; i < m; ++i) sub += kAlphabet[rng() % letters];
        }
        const size_t from = length ? rng() % (length + 1) : 0;
        EXPECT_EQ(wcsstr(s + from, sub.c_str()), RefSearch(s + from, sub.c_str())) << "from " << from;
      }

      std::u16string lowered = text;
      CharLowerBuffW(lowered.data(), static_cast<DWORD>(lowered.size()));
      EXPECT_EQ(_wcslwr(s), s);
      EXPECT_EQ(std::u16string(s, length), lowered);
      EXPECT_EQ(s[length + 1], 0x2603);

      std::u16string reversed(lowered.rbegin(), lowered.rend());
      EXPECT_EQ(_wcsrev(s), s);
      EXPECT_EQ(std::u16string(s, length), reversed);
      EXPECT_EQ(s[length + 1], 0x2603);
    }
  }
}

TEST_F(WcsLong, EveryUnitLowersAsTheCaseTable) {
  std::vector<WCHAR> all;
  for (unsigned c = 1; c <= 0xFFFF; ++c) all.push_back(static_cast<WCHAR>(c));
  std::vector<WCHAR> want = all;
  CharLowerBuffW(want.data(), static_cast<DWORD>(want.size()));
  all.push_back(0);
  _wcslwr(all.data());
  all.pop_back();
  auto differ = std::mismatch(all.begin(), all.end(), want.begin());
  EXPECT_TRUE(differ.first == all.end()) << "unit " << (differ.first - all.begin()) + 1 << " became "
                                         << unsigned(*differ.first) << ", not " << unsigned(*differ.second);
}

// A text whose terminator is the last unit of a readable page, the next page unreadable: any read past
// the terminator's aligned block would end the test process.
TEST_F(WcsLong, NothingIsReadBeyondThePageOfTheTerminator) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  ASSERT_EQ(mprotect(static_cast<char*>(map) + page, page, PROT_NONE), 0);
  WCHAR* end = reinterpret_cast<WCHAR*>(static_cast<char*>(map) + page) - 1;  // the terminator's place
  for (size_t length = 0; length < 40; ++length) {
    SCOPED_TRACE(length);
    WCHAR* s = end - length;
    for (size_t i = 0; i < length; ++i) s[i] = i % 2 ? u'B' : u'a';
    *end = 0;
    EXPECT_EQ(wcslen(s), length);
    EXPECT_EQ(wcsstr(s, u"x"), nullptr);
    EXPECT_EQ(wcsstr(s, u"aBx"), nullptr);
    EXPECT_EQ(wcsstr(s, u"aB"), length >= 2 ? s : nullptr);
    EXPECT_EQ(wcsstr(s, u"B"), length >= 2 ? s + 1 : nullptr);
    _wcslwr(s);
    EXPECT_EQ(wcsstr(s, u"ab"), length >= 2 ? s : nullptr);
    _wcsrev(s);
    if (length) {
      EXPECT_EQ(s[0], length % 2 ? u'a' : u'b');
    }
  }
  munmap(map, 2 * page);
}

}  // namespace
