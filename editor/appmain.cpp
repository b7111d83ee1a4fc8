// The editor's entry point: one instance per device, the main window, the settings, the editor
// control and the message loop with the phone's Back-key rule.
#include "appmain.h"

#include <cstring>

#include "aygshell.h"
#include "appstate.h"
#include "commctrl.h"
#include "edithost.h"
#include "editor_hooks.h"
#include "mainwnd.h"
#include "resource.h"
#include "settings.h"

namespace {
HANDLE g_instanceMutex = nullptr;
}

void TakeCommandLinePath(LPWSTR commandLine) {
  if (!commandLine || !commandLine[0]) return;
  int quotes = 0;
  for (WCHAR* p = commandLine; *p; ++p) {
    if (*p == '"' && ++quotes == 2) {
      *p = 0;
      break;
    }
  }
  g_document.path = commandLine + 1;  // the first character is taken for the opening quote
}

HRESULT FindRunningInstance(LPCWSTR className, LPCWSTR path, BOOL* found) {
  *found = FALSE;
  for (int attempts = 5; attempts > 0; --attempts) {
    g_instanceMutex = CreateMutexW(nullptr, FALSE, className);
    if (!g_instanceMutex) return 0x80004005;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return 0;
    CloseHandle(g_instanceMutex);
    g_instanceMutex = nullptr;
    HWND running = FindWindowW(className, nullptr);
    if (!running) {
      // The first instance may own the mutex without having made its window yet.
      Sleep(500);
      running = FindWindowW(className, nullptr);
    }
    if (!running) continue;
    if (path && path[0]) {
      COPYDATASTRUCT data;
      data.dwData = 1;
      data.cbData = static_cast<DWORD>((wcslen(path) + 1) * sizeof(WCHAR));
      data.lpData = const_cast<LPWSTR>(path);
      SendMessageW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    }
    SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<UINT_PTR>(running) | 1));
    *found = TRUE;
    return 0;
  }
  return 0x80004005;
}

int WINAPI QuilletWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int show) {
  INITCOMMONCONTROLSEX icc;
  icc.dwSize = sizeof icc;
  icc.dwICC = ICC_LISTVIEW_CLASSES | ICC_UPDOWN_CLASS;
  InitCommonControlsEx(&icc);
  SHInitExtraControls();
  g_hInstance = instance;
  TakeCommandLinePath(commandLine);

  WCHAR title[32];
  if (!LoadStringW(instance, IDS_APP_TITLE, title, 32)) wcscpy(title, TEXT("Quillet Mobile"));

  BOOL found = FALSE;
  if (FindRunningInstance(MainClassName, g_document.path.GetWide(), &found) != 0 || found) return 0;

  WNDCLASSW wc;
  std::memset(&wc, 0, sizeof wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = MainWindowProc;
  wc.hInstance = instance;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = MainClassName;
  const WCHAR kErrorTitle[] = TEXT("Quillet Mobile Error");
  if (!RegisterClassW(&wc)) {
    MessageBoxW(nullptr, TEXT("Unable to start application.\r\nPlease reset your device.\r\nCode 1"), kErrorTitle,
                MB_ICONERROR);
    CloseHandle(g_instanceMutex);
    return 0;
  }
  // The main window chooses the default folder while it is created, before the full load below; the
  // stored "Storage Card is Default" is read first so that the user's choice decides it.
  LoadGeneralSettings();
  HWND main = CreateWindowExW(0, MainClassName, title, WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  if (!main) {
    MessageBoxW(nullptr, TEXT("Unable to start application.\r\nPlease reset your device.\r\nCode 2"), kErrorTitle,
                MB_ICONERROR);
    CloseHandle(g_instanceMutex);
    return 0;
  }
  g_hwndMain = main;
  SetBarButtonText(IDM_MENU_KEY, TEXT("Menu"));
  SetBarButtonText(IDM_LEFT_KEY, TEXT("Open"));
  g_leftKeyMode = LeftKeyOpen;
  LoadSettings();
  LoadMarkOptions();
  ShowWindow(main, show);
  UpdateWindow(main);
  CreateEditor(FALSE);
  SendMessageW(g_hwndEditor, EM_SETINPUTMODE, 0, g_settings.defaultInputMethod);
  SetFocus(g_hwndEditor);
  UpdateTitle();

  MSG msg;
  std::memset(&msg, 0, sizeof msg);
  while (GetMessageW(&msg, nullptr, 0, 0)) {
    if (msg.message == WM_HOTKEY && HIWORD(msg.lParam) == VK_TBACK) {
      SHSendBackToFocusWindow(WM_HOTKEY, msg.wParam, msg.lParam);
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  CloseHandle(g_instanceMutex);
  g_instanceMutex = nullptr;
  return static_cast<int>(msg.wParam);
}
