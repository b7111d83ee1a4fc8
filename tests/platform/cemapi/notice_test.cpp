// The install notice's path through the message store: find the "ActiveSync" store, write a message
// in its Drafts folder, stream the body, submit, and move it into the Inbox.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "fixture.h"

namespace {

// The tests drive the store through its MAPI interfaces, and many then check the outcome
// underneath them by loading records with the cemapi functions. WriteNotice is the shared path: it
// creates, fills and submits a message, then hands back its entry id and an open reference.
// MapiTest cases work on the fixture's session, while the MapiService cases make their own calls
// to the service or its buffer functions. This text is both what gets streamed and what is
// compared later: 46 characters and the terminator, 47 units or 94 bytes.
const char16_t kBody[] = u"Pellora installation has failed.\r\nSecond line.";

// Writes the notice as the provider does; returns the message's entry id.
std::vector<BYTE> WriteNotice(MapiTest* t, IMsgStore* store, IMAPIFolder* drafts, IMessage** out) {
  IMessage* message = nullptr;
  EXPECT_EQ(S_OK, drafts->CreateMessage(nullptr, 0, &message));
  // On a failed create the id is empty and *out stays as the caller set it, so a caller that
  // starts with a null pointer can detect the failure from either one.
  if (!message) return {};
  // Must come before SubmitMessage, which answers MAPI_E_NO_RECIPIENTS for a message nobody is to
  // receive.
  EXPECT_EQ(S_OK, AddInstallRecipient(message));

  // Starts as a non-null junk pointer, so finding null afterwards proves that the call wrote it
  // and reported no problem.
  LPSPropProblemArray problems = reinterpret_cast<LPSPropProblemArray>(1);
  // The time is given as low half, then high half; the Inbox test expects the two joined as
  // 0x01DC000089ABCDEF.
  EXPECT_EQ(S_OK, SetNoticeProps(message, {0x89ABCDEF, 0x01DC0000}, &problems));
  EXPECT_EQ(nullptr, problems);

  IUnknown* unk = nullptr;
  // No interface id is passed, yet the result has to be a stream: it is cast to IStream without a
  // QueryInterface.
  EXPECT_EQ(S_OK, message->OpenProperty(PR_BODY_W, nullptr, 1, 1, &unk));
  if (unk) {
    IStream* stream = reinterpret_cast<IStream*>(unk);
    ULONG written = 0;
    // The count is in bytes and takes in the terminating 0, so 94 bytes go out for 46 visible
    // characters.
    EXPECT_EQ(S_OK, stream->Write(kBody, sizeof(kBody), &written));
    EXPECT_EQ(sizeof(kBody), written);
    // Neither Commit on the stream nor SaveChanges on the message is called, so the tests that
    // load the record rely on Write, this Release and the submit to get the body stored.
    stream->Release();
  }
  // Read before the submit but used after it, so the id has to survive submission unchanged.
  std::vector<BYTE> id = t->EntryIdOf(message);
  EXPECT_EQ(S_OK, message->SubmitMessage(FORCE_SUBMIT));
  *out = message;
  // The caller now owns the one reference to the message and has to release it.
  return id;
}

// Message and folder are released and Drafts is opened afresh before the move, so the move works
// from the saved entry id and not from objects still open.
TEST_F(MapiTest, InstallNoticeEndsInTheActiveSyncInbox) {
  IMsgStore* store = FindStore(u"ActiveSync");
  ASSERT_NE(nullptr, store);
  IMAPIFolder* drafts = OpenFolder(store, PR_CE_IPM_DRAFTS_ENTRYID);
  ASSERT_NE(nullptr, drafts);
  IMessage* message = nullptr;
  std::vector<BYTE> id = WriteNotice(this, store, drafts, &message);
  // Also guards the Release below: when no message could be created the id is empty and the test
  // stops here.
  ASSERT_EQ(16u, id.size());
  message->Release();
  drafts->Release();
  // Submitting alone does not take the message out of Drafts; the explicit move further down does.
  EXPECT_EQ(1u, MessagesIn(u"ActiveSync", cemapi::kDrafts).size());

  IMAPIFolder* inbox = OpenFolder(store, PR_CE_IPM_INBOX_ENTRYID);
  ASSERT_NE(nullptr, inbox);
  drafts = OpenFolder(store, PR_CE_IPM_DRAFTS_ENTRYID);
  // Borrows the bytes of id, which must stay alive and unresized until CopyMessages returns.
  SBinary one = {static_cast<ULONG>(id.size()), id.data()};
  ENTRYLIST list = {1, &one};
  EXPECT_EQ(S_OK, drafts->CopyMessages(&list, nullptr, inbox, 0, nullptr, MESSAGE_MOVE));
  drafts->Release();
  inbox->Release();
  store->Release();

  // An empty Drafts tells a move from a copy, and an empty SMS Inbox shows that the message did
  // not land in the other store.
  EXPECT_TRUE(MessagesIn(u"ActiveSync", cemapi::kDrafts).empty());
  EXPECT_TRUE(MessagesIn(u"SMS", cemapi::kInbox).empty());
  std::vector<int64_t> ids = MessagesIn(u"ActiveSync", cemapi::kInbox);
  ASSERT_EQ(1u, ids.size());
  // Loads the stored record directly, so the checks below do not depend on GetProps being right.
  cemapi::MessageRecord m;
  ASSERT_EQ(S_OK, cemapi::LoadMessage(ids[0], &m));
  EXPECT_TRUE(m.submitted);
  EXPECT_EQ(u"Pellora Installation Failed", cemapi::PropText(*cemapi::FindProp(m.props, PR_SUBJECT_W)));
  EXPECT_EQ(0x21000, cemapi::FindProp(m.props, PR_MSG_STATUS)->i);
  EXPECT_EQ(0x28, cemapi::FindProp(m.props, PR_MESSAGE_FLAGS)->i);
  EXPECT_EQ(1, cemapi::FindProp(m.props, PR_CE_MESSAGE_MARK)->i);
  // High half 0x01DC0000 shifted up by 32 bits, with low half 0x89ABCDEF beneath it; swapped
  // halves would fail here.
  EXPECT_EQ(0x01DC000089ABCDEFll, cemapi::FindProp(m.props, PR_MESSAGE_DELIVERY_TIME)->i);
  // The body holds what was streamed, terminating 0 included, and reads back as the text.
  const cemapi::Prop* body = cemapi::FindProp(m.props, PR_BODY_W);
  ASSERT_NE(nullptr, body);
  // The stored size counts the terminator, 94 bytes, while the text compared on the next line ends
  // before it.
  EXPECT_EQ(sizeof(kBody), body->bytes.size());
  EXPECT_EQ(std::u16string(kBody), cemapi::PropText(*body));
  ASSERT_EQ(1u, m.recipients.size());
  const auto& r = m.recipients[0].props;
  EXPECT_EQ(MAPI_TO, cemapi::FindProp(r, PR_RECIPIENT_TYPE)->i);
  EXPECT_EQ(u"SMTP", cemapi::PropText(*cemapi::FindProp(r, PR_ADDRTYPE_W)));
  EXPECT_EQ(u"", cemapi::PropText(*cemapi::FindProp(r, PR_EMAIL_ADDRESS_W)));
  EXPECT_EQ(u"Tarsil Install", cemapi::PropText(*cemapi::FindProp(r, PR_DISPLAY_NAME_W)));
}

// Keeps the submitted message open and goes through the interfaces alone. The steps depend on
// their order: the subject is read before a stream overwrites it, and the stream's position
// carries over from one check to the next.
TEST_F(MapiTest, MessageReadsBackThroughTheInterface) {
  IMsgStore* store = FindStore(u"ActiveSync");
  ASSERT_NE(nullptr, store);
  IMAPIFolder* drafts = OpenFolder(store, PR_CE_IPM_DRAFTS_ENTRYID);
  ASSERT_NE(nullptr, drafts);
  IMessage* message = nullptr;
  std::vector<BYTE> id = WriteNotice(this, store, drafts, &message);
  ASSERT_NE(nullptr, message);

  // Asked-for values in order; a missing one as PT_ERROR, which makes the call a warning.
  SizedSPropTagArray(3, tags) = {3, {PR_SUBJECT_W, PR_CLIENT_SUBMIT_TIME, PR_PARENT_ENTRYID}};
  ULONG count = 0;
  LPSPropValue props = nullptr;
  ASSERT_EQ(MAPI_W_ERRORS_RETURNED,
            message->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), MAPI_UNICODE, &count, &props));
  ASSERT_EQ(3u, count);
  EXPECT_EQ(std::u16string(u"Pellora Installation Failed"), props[0].Value.lpszW);
  // The missing value keeps its slot and its property id, and only the type half of the tag turns
  // into PT_ERROR, with the reason in Value.err. Submitting did not give the message a submit
  // time.
  EXPECT_EQ(PROP_TAG(PT_ERROR, PROP_ID(PR_CLIENT_SUBMIT_TIME)), props[1].ulPropTag);
  EXPECT_EQ(MAPI_E_NOT_FOUND, props[1].Value.err);
  // The parent is still Drafts after the submit. The bytes are copied into a vector here because
  // the buffer is freed next.
  EXPECT_EQ(EntryIdOf(drafts), std::vector<BYTE>(props[2].Value.bin.lpb, props[2].Value.bin.lpb + props[2].Value.bin.cb));
  // One call frees the array together with the strings and binaries its values point to.
  MAPIFreeBuffer(props);

  // The body stream reads what was written.
  IUnknown* unk = nullptr;
  ASSERT_EQ(S_OK, message->OpenProperty(PR_BODY_W, &IID_IStream, STGM_READ, 0, &unk));
  IStream* stream = reinterpret_cast<IStream*>(unk);
  // Room for 128 bytes against the 94 stored, so the read comes up short, and that still counts as
  // S_OK.
  char16_t back[64] = {};
  ULONG read = 0;
  EXPECT_EQ(S_OK, stream->Read(back, sizeof(back), &read));
  EXPECT_EQ(sizeof(kBody), read);
  EXPECT_EQ(std::u16string(kBody), back);
  EXPECT_EQ((HRESULT)0x80030005L, stream->Write(back, 2, nullptr));  // STG_E_ACCESSDENIED: a read-only stream
  // Its size, a clone that starts where it stands, and a copy of the rest into another stream.
  STATSTG stat;
  // STATFLAG_NONAME leaves the name out, so there is no string to free afterwards.
  ASSERT_EQ(S_OK, stream->Stat(&stat, STATFLAG_NONAME));
  EXPECT_EQ(sizeof(kBody), stat.cbSize.QuadPart);
  LARGE_INTEGER to{};
  // Four bytes are two UTF-16 units, which is why the clone's text is compared with kBody + 2. The
  // seek is needed because the read above left the stream at its end.
  to.QuadPart = 4;
  ASSERT_EQ(S_OK, stream->Seek(to, STREAM_SEEK_SET, nullptr));
  IStream* clone = nullptr;
  ASSERT_EQ(S_OK, stream->Clone(&clone));
  char16_t part[64] = {};
  // The clone has its own position: reading it to the end leaves the first stream at byte 4, where
  // CopyTo starts.
  ASSERT_EQ(S_OK, clone->Read(part, sizeof(part), &read));
  EXPECT_EQ(std::u16string(kBody + 2), part);
  unk = nullptr;
  ASSERT_EQ(S_OK, message->OpenProperty(PR_SUBJECT_W, &IID_IStream, 0, MAPI_MODIFY, &unk));
  IStream* subject = reinterpret_cast<IStream*>(unk);
  // Empties the old subject first, so that only what CopyTo writes is left in it.
  ASSERT_EQ(S_OK, subject->SetSize(ULARGE_INTEGER{}));
  ULARGE_INTEGER all, got, put;
  // Asks for more than any stream holds; the copy has to stop at the end and report 94 - 4 = 90
  // bytes read and written.
  all.QuadPart = ~0ull;
  ASSERT_EQ(S_OK, stream->CopyTo(subject, all, &got, &put));
  EXPECT_EQ(sizeof(kBody) - 4, got.QuadPart);
  EXPECT_EQ(got.QuadPart, put.QuadPart);
  subject->Release();
  clone->Release();
  stream->Release();

  // Identifiers the store computes cannot be set; the rest of the call still happens.
  SPropValue set[2] = {};
  set[0].ulPropTag = PR_ENTRYID;
  set[1].ulPropTag = PR_SUBJECT_W;
  set[1].Value.lpszW = const_cast<LPWSTR>(TEXT("changed"));
  LPSPropProblemArray problems = nullptr;
  // A refused property does not fail the call: the result is S_OK and the refusal is found only in
  // the problem array, so a caller that ignores the array misses it.
  ASSERT_EQ(S_OK, message->SetProps(2, set, &problems));
  ASSERT_NE(nullptr, problems);
  ASSERT_EQ(1u, problems->cProblem);
  // ulIndex is the position in the array passed in, here 0 for PR_ENTRYID. With a single problem
  // listed, the subject at position 1 was accepted.
  EXPECT_EQ(0u, problems->aProblem[0].ulIndex);
  MAPIFreeBuffer(problems);
  EXPECT_EQ(id, EntryIdOf(message));

  // Interfaces' methods the store does not do say so.
  IMAPITable* attachments = nullptr;
  EXPECT_EQ(MAPI_E_NO_SUPPORT, message->GetAttachmentTable(0, &attachments));
  EXPECT_EQ(MAPI_E_NO_SUPPORT, store->Advise(0, nullptr, 0, nullptr, nullptr));
  message->Release();
  drafts->Release();
  store->Release();
}

// The table keeps a cursor: GetRowCount leaves it alone and QueryRows moves it, so the first query
// takes both rows and later ones start past the end.
TEST_F(MapiTest, StoreTableListsBothStoresThenRunsDry) {
  IMAPITable* table = nullptr;
  ASSERT_EQ(S_OK, session->GetMsgStoresTable(MAPI_UNICODE, &table));
  ULONG count = 0;
  ASSERT_EQ(S_OK, table->GetRowCount(0, &count));
  EXPECT_EQ(2u, count);
  LPSRowSet rows = nullptr;
  // The 10 is an upper limit; two rows come back and the call still succeeds.
  ASSERT_EQ(S_OK, table->QueryRows(10, 0, &rows));
  ASSERT_EQ(2u, rows->cRows);
  // Column 1 carries the store's name, and the order is fixed, SMS before ActiveSync.
  EXPECT_EQ(std::u16string(u"SMS"), rows->aRow[0].lpProps[1].Value.lpszW);
  EXPECT_EQ(std::u16string(u"ActiveSync"), rows->aRow[1].lpProps[1].Value.lpszW);
  FreeProws(rows);
  // Asked twice to show that the end is stable. Each time it is S_OK with a real, empty row set,
  // which must be freed too; a reader stops on cRows being 0, not on an error.
  for (int again = 0; again < 2; ++again) {
    rows = nullptr;
    ASSERT_EQ(S_OK, table->QueryRows(1, 0, &rows));
    ASSERT_NE(nullptr, rows);
    EXPECT_EQ(0u, rows->cRows);
    FreeProws(rows);
  }
  // A junk pointer again, to show that the refused call for zero rows clears its output.
  rows = reinterpret_cast<LPSRowSet>(1);
  EXPECT_EQ(MAPI_E_INVALID_PARAMETER, table->QueryRows(0, 0, &rows));
  EXPECT_EQ(nullptr, rows);
  table->Release();
}

// Starts from one well-formed id and spoils a single thing per case, so each error can be traced
// to one cause. The null id is the exception and gets MAPI_E_NO_SUPPORT.
TEST_F(MapiTest, BadEntryIdentifiersAreRefused) {
  IMsgStore* store = FindStore(u"ActiveSync");
  IMsgStore* sms = FindStore(u"SMS");
  ASSERT_NE(nullptr, store);
  ASSERT_NE(nullptr, sms);
  std::vector<BYTE> smsInbox;
  {
    IMAPIFolder* f = OpenFolder(sms, PR_CE_IPM_INBOX_ENTRYID);
    ASSERT_NE(nullptr, f);
    // A copy of the bytes, still usable once the folder is released.
    smsInbox = EntryIdOf(f);
    f->Release();
  }
  std::vector<BYTE> good = cemapi::MakeEntryId(cemapi::kEntryFolder, 1);
  std::vector<BYTE> flagged = good;
  // Byte 0 lies in the four flag bytes that lead an entry id; byte 4, changed below, is the first
  // after them and holds the kind.
  flagged[0] = 1;
  std::vector<BYTE> kind9 = good;
  kind9[4] = 9;
  // An empty id is passed as a null pointer. The "short" case keeps 8 of the 16 bytes, and the two
  // 999 cases are well-formed ids that name nothing, hence MAPI_E_NOT_FOUND.
  struct Case {
    const char* name;
    std::vector<BYTE> id;
    HRESULT expected;
  } cases[] = {
      {"null", {}, MAPI_E_NO_SUPPORT},
      {"short", std::vector<BYTE>(good.begin(), good.begin() + 8), MAPI_E_INVALID_ENTRYID},
      {"flag bytes set", flagged, MAPI_E_INVALID_ENTRYID},
      {"unknown kind", kind9, MAPI_E_INVALID_ENTRYID},
      {"a store", cemapi::MakeEntryId(cemapi::kEntryStore, 1), MAPI_E_INVALID_ENTRYID},
      {"no such folder", cemapi::MakeEntryId(cemapi::kEntryFolder, 999), MAPI_E_NOT_FOUND},
      {"no such message", cemapi::MakeEntryId(cemapi::kEntryMessage, 999), MAPI_E_NOT_FOUND},
      {"another store's folder", smsInbox, MAPI_E_INVALID_ENTRYID},
  };
  for (Case& c : cases) {
    // Both outputs start with recognisable junk: a refused call must clear the object pointer but
    // leave the type as it was.
    ULONG type = 0xAAAA;
    IUnknown* unk = reinterpret_cast<IUnknown*>(0x1234);
    EXPECT_EQ(c.expected, store->OpenEntry(static_cast<ULONG>(c.id.size()),
                                           c.id.empty() ? nullptr : reinterpret_cast<LPENTRYID>(c.id.data()),
                                           nullptr, MAPI_MODIFY, &type, &unk))
        << c.name;
    EXPECT_EQ(nullptr, unk) << c.name;
    EXPECT_EQ(0xAAAAu, type) << c.name;
  }
  IMsgStore* none = reinterpret_cast<IMsgStore*>(0x1234);
  std::vector<BYTE> folder = cemapi::MakeEntryId(cemapi::kEntryFolder, 1);
  // A well-formed id of the wrong kind: a folder's id does not open a store.
  EXPECT_EQ(MAPI_E_INVALID_ENTRYID, session->OpenMsgStore(0, 16, reinterpret_cast<LPENTRYID>(folder.data()), nullptr, 0, &none));
  EXPECT_EQ(nullptr, none);
  sms->Release();
  store->Release();
}

// The source folder matters: the message lies in Drafts but the move is asked of the Outbox, so
// the call returns a warning and both folders stay as they were.
TEST_F(MapiTest, MovingAMessageOfAnotherFolderMovesNothing) {
  IMsgStore* store = FindStore(u"ActiveSync");
  ASSERT_NE(nullptr, store);
  IMAPIFolder* drafts = OpenFolder(store, PR_CE_IPM_DRAFTS_ENTRYID);
  IMAPIFolder* inbox = OpenFolder(store, PR_CE_IPM_INBOX_ENTRYID);
  IMAPIFolder* outbox = OpenFolder(store, PR_IPM_OUTBOX_ENTRYID);
  ASSERT_TRUE(drafts && inbox && outbox);
  IMessage* message = nullptr;
  ASSERT_EQ(S_OK, drafts->CreateMessage(nullptr, 0, &message));
  // No recipient yet: there is nobody to send it to.
  EXPECT_EQ(MAPI_E_NO_RECIPIENTS, message->SubmitMessage(0));
  std::vector<BYTE> id = EntryIdOf(message);
  message->Release();
  SBinary one = {static_cast<ULONG>(id.size()), id.data()};
  ENTRYLIST list = {1, &one};
  EXPECT_EQ(MAPI_W_PARTIAL_COMPLETION, outbox->CopyMessages(&list, nullptr, inbox, 0, nullptr, MESSAGE_MOVE));
  // The message counts as being in Drafts although it was neither submitted nor explicitly saved.
  EXPECT_EQ(1u, MessagesIn(u"ActiveSync", cemapi::kDrafts).size());
  EXPECT_TRUE(MessagesIn(u"ActiveSync", cemapi::kInbox).empty());
  // A copy leaves the original where it was.
  EXPECT_EQ(S_OK, drafts->CopyMessages(&list, nullptr, inbox, 0, nullptr, 0));
  EXPECT_EQ(1u, MessagesIn(u"ActiveSync", cemapi::kDrafts).size());
  EXPECT_EQ(1u, MessagesIn(u"ActiveSync", cemapi::kInbox).size());
  EXPECT_EQ(MAPI_E_INVALID_PARAMETER, drafts->CopyMessages(nullptr, nullptr, inbox, 0, nullptr, MESSAGE_MOVE));
  outbox->Release();
  inbox->Release();
  drafts->Release();
  store->Release();
}

// Uses a plain TEST with its own device, because the service has to be seen before MAPIInitialize
// has run.
TEST(MapiService, LogonNeedsInitialisedService) {
  qtest::TempDevice device;
  IMAPISession* session = reinterpret_cast<IMAPISession*>(0x1234);
  EXPECT_EQ(MAPI_E_NOT_INITIALIZED, MAPILogonEx(0, nullptr, nullptr, 0, &session));
  EXPECT_EQ(nullptr, session);
  // Initialising and uninitialising once brings the service back to the refusing state, so the
  // second logon fails like the first.
  ASSERT_EQ(S_OK, MAPIInitialize(nullptr));
  MAPIUninitialize();
  EXPECT_EQ(MAPI_E_NOT_INITIALIZED, MAPILogonEx(0, nullptr, nullptr, 0, &session));
  // Nothing was made for a logon that failed.
  std::vector<cemapi::StoreRecord> stores;
  // Asks the store layer directly, since there is no session to ask through.
  ASSERT_TRUE(cemapi::ListStores(&stores));
  EXPECT_TRUE(stores.empty());
}

TEST(MapiService, BuffersChainAndFreeTogether) {
  void* parent = nullptr;
  ASSERT_EQ(S_OK, MAPIAllocateBuffer(32, &parent));
  for (int i = 0; i < 5; ++i) {
    void* more = nullptr;
    ASSERT_EQ(S_OK, MAPIAllocateMore(100, parent, &more));
    // Fills all 100 bytes, so a block smaller than requested shows up in a sanitizer build.
    memset(more, 0xAB, 100);
  }
  void* loose = reinterpret_cast<void*>(0x1234);
  int notABuffer[8] = {};
  // Points 16 bytes into a local array, so a look at the memory just before the pointer still
  // stays inside the array.
  EXPECT_EQ(MAPI_E_INVALID_PARAMETER, MAPIAllocateMore(4, notABuffer + 4, &loose));
  EXPECT_EQ(nullptr, loose);
  EXPECT_EQ(0u, MAPIFreeBuffer(parent));  // the sanitizer build shows nothing is left behind
  EXPECT_EQ(0u, MAPIFreeBuffer(nullptr));
}

// The child writes and the parent reads, so the message must reach shared storage and not just the
// writer's memory.
TEST_F(MapiTest, MessageWrittenByAChildProcessIsSeen) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    IMsgStore* store = FindStore(u"ActiveSync");
    IMAPIFolder* drafts = store ? OpenFolder(store, PR_CE_IPM_DRAFTS_ENTRYID) : nullptr;
    IMessage* message = nullptr;
    // The order of the tests keeps a null folder from being used when the store or Drafts did not
    // open.
    bool ok = drafts && !WriteNotice(this, store, drafts, &message).empty() && message;
    // Failed expectations in the child do not reach the parent's results, so they are folded into
    // the exit code. _exit also skips the exit handlers the child inherited from the parent.
    _exit(ok && !::testing::Test::HasFailure() ? 0 : 1);
  }
  int status = 0;
  // Waiting first guarantees that the child has finished writing before the parent looks.
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(0, WEXITSTATUS(status));
  std::vector<int64_t> ids = MessagesIn(u"ActiveSync", cemapi::kDrafts);
  ASSERT_EQ(1u, ids.size());
  cemapi::MessageRecord m;
  ASSERT_EQ(S_OK, cemapi::LoadMessage(ids[0], &m));
  EXPECT_TRUE(m.submitted);
  EXPECT_EQ(std::u16string(kBody), cemapi::PropText(*cemapi::FindProp(m.props, PR_BODY_W)));
}

}  // namespace

namespace {

TEST(MapiService, UnopenableStoreRefusesLogon) {
  qtest::TempDevice device;
  // A directory sits where the database file belongs, so it cannot be opened as a file. It has to
  // be there before the logon.
  ASSERT_EQ(0, mkdir(device.Host("\\.device\\pim.db").c_str(), 0700));
  ASSERT_EQ(S_OK, MAPIInitialize(nullptr));
  IMAPISession* session = reinterpret_cast<IMAPISession*>(0x1234);
  // MAPIInitialize succeeded, so the fault surfaces only at logon, with an error different from
  // the uninitialised case.
  EXPECT_EQ(MAPI_E_LOGON_FAILED, MAPILogonEx(0, nullptr, nullptr, 0, &session));
  EXPECT_EQ(nullptr, session);
  MAPIUninitialize();
}

}  // namespace
