// The font selection dialog (see font_dialog.h).
//
// Sections: weights and sizes · MulDiv by name · the sample · the dialog · the entry point.
//
// The sample edit always holds the font built from the controls, and Done hands back exactly that
// font's description, so what the user saw is what the editor gets.
#include "font_dialog.h"

#include <cstdint>
#include <cstring>

#include "aygshell.h"
#include "appstate.h"
#include "commctrl.h"
#include "device_probe.h"
#include "dialog_layout.h"
#include "help.h"
#include "resource.h"
#include "settings.h"

namespace {

// ---- Weights and sizes ----

struct NamedWeight {
  LONG weight;
  LPCWSTR name;
};
const NamedWeight kWeights[] = {
    {FW_THIN, TEXT("Thin")},     {FW_EXTRALIGHT, TEXT("Extra light")}, {FW_LIGHT, TEXT("Light")},
    {FW_NORMAL, TEXT("Normal")}, {FW_MEDIUM, TEXT("Medium")},          {FW_SEMIBOLD, TEXT("Semibold")},
    {FW_BOLD, TEXT("Bold")},     {FW_EXTRABOLD, TEXT("Extra bold")},   {FW_HEAVY, TEXT("Heavy")},
};
constexpr WCHAR kDefaultWeight[] = TEXT("Default");

// What the spinners offer, in their order. A style's index has italic in bit 0 and underline in bit 1.
const LPCWSTR kSpinnerWeights[] = {TEXT("Default"), TEXT("Normal"), TEXT("Semibold"), TEXT("Bold"), TEXT("Heavy")};
const LPCWSTR kStyles[] = {TEXT("Plain"), TEXT("Italic"), TEXT("Underline"), TEXT("Italic + Underline")};
constexpr int kStyleItalic = 1;
constexpr int kStyleUnderline = 2;

constexpr WCHAR kSampleText[] = TEXT("AaBbYyZz");
constexpr BYTE kClearType = CLEARTYPE_COMPAT_QUALITY;

// Sizes before anything is known: the phone's and the touch screen's usual text.
constexpr int kPhonePoints = 12;
constexpr int kTouchPoints = 8;
// Past this a size means nothing to a screen; longer digit runs stop here instead of overflowing.
constexpr int kMaxPoints = 32767;

constexpr INT_PTR kResultNoBar = -10;
constexpr DWORD kPageFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;

// The size's up-down: left and right on the size field, wrapping at the ends. Its range runs from 32
// down to 3 on a phone (UDM_SETRANGE takes the upper end in the low word), 3 to 48 on a touch screen.
constexpr DWORD kSizeSpinStyle = WS_VISIBLE | UDS_HORZ | UDS_ARROWKEYS | UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_WRAP;
constexpr LPARAM kPhoneSizeRange = 0x00200003;
constexpr LPARAM kTouchSizeRange = 0x00030030;

// The longest list item read back; a longer one reads as no selection.
constexpr int kListTextUnits = 256;

}  // namespace

LPCWSTR WeightName(LONG weight) {
  for (const NamedWeight& w : kWeights)
    if (w.weight == weight) return w.name;
  return kDefaultWeight;
}

LONG WeightFromName(LPCWSTR name) {
  if (!name) return 0;
  for (const NamedWeight& w : kWeights)
    if (wcscmp(w.name, name) == 0) return w.weight;
  return 0;
}

LONG PointsToHeight(int points, int dpi) {
  // In 64 bits: the product of a large size and resolution must not wrap before the division.
  return static_cast<LONG>(-(static_cast<int64_t>(dpi) * points / 72));
}

int HeightToPoints(LONG height, int dpi) { return -MulDivByName(72, height, dpi); }

// ---- MulDiv by name ----

int MulDivFallback(int a, int b, int c) {
  if (c == 0) return -1;  // the platform's answer; a division by zero here would end the program
  int64_t product = static_cast<int64_t>(a) * b;
  int64_t divisor = c;
  if (divisor < 0) {
    product = -product;
    divisor = -divisor;
  }
  const int64_t half = divisor / 2;
  const int64_t result = (product >= 0 ? product + half : product - half) / divisor;
  if (result > INT32_MAX || result < INT32_MIN) return -1;
  return static_cast<int>(result);
}

int MulDivFrom(LPCWSTR library, LPCWSTR function, int a, int b, int c) {
  using MulDivProc = int (*)(int, int, int);
  HMODULE module = LoadLibraryW(library);
  if (!module) return MulDivFallback(a, b, c);
  auto proc = reinterpret_cast<MulDivProc>(reinterpret_cast<void*>(GetProcAddressW(module, function)));
  const int result = proc ? proc(a, b, c) : MulDivFallback(a, b, c);
  FreeLibrary(module);
  return result;
}

int MulDivByName(int a, int b, int c) { return MulDivFrom(TEXT("coredll.dll"), TEXT("MulDiv"), a, b, c); }

int CALLBACK AddFontFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM list) {
  // The ENUMLOGFONTW begins with its LOGFONTW: the face name is the family's. A record filled to the
  // end of its field gets its terminator here, not from the bytes after it.
  WCHAR name[LF_FACESIZE] = {};
  if (font) {
    for (int i = 0; i < LF_FACESIZE - 1 && font->lfFaceName[i]; ++i) name[i] = font->lfFaceName[i];
    SendMessageW(reinterpret_cast<HWND>(list), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  }
  return 1;
}

namespace {

// ---- The sample ----

// The request of the running dialog (one at a time), and the sample's font this dialog made.
CHOOSEFONTW* g_fontRequest = nullptr;
HFONT g_sampleFont = nullptr;
// Set once every control is filled: from then on each change of a control rebuilds the sample.
bool g_fontDialogReady = false;

int DialogDpi(HWND dialog) {
  HDC dc = GetDC(dialog);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(dialog, dc);
  return dpi;
}

// The selected item's text of a list, cut to `units` - 1 units; empty when nothing is selected.
void SelectedItem(HWND dialog, int id, WCHAR* out, int units) {
  out[0] = 0;
  HWND list = GetDlgItem(dialog, id);
  const LRESULT sel = SendMessageW(list, LB_GETCURSEL, 0, 0);
  if (sel < 0) return;
  const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(sel), 0);
  if (length < 0 || length >= kListTextUnits) return;
  WCHAR text[kListTextUnits] = {};
  SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text));
  int i = 0;
  for (; i < units - 1 && text[i]; ++i) out[i] = text[i];
  out[i] = 0;
}

// The size field's leading digits as a number; 0 when it starts with none.
int SizeFieldPoints(HWND dialog) {
  WCHAR text[32] = {};
  GetDlgItemTextW(dialog, IDC_FONT_SIZE, text, 32);
  int points = 0;
  for (int i = 0; text[i] >= '0' && text[i] <= '9'; ++i) {
    points = points * 10 + (text[i] - '0');
    if (points > kMaxPoints) {
      points = kMaxPoints;
      break;
    }
  }
  return points;
}

// The font the controls describe.
LOGFONTW FontFromControls(HWND dialog) {
  LOGFONTW font;
  std::memset(&font, 0, sizeof font);
  SelectedItem(dialog, IDC_FONT_TYPEFACE, font.lfFaceName, LF_FACESIZE);
  font.lfHeight = PointsToHeight(SizeFieldPoints(dialog), DialogDpi(dialog));
  WCHAR weight[32];
  SelectedItem(dialog, IDC_FONT_WEIGHT, weight, 32);
  font.lfWeight = weight[0] ? WeightFromName(weight) : 0;
  const LRESULT style = SendDlgItemMessageW(dialog, IDC_FONT_STYLE, LB_GETCURSEL, 0, 0);
  if (style >= 0) {
    font.lfItalic = (style & kStyleItalic) ? 1 : 0;
    font.lfUnderline = (style & kStyleUnderline) ? 1 : 0;
  }
  font.lfQuality = IsDlgButtonChecked(dialog, IDC_FONT_CLEARTYPE) == BST_CHECKED ? kClearType : 0;
  return font;
}

void RebuildSample(HWND dialog) {
  LOGFONTW font = FontFromControls(dialog);
  HFONT made = CreateFontIndirectW(&font);
  // A font that cannot be made leaves the sample, and what Done returns, as they were.
  if (!made) return;
  SendDlgItemMessageW(dialog, IDC_FONT_SAMPLE, WM_SETFONT, reinterpret_cast<WPARAM>(made), TRUE);
  if (g_sampleFont) DeleteObject(g_sampleFont);
  g_sampleFont = made;
}

// Takes the sample's font away from it and deletes it.
void DropSample(HWND dialog) {
  SendDlgItemMessageW(dialog, IDC_FONT_SAMPLE, WM_SETFONT, 0, FALSE);
  if (g_sampleFont) DeleteObject(g_sampleFont);
  g_sampleFont = nullptr;
}

// ---- The dialog ----

}  // namespace

// The list is in the order of the enumeration, where one family's name may begin another's ("DejaVu
// Sans", "DejaVu Sans Mono"): a prefix search that starts after the first item would turn a stored
// "DejaVu Sans" at the top into "DejaVu Sans Mono", and Done would then change the font unasked.
void SelectFamily(HWND list, const WCHAR* face) {
  const LRESULT exact = SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(face));
  if (exact >= 0) {
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(exact), 0);
    return;
  }
  SendMessageW(list, LB_SELECTSTRING, 0, reinterpret_cast<LPARAM>(face));
}

namespace {

void FillTypefaces(HWND dialog, const LOGFONTW& font) {
  HWND list = GetDlgItem(dialog, IDC_FONT_TYPEFACE);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  HDC dc = GetDC(dialog);
  EnumFontFamiliesW(dc, nullptr, AddFontFamily, reinterpret_cast<LPARAM>(list));
  ReleaseDC(dialog, dc);
  SendMessageW(list, LB_SETCURSEL, 0, 0);
  // The stored name need not be terminated inside its field.
  WCHAR face[LF_FACESIZE + 1] = {};
  for (int i = 0; i < LF_FACESIZE && font.lfFaceName[i]; ++i) face[i] = font.lfFaceName[i];
  if (face[0]) SelectFamily(list, face);
}

void FillSize(HWND dialog, const CHOOSEFONTW* request, bool touch) {
  int points = request->iPointSize;
  if (points == 0) {
    points = HeightToPoints(request->lpLogFont->lfHeight, DialogDpi(dialog));
    if (points == 0) points = touch ? kTouchPoints : kPhonePoints;
  }
  WCHAR text[16];
  _snwprintf(text, 16, TEXT("%d"), points);
  text[15] = 0;
  SetDlgItemTextW(dialog, IDC_FONT_SIZE, text);

  HWND spin = CreateWindowExW(0, UPDOWN_CLASSW, TEXT(""), kSizeSpinStyle, 0, 0, 0, 0, dialog,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_FONT_SIZE_SPIN)), request->hInstance,
                              nullptr);
  SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_FONT_SIZE)), 0);
  SendMessageW(spin, UDM_SETRANGE, 0, kPhoneSizeRange);
  if (touch) SendMessageW(spin, UDM_SETRANGE, 0, kTouchSizeRange);
}

void FillWeightAndStyle(HWND dialog, const LOGFONTW& font) {
  HWND weights = GetDlgItem(dialog, IDC_FONT_WEIGHT);
  SendMessageW(weights, LB_RESETCONTENT, 0, 0);
  for (LPCWSTR name : kSpinnerWeights) SendMessageW(weights, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  SendMessageW(weights, LB_SELECTSTRING, 0, reinterpret_cast<LPARAM>(WeightName(font.lfWeight)));

  HWND styles = GetDlgItem(dialog, IDC_FONT_STYLE);
  for (LPCWSTR name : kStyles) SendMessageW(styles, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  const int style = (font.lfItalic ? kStyleItalic : 0) + (font.lfUnderline ? kStyleUnderline : 0);
  SendMessageW(styles, LB_SETCURSEL, static_cast<WPARAM>(style), 0);

  CheckDlgButton(dialog, IDC_FONT_CLEARTYPE, font.lfQuality == kClearType ? BST_CHECKED : BST_UNCHECKED);
}

BOOL OnInitFontDialog(HWND dialog, CHOOSEFONTW* request) {
  g_fontRequest = request;
  g_fontDialogReady = false;
  if (!InitFullScreenDialog(dialog, request->hInstance, IDR_FONT_BAR, kPageFlags, true)) {
    EndDialog(dialog, kResultNoBar);
    return TRUE;
  }
  const bool touch = g_deviceFlags.platformIsPocketPC != FALSE;
  if (!touch) FitDialogControls(dialog, nullptr);

  const LOGFONTW& font = *request->lpLogFont;
  FillTypefaces(dialog, font);
  FillSize(dialog, request, touch);
  FillWeightAndStyle(dialog, font);
  SetDlgItemTextW(dialog, IDC_FONT_SAMPLE, kSampleText);

  // Built once now that every control is filled, so that Done without a change returns the font the
  // controls show; from here on every change of a control builds it again.
  g_fontDialogReady = true;
  RebuildSample(dialog);
  return TRUE;
}

void OnFontDone(HWND dialog) {
  LOGFONTW chosen;
  std::memset(&chosen, 0, sizeof chosen);
  HGDIOBJ shown = reinterpret_cast<HGDIOBJ>(SendDlgItemMessageW(dialog, IDC_FONT_SAMPLE, WM_GETFONT, 0, 0));
  const bool read = shown && GetObjectW(shown, sizeof chosen, &chosen) == static_cast<int>(sizeof chosen);
  if (read) *g_fontRequest->lpLogFont = chosen;
  DropSample(dialog);
  // Without a font to read there is nothing to hand back: the dialog ends as if cancelled.
  EndDialog(dialog, read ? IDOK : IDCANCEL);
}

// The sample keeps its place and reaches the dialog's bottom, as wide as the dialog less its offset on
// both sides.
void FitSample(HWND dialog) {
  HWND sample = GetDlgItem(dialog, IDC_FONT_SAMPLE);
  if (!sample) return;
  RECT client{}, page{}, r{};
  GetClientRect(dialog, &client);
  GetWindowRect(dialog, &page);
  GetWindowRect(sample, &r);
  // A page has no frame of its own: its client area starts where its window does.
  const POINT topLeft{r.left - page.left, r.top - page.top};
  const int width = (client.right - client.left) - 2 * topLeft.x;
  const int height = client.bottom - topLeft.y;
  SetWindowPos(sample, nullptr, 0, 0, width > 0 ? width : 0, height > 0 ? height : 0, SWP_NOMOVE | SWP_NOZORDER);
}

}  // namespace

INT_PTR CALLBACK FontDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitFontDialog(dialog, reinterpret_cast<CHOOSEFONTW*>(lParam));
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          OnFontDone(dialog);
          return TRUE;
        case IDCANCEL:
          DropSample(dialog);
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        default:
          if (g_fontRequest && g_fontDialogReady) RebuildSample(dialog);
          return TRUE;
      }
    case WM_SIZE:
      FitSample(dialog);
      return TRUE;
    case WM_HELP:
      ShowHelp(dialog, IDS_TOPIC_FONT);
      return TRUE;
    case WM_HOTKEY:
      RouteBackKey(message, wParam, lParam);
      return FALSE;
    default:
      return FALSE;
  }
}

// ---- The entry point ----

UINT FontTemplateFor(const DeviceFlags& device) {
  if (device.platformIsPocketPC) return IDD_FONT_POCKETPC;
  return device.screenIsHighRes ? IDD_FONT_HIRES : IDD_FONT;
}

bool ChooseDisplayFont(CHOOSEFONTW* request) {
  if (!request || !request->lpLogFont) return false;
  ProbeDevice();
  const UINT id = FontTemplateFor(g_deviceFlags);
  if (!request->hInstance) request->hInstance = GetModuleHandleW(nullptr);

  LPCDLGTEMPLATEW dialog = LoadDialogTemplate(request->hInstance, id);
  if (!dialog) return false;
  const INT_PTR result = DialogBoxIndirectParamW(request->hInstance, dialog, request->hwndOwner, FontDialog,
                                                 reinterpret_cast<LPARAM>(request));
  // However the dialog ended, its sample font goes with it.
  if (g_sampleFont) DeleteObject(g_sampleFont);
  g_sampleFont = nullptr;
  g_fontRequest = nullptr;
  g_fontDialogReady = false;
  return result == IDOK;
}

int DisplayFontCommand(HWND mainWindow) {
  CHOOSEFONTW request;
  std::memset(&request, 0, sizeof request);
  request.lStructSize = sizeof request;
  request.hwndOwner = mainWindow;
  request.lpLogFont = &g_settings.displayFont;
  request.Flags = CF_SCREENFONTS | CF_EFFECTS;
  if (!ChooseDisplayFont(&request)) return 0;

  HFONT old = reinterpret_cast<HFONT>(SendMessageW(g_hwndEditor, WM_GETFONT, 0, 0));
  SendMessageW(g_hwndEditor, WM_SETFONT, reinterpret_cast<WPARAM>(CreateFontIndirectW(&g_settings.displayFont)), TRUE);
  if (old) DeleteObject(old);
  SaveFont(FontKey, &g_settings.displayFont);
  return 1;
}
