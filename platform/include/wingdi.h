// Graphics of the device (gwes): logical fonts, brushes and pens, device contexts and their capabilities.
// Records keep the device's field order; LOGFONTW holds no pointer, so it is 92 bytes here as there.
#pragma once
#include "wintypes.h"

// ---- Colours ----
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
// A COLORREF holds red in its lowest byte, then green, then blue, so the cast alone is enough
// here. RGB(0x12, 0x34, 0x56) is 0x00563412 and this gives 0x12.
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))

// ---- Stock objects (GetStockObject) ----
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17

// ---- Object types (GetObjectType) ----
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_FONT 6
#define OBJ_MEMDC 10

// ---- Brush and pen styles ----
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define PS_SOLID 0
#define PS_DASH 1
#define PS_NULL 5

// ---- Font weights ----
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_ULTRALIGHT FW_EXTRALIGHT
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR FW_NORMAL
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_DEMIBOLD FW_SEMIBOLD
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_ULTRABOLD FW_EXTRABOLD
#define FW_HEAVY 900
#define FW_BLACK FW_HEAVY

// ---- Character sets, precisions, qualities, pitch and family ----
#define ANSI_CHARSET 0
// The default character set is 1 rather than 0, so a LOGFONTW cleared to zeros asks for
// ANSI_CHARSET.
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define OEM_CHARSET 255

#define OUT_DEFAULT_PRECIS 0
#define OUT_STRING_PRECIS 1
#define OUT_CHARACTER_PRECIS 2
#define OUT_STROKE_PRECIS 3
#define OUT_TT_PRECIS 4
#define OUT_DEVICE_PRECIS 5
#define OUT_RASTER_PRECIS 6
#define OUT_TT_ONLY_PRECIS 7
#define OUT_OUTLINE_PRECIS 8

#define CLIP_DEFAULT_PRECIS 0
#define CLIP_CHARACTER_PRECIS 1
#define CLIP_STROKE_PRECIS 2

#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define CLEARTYPE_COMPAT_QUALITY 6

#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
// The family sits in the high four bits and the pitch in the low two, so one of each can be ORed
// into lfPitchAndFamily: VARIABLE_PITCH | FF_SWISS is 0x22.
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50

#define LF_FACESIZE 32

// Font types handed to font enumeration callbacks.
#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004

// ---- GetDeviceCaps indices ----
#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMFONTS 22
#define NUMCOLORS 24
#define CURVECAPS 28
#define LINECAPS 30
#define POLYGONALCAPS 32
#define TEXTCAPS 34
#define CLIPCAPS 36
#define RASTERCAPS 38
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108

#define DT_RASDISPLAY 1  // TECHNOLOGY of the screen
#define RC_BITBLT 1
#define RC_STRETCHBLT 0x0800

#ifndef RC_INVOKED

// Five LONGs (20 bytes), eight BYTEs and 32 two-byte WCHARs add up to the 92 bytes without
// padding. A wider WCHAR or LONG would break that size.
typedef struct tagLOGFONTW {
  // The sign picks the meaning: a positive height is matched against the whole cell, a negative
  // one against the character height (cell less internal leading), and 0 asks for a default size.
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
} LOGFONTW, *PLOGFONTW, *LPLOGFONTW;
typedef LOGFONTW LOGFONT;
typedef LPLOGFONTW LPLOGFONT;

typedef struct tagTEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICW, *PTEXTMETRICW, *LPTEXTMETRICW;
typedef TEXTMETRICW TEXTMETRIC;
typedef LPTEXTMETRICW LPTEXTMETRIC;

typedef struct tagLOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
} LOGBRUSH, *PLOGBRUSH, *LPLOGBRUSH;

typedef struct tagLOGPEN {
  UINT lopnStyle;
  POINT lopnWidth;
  COLORREF lopnColor;
} LOGPEN, *PLOGPEN, *LPLOGPEN;

// Objects: fonts, brushes, pens. Stock objects are shared and outlive every DeleteObject.
QRT_EXTERN_C HFONT CreateFontIndirectW(const LOGFONTW* lplf);
QRT_EXTERN_C HBRUSH CreateSolidBrush(COLORREF color);
QRT_EXTERN_C HPEN CreatePen(int iStyle, int cWidth, COLORREF color);
QRT_EXTERN_C HGDIOBJ GetStockObject(int i);
// c is the buffer's size in bytes, and the record written depends on the kind of object: LOGFONTW
// for a font, BITMAP for a bitmap.
QRT_EXTERN_C int GetObjectW(HGDIOBJ h, int c, LPVOID pv);
QRT_EXTERN_C DWORD GetObjectType(HGDIOBJ h);
QRT_EXTERN_C BOOL DeleteObject(HGDIOBJ ho);
// Hands back the object that was selected before, of the same kind. Callers keep it and select it
// again before they delete their own object or the DC, since an object must not be deleted while a
// DC still has it selected.
QRT_EXTERN_C HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
QRT_EXTERN_C HGDIOBJ GetCurrentObject(HDC hdc, UINT type);

// Device contexts: the screen's (GetDC/ReleaseDC) and memory ones (CreateCompatibleDC/DeleteDC).
QRT_EXTERN_C HDC CreateCompatibleDC(HDC hdc);
QRT_EXTERN_C BOOL DeleteDC(HDC hdc);
QRT_EXTERN_C int GetDeviceCaps(HDC hdc, int index);
QRT_EXTERN_C COLORREF SetTextColor(HDC hdc, COLORREF color);
QRT_EXTERN_C COLORREF GetTextColor(HDC hdc);
QRT_EXTERN_C COLORREF SetBkColor(HDC hdc, COLORREF color);
QRT_EXTERN_C COLORREF GetBkColor(HDC hdc);
QRT_EXTERN_C int SetBkMode(HDC hdc, int mode);
QRT_EXTERN_C int GetBkMode(HDC hdc);

#define TRANSPARENT 1
#define OPAQUE 2
#define CLR_INVALID 0xFFFFFFFF
#define HGDI_ERROR ((HGDIOBJ)(LONG_PTR)-1)

#endif  // RC_INVOKED

// ---- Text metrics, extents and font enumeration (fonts matched on the host, measured with FreeType) ----
#ifndef RC_INVOKED
// tmPitchAndFamily's low bits. TMPF_FIXED_PITCH set means the font is NOT fixed-pitch (the platform's
// historic naming).
#define TMPF_FIXED_PITCH 0x01
// These bits share the byte with the FF_ family, so mask before comparing: 0x27 & 0xF0 is
// FF_SWISS, and its low bits are TMPF_FIXED_PITCH, TMPF_VECTOR and TMPF_TRUETYPE.
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04
#define TMPF_DEVICE 0x08

#define LF_FULLFACESIZE 64

// ntmFlags of NEWTEXTMETRICW
#define NTM_ITALIC 0x00000001
#define NTM_BOLD 0x00000020
#define NTM_REGULAR 0x00000040

// The LOGFONTW comes first, so the callback's LOGFONTW pointer is also the address of this whole
// record and can be cast to reach the full name and the style.
typedef struct tagENUMLOGFONTW {
  LOGFONTW elfLogFont;
  WCHAR elfFullName[LF_FULLFACESIZE];
  WCHAR elfStyle[LF_FACESIZE];
} ENUMLOGFONTW, *LPENUMLOGFONTW;
typedef ENUMLOGFONTW ENUMLOGFONT;

// Repeats TEXTMETRICW field by field down to tmCharSet, so the callback's TEXTMETRICW pointer can
// be read as either type. A change to one record has to be made in the other.
typedef struct tagNEWTEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
  DWORD ntmFlags;
  UINT ntmSizeEM;
  UINT ntmCellHeight;
  UINT ntmAvgWidth;
} NEWTEXTMETRICW, *LPNEWTEXTMETRICW;
typedef NEWTEXTMETRICW NEWTEXTMETRIC;

// The callback receives an ENUMLOGFONTW and a NEWTEXTMETRICW behind these pointers.
typedef int(CALLBACK* FONTENUMPROCW)(const LOGFONTW* lpelf, const TEXTMETRICW* lpntm, DWORD FontType,
                                     LPARAM lParam);
typedef FONTENUMPROCW FONTENUMPROC;

QRT_EXTERN_C BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm);
QRT_EXTERN_C BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl);
// lpnDx receives running widths, not single ones. For characters of 5, 7 and 6 pixels and an
// nMaxExtent of 12, two fit: lpnFit gets 2 and the entries are 5 and 12, while lpSize still
// measures the whole string.
QRT_EXTERN_C BOOL GetTextExtentExPointW(HDC hdc, LPCWSTR lpszString, int cchString, int nMaxExtent, LPINT lpnFit,
                                        LPINT lpnDx, LPSIZE lpSize);
QRT_EXTERN_C int GetTextFaceW(HDC hdc, int c, LPWSTR lpName);
QRT_EXTERN_C int EnumFontFamiliesW(HDC hdc, LPCWSTR lpszFamily, FONTENUMPROCW lpProc, LPARAM lParam);
#endif  // RC_INVOKED

// ---- Bitmaps (device-independent bitmap records and the bitmap object) ----
#define OBJ_BITMAP 7
#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_RLE4 2L
#define BI_BITFIELDS 3L
#ifndef RC_INVOKED
typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

// Blue comes first, the reverse of COLORREF: pure red is 0x000000FF as a COLORREF but reads as
// 0x00FF0000 here on a little-endian host, so the two need converting.
typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD, *LPRGBQUAD;

typedef struct tagBITMAPINFOHEADER {
  // Holds the header's own size, 40 for this record and 12 for BITMAPCOREHEADER, which is how a
  // reader tells the two apart.
  DWORD biSize;
  LONG biWidth;
  // Positive for rows stored bottom-up, negative for top-down, so take the absolute value before
  // computing a size. Rows are padded to four bytes: 10 pixels at 24 bits are 240 bits, ((240 +
  // 31) / 32) * 4 = 32 bytes.
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagBITMAPCOREHEADER {
  DWORD bcSize;
  WORD bcWidth;
  WORD bcHeight;
  WORD bcPlanes;
  WORD bcBitCount;
} BITMAPCOREHEADER, *PBITMAPCOREHEADER;
#endif  // RC_INVOKED

// ---- Drawing: bitmaps, raster operations, lines and shapes, pixels, text output, clipping ----
// Ternary raster operations (BitBlt, StretchBlt, PatBlt): the high word's low byte is the truth table
// of pattern, source and destination.
#define SRCCOPY 0x00CC0020
// The truth-table byte follows from pattern 0xF0, source 0xCC and destination 0xAA: source OR
// destination is 0xCC | 0xAA = 0xEE, AND is 0x88 and XOR is 0x66.
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define SRCINVERT 0x00660046
#define SRCERASE 0x00440328
#define NOTSRCCOPY 0x00330008
#define NOTSRCERASE 0x001100A6
#define MERGECOPY 0x00C000CA
#define MERGEPAINT 0x00BB0226
// 0xF0 is the pattern by itself. This code, PATINVERT, DSTINVERT, BLACKNESS and WHITENESS do not
// depend on a source, which is what PatBlt needs.
#define PATCOPY 0x00F00021
#define PATPAINT 0x00FB0A09
#define PATINVERT 0x005A0049
#define DSTINVERT 0x00550009
#define BLACKNESS 0x00000042
#define WHITENESS 0x00FF0062

// Binary raster operations of pens and brushes (SetROP2).
#define R2_BLACK 1
// Each code less one is a four-bit truth table of pen 1100 and destination 1010: R2_COPYPEN is 13,
// less one is 12 or 1100, the pen itself; R2_XORPEN is 7, less one is 6 or 0110.
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004

// What a clipping call answers about the clip that results.
#define ERROR 0
// An empty clip is a success with its own value; only ERROR (0) reports a failure.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR ERROR

#define DIB_RGB_COLORS 0
#define OBJ_REGION 8

#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

#ifndef RC_INVOKED
typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // Declared with one entry but sized by the bitmap: a 256-colour image needs 40 + 256 * 4 = 1064
  // bytes, so allocate by the colour count and not by sizeof(BITMAPINFO), which is 44.
  RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

// The format is taken from what hdc has selected. A fresh memory DC holds a one-pixel monochrome
// bitmap, so pass the screen's DC to get a colour bitmap.
QRT_EXTERN_C HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);
QRT_EXTERN_C HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits);
QRT_EXTERN_C HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* lpbmi, UINT usage, void** ppvBits,
                                      HANDLE hSection, DWORD offset);
QRT_EXTERN_C BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
QRT_EXTERN_C BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc,
                             int ySrc, int wSrc, int hSrc, DWORD rop);
QRT_EXTERN_C BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
// The source is a DC or a bitmap; its pixels of the transparent colour are left out.
QRT_EXTERN_C BOOL TransparentImage(HDC hdcDest, LONG DstX, LONG DstY, LONG DstCx, LONG DstCy, HANDLE hSrc,
                                   LONG SrcX, LONG SrcY, LONG SrcCx, LONG SrcCy, COLORREF TransparentColor);
QRT_EXTERN_C BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
QRT_EXTERN_C BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
QRT_EXTERN_C BOOL LineTo(HDC hdc, int x, int y);
QRT_EXTERN_C BOOL Polyline(HDC hdc, const POINT* apt, int cpt);
QRT_EXTERN_C COLORREF GetPixel(HDC hdc, int x, int y);
QRT_EXTERN_C COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
QRT_EXTERN_C int SetROP2(HDC hdc, int rop2);
QRT_EXTERN_C int GetROP2(HDC hdc);
QRT_EXTERN_C BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                              const int* lpDx);
QRT_EXTERN_C int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
QRT_EXTERN_C int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
QRT_EXTERN_C int GetClipBox(HDC hdc, LPRECT lprect);
QRT_EXTERN_C int SelectClipRgn(HDC hdc, HRGN hrgn);
QRT_EXTERN_C HRGN CreateRectRgn(int x1, int y1, int x2, int y2);
QRT_EXTERN_C HRGN CreateRectRgnIndirect(const RECT* lprect);
QRT_EXTERN_C BOOL SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom);
// hrgnDst must be an existing region, since its contents are replaced rather than created; it may
// be one of the sources. RGN_DIFF keeps what is in hrgnSrc1 and not in hrgnSrc2, and RGN_COPY
// ignores hrgnSrc2.
QRT_EXTERN_C int CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode);
QRT_EXTERN_C int GetRgnBox(HRGN hrgn, LPRECT lprc);
QRT_EXTERN_C BOOL PtInRegion(HRGN hrgn, int x, int y);
QRT_EXTERN_C BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
QRT_EXTERN_C BOOL GetViewportOrgEx(HDC hdc, LPPOINT lppt);
QRT_EXTERN_C BOOL OffsetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
#endif  // RC_INVOKED
