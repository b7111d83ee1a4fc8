// The About screen (see about.h).
//
// Sections: the pages · composing the picture · painting · the dialog · showing the screen.
//
// The screen keeps its run's pages, its picture and the end-of-pages flag in process-wide variables
// while it is open: the dialog procedure has no other place for them, and only one About screen can be
// open at a time.
#include "about.h"

#include <cstring>

#include "aygshell.h"
#include "dialog_layout.h"
#include "help.h"
#include "resource.h"

namespace {

// The texts the screen falls back on when its strings are missing from the resources.
const WCHAR kBuiltInVersion[] = TEXT("Quillet Mobile\r\nVersion 3.0");
const WCHAR kBuiltInNotice[] = TEXT("Copyright \u00a9 Tarsil.\r\nAll rights reserved.");
const WCHAR kBuiltInSupport[] = TEXT("Visit Tarsil for support, updates, software and games.");
const WCHAR kBuiltInWebsite[] = TEXT("Tarsil Website:\r\nhttps://www.tarsil.example/");
const WCHAR kBuiltInMobileSite[] = TEXT("https://m.tarsil.example/");
const WCHAR kBuiltInFailed[] = TEXT("Unable to open About Screen.");

// The dialog's result when its soft-key bar cannot be made.
constexpr INT_PTR kResultNoBar = -10;
// The text band starts this far below the top (or below the last top layer).
constexpr int kTextBandMargin = 8;
// SHInitDialog flags: full screen, input panel down.
constexpr DWORD kDialogFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;

AboutPages* g_aboutPages = nullptr;
ComposedPicture* g_aboutPicture = nullptr;
// Set when Next has gone past the last page; the next paint turns the left key into "Done".
bool g_aboutEndOfPages = false;

// Copies at most kAboutPageUnits - 1 units of `text` into `page`.
void CopyPage(WCHAR* page, const WCHAR* text) {
  int n = 0;
  for (; text[n] && n + 1 < kAboutPageUnits; ++n) page[n] = text[n];
  page[n] = 0;
}

// String `id` of `module` into `buffer` (kAboutPageUnits units), or `builtIn` when it is missing.
void LoadText(HINSTANCE module, UINT id, const WCHAR* builtIn, WCHAR* buffer) {
  buffer[0] = 0;
  if (LoadStringW(module, id, buffer, kAboutPageUnits) <= 0 || !buffer[0]) CopyPage(buffer, builtIn);
}

}  // namespace

// ---- The pages ----

void AboutPagesLoad(AboutPages* pages, HWND owner, HINSTANCE module, LPCWSTR versionText) {
  std::memset(pages, 0, sizeof *pages);
  pages->owner = owner;
  pages->module = module;
  pages->currentPage = 0;
  // An empty first page would read as the end of the pages: the version is never left empty.
  CopyPage(pages->pages[0], versionText && versionText[0] ? versionText : kBuiltInVersion);
  LoadText(module, IDS_ABOUT_NOTICE, kBuiltInNotice, pages->pages[1]);
  LoadText(module, IDS_ABOUT_SUPPORT, kBuiltInSupport, pages->pages[2]);
  LoadText(module, IDS_ABOUT_WEBSITE, kBuiltInWebsite, pages->pages[3]);
  pages->pages[kAboutPageCount][0] = 0;
}

bool AboutPagesNext(AboutPages* pages) {
  ++pages->currentPage;
  if (pages->currentPage >= kAboutPageCount || !pages->pages[pages->currentPage][0]) {
    pages->currentPage = 0;
    return true;
  }
  return false;
}

void AboutPagesPrevious(AboutPages* pages) {
  if (pages->currentPage > 0) {
    --pages->currentPage;
    return;
  }
  int last = 0;
  while (last + 1 < kAboutPageCount && pages->pages[last + 1][0]) ++last;
  pages->currentPage = last;
}

// ---- Composing the picture ----

namespace {

// One direction of a layer's rectangle: where it starts and ends in a picture `extent` long.
struct Edges {
  int start, end;
};

Edges HorizontalEdges(DWORD mode, int width, int natural) {
  switch (mode) {
    case kLayerCentre: {
      const int left = (width - natural) / 2;
      return {left, left + natural};
    }
    case kLayerRight: return {width - natural, width};
    case kLayerStretch: return {0, width};
    default: return {0, natural};  // kLayerLeft, and any mode the picture does not know
  }
}

Edges VerticalEdges(DWORD mode, int height, int natural) {
  switch (mode) {
    case kLayerCentre: {
      const int top = (height - natural) / 2;
      return {top, top + natural};
    }
    case kLayerStretch: return {0, height};
    case kLayerBottom: return {height - natural, height};
    default: return {0, natural};  // kLayerTop, and any mode the picture does not know
  }
}

}  // namespace

ComposedPicture* ComposeLayers(const BitmapLayer* first, int width, int height) {
  auto* picture = static_cast<ComposedPicture*>(LocalAlloc(LPTR, sizeof(ComposedPicture)));
  if (!picture) return nullptr;
  HDC layerDc = CreateCompatibleDC(nullptr);
  HDC canvasDc = CreateCompatibleDC(nullptr);
  picture->canvas = CreateBitmap(width, height, 1, 32, nullptr);
  if (!layerDc || !canvasDc || !picture->canvas) {
    if (layerDc) DeleteDC(layerDc);
    if (canvasDc) DeleteDC(canvasDc);
    FreeComposedPicture(picture);
    return nullptr;
  }
  HGDIOBJ canvasWas = SelectObject(canvasDc, picture->canvas);
  // Without a bottom layer the text may run to the picture's bottom edge.
  picture->textBandBottom = height;

  for (const BitmapLayer* layer = first; layer; layer = layer->next) {
    if (!layer->bitmap) continue;
    HGDIOBJ layerWas = SelectObject(layerDc, layer->bitmap);
    BITMAP size{};
    if (!layerWas || !GetObjectW(layer->bitmap, sizeof size, &size)) {
      if (layerWas) SelectObject(layerDc, layerWas);
      continue;  // not a bitmap this picture can draw
    }
    const int bw = size.bmWidth, bh = size.bmHeight;
    const Edges across = HorizontalEdges(layer->horizontalMode, width, bw);
    const Edges down = VerticalEdges(layer->verticalMode, height, bh);
    if (layer->verticalMode == kLayerTop) picture->textBandTop = bh;
    if (layer->verticalMode == kLayerBottom) picture->textBandBottom = height - bh;

    if (layer->flags & kLayerTransparent) {
      TransparentImage(canvasDc, across.start, down.start, across.end - across.start, down.end - down.start,
                       layerDc, 0, 0, bw, bh, GetPixel(layerDc, 0, 0));
    } else {
      StretchBlt(canvasDc, across.start, down.start, across.end - across.start, down.end - down.start, layerDc, 0,
                 0, bw, bh, SRCCOPY);
    }
    SelectObject(layerDc, layerWas);
  }

  picture->textBandTop += kTextBandMargin;
  SelectObject(canvasDc, canvasWas);
  DeleteDC(canvasDc);
  DeleteDC(layerDc);
  return picture;
}

ComposedPicture* BuildAboutBackground(HWND, const RECT& client) {
  HINSTANCE program = GetModuleHandleW(nullptr);
  auto load = [program](UINT id) {
    return static_cast<HBITMAP>(LoadImageW(program, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
  };
  HBITMAP background = load(IDB_ABOUT_BACKGROUND);
  HBITMAP bar = load(IDB_ABOUT_BAR);
  HBITMAP logo = load(IDB_ABOUT_LOGO);

  BitmapLayer logoLayer{logo, kLayerRight, kLayerBottom, kLayerTransparent, nullptr};
  BitmapLayer barLayer{bar, kLayerStretch, kLayerBottom, 0, &logoLayer};
  BitmapLayer backgroundLayer{background, kLayerStretch, kLayerStretch, 0, &barLayer};
  ComposedPicture* picture =
      ComposeLayers(&backgroundLayer, client.right - client.left, client.bottom - client.top);

  for (HBITMAP bitmap : {background, bar, logo})
    if (bitmap) DeleteObject(bitmap);
  return picture;
}

void FreeComposedPicture(ComposedPicture* picture) {
  if (!picture) return;
  if (picture->canvas) DeleteObject(picture->canvas);
  LocalFree(picture);
}

// ---- Painting ----

void PaintAboutPage(HDC dc, const RECT& rect, const AboutPages* pages, const ComposedPicture* picture) {
  RECT text = rect;
  if (picture) {
    HDC canvasDc = CreateCompatibleDC(dc);
    HGDIOBJ was = canvasDc ? SelectObject(canvasDc, picture->canvas) : nullptr;
    if (was) {
      BitBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, canvasDc, 0, 0, SRCCOPY);
      SelectObject(canvasDc, was);
    }
    if (canvasDc) DeleteDC(canvasDc);
    text.top = picture->textBandTop;
    text.bottom = picture->textBandBottom;
  }
  if (!pages || pages->currentPage < 0 || pages->currentPage >= kAboutPageCount) return;
  const WCHAR* page = pages->pages[pages->currentPage];
  SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, page, static_cast<int>(wcslen(page)), &text, DT_CENTER | DT_WORDBREAK);
}

// ---- The dialog ----

namespace {

void FreeAboutPicture() {
  FreeComposedPicture(g_aboutPicture);
  g_aboutPicture = nullptr;
}

void CloseAbout(HWND dialog) {
  FreeAboutPicture();
  EndDialog(dialog, IDOK);
}

void NextPage(HWND dialog) {
  if (g_aboutPages && AboutPagesNext(g_aboutPages)) g_aboutEndOfPages = true;
  InvalidateRect(dialog, nullptr, FALSE);
}

void PreviousPage(HWND dialog) {
  if (g_aboutPages) AboutPagesPrevious(g_aboutPages);
  InvalidateRect(dialog, nullptr, FALSE);
}

void PaintDialog(HWND dialog) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(dialog, &ps);
  if (dc) {
    RECT client{};
    GetClientRect(dialog, &client);
    PaintAboutPage(dc, client, g_aboutPages, g_aboutPicture);
    EndPaint(dialog, &ps);
  }
  if (g_aboutEndOfPages) {
    g_aboutEndOfPages = false;
    SetSoftKeyLabel(dialog, IDM_ABOUT_DONE, IDM_ABOUT_NEXT, IDS_DONE);
  }
}

void VisitWebsite() {
  WCHAR address[kAboutPageUnits];
  LoadText(g_aboutPages ? g_aboutPages->module : GetModuleHandleW(nullptr), IDS_ABOUT_MOBILE_SITE, kBuiltInMobileSite,
           address);
  OpenInBrowser(address);
}

void OnKeyUp(HWND dialog, WPARAM key) {
  switch (key) {
    case VK_TBACK: SendMessageW(dialog, WM_COMMAND, IDOK, 0); return;
    case VK_LEFT:
    case VK_UP: PreviousPage(dialog); return;
    case VK_RIGHT:
    case VK_DOWN: NextPage(dialog); return;
    default: InvalidateRect(dialog, nullptr, FALSE); return;
  }
}

}  // namespace

INT_PTR CALLBACK AboutDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      g_aboutPages = reinterpret_cast<AboutPages*>(lParam);
      if (!InitFullScreenDialog(dialog, GetModuleHandleW(nullptr), IDR_ABOUT_BAR, kDialogFlags, true)) {
        EndDialog(dialog, kResultNoBar);
        return TRUE;
      }
      AddHelpMenuItem(dialog, IDM_ABOUT_MENU);
      return TRUE;
    case WM_SIZE: {
      FreeAboutPicture();
      RECT client{};
      GetClientRect(dialog, &client);
      g_aboutPicture = BuildAboutBackground(dialog, client);
      return TRUE;
    }
    case WM_PAINT:
      PaintDialog(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
        case IDM_ABOUT_DONE: CloseAbout(dialog); return TRUE;
        case IDM_ABOUT_NEXT: NextPage(dialog); return TRUE;
        case IDM_ABOUT_WEBSITE: VisitWebsite(); return TRUE;
        case IDM_HELP: ShowHelp(dialog, IDS_TOPIC_ABOUT); return TRUE;
        default: return FALSE;
      }
    case WM_HELP:
      ShowHelp(dialog, IDS_TOPIC_ABOUT);
      return TRUE;
    case WM_HOTKEY:
      // The bar reports Back here; away from a text field it cancels the dialog, which closes the page.
      return RouteBackKey(message, wParam, lParam) ? TRUE : FALSE;
    case WM_KEYUP:
      OnKeyUp(dialog, wParam);
      return TRUE;
    default:
      return FALSE;
  }
}

// ---- Showing the screen ----

void ShowAbout(HWND owner, HINSTANCE module, LPCWSTR versionText) {
  AboutPages pages;
  AboutPagesLoad(&pages, owner, module, versionText);

  HINSTANCE program = GetModuleHandleW(nullptr);
  LPCDLGTEMPLATEW dialog = LoadDialogTemplate(program, IDD_ABOUT);
  g_aboutEndOfPages = false;
  INT_PTR result = -1;
  if (dialog) result = DialogBoxIndirectParamW(program, dialog, owner, AboutDialog, reinterpret_cast<LPARAM>(&pages));
  // A page that ended without Done (no bar, say) may still hold the picture its first size made.
  FreeAboutPicture();
  g_aboutPages = nullptr;
  g_aboutEndOfPages = false;

  if (result != IDOK) {
    WCHAR text[kAboutPageUnits];
    LoadText(module, IDS_ABOUT_FAILED, kBuiltInFailed, text);
    MessageBoxW(owner, text, TEXT("About"), MB_OK);
  }
}

void AboutCommand(HWND owner, HINSTANCE module) {
  WCHAR version[kAboutPageUnits];
  LoadText(module, IDS_VERSION, kBuiltInVersion, version);
  ShowAbout(owner, module, version);
}
