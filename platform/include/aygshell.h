// The phone shell: soft-key bars, full-screen dialogs, the Back key, the input panel query and the
// special folders. Structures are laid out for this machine; cbSize fields take sizeof of the structure
// as built here (the device's 32-bit sizes are noted beside each).
#pragma once
#include "windows.h"

#ifndef RC_INVOKED

// ---- Soft-key bars ----
typedef struct tagSHMENUBARINFO {  // 36 bytes on the device
  DWORD cbSize;
  HWND hwndParent;
  DWORD dwFlags;
  UINT nToolBarId;
  HINSTANCE hInstRes;
  int nBmpId;
  int cBmpImages;
  HWND hwndMB;
  COLORREF clrBk;
} SHMENUBARINFO, *PSHMENUBARINFO;

#define SHCMBF_EMPTYBAR 0x0001
#define SHCMBF_HIDDEN 0x0002
#define SHCMBF_HIDESIPBUTTON 0x0004
#define SHCMBF_COLORBK 0x0008
#define SHCMBF_HMENU 0x0010

#define SHCMBM_GETMENU (WM_USER + 402)
#define SHCMBM_GETSUBMENU (WM_USER + 401)
#define SHCMBM_OVERRIDEKEY 0x0593
#define SHMBOF_NODEFAULT 0x00000001
#define SHMBOF_NOTIFY 0x00000002
#ifndef MOD_KEYUP
#define MOD_KEYUP 0x1000
#endif

typedef struct tagTBBUTTONINFOW {  // 32 bytes on the device
  UINT cbSize;
  DWORD dwMask;
  int idCommand;
  int iImage;
  BYTE fsState;
  BYTE fsStyle;
  WORD cx;
  DWORD_PTR lParam;
  LPWSTR pszText;
  int cchText;
} TBBUTTONINFOW, *LPTBBUTTONINFOW;

#define TBIF_IMAGE 0x00000001
#define TBIF_TEXT 0x00000002
#define TBIF_STATE 0x00000004
#define TBIF_STYLE 0x00000008
#define TBIF_LPARAM 0x00000010
#define TBIF_COMMAND 0x00000020
#define TBIF_SIZE 0x00000040

#define TB_GETBUTTONINFOW 0x043F
#define TB_SETBUTTONINFOW 0x0440

#define TBSTATE_CHECKED 0x01
#define TBSTATE_PRESSED 0x02
#define TBSTATE_ENABLED 0x04
#define TBSTATE_HIDDEN 0x08
#define TBSTYLE_BUTTON 0x0000
#define TBSTYLE_SEP 0x0001
#define TBSTYLE_CHECK 0x0002
#define TBSTYLE_GROUP 0x0004
#define TBSTYLE_DROPDOWN 0x0008
#define TBSTYLE_AUTOSIZE 0x0010
#define I_IMAGENONE (-2)

QRT_EXTERN_C BOOL SHCreateMenuBar(SHMENUBARINFO* pmbi);
QRT_EXTERN_C HWND SHFindMenuBar(HWND hwnd);
QRT_EXTERN_C void SHSendBackToFocusWindow(UINT uMsg, WPARAM wp, LPARAM lp);

// ---- Full-screen dialogs ----
typedef struct tagSHINITDLGINFO {
  DWORD dwMask;
  HWND hDlg;
  DWORD dwFlags;
} SHINITDLGINFO, *PSHINITDLGINFO;

#define SHIDIM_FLAGS 0x0001
#define SHIDIF_DONEBUTTON 0x0001
#define SHIDIF_SIZEDLG 0x0002
#define SHIDIF_SIZEDLGFULLSCREEN 0x0004
#define SHIDIF_SIPDOWN 0x0008
#define SHIDIF_FULLSCREENNOMENUBAR 0x0010
#define SHIDIF_EMPTYMENU 0x0020

QRT_EXTERN_C BOOL SHInitDialog(PSHINITDLGINFO pshidi);
QRT_EXTERN_C BOOL SHInitExtraControls(void);
#define WC_SIPPREF TEXT("SIPPREF")

// ---- Input panel ----
typedef struct tagSIPINFO {  // 48 bytes on the device and here
  DWORD cbSize;
  DWORD fdwFlags;
  RECT rcVisibleDesktop;
  RECT rcSipRect;
  DWORD dwImDataSize;
  void* pvImData;
} SIPINFO, *PSIPINFO;

#define SPI_SETSIPINFO 224
#define SPI_GETSIPINFO 225
#define SIPF_OFF 0x00000000
#define SIPF_ON 0x00000001
#define SIPF_DOCKED 0x00000002
#define SIPF_LOCKED 0x00000004

QRT_EXTERN_C BOOL SHSipInfo(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);

// ---- Activation, setting changes and gestures ----
typedef struct tagSHACTIVATEINFO {  // 12 bytes on the device
  DWORD cbSize;
  HWND hwndLastFocus;
  UINT fSipUp : 1;
  UINT fSipOnDeactivation : 1;
  UINT fActive : 1;
  UINT fReserved : 29;
} SHACTIVATEINFO, *PSHACTIVATEINFO;
#define SHA_INPUTDIALOG 0x00000001
QRT_EXTERN_C BOOL SHHandleWMActivate(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* psai, DWORD dwFlags);
QRT_EXTERN_C BOOL SHHandleWMSettingChange(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* psai);
typedef struct tagSHRGI {  // 20 bytes on the device
  DWORD cbSize;
  HWND hwndClient;
  POINT ptDown;
  DWORD dwFlags;
} SHRGINFO, *PSHRGINFO;
#define SHRG_RETURNCMD 0x00000001
#define SHRG_NOTIFYPARENT 0x00000002
#define SHRG_LONGDELAY 0x00000008
#define GN_CONTEXTMENU 1000
QRT_EXTERN_C DWORD SHRecognizeGesture(SHRGINFO* shrg);
// ---- Special folders ----
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_PERSONAL 0x0005
#define CSIDL_FAVORITES 0x0006
#define CSIDL_STARTUP 0x0007
#define CSIDL_RECENT 0x0008
#define CSIDL_STARTMENU 0x000b
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_FONTS 0x0014
#define CSIDL_TEMPLATES 0x0015
#define CSIDL_APPDATA 0x001a
#define CSIDL_WINDOWS 0x0024
#define CSIDL_PROGRAM_FILES 0x0026

QRT_EXTERN_C BOOL SHGetSpecialFolderPath(HWND hwndOwner, LPWSTR lpszPath, int nFolder, BOOL fCreate);

// ---- The file chooser ----
// A full-screen list of the device's folders and files; TRUE with the chosen path in lpstrFile.
QRT_EXTERN_C BOOL GetOpenFileNameEx(LPOPENFILENAMEEX lpofnex);

#endif  // RC_INVOKED

#ifdef __cplusplus
#include <string>
namespace aygshell {
// The two labels a bar shows, left first (the headless screen and tests read them). False when
// `bar` is not a soft-key bar.
bool BarLabels(HWND bar, std::u16string* left, std::u16string* right);
}  // namespace aygshell
#endif
