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
// Empty until a Part first needs them; GetMyDocumentsPath/GetTemplatesPath fetch them then.
extern WCHAR MyDocumentsPath[MAX_PATH];
extern WCHAR TemplatesPath[MAX_PATH];
const WCHAR* GetMyDocumentsPath();
const WCHAR* GetTemplatesPath();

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
CEOID OidListUpdateByName(LPCWSTR path);
CEOID OidListAdd(LPCWSTR path);
BOOL OidListGetInfo(CEOID oid, CEOIDINFO* info);
void OidListUpdate(CEOID oid);
BOOL RemovedOidAdd(CEOID oid);

// ---- monitor.cpp: the removal monitor thread ----
BOOL MonitorStart();
BOOL MonitorStop();

// ---- enumerate.cpp: the walk of My Documents, GetObjTypeInfo, FindObjects, ObjectNotify ----
struct FolderTotals {
  UINT* items;  // filled during a filling walk, else null
  DWORD changed;
  DWORD unchanged;
  DWORD totalBytes;
  FILETIME latest;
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

// ---- register.cpp: registration and the install message ----
PELLORA_EXPORT HRESULT DllRegisterServer();
PELLORA_EXPORT HRESULT DllUnregisterServer();
BOOL CreateInstructionTask(HMODULE module, UINT subjectId, UINT bodyId, UINT inkId);
void PostInstallNotice(LPCWSTR subject, LPCWSTR body);

// The provider's registry key under HKEY_LOCAL_MACHINE.
#define PELLORA_KEY TEXT("Windows CE Services\\Synchronization\\Objects\\Ink")
