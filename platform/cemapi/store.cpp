// The message store and its folders.
//
//   Store     computed properties, entry comparison, the receive folder
//   Folder    properties, contents and hierarchy tables, new messages, copy/move/delete
#include <cstring>
#include <new>

#include "objects.h"
#include "props.h"

namespace cemapi {
namespace {

#define FOLDER_GENERIC 1

std::vector<BYTE> FolderId(int64_t store, int kind) { return MakeEntryId(kEntryFolder, FolderOfKind(store, kind)); }

// Runs op on every message the list names. An identifier that is no message, or a message op does
// not find (S_FALSE), is passed over and makes the result a partial completion; a failure ends it.
template <typename Op>
HRESULT ForEachMessage(const ENTRYLIST* list, Op op) {
  bool partial = false;
  for (ULONG i = 0; i < list->cValues; ++i) {
    EntryKind kind;
    int64_t id;
    if (!ParseEntryId(list->lpbin[i].cb, list->lpbin[i].lpb, &kind, &id) || kind != kEntryMessage) {
      partial = true;
      continue;
    }
    HRESULT hr = op(id);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) partial = true;
  }
  return partial ? MAPI_W_PARTIAL_COMPLETION : S_OK;
}

}  // namespace

// ---- Store ----

HRESULT STDMETHODCALLTYPE Store::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IMAPIProp && riid != IID_IMsgStore) return E_NOINTERFACE;
  *ppv = static_cast<IMsgStore*>(this);
  AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Store::GetProps(LPSPropTagArray tags, ULONG, ULONG* count, LPSPropValue* props) {
  std::vector<BYTE> id = MakeEntryId(kEntryStore, record_.id);
  std::vector<Prop> have = {
      BinaryProp(PR_ENTRYID, id),
      BinaryProp(PR_RECORD_KEY, id),
      BinaryProp(PR_STORE_ENTRYID, id),
      TextProp(PR_DISPLAY_NAME_W, record_.name),
      IntProp(PR_OBJECT_TYPE, MAPI_STORE),
      BinaryProp(PR_IPM_OUTBOX_ENTRYID, FolderId(record_.id, kOutbox)),
      BinaryProp(PR_IPM_SENTMAIL_ENTRYID, FolderId(record_.id, kSentItems)),
      BinaryProp(PR_IPM_WASTEBASKET_ENTRYID, FolderId(record_.id, kDeletedItems)),
      BinaryProp(PR_CE_IPM_DRAFTS_ENTRYID, FolderId(record_.id, kDrafts)),
      BinaryProp(PR_CE_IPM_INBOX_ENTRYID, FolderId(record_.id, kInbox)),
  };
  return MakePropArray(have, tags, count, props);
}

HRESULT STDMETHODCALLTYPE Store::CompareEntryIDs(ULONG cb1, LPENTRYID id1, ULONG cb2, LPENTRYID id2, ULONG,
                                                 ULONG* result) {
  return CompareIds(cb1, id1, cb2, id2, result);
}

// Every message class is received in the Inbox.
HRESULT STDMETHODCALLTYPE Store::GetReceiveFolder(LPWSTR, ULONG, ULONG* cb, LPENTRYID* id, LPWSTR* explicitClass) {
  if (!cb || !id) return MAPI_E_INVALID_PARAMETER;
  *cb = 0;
  *id = nullptr;
  if (explicitClass) *explicitClass = nullptr;
  std::vector<BYTE> inbox = FolderId(record_.id, kInbox);
  void* buf = nullptr;
  if (MAPIAllocateBuffer(static_cast<ULONG>(inbox.size()), &buf) != S_OK) return MAPI_E_NOT_ENOUGH_MEMORY;
  memcpy(buf, inbox.data(), inbox.size());
  *cb = static_cast<ULONG>(inbox.size());
  *id = static_cast<LPENTRYID>(buf);
  return S_OK;
}

// ---- Folder ----

HRESULT STDMETHODCALLTYPE Folder::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IMAPIProp && riid != IID_IMAPIContainer && riid != IID_IMAPIFolder)
    return E_NOINTERFACE;
  *ppv = static_cast<IMAPIFolder*>(this);
  AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE Folder::GetProps(LPSPropTagArray tags, ULONG, ULONG* count, LPSPropValue* props) {
  std::vector<int64_t> messages;
  if (!ListMessages(record_.id, &messages)) return MAPI_E_CALL_FAILED;
  std::vector<BYTE> id = MakeEntryId(kEntryFolder, record_.id);
  std::vector<Prop> have = {
      BinaryProp(PR_ENTRYID, id),
      BinaryProp(PR_RECORD_KEY, id),
      BinaryProp(PR_STORE_ENTRYID, MakeEntryId(kEntryStore, record_.store)),
      TextProp(PR_DISPLAY_NAME_W, record_.name),
      IntProp(PR_OBJECT_TYPE, MAPI_FOLDER),
      IntProp(PR_FOLDER_TYPE, FOLDER_GENERIC),
      IntProp(PR_CONTENT_COUNT, static_cast<int64_t>(messages.size())),
  };
  return MakePropArray(have, tags, count, props);
}

HRESULT STDMETHODCALLTYPE Folder::GetContentsTable(ULONG, LPMAPITABLE* table) {
  if (!table) return MAPI_E_INVALID_PARAMETER;
  *table = nullptr;
  std::vector<int64_t> ids;
  if (!ListMessages(record_.id, &ids)) return MAPI_E_CALL_FAILED;
  std::vector<std::vector<Prop>> rows;
  for (int64_t id : ids) {
    MessageRecord m;
    if (LoadMessage(id, &m) == S_OK) rows.push_back(MessageProps(m, record_.store));
  }
  Table* t = new (std::nothrow) Table(
      {PR_ENTRYID, PR_SUBJECT_W, PR_MESSAGE_FLAGS, PR_MSG_STATUS, PR_MESSAGE_DELIVERY_TIME}, std::move(rows));
  if (!t) return MAPI_E_NOT_ENOUGH_MEMORY;
  *table = t;
  return S_OK;
}

// The standard folders have no folders below them.
HRESULT STDMETHODCALLTYPE Folder::GetHierarchyTable(ULONG, LPMAPITABLE* table) {
  if (!table) return MAPI_E_INVALID_PARAMETER;
  *table = new (std::nothrow) Table({PR_ENTRYID, PR_DISPLAY_NAME_W}, {});
  return *table ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
}

HRESULT STDMETHODCALLTYPE Folder::CreateMessage(LPCIID iid, ULONG, LPMESSAGE* message) {
  if (!message) return MAPI_E_INVALID_PARAMETER;
  *message = nullptr;
  if (!InterfaceIs(iid, IID_IMessage)) return MAPI_E_INTERFACE_NOT_SUPPORTED;
  int64_t id = 0;
  HRESULT hr = cemapi::CreateMessage(record_.id, &id);
  if (FAILED(hr)) return hr;
  Message* m = new (std::nothrow) Message(id, record_.store);
  if (!m) {
    DeleteMessage(id, record_.id);
    return MAPI_E_NOT_ENOUGH_MEMORY;
  }
  *message = m;
  return S_OK;
}

// Messages of this folder named in the list go to `dest` (any folder of the device's stores). An
// identifier that is not a message of this folder is passed over and reported as a partial result.
HRESULT STDMETHODCALLTYPE Folder::CopyMessages(LPENTRYLIST list, LPCIID iid, LPVOID dest, ULONG_PTR, LPMAPIPROGRESS,
                                               ULONG flags) {
  if (!list || !dest || (list->cValues && !list->lpbin)) return MAPI_E_INVALID_PARAMETER;
  if (iid && *iid != IID_IMAPIFolder && *iid != IID_IMAPIContainer && *iid != IID_IUnknown)
    return MAPI_E_INTERFACE_NOT_SUPPORTED;
  // Only folders of this message store service can be a destination.
  Folder* to = dynamic_cast<Folder*>(static_cast<IMAPIFolder*>(dest));
  if (!to) return MAPI_E_INVALID_PARAMETER;
  return ForEachMessage(list, [&](int64_t id) {
    return (flags & MESSAGE_MOVE) ? MoveMessage(id, record_.id, to->record().id)
                                  : CopyMessage(id, record_.id, to->record().id, nullptr);
  });
}

HRESULT STDMETHODCALLTYPE Folder::DeleteMessages(LPENTRYLIST list, ULONG_PTR, LPMAPIPROGRESS, ULONG) {
  if (!list || (list->cValues && !list->lpbin)) return MAPI_E_INVALID_PARAMETER;
  return ForEachMessage(list, [&](int64_t id) { return DeleteMessage(id, record_.id); });
}

}  // namespace cemapi
