// Send Via (see sendvia.h).
//
// The command line is built as 8-bit text, the editor's own string form, so the body passes through the
// device's ANSI code page on its way to the messaging program: a letter the code page lacks arrives as
// its default character. The messaging program reads its body between the two double quotes of the
// command line, which is why the text's own double quotes become apostrophes.
#include "sendvia.h"

#include <cstring>

#include "appstate.h"
#include "mystring.h"

namespace {

constexpr char kBodyLead[] = "-body \"";

void NoMemory() {
  MessageBoxW(g_hwndMain, TEXT("Unable to allocate suficient memory."), TEXT("Memory Error"), MB_ICONERROR);
}

}  // namespace

int SendViaMessaging() {
  const int n = static_cast<int>(SendMessageW(g_hwndEditor, WM_GETTEXTLENGTH, 0, 0)) + 1;
  if (n < 2) {
    MessageBoxW(g_hwndMain, TEXT("There is no text to send"), TEXT("Warning"), MB_ICONEXCLAMATION);
    return -1;
  }
  auto* buffer = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, static_cast<size_t>(n) * sizeof(WCHAR)));
  if (!buffer) {
    NoMemory();
    return -2;
  }
  SendMessageW(g_hwndEditor, WM_GETTEXT, n, reinterpret_cast<LPARAM>(buffer));
  buffer[n - 1] = 0;
  for (WCHAR* quote = wcschr(buffer, '"'); quote; quote = wcschr(buffer, '"')) *quote = '\'';

  CMyString commandLine(kBodyLead);
  commandLine.AppendWide(buffer);
  commandLine.Append("\"", 1);
  LocalFree(buffer);
  // A string that cannot be built or grown is left empty or keeps its old text, so a command line
  // without its lead, its body or its closing quote, or one whose 16-bit form cannot be made, ran out of
  // memory on the way: the messaging program would open a message without the text, or with the text
  // taken for something else.
  const int lead = static_cast<int>(sizeof kBodyLead) - 1;
  const WCHAR* wide = nullptr;
  if (commandLine.length > lead + 1 && std::strncmp(commandLine.text, kBodyLead, lead) == 0 &&
      commandLine.text[commandLine.length - 1] == '"')
    wide = commandLine.GetWide();
  if (!wide) {
    NoMemory();
    return -2;
  }

  WCHAR program[MAX_PATH] = TEXT("\\Windows");
  wcscat(program, TEXT("\\tmail.exe"));
  PROCESS_INFORMATION info;
  std::memset(&info, 0, sizeof info);
  if (CreateProcessW(program, wide, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info)) {
    // Nothing waits for the messaging program: its handles are not needed.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  return 1;
}
