// The device registry: predefined roots, value types, access rights and the Reg* calls. Every call
// returns its error code (ERROR_SUCCESS on success) and leaves the thread's last error alone.
#pragma once
#include "wintypes.h"

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L

#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
// The standard read right 0x00020000 plus query, enumerate and notify: 0x0001 | 0x0008 | 0x0010
// gives the 0x19. KEY_WRITE below adds set value and create sub-key, 0x0002 | 0x0004, the 0x06.
#define KEY_READ 0x00020019L
#define KEY_WRITE 0x00020006L
#define KEY_EXECUTE 0x00020019L
#define KEY_ALL_ACCESS 0x000F003FL

#ifndef RC_INVOKED

typedef DWORD REGSAM;

// The cast to LONG makes the number negative and the one to ULONG_PTR then sign-extends it, so on
// a 64-bit host this root is 0xFFFFFFFF80000000. Compare against the macro, not against the 32-bit
// number.
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))

QRT_EXTERN_C LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                                  REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                                  LPDWORD lpdwDisposition);
QRT_EXTERN_C LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
QRT_EXTERN_C LONG RegCloseKey(HKEY hKey);
QRT_EXTERN_C LONG RegFlushKey(HKEY hKey);
QRT_EXTERN_C LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
// lpcbData counts bytes, not characters: the buffer's size going in, the data's size coming out.
// Set it again before each call.
QRT_EXTERN_C LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                   LPDWORD lpcbData);
QRT_EXTERN_C LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                                 DWORD cbData);
QRT_EXTERN_C LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
// Start dwIndex at 0 and add one until ERROR_NO_MORE_ITEMS comes back. lpcchName counts
// characters, with the null going in and without it coming out, so restore it before each step.
QRT_EXTERN_C LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                                LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
QRT_EXTERN_C LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                                LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

#endif  // RC_INVOKED
