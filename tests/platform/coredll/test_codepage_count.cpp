// The size WideCharToMultiByte reports for UTF-8 must be exactly what it then writes, for any mix of
// ASCII, two- and three-byte characters, pairs and lone surrogates, wherever they fall in a block.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "qtest.h"

TEST(CodepageCount, Utf8SizeMatchesWhatIsWritten) {
  std::mt19937 rng(1234);
  const char16_t kinds[] = {u'a', u'\u00e9', u'\u20ac', 0xD83D, 0xDE00, 0xDBFF, 0xDC00, u'\r', 0x07FF, 0x0800, 0xFFFF};
  for (int round = 0; round < 3000; ++round) {
    size_t n = 1 + rng() % 70;
    std::vector<char16_t> text(n);
    for (auto& c : text) c = (rng() % 4) ? kinds[rng() % (sizeof kinds / sizeof *kinds)] : char16_t(rng());
    int counted = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    std::vector<char> out(n * 3 + 8, '\x7f');
    int written = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(n), out.data(),
                                      static_cast<int>(out.size()), nullptr, nullptr);
    ASSERT_EQ(counted, written) << "round " << round << ", " << n << " units";
    ASSERT_EQ(out[static_cast<size_t>(written)], '\x7f') << "round " << round;
  }
}
