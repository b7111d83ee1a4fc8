// The identifier table: identifiers for files the object store gives none, kept in a mapped file so a
// note keeps its identifier across restarts, and the queue of removed identifiers.
//
// Sections: state and bounds, the path index, opening and closing, entries, the removal queue.
//
// The file comes from the device's storage and may be damaged. Nothing here trusts it: the view's size
// is the size this process mapped (never the header's field), the count is clamped to the entries
// that end inside the view (and to the 15 bits an identifier has for its index), and every path is
// read within its 260 characters.
#include <string.h>

#include <set>
#include <string>
#include <unordered_map>

#include "pellora.h"

RemovedOidListRecord RemovedOidList;
CRITICAL_SECTION OidListLock;

namespace {

// ---- State and bounds ----

// The lock lives as long as the library: a host that unloads the provider gets it back.
struct LockSetup {
  LockSetup() { InitializeCriticalSection(&OidListLock); }
  ~LockSetup() { DeleteCriticalSection(&OidListLock); }
} g_lockSetup;

struct Hold {
  Hold() { EnterCriticalSection(&OidListLock); }
  ~Hold() { LeaveCriticalSection(&OidListLock); }
};

static_assert(sizeof(OidRecord) == OID_RECORD_BYTES, "an entry is a CEOIDINFO");
static_assert(sizeof(OidListHeader) == OID_LIST_HEADER_BYTES, "the header is three words");

constexpr DWORD kMaxEntries = 0x8000;  // an identifier's low 15 bits are its index

WCHAR g_path[MAX_PATH];
HANDLE g_mapping = nullptr;
BYTE* g_view = nullptr;
DWORD g_viewSize = 0;

DWORD PageSize() {
  static DWORD page = 0;
  if (!page) {
    SYSTEM_INFO info = {};
    GetSystemInfo(&info);
    page = info.dwPageSize ? info.dwPageSize : 4096;
  }
  return page;
}

// The largest table ever needed, in whole pages; a bigger file is mapped only that far.
DWORD MaxTableBytes() {
  DWORD need = OID_LIST_HEADER_BYTES + OID_RECORD_BYTES * kMaxEntries;
  DWORD page = PageSize();
  return (need + page - 1) / page * page;
}

OidListHeader* Header() { return reinterpret_cast<OidListHeader*>(g_view); }

DWORD EntriesThatFit() {
  if (g_viewSize < OID_LIST_HEADER_BYTES) return 0;
  DWORD fit = (g_viewSize - OID_LIST_HEADER_BYTES) / OID_RECORD_BYTES;
  return fit < kMaxEntries ? fit : kMaxEntries;
}

// The header's count, never beyond what the view holds (another process may write it meanwhile).
DWORD Count() {
  DWORD count = Header()->count;
  DWORD fit = EntriesThatFit();
  return count < fit ? count : fit;
}

OidRecord* Entry(DWORD i) {
  return reinterpret_cast<OidRecord*>(g_view + OID_LIST_HEADER_BYTES + static_cast<size_t>(OID_RECORD_BYTES) * i);
}

size_t PathLength(const OidRecord* e) {
  size_t n = 0;
  while (n < MAX_PATH && e->infFile.szFileName[n]) ++n;
  return n;
}

std::u16string PathOf(const OidRecord* e) { return OidInfoPath(*e); }

// The entry's path, always terminated, in a buffer of the caller's (no allocation).
void CopyPath(const OidRecord* e, WCHAR (&out)[MAX_PATH]) {
  size_t n = PathLength(e) < MAX_PATH ? PathLength(e) : MAX_PATH - 1;
  memcpy(out, e->infFile.szFileName, n * sizeof(WCHAR));
  out[n] = 0;
}

bool BelongsToTable(CEOID oid) { return (oid & 0xFFFF0000u) == 0 && (oid & 0x8000u) != 0; }

// An entry whose path names an existing file stands for that note, whatever kind it was made as: a
// path looked up while nothing was there (a removal seen for a name without an entry) is made a
// folder entry, a removal frees its entry, and a note created later under that name finds the same
// entry again by its path. Without this it could never be sent or deleted.
bool ReviveIfNote(DWORD i) {
  OidRecord* e = Entry(i);
  if (e->wObjType == OBJTYPE_FILE) return true;
  if (PathLength(e) == 0 || PathLength(e) >= MAX_PATH) return false;
  WCHAR path[MAX_PATH];
  CopyPath(e, path);
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  e->wObjType = OBJTYPE_FILE;
  e->infFile.dwAttributes = attributes;
  return true;
}

// ---- The path index: folded path -> first entry with that path, freed entries included ----

std::unordered_map<std::u16string, DWORD> g_index;
DWORD g_indexed = 0;    // entries below this are in the index
std::set<DWORD> g_free;  // freed entries whose path compaction cleared, below g_indexed

// Folded exactly as _wcsicmp folds, so an index hit is a _wcsicmp match.
std::u16string Fold(std::u16string s) {
  _wcslwr(s.data());
  return s;
}

void IndexEntry(DWORD i) {
  OidRecord* e = Entry(i);
  if (PathLength(e) == 0) {
    if (e->wObjType == 0) g_free.insert(i);
    return;
  }
  auto [it, added] = g_index.emplace(Fold(PathOf(e)), i);
  if (!added && i < it->second) it->second = i;
}

void ClearIndex() {
  g_index.clear();
  g_free.clear();
  g_indexed = 0;
}

// Index upkeep that runs out of memory leaves no index rather than a partial one: the next lookup
// builds it again from the table. False when that happened.
template <class F>
bool IndexSafely(F&& upkeep) {
  try {
    upkeep();
    return true;
  } catch (...) {
    ClearIndex();
    return false;
  }
}

void RebuildIndex() {
  ClearIndex();
  if (!g_view) return;
  DWORD count = Count();
  for (DWORD i = 0; i < count; ++i) IndexEntry(i);
  g_indexed = count;
}

// Entries another process added since the index was built.
void IndexNewEntries() {
  DWORD count = Count();
  if (count < g_indexed) {
    RebuildIndex();
    return;
  }
  for (; g_indexed < count; ++g_indexed) IndexEntry(g_indexed);
}

// Whether the entry's path is `path`, ignoring case, read within its 260 characters.
bool EntryIs(const OidRecord* e, const WCHAR* path) {
  size_t n = PathLength(e);
  return n < MAX_PATH && wcslen(path) == n && _wcsnicmp(e->infFile.szFileName, path, n) == 0;
}

// The entry the linear scan would find first, or kMaxEntries.
DWORD Lookup(const WCHAR* path) {
  IndexNewEntries();
  // Every walk looks up every note: the folded key is built in one buffer kept for the purpose (the
  // table's lock is held), not allocated each time.
  static std::u16string key;
  key.assign(path);
  _wcslwr(key.data());
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto it = g_index.find(key);
    if (it == g_index.end()) return kMaxEntries;
    DWORD i = it->second;
    // Another process may have rewritten the entry: the index is trusted only when it still agrees.
    if (i < Count() && EntryIs(Entry(i), path)) return i;
    RebuildIndex();
  }
  return kMaxEntries;
}

}  // namespace

std::u16string OidInfoPath(const CEOIDINFO& info) {
  size_t n = 0;
  while (n < MAX_PATH && info.infFile.szFileName[n]) ++n;
  return std::u16string(info.infFile.szFileName, n);
}

namespace {

// ---- Opening and closing ----

void CloseView() {
  if (g_view) UnmapViewOfFile(g_view);
  if (g_mapping) CloseHandle(g_mapping);
  g_view = nullptr;
  g_mapping = nullptr;
  g_viewSize = 0;
}

void BuildPath() {
  WCHAR folder[MAX_PATH] = {};
  if (!SHGetSpecialFolderPath(nullptr, folder, CSIDL_APPDATA, FALSE) || !folder[0]) {
    folder[0] = 0;
    if (!SHGetSpecialFolderPath(nullptr, folder, CSIDL_WINDOWS, FALSE) || !folder[0])
      wcscpy(folder, TEXT("\\Windows"));
  }
  folder[MAX_PATH - 1] = 0;
  const WCHAR maker[] = TEXT("\\Tarsil");
  const WCHAR file[] = TEXT("\\Pellora.vol");
  WCHAR path[MAX_PATH + 32];
  wcscpy(path, folder);
  wcscat(path, maker);
  if (wcslen(path) < MAX_PATH) CreateDirectoryW(path, nullptr);  // an existing folder is fine
  wcscat(path, file);
  path[MAX_PATH - 1] = 0;
  wcscpy(g_path, path);
}

}  // namespace

namespace {

// Opens the table, or when it is open closes it and opens it again `growBy` bytes larger (whole pages).
BOOL OpenTable(DWORD growBy) {
  Hold hold;
  BuildPath();
  LOG_OIDS(TEXT("Pellora:: OidListInit. [%s]\r\n"), g_path);
  DWORD grow = g_view ? growBy : 0;
  // A growth remaps the same entries: their index stays, so adding many notes stays linear.
  const bool growing = g_view != nullptr;
  CloseView();
  if (!growing) ClearIndex();

  HANDLE file = CreateFileForMappingW(g_path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    LOG_OIDS(TEXT("Pellora:: ERROR:: OidListInit failed. (%s)\r\n"), g_path);
    ClearIndex();
    return FALSE;
  }
  DWORD high = 0;
  DWORD size = GetFileSize(file, &high);
  if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) size = 0;
  const DWORD cap = MaxTableBytes();
  if (high != 0 || size > cap) {
    // Oversized: the part that can hold entries is mapped, the rest of the file is left alone.
    size = cap;
    grow = 0;
  }
  if (size < OID_LIST_HEADER_BYTES) grow = PageSize();  // new, or too short for a header
  DWORD total = size + grow;
  if (total > cap) total = size > cap ? size : cap;

  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, total, TEXT("PelloraOidList"));
  if (!mapping) {
    LOG_OIDS(TEXT("Pellora:: ERROR:: OidListInit unable to create file mapping.\r\n"));
    CloseHandle(file);
    LOG_OIDS(TEXT("Pellora:: ERROR:: OidListInit failed. (%s)\r\n"), g_path);
    ClearIndex();
    return FALSE;
  }
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (!view) {
    LOG_OIDS(TEXT("Pellora:: ERROR:: OidListInit unable to map file.\r\n"));
    CloseHandle(mapping);
    LOG_OIDS(TEXT("Pellora:: ERROR:: OidListInit unable to create file mapping.\r\n"));
    LOG_OIDS(TEXT("Pellora:: ERROR:: OidListInit failed. (%s)\r\n"), g_path);
    ClearIndex();
    return FALSE;
  }
  g_mapping = mapping;
  g_view = static_cast<BYTE*>(view);
  g_viewSize = total;

  OidListHeader* header = Header();
  const bool fresh = header->mark != 1;
  if (fresh) {
    LOG_OIDS(TEXT("Pellora:: OidListInit Created [%s]\r\n"), g_path);
    memset(g_view, 0, total);
  } else if (grow > 0) {
    LOG_OIDS(TEXT("Pellora:: OidListInit Grow [%s] by %d\r\n"), g_path, static_cast<int>(grow));
    if (size < total) memset(g_view + size, 0, total - size);
  }
  header->mark = 1;
  header->version = 1;
  header->mappedSize = total;
  // A count beyond the entries that fit (a damaged or cut file) is brought back to them.
  if (header->count > EntriesThatFit()) header->count = EntriesThatFit();
  IndexSafely([&] {
    if (growing && !fresh && Count() >= g_indexed)
      IndexNewEntries();
    else
      RebuildIndex();
  });
  return TRUE;
}

}  // namespace

BOOL OidListInit() { return OpenTable(PageSize()); }

void OidListClose() {
  Hold hold;
  CloseView();
  ClearIndex();
}

BOOL OidListCompact() {
  Hold hold;
  if (!g_view) return FALSE;
  DWORD count = Count();
  for (DWORD i = 0; i < count; ++i) {
    OidRecord* e = Entry(i);
    if (e->wObjType == 0) e->infFile.szFileName[0] = 0;
  }
  IndexSafely(RebuildIndex);
  return TRUE;
}

BOOL OidListReset() {
  Hold hold;
  if (!g_view) return FALSE;
  OidListClose();
  DeleteFileW(g_path);
  return OidListInit();
}

// ---- Entries ----

namespace {

// What a walk knows of a lookup: the attributes a listing just reported for the path, which spare
// asking again for each of the thousands of notes a first walk adds, and the notes of the same folder
// it looks up next.
struct Known {
  DWORD attributes;
  LPCWSTR folder;
  const WIN32_FIND_DATAW* const* ahead;
  size_t aheadCount;
};

// Builds folder + "\" + name; false when no entry could hold it.
bool JoinPath(LPCWSTR folder, const WIN32_FIND_DATAW* findData, WCHAR (&path)[MAX_PATH]) {
  size_t folderLength = wcslen(folder);
  size_t n = 0;
  while (n < MAX_PATH && findData->cFileName[n]) ++n;
  if (folderLength + 1 + n >= MAX_PATH) return false;
  wcscpy(path, folder);
  path[folderLength] = u'\\';
  memcpy(path + folderLength + 1, findData->cFileName, n * sizeof(WCHAR));
  path[folderLength + 1 + n] = 0;
  return true;
}

// How many of the notes ahead will take a new entry: those without one, each folded name once.
DWORD NewEntriesAhead(const Known& k) {
  std::set<std::u16string> seen;
  DWORD adds = 0;
  for (size_t j = 0; j < k.aheadCount; ++j) {
    WCHAR path[MAX_PATH];
    if (k.ahead[j]->dwOID != 0xFFFFFFFF || !JoinPath(k.folder, k.ahead[j], path)) continue;
    if (Lookup(path) < kMaxEntries || !seen.insert(Fold(path)).second) continue;
    ++adds;
  }
  return adds;
}

// The growth that makes room for entry i and for `more` entries after it: whole pages, never beyond
// the largest table. A walk adding a folder of notes grows once rather than once per page, and the
// file ends as page-by-page growth leaves it: the same pages holding the same entries.
DWORD GrowthFor(DWORD i, DWORD more) {
  const DWORD page = PageSize();
  const uint64_t entries = static_cast<uint64_t>(i) + 1 + more;
  uint64_t end = OID_LIST_HEADER_BYTES + static_cast<uint64_t>(OID_RECORD_BYTES) * entries;
  uint64_t want = (end + page - 1) / page * page;
  if (want > MaxTableBytes()) want = MaxTableBytes();
  if (want <= g_viewSize) return page;
  return static_cast<DWORD>(want - g_viewSize);
}

// `known`: null asks the file system for the attributes and grows a page at a time.
CEOID AddEntry(LPCWSTR path, const Known* known) {
  Hold hold;
  if (!g_view || !path) return 0;
  if (wcslen(path) >= MAX_PATH) return 0;  // no such file on the device, and it would not fit an entry
  // Without the index a free slot could not be told and the path's entry not found later.
  if (!IndexSafely(IndexNewEntries)) return 0;
  DWORD count = Count();
  DWORD i = count;
  // A freed slot is taken only once its path is gone, so a stale identifier never names a new file.
  while (!g_free.empty()) {
    DWORD candidate = *g_free.begin();
    g_free.erase(g_free.begin());
    OidRecord* e = Entry(candidate);
    if (candidate < count && e->wObjType == 0 && e->infFile.szFileName[0] == 0) {
      i = candidate;
      break;
    }
  }
  DWORD end = OID_LIST_HEADER_BYTES + OID_RECORD_BYTES * (i + 1);
  if (i >= kMaxEntries) {
    LOG_OIDS(TEXT("Pellora:: ERROR:: Not enough Oid Memory. [%d, %d]\r\n"), static_cast<int>(g_viewSize),
             static_cast<int>(end));
    return 0;
  }
  if (end > g_viewSize) {
    LOG_OIDS(TEXT("Pellora:: Growing Oid List. [%d]\r\n"), static_cast<int>(g_viewSize));
    DWORD more = 0;
    if (known && known->ahead && !IndexSafely([&] { more = NewEntriesAhead(*known); })) more = 0;
    OpenTable(GrowthFor(i, more));
    if (!g_view || end > g_viewSize) {
      LOG_OIDS(TEXT("Pellora:: ERROR:: Not enough Oid Memory. [%d, %d]\r\n"), static_cast<int>(g_viewSize),
               static_cast<int>(end));
      return 0;
    }
    count = Count();
    if (i > count) i = count;
    g_free.erase(i);
  }
  if (i == count) Header()->count = count + 1;
  DWORD attributes = known ? known->attributes : GetFileAttributesW(path);
  OidRecord* e = Entry(i);
  memset(e, 0, sizeof(*e));
  // A path that cannot be asked about counts as a folder, never as a note.
  e->wObjType = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? OBJTYPE_DIRECTORY : OBJTYPE_FILE;
  e->infFile.dwAttributes = attributes;
  wcscpy(e->infFile.szFileName, path);
  // The entry is made; an index that cannot take it is dropped and built again at the next lookup.
  IndexSafely([i] {
    if (i >= g_indexed) {
      for (; g_indexed <= i; ++g_indexed) IndexEntry(g_indexed);
    } else {
      IndexEntry(i);
    }
  });
  CEOID oid = OID_LIST_BASE + i;
  LOG_OIDS(TEXT("Pellora:: OidListUpdateByName Created OID [%08X] %s.\r\n"), oid, path);
  return oid;
}

CEOID UpdateByName(LPCWSTR path, const Known* known) {
  Hold hold;
  if (!g_view || !path) return 0;
  MonitorStart();
  DWORD i = kMaxEntries;
  // Out of memory, the path may have an entry that cannot be found: no identifier rather than a
  // second one.
  if (!IndexSafely([&] { i = Lookup(path); })) return 0;
  if (i < kMaxEntries) {
    ReviveIfNote(i);
    CEOID oid = OID_LIST_BASE + i;
    LOG_OIDS(TEXT("Pellora:: Returning PelloraOID [%08X] %s.\r\n"), oid, path);
    return oid;
  }
  return AddEntry(path, known);
}

}  // namespace

CEOID OidListAdd(LPCWSTR path) { return AddEntry(path, nullptr); }

CEOID OidListUpdateByName(LPCWSTR path) { return UpdateByName(path, nullptr); }

// A note the provider itself moved keeps its identifier: its entry takes the new path.
BOOL OidListRename(CEOID oid, LPCWSTR path) {
  Hold hold;
  if (!g_view || !path || !BelongsToTable(oid)) return FALSE;
  size_t n = wcslen(path);
  DWORD index = oid & 0x7FFF;
  if (n >= MAX_PATH || index >= Count()) return FALSE;
  OidRecord* e = Entry(index);
  if (e->wObjType != OBJTYPE_FILE) return FALSE;
  memset(e->infFile.szFileName, 0, sizeof(e->infFile.szFileName));
  memcpy(e->infFile.szFileName, path, n * sizeof(WCHAR));
  IndexSafely(RebuildIndex);
  LOG_OIDS(TEXT("Pellora:: OidListRename [%08X] %s.\r\n"), oid, path);
  return TRUE;
}

CEOID OidListGetByFindDataAhead(LPCWSTR folder, const WIN32_FIND_DATAW* findData,
                                const WIN32_FIND_DATAW* const* ahead, size_t aheadCount) {
  LOG_OIDS(TEXT("Pellora:: OidListGetByFindData.\r\n"));
  if (!folder || !findData) return 0;
  if (findData->dwOID != 0xFFFFFFFF) return findData->dwOID;
  WCHAR path[MAX_PATH];
  if (!JoinPath(folder, findData, path)) return 0;  // no entry could hold the path
  const Known known = {findData->dwFileAttributes, folder, ahead, ahead ? aheadCount : 0};
  return UpdateByName(path, &known);
}

CEOID OidListGetByFindData(LPCWSTR folder, const WIN32_FIND_DATAW* findData) {
  return OidListGetByFindDataAhead(folder, findData, nullptr, 0);
}

namespace {

BOOL GetInfo(CEOID oid, CEOIDINFO* info, bool asNote) {
  LOG_OIDS(TEXT("Pellora:: OidListGetInfo [%08X].\r\n"), oid);
  if (!info) return FALSE;
  if (CeOidGetInfo(oid, info))
    return !asNote || (info->wObjType == OBJTYPE_FILE && info->infFile.szFileName[MAX_PATH - 1] == 0);
  {
    Hold hold;
    if (g_view) {
      MonitorStart();
      DWORD index = oid & 0x7FFF;
      if (BelongsToTable(oid) && index < Count()) {
        if (asNote && !ReviveIfNote(index)) return FALSE;
        memcpy(info, Entry(index), sizeof(*info));
        info->infFile.szFileName[MAX_PATH - 1] = 0;  // the copy is always a terminated path
        LOG_OIDS(TEXT("Pellora:: OidListGetInfo Returning OID. [%08X] type:%d - %s\r\n"), oid,
                 static_cast<int>(info->wObjType), info->infFile.szFileName);
        return TRUE;
      }
    }
  }
  LOG_OIDS(TEXT("Pellora:: ERROR:: OidListGetInfo couldn't find OID [%08X].\r\n"), oid);
  return FALSE;
}

}  // namespace

BOOL OidListGetInfo(CEOID oid, CEOIDINFO* info) { return GetInfo(oid, info, false); }

BOOL OidListGetNote(CEOID oid, CEOIDINFO* info) { return GetInfo(oid, info, true); }

void OidListUpdate(CEOID oid) {
  Hold hold;
  if (!g_view || !BelongsToTable(oid)) return;
  DWORD index = oid & 0x7FFF;
  if (index >= Count()) return;
  RemovedOidAdd(oid);
  OidRecord* e = Entry(index);
  e->wObjType = 0;  // the path stays until the next compaction, so the identifier is not reused yet
  WCHAR path[MAX_PATH];
  CopyPath(e, path);
  LOG_OIDS(TEXT("Pellora:: OidListUpdate Removed OID. [%08X] type:%d - %s\r\n"), oid, 0, path);
}

// ---- The removal queue ----

BOOL RemovedOidAdd(CEOID oid) {
  Hold hold;
  if (RemovedOidList.count > REMOVED_OID_MAX) RemovedOidList.count = REMOVED_OID_MAX;
  if (RemovedOidList.count == REMOVED_OID_MAX) return FALSE;
  for (DWORD i = 0; i < RemovedOidList.count; ++i)
    if (RemovedOidList.oids[i] == oid) return FALSE;
  RemovedOidList.oids[RemovedOidList.count++] = oid;
  return TRUE;
}
