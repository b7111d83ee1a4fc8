// Arbitrary bytes as a received note rewritten in place: no crash, and a failed conversion leaves
// the file exactly as it was.
#include <cstdlib>
#include <vector>

#include "provider_log_stub.h"
#include "pwi.h"
#include "qrt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 22)) return 0;
  ProviderSettings.Full = data[0] & 1;
  const WCHAR* path = TEXT("\\My Documents\\fuzz.pwi");
  HANDLE h = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) abort();
  DWORD wrote = 0;
  DWORD len = static_cast<DWORD>(size - 1);
  if (len && (!WriteFile(h, data + 1, len, &wrote, nullptr) || wrote != len)) abort();
  BOOL converted = ConvertPwiFileInPlace(h);
  if (!converted) {
    // Unchanged: same size and same bytes.
    std::vector<BYTE> back(len + 1);
    DWORD got = 0;
    if (GetFileSize(h, nullptr) != len) abort();
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    if (!ReadFile(h, back.data(), len + 1, &got, nullptr) || got != len) abort();
    for (DWORD i = 0; i < len; ++i)
      if (back[i] != data[1 + i]) abort();
  }
  CloseHandle(h);
  return 0;
}
