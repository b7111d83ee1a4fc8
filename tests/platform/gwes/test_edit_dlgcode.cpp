// Which keys an edit control claims from the dialog around it: a one-line field gives up and down to
// the dialog (they move to the next field on the phone) and keeps left and right for its caret.
#include <gtest/gtest.h>

#include "qtest.h"

namespace {

struct Row {
  DWORD style;
  UINT vk;
  bool wantsArrows;
};

TEST(EditDlgCode, ArrowsClaimedPerStyle) {
  qtest::TempDevice device;
  const Row rows[] = {
      {0, VK_DOWN, false},           {0, VK_UP, false},
      {0, VK_LEFT, true},            {0, VK_RIGHT, true},
      {ES_MULTILINE, VK_DOWN, true}, {ES_MULTILINE, VK_UP, true},
  };
  for (const Row& row : rows) {
    HWND edit = CreateWindowExW(0, TEXT("EDIT"), TEXT("text"), WS_POPUP | row.style, 0, 0, 100, 20, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    MSG msg{edit, WM_KEYDOWN, row.vk, 0, 0, {0, 0}};
    LRESULT code = SendMessageW(edit, WM_GETDLGCODE, row.vk, reinterpret_cast<LPARAM>(&msg));
    EXPECT_EQ((code & DLGC_WANTARROWS) != 0, row.wantsArrows) << "style " << row.style << " key " << row.vk;
    EXPECT_NE(code & DLGC_WANTCHARS, 0);
    DestroyWindow(edit);
  }
}

}  // namespace
