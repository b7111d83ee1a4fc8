// MulDiv: the platform's rounding of each sign, its -1 answers, and its export from coredll.dll by name.
#include <climits>

#include "qtest.h"
#include "windows.h"

namespace {

TEST(MulDiv, RoundsToTheNearestWithHalvesAwayFromZero) {
  const struct {
    int a, b, c, expected;
  } rows[] = {
      {72, -14, 96, -11},   // -10.5
      {72, -16, 96, -12},   // exact
      {72, 14, 96, 11},     // 10.5
      {72, -13, 96, -10},   // -9.75
      {72, -15, 96, -11},   // -11.25
      {7, 1, 2, 4},         // 3.5
      {-7, 1, 2, -4},       // -3.5
      {7, 1, -2, -4},       // -3.5 by a negative divisor
      {-7, -1, -2, -4},     // -3.5, every sign negative
      {-7, 1, -2, 4},       // 3.5 from two negatives
      {5, 1, 3, 2},         // 1.67
      {4, 1, 3, 1},         // 1.33
      {0, 5, 7, 0},
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX},  // the product needs 64 bits
      {INT_MIN, 1, 1, INT_MIN},
      {INT_MAX, 2, 1, -1},  // past 32 bits
      {INT_MIN, -1, 1, -1},
      {5, 7, 0, -1},        // no divisor
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << r.a << " * " << r.b << " / " << r.c);
    EXPECT_EQ(MulDiv(r.a, r.b, r.c), r.expected);
  }
}

TEST(MulDiv, CoredllExportsItByName) {
  HMODULE coredll = LoadLibraryW(TEXT("coredll.dll"));
  ASSERT_NE(coredll, nullptr) << GetLastError();
  using Proc = int (*)(int, int, int);
  auto proc = reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddressW(coredll, TEXT("MulDiv"))));
  ASSERT_NE(proc, nullptr) << GetLastError();
  EXPECT_EQ(proc(72, -14, 96), -11);
  EXPECT_TRUE(FreeLibrary(coredll));
  EXPECT_EQ(MulDiv(1, 1, 1), 1) << "the runtime stays loaded";
}

}  // namespace
