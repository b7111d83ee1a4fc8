// Find and Find Next (see find.h).
//
// Sections: search state · the search (RunFind) · the dialog · the commands.
//
// The search works on a copy of the whole text: a backward search reverses the copy and the pattern and
// searches forward, and a search without case lowers both first. Positions are read and set through the
// pointer forms of EM_GETSEL so that documents past 64K units keep their exact offsets.
#include "find.h"

#include <cstring>

#include "aygshell.h"
#include "appstate.h"
#include "commctrl.h"
#include "dialog_layout.h"
#include "help.h"
#include "resource.h"

SearchState g_search;

namespace {

// FINDREPLACEW flags as this dialog uses them: Down and match case keep their platform values, and the
// bit in between stands for From Beginning.
constexpr DWORD kFlagDown = 0x1;
constexpr DWORD kFlagFromBeginning = 0x2;
constexpr DWORD kFlagMatchCase = 0x4;

constexpr int kDirectionDown = 0;
constexpr int kDirectionUp = 1;
constexpr int kDirectionFromBeginning = 2;

constexpr int kMessageChars = 1024;

// Dialog results besides IDOK and IDCANCEL.
constexpr INT_PTR kResultTooLong = -3;
constexpr INT_PTR kResultNoBar = -10;

// COLOR_BTNFACE as the platform's system-colour index with its "index, not value" flag.
constexpr int kFaceColour = 0x4000000F;

// The request of the running dialog; valid only while it runs.
FINDREPLACEW* g_request = nullptr;

void Warn(LPCWSTR text, LPCWSTR title, UINT icon) { MessageBoxW(g_hwndMain, text, title, MB_OK | icon); }

size_t Units(const WCHAR* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// The find text as typed, when the record still holds the text it was typed as; otherwise the 16-bit
// form of the record. Null when that form cannot be built.
const WCHAR* FindTextWide() {
  const int units = static_cast<int>(Units(g_search.findWide));
  if (units > 0 && g_search.findText.text) {
    // The ANSI form as the record makes it (one byte a unit, zero where the code page has none),
    // built on the stack so that the comparison itself cannot run out of memory.
    char narrow[kFindTextUnits + 1] = {};
    WideCharToMultiByte(CP_ACP, 0, g_search.findWide, units, narrow, units + 1, nullptr, nullptr);
    narrow[units] = 0;
    if (strcmp(narrow, g_search.findText.text) == 0) return g_search.findWide;
  }
  return g_search.findText.GetWide();
}

int ReportNotFound(const WCHAR* pattern) {
  WCHAR text[kMessageChars];
  _snwprintf(text, kMessageChars, TEXT("Cannot find \"%s\""), pattern ? pattern : TEXT(""));
  text[kMessageChars - 1] = 0;
  Warn(text, TEXT("Quillet Mobile"), MB_ICONEXCLAMATION);
  return -1;
}

int ReportNoMemory() {
  Warn(TEXT("There is not enough memory to complete the search."), TEXT("Memory Error"), MB_ICONERROR);
  return -2;
}

}  // namespace

void SetFindText(const WCHAR* text) {
  size_t n = 0;
  for (; text && text[n] && n + 1 < kFindTextUnits; ++n) g_search.findWide[n] = text[n];
  g_search.findWide[n] = 0;
  g_search.findText = g_search.findWide;
}

// ---- The search ----

int RunFind(BOOL fromSelectionEnd) {
  if (g_search.findText.length < 1) {
    Warn(TEXT("Unable to match from an empty search."), TEXT("Warning"), MB_ICONEXCLAMATION);
    return -3;
  }
  const WCHAR* findText = FindTextWide();
  if (!findText) return ReportNoMemory();

  const size_t n = static_cast<size_t>(SendMessageW(g_hwndEditor, WM_GETTEXTLENGTH, 0, 0)) + 1;
  if (n <= 1) return ReportNotFound(findText);

  auto* buffer = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, n * sizeof(WCHAR)));
  if (!buffer) return ReportNoMemory();
  const size_t m = Units(findText);
  auto* pattern = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (m + 1) * sizeof(WCHAR)));
  if (!pattern) {
    LocalFree(buffer);
    return ReportNoMemory();
  }
  // The copy's length is what the control copied (its whole text), so no unit of the buffer is
  // searched or reversed unwritten.
  LRESULT copied = SendMessageW(g_hwndEditor, WM_GETTEXT, n, reinterpret_cast<LPARAM>(buffer));
  const size_t length = copied > 0 && static_cast<size_t>(copied) < n ? static_cast<size_t>(copied) : 0;
  buffer[length] = 0;
  for (size_t i = 0; i <= m; ++i) pattern[i] = findText[i];

  DWORD selStart = 0, selEnd = 0;
  SendMessageW(g_hwndEditor, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart), reinterpret_cast<LPARAM>(&selEnd));
  size_t s = selStart, e = selEnd;
  // A selection past the text (it cannot be, but the copy bounds every index below) counts as its end.
  if (s > length) s = length;
  if (e > length) e = length;
  if (e < s) e = s;

  switch (g_search.direction) {
    case kDirectionFromBeginning:
      // Once only: the searches after this one go down from where this one ends.
      g_search.direction = kDirectionDown;
      s = 0;
      break;
    case kDirectionUp: {
      _wcsrev(buffer);
      _wcsrev(pattern);
      const size_t reversedStart = length - e;
      e = length - s;
      s = reversedStart;
      break;
    }
    default:
      break;
  }
  const size_t start = fromSelectionEnd ? e : s;

  if (!g_search.matchCase) {
    _wcslwr(buffer);
    _wcslwr(pattern);
  }

  const WCHAR* found = wcsstr(buffer + start, pattern);
  LocalFree(pattern);
  LocalFree(buffer);
  if (!found) return ReportNotFound(findText);

  size_t at = static_cast<size_t>(found - buffer);
  if (g_search.direction == kDirectionUp) at = length - at - m;
  SendMessageW(g_hwndEditor, EM_SETSEL, at, at + m);
  SendMessageW(g_hwndEditor, EM_SCROLLCARET, 0, 0);
  return 0;
}

// ---- The dialog ----

namespace {

HINSTANCE RequestInstance(const FINDREPLACEW* request) {
  return request && request->hInstance ? request->hInstance : GetModuleHandleW(nullptr);
}

void InitFindDialog(HWND dialog, FINDREPLACEW* request) {
  g_request = request;
  if (!InitFullScreenDialog(dialog, RequestInstance(request), IDR_FIND_BAR, SHIDIF_DONEBUTTON, true)) {
    EndDialog(dialog, kResultNoBar);
    return;
  }
  if (request->lpstrFindWhat && request->lpstrFindWhat[0])
    SetDlgItemTextW(dialog, IDC_FIND_WHAT, request->lpstrFindWhat);

  HWND list = GetDlgItem(dialog, IDC_FIND_DIRECTION);
  for (const WCHAR* item : {TEXT("Down"), TEXT("Up"), TEXT("From Beginning")})
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
  int index = kDirectionUp;
  if (request->Flags & kFlagDown)
    index = kDirectionDown;
  else if (request->Flags & kFlagFromBeginning)
    index = kDirectionFromBeginning;
  SendMessageW(list, LB_SETCURSEL, index, 0);
  SendDlgItemMessageW(dialog, IDC_FIND_MATCHCASE, BM_SETCHECK,
                      (request->Flags & kFlagMatchCase) ? BST_CHECKED : BST_UNCHECKED, 0);
  CentreInVisibleArea(dialog);
}

void AcceptFindDialog(HWND dialog) {
  FINDREPLACEW* request = g_request;
  const LRESULT k = SendDlgItemMessageW(dialog, IDC_FIND_WHAT, WM_GETTEXTLENGTH, 0, 0);
  // The text and its terminator must fit the request's buffer; a longer one cancels the search.
  if (k < 0 || k >= request->wFindWhatLen) {
    EndDialog(dialog, kResultTooLong);
    return;
  }
  SendDlgItemMessageW(dialog, IDC_FIND_WHAT, WM_GETTEXT, static_cast<WPARAM>(k + 1),
                      reinterpret_cast<LPARAM>(request->lpstrFindWhat));
  request->lpstrFindWhat[k] = 0;

  switch (SendDlgItemMessageW(dialog, IDC_FIND_DIRECTION, LB_GETCURSEL, 0, 0)) {
    case kDirectionDown:
      request->Flags = (request->Flags & ~(kFlagDown | kFlagFromBeginning)) | kFlagDown;
      break;
    case kDirectionUp:
      request->Flags &= ~(kFlagDown | kFlagFromBeginning);
      break;
    case kDirectionFromBeginning:
      request->Flags = (request->Flags & ~(kFlagDown | kFlagFromBeginning)) | kFlagFromBeginning;
      break;
    default:
      break;
  }
  if (SendDlgItemMessageW(dialog, IDC_FIND_MATCHCASE, BM_GETCHECK, 0, 0) == BST_CHECKED)
    request->Flags |= kFlagMatchCase;
  else
    request->Flags &= ~kFlagMatchCase;
  EndDialog(dialog, IDOK);
}

BOOL EraseFindDialog(HWND dialog, HDC dc) {
  RECT client{};
  GetClientRect(dialog, &client);
  HGDIOBJ old = SelectObject(dc, GetSysColorBrush(kFaceColour));
  Rectangle(dc, client.left, client.top, client.right, client.bottom);
  SelectObject(dc, old);
  // The window's own answer (erased) goes through the dialog's result slot; TRUE only says handled.
  SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
  return TRUE;
}

INT_PTR CALLBACK FindDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitFindDialog(dialog, reinterpret_cast<FINDREPLACEW*>(lParam));
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        AcceptFindDialog(dialog);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    case WM_HOTKEY:
      RouteBackKey(message, wParam, lParam);
      return FALSE;
    case WM_SETTINGCHANGE:
      if (wParam == SPI_SETSIPINFO) CentreInVisibleArea(dialog);
      return FALSE;
    case WM_HELP:
      ShowHelp(dialog, IDS_TOPIC_FIND);
      return TRUE;
    case WM_ERASEBKGND:
      return EraseFindDialog(dialog, reinterpret_cast<HDC>(wParam));
    case WM_CTLCOLORSTATIC:
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(kFaceColour));
      return reinterpret_cast<INT_PTR>(GetSysColorBrush(kFaceColour));
    default:
      return FALSE;
  }
}

}  // namespace

BOOL ShowFindDialog(FINDREPLACEW* request) {
  if (!request) return FALSE;
  HINSTANCE instance = RequestInstance(request);
  LPCDLGTEMPLATEW dialog = LoadDialogTemplate(instance, IDD_FIND);
  if (!dialog) return FALSE;
  INT_PTR result = DialogBoxIndirectParamW(instance, dialog, request->hwndOwner, FindDialogProc,
                                           reinterpret_cast<LPARAM>(request));
  g_request = nullptr;
  return result == IDOK;
}

// ---- The commands ----

int FindCommand() {
  WCHAR what[kFindTextUnits] = {};
  if (g_search.findText.length > 0) {
    const WCHAR* current = FindTextWide();
    for (size_t i = 0; current && current[i] && i + 1 < kFindTextUnits; ++i) what[i] = current[i];
  }
  FINDREPLACEW request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = nullptr;
  request.hInstance = nullptr;
  request.Flags = 0;
  if (g_search.matchCase) request.Flags |= kFlagMatchCase;
  if (g_search.direction == kDirectionDown) request.Flags |= kFlagDown;
  if (g_search.direction == kDirectionFromBeginning) request.Flags |= kFlagFromBeginning;
  request.lpstrFindWhat = what;
  request.wFindWhatLen = kFindTextUnits;
  if (!ShowFindDialog(&request)) return 1;

  SetFindText(what);
  g_search.matchCase = (request.Flags & kFlagMatchCase) != 0;
  if (request.Flags & kFlagFromBeginning)
    g_search.direction = kDirectionFromBeginning;
  else
    g_search.direction = (request.Flags & kFlagDown) ? kDirectionDown : kDirectionUp;
  return RunFind(FALSE);
}

int FindNextCommand() { return RunFind(TRUE); }
