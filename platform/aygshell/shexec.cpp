// ShellExecuteEx: the shell starts a program with its parameters through CreateProcessW, or opens a
// page (.htm, .html) in the browser, as the device's shell associates them.
#include "windows.h"

namespace {

bool EndsWithIgnoringCase(const std::u16string& s, const std::u16string& tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    char16_t a = s[s.size() - tail.size() + i], b = tail[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
    if (a != b) return false;
  }
  return true;
}

}  // namespace

extern "C" BOOL ShellExecuteEx(LPSHELLEXECUTEINFO info) {
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFO) || !info->lpFile) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string file = reinterpret_cast<const char16_t*>(info->lpFile);
  std::u16string params = info->lpParameters ? reinterpret_cast<const char16_t*>(info->lpParameters) : u"";
  if (EndsWithIgnoringCase(file, u".htm") || EndsWithIgnoringCase(file, u".html")) {
    // A page opens in the browser, which is given the page (with an anchor the parameters name).
    params = !params.empty() && params[0] == u'#' ? file + params : file;
    file = u"\\Windows\\iexplore.exe";
  }
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessW(reinterpret_cast<LPCWSTR>(file.c_str()), reinterpret_cast<LPCWSTR>(params.c_str()),
                           nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi);
  DWORD error = GetLastError();
  info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(ok ? 33 : SE_ERR_FNF));
  info->hProcess = nullptr;
  if (ok) {
    CloseHandle(pi.hThread);
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS)
      info->hProcess = pi.hProcess;
    else
      CloseHandle(pi.hProcess);
  }
  SetLastError(ok ? ERROR_SUCCESS : error);
  return ok;
}
