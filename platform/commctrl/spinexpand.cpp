// The expanded spin box (UDS_EXPANDABLE): the action key on a spinner opens its items as a full-screen
// list, titled by the up-down control's text (the owner's title when it has none). The rocker moves in
// the list, the action key (or the left soft key) takes the item under it, Back (or the right soft key)
// leaves the spinner as it was.
//
// The page is a dialog built from a template made here: one list box filling the work area.
#include <cstring>
#include <string>
#include <vector>

#include "updown.h"

namespace commctrl {
namespace {

constexpr int kListId = 100;  // not IDOK: its notifications must not read as the OK command

struct Expansion {
  HWND spinner = nullptr;  // the list box the spinner shows
  std::u16string title;
};

std::u16string WindowText(HWND hwnd) {
  int n = GetWindowTextLengthW(hwnd);
  if (n <= 0) return {};
  std::u16string s(static_cast<size_t>(n) + 1, u'\0');
  n = GetWindowTextW(hwnd, s.data(), n + 1);
  s.resize(static_cast<size_t>(n > 0 ? n : 0));
  return s;
}

// A dialog template of one list box: the header with no menu, the default class and the title, then
// the item (DWORD-aligned) with the list box class's ordinal, no text and no creation data.
std::vector<WORD> PageTemplate(const std::u16string& title) {
  std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  DLGTEMPLATE header{};
  header.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
  header.cdit = 1;
  std::memcpy(words.data(), &header, sizeof header);
  words.push_back(0);  // no menu
  words.push_back(0);  // the dialog class
  for (char16_t c : title) words.push_back(static_cast<WORD>(c));
  words.push_back(0);
  if (words.size() % 2) words.push_back(0);
  DLGITEMTEMPLATE item{};
  item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
  item.id = kListId;
  size_t at = words.size();
  words.resize(at + sizeof item / sizeof(WORD));
  std::memcpy(words.data() + at, &item, sizeof item);
  words.push_back(0xFFFF);
  words.push_back(0x0083);  // LISTBOX
  words.push_back(0);       // no text
  words.push_back(0);       // no creation data
  return words;
}

void CopyItems(HWND from, HWND to) {
  LRESULT count = SendMessageW(from, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    LRESULT n = SendMessageW(from, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    std::u16string text(static_cast<size_t>(n > 0 ? n : 0) + 1, u'\0');
    if (n < 0 || SendMessageW(from, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data())) < 0)
      text.assign(1, u'\0');
    SendMessageW(to, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  LRESULT cur = SendMessageW(from, LB_GETCURSEL, 0, 0);
  SendMessageW(to, LB_SETCURSEL, cur >= 0 ? static_cast<WPARAM>(cur) : 0, 0);
}

// The page has no soft-key bar of its own, so the screen keeps showing the owner's: its two keys act
// as the page's Done and Cancel.
// One page is open at a time (it is modal, and its own list is no spinner), so one slot holds the list's
// own procedure.
thread_local WNDPROC t_listProc = nullptr;

LRESULT CALLBACK ListProc(HWND list, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC previous = t_listProc;
  if (msg == WM_KEYDOWN && (wParam == VK_F1 || wParam == VK_F2)) {
    PostMessageW(GetParent(list), WM_COMMAND, wParam == VK_F1 ? IDOK : IDCANCEL, 0);
    return 0;
  }
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    t_listProc = nullptr;
  }
  return previous ? CallWindowProcW(previous, list, msg, wParam, lParam) : DefWindowProcW(list, msg, wParam, lParam);
}

BOOL OnInit(HWND page, const Expansion* e) {
  SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(e));
  SetWindowTextW(page, e->title.c_str());
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  SetWindowPos(page, nullptr, work.left, work.top, work.right - work.left, work.bottom - work.top, SWP_NOZORDER);
  RECT client{};
  GetClientRect(page, &client);
  HWND list = GetDlgItem(page, kListId);
  MoveWindow(list, 0, 0, client.right, client.bottom, TRUE);
  CopyItems(e->spinner, list);
  t_listProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ListProc)));
  SetFocus(list);
  return FALSE;  // the focus is set
}

INT_PTR CALLBACK PageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      return OnInit(page, reinterpret_cast<const Expansion*>(lParam));
    case WM_COMMAND:
      // The action key reaches the page as IDOK; a tap on an item as the list's double click.
      if (LOWORD(wParam) == IDOK || (LOWORD(wParam) == kListId && HIWORD(wParam) == LBN_DBLCLK)) {
        LRESULT cur = SendDlgItemMessageW(page, kListId, LB_GETCURSEL, 0, 0);
        EndDialog(page, cur >= 0 ? cur : -1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(page, -1);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

int ExpandSpinner(HWND list, HWND updown) {
  HWND owner = GetParent(list);
  while (owner && (GetWindowLongW(owner, GWL_STYLE) & WS_CHILD)) owner = GetParent(owner);
  Expansion e;
  e.spinner = list;
  e.title = WindowText(updown);
  if (e.title.empty()) e.title = WindowText(owner);
  std::vector<WORD> page = PageTemplate(e.title);
  INT_PTR chosen = DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(page.data()), owner, PageProc,
                                           reinterpret_cast<LPARAM>(&e));
  SetFocus(list);
  return static_cast<int>(chosen);
}

}  // namespace commctrl
