// qpad: the smallest GUI program of the device: one edit control filling the screen between the bands
// and a soft-key bar ("Mode" cycles the input mode, "Exit" ends); the title says how long the text is.
// Given a file, it shows the file's text (UTF-8 or the device's code page) under the file's name. A demo of the runtime and the
// program the window's smoke test drives.
#include "aygshell.h"
#include "qrt.h"
#include "qrt_run.h"
#include "resource.h"
#include "windows.h"

#include <string>

namespace {

const WCHAR kClass[] = TEXT("qpad");
HINSTANCE g_instance = nullptr;
HWND g_edit = nullptr;
int g_mode = 0;

// The path of a command line: in double quotes, or the whole line.
std::u16string PathOf(const WCHAR* cmdLine) {
  std::u16string line = cmdLine ? cmdLine : u"";
  if (!line.empty() && line[0] == u'"') {
    size_t end = line.find(u'"', 1);
    return line.substr(1, end == std::u16string::npos ? std::u16string::npos : end - 1);
  }
  return line;
}

bool LoadText(const std::u16string& path, std::u16string* text) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  std::string bytes;
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) bytes.append(buf, got);
  CloseHandle(f);
  UINT cp = CP_UTF8;
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    bytes.erase(0, 3);
  } else if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                 nullptr, 0) == 0 && !bytes.empty()) {
    cp = CP_ACP;
  }
  int n = MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  text->assign(static_cast<size_t>(n), u'\0');
  if (n > 0) MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), text->data(), n);
  return true;
}

// The title says how long the text is: "qpad (12)", or the file's name in place of qpad.
std::u16string g_name;
void ShowLength(HWND hwnd) {
  std::u16string title = g_name + u" (" + qrt::FromUtf8(std::to_string(GetWindowTextLengthW(g_edit))) + u")";
  SetWindowTextW(hwnd, title.c_str());
}

LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE: {
      SHMENUBARINFO mbi{};
      mbi.cbSize = sizeof mbi;
      mbi.hwndParent = hwnd;
      mbi.nToolBarId = IDB_QPAD;
      mbi.hInstRes = g_instance;
      if (!SHCreateMenuBar(&mbi)) return -1;
      RECT rc;
      GetClientRect(hwnd, &rc);
      g_edit = CreateWindowExW(0, TEXT("EDIT"), TEXT(""), WS_CHILD | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL, 0, 0,
                               rc.right, rc.bottom, hwnd, reinterpret_cast<HMENU>(1), g_instance, nullptr);
      return g_edit ? 0 : -1;
    }
    case WM_SIZE:
      if (g_edit) MoveWindow(g_edit, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    case WM_SETFOCUS:
      if (g_edit) SetFocus(g_edit);
      return 0;
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(lParam) == g_edit && HIWORD(wParam) == EN_CHANGE) {
        ShowLength(hwnd);
      } else if (LOWORD(wParam) == IDC_MODE) {
        g_mode = (g_mode + 1) % 3;  // multi-tap, predictive, numbers
        SendMessageW(g_edit, EM_SETINPUTMODE, 0, g_mode);
      } else if (LOWORD(wParam) == IDC_EXIT) {
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

int WINAPI QpadMain(HINSTANCE instance, HINSTANCE, LPWSTR cmdLine, int show) {
  g_instance = instance;
  WNDCLASSW wc{};
  wc.lpfnWndProc = MainProc;
  wc.hInstance = instance;
  wc.lpszClassName = kClass;
  if (!RegisterClassW(&wc)) return 1;
  WCHAR title[64] = TEXT("qpad");
  LoadStringW(instance, IDS_TITLE, title, 64);
  std::u16string path = PathOf(cmdLine), text;
  if (!path.empty() && LoadText(path, &text)) {
    size_t slash = path.find_last_of(u'\\');
    std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
    name.copy(title, std::min<size_t>(name.size(), 63));
    title[std::min<size_t>(name.size(), 63)] = 0;
  }
  HWND hwnd = CreateWindowExW(0, kClass, title, 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                              nullptr, nullptr, instance, nullptr);
  if (!hwnd) return 1;
  g_name = title;
  if (!text.empty()) SetWindowTextW(g_edit, text.c_str());
  ShowLength(hwnd);
  ShowWindow(hwnd, show);
  UpdateWindow(hwnd);
  SetForegroundWindow(hwnd);
  SetFocus(g_edit);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return static_cast<int>(m.wParam);
}

}  // namespace

int main(int argc, char** argv) { return gwes::RunProgram(argc, argv, QpadMain); }
