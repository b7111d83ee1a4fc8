// Starting and ending the service and sessions; the session's store table and opening by entry
// identifier.
//
//   Identifiers   the interfaces' IIDs
//   Service       MAPIInitialize, MAPIUninitialize, MAPILogonEx
//   Session       GetMsgStoresTable, OpenMsgStore, OpenEntry, CompareEntryIDs, Logoff
//   Opening       OpenInStore: folders and messages named by entry identifier
#include <atomic>
#include <cstring>
#include <new>

#include "objects.h"
#include "props.h"

// Each identifier differs from the others only in its first 32 bits, so IID_IMAPISession becomes
// {00020300-0000-0000-C000-000000000046}. A const at namespace scope has internal linkage in C++
// by default; the extern "C" gives these external linkage and an unmangled name, so other source
// files can link to them.
#define CEMAPI_IID(name, first) \
  extern "C" const IID name = {first, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}}
CEMAPI_IID(IID_IMAPISession, 0x00020300);
CEMAPI_IID(IID_IMAPITable, 0x00020301);
CEMAPI_IID(IID_IMAPIProp, 0x00020303);
CEMAPI_IID(IID_IMsgStore, 0x00020306);
CEMAPI_IID(IID_IMessage, 0x00020307);
CEMAPI_IID(IID_IMAPIContainer, 0x0002030B);
CEMAPI_IID(IID_IMAPIFolder, 0x0002030C);

namespace cemapi {
namespace {
// Balance of MAPIInitialize calls over MAPIUninitialize calls, shared by all threads of the
// process. MAPILogonEx refuses to log on while it is zero.
std::atomic<int> g_initialised{0};
}

// A null identifier asks for the default interface and always matches. IUnknown and IMAPIProp
// match whatever `have` is, so use this only for objects that carry properties, as stores, folders
// and messages do; a table or session must not be checked with it.
bool InterfaceIs(LPCIID wanted, const IID& have) {
  return !wanted || *wanted == have || *wanted == IID_IUnknown || *wanted == IID_IMAPIProp;
}

// Two identifiers are equal when both the kind and the number parsed from them agree, so folder 5
// and message 5 differ. On an error return *result is left as the caller had it.
HRESULT CompareIds(ULONG cb1, LPENTRYID id1, ULONG cb2, LPENTRYID id2, ULONG* result) {
  if (!result || (cb1 && !id1) || (cb2 && !id2)) return MAPI_E_INVALID_PARAMETER;
  EntryKind k1, k2;
  int64_t v1, v2;
  if (!ParseEntryId(cb1, reinterpret_cast<BYTE*>(id1), &k1, &v1) ||
      !ParseEntryId(cb2, reinterpret_cast<BYTE*>(id2), &k2, &v2))
    return MAPI_E_UNKNOWN_ENTRYID;
  *result = (k1 == k2 && v1 == v2) ? TRUE : FALSE;
  return S_OK;
}

// ---- Session ----

HRESULT STDMETHODCALLTYPE Session::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IMAPISession) return E_NOINTERFACE;
  *ppv = static_cast<IMAPISession*>(this);
  AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Session::GetMsgStoresTable(ULONG flags, LPMAPITABLE* table) {
  if (!table) return MAPI_E_INVALID_PARAMETER;
  *table = nullptr;
  // Set by Logoff. The out pointer is already null here, so a caller that ignores the error finds
  // no stale table.
  if (ended_) return MAPI_E_END_OF_SESSION;
  std::vector<StoreRecord> stores;
  if (!ListStores(&stores)) return MAPI_E_CALL_FAILED;
  std::vector<std::vector<Prop>> rows;
  for (const StoreRecord& s : stores) {
    // The same bytes serve as entry identifier and record key, so a row can be passed straight to
    // OpenMsgStore or OpenEntry.
    std::vector<BYTE> id = MakeEntryId(kEntryStore, s.id);
    rows.push_back({BinaryProp(PR_ENTRYID, id), TextProp(PR_DISPLAY_NAME_W, s.name), BinaryProp(PR_RECORD_KEY, id),
                    IntProp(PR_OBJECT_TYPE, MAPI_STORE)});
  }
  // The nothrow form turns a failed allocation of the object into a MAPI error code instead of an
  // exception crossing the interface.
  Table* t = new (std::nothrow) Table({PR_ENTRYID, PR_DISPLAY_NAME_W, PR_RECORD_KEY, PR_OBJECT_TYPE}, std::move(rows));
  if (!t) return MAPI_E_NOT_ENOUGH_MEMORY;
  *table = t;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Session::OpenMsgStore(ULONG_PTR, ULONG cb, LPENTRYID id, LPCIID iid, ULONG, LPMDB* store) {
  if (!store) return MAPI_E_INVALID_PARAMETER;
  *store = nullptr;
  if (ended_) return MAPI_E_END_OF_SESSION;
  EntryKind kind;
  int64_t storeId;
  // An identifier that parses but names a folder or message is refused as well; only OpenEntry
  // accepts every kind.
  if (!ParseEntryId(cb, reinterpret_cast<BYTE*>(id), &kind, &storeId) || kind != kEntryStore)
    return MAPI_E_INVALID_ENTRYID;
  if (!InterfaceIs(iid, IID_IMsgStore)) return MAPI_E_INTERFACE_NOT_SUPPORTED;
  StoreRecord record;
  HRESULT hr = LoadStore(storeId, &record);
  // S_FALSE is a success code, so FAILED would let it through; it has to be tested by itself to
  // report a missing record.
  if (hr == S_FALSE) return MAPI_E_NOT_FOUND;
  if (FAILED(hr)) return MAPI_E_CALL_FAILED;
  Store* s = new (std::nothrow) Store(std::move(record));
  if (!s) return MAPI_E_NOT_ENOUGH_MEMORY;
  *store = s;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Session::OpenEntry(ULONG cb, LPENTRYID id, LPCIID iid, ULONG flags, ULONG* type,
                                             LPUNKNOWN* unk) {
  if (!unk) return MAPI_E_INVALID_PARAMETER;
  *unk = nullptr;
  if (ended_) return MAPI_E_END_OF_SESSION;
  EntryKind kind;
  int64_t v;
  if (!ParseEntryId(cb, reinterpret_cast<BYTE*>(id), &kind, &v)) return MAPI_E_INVALID_ENTRYID;
  if (kind == kEntryStore) {
    LPMDB store = nullptr;
    // Going through OpenMsgStore applies the same interface and existence checks as a direct call.
    // The type is written only once the open has succeeded.
    HRESULT hr = OpenMsgStore(0, cb, id, iid, flags, &store);
    if (FAILED(hr)) return hr;
    if (type) *type = MAPI_STORE;
    *unk = store;
    return S_OK;
  }
  // A folder or message: its store is found through the folder it lies in.
  int64_t folderId = v;
  // For a message, v is the message's number and not a folder's, so its record is loaded first to
  // learn which folder holds it.
  if (kind == kEntryMessage) {
    MessageRecord m;
    HRESULT hr = LoadMessage(v, &m);
    if (hr == S_FALSE) return MAPI_E_NOT_FOUND;
    if (FAILED(hr)) return MAPI_E_CALL_FAILED;
    folderId = m.folder;
  }
  FolderRecord f;
  HRESULT hr = LoadFolder(folderId, &f);
  if (hr == S_FALSE) return MAPI_E_NOT_FOUND;
  if (FAILED(hr)) return MAPI_E_CALL_FAILED;
  // OpenInStore parses the identifier and loads the records again. Passing the store just found
  // lets its ownership check serve this path and callers that start from a known store alike.
  return OpenInStore(f.store, cb, id, iid, flags, type, unk);
}

HRESULT STDMETHODCALLTYPE Session::CompareEntryIDs(ULONG cb1, LPENTRYID id1, ULONG cb2, LPENTRYID id2, ULONG,
                                                   ULONG* result) {
  return CompareIds(cb1, id1, cb2, id2, result);
}

// Only marks the session. Later calls to GetMsgStoresTable, OpenMsgStore and OpenEntry return
// MAPI_E_END_OF_SESSION, while CompareEntryIDs goes on working and objects already opened are not
// touched.
HRESULT STDMETHODCALLTYPE Session::Logoff(ULONG_PTR, ULONG, ULONG) {
  ended_ = true;
  return S_OK;
}

// ---- Opening ----

HRESULT OpenInStore(int64_t store, ULONG cb, LPENTRYID lpEntryID, LPCIID iid, ULONG, ULONG* type, LPUNKNOWN* unk) {
  if (!unk) return MAPI_E_INVALID_PARAMETER;
  *unk = nullptr;
  // The store has no root folder object of its own: a null identifier names nothing here.
  if (!lpEntryID || cb == 0) return MAPI_E_NO_SUPPORT;
  EntryKind kind;
  int64_t id;
  if (!ParseEntryId(cb, reinterpret_cast<BYTE*>(lpEntryID), &kind, &id) || kind == kEntryStore)
    return MAPI_E_INVALID_ENTRYID;
  if (kind == kEntryFolder) {
    FolderRecord f;
    HRESULT hr = LoadFolder(id, &f);
    if (hr == S_FALSE) return MAPI_E_NOT_FOUND;
    if (FAILED(hr)) return MAPI_E_CALL_FAILED;
    if (f.store != store) return MAPI_E_INVALID_ENTRYID;  // another store's folder
    // Reading *iid is sound because InterfaceIs accepts a null iid, so the second test runs only
    // for a non-null one.
    if (!InterfaceIs(iid, IID_IMAPIFolder) && *iid != IID_IMAPIContainer) return MAPI_E_INTERFACE_NOT_SUPPORTED;
    Folder* folder = new (std::nothrow) Folder(std::move(f));
    if (!folder) return MAPI_E_NOT_ENOUGH_MEMORY;
    if (type) *type = MAPI_FOLDER;
    *unk = static_cast<IMAPIFolder*>(folder);
    return S_OK;
  }
  MessageRecord m;
  HRESULT hr = LoadMessage(id, &m);
  if (hr == S_FALSE) return MAPI_E_NOT_FOUND;
  if (FAILED(hr)) return MAPI_E_CALL_FAILED;
  FolderRecord f;
  // A message record names only its folder, so the store is checked through that folder. A folder
  // that cannot be loaded gives the same answer as one in another store.
  if (LoadFolder(m.folder, &f) != S_OK || f.store != store) return MAPI_E_INVALID_ENTRYID;
  if (!InterfaceIs(iid, IID_IMessage)) return MAPI_E_INTERFACE_NOT_SUPPORTED;
  // The object gets the message's number and store, not the record loaded above; that load served
  // to prove the message exists and to find its folder.
  Message* message = new (std::nothrow) Message(id, store);
  if (!message) return MAPI_E_NOT_ENOUGH_MEMORY;
  if (type) *type = MAPI_MESSAGE;
  *unk = static_cast<IMessage*>(message);
  return S_OK;
}

}  // namespace cemapi

// ---- Service ----

HRESULT MAPIInitialize(LPVOID) {
  ++cemapi::g_initialised;
  return S_OK;
}

void MAPIUninitialize(void) {
  int now = cemapi::g_initialised.load();
  // A failed exchange reloads `now`, so the test for zero is repeated on the current count. With a
  // count of 1 and two threads here, one stores 0 and the other then sees 0 and stops. A plain
  // decrement could reach -1, and the next MAPIInitialize would then only bring it back to 0.
  while (now > 0 && !cemapi::g_initialised.compare_exchange_weak(now, now - 1)) {
  }
}

HRESULT MAPILogonEx(ULONG_PTR, LPTSTR, LPTSTR, FLAGS, LPMAPISESSION* lppSession) {
  if (!lppSession) return MAPI_E_INVALID_PARAMETER;
  *lppSession = nullptr;
  if (cemapi::g_initialised.load() <= 0) return MAPI_E_NOT_INITIALIZED;
  // The device's stores are made the first time anybody logs on.
  if (!cemapi::EnsureStores()) return MAPI_E_LOGON_FAILED;
  cemapi::Session* s = new (std::nothrow) cemapi::Session();
  if (!s) return MAPI_E_NOT_ENOUGH_MEMORY;
  *lppSession = s;
  return S_OK;
}
