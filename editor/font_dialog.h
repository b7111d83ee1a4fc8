// The editor's font chooser ("Select Font", dialogs 1200, 1203 and 1201): a typeface, a size in
// points, a weight, a style and ClearType, with a sample line that always shows the font the controls
// describe. Done hands that font back through the request's LOGFONTW.
#pragma once
#include "windows.h"
#include "commdlg.h"
#include "device_probe.h"

// Shows the dialog chosen by the device (1201 on a touch-screen device, 1203 on a high-resolution
// screen, 1200 otherwise) for `request`, whose lpLogFont is shown and, on Done, overwritten. A zero
// hInstance means the program's own module and is written back. True when the user chose Done.
bool ChooseDisplayFont(CHOOSEFONTW* request);

// The template for a device: 1201 on a touch screen, else 1203 on a high-resolution screen, else 1200.
UINT FontTemplateFor(const DeviceFlags& device);

// The dialog procedure.
INT_PTR CALLBACK FontDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// EnumFontFamiliesW callback: adds the face name of the ENUMLOGFONTW behind `font` to the list box
// `list` and answers 1, so that the listing goes on.
int CALLBACK AddFontFamily(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType, LPARAM list);

// Selects the family named `face` in the typeface list: the item of that very name, else the first
// after the top one that begins with it (the platform's LB_SELECTSTRING from item 0); neither leaves the
// selection as it is.
void SelectFamily(HWND list, const WCHAR* face);

// The weight's name: "Thin" (100) … "Heavy" (900) for the nine named weights, "Default" otherwise.
LPCWSTR WeightName(LONG weight);
// The weight a name stands for; 0 for "Default" and for any text that is not a weight's name.
LONG WeightFromName(LPCWSTR name);

// a × b ÷ c rounded to the nearest integer, by the platform's MulDiv looked up in coredll.dll on every
// call; computed here the same way when the library or the function cannot be found.
int MulDivByName(int a, int b, int c);
// The same through `library` and `function`, so that a missing library or export can be shown.
int MulDivFrom(LPCWSTR library, LPCWSTR function, int a, int b, int c);
// What MulDivByName computes by itself: the product in 64 bits divided by c, a half rounded away
// from zero; -1 (as the platform answers) for a zero c or a result past 32 bits.
int MulDivFallback(int a, int b, int c);

// Points to lfHeight at `dpi`: -(dpi × points ÷ 72), the division truncating toward zero.
LONG PointsToHeight(int points, int dpi);
// lfHeight to points at `dpi`: -MulDivByName(72, height, dpi).
int HeightToPoints(LONG height, int dpi);

// The Display Font command (40021): the dialog on the editor's font of the settings, owned by
// `mainWindow`. On Done the editor control takes the new font at once (its old one is deleted) and the
// font is saved under FontKey. 1 when the font changed, 0 when the dialog was left without Done.
int DisplayFontCommand(HWND mainWindow);
