// Soft-key bars and dialog layout (see dialog_layout.h).
#include "dialog_layout.h"

#include <algorithm>
#include <cstring>

#include "aygshell.h"
#include "commctrl.h"

namespace {

// Label buffer of a relabelling, in 16-bit units.
constexpr int kLabelChars = 260;
// A static label's control id.
constexpr int kStaticId = 0xFFFF;
// Controls whose left edge is at most this far in are centred; further in they keep a small right gap.
constexpr int kCentredMaxLeft = 10;
constexpr int kRightGap = 3;

// An up-down control takes its place beside its buddy from its own width; stretching it first would
// make it swallow the list it spins.
bool IsUpDown(HWND window) {
  WCHAR name[32] = {};
  int n = GetClassNameW(window, name, 32);
  return n > 0 && _wcsicmp(name, UPDOWN_CLASSW) == 0;
}

HINSTANCE InstanceOf(HWND window) {
  auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
  return instance ? instance : GetModuleHandleW(nullptr);
}

}  // namespace

bool InitFullScreenDialog(HWND dialog, HINSTANCE instance, UINT barId, DWORD flags, bool overrideBack) {
  SHINITDLGINFO init{};
  init.dwMask = SHIDIM_FLAGS;
  init.hDlg = dialog;
  init.dwFlags = flags;
  SHInitDialog(&init);

  SHMENUBARINFO bar{};
  bar.cbSize = sizeof bar;
  bar.hwndParent = dialog;
  bar.dwFlags = 0;
  bar.nToolBarId = barId;
  bar.hInstRes = instance;
  bar.nBmpId = 0;
  bar.cBmpImages = 0;
  if (!SHCreateMenuBar(&bar) || !bar.hwndMB) return false;

  if (overrideBack) {
    // Back then reaches the dialog as WM_HOTKEY, on press and on release, instead of closing it.
    SendMessageW(bar.hwndMB, SHCMBM_OVERRIDEKEY, VK_TBACK,
                 MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
  }
  return true;
}

LPCDLGTEMPLATEW LoadDialogTemplate(HINSTANCE instance, UINT id) {
  HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(id), RT_DIALOG);
  HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
  return loaded ? static_cast<LPCDLGTEMPLATEW>(LockResource(loaded)) : nullptr;
}

bool SetSoftKeyLabel(HWND dialog, int newCommand, int currentCommand, UINT stringId) {
  HWND bar = SHFindMenuBar(dialog);
  // Zero-filled so that a string missing from the table gives an empty label, not stack bytes.
  WCHAR label[kLabelChars] = {};
  LoadStringW(InstanceOf(dialog), stringId, label, kLabelChars);

  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_TEXT | TBIF_COMMAND;
  info.idCommand = newCommand;
  info.pszText = label;
  if (bar) SendMessageW(bar, TB_SETBUTTONINFOW, static_cast<WPARAM>(currentCommand), reinterpret_cast<LPARAM>(&info));
  return true;
}

void FitDialogControls(HWND dialog, HFONT labelFont) {
  RECT client{};
  if (!GetClientRect(dialog, &client)) return;
  const int width = client.right - client.left;

  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (labelFont && GetDlgCtrlID(child) == kStaticId)
      SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(labelFont), TRUE);

    if (IsUpDown(child)) continue;
    // Screen coordinates: the full-screen dialogs start at screen x 0, so this is the left margin.
    RECT r{};
    if (!GetWindowRect(child, &r)) continue;
    const int left = r.left;
    const int height = r.bottom - r.top;
    int newWidth = left <= kCentredMaxLeft ? width - 2 * left : width - left - kRightGap;
    newWidth = std::max(newWidth, 0);
    SetWindowPos(child, nullptr, 0, 0, newWidth, height, SWP_NOMOVE | SWP_NOZORDER);
  }

  // Only once every list has its new width: an up-down then re-attaches to its buddy (whichever comes
  // first among the children); other controls ignore the message.
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    SendMessageW(child, UDM_SETBUDDY, 0, 0);
}

HFONT CreateBoldFont() {
  LOGFONTW font;
  std::memset(&font, 0, sizeof font);
  GetObjectW(GetStockObject(SYSTEM_FONT), sizeof font, &font);
  font.lfWeight = FW_SEMIBOLD;
  return CreateFontIndirectW(&font);
}

int CentreInVisibleArea(HWND window) {
  int areaW = GetSystemMetrics(SM_CXSCREEN);
  int areaH = GetSystemMetrics(SM_CYSCREEN);

  SIPINFO sip;
  std::memset(&sip, 0, sizeof sip);
  sip.cbSize = sizeof sip;
  if (SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0) == 1) {
    areaW = sip.rcVisibleDesktop.right - sip.rcVisibleDesktop.left;
    areaH = sip.rcVisibleDesktop.bottom - sip.rcVisibleDesktop.top;
    // A docked, open panel already ends the visible area above the bar; otherwise the bar takes its
    // share of the area too.
    if ((sip.fdwFlags & (SIPF_ON | SIPF_DOCKED)) != (SIPF_ON | SIPF_DOCKED)) {
      RECT barRect{};
      HWND bar = SHFindMenuBar(window);
      if (bar && GetWindowRect(bar, &barRect)) areaH -= barRect.bottom - barRect.top;
    }
  }

  RECT own{};
  if (!GetWindowRect(window, &own)) return 1;
  const int ownW = own.right - own.left;
  const int ownH = own.bottom - own.top;
  // The desktop window covers the whole screen, so its top edge is the screen's.
  const int top = 0;
  const int x = (std::max(areaW, ownW) - ownW) / 2;
  const int y = top + (std::max(areaH, ownH) - ownH) / 2;
  SetWindowPos(window, nullptr, x, y, ownW, ownH, SWP_NOZORDER);
  return 1;
}

bool IsBackKeyHotKey(LPARAM lParam) { return HIWORD(lParam) == VK_TBACK; }

bool RouteBackKey(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_HOTKEY || !IsBackKeyHotKey(lParam)) return false;
  SHSendBackToFocusWindow(WM_HOTKEY, wParam, lParam);
  return true;
}
