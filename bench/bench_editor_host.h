// The program's main window and its editor control, as the benchmarks that drive the editor's own code
// need them: g_hwndMain owns every message box, g_hwndEditor holds the document without a text limit.
#pragma once
#include <cstdio>
#include <cstdlib>

#include "appstate.h"

namespace bench {

inline LRESULT CALLBACK BenchMainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// Stops the program when the windows cannot be made: every figure would be meaningless.
inline void MakeEditorWindows(const char* program) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = BenchMainProc;
  wc.lpszClassName = TEXT("BenchMain");
  RegisterClassW(&wc);
  g_hwndMain = CreateWindowExW(0, TEXT("BenchMain"), TEXT("bench"), 0, 0, 0, 176, 220, nullptr, nullptr,
                               nullptr, nullptr);
  g_hwndEditor = CreateWindowExW(0, TEXT("EDIT"), TEXT(""), WS_CHILD | ES_MULTILINE | WS_VSCROLL, 0, 0, 176,
                                 180, g_hwndMain, nullptr, nullptr, nullptr);
  if (!g_hwndMain || !g_hwndEditor) {
    fprintf(stderr, "%s: cannot create the editor control\n", program);
    exit(2);
  }
  SendMessageW(g_hwndEditor, EM_LIMITTEXT, 0xFFFFFFFF, 0);
}

}  // namespace bench
