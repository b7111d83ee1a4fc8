// The store's objects: session, table, message store, folder, message and property stream. What a
// declared interface has and this store does not do answers MAPI_E_NO_SUPPORT.
#pragma once
#include <atomic>
#include <vector>

#include "cemapi.h"
#include "msgstore.h"

namespace cemapi {

// The stream results the component runtime's header does not name.
constexpr HRESULT kStgAccessDenied = static_cast<HRESULT>(0x80030005L);
constexpr HRESULT kStgInvalidFunction = static_cast<HRESULT>(0x80030001L);

// Each object starts with refs_ at 1, so whoever creates it owns that reference and gives it up
// with Release, not delete. The count is atomic, so when two threads release the last two
// references only one of them sees 0 and deletes. The result is kept in left because refs_ no
// longer exists after delete this. A class that uses the macro has to declare refs_ itself.
#define CEMAPI_REFCOUNT                                    \
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; } \
  ULONG STDMETHODCALLTYPE Release() override {             \
    ULONG left = --refs_;                                  \
    if (left == 0) delete this;                            \
    return left;                                           \
  }

// The answer comes without touching the output parameters, so a caller must look at the result
// before it reads them. The parameter types are variadic because their commas would otherwise
// split them into separate macro arguments.
#define CEMAPI_NO(name, ...) \
  HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { return MAPI_E_NO_SUPPORT; }

// The IMAPIProp methods every object answers the same way here.
#define CEMAPI_PROP_COMMON                                                                            \
  HRESULT STDMETHODCALLTYPE GetLastError(HRESULT, ULONG, LPMAPIERROR* lpp) override {                 \
    if (lpp) *lpp = nullptr;                                                                          \
    return S_OK;                                                                                      \
  }                                                                                                   \
  CEMAPI_NO(GetPropList, ULONG, LPSPropTagArray*)                                                     \
  CEMAPI_NO(CopyTo, ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG, \
            LPSPropProblemArray*)                                                                     \
  CEMAPI_NO(CopyProps, LPSPropTagArray, ULONG_PTR, LPMAPIPROGRESS, LPCIID, LPVOID, ULONG, LPSPropProblemArray*) \
  CEMAPI_NO(GetNamesFromIDs, LPSPropTagArray*, LPGUID, ULONG, ULONG*, LPMAPINAMEID**)                 \
  CEMAPI_NO(GetIDsFromNames, ULONG, LPMAPINAMEID*, ULONG, LPSPropTagArray*)

// Properties an object computes rather than stores cannot be set.
#define CEMAPI_READ_ONLY_PROPS                                                                     \
  HRESULT STDMETHODCALLTYPE SaveChanges(ULONG) override { return S_OK; }                           \
  CEMAPI_NO(OpenProperty, ULONG, LPCIID, ULONG, ULONG, LPUNKNOWN*)                                 \
  CEMAPI_NO(SetProps, ULONG, LPSPropValue, LPSPropProblemArray*)                                   \
  CEMAPI_NO(DeleteProps, LPSPropTagArray, LPSPropProblemArray*)

// Opens what an entry identifier names inside a store: a folder or a message of that store.
HRESULT OpenInStore(int64_t store, ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
                    ULONG* lpulObjType, LPUNKNOWN* lppUnk);
bool InterfaceIs(LPCIID wanted, const IID& have);  // null asks for the object's own interface

// ---- Table ----
class Table final : public IMAPITable {
 public:
  // The table gets its rows complete and owns them from here on. It is given no folder or store to
  // go back to, only the column tags and the property lists.
  Table(std::vector<ULONG> columns, std::vector<std::vector<Prop>> rows)
      : columns_(std::move(columns)), rows_(std::move(rows)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  CEMAPI_REFCOUNT
  HRESULT STDMETHODCALLTYPE GetLastError(HRESULT, ULONG, LPMAPIERROR* lpp) override {
    // A null here together with S_OK means there is no further error text, so the caller has
    // nothing to free. The output pointer itself may be null.
    if (lpp) *lpp = nullptr;
    return S_OK;
  }
  // No change notifications are given, so a caller that must notice new rows has to ask again by
  // itself.
  CEMAPI_NO(Advise, ULONG, LPMAPIADVISESINK, ULONG*)
  CEMAPI_NO(Unadvise, ULONG)
  HRESULT STDMETHODCALLTYPE GetStatus(ULONG* status, ULONG* type) override;
  HRESULT STDMETHODCALLTYPE SetColumns(LPSPropTagArray tags, ULONG flags) override;
  HRESULT STDMETHODCALLTYPE QueryColumns(ULONG flags, LPSPropTagArray* tags) override;
  HRESULT STDMETHODCALLTYPE GetRowCount(ULONG flags, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE SeekRow(BOOKMARK origin, LONG rows, LONG* sought) override;
  CEMAPI_NO(SeekRowApprox, ULONG, ULONG)
  HRESULT STDMETHODCALLTYPE QueryPosition(ULONG* row, ULONG* num, ULONG* den) override;
  // Searching, filtering and sorting are refused. A caller that wants a subset or another order
  // has to work that out on the rows it reads.
  CEMAPI_NO(FindRow, LPSRestriction, BOOKMARK, ULONG)
  CEMAPI_NO(Restrict, LPSRestriction, ULONG)
  CEMAPI_NO(CreateBookmark, BOOKMARK*)
  CEMAPI_NO(FreeBookmark, BOOKMARK)
  CEMAPI_NO(SortTable, LPSSortOrderSet, ULONG)
  CEMAPI_NO(QuerySortOrder, LPSSortOrderSet*)
  HRESULT STDMETHODCALLTYPE QueryRows(LONG count, ULONG flags, LPSRowSet* rows) override;
  // With no parameter types given, the macro's argument list is empty and this becomes a method
  // without parameters.
  CEMAPI_NO(Abort)
  CEMAPI_NO(ExpandRow, ULONG, LPBYTE, ULONG, ULONG, LPSRowSet*, ULONG*)
  CEMAPI_NO(CollapseRow, ULONG, LPBYTE, ULONG, ULONG*)
  CEMAPI_NO(WaitForCompletion, ULONG, ULONG, ULONG*)
  CEMAPI_NO(GetCollapseState, ULONG, ULONG, LPBYTE, ULONG*, LPBYTE*)
  CEMAPI_NO(SetCollapseState, ULONG, ULONG, LPBYTE, BOOKMARK*)

 private:
  // The destructor is private so that a table can be neither placed on the stack nor deleted from
  // outside; its life ends in Release.
  ~Table() = default;
  std::atomic<ULONG> refs_{1};
  // Property tags, one for each cell. MakeRow in props.cpp answers such a list in order, cell i
  // for columns[i], so the properties in a row need not be stored in column order.
  std::vector<ULONG> columns_;
  // Each row is a loose property list and not a grid of cells. Rows may lack a column: MakeRow
  // then puts a PT_ERROR value in that cell and still makes the row.
  std::vector<std::vector<Prop>> rows_;
  // Index into rows_, starting at the first row. It is unsigned, so a backward move has to be
  // bounded before it is subtracted: 2 minus 3 would wrap to a huge row number.
  size_t cursor_ = 0;
};

// ---- Message store ----
class Store final : public IMsgStore {
 public:
  // The object keeps its own copy of the record as it was loaded, so a later change of the row in
  // the database does not reach record_ by itself.
  explicit Store(StoreRecord record) : record_(std::move(record)) {}
  int64_t id() const { return record_.id; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  // The three macros together give Store its reference count and its fixed answers. SaveChanges
  // succeeds because no change can be pending, while SetProps, DeleteProps and OpenProperty are
  // refused; GetProps is left for the class to declare.
  CEMAPI_REFCOUNT
  CEMAPI_PROP_COMMON
  CEMAPI_READ_ONLY_PROPS
  HRESULT STDMETHODCALLTYPE GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* props) override;
  CEMAPI_NO(Advise, ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG*)
  CEMAPI_NO(Unadvise, ULONG)
  HRESULT STDMETHODCALLTYPE CompareEntryIDs(ULONG cb1, LPENTRYID id1, ULONG cb2, LPENTRYID id2, ULONG flags,
                                            ULONG* result) override;
  HRESULT STDMETHODCALLTYPE OpenEntry(ULONG cb, LPENTRYID id, LPCIID iid, ULONG flags, ULONG* type,
                                      LPUNKNOWN* unk) override {
    // The store id comes from this object and not from the caller, so the identifier is looked up
    // within this store.
    return OpenInStore(record_.id, cb, id, iid, flags, type, unk);
  }
  CEMAPI_NO(SetReceiveFolder, LPWSTR, ULONG, ULONG, LPENTRYID)
  HRESULT STDMETHODCALLTYPE GetReceiveFolder(LPWSTR cls, ULONG flags, ULONG* cb, LPENTRYID* id,
                                             LPWSTR* explicitClass) override;
  CEMAPI_NO(GetReceiveFolderTable, ULONG, LPMAPITABLE*)
  HRESULT STDMETHODCALLTYPE StoreLogoff(ULONG*) override { return S_OK; }
  CEMAPI_NO(AbortSubmit, ULONG, LPENTRYID, ULONG)
  CEMAPI_NO(GetOutgoingQueue, ULONG, LPMAPITABLE*)
  CEMAPI_NO(SetLockState, LPMESSAGE, ULONG)
  CEMAPI_NO(FinishedMsg, ULONG, ULONG, LPENTRYID)
  CEMAPI_NO(NotifyNewMail, void*)

 private:
  ~Store() = default;
  std::atomic<ULONG> refs_{1};
  StoreRecord record_;
};

// ---- Folder ----
class Folder final : public IMAPIFolder {
 public:
  explicit Folder(FolderRecord record) : record_(std::move(record)) {}
  // The reference points into the folder object, so it is valid only as long as the caller holds a
  // reference to the folder. Copy the record if it must outlive that.
  const FolderRecord& record() const { return record_; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  CEMAPI_REFCOUNT
  CEMAPI_PROP_COMMON
  CEMAPI_READ_ONLY_PROPS
  HRESULT STDMETHODCALLTYPE GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* props) override;
  HRESULT STDMETHODCALLTYPE GetContentsTable(ULONG flags, LPMAPITABLE* table) override;
  HRESULT STDMETHODCALLTYPE GetHierarchyTable(ULONG flags, LPMAPITABLE* table) override;
  HRESULT STDMETHODCALLTYPE OpenEntry(ULONG cb, LPENTRYID id, LPCIID iid, ULONG flags, ULONG* type,
                                      LPUNKNOWN* unk) override {
    // This passes the id of the store and not of the folder. The lookup therefore spans the whole
    // store, and a folder can open an item that lies in another folder of the same store.
    return OpenInStore(record_.store, cb, id, iid, flags, type, unk);
  }
  CEMAPI_NO(SetSearchCriteria, LPSRestriction, LPENTRYLIST, ULONG)
  CEMAPI_NO(GetSearchCriteria, ULONG, LPSRestriction*, LPENTRYLIST*, ULONG*)
  HRESULT STDMETHODCALLTYPE CreateMessage(LPCIID iid, ULONG flags, LPMESSAGE* message) override;
  HRESULT STDMETHODCALLTYPE CopyMessages(LPENTRYLIST list, LPCIID iid, LPVOID dest, ULONG_PTR ui,
                                         LPMAPIPROGRESS progress, ULONG flags) override;
  HRESULT STDMETHODCALLTYPE DeleteMessages(LPENTRYLIST list, ULONG_PTR ui, LPMAPIPROGRESS progress,
                                           ULONG flags) override;
  // Folders cannot be made, copied or deleted through this interface, so callers work with the
  // folders that EnsureStores sets up.
  CEMAPI_NO(CreateFolder, ULONG, LPWSTR, LPWSTR, LPCIID, ULONG, LPMAPIFOLDER*)
  CEMAPI_NO(CopyFolder, ULONG, LPENTRYID, LPCIID, LPVOID, LPWSTR, ULONG_PTR, LPMAPIPROGRESS, ULONG)
  CEMAPI_NO(DeleteFolder, ULONG, LPENTRYID, ULONG_PTR, LPMAPIPROGRESS, ULONG)
  CEMAPI_NO(SetReadFlags, LPENTRYLIST, ULONG_PTR, LPMAPIPROGRESS, ULONG)
  CEMAPI_NO(GetMessageStatus, ULONG, LPENTRYID, ULONG, ULONG*)
  CEMAPI_NO(SetMessageStatus, ULONG, LPENTRYID, ULONG, ULONG, ULONG*)
  CEMAPI_NO(SaveContentsSort, LPSSortOrderSet, ULONG)
  CEMAPI_NO(EmptyFolder, ULONG_PTR, LPMAPIPROGRESS, ULONG)

 private:
  ~Folder() = default;
  std::atomic<ULONG> refs_{1};
  FolderRecord record_;
};

// ---- Message ----
// Messages are not transacted: every change is in the store as soon as the call returns.
class Message final : public IMessage {
 public:
  // Only the two ids are held, not a MessageRecord. Two Message objects for the same id therefore
  // share no memory and meet only in the database, and a method that needs properties or
  // recipients has to get them through the calls in msgstore.h.
  Message(int64_t id, int64_t store) : id_(id), store_(store) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  CEMAPI_REFCOUNT
  CEMAPI_PROP_COMMON
  HRESULT STDMETHODCALLTYPE SaveChanges(ULONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count, LPSPropValue* props) override;
  // Message does not use CEMAPI_READ_ONLY_PROPS, because its properties can be changed. It
  // declares SaveChanges, OpenProperty, SetProps and DeleteProps itself, and adding the macro
  // would define them a second time.
  HRESULT STDMETHODCALLTYPE OpenProperty(ULONG tag, LPCIID iid, ULONG options, ULONG flags, LPUNKNOWN* unk) override;
  HRESULT STDMETHODCALLTYPE SetProps(ULONG count, LPSPropValue props, LPSPropProblemArray* problems) override;
  HRESULT STDMETHODCALLTYPE DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) override;
  // Attachments are refused: a MessageRecord has room for properties and recipients only.
  CEMAPI_NO(GetAttachmentTable, ULONG, LPMAPITABLE*)
  CEMAPI_NO(OpenAttach, ULONG, LPCIID, ULONG, LPATTACH*)
  CEMAPI_NO(CreateAttach, LPCIID, ULONG, ULONG*, LPATTACH*)
  CEMAPI_NO(DeleteAttach, ULONG, ULONG_PTR, LPMAPIPROGRESS, ULONG)
  HRESULT STDMETHODCALLTYPE GetRecipientTable(ULONG flags, LPMAPITABLE* table) override;
  // Inside this class the name hides the storage function of the same name in msgstore.h, so a
  // call to that one has to be written cemapi::ModifyRecipients.
  HRESULT STDMETHODCALLTYPE ModifyRecipients(ULONG flags, LPADRLIST mods) override;
  HRESULT STDMETHODCALLTYPE SubmitMessage(ULONG flags) override;
  HRESULT STDMETHODCALLTYPE SetReadFlag(ULONG flags) override;

 private:
  ~Message() = default;
  std::atomic<ULONG> refs_{1};
  int64_t id_;
  // Kept beside the message id because MessageProps needs the store, and a MessageRecord names
  // only its folder.
  int64_t store_;
};

// The stored properties of a message with the ones it computes (identifiers, object type).
std::vector<Prop> MessageProps(const MessageRecord& m, int64_t store);

// ---- Property stream ----
// A text or binary property of a message seen as a stream. Each write is in the store when Write
// returns, so a stream released without Commit loses nothing.
class PropStream final : public IStream {
 public:
  // The stream takes the message's id, not a pointer to a Message, so it does not keep that object
  // alive and does not depend on it. Whether writing is allowed is settled here, once, by whoever
  // opens the stream.
  PropStream(int64_t message, ULONG tag, std::vector<BYTE> data, bool writable)
      : message_(message), tag_(tag), data_(std::move(data)), writable_(writable) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  CEMAPI_REFCOUNT
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override;
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                                   ULARGE_INTEGER* written) override;
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  // Every write is already stored: there is nothing to take back, and no region locking.
  HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Clone(IStream** out) override;

 private:
  ~PropStream() = default;
  // Within PropStream this name hides the class Store; code here that means the class has to write
  // cemapi::Store.
  HRESULT Store();
  std::atomic<ULONG> refs_{1};
  int64_t message_;
  // The full tag with its type, which tells how the bytes in data_ are to be read: the same four
  // bytes are two PT_UNICODE units or four PT_STRING8 characters.
  ULONG tag_;
  // The whole value, held separately by each stream object, in the same form as Prop::bytes, where
  // texts have no terminator.
  std::vector<BYTE> data_;
  // Counts bytes and not characters: in a PT_UNICODE text the third 16-bit unit starts at position
  // 4.
  size_t position_ = 0;
  bool writable_;
};

// ---- Session ----
class Session final : public IMAPISession {
 public:
  // There is no constructor: a new session gets its one reference and its ended_ value of false
  // from the member initialisers below.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  CEMAPI_REFCOUNT
  HRESULT STDMETHODCALLTYPE GetLastError(HRESULT, ULONG, LPMAPIERROR* lpp) override {
    if (lpp) *lpp = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMsgStoresTable(ULONG flags, LPMAPITABLE* table) override;
  HRESULT STDMETHODCALLTYPE OpenMsgStore(ULONG_PTR ui, ULONG cb, LPENTRYID id, LPCIID iid, ULONG flags,
                                         LPMDB* store) override;
  CEMAPI_NO(OpenAddressBook, ULONG_PTR, LPCIID, ULONG, LPADRBOOK*)
  CEMAPI_NO(OpenProfileSection, LPVOID, LPCIID, ULONG, LPPROFSECT*)
  CEMAPI_NO(GetStatusTable, ULONG, LPMAPITABLE*)
  HRESULT STDMETHODCALLTYPE OpenEntry(ULONG cb, LPENTRYID id, LPCIID iid, ULONG flags, ULONG* type,
                                      LPUNKNOWN* unk) override;
  HRESULT STDMETHODCALLTYPE CompareEntryIDs(ULONG cb1, LPENTRYID id1, ULONG cb2, LPENTRYID id2, ULONG flags,
                                            ULONG* result) override;
  CEMAPI_NO(Advise, ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG*)
  CEMAPI_NO(Unadvise, ULONG)
  CEMAPI_NO(MessageOptions, ULONG_PTR, ULONG, LPWSTR, LPMESSAGE)
  CEMAPI_NO(QueryDefaultMessageOpt, LPWSTR, ULONG, ULONG*, LPSPropValue*)
  CEMAPI_NO(EnumAdrTypes, ULONG, ULONG*, LPWSTR**)
  CEMAPI_NO(QueryIdentity, ULONG*, LPENTRYID*)
  HRESULT STDMETHODCALLTYPE Logoff(ULONG_PTR ui, ULONG flags, ULONG reserved) override;
  CEMAPI_NO(SetDefaultStore, ULONG, ULONG, LPENTRYID)
  CEMAPI_NO(AdminServices, ULONG, LPVOID*)
  CEMAPI_NO(ShowForm, ULONG_PTR, LPMDB, LPMAPIFOLDER, LPCIID, ULONG, LPMESSAGE, ULONG, ULONG, ULONG, ULONG, LPWSTR)
  CEMAPI_NO(PrepareForm, LPCIID, LPMESSAGE, ULONG*)

 private:
  ~Session() = default;
  std::atomic<ULONG> refs_{1};
  bool ended_ = false;
};

HRESULT CompareIds(ULONG cb1, LPENTRYID id1, ULONG cb2, LPENTRYID id2, ULONG* result);

}  // namespace cemapi
