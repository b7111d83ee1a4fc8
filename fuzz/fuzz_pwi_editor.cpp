// Arbitrary bytes through the editor's ink-note converter: both passes must agree, stay inside the
// data and inside the units the caller allocated from the count.
#include <cstdlib>
#include <vector>

#include "pwi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  // A copy of exactly `size` bytes, so a read past the end is caught.
  std::vector<BYTE> bytes(data, data + size);
  int n = ConvertPwi2Txt(bytes.data(), static_cast<int>(size), nullptr);
  if (n < 0) abort();  // the editor's copy never reports a negative count
  std::vector<WCHAR> out(static_cast<size_t>(n) + 1, 0xBEEF);
  int m = ConvertPwi2Txt(bytes.data(), static_cast<int>(size), out.data());
  if (m != n) abort();
  return 0;
}
