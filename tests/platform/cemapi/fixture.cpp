/*
 * Opens a MAPI session for each test and gives the tests helpers to find stores and folders and to
 * fill in a message. FindStore yields a store, OpenFolder takes it to reach a folder, and the free
 * functions then work on a message created there. The store, folder and session helpers go through
 * the MAPI interfaces, while MessagesIn asks the cemapi layer directly. Interfaces handed back are
 * owned by the caller, who releases them before TearDown ends the session.
 */
#include "fixture.h"

void MapiTest::SetUp() {
  ASSERT_EQ(S_OK, MAPIInitialize(nullptr));
  ASSERT_EQ(S_OK, MAPILogonEx(0, nullptr, nullptr, 0, &session));
  ASSERT_NE(nullptr, session);
}

// The session is null when SetUp stopped early, hence the test. Logoff needs the live session, so
// it comes before Release, and MAPI is closed down last.
void MapiTest::TearDown() {
  if (session) {
    EXPECT_EQ(S_OK, session->Logoff(0, 0, 0));
    session->Release();
  }
  MAPIUninitialize();
}

// Returns a reference the caller must release, or null when the name is not in the table. Stores
// that do not match are released on the way.
IMsgStore* MapiTest::FindStore(const char16_t* name) {
  IMAPITable* table = nullptr;
  EXPECT_EQ(S_OK, session->GetMsgStoresTable(MAPI_UNICODE, &table));
  if (!table) return nullptr;
  IMsgStore* found = nullptr;
  for (;;) {
    LPSRowSet rows = nullptr;
    EXPECT_EQ(S_OK, table->QueryRows(1, 0, &rows));
    if (!rows) break;
    // The end of the table is a successful query with zero rows, and that empty row set still has
    // to be freed.
    if (rows->cRows == 0) {
      FreeProws(rows);
      break;
    }
    const SPropValue& first = rows->aRow[0].lpProps[0];
    EXPECT_EQ(PR_ENTRYID, first.ulPropTag);
    IMsgStore* store = nullptr;
    EXPECT_EQ(S_OK, session->OpenMsgStore(0, first.Value.bin.cb, reinterpret_cast<LPENTRYID>(first.Value.bin.lpb),
                                          nullptr, 0, &store));
    // The entry id points into the row's memory, so the rows can be freed only after OpenMsgStore
    // has used it.
    FreeProws(rows);
    if (!store) break;
    SizedSPropTagArray(1, tags) = {1, {PR_DISPLAY_NAME_W}};
    ULONG count = 0;
    LPSPropValue props = nullptr;
    EXPECT_EQ(S_OK, store->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), MAPI_UNICODE, &count, &props));
    // The name lives in the props buffer, so the comparison is finished before that buffer is
    // freed.
    bool match = props && count == 1 && std::u16string(props[0].Value.lpszW) == name;
    MAPIFreeBuffer(props);
    if (match) {
      found = store;
      break;
    }
    store->Release();
  }
  table->Release();
  return found;
}

// Works in two steps: the property gives the folder's entry id, then OpenEntry turns that id into
// an object. The id belongs to props, which is therefore freed after the call.
IMAPIFolder* MapiTest::OpenFolder(IMsgStore* store, ULONG tag) {
  SizedSPropTagArray(1, tags) = {1, {tag}};
  ULONG count = 0;
  LPSPropValue props = nullptr;
  EXPECT_EQ(S_OK, store->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), MAPI_UNICODE, &count, &props));
  if (!props) return nullptr;
  ULONG type = 0;
  IUnknown* unk = nullptr;
  EXPECT_EQ(S_OK, store->OpenEntry(props[0].Value.bin.cb, reinterpret_cast<LPENTRYID>(props[0].Value.bin.lpb),
                                   nullptr, MAPI_MODIFY, &type, &unk));
  MAPIFreeBuffer(props);
  EXPECT_EQ(MAPI_FOLDER, type);
  // Callers on the device take the folder straight from the IUnknown slot, as the provider does.
  return reinterpret_cast<IMAPIFolder*>(unk);
}

std::vector<BYTE> MapiTest::EntryIdOf(IMAPIProp* object) {
  SizedSPropTagArray(1, tags) = {1, {PR_ENTRYID}};
  ULONG count = 0;
  LPSPropValue props = nullptr;
  EXPECT_EQ(S_OK, object->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &props));
  std::vector<BYTE> id;
  // The bytes are copied out, so the result outlives the MAPI buffer. It stays empty if the
  // property could not be read.
  if (props) id.assign(props[0].Value.bin.lpb, props[0].Value.bin.lpb + props[0].Value.bin.cb);
  MAPIFreeBuffer(props);
  return id;
}

std::vector<int64_t> MessagesIn(const char16_t* store, int kind) {
  std::vector<cemapi::StoreRecord> stores;
  EXPECT_TRUE(cemapi::ListStores(&stores));
  for (const auto& s : stores) {
    if (s.name != store) continue;
    std::vector<int64_t> ids;
    EXPECT_TRUE(cemapi::ListMessages(cemapi::FolderOfKind(s.id, kind), &ids));
    return ids;
  }
  // The failure is recorded explicitly because the empty list returned below would otherwise look
  // like an empty folder.
  ADD_FAILURE() << "no such store";
  return {};
}

HRESULT AddInstallRecipient(IMessage* message) {
  SPropValue recipient[4] = {};
  recipient[0].ulPropTag = PR_RECIPIENT_TYPE;
  recipient[0].Value.l = MAPI_TO;
  recipient[1].ulPropTag = PR_ADDRTYPE_W;
  recipient[1].Value.lpszW = const_cast<LPWSTR>(TEXT("SMTP"));
  recipient[2].ulPropTag = PR_EMAIL_ADDRESS_W;
  recipient[2].Value.lpszW = const_cast<LPWSTR>(TEXT(""));
  recipient[3].ulPropTag = PR_DISPLAY_NAME_W;
  recipient[3].Value.lpszW = const_cast<LPWSTR>(TEXT("Tarsil Install"));
  // One address entry with a reserved field of 0 and four properties. It only points at the local
  // array, which lives until ModifyRecipients returns.
  ADRLIST list = {1, {{0, 4, recipient}}};
  return message->ModifyRecipients(MODRECIP_ADD, &list);
}

HRESULT SetNoticeProps(IMessage* message, const FILETIME& delivered, LPSPropProblemArray* problems) {
  SPropValue props[5] = {};
  props[0].ulPropTag = PR_SUBJECT_W;
  props[0].Value.lpszW = const_cast<LPWSTR>(TEXT("Pellora Installation Failed"));
  props[1].ulPropTag = PR_MSG_STATUS;
  props[1].Value.ul = 0x21000;
  props[2].ulPropTag = PR_MESSAGE_FLAGS;
  props[2].Value.ul = 0x28;
  props[3].ulPropTag = PR_CE_MESSAGE_MARK;
  props[3].Value.ul = 1;
  props[4].ulPropTag = PR_MESSAGE_DELIVERY_TIME;
  props[4].Value.ft = delivered;
  // The count must match the array above. The problems pointer is passed on as given, and the
  // listing test passes null.
  return message->SetProps(5, props, problems);
}
