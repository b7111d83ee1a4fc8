// The shell's start of programs and documents (ShellExecuteEx).
#pragma once
#include "wintypes.h"

#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_FLAG_NO_UI 0x00000400
#define SE_ERR_FNF 2

#ifndef RC_INVOKED
typedef struct _SHELLEXECUTEINFO {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  // After the call this is a status, not a real module handle: values of 32 or below report
  // failure, such as SE_ERR_FNF.
  HINSTANCE hInstApp;
  LPVOID lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  // Requested with SEE_MASK_NOCLOSEPROCESS in fMask; the caller then closes it.
  HANDLE hProcess;
} SHELLEXECUTEINFO, *LPSHELLEXECUTEINFO;
QRT_EXTERN_C BOOL ShellExecuteEx(LPSHELLEXECUTEINFO lpExecInfo);
#endif  // RC_INVOKED
