// The About screen: the product's version and the maker's texts as a short cycle of pages, drawn over a
// picture composed from three bitmaps (a background, a bottom bar and the maker's logo).
#pragma once
#include "windows.h"

// Units of one page text, terminator included.
constexpr int kAboutPageUnits = 260;
// Pages shown: the version text, the maker's notice, support and the web site.
constexpr int kAboutPageCount = 4;

// One run of the About screen. The last entry stays empty: it ends the pages.
struct AboutPages {
  HWND owner;
  HINSTANCE module;  // holds the page strings
  int currentPage;   // from 0
  WCHAR pages[kAboutPageCount + 1][kAboutPageUnits];
};

// Where a layer goes across the picture.
constexpr DWORD kLayerLeft = 0;     // left edge, natural width
constexpr DWORD kLayerCentre = 1;   // centred, natural size (both directions)
constexpr DWORD kLayerRight = 2;    // right edge, natural width
constexpr DWORD kLayerStretch = 3;  // over the full width or height (both directions)
// Where a layer goes down the picture (besides centred and stretched).
constexpr DWORD kLayerTop = 4;     // top edge, natural height; the text starts below it
constexpr DWORD kLayerBottom = 5;  // bottom edge, natural height; the text ends above it
// Drawn with the colour of its top-left pixel left out.
constexpr DWORD kLayerTransparent = 0x1;

// One layer of a composed picture; layers form a chain, drawn first to last.
struct BitmapLayer {
  HBITMAP bitmap;  // a layer without one is skipped
  DWORD horizontalMode;
  DWORD verticalMode;
  DWORD flags;
  BitmapLayer* next;
};

// A picture made by ComposeLayers; free it with FreeComposedPicture.
struct ComposedPicture {
  int textBandTop;     // 8 below the last top layer (8 when there is none)
  int textBandBottom;  // the top of the last bottom layer (the picture's height when there is none)
  HBITMAP canvas;      // 32 bits per pixel
};

// Runs the About screen (template 1400 of the program) for `owner`, its page strings taken from
// `module`, its first page `versionText` (the built-in version when null or empty). Says "Unable to
// open About Screen." when the screen could not be shown.
void ShowAbout(HWND owner, HINSTANCE module, LPCWSTR versionText);
// The About command: ShowAbout with version string 39902 of `module`, or the built-in version text.
void AboutCommand(HWND owner, HINSTANCE module);

// The dialog procedure of template 1400; WM_INITDIALOG's lParam is the AboutPages of the run.
INT_PTR CALLBACK AboutDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Fills `pages` for a run: the version text, then strings 1509, 1511 and 1512 of `module` (each one's
// built-in text when it is missing), then the empty end entry; page 0 is current.
void AboutPagesLoad(AboutPages* pages, HWND owner, HINSTANCE module, LPCWSTR versionText);
// Moves to the next page. At the end entry it goes back to page 0 and returns true.
bool AboutPagesNext(AboutPages* pages);
// Moves to the previous page; from page 0 to the last.
void AboutPagesPrevious(AboutPages* pages);

// Draws the chain of layers into a new W x H canvas. Null when the canvas cannot be made.
ComposedPicture* ComposeLayers(const BitmapLayer* first, int width, int height);
// The About screen's picture for its client rectangle: bitmaps 1402, 1404 and 1401 of the program.
ComposedPicture* BuildAboutBackground(HWND window, const RECT& client);
// Frees the canvas and the record; null is allowed.
void FreeComposedPicture(ComposedPicture* picture);
// Draws the picture (when there is one) at the rectangle and the current page's text, centred and
// wrapped, into the picture's text band (the whole rectangle without a picture).
void PaintAboutPage(HDC dc, const RECT& rect, const AboutPages* pages, const ComposedPicture* picture);
