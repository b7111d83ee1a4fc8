// The device's records keep their 32-bit sizes: code passes sizeof(RECORD) where the device expects
// a fixed size, so a 32-bit build of these declarations must give exactly the device's numbers.
// Only the declarations are compiled (no library, no program), so no 32-bit host libraries are needed.
#include "wintypes.h"
#include "winbase.h"
#include "winnls.h"
#include "winuser.h"
#include "wingdi.h"
#include "cesync.h"
#include "shellapi.h"
#include "commdlg.h"

#define SIZE_ON_DEVICE(type, size) \
  static_assert(sizeof(void*) != 4 || sizeof(type) == (size), #type " must keep its device size")

SIZE_ON_DEVICE(BYTE, 1);
SIZE_ON_DEVICE(WORD, 2);
SIZE_ON_DEVICE(DWORD, 4);
SIZE_ON_DEVICE(LONG, 4);
SIZE_ON_DEVICE(BOOL, 4);
SIZE_ON_DEVICE(WCHAR, 2);
SIZE_ON_DEVICE(WPARAM, 4);
SIZE_ON_DEVICE(LPARAM, 4);
SIZE_ON_DEVICE(HANDLE, 4);
SIZE_ON_DEVICE(FILETIME, 8);
SIZE_ON_DEVICE(SYSTEMTIME, 16);
SIZE_ON_DEVICE(POINT, 8);
SIZE_ON_DEVICE(RECT, 16);
SIZE_ON_DEVICE(SECURITY_ATTRIBUTES, 12);
SIZE_ON_DEVICE(WIN32_FIND_DATAW, 560);
SIZE_ON_DEVICE(BY_HANDLE_FILE_INFORMATION, 56);
SIZE_ON_DEVICE(MSG, 28);
SIZE_ON_DEVICE(WNDCLASSW, 40);
SIZE_ON_DEVICE(CREATESTRUCTW, 48);
SIZE_ON_DEVICE(COPYDATASTRUCT, 12);
SIZE_ON_DEVICE(NMHDR, 12);
SIZE_ON_DEVICE(LOGFONTW, 92);
SIZE_ON_DEVICE(TEXTMETRICW, 60);
SIZE_ON_DEVICE(LOGBRUSH, 12);
SIZE_ON_DEVICE(LOGPEN, 16);
SIZE_ON_DEVICE(BITMAP, 24);
SIZE_ON_DEVICE(OPENFILENAMEW, 76);
SIZE_ON_DEVICE(OPENFILENAMEEX, 84);
SIZE_ON_DEVICE(FINDREPLACEW, 40);
SIZE_ON_DEVICE(CHOOSEFONTW, 60);
SIZE_ON_DEVICE(BITMAPINFOHEADER, 40);
SIZE_ON_DEVICE(BITMAPINFO, 44);
SIZE_ON_DEVICE(PAINTSTRUCT, 64);
SIZE_ON_DEVICE(OSVERSIONINFOW, 276);
SIZE_ON_DEVICE(CRITICAL_SECTION, 20);
SIZE_ON_DEVICE(SYSTEM_INFO, 36);
SIZE_ON_DEVICE(CEBLOB, 8);
SIZE_ON_DEVICE(FINDOBJINFO, 228);
SIZE_ON_DEVICE(OBJNOTIFY, 780);
SIZE_ON_DEVICE(REPLSETUP, 228);
SIZE_ON_DEVICE(PROCESS_INFORMATION, 16);
SIZE_ON_DEVICE(SHELLEXECUTEINFO, 60);

// On this host the widths that are not pointer-sized stay the device's too.
static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(BOOL) == 4 && sizeof(WCHAR) == 2, "fixed widths");
static_assert(sizeof(WPARAM) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*), "pointer-sized slots");
static_assert(sizeof(WIN32_FIND_DATAW) == 560, "no pointer in the find record");
static_assert(sizeof(CEOIDINFO) == 544, "the object-store record, also the provider's table entry");
static_assert(sizeof(OBJTYPEINFO) == 384, "no pointer in the object-type record");
