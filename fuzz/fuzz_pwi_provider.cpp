// Arbitrary bytes through the provider's ink-note converter: -1, 0 or the same count on both passes,
// never a read outside the data.
#include <cstdlib>
#include <vector>

#include "provider_log_stub.h"
#include "pwi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 24)) return 0;
  ProviderSettings.Full = data[0] & 1;
  std::vector<BYTE> bytes(data + 1, data + size);
  int len = static_cast<int>(bytes.size());
  int n = ConvertPwi2Txt(bytes.data(), len, nullptr);
  if (n < -1) abort();
  if (n <= 0) return 0;
  std::vector<WCHAR> out(static_cast<size_t>(n) + 1);
  if (ConvertPwi2Txt(bytes.data(), len, out.data()) != n) abort();
  if (out[static_cast<size_t>(n)] != 0) abort();
  return 0;
}
