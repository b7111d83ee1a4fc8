// The common dialogs' request records (file choosers, find, font) and the choosers' entry points.
#pragma once
#include "wintypes.h"
#include "wingdi.h"

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_NOREADONLYRETURN 0x00008000
#define OFN_EXPLORER 0x00080000

// The newer chooser's sort orders and view flags (OPENFILENAMEEX).
#define OFN_SORTORDER_AUTO 0
#define OFN_SORTORDER_DATE 1
#define OFN_SORTORDER_NAME 2
#define OFN_SORTORDER_SIZE 3
// A direction bit to be combined with one of the orders above: by name ascending is 0x8000 | 2 =
// 0x8002.
#define OFN_SORTORDER_ASCENDING 0x00008000
// These belong in ExFlags, not Flags, because the values overlap: 0x00000001 in Flags is
// OFN_READONLY, and 0x00000100 is OFN_NOVALIDATE.
#define OFN_EXFLAG_DETAILSVIEW 0x00000001
#define OFN_EXFLAG_THUMBNAILVIEW 0x00000002
#define OFN_EXFLAG_LOCKDIRECTORY 0x00000100
#define OFN_EXFLAG_NOFILECREATE 0x00000200

// There is no flag for the other direction: a clear FR_DOWN means searching upward.
#define FR_DOWN 0x00000001
#define FR_WHOLEWORD 0x00000002
#define FR_MATCHCASE 0x00000004

#define CF_SCREENFONTS 0x00000001
#define CF_INITTOLOGFONTSTRUCT 0x00000040
#define CF_EFFECTS 0x00000100

#ifndef RC_INVOKED
typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  // Pairs of label and pattern, each ended by a null, with one more null closing the list.
  // nFilterIndex counts the pairs from 1.
  LPCWSTR lpstrFilter;
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  // Used both ways: it holds the initial name on entry and the chosen path on return. nMaxFile is
  // its size in characters, not bytes.
  LPWSTR lpstrFile;
  DWORD nMaxFile;
  LPWSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;
  // Character offsets into lpstrFile: for \docs\a.txt the name starts at 6 and the extension,
  // after its dot, at 8.
  WORD nFileOffset;
  WORD nFileExtension;
  LPCWSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
} OPENFILENAMEW, *LPOPENFILENAMEW;

// The same record with the newer chooser's sort order and view flags at its end.
typedef struct tagOFNEXW {
  // The fields through lpTemplateName repeat OPENFILENAMEW in order and type, so a change to one
  // record must be made in both.
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCWSTR lpstrFilter;
  LPWSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPWSTR lpstrFile;
  DWORD nMaxFile;
  LPWSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCWSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
  DWORD dwSortOrder;
  DWORD ExFlags;
} OPENFILENAMEEX, *LPOPENFILENAMEEX;

typedef struct tagFINDREPLACEW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  DWORD Flags;
  LPWSTR lpstrFindWhat;
  LPWSTR lpstrReplaceWith;
  WORD wFindWhatLen;
  WORD wReplaceWithLen;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
} FINDREPLACEW, *LPFINDREPLACEW;

typedef struct tagCHOOSEFONTW {
  DWORD lStructSize;
  HWND hwndOwner;
  HDC hDC;
  LPLOGFONTW lpLogFont;
  // In tenths of a point: 120 means 12 points.
  INT iPointSize;
  DWORD Flags;
  COLORREF rgbColors;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCWSTR lpTemplateName;
  HINSTANCE hInstance;
  LPWSTR lpszStyle;
  WORD nFontType;
  // Fills out the WORD before it, so the INT that follows starts on a four-byte boundary.
  WORD padding;
  INT nSizeMin;
  INT nSizeMax;
} CHOOSEFONTW, *LPCHOOSEFONTW;

// Has the signature of GetOpenFileNameEx in aygshell.h, for calling it through a pointer.
typedef BOOL(WINAPI* LPFNGETOPENFILENAMEEX)(LPOPENFILENAMEEX);

// The classic choosers of the touch-screen platform.
QRT_EXTERN_C BOOL GetOpenFileNameW(LPOPENFILENAMEW request);
QRT_EXTERN_C BOOL GetSaveFileNameW(LPOPENFILENAMEW request);
#endif  // RC_INVOKED
