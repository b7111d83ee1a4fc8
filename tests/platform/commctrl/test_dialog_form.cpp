// A real dialog template run as the user runs it, keys and all: down moves from field to field, left
// and right turn the spinner's list, the action key toggles the check box, and what the dialog ends
// with comes back from DialogBoxParamW.
#include <gtest/gtest.h>

#include <vector>

#include "commctrl.h"
#include "fixtures/form.h"
#include "qtest.h"

namespace {

std::vector<UINT> g_notices;  // LBN_ and BN_ codes the dialog heard, in order

void Press(BYTE vk) {
  keybd_event(vk, 0, 0, 0);
  keybd_event(vk, 0, KEYEVENTF_KEYUP, 0);
}

INT_PTR CALLBACK FormProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      HWND list = GetDlgItem(dlg, IDC_SIZE);
      for (const WCHAR* size : {TEXT("Small"), TEXT("Medium"), TEXT("Large")})
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(size));
      SendMessageW(list, LB_SETCURSEL, 0, 0);
      // The user: into the spinner, two steps right, one back, down to the check box, toggle it.
      for (BYTE vk : {VK_DOWN, VK_RIGHT, VK_RIGHT, VK_LEFT, VK_DOWN, VK_RETURN}) Press(vk);
      PostMessageW(dlg, WM_APP, 0, 0);  // after the keys: end with what the page shows
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_SIZE || LOWORD(wParam) == IDC_BOLD) g_notices.push_back(HIWORD(wParam));
      return TRUE;
    case WM_APP: {
      LRESULT sel = SendDlgItemMessageW(dlg, IDC_SIZE, LB_GETCURSEL, 0, 0);
      UINT bold = IsDlgButtonChecked(dlg, IDC_BOLD);
      int focus = GetDlgCtrlID(GetFocus());
      EndDialog(dlg, 1000 * focus + 10 * sel + bold);
      return TRUE;
    }
  }
  return FALSE;
}

TEST(DialogForm, KeysMoveTurnAndToggleAndTheResultComesBack) {
  qtest::TempDevice device;
  INITCOMMONCONTROLSEX icc{8, ICC_UPDOWN_CLASS};
  ASSERT_TRUE(InitCommonControlsEx(&icc));
  g_notices.clear();
  INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_FORM), nullptr, FormProc, 0);
  // Focus on the check box, "Medium" selected, the box checked.
  EXPECT_EQ(result, 1000 * IDC_BOLD + 10 * 1 + 1);
  const std::vector<UINT> expected = {LBN_SELCHANGE, LBN_SELCHANGE, LBN_SELCHANGE, BN_CLICKED};
  std::vector<UINT> heard;
  for (UINT code : g_notices)
    if (code == LBN_SELCHANGE || code == BN_CLICKED) heard.push_back(code);
  EXPECT_EQ(heard, expected);
}

}  // namespace
