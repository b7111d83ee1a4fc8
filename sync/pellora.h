// The provider's shared state and operations, one block per source file. Only the eight exports are
// visible outside the library (PELLORA_EXPORT); everything here is the provider's own.
#pragma once
#include "aygshell.h"
#include "cesync.h"
#include "provider_log.h"
#include "windows.h"

#define PELLORA_EXPORT extern "C" __attribute__((visibility("default")))

// ---- entry.cpp: load entry, object-type initialisation, status, settings, log, folders ----
PELLORA_EXPORT BOOL DllMain(HANDLE hInstance, DWORD reason, LPVOID reserved);
PELLORA_EXPORT BOOL InitObjType(LPWSTR lpszObjType, IReplObjHandler** ppObjHandler, UINT uPartnerBit);
PELLORA_EXPORT BOOL ReportStatus(LPWSTR lpszObjType, UINT uCode, UINT uParam);
BOOL ReadProviderSettings();
// Empty until first needed: the shell may not know them yet when the library is loaded, so
// GetMyDocumentsPath/GetTemplatesPath fetch them at their first use.
extern WCHAR MyDocumentsPath[MAX_PATH];
extern WCHAR TemplatesPath[MAX_PATH];
const WCHAR* GetMyDocumentsPath();
const WCHAR* GetTemplatesPath();
// A critical section of the library, initialised at its first use (so that any static initialiser
// may take it) and deleted when the library is unloaded. `Tag` tells them apart.
template <class Tag>
CRITICAL_SECTION& ProcessLock() {
  static struct Holder {
    CRITICAL_SECTION lock;
    Holder() { InitializeCriticalSection(&lock); }
    ~Holder() { DeleteCriticalSection(&lock); }
  } holder;
  return holder.lock;
}
// Holds a critical section for a scope.
class LockHold {
 public:
  explicit LockHold(CRITICAL_SECTION& lock) : lock_(lock) { EnterCriticalSection(&lock_); }
  ~LockHold() { LeaveCriticalSection(&lock_); }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

 private:
  CRITICAL_SECTION& lock_;
};
// Closes a search however its scope ends (an exception from the runtime included).
class FindHold {
 public:
  explicit FindHold(HANDLE find) : find_(find) {}
  ~FindHold() {
    if (find_ != INVALID_HANDLE_VALUE) FindClose(find_);
  }
  FindHold(const FindHold&) = delete;
  FindHold& operator=(const FindHold&) = delete;

 private:
  HANDLE find_;
};
// Runs body and gives its result. The provider's callers are device code that knows no exceptions:
// one thrown inside (a container or the runtime out of memory) ends here as `failure`.
template <class R, class F>
R NoThrow(R failure, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    WriteLog(TEXT("Pellora:: ERROR:: Out of memory.\r\n"));
    return failure;
  }
}
// The trace gates: a message is written only when its setting is on ("Full" forces Enum and Oids on).
#define LOG_FULL(...) ((void)(ProviderSettings.Full && WriteLog(__VA_ARGS__)))
#define LOG_ENUM(...) ((void)(ProviderSettings.Enum && WriteLog(__VA_ARGS__)))
#define LOG_OIDS(...) ((void)(ProviderSettings.Oids && WriteLog(__VA_ARGS__)))

// ---- oidlist.cpp: the identifier table in its mapped file ----
#define OID_LIST_BASE 0x8000
#define OID_LIST_HEADER_BYTES 12
#define OID_RECORD_BYTES 544
struct OidListHeader {
  WORD mark;     // 1
  WORD version;  // 1
  DWORD mappedSize;
  DWORD count;  // entries ever taken, freed ones included
};
// One entry is laid out as the object store's CEOIDINFO for a file.
typedef CEOIDINFO OidRecord;

#define REMOVED_OID_MAX 128
struct RemovedOidListRecord {
  DWORD count;
  CEOID oids[REMOVED_OID_MAX];
};
extern RemovedOidListRecord RemovedOidList;
// Guards the table, its mapping and RemovedOidList; taken by the monitor thread and the host's calls.
extern CRITICAL_SECTION OidListLock;

BOOL OidListInit();
void OidListClose();
BOOL OidListCompact();
BOOL OidListReset();
CEOID OidListGetByFindData(LPCWSTR folder, const WIN32_FIND_DATAW* findData);
// The same, for a walk that looks up `ahead` (notes of the same folder) next: when the table must grow
// for this note, it grows once by the pages those of them without an entry will need too.
CEOID OidListGetByFindDataAhead(LPCWSTR folder, const WIN32_FIND_DATAW* findData,
                                const WIN32_FIND_DATAW* const* ahead, size_t aheadCount);
CEOID OidListUpdateByName(LPCWSTR path);
CEOID OidListAdd(LPCWSTR path);
BOOL OidListGetInfo(CEOID oid, CEOIDINFO* info);
// The note an identifier stands for: an object-store file, or a table entry whose path names an
// existing file (the entry is then kept as a note entry). False for anything else.
BOOL OidListGetNote(CEOID oid, CEOIDINFO* info);
void OidListUpdate(CEOID oid);
// Gives a note entry the path its note was moved to; false when the identifier is no such entry.
BOOL OidListRename(CEOID oid, LPCWSTR path);
BOOL RemovedOidAdd(CEOID oid);
// The path of a CEOIDINFO (a table entry, or one the host handed in), read within its 260 characters.
std::u16string OidInfoPath(const CEOIDINFO& info);

// ---- monitor.cpp: the removal monitor thread ----
BOOL MonitorStart();
BOOL MonitorStop();
// Whether a name (relative or full) is one of the hidden temporaries written beside a note.
bool IsWriteTemporary(const WCHAR* name);

// ---- enumerate.cpp: the walk of My Documents, GetObjTypeInfo, FindObjects, ObjectNotify ----
struct FolderTotals {
  UINT* items;  // filled during a filling walk, else null
  DWORD changed;
  DWORD unchanged;
  DWORD totalBytes;
  FILETIME latest;
  // What a filling walk stored: the unchanged group from the front of items, the changed group
  // backwards from items[capacity - 1]. Both stop when the room (capacity) is used up.
  DWORD storedUnchanged;
  DWORD storedChanged;
};
BOOL IsSyncedName(LPCWSTR name);
BOOL IsSyncedObject(const CEOIDINFO* info);
BOOL GetFolderObjectInfo(LPCWSTR folder, FolderTotals* totals, DWORD capacity);
PELLORA_EXPORT BOOL GetObjTypeInfo(POBJTYPEINFO pInfo);
PELLORA_EXPORT HRESULT FindObjects(PFINDOBJINFO pFindObjInfo);
PELLORA_EXPORT BOOL ObjectNotify(POBJNOTIFY pNotify);

// ---- handler.cpp: the object handler ----
#define PacketBufferSize 8000
// Creates the handler with one reference; null when it cannot be made.
IReplObjHandler* CreateNoteObjHandler(UINT partnerBit);
// Ends every open transfer of every handler of this process without completing it: a receive cut
// short leaves the note as it was. InitObjType(null) calls it when the host ends the object type.
void AbandonNoteTransfers();
// Removes the temporaries that receives cut short by the end of their process left beside the notes
// (InitObjType, before the session's first walk).
void RemoveUnfinishedReceives();

// ---- register.cpp: registration and the install message ----
PELLORA_EXPORT HRESULT DllRegisterServer();
PELLORA_EXPORT HRESULT DllUnregisterServer();
BOOL CreateInstructionTask(HMODULE module, UINT subjectId, UINT bodyId, UINT inkId);
void PostInstallNotice(LPCWSTR subject, LPCWSTR body);
struct IMAPISession;
struct IMsgStore;
struct IMAPIFolder;
// The store named "ActiveSync" (released by the caller), or null.
IMsgStore* FindActiveSyncStore(IMAPISession* session);
// The folder whose entry identifier the store keeps in property `tag` (released by the caller), or null.
IMAPIFolder* OpenStoreFolder(IMsgStore* store, ULONG tag);

// The provider's registry key under HKEY_LOCAL_MACHINE.
#define PELLORA_KEY TEXT("Windows CE Services\\Synchronization\\Objects\\Ink")
