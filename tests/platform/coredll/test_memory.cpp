// The local heap: flags, sizes, handle checks, failure of absurd sizes, and the allocation fault loop.
#include <string.h>

#include <vector>

#include "qtest.h"
#include "windows.h"

namespace {

constexpr DWORD kUntouched = 0xDEADu;

class Memory : public qtest::DeviceTest {
 protected:
  ~Memory() override { qrt::ClearFaults(); }
};

bool AllBytes(const void* p, size_t n, unsigned char v) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != v) return false;
  return true;
}

TEST_F(Memory, AllocTable) {
  struct Row {
    const char* name;
    UINT flags;
    SIZE_T bytes;
    bool succeeds;
    DWORD error;
  };
  const std::vector<Row> rows = {
      {"fixed", LMEM_FIXED, 100, true, kUntouched},
      {"zeroed", LPTR, 4096, true, kUntouched},
      {"moveable is kept fixed", LMEM_MOVEABLE | LMEM_ZEROINIT, 64, true, kUntouched},
      {"zero bytes is still a block", LMEM_FIXED, 0, true, kUntouched},
      {"unknown flag", 0x4000, 16, false, ERROR_INVALID_PARAMETER},
      {"largest size", LMEM_FIXED, SIZE_T(-1), false, ERROR_NOT_ENOUGH_MEMORY},
      {"half the address space", LPTR, SIZE_T(-1) / 2, false, ERROR_NOT_ENOUGH_MEMORY},
      {"a negative int cast to a size", LMEM_FIXED, SIZE_T(-100), false, ERROR_NOT_ENOUGH_MEMORY},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetLastError(kUntouched);
    HLOCAL h = LocalAlloc(r.flags, r.bytes);
    EXPECT_EQ(GetLastError(), r.error);
    if (!r.succeeds) {
      EXPECT_EQ(h, nullptr);
      continue;
    }
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(LocalSize(h), r.bytes);
    if (r.flags & LMEM_ZEROINIT) {
      EXPECT_TRUE(AllBytes(h, r.bytes, 0));
    }
    memset(h, 0xAB, r.bytes);  // the whole size is usable
    EXPECT_EQ(LocalFree(h), nullptr);
  }
}

TEST_F(Memory, ReAllocKeepsContentAndZeroesWhatItAdds) {
  auto* p = static_cast<unsigned char*>(LocalAlloc(LMEM_FIXED, 16));
  ASSERT_NE(p, nullptr);
  memset(p, 0x5A, 16);
  auto* q = static_cast<unsigned char*>(LocalReAlloc(p, 100000, LMEM_MOVEABLE | LMEM_ZEROINIT));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(LocalSize(q), 100000u);
  EXPECT_TRUE(AllBytes(q, 16, 0x5A));
  EXPECT_TRUE(AllBytes(q + 16, 100000 - 16, 0));

  // Shrinking never moves; a fixed block asked to grow without LMEM_MOVEABLE grows in place or fails
  // and stays as it was.
  EXPECT_EQ(LocalReAlloc(q, 8, 0), q);
  EXPECT_EQ(LocalSize(q), 8u);
  SetLastError(kUntouched);
  HLOCAL r = LocalReAlloc(q, 1 << 20, 0);
  if (r) {
    EXPECT_EQ(r, q);
  } else {
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(LocalSize(q), 8u);
    EXPECT_TRUE(AllBytes(q, 8, 0x5A));
  }
  // Absurd growth fails cleanly and leaves the block valid.
  EXPECT_EQ(LocalReAlloc(q, SIZE_T(-1), LMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_TRUE(AllBytes(q, 8, 0x5A));
  // LMEM_MODIFY changes no size; asking it to make a fixed block moveable is an error.
  const UINT modify = 0x0080;
  SIZE_T before = LocalSize(q);
  EXPECT_EQ(LocalReAlloc(q, 999999, modify), q);
  EXPECT_EQ(LocalSize(q), before);
  EXPECT_EQ(LocalReAlloc(q, 0, modify | LMEM_MOVEABLE), nullptr);
  EXPECT_EQ(LocalFree(q), nullptr);
}

TEST_F(Memory, HandlesThatAreNotLiveBlocksFail) {
  HLOCAL h = LocalAlloc(LPTR, 32);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(LocalFree(h), nullptr);

  SetLastError(kUntouched);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), kUntouched);

  // A second free of the same block returns the handle, as a failure, and harms nothing.
  EXPECT_EQ(LocalFree(h), h);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  SetLastError(kUntouched);
  EXPECT_EQ(LocalSize(h), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(LocalReAlloc(h, 64, LMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

  int onStack = 0;
  EXPECT_EQ(LocalFree(&onStack), &onStack);
  EXPECT_EQ(LocalSize(nullptr), 0u);
}

// Fault loop: the Nth allocation fails with the armed error (or out-of-memory when none is armed),
// every other one succeeds; after the run nothing is left allocated.
TEST_F(Memory, NthAllocationFails) {
  const int kAllocs = 5;
  for (int n = 1; n <= kAllocs + 1; ++n) {
    SCOPED_TRACE(n);
    const DWORD armed = n % 2 ? 0 : ERROR_OUTOFMEMORY;
    qrt::FailNth(qrt::Fault::Alloc, n, armed);
    std::vector<HLOCAL> blocks;
    int failures = 0;
    for (int i = 1; i <= kAllocs; ++i) {
      SetLastError(kUntouched);
      HLOCAL h = LocalAlloc(LPTR, 24);
      if (i == n) {
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(GetLastError(), armed ? armed : DWORD(ERROR_NOT_ENOUGH_MEMORY));
        ++failures;
      } else {
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(GetLastError(), kUntouched);
        blocks.push_back(h);
      }
    }
    EXPECT_EQ(failures, n <= kAllocs ? 1 : 0);
    EXPECT_EQ(qrt::FaultCalls(qrt::Fault::Alloc), kAllocs);
    for (HLOCAL h : blocks) EXPECT_EQ(LocalFree(h), nullptr);
    qrt::ClearFaults();
  }
}

// Growing a block is an allocation too, and its failure leaves the old block whole.
TEST_F(Memory, FailedGrowthKeepsTheBlock) {
  auto* p = static_cast<unsigned char*>(LocalAlloc(LMEM_FIXED, 8));
  ASSERT_NE(p, nullptr);
  memset(p, 0x11, 8);
  qrt::FailNth(qrt::Fault::Alloc, 1, 0);
  EXPECT_EQ(LocalReAlloc(p, 1 << 16, LMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(LocalSize(p), 8u);
  EXPECT_TRUE(AllBytes(p, 8, 0x11));
  qrt::ClearFaults();
  EXPECT_EQ(LocalFree(p), nullptr);
}

}  // namespace
