// General Settings and File Associations (see settings_dialogs.h).
//
// Sections: the frame both pages share · General Settings · File Associations · the procedures ·
// the commands.
#include "settings_dialogs.h"

#include <cstring>

#include "aygshell.h"
#include "appstate.h"
#include "device_probe.h"
#include "dialog_layout.h"
#include "edithost.h"
#include "editor_hooks.h"
#include "help.h"
#include "resource.h"
#include "settings.h"

namespace {

// ---- The frame ----

constexpr INT_PTR kDone = 0;
constexpr INT_PTR kCancelled = 2;
constexpr INT_PTR kNoBar = -1;

constexpr DWORD kSettingsPageFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
constexpr DWORD kAssociationsPageFlags = SHIDIF_SIZEDLGFULLSCREEN;

// Full screen with bar 111 and Back reported as WM_HOTKEY; false (the page already ending with -1)
// when the bar cannot be made.
bool BeginPage(HWND dialog, DWORD flags) {
  if (InitFullScreenDialog(dialog, g_hInstance, IDR_SETTINGS_BAR, flags, true)) return true;
  EndDialog(dialog, kNoBar);
  return false;
}

// ---- General Settings ----

// The page's bold label font, from its initialisation until it ends.
HFONT g_labelFont = nullptr;

constexpr int kItemChars = 64;
constexpr int kMarginChoices = 6;  // 0 to 5 pixels
constexpr int kInputMethods = 4;

void EndSettings(HWND dialog, INT_PTR result) {
  if (g_labelFont) DeleteObject(g_labelFont);
  g_labelFont = nullptr;
  EndDialog(dialog, result);
}

// A spinner's list emptied for its items; on a touch screen it is framed, since there it is not drawn
// as a one-line spinner of its own.
HWND ResetSpinnerList(HWND dialog, int id) {
  HWND list = GetDlgItem(dialog, id);
  if (IsPocketPC()) SetWindowLongW(list, GWL_STYLE, GetWindowLongW(list, GWL_STYLE) | WS_BORDER);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  return list;
}

void SetCheck(HWND dialog, int id, int checked) {
  SendDlgItemMessageW(dialog, id, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// A touch-screen device never changes its title, so the title switches are shown off and cannot be
// changed there.
void SetTitleSwitch(HWND dialog, int id, int checked) {
  SetCheck(dialog, id, checked);
  if (IsPocketPC()) {
    SetCheck(dialog, id, 0);
    EnableWindow(GetDlgItem(dialog, id), FALSE);
  }
}

BOOL OnSettingsInit(HWND dialog) {
  if (!BeginPage(dialog, kSettingsPageFlags)) return TRUE;
  g_labelFont = CreateBoldFont();
  FitDialogControls(dialog, g_labelFont);

  SetTitleSwitch(dialog, IDC_SETTINGS_TITLE_SIZE, g_settings.showTitleTextInfo);
  SetTitleSwitch(dialog, IDC_SETTINGS_TITLE_NAME, g_settings.showTitleName);
  SetCheck(dialog, IDC_SETTINGS_CARD, g_settings.storageCardIsDefault);

  // A stored margin outside 0 to 5 selects nothing and is kept by Done.
  HWND margins = ResetSpinnerList(dialog, IDC_SETTINGS_MARGIN);
  WCHAR number[16];
  for (int i = 0; i < kMarginChoices; ++i) {
    _snwprintf(number, 16, TEXT("%d"), i);
    SendMessageW(margins, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(number));
  }
  _snwprintf(number, 16, TEXT("%d"), g_settings.leftMarginSize);
  SendMessageW(margins, LB_SELECTSTRING, 0, reinterpret_cast<LPARAM>(number));

  HWND methods = ResetSpinnerList(dialog, IDC_SETTINGS_INPUT);
  for (int i = 0; i < kInputMethods; ++i)
    SendMessageW(methods, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(InputMethodAtIndex(i)));
  SendMessageW(methods, LB_SELECTSTRING, 0, reinterpret_cast<LPARAM>(InputMethodName(g_settings.defaultInputMethod)));

  SetFocus(methods);
  return TRUE;
}

// The selected item's text of a list; false when nothing is selected (or the text does not fit).
bool SelectedText(HWND dialog, int id, WCHAR (&text)[kItemChars]) {
  HWND list = GetDlgItem(dialog, id);
  LRESULT at = SendMessageW(list, LB_GETCURSEL, 0, 0);
  if (at == LB_ERR) return false;
  LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(at), 0);
  if (length == LB_ERR || length >= kItemChars) return false;
  text[0] = 0;
  if (SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text)) == LB_ERR) return false;
  text[length] = 0;
  return true;
}

// The decimal number at the start of a text, up to its first non-digit.
int LeadingNumber(const WCHAR* text) {
  int value = 0;
  for (; *text >= u'0' && *text <= u'9'; ++text) value = value * 10 + (*text - u'0');
  return value;
}

void OnSettingsDone(HWND dialog) {
  g_settings.showTitleTextInfo = static_cast<int>(SendDlgItemMessageW(dialog, IDC_SETTINGS_TITLE_SIZE, BM_GETCHECK, 0, 0));
  g_settings.showTitleName = static_cast<int>(SendDlgItemMessageW(dialog, IDC_SETTINGS_TITLE_NAME, BM_GETCHECK, 0, 0));
  g_settings.storageCardIsDefault = SendDlgItemMessageW(dialog, IDC_SETTINGS_CARD, BM_GETCHECK, 0, 0) != 0;
  WCHAR text[kItemChars];
  if (SelectedText(dialog, IDC_SETTINGS_MARGIN, text)) g_settings.leftMarginSize = LeadingNumber(text);
  if (SelectedText(dialog, IDC_SETTINGS_INPUT, text)) g_settings.defaultInputMethod = InputMethodFromName(text);
  EndSettings(dialog, kDone);
}

// ---- File Associations ----

constexpr int kExtensionChars = 8;
// The extension as typed, a dot put in front of it, the terminator.
constexpr int kExtensionUnits = kExtensionChars + 2;
// What is read back of "Ext": the buffer's units but the last, which stays the terminator.
constexpr DWORD kStoredExtensionBytes = (kExtensionUnits - 1) * sizeof(WCHAR);

constexpr WCHAR kFileType[] = TEXT("Tarsil.Quillet.Files");
constexpr WCHAR kOpenCommandKey[] = TEXT("Tarsil.Quillet.Files\\shell\\open\\command");
constexpr WCHAR kExtValue[] = TEXT("Ext");

WCHAR g_extension[kExtensionUnits];

LONG CreateKey(HKEY root, LPCWSTR path, HKEY* key) {
  DWORD disposition = 0;
  WCHAR noClass[] = TEXT("");
  return RegCreateKeyExW(root, path, 0, noClass, 0, 0, nullptr, key, &disposition);
}

// The settings key. Its path must be had as 16-bit text: a null path would open HKEY_CURRENT_USER
// itself and put "Ext" there.
LONG OpenSettingsKey(HKEY* key) {
  LPCWSTR path = SettingsKey.GetWide();
  if (!path || !path[0]) return ERROR_OUTOFMEMORY;
  return CreateKey(HKEY_CURRENT_USER, path, key);
}

// A key's default value: written under the empty value name, and again with no name when that fails.
LONG SetDefaultValue(HKEY key, DWORD type, const void* data, DWORD bytes) {
  const auto* p = static_cast<const BYTE*>(data);
  LONG rc = RegSetValueExW(key, TEXT(""), 0, type, p, bytes);
  if (rc != ERROR_SUCCESS) rc = RegSetValueExW(key, nullptr, 0, type, p, bytes);
  return rc;
}

// Shown on the page itself; the page then ends with 2.
void RegistryError(HWND dialog, int number) {
  WCHAR text[64];
  _snwprintf(text, 64, TEXT("Registry write error %d"), number);
  MessageBoxW(dialog, text, TEXT("Error"), MB_OK | MB_ICONERROR);
  EndDialog(dialog, kCancelled);
}

void CloseKeys(HKEY a, HKEY b = nullptr, HKEY c = nullptr) {
  for (HKEY key : {a, b, c})
    if (key) RegCloseKey(key);
}

BOOL OnAssociationsInit(HWND dialog) {
  if (!BeginPage(dialog, kAssociationsPageFlags)) return TRUE;
  std::memset(g_extension, 0, sizeof g_extension);
  HKEY settings = nullptr;
  if (OpenSettingsKey(&settings) == ERROR_SUCCESS) {
    DWORD type = 0, bytes = kStoredExtensionBytes;
    if (RegQueryValueExW(settings, kExtValue, nullptr, &type, reinterpret_cast<BYTE*>(g_extension), &bytes) ==
        ERROR_SUCCESS) {
      g_extension[kExtensionUnits - 1] = 0;
      SetDlgItemTextW(dialog, IDC_ASSOC_EXTENSION, g_extension);
    }
    RegCloseKey(settings);
  }
  return TRUE;
}

// The command line that opens a file with this program: its full path and %1, each in double quotes.
// Built in 16-bit text, so that a path with letters outside the ANSI code page stays the program's.
bool OpenCommandLine(WCHAR* out, size_t units) {
  WCHAR path[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return false;
  path[n] = 0;
  int written = _snwprintf(out, units, TEXT("\"%s\" \"%%1\""), path);
  return written > 0 && static_cast<size_t>(written) < units;
}

void OnAssociationsDone(HWND dialog) {
  std::memset(g_extension, 0, sizeof g_extension);
  GetDlgItemTextW(dialog, IDC_ASSOC_EXTENSION, g_extension, kExtensionChars + 1);
  g_extension[kExtensionChars] = 0;

  HKEY settings = nullptr;
  if (OpenSettingsKey(&settings) != ERROR_SUCCESS) {
    RegistryError(dialog, 1);
    return;
  }
  // The text as typed, without a terminator; read back when the page opens next.
  size_t length = wcslen(g_extension);
  RegSetValueExW(settings, kExtValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(g_extension),
                 static_cast<DWORD>(length * sizeof(WCHAR)));
  if (length == 0) {
    CloseKeys(settings);
    EndDialog(dialog, kDone);
    return;
  }
  if (g_extension[0] != u'.') {
    std::memmove(g_extension + 1, g_extension, (length + 1) * sizeof(WCHAR));
    g_extension[0] = u'.';
    ++length;
  }

  // A backslash would make the text a path of keys, and the association would land in a key below
  // the one the extension names: such a text names no extension key.
  HKEY extension = nullptr;
  if (wcschr(g_extension, u'\\') || CreateKey(HKEY_CLASSES_ROOT, g_extension, &extension) != ERROR_SUCCESS) {
    CloseKeys(settings);
    RegistryError(dialog, 2);
    return;
  }
  HKEY command = nullptr;
  if (CreateKey(HKEY_CLASSES_ROOT, kOpenCommandKey, &command) != ERROR_SUCCESS) {
    CloseKeys(settings, extension);
    RegistryError(dialog, 3);
    return;
  }

  WCHAR line[2 * MAX_PATH + 16];
  if (!OpenCommandLine(line, sizeof line / sizeof line[0]) ||
      SetDefaultValue(command, REG_SZ, line, static_cast<DWORD>((wcslen(line) + 1) * sizeof(WCHAR))) != ERROR_SUCCESS) {
    CloseKeys(settings, extension, command);
    RegistryError(dialog, 5);
    return;
  }
  // The file type's name with one terminator (not the double one of a list), as the shell reads it.
  if (SetDefaultValue(extension, REG_MULTI_SZ, kFileType, sizeof kFileType) != ERROR_SUCCESS) {
    CloseKeys(settings, extension, command);
    RegistryError(dialog, 6);
    return;
  }
  if (RegSetValueExW(settings, kExtValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(g_extension),
                     static_cast<DWORD>((length + 1) * sizeof(WCHAR))) != ERROR_SUCCESS) {
    CloseKeys(settings, extension, command);
    RegistryError(dialog, 7);
    return;
  }
  CloseKeys(settings, extension, command);
  EndDialog(dialog, kDone);
}

// ---- The procedures ----

// What tells the two pages apart; the rest of their handling is the same.
struct Page {
  BOOL (*init)(HWND dialog);
  void (*done)(HWND dialog);
  void (*end)(HWND dialog, INT_PTR result);
  UINT helpTopic;
  bool fitted;    // the controls are stretched to the page again on every WM_SIZE
  bool okIsDone;  // IDOK (the shell's Done button, the action key) ends the page as Done does
};

void EndPage(HWND dialog, INT_PTR result) { EndDialog(dialog, result); }

const Page kSettingsPage{OnSettingsInit, OnSettingsDone, EndSettings, IDS_TOPIC_SETTINGS, true, true};
const Page kAssociationsPage{OnAssociationsInit, OnAssociationsDone, EndPage, IDS_TOPIC_ASSOCIATE, false, false};

INT_PTR PageProc(const Page& page, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return page.init(dialog);
    case WM_SIZE:
      if (!page.fitted) return FALSE;
      FitDialogControls(dialog, g_labelFont);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDM_OK:
          if (!page.okIsDone) return FALSE;
          page.done(dialog);
          return TRUE;
        case IDM_SETTINGS_DONE:
          page.done(dialog);
          return TRUE;
        case IDM_CANCEL:  // Back, when it reaches the page itself
        case IDM_SETTINGS_CANCEL:
          page.end(dialog, kCancelled);
          return TRUE;
      }
      return FALSE;
    case WM_HOTKEY:
      return RouteBackKey(message, wParam, lParam);
    case WM_HELP:
      ShowHelp(dialog, page.helpTopic);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

INT_PTR CALLBACK GeneralSettingsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return PageProc(kSettingsPage, dialog, message, wParam, lParam);
}

INT_PTR CALLBACK FileAssociationsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return PageProc(kAssociationsPage, dialog, message, wParam, lParam);
}

// ---- The commands ----

INT_PTR RunSettingsPage(HWND owner, UINT templateId, DLGPROC procedure) {
  LPCDLGTEMPLATEW page = LoadDialogTemplate(g_hInstance, templateId);
  if (!page) return -1;
  return DialogBoxIndirectParamW(g_hInstance, page, owner, procedure, 0);
}

void SettingsCommand(HWND mainWindow) {
  RunSettingsPage(mainWindow, IDD_GENERAL_SETTINGS, GeneralSettingsDialog);
  // Whatever the page ended with: the margin and the input mode take effect at once.
  RECT r{};
  GetWindowRect(mainWindow, &r);
  const int margin = g_settings.leftMarginSize;
  const int height = r.bottom - 4 * GetSystemMetrics(SM_CYBORDER) - GetSystemMetrics(SM_CYMENU);
  MoveWindow(g_hwndEditor, margin, 0, r.right - margin, height, TRUE);
  SendMessageW(g_hwndEditor, EM_SETINPUTMODE, 0, g_settings.defaultInputMethod);
  UpdateTitle();
}
