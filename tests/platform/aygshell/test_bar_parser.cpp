// The bar resource parser on raw bytes: good records, short and damaged data.
#include <gtest/gtest.h>

#include <vector>

#include "bar_resource.h"

namespace {

// Each value is written low byte first, so 45115 (0xB03B) becomes the bytes 3B B0. Values must fit
// in 16 bits, because the cast to BYTE drops anything above that.
std::vector<BYTE> Words(std::initializer_list<unsigned> words) {
  std::vector<BYTE> out;
  for (unsigned w : words) {
    out.push_back(static_cast<BYTE>(w & 0xFF));
    out.push_back(static_cast<BYTE>(w >> 8));
  }
  return out;
}

// The data is two header words, menu id and button count, then seven words per button: 2 + 2 * 7 =
// 16 words. The sixth word of each button, 0 in both, has no check here.
TEST(BarParser, ReadsEveryField) {
  auto data = Words({45115, 2, 0xFFFE, 1, 4, 0x10, 1107, 0, 0xFFFF, 0xFFFE, 45115, 4, 0x18, 1000, 0, 0});
  aygshell::BarRecord bar;
  ASSERT_TRUE(aygshell::ParseBarResource(data.data(), data.size(), &bar));
  EXPECT_EQ(bar.menuId, 45115);
  ASSERT_EQ(bar.buttons.size(), 2u);
  EXPECT_EQ(bar.buttons[0].image, 0xFFFE);
  EXPECT_EQ(bar.buttons[0].command, 1);
  EXPECT_EQ(bar.buttons[0].state, 4);
  EXPECT_EQ(bar.buttons[0].style, 0x10);
  EXPECT_EQ(bar.buttons[0].label, 1107);
  EXPECT_EQ(bar.buttons[0].submenu, 0xFFFF);
  EXPECT_EQ(bar.buttons[1].command, 45115);
  EXPECT_EQ(bar.buttons[1].style, 0x18);
  EXPECT_EQ(bar.buttons[1].submenu, 0);
}

TEST(BarParser, DamagedDataFailsAndLeavesOutputAlone) {
  // A complete two-button record of 32 bytes, from which the rows below cut one byte or to which
  // they add two.
  auto full = Words({101, 2, 0xFFFE, 40001, 4, 0x10, 1007, 0, 0xFFFF, 0xFFFE, 506, 4, 0x18, 39903, 0, 1});
  struct Row {
    const char* name;
    std::vector<BYTE> data;
    bool ok;
  } rows[] = {
      {"empty", {}, false},
      {"header only, count 2", Words({101, 2}), false},
      {"one byte short", std::vector<BYTE>(full.begin(), full.end() - 1), false},
      {"count zero", Words({101, 0}), false},
      {"absurd count", Words({101, 0xFFFF, 1, 2, 3}), false},
      {"odd header", {0x65}, false},
      {"trailing padding", [&] { auto d = full; d.push_back(0); d.push_back(0); return d; }(), true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    aygshell::BarRecord bar;
    bar.menuId = 0x7777;  // sentinel
    EXPECT_EQ(aygshell::ParseBarResource(r.data.data(), r.data.size(), &bar), r.ok);
    if (r.ok) {
      EXPECT_EQ(bar.buttons.size(), 2u);
    } else {
      // A failed parse must leave the caller's record as it was, so the sentinel survives and no
      // half-read buttons appear.
      EXPECT_EQ(bar.menuId, 0x7777);
      EXPECT_TRUE(bar.buttons.empty());
    }
  }
  aygshell::BarRecord bar;
  // A null pointer is refused even when the size claims there are bytes to read.
  EXPECT_FALSE(aygshell::ParseBarResource(nullptr, 10, &bar));
}

}  // namespace
