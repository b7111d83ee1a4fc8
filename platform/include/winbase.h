// Kernel services of the device (coredll): files, find, attributes, memory, last error, debug output.
#pragma once
#include "wintypes.h"
#include "winerror.h"

// The access rights are separate bits and combine with |; a handle for both reading and writing
// asks for 0xC0000000.
#define GENERIC_READ 0x80000000L
#define GENERIC_WRITE 0x40000000L
#define GENERIC_EXECUTE 0x20000000L
#define GENERIC_ALL 0x10000000L

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002

// The dispositions are consecutive numbers, not bits, so pass exactly one. CREATE_NEW fails on an
// existing file, CREATE_ALWAYS empties it and OPEN_ALWAYS keeps its content; OPEN_EXISTING and
// TRUNCATE_EXISTING fail when there is no file.
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
// This bit and FILE_ATTRIBUTE_ROMMODULE carry different meanings on desktop Windows, so attribute
// values must not be read with the desktop's names.
#define FILE_ATTRIBUTE_INROM 0x00000040
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define FILE_ATTRIBUTE_COMPRESSED 0x00000800
#define FILE_ATTRIBUTE_ROMMODULE 0x00002000

// These share one CreateFileW parameter with the attributes above. They sit at 0x08000000 and
// higher while the attributes end at 0x2000, so both kinds can be joined with | without a clash.
#define FILE_FLAG_WRITE_THROUGH 0x80000000
#define FILE_FLAG_OVERLAPPED 0x40000000
#define FILE_FLAG_NO_BUFFERING 0x20000000
#define FILE_FLAG_RANDOM_ACCESS 0x10000000
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2

// Also a possible low half of a real size when the high half is requested. To tell the two apart,
// clear the last error before GetFileSize and test GetLastError when this value comes back.
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

#define MOVEFILE_REPLACE_EXISTING 0x00000001
#define MOVEFILE_COPY_ALLOWED 0x00000002
#define MOVEFILE_WRITE_THROUGH 0x00000008

#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
// LMEM_FIXED is zero, so LPTR equals 0x0040: a zero-filled block whose handle is itself the
// pointer. A test such as flags & LMEM_FIXED can't detect a fixed block.
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

#define INFINITE 0xFFFFFFFF

#ifndef RC_INVOKED

typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  // The high half comes before the low half, so the two can't be read as one little-endian 64-bit
  // number. Combine them by shifting: high 1 and low 5 give 4294967301 bytes.
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  // The object identifier that CeOidGetInfo accepts. Desktop Windows has two reserved fields here,
  // so the record's layout differs from the desktop one.
  DWORD dwOID;
  // The bare name without its folder; callers join it to the folder they searched before opening
  // or deleting the file.
  WCHAR cFileName[MAX_PATH];
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;
typedef WIN32_FIND_DATAW WIN32_FIND_DATA;
typedef LPWIN32_FIND_DATAW LPWIN32_FIND_DATA;

typedef struct _BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  // The two index halves together with dwVolumeSerialNumber identify a file, so comparing all
  // three shows whether two open handles refer to the same one.
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
  DWORD dwOID;
} BY_HANDLE_FILE_INFORMATION, *LPBY_HANDLE_FILE_INFORMATION;

// Last error: one slot per thread.
QRT_EXTERN_C DWORD GetLastError(void);
// Callers use this to clear the slot before a call whose failure value can also be a valid result.
QRT_EXTERN_C void SetLastError(DWORD dwErrCode);

// Files.
QRT_EXTERN_C HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// Reaching the end of a file is a success with zero bytes read, so a read loop has to test the
// count as well as the returned BOOL.
QRT_EXTERN_C BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                           LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
QRT_EXTERN_C BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                            LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
// With a null high pointer the distance is a signed 32-bit number: -4 from FILE_END lands four
// bytes before the end. With a high pointer the two halves form one signed 64-bit distance, and
// the new high half is written back there.
QRT_EXTERN_C DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                  DWORD dwMoveMethod);
// Cuts or extends the file at the current file pointer, so SetFilePointer must come first; calling
// this straight after opening an existing file for writing would empty it.
QRT_EXTERN_C BOOL SetEndOfFile(HANDLE hFile);
QRT_EXTERN_C DWORD GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
QRT_EXTERN_C BOOL FlushFileBuffers(HANDLE hFile);
QRT_EXTERN_C BOOL GetFileTime(HANDLE hFile, LPFILETIME lpCreationTime, LPFILETIME lpLastAccessTime,
                              LPFILETIME lpLastWriteTime);
QRT_EXTERN_C BOOL SetFileTime(HANDLE hFile, const FILETIME* lpCreationTime, const FILETIME* lpLastAccessTime,
                              const FILETIME* lpLastWriteTime);
QRT_EXTERN_C BOOL GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation);
// Search handles from FindFirstFileW go to FindClose, and change handles to
// FindCloseChangeNotification, instead of here.
QRT_EXTERN_C BOOL CloseHandle(HANDLE hObject);
QRT_EXTERN_C BOOL DeleteFileW(LPCWSTR lpFileName);
QRT_EXTERN_C BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);
QRT_EXTERN_C BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags);
QRT_EXTERN_C BOOL CopyFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, BOOL bFailIfExists);
QRT_EXTERN_C BOOL CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
QRT_EXTERN_C BOOL RemoveDirectoryW(LPCWSTR lpPathName);
QRT_EXTERN_C DWORD GetFileAttributesW(LPCWSTR lpFileName);
QRT_EXTERN_C BOOL SetFileAttributesW(LPCWSTR lpFileName, DWORD dwFileAttributes);
// Failure is INVALID_HANDLE_VALUE, not null. On success the record already holds the first match,
// so loops must handle it before calling FindNextFileW or they lose an entry.
QRT_EXTERN_C HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData);
QRT_EXTERN_C BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData);
QRT_EXTERN_C BOOL FindClose(HANDLE hFindFile);
QRT_EXTERN_C DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);
// With uUnique zero, a free name is chosen and an empty file is created to reserve it, which the
// caller must later delete. A nonzero number just builds the name. The output buffer needs room
// for MAX_PATH characters.
QRT_EXTERN_C UINT GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique,
                                   LPWSTR lpTempFileName);

// Memory.
QRT_EXTERN_C HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes);
// The size comes before the flags here, the reverse of LocalAlloc. Keep the old handle until the
// result is known: on failure null is returned and the old block still exists.
QRT_EXTERN_C HLOCAL LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags);
// Null means success; a failed call gives the handle back.
QRT_EXTERN_C HLOCAL LocalFree(HLOCAL hMem);
QRT_EXTERN_C SIZE_T LocalSize(HLOCAL hMem);

// Debug output and time.
QRT_EXTERN_C void OutputDebugStringW(LPCWSTR lpOutputString);
QRT_EXTERN_C void NKDbgPrintfW(LPCWSTR lpszFmt, ...);
// The 32-bit count wraps after about 49.7 days. Measure intervals by unsigned subtraction: from
// 0xFFFFFFF0 to 0x00000010 gives 0x20, or 32 ms, whereas comparing the two values directly goes
// wrong.
QRT_EXTERN_C DWORD GetTickCount(void);
QRT_EXTERN_C void Sleep(DWORD dwMilliseconds);

#endif  // RC_INVOKED

// ---- Operating-system version (coredll) ----
#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
#define VER_PLATFORM_WIN32_CE 3

#ifndef RC_INVOKED
typedef struct _OSVERSIONINFOW {
  // Callers set this to the size of the record before calling GetVersionExW.
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *POSVERSIONINFOW, *LPOSVERSIONINFOW;
typedef OSVERSIONINFOW OSVERSIONINFO;
typedef LPOSVERSIONINFOW LPOSVERSIONINFO;

QRT_EXTERN_C BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);
#endif  // RC_INVOKED

// ---- Modules and resources (coredll). ----
#ifndef RC_INVOKED

#ifndef MAKEINTRESOURCEW
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
// An integer identifier travels in the pointer's low 16 bits, so everything above them is zero.
// Check this before treating a name as text. The WORD cast in MAKEINTRESOURCEW drops higher bits:
// 70000 becomes 4464.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#endif

#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
// Strings are stored in blocks of sixteen, and the resource's name is the block number: string 35
// is entry 3 of block 35 / 16 + 1 = 3.
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_FONTDIR MAKEINTRESOURCEW(7)
#define RT_FONT MAKEINTRESOURCEW(8)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_MESSAGETABLE MAKEINTRESOURCEW(11)
// The group types are the single-image types plus 11. A group is a directory that lists images by
// identifier; the pixels are in the RT_CURSOR or RT_ICON resources it points to.
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)
#define RT_HTML MAKEINTRESOURCEW(23)

// Module handles: NULL names the program; a library is found by its device name ("Pellora.dll").
QRT_EXTERN_C HMODULE GetModuleHandleW(LPCWSTR lpModuleName);
QRT_EXTERN_C DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

// Resources linked into a module (NULL = the program). Resource data is read-only.
QRT_EXTERN_C HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
// The order is FindResourceW, LoadResource, LockResource. SizeofResource takes the HRSRC from the
// first step, not the loaded handle, so keep both.
QRT_EXTERN_C HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
QRT_EXTERN_C DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
QRT_EXTERN_C LPVOID LockResource(HGLOBAL hResData);
QRT_EXTERN_C BOOL FreeResource(HGLOBAL hResData);
// Copies string uID into lpBuffer (at most cchBufferMax - 1 characters, terminated) and returns its
// length; with cchBufferMax 0, lpBuffer receives a read-only pointer to the text in the resource.
QRT_EXTERN_C int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);

#endif  // RC_INVOKED

// ---- Kernel objects (coredll): mapped files, threads, events, waits, critical sections, the
// Interlocked functions, change notifications, system information, time, libraries, the object store.
#define PAGE_NOACCESS 0x01
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define PAGE_WRITECOPY 0x08
#define SEC_COMMIT 0x08000000

#define FILE_MAP_COPY 0x0001
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F

#define CREATE_SUSPENDED 0x00000004
// This is 259, an ordinary exit code too: a thread or process that ends with 259 looks as if it
// were still running. Waiting on the handle settles the question.
#define STILL_ACTIVE 0x00000103

// A wait for any of several handles returns this base plus the index, so 2 names lpHandles[2]. An
// abandoned mutex at that index gives 0x82. The limit of 64 handles keeps the two ranges apart.
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
#define MAXIMUM_WAIT_OBJECTS 64

#define FILE_NOTIFY_CHANGE_FILE_NAME 0x00000001
#define FILE_NOTIFY_CHANGE_DIR_NAME 0x00000002
#define FILE_NOTIFY_CHANGE_ATTRIBUTES 0x00000004
#define FILE_NOTIFY_CHANGE_SIZE 0x00000008
#define FILE_NOTIFY_CHANGE_LAST_WRITE 0x00000010
#define FILE_NOTIFY_CHANGE_LAST_ACCESS 0x00000020
#define FILE_NOTIFY_CHANGE_CREATION 0x00000040
#define FILE_NOTIFY_CHANGE_SECURITY 0x00000100
// Add this to the filter when CeGetFileNotificationInfo will be used to fetch the details.
#define FILE_NOTIFY_CHANGE_CEGETINFO 0x80000000

#define FILE_ACTION_ADDED 0x00000001
#define FILE_ACTION_REMOVED 0x00000002
#define FILE_ACTION_MODIFIED 0x00000003
// A rename is reported as two records, the old name and then the new one.
#define FILE_ACTION_RENAMED_OLD_NAME 0x00000004
#define FILE_ACTION_RENAMED_NEW_NAME 0x00000005

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_AMD64 9

#define OBJTYPE_INVALID 0
#define OBJTYPE_FILE 1
#define OBJTYPE_DIRECTORY 2
#define OBJTYPE_DATABASE 3
#define OBJTYPE_RECORD 4

#ifndef RC_INVOKED

// Mapped files. CreateFileForMappingW takes CreateFileW's arguments; the handle it gives is meant for
// CreateFileMappingW, which takes it over (the mapping closes it). A named mapping is one object for
// every process of the device.
QRT_EXTERN_C HANDLE CreateFileForMappingW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                          LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                          DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                          HANDLE hTemplateFile);
// Failure is null, unlike CreateFileW's INVALID_HANDLE_VALUE, so the two checks aren't
// interchangeable. Zero for both size halves takes the file's current size, which fails for an
// empty file.
QRT_EXTERN_C HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES lpFileMappingAttributes,
                                       DWORD flProtect, DWORD dwMaximumSizeHigh, DWORD dwMaximumSizeLow,
                                       LPCWSTR lpName);
// The offset must be a multiple of dwAllocationGranularity from GetSystemInfo. A byte count of
// zero maps from the offset to the end of the mapping.
QRT_EXTERN_C LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                                  DWORD dwFileOffsetLow, SIZE_T dwNumberOfBytesToMap);
QRT_EXTERN_C BOOL UnmapViewOfFile(LPCVOID lpBaseAddress);
QRT_EXTERN_C BOOL FlushViewOfFile(LPCVOID lpBaseAddress, SIZE_T dwNumberOfBytesToFlush);

// Threads.
typedef DWORD (*PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;
QRT_EXTERN_C HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpsa, DWORD cbStack, LPTHREAD_START_ROUTINE lpStartAddr,
                                 LPVOID lpvThreadParam, DWORD fdwCreate, LPDWORD lpIDThread);
// A thread made with CREATE_SUSPENDED runs nothing until this is called, which lets its creator
// finish setting up shared data first.
QRT_EXTERN_C DWORD ResumeThread(HANDLE hThread);
QRT_EXTERN_C void ExitThread(DWORD dwExitCode);
QRT_EXTERN_C BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
QRT_EXTERN_C DWORD GetCurrentThreadId(void);
QRT_EXTERN_C DWORD GetCurrentProcessId(void);

// Events and mutexes. Named ones are one object for every process of the device.
QRT_EXTERN_C HANDLE CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                                 LPCWSTR lpName);
QRT_EXTERN_C BOOL SetEvent(HANDLE hEvent);
QRT_EXTERN_C BOOL ResetEvent(HANDLE hEvent);
QRT_EXTERN_C BOOL PulseEvent(HANDLE hEvent);
// If the name already exists, the call still succeeds, with ERROR_ALREADY_EXISTS as the last
// error, and bInitialOwner is ignored; the caller must then wait to own the mutex.
QRT_EXTERN_C HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
QRT_EXTERN_C BOOL ReleaseMutex(HANDLE hMutex);

// Waits over events, mutexes, threads and change notifications, in any mixture.
QRT_EXTERN_C DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
QRT_EXTERN_C DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL fWaitAll,
                                          DWORD dwMilliseconds);

// Critical sections: recursive, owned by one thread at a time.
typedef struct CRITICAL_SECTION {
  // The fields belong to the critical section functions; programs should neither read nor copy
  // them, and must initialize the record before entering it.
  unsigned int LockCount;
  HANDLE OwnerThread;
  HANDLE hCrit;
  DWORD needtrap;
  DWORD dwContentions;
} CRITICAL_SECTION, *LPCRITICAL_SECTION;
QRT_EXTERN_C void InitializeCriticalSection(LPCRITICAL_SECTION lpcs);
QRT_EXTERN_C void DeleteCriticalSection(LPCRITICAL_SECTION lpcs);
QRT_EXTERN_C void EnterCriticalSection(LPCRITICAL_SECTION lpcs);
QRT_EXTERN_C BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpcs);
QRT_EXTERN_C void LeaveCriticalSection(LPCRITICAL_SECTION lpcs);

QRT_EXTERN_C LONG InterlockedIncrement(LONG volatile* lpAddend);
QRT_EXTERN_C LONG InterlockedDecrement(LONG volatile* lpAddend);
QRT_EXTERN_C LONG InterlockedExchange(LONG volatile* Target, LONG Value);
// Returns the value before the addition, while InterlockedIncrement and InterlockedDecrement
// return the value after their change.
QRT_EXTERN_C LONG InterlockedExchangeAdd(LONG volatile* Addend, LONG Value);
// The new value comes before the expected one. The exchange took place exactly when the returned
// old value equals Comperand; otherwise a retry loop starts again from that returned value.
QRT_EXTERN_C LONG InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comperand);

// Change notifications: the handle is signalled when something the filter names changes under the
// folder; CeGetFileNotificationInfo hands out what changed as FILE_NOTIFY_INFORMATION records.
typedef struct _FILE_NOTIFY_INFORMATION {
  // Distance in bytes from the start of this record to the next; zero marks the last one.
  DWORD NextEntryOffset;
  DWORD Action;
  DWORD FileNameLength;  // in bytes, without a terminator
  // The name runs on past the declared single element. Take its length from FileNameLength: 10
  // bytes are five characters, with no terminator to stop a string function.
  WCHAR FileName[1];
} FILE_NOTIFY_INFORMATION, *PFILE_NOTIFY_INFORMATION;
QRT_EXTERN_C HANDLE FindFirstChangeNotificationW(LPCWSTR lpPathName, BOOL bWatchSubtree, DWORD dwNotifyFilter);
// Rearms the handle after a signal, so that a later wait can report further changes.
QRT_EXTERN_C BOOL FindNextChangeNotification(HANDLE hChangeHandle);
QRT_EXTERN_C BOOL FindCloseChangeNotification(HANDLE hChangeHandle);
QRT_EXTERN_C BOOL CeGetFileNotificationInfo(HANDLE hChangeHandle, DWORD dwFlags, LPVOID lpBuffer,
                                            DWORD nBufferLength, LPDWORD lpBytesReturned,
                                            LPDWORD lpBytesAvailable);

// System information.
typedef struct _SYSTEM_INFO {
  union {
    DWORD dwOemId;
    struct {
      WORD wProcessorArchitecture;
      WORD wReserved;
    };
  };
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
} SYSTEM_INFO, *LPSYSTEM_INFO;
QRT_EXTERN_C void GetSystemInfo(LPSYSTEM_INFO lpSystemInfo);

// Time. The device's clock can be set (SetSystemTime, SetLocalTime); it then runs on from there.
QRT_EXTERN_C void GetSystemTime(LPSYSTEMTIME lpSystemTime);
QRT_EXTERN_C void GetLocalTime(LPSYSTEMTIME lpSystemTime);
QRT_EXTERN_C BOOL SetSystemTime(const SYSTEMTIME* lpSystemTime);
QRT_EXTERN_C BOOL SetLocalTime(const SYSTEMTIME* lpSystemTime);
QRT_EXTERN_C BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
QRT_EXTERN_C BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
QRT_EXTERN_C BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
QRT_EXTERN_C BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);
QRT_EXTERN_C LONG CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2);

// (a × b) ÷ c in 64 bits, rounded to the nearest integer; -1 for a zero c or a result past 32 bits.
QRT_EXTERN_C int MulDiv(int nNumber, int nNumerator, int nDenominator);

// Libraries. A name without a folder is looked for among the loaded modules, then in \Windows.
typedef INT_PTR (*FARPROC)(void);
QRT_EXTERN_C HMODULE LoadLibraryW(LPCWSTR lpLibFileName);
QRT_EXTERN_C BOOL FreeLibrary(HMODULE hLibModule);
// The name is 16-bit text here, unlike desktop GetProcAddress. Cast the result to the function's
// real type before calling it.
QRT_EXTERN_C FARPROC GetProcAddressW(HMODULE hModule, LPCWSTR lpProcName);

// The object store.
typedef DWORD CEOID;
typedef CEOID* PCEOID;
typedef struct _CEFILEINFO {
  DWORD dwAttributes;
  CEOID oidParent;
  WCHAR szFileName[MAX_PATH];
  FILETIME ftLastChanged;
  DWORD dwLength;
} CEFILEINFO;
typedef struct _CEDIRINFO {
  DWORD dwAttributes;
  CEOID oidParent;
  WCHAR szDirName[MAX_PATH];
} CEDIRINFO;
typedef struct _CERECORDINFO {
  CEOID oidParent;
} CERECORDINFO;
typedef struct _CEOIDINFO {
  // Selects the valid union member: OBJTYPE_FILE for infFile, OBJTYPE_DIRECTORY for infDirectory,
  // OBJTYPE_RECORD for infRecord. Test it before reading any of them.
  WORD wObjType;
  WORD wPad;
  union {
    CEFILEINFO infFile;
    CEDIRINFO infDirectory;
    CERECORDINFO infRecord;
  };
} CEOIDINFO, *PCEOIDINFO;
QRT_EXTERN_C BOOL CeOidGetInfo(CEOID oid, CEOIDINFO* oidInfo);

// A counted block of bytes, as the object store and the personal-information store pass them.
typedef struct _CEBLOB {
  // Counts bytes, not characters: five WCHARs of text make 10.
  DWORD dwCount;
  LPBYTE lpb;
} CEBLOB, *PCEBLOB;

#endif  // RC_INVOKED

// ---- Libraries: the reasons a library's DllMain is called with (coredll). ----
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// ---- Processes: the programs the device starts (mapped onto the host) ----
#ifndef RC_INVOKED
typedef struct _PROCESS_INFORMATION {
  // Both handles belong to the caller after a successful start and need CloseHandle; closing them
  // doesn't end the program.
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;
// The device takes no start-up information (callers pass none), so its record stays undefined here.
typedef struct _STARTUPINFOW STARTUPINFOW, *LPSTARTUPINFOW;
QRT_EXTERN_C BOOL CreateProcessW(LPCWSTR pszImageName, LPCWSTR pszCmdLine, LPSECURITY_ATTRIBUTES psaProcess,
                                 LPSECURITY_ATTRIBUTES psaThread, BOOL fInheritHandles, DWORD fdwCreate,
                                 LPVOID pvEnvironment, LPWSTR pszCurDir, LPSTARTUPINFOW psiStartInfo,
                                 LPPROCESS_INFORMATION pProcInfo);
// Gives STILL_ACTIVE while the process runs.
QRT_EXTERN_C BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
#endif  // RC_INVOKED
