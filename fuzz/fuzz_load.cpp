// Arbitrary files opened as the editor opens them, under a ".pwi" or a ".txt" name (the first byte
// chooses): whatever the bytes, the load either inserts text or reports one message box, and never
// reads outside the file's buffer.
#include <cstdlib>

#include "appstate.h"
#include "qrt.h"
#include "textfile.h"

namespace {

LRESULT CALLBACK HostProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

void Setup() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = HostProc;
  wc.lpszClassName = TEXT("fuzzhost");
  RegisterClassW(&wc);
  g_hwndMain = CreateWindowExW(0, TEXT("fuzzhost"), TEXT(""), 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  g_hwndEditor = CreateWindowExW(0, TEXT("EDIT"), TEXT(""), WS_CHILD | ES_MULTILINE, 0, 0, 100, 100, g_hwndMain,
                                 nullptr, nullptr, nullptr);
  if (!g_hwndMain || !g_hwndEditor) abort();
  SendMessageW(g_hwndEditor, EM_LIMITTEXT, 0xFFFFFFFF, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (size < 1 || size > (1u << 22)) return 0;
  const WCHAR* path = (data[0] & 1) ? TEXT("\\My Documents\\fuzz.pwi") : TEXT("\\My Documents\\fuzz.txt");
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) abort();
  DWORD wrote = 0;
  DWORD len = static_cast<DWORD>(size - 1);
  if (len && (!WriteFile(h, data + 1, len, &wrote, nullptr) || wrote != len)) abort();
  CloseHandle(h);

  SendMessageW(g_hwndEditor, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(TEXT("")));
  qrt::ClearMessageBoxLog();
  qrt::ClearCursorLog();
  DWORD loaded = LoadTextFile(path);
  size_t boxes = qrt::MessageBoxLog().size();
  if (loaded ? boxes != 0 : boxes != 1) abort();
  // The wait cursor never stays up.
  if (!qrt::CursorLog().empty() && qrt::CursorLog().back() == LoadCursorW(nullptr, IDC_WAIT)) abort();
  return 0;
}
