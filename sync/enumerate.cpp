// The host's three questions about the notes: how many and how recent (GetObjTypeInfo), which exist
// and which changed (FindObjects), and whether a store change concerns a note (ObjectNotify). All rest
// on one recursive walk of My Documents.
//
// Sections: names and objects, the walk, GetObjTypeInfo, FindObjects, ObjectNotify.
#include <string.h>

#include <string>
#include <vector>

#include "pellora.h"

namespace {

// The object type names in the host's records are fixed-size fields: compared without reading past
// the name and its terminator.
bool IsInk(const WCHAR* name) { return name && wcsncmp(name, TEXT("Ink"), 4) == 0; }

bool StartsWith(const WCHAR* path, const WCHAR* prefix) {
  size_t n = wcslen(prefix);
  return wcsncmp(path, prefix, n) == 0;
}

}  // namespace

// ---- Names and objects ----

BOOL IsSyncedName(LPCWSTR name) {
  if (!name) return FALSE;
  size_t n = wcslen(name);
  // A name, a dot, and a three-letter extension: ".wav" alone is no note.
  if (n <= 4 || name[n - 4] != u'.') return FALSE;
  const WCHAR* ext = name + n - 3;
  if (_wcsicmp(ext, TEXT("pwi")) == 0) return ProviderSettings.PwiSync;
  if (_wcsicmp(ext, TEXT("txt")) == 0) return ProviderSettings.TxtSync;
  if (_wcsicmp(ext, TEXT("wav")) == 0) return ProviderSettings.WavSync;
  return FALSE;
}

BOOL IsSyncedObject(const CEOIDINFO* info) {
  if (!info || info->wObjType != OBJTYPE_FILE) return FALSE;
  std::u16string path = OidInfoPath(*info);
  const WCHAR* docs = GetMyDocumentsPath();
  if (!docs[0] || !StartsWith(path.c_str(), docs)) return FALSE;
  const WCHAR* templates = GetTemplatesPath();
  if (!ProviderSettings.Templates && templates[0] && StartsWith(path.c_str(), templates)) return FALSE;
  return IsSyncedName(path.c_str());
}

// ---- The walk ----

BOOL GetFolderObjectInfo(LPCWSTR folder, FolderTotals* totals, DWORD capacity) {
  LOG_ENUM(TEXT("Pellora:: GetFolderObjectInfo Enter.\r\n"));
  if (!folder || !totals) return TRUE;
  const size_t folderLength = wcslen(folder);
  if (folderLength + 2 >= MAX_PATH) return TRUE;
  WCHAR path[MAX_PATH];
  wcscpy(path, folder);
  wcscpy(path + folderLength, TEXT("\\*"));
  // The folder is read whole before its notes are looked up: the notes still to come tell the table
  // how far to grow when this one needs a new entry, so a first walk grows it once per folder.
  std::vector<WIN32_FIND_DATAW> found;
  {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(path, &data);
    FindHold hold(find);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        data.cFileName[MAX_PATH - 1] = 0;
        found.push_back(data);
      } while (FindNextFileW(find, &data));
    }
  }
  const WCHAR* templates = GetTemplatesPath();
  const bool inTemplates = !ProviderSettings.Templates && templates[0] && StartsWith(folder, templates);
  std::vector<const WIN32_FIND_DATAW*> notes;
  for (const WIN32_FIND_DATAW& data : found)
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !inTemplates && IsSyncedName(data.cFileName))
      notes.push_back(&data);
  size_t noteAt = 0;
  for (const WIN32_FIND_DATAW& data : found) {
    const WCHAR* name = data.cFileName;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (wcscmp(name, TEXT(".")) == 0 || wcscmp(name, TEXT("..")) == 0) continue;
      // Every level lengthens the path, so the walk ends even where folders link back up.
      if (folderLength + 1 + wcslen(name) < MAX_PATH) {
        path[folderLength] = u'\\';
        wcscpy(path + folderLength + 1, name);
        GetFolderObjectInfo(path, totals, capacity);
      }
      continue;
    }
    if (noteAt >= notes.size() || notes[noteAt] != &data) continue;
    ++noteAt;
    CEOID id = OidListGetByFindDataAhead(folder, &data, notes.data() + noteAt, notes.size() - noteAt);
    // A filling walk stores while there is room; the two groups meet in the middle and never cross.
    bool room = totals->items && totals->storedUnchanged + totals->storedChanged < capacity;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_ARCHIVE) {
      totals->changed += 1;
      if (room) totals->items[capacity - 1 - totals->storedChanged++] = id;
      LOG_FULL(TEXT("Pellora:: Found Changed Object %d (%s). [Oid: %08X]\r\n"), static_cast<int>(totals->changed),
               name, id);
    } else {
      if (room) totals->items[totals->storedUnchanged++] = id;
      totals->unchanged += 1;
      LOG_FULL(TEXT("Pellora:: Found UnChanged Object %d (%s). [Oid: %08X]\r\n"),
               static_cast<int>(totals->unchanged), name, id);
    }
    totals->totalBytes += data.nFileSizeLow;
    if (CompareFileTime(&totals->latest, &data.ftLastWriteTime) < 0) totals->latest = data.ftLastWriteTime;
  }
  LOG_ENUM(TEXT("Pellora:: GetFolderObjectInfo Exit.\r\n"));
  return TRUE;
}

// ---- GetObjTypeInfo ----

namespace {

BOOL GetObjTypeInfoBody(POBJTYPEINFO pInfo) {
  LOG_FULL(TEXT("Pellora:: Entering GetObjTypeInfo.\r\n"));
  if (!pInfo || pInfo->cbStruct != sizeof(OBJTYPEINFO) || !IsInk(pInfo->szObjType)) {
    WriteLog(TEXT("Pellora:: ERROR:: GetObjTypeInfo invalid data.\r\n"));
    return FALSE;
  }
  pInfo->cObjects = 0;
  pInfo->cbAllObj = 0;
  if (pInfo->szName[0]) {
    WriteLog(TEXT("Pellora:: ERROR:: GetObjTypeInfo on named Object.\r\n"));
    return TRUE;
  }
  const WCHAR* docs = GetMyDocumentsPath();
  const size_t field = sizeof(pInfo->szName) / sizeof(pInfo->szName[0]);
  wcsncpy(pInfo->szName, docs, field - 1);
  pInfo->szName[field - 1] = 0;

  FolderTotals totals = {};
  if (docs[0]) GetFolderObjectInfo(docs, &totals, 0);
  pInfo->cObjects = totals.changed + totals.unchanged;
  pInfo->cbAllObj = totals.totalBytes;
  pInfo->ftLastModified = totals.latest;
  // No notes left: identifiers from before may be handed out afresh.
  if (pInfo->cObjects == 0) OidListReset();
  EnterCriticalSection(&OidListLock);
  bool removals = RemovedOidList.count != 0;
  LeaveCriticalSection(&OidListLock);
  if (removals) {
    SYSTEMTIME now;
    GetSystemTime(&now);
    SystemTimeToFileTime(&now, &pInfo->ftLastModified);
  }
  LOG_FULL(TEXT("Pellora:: GetObjTypeInfo Success (Total:%d Size:%d).\r\n"), static_cast<int>(pInfo->cObjects),
           static_cast<int>(pInfo->cbAllObj));
  return TRUE;
}

}  // namespace

PELLORA_EXPORT BOOL GetObjTypeInfo(POBJTYPEINFO pInfo) {
  return NoThrow(FALSE, [&] { return GetObjTypeInfoBody(pInfo); });
}

// ---- FindObjects ----

namespace {

HRESULT FindObjectsBody(PFINDOBJINFO pFindObjInfo) {
  LOG_FULL(TEXT("Pellora:: Entering FindObjects.\r\n"));
  if (!pFindObjInfo) {
    WriteLog(TEXT("Pellora:: ERROR:: FindObjects NULL data.\r\n"));
    return E_INVALIDARG;
  }
  if (!IsInk(pFindObjInfo->szObjType)) {
    size_t n = 0;
    while (n < MAX_OBJTYPE_NAME && pFindObjInfo->szObjType[n]) ++n;
    std::u16string type(pFindObjInfo->szObjType, n);
    WriteLog(TEXT("Pellora:: Unexpected Store (%s) FindObjects.\r\n"), type.c_str());
    return E_UNEXPECTED;
  }
  if (pFindObjInfo->uFlags & FO_DONE_ONE_VOL) {
    if (pFindObjInfo->lpvUser) LocalFree(pFindObjInfo->lpvUser);
    pFindObjInfo->lpvUser = nullptr;
    pFindObjInfo->poid = nullptr;
    LOG_FULL(TEXT("Pellora:: FindObjects Cleanup\r\n"));
    return S_OK;
  }

  const WCHAR* docs = GetMyDocumentsPath();
  FolderTotals counted = {};
  if (docs[0]) GetFolderObjectInfo(docs, &counted, 0);
  EnterCriticalSection(&OidListLock);
  DWORD r = RemovedOidList.count;
  LeaveCriticalSection(&OidListLock);
  DWORD e = counted.changed + counted.unchanged + r;

  FolderTotals filled = {};
  if (e == 0) {
    pFindObjInfo->poid = nullptr;
    pFindObjInfo->lpvUser = nullptr;
    pFindObjInfo->cUnChg = 0;
    pFindObjInfo->cChg = 0;
  } else {
    UINT* items = static_cast<UINT*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, sizeof(UINT) * e));
    if (!items) {
      WriteLog(TEXT("Pellora:: ERROR:: Out of memory in FindObjects.\r\n"));
      return E_OUTOFMEMORY;
    }
    // The notes get the room left after the removal slots; whatever the second walk finds, the
    // groups it stores fit there.
    const DWORD room = e - r;
    filled.items = items;
    // The array is the host's only once the call succeeds; until then a failure gives it back.
    if (docs[0] && !NoThrow(false, [&] { return GetFolderObjectInfo(docs, &filled, room) != FALSE; })) {
      LocalFree(items);
      return E_OUTOFMEMORY;
    }
    const DWORD u = filled.storedUnchanged, c = filled.storedChanged;
    // The changed group moves from the end of the room to right behind the removal slots, so the
    // array the host reads has no slot without an identifier.
    memmove(items + u + r, items + room - c, sizeof(UINT) * c);
    pFindObjInfo->poid = items;
    pFindObjInfo->lpvUser = items;
    pFindObjInfo->cUnChg = u;
    pFindObjInfo->cChg = c;
    EnterCriticalSection(&OidListLock);
    for (DWORD k = 0; k < r; ++k) {
      CEOID oid = 0;
      if (RemovedOidList.count > 0) oid = RemovedOidList.oids[--RemovedOidList.count];
      items[u + k] = oid;
      pFindObjInfo->cChg += 1;
    }
    LeaveCriticalSection(&OidListLock);
  }
  LOG_FULL(TEXT("Pellora:: FindObjects Success (Changed:%d Unchanged:%d).\r\n"),
           static_cast<int>(filled.storedChanged), static_cast<int>(filled.storedUnchanged));
  return S_OK;
}

}  // namespace

PELLORA_EXPORT HRESULT FindObjects(PFINDOBJINFO pFindObjInfo) {
  return NoThrow(static_cast<HRESULT>(E_OUTOFMEMORY), [&] { return FindObjectsBody(pFindObjInfo); });
}

// ---- ObjectNotify ----

namespace {

BOOL ObjectNotifyBody(POBJNOTIFY pNotify) {
  if (pNotify) LOG_FULL(TEXT("Pellora:: Entering ObjectNotify [%08X].\r\n"), pNotify->oidObject);
  if (!pNotify || pNotify->cbStruct != sizeof(OBJNOTIFY) || !IsInk(pNotify->szObjType)) {
    LOG_FULL(TEXT("Pellora:: ObjectNotify returning FALSE.\r\n"));
    return FALSE;
  }
  if (pNotify->uFlags & (ONF_DATABASE | ONF_RECORD)) {
    LOG_FULL(TEXT("Pellora:: ObjectNotify Discarded Database/Record notification.\r\n"));
    return FALSE;
  }
  if (pNotify->oidInfo.wObjType == 0) OidListGetInfo(pNotify->oidObject, &pNotify->oidInfo);
  const std::u16string path = OidInfoPath(pNotify->oidInfo);

  if (pNotify->uFlags & ONF_CLEAR_CHANGE) {
    LOG_FULL(TEXT("Pellora:: ObjectNotify Clear Change (%s).\r\n"), path.c_str());
    DWORD attributes = GetFileAttributesW(path.c_str());
    BOOL cleared = attributes != INVALID_FILE_ATTRIBUTES &&
                   SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_ARCHIVE);
    if (!cleared) {
      DWORD error = GetLastError();
      // The note is gone (with its folder, too): report it removed rather than retrying forever.
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        OidListUpdate(pNotify->oidObject);
      else
        pNotify->uFlags |= ONF_CALL_BACK;
    }
  }
  if (pNotify->uFlags & ONF_DIRECTORY) {
    LOG_FULL(TEXT("Pellora:: ObjectNotify Directory Notification (%s).\r\n"), path.c_str());
    if (wcscmp(path.c_str(), GetMyDocumentsPath()) == 0) return TRUE;
  }
  if (!(pNotify->uFlags & ONF_FILE)) {
    LOG_FULL(TEXT("Pellora:: ObjectNotify returning FALSE.\r\n"));
    return FALSE;
  }
  bool ours = IsSyncedObject(&pNotify->oidInfo);
  if (ours) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
    } else {
      DWORD error = GetLastError();
      if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
        LOG_FULL(TEXT("Pellora:: ObjectNotify Sharing Violation requesting callback (%s).\r\n"), path.c_str());
        pNotify->uFlags |= ONF_CALL_BACK;
        return FALSE;
      }
      LOG_FULL(TEXT("Pellora:: ObjectNotify Open Error. (%s).\r\n"), path.c_str());
    }
  }
  // Neither store knows the object: it may be a note that is gone, which the host must hear of.
  if (pNotify->oidInfo.wObjType == 0) ours = true;
  if (!ours) {
    LOG_FULL(TEXT("Pellora:: ObjectNotify returning FALSE.\r\n"));
    return FALSE;
  }
  pNotify->poid = &pNotify->oidObject;
  if (pNotify->uFlags & ONF_DELETED) {
    CEOIDINFO info;
    if (OidListGetInfo(pNotify->oidObject, &info)) return TRUE;
    LOG_FULL(TEXT("Pellora:: Requesting Delete Sync (%s).\r\n"), path.c_str());
    pNotify->cOidDel = 1;
    return TRUE;
  }
  if (pNotify->uFlags & ONF_CHANGED) {
    LOG_FULL(TEXT("Pellora:: Requesting Sync (%s).\r\n"), path.c_str());
    pNotify->cOidChg = 1;
    return TRUE;
  }
  LOG_FULL(TEXT("Pellora:: ObjectNotify Set Status (%s).\r\n"), path.c_str());
  pNotify->cOidChg = 0;
  pNotify->cOidDel = 0;
  if (pNotify->oidInfo.infFile.dwAttributes & FILE_ATTRIBUTE_ARCHIVE)
    pNotify->cOidChg = 1;
  else
    pNotify->cOidDel = 1;
  return TRUE;
}

}  // namespace

PELLORA_EXPORT BOOL ObjectNotify(POBJNOTIFY pNotify) {
  return NoThrow(FALSE, [&] { return ObjectNotifyBody(pNotify); });
}
