// Full-screen dialogs, the Back key in a dialog, the input panel query and the special folders.
#include <gtest/gtest.h>

#include <string>

#include "aygshell.h"
#include "fixtures/bars.h"
#include "qtest.h"

namespace {

// Each dialog test builds the same form with Form(), which also zeroes g_cancels, and then calls
// the shell functions on it directly. FormProc counts the Cancel commands that reach the dialog,
// so a Back key turned into Cancel shows up as a number rather than as a closed window. The
// remaining tests need no dialog and check only results, window handles and buffers. A test that
// makes a dialog destroys it itself.
bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

int g_cancels = 0;
// Cancel is counted and reported as handled, but the dialog is not ended, so the caller still owns
// a live window and must destroy it.
INT_PTR CALLBACK FormProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
    ++g_cancels;
    return TRUE;
  }
  return FALSE;
}

class Shell : public qtest::DeviceTest {
 protected:
  HWND Form() {
    g_cancels = 0;
    return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_FORM), nullptr, FormProc, 0);
  }
};

TEST_F(Shell, BackDeletesOneCharacterInAnEditAndCancelsElsewhere) {
  HWND dlg = Form();
  ASSERT_TRUE(dlg);
  HWND edit = GetDlgItem(dlg, IDC_FIELD);
  SetWindowTextW(edit, TEXT("abc"));
  SetFocus(edit);
  // The caret goes behind the last letter, so one Back turns "abc" into "ab".
  SendMessageW(edit, EM_SETSEL, 3, 3);
  // As in a WM_HOTKEY lParam, the low word holds the modifiers and the high word the key. No
  // modifiers means a press; MOD_KEYUP marks the release.
  LPARAM press = MAKELPARAM(0, VK_TBACK);
  SHSendBackToFocusWindow(WM_HOTKEY, 2, press);
  SHSendBackToFocusWindow(WM_HOTKEY, 2, MAKELPARAM(MOD_KEYUP, VK_TBACK));  // the release does nothing
  WCHAR text[8] = {};
  GetWindowTextW(edit, text, 8);
  EXPECT_EQ(std::u16string(text), u"ab");
  EXPECT_EQ(g_cancels, 0);
  EXPECT_TRUE(IsWindow(dlg));

  // Anywhere but a text field, Back is the dialog's Cancel. (Focusing the dialog itself would hand
  // the focus straight back to its edit field, as dialogs do.)
  SetFocus(GetDlgItem(dlg, IDC_GO));
  SHSendBackToFocusWindow(WM_HOTKEY, 2, press);
  EXPECT_EQ(g_cancels, 1);
  DestroyWindow(dlg);
}

TEST_F(Shell, InitDialogFillsTheWorkAreaPerProfile) {
  struct Row {
    const char* profile;
    RECT expected;
  } rows[] = {
      {"smartphone", {0, 20, 176, 194}},
      {"smartphone-hires", {0, 26, 240, 284}},
      {"pocketpc", {0, 26, 240, 294}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.profile);
    // The profile is switched before the form is created, so the dialog and the metrics read below
    // belong to the same screen.
    ASSERT_TRUE(qrt::UseDevice(device.root(), r.profile));
    HWND dlg = Form();
    ASSERT_TRUE(dlg);
    RECT before{};
    GetWindowRect(dlg, &before);
    // SHIDIM_FLAGS declares dwFlags as filled in; the same record is used again below with other
    // flags.
    SHINITDLGINFO info{SHIDIM_FLAGS, dlg, SHIDIF_DONEBUTTON};
    EXPECT_TRUE(SHInitDialog(&info));
    RECT same{};
    GetWindowRect(dlg, &same);
    EXPECT_TRUE(Same(same, before));  // no sizing flag: the template's size stays
    info.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
    EXPECT_TRUE(SHInitDialog(&info));
    RECT got{};
    GetWindowRect(dlg, &got);
    EXPECT_EQ(got.left, r.expected.left);
    EXPECT_EQ(got.top, r.expected.top);
    EXPECT_EQ(got.right, r.expected.right);
    EXPECT_EQ(got.bottom, r.expected.bottom);
    SIPINFO sip{};
    sip.cbSize = sizeof(sip);
    // The flags and the rectangle start with junk, so a call that wrote nothing would fail the
    // checks: 0xFFFF must become 0, and the 2 pixel wide rectangle must lose its width.
    sip.fdwFlags = 0xFFFF;
    sip.rcSipRect = RECT{1, 2, 3, 4};
    ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0));
    EXPECT_EQ(sip.fdwFlags, 0u);
    // What the panel leaves visible reaches the screen's bottom; the bar below the dialog is a window.
    EXPECT_TRUE(Same(sip.rcVisibleDesktop, RECT{got.left, got.top, got.right, GetSystemMetrics(SM_CYSCREEN)}));
    EXPECT_TRUE(sip.rcSipRect.right <= sip.rcSipRect.left);
    DestroyWindow(dlg);
  }
  SHINITDLGINFO none{SHIDIM_FLAGS, nullptr, SHIDIF_SIZEDLGFULLSCREEN};
  EXPECT_FALSE(SHInitDialog(&none));
  SIPINFO wrong{};
  // 49 is no multiple of four, so it cannot be the size of a structure made of DWORDs and RECTs.
  wrong.cbSize = 48 + 1;
  EXPECT_FALSE(SHSipInfo(SPI_GETSIPINFO, 0, &wrong, 0));
  EXPECT_FALSE(SHSipInfo(SPI_GETSIPINFO, 0, nullptr, 0));
}

TEST_F(Shell, SipPrefIsARealClass) {
  ASSERT_TRUE(SHInitExtraControls());
  // Creating a window of an unregistered class fails, so a handle here proves that the class was
  // registered.
  HWND w = CreateWindowExW(0, WC_SIPPREF, TEXT(""), WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(w);
  DestroyWindow(w);
  w = CreateWindowExW(0, TEXT("CAPEDIT"), TEXT(""), WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(w);
  DestroyWindow(w);
}

TEST_F(Shell, SpecialFolders) {
  struct Row {
    int csidl;
    const char16_t* path;
    const char* host;
  } rows[] = {
      {CSIDL_PERSONAL, u"\\My Documents", "\\My Documents"},
      {CSIDL_TEMPLATES, u"\\My Documents\\Templates", "\\My Documents\\Templates"},
      {CSIDL_APPDATA, u"\\Application Data", "\\Application Data"},
      {CSIDL_WINDOWS, u"\\Windows", "\\Windows"},
      {CSIDL_PROGRAM_FILES, u"\\Program Files", "\\Program Files"},
      {CSIDL_STARTMENU, u"\\Windows\\Start Menu", "\\Windows\\Start Menu"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.host);
    WCHAR buf[MAX_PATH];
    // With the buffer full of # the comparison holds only if the call wrote both the path and its
    // terminator.
    for (WCHAR& c : buf) c = u'#';
    ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, buf, r.csidl, TRUE));
    EXPECT_EQ(std::u16string(buf), r.path);
    EXPECT_EQ(GetFileAttributesW(buf) & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  }
  // Without create the path is given and nothing is made.
  WCHAR buf[MAX_PATH] = {};
  // CSIDL_FONTS is not among the rows above, so no earlier call here has created its folder.
  ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, buf, CSIDL_FONTS, FALSE));
  EXPECT_EQ(std::u16string(buf), u"\\Windows\\Fonts");
  EXPECT_EQ(GetFileAttributesW(buf), INVALID_FILE_ATTRIBUTES);
  WCHAR untouched[4] = {u'#', u'#', u'#', 0};
  // A folder number that is not accepted makes the call fail even with create set, and the
  // caller's buffer keeps its content.
  EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, untouched, 0x77, TRUE));
  EXPECT_EQ(std::u16string(untouched), u"###");
}

}  // namespace
