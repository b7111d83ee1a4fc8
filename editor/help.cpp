// Context help: the page named after the program, beside it or in the Windows folder, opened in the
// browser (Smartphone) or the help viewer (Pocket PC) at the anchor of a screen.
#include "help.h"

#include <cstring>

#include "aygshell.h"
#include "device_probe.h"
#include "resource.h"

namespace {
constexpr UINT kHelpCommand = IDM_HELP;
}

void ShowHelp(HWND, UINT topic) {
  HINSTANCE module = GetModuleHandleW(nullptr);
  WCHAR anchor[260] = {};
  LoadStringW(module, topic, anchor, 260);
  WCHAR helpPath[MAX_PATH + 8] = {};
  GetModuleFileNameW(module, helpPath, MAX_PATH);
  WCHAR* dot = wcsrchr(helpPath, '.');
  if (dot) {
    *dot = 0;
  } else {
    helpPath[0] = 0;
  }
  wcscat(helpPath, TEXT(".htm"));
  const WCHAR* slash = wcsrchr(helpPath, '\\');
  WCHAR name[MAX_PATH + 8] = {};
  wcscpy(name, slash ? slash : helpPath);

  // The viewer's argument names the page without its folder.
  WCHAR viewer[MAX_PATH + 300] = TEXT("file:");
  wcscat(viewer, name[0] == '\\' ? name + 1 : name);
  wcscat(viewer, TEXT("#"));
  wcscat(viewer, anchor);

  // Room for the longest folder the platform reports, the page's name and the longest anchor.
  WCHAR full[MAX_PATH * 3 + 16] = {};
  if (GetFileAttributesW(helpPath) == 0xFFFFFFFF) {
    WCHAR windows[MAX_PATH] = {};
    SHGetSpecialFolderPath(nullptr, windows, CSIDL_WINDOWS, FALSE);
    if (!windows[0]) wcscpy(windows, TEXT("\\Windows"));
    wcscpy(full, windows);
    wcscat(full, name);
  } else {
    wcscpy(full, helpPath);
  }
  wcscat(full, TEXT("#"));
  wcscat(full, anchor);

  if (IsPocketPC()) {
    PROCESS_INFORMATION pi;
    std::memset(&pi, 0, sizeof pi);
    if (CreateProcessW(TEXT("peghelp.exe"), viewer, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi)) {
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
  } else {
    OpenInBrowser(full);
  }
}

BOOL OpenInBrowser(LPCWSTR parameter) {
  auto* info = static_cast<SHELLEXECUTEINFO*>(LocalAlloc(LPTR, sizeof(SHELLEXECUTEINFO)));
  if (!info) return FALSE;
  WCHAR program[MAX_PATH] = TEXT("\\Windows");
  wcscat(program, TEXT("\\iexplore.exe"));
  info->cbSize = sizeof(SHELLEXECUTEINFO);
  info->lpFile = program;
  info->lpParameters = parameter;
  BOOL ok = ShellExecuteEx(info);
  LocalFree(info);
  return ok;
}

BOOL AddHelpMenuItem(HWND window, UINT command) {
  ProbeDevice();
  if (g_deviceFlags.platformIsPocketPC) return FALSE;
  HWND bar = SHFindMenuBar(window);
  if (!bar) return FALSE;
  TBBUTTONINFOW info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  info.dwMask = TBIF_LPARAM;
  if (SendMessageW(bar, TB_GETBUTTONINFOW, command, reinterpret_cast<LPARAM>(&info)) < 0) return FALSE;
  HMENU menu = reinterpret_cast<HMENU>(info.lParam);
  if (!menu) return FALSE;
  WCHAR text[260] = {};
  if (!LoadStringW(GetModuleHandleW(nullptr), IDS_HELP, text, 260)) wcscpy(text, TEXT("Help"));
  return AppendMenuW(menu, MF_STRING, kHelpCommand, text);
}
