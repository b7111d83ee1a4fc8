// The walk of My Documents and the host's three questions: GetObjTypeInfo, FindObjects, ObjectNotify.
#include <string.h>

#include <atomic>
#include <set>
#include <thread>

#include "fixture.h"

namespace {

using synctest::Attributes;
using synctest::DocPath;
using synctest::LogCount;
using synctest::MakeNote;
using synctest::Settings;

// Builds notes on a temporary device, puts the host's questions to the provider by hand and
// compares the identifiers, counts, flags and trace lines that come back with the files on disk. A
// test makes its notes, opens the session with Init, and then uses IdOf to learn which identifier
// stands for a path. Find runs a whole FindObjects exchange, and Notify reuses the same helpers
// for ObjectNotify. The provider's globals are shared with its monitor thread, so tests empty the
// removal queue just before they fill or compare it.
class Enumerate : public synctest::ProviderTest {
 protected:
  // The lookup also creates: a path without an entry gets the next identifier even when no file
  // exists there. Calling it therefore changes the table.
  CEOID IdOf(const std::u16string& relative) { return OidListUpdateByName(DocPath(relative).c_str()); }

  struct Found {
    HRESULT hr;
    // Unchanged notes come first, then the changed part, in which queued removals stand before
    // changed notes. Empty when FindObjects returned no array.
    std::vector<UINT> ids;
    UINT unchanged, changed;
  };
  // One FindObjects call and its clean-up call, as the host makes them.
  Found Find() {
    FINDOBJINFO info = {};
    wcscpy(info.szObjType, TEXT("Ink"));
    Found f{};
    f.hr = FindObjects(&info);
    f.unchanged = info.cUnChg;
    f.changed = info.cChg;
    // Both groups lie back to back in one array, so 2 unchanged and 2 changed give four
    // identifiers with the changed part from index 2. They are copied here because the array
    // belongs to the provider and must not be read after the clean-up call.
    if (info.poid) f.ids.assign(info.poid, info.poid + info.cUnChg + info.cChg);
    // The same structure goes in again, since it carries what the first call left in lpvUser. This
    // flag turns the call into the clean-up, which has to leave that pointer null.
    info.uFlags = FO_DONE_ONE_VOL;
    EXPECT_EQ(FindObjects(&info), S_OK);
    EXPECT_EQ(info.lpvUser, nullptr);
    return f;
  }
};

// The switches are written straight into ProviderSettings, so no session is needed. The rows pin
// the rule: the last extension decides, without regard to case, its own switch must be on, and
// something must stand before the dot. So a.b.Txt passes with txt on, while .wav fails with every
// switch on.
TEST_F(Enumerate, NamesThatCountAsNotes) {
  struct Row {
    const char16_t* name;
    BOOL pwi, txt, wav;
    BOOL expected;
  } rows[] = {
      {u"a.pwi", 1, 0, 0, TRUE},      {u"NOTE.PWI", 1, 0, 0, TRUE},  {u"a.pwi", 0, 1, 1, FALSE},
      {u".wav", 1, 1, 1, FALSE},      {u"x.wav", 0, 0, 1, TRUE},     {u"b.txt", 1, 0, 1, FALSE},
      {u"b.txt", 0, 1, 0, TRUE},      {u"c.doc", 1, 1, 1, FALSE},    {u"a.pwix", 1, 1, 1, FALSE},
      {u"apwi", 1, 1, 1, FALSE},      {u"a_pwi", 1, 1, 1, FALSE},    {u"a.b.Txt", 0, 1, 0, TRUE},
      {u"", 1, 1, 1, FALSE},
  };
  for (const Row& row : rows) {
    ProviderSettings.PwiSync = row.pwi;
    ProviderSettings.TxtSync = row.txt;
    ProviderSettings.WavSync = row.wav;
    EXPECT_EQ(IsSyncedName(reinterpret_cast<LPCWSTR>(row.name)), row.expected)
        << qrt::ToUtf8(row.name) << " pwi " << row.pwi << " txt " << row.txt << " wav " << row.wav;
  }
  // A null name is answered like a name that is no note.
  EXPECT_FALSE(IsSyncedName(nullptr));
}

// The object's description is made by hand, so none of these files has to exist. Type, path and
// the Templates setting decide, and the name rule still applies: a.doc is refused even with
// Templates on.
TEST_F(Enumerate, SyncedObjectsLieUnderMyDocumentsOutsideTemplates) {
  ASSERT_TRUE(Init());
  struct Row {
    WORD type;
    const char16_t* path;
    BOOL templates;
    BOOL expected;
  } rows[] = {
      {1, u"\\My Documents\\a.pwi", 0, TRUE},
      {2, u"\\My Documents\\a.pwi", 0, FALSE},
      {1, u"\\my documents\\a.pwi", 0, FALSE},  // the prefix is compared exactly
      {1, u"\\Windows\\a.pwi", 0, FALSE},
      {1, u"\\My Documents\\Templates\\t.pwi", 0, FALSE},
      {1, u"\\My Documents\\Templates\\t.pwi", 1, TRUE},
      {1, u"\\My Documents\\a.doc", 1, FALSE},
  };
  for (const Row& row : rows) {
    CEOIDINFO info = {};
    info.wObjType = row.type;
    wcscpy(info.infFile.szFileName, reinterpret_cast<LPCWSTR>(row.path));
    // Set after Init, so the function has to look at the current value: the same t.pwi path is
    // refused with 0 and accepted with 1.
    ProviderSettings.Templates = row.templates;
    EXPECT_EQ(IsSyncedObject(&info), row.expected) << qrt::ToUtf8(row.path);
  }
}

// The archive attribute separates the groups: it is cleared on a.pwi and set on b.pwi. It is set
// on c.doc too, but that name is no note, so the file appears in neither count.
TEST_F(Enumerate, TwoNotesOneChanged) {
  MakeNote(u"a.pwi", "aaaa", false);
  MakeNote(u"b.pwi", "bb", true);
  MakeNote(u"c.doc", "not a note");
  ASSERT_TRUE(Init());
  Found f = Find();
  EXPECT_EQ(f.hr, S_OK);
  EXPECT_EQ(f.unchanged, 1u);
  EXPECT_EQ(f.changed, 1u);
  EXPECT_EQ(f.ids, (std::vector<UINT>{IdOf(u"a.pwi"), IdOf(u"b.pwi")}));
}

TEST_F(Enumerate, QueuedRemovalsGoBetweenTheGroupsNewestFirst) {
  MakeNote(u"c.wav", "c", true);
  ASSERT_TRUE(Init());
  CEOID changed = IdOf(u"c.wav");
  RemovedOidList.count = 0;  // whatever the monitor saw so far
  ASSERT_TRUE(RemovedOidAdd(0x8100));
  ASSERT_TRUE(RemovedOidAdd(0x8200));
  Found f = Find();
  EXPECT_EQ(f.unchanged, 0u);
  // Two removals and one changed note. Removals are part of the changed count although their notes
  // no longer exist.
  EXPECT_EQ(f.changed, 3u);
  EXPECT_EQ(f.ids, (std::vector<UINT>{0x8200, 0x8100, changed}));
  // Handing the removals over empties the queue, or the next FindObjects would report them again.
  EXPECT_EQ(RemovedOidList.count, 0u);
}

// Traced through the layout, u1 and u2 take slots 0 and 1, the removal 0x8300 slot 2 and c1 slot
// 3. The template note is changed as well but left out while Templates is off.
TEST_F(Enumerate, FullLayoutAndTrace) {
  MakeNote(u"u1.pwi", "1", false);
  MakeNote(u"Deep\\er\\u2.pwi", "22", false);
  MakeNote(u"Deep\\c1.pwi", "333", true);
  MakeNote(u"Templates\\t.pwi", "4444", true);
  Settings s;
  s.Full = 1;
  ASSERT_TRUE(Init(s));
  RemovedOidList.count = 0;
  ASSERT_TRUE(RemovedOidAdd(0x8300));
  // Cleared after Init, so the counts below cover this one exchange and not the start of the
  // session.
  synctest::ClearLog();
  Found f = Find();
  EXPECT_EQ(f.unchanged, 2u);
  EXPECT_EQ(f.changed, 2u);
  ASSERT_EQ(f.ids.size(), 4u);
  // Compared as a set, because the order in which the walk meets the two notes is not part of the
  // rule.
  EXPECT_EQ(std::set<UINT>(f.ids.begin(), f.ids.begin() + 2),
            (std::set<UINT>{IdOf(u"u1.pwi"), IdOf(u"Deep\\er\\u2.pwi")}));
  EXPECT_EQ(f.ids[2], 0x8300u);
  EXPECT_EQ(f.ids[3], IdOf(u"Deep\\c1.pwi"));
  // The question and its clean-up are both calls of FindObjects, hence two entries.
  EXPECT_EQ(LogCount(u"Pellora:: Entering FindObjects.\r\n"), 2);
  // The trace counts changed notes alone, so it says 1 where cChg, with the removal, is 2.
  EXPECT_EQ(LogCount(u"Pellora:: FindObjects Success (Changed:1 Unchanged:2).\r\n"), 1);
  EXPECT_EQ(LogCount(u"Pellora:: FindObjects Cleanup\r\n"), 1);
  // Counting walk and filling walk, each entering every folder: My Documents, Deep, Deep\er, Templates.
  EXPECT_EQ(LogCount(u"Pellora:: GetFolderObjectInfo Enter.\r\n"), 8);
  EXPECT_EQ(LogCount(u"Pellora:: GetFolderObjectInfo Exit.\r\n"), 8);
  // One line per walk. The prefix ends inside the identifier's leading zeros, since its last
  // digits depend on the order in which entries were made.
  EXPECT_EQ(synctest::LogLinesStartingWith(u"Pellora:: Found Changed Object 1 (c1.pwi). [Oid: 0000").size(), 2u);

  // No new Init is needed for the switch to count. The removal went out with the first exchange,
  // so the two changed objects are now c1.pwi and t.pwi.
  ProviderSettings.Templates = TRUE;
  f = Find();
  EXPECT_EQ(f.unchanged, 2u);
  EXPECT_EQ(f.changed, 2u) << "the template note counts once Templates is on";
}

TEST_F(Enumerate, NothingToReport) {
  ASSERT_TRUE(Init());
  RemovedOidList.count = 0;
  FINDOBJINFO info = {};
  wcscpy(info.szObjType, TEXT("Ink"));
  // A bad pointer and false counts go in, so the null and the zeros checked below must have been
  // written by FindObjects itself.
  info.poid = reinterpret_cast<UINT*>(0x1);
  info.cChg = info.cUnChg = 7;
  EXPECT_EQ(FindObjects(&info), S_OK);
  EXPECT_EQ(info.poid, nullptr);
  EXPECT_EQ(info.lpvUser, nullptr);
  EXPECT_EQ(info.cChg, 0u);
  EXPECT_EQ(info.cUnChg, 0u);
}

TEST_F(Enumerate, FindObjectsRefusals) {
  ASSERT_TRUE(Init());
  EXPECT_EQ(FindObjects(nullptr), E_INVALIDARG);
  EXPECT_EQ(LogCount(u"Pellora:: ERROR:: FindObjects NULL data.\r\n"), 1);
  FINDOBJINFO info = {};
  // Begins with the store's name but is longer, so a comparison of the first three letters would
  // wrongly accept it.
  wcscpy(info.szObjType, TEXT("Inkling"));
  EXPECT_EQ(FindObjects(&info), E_UNEXPECTED);
  EXPECT_EQ(LogCount(u"Pellora:: Unexpected Store (Inkling) FindObjects.\r\n"), 1);
  for (WCHAR& c : info.szObjType) c = u'x';  // no terminator anywhere in the field
  // The comparison has to stop at the end of the field and answer as for a foreign store.
  EXPECT_EQ(FindObjects(&info), E_UNEXPECTED);
}

TEST_F(Enumerate, OutOfMemoryKeepsTheQueuedRemovals) {
  MakeNote(u"a.pwi");
  ASSERT_TRUE(Init());
  // Gives the note its table entry before the allocation fault is armed.
  IdOf(u"a.pwi");
  RemovedOidList.count = 0;
  ASSERT_TRUE(RemovedOidAdd(0x8123));
  // The first allocation from here on fails. A note and a removal are waiting, so FindObjects
  // needs an array for them.
  qrt::FailNth(qrt::Fault::Alloc, 1, ERROR_NOT_ENOUGH_MEMORY);
  FINDOBJINFO info = {};
  wcscpy(info.szObjType, TEXT("Ink"));
  HRESULT hr = FindObjects(&info);
  qrt::ClearFaults();
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_EQ(LogCount(u"Pellora:: ERROR:: Out of memory in FindObjects.\r\n"), 1);
  // The queue may be emptied only when its entries have been handed over. If 0x8123 were dropped
  // here, a later FindObjects could not report that removal.
  EXPECT_EQ(RemovedOidList.count, 1u);
  EXPECT_EQ(RemovedOidList.oids[0], 0x8123u);
}

// The second walk may find more notes than the first: it stores what fits and no more.
TEST_F(Enumerate, FillingWalkNeverStoresBeyondItsRoom) {
  MakeNote(u"u1.pwi", "1", false);
  MakeNote(u"u2.pwi", "1", false);
  MakeNote(u"c1.pwi", "1", true);
  MakeNote(u"c2.pwi", "1", true);
  ASSERT_TRUE(Init());
  // From no room up to the four notes that exist. With room 3 the totals still count 2 and 2, but
  // just three identifiers are stored.
  for (DWORD room = 0; room <= 4; ++room) {
    // One guard element on each side: for room 3 the vector has five, items starts at index 1, and
    // indexes 0 and 4 must keep their value.
    std::vector<UINT> items(room + 2, 0xDEADBEEF);
    FolderTotals totals = {};
    totals.items = items.data() + 1;
    GetFolderObjectInfo(GetMyDocumentsPath(), &totals, room);
    SCOPED_TRACE(room);
    // Counting goes on after the array is full, so the totals do not depend on the room.
    EXPECT_EQ(totals.changed, 2u);
    EXPECT_EQ(totals.unchanged, 2u);
    EXPECT_EQ(totals.storedChanged + totals.storedUnchanged, room);
    EXPECT_EQ(items.front(), 0xDEADBEEF);
    EXPECT_EQ(items.back(), 0xDEADBEEF);
    for (DWORD k = 0; k < room; ++k) EXPECT_GE(totals.items[k], 0x8000u) << k;
  }
}

// Notes removed and added while FindObjects walks: the counts always match what was stored, every
// note slot holds a note's identifier, and nothing is written outside the array (sanitizer build).
TEST_F(Enumerate, NotesChangingDuringTheWalks) {
  for (int i = 0; i < 20; ++i) MakeNote(qrt::FromUtf8("n" + std::to_string(i) + ".pwi"), "x", false);
  ASSERT_TRUE(Init());
  std::atomic<bool> stop{false};
  // Stops and joins the thread on every way out of the test, including an ASSERT that returns
  // early. Destroying a std::thread that is still joinable would end the process.
  struct Joiner {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Joiner() {
      stop = true;
      if (thread.joinable()) thread.join();
    }
  };
  // Declared before joiner but started after it. Locals are destroyed in reverse order, so the
  // join happens while the thread object and the stop flag still exist.
  std::thread churn;
  Joiner joiner{stop, churn};
  churn = std::thread([&] {
    // Writing a note again sets its archive attribute for a moment before MakeNote clears it. A
    // walk may catch it as changed, so the loop below expects no fixed counts.
    for (int round = 0; !stop; ++round) {
      std::u16string name = qrt::FromUtf8("n" + std::to_string(round % 20) + ".pwi");
      if (round % 2)
        synctest::RemoveNote(name);
      else
        MakeNote(name, "x", false);
    }
  });
  for (int k = 0; k < 60; ++k) {
    Found f = Find();
    ASSERT_EQ(f.hr, S_OK);
    // The identifiers were copied by these same counts, so a difference means that counts came
    // back without an array.
    ASSERT_EQ(f.ids.size(), f.unchanged + f.changed);
    // The changed part is not looked up, since it may open with removals whose entries name no
    // file.
    for (UINT i = 0; i < f.unchanged; ++i) {
      CEOIDINFO info;
      ASSERT_TRUE(OidListGetInfo(f.ids[i], &info)) << "slot " << i;
      // The folder with its two separators is 14 characters, and the fifteenth is the n that
      // begins each note's name.
      EXPECT_EQ(std::u16string(info.infFile.szFileName).substr(0, 15), u"\\My Documents\\n");
    }
  }
}

TEST_F(Enumerate, ObjectTypeInfo) {
  MakeNote(u"a.pwi", "12345", false);
  MakeNote(u"Sub\\b.wav", "123", true);
  ASSERT_TRUE(Init());
  OBJTYPEINFO info = {};
  info.cbStruct = sizeof(info);
  wcscpy(info.szObjType, TEXT("Ink"));
  ASSERT_TRUE(GetObjTypeInfo(&info));
  EXPECT_EQ(info.cObjects, 2u);
  // 5 bytes in the folder itself and 3 in Sub, so notes in subfolders are added in.
  EXPECT_EQ(info.cbAllObj, 8u);
  EXPECT_EQ(std::u16string(info.szName), u"\\My Documents");
  WIN32_FIND_DATAW a, b;
  HANDLE h = FindFirstFileW(DocPath(u"a.pwi").c_str(), &a);
  FindClose(h);
  h = FindFirstFileW(DocPath(u"Sub\\b.wav").c_str(), &b);
  FindClose(h);
  // The type is as new as its newest note. The two files are written moments apart, so the later
  // time is worked out rather than assumed.
  const FILETIME& latest = CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) < 0 ? b.ftLastWriteTime
                                                                                          : a.ftLastWriteTime;
  EXPECT_EQ(CompareFileTime(&info.ftLastModified, &latest), 0);

  // A name of its own makes this a question about one named object. That succeeds but reports no
  // objects, and the 9 set below shows that the zero is written by the call.
  OBJTYPEINFO named = info;
  wcscpy(named.szName, TEXT("Other"));
  named.cObjects = 9;
  EXPECT_TRUE(GetObjTypeInfo(&named));
  EXPECT_EQ(named.cObjects, 0u);
  EXPECT_EQ(LogCount(u"Pellora:: ERROR:: GetObjTypeInfo on named Object.\r\n"), 1);

  // Each refusal starts from a structure that was just accepted and spoils one thing. The store
  // name is compared with case, unlike the extensions of notes. With the null pointer this makes
  // three trace lines.
  OBJTYPEINFO bad = info;
  bad.cbStruct = 100;
  EXPECT_FALSE(GetObjTypeInfo(&bad));
  bad = info;
  wcscpy(bad.szObjType, TEXT("ink"));
  EXPECT_FALSE(GetObjTypeInfo(&bad));
  EXPECT_FALSE(GetObjTypeInfo(nullptr));
  EXPECT_EQ(LogCount(u"Pellora:: ERROR:: GetObjTypeInfo invalid data.\r\n"), 3);
}

TEST_F(Enumerate, ObjectTypeInfoWithoutNotesResetsTheTable) {
  ASSERT_TRUE(Init());
  // No file has either name, yet the lookups take the table's first two entries.
  ASSERT_EQ(IdOf(u"gone.pwi"), 0x8000u);
  ASSERT_EQ(IdOf(u"gone2.pwi"), 0x8001u);
  OBJTYPEINFO info = {};
  info.cbStruct = sizeof(info);
  wcscpy(info.szObjType, TEXT("Ink"));
  EnterCriticalSection(&OidListLock);
  // A removal left in the queue would give the type a current time instead of the zero checked
  // below.
  RemovedOidList.count = 0;
  LeaveCriticalSection(&OidListLock);
  ASSERT_TRUE(GetObjTypeInfo(&info));
  EXPECT_EQ(info.cObjects, 0u);
  EXPECT_EQ(info.ftLastModified.dwLowDateTime | info.ftLastModified.dwHighDateTime, 0u);
  // This path had 0x8001 before the call. Identifiers obtained before such a reset therefore no
  // longer stand for the same paths.
  EXPECT_EQ(IdOf(u"gone2.pwi"), 0x8000u) << "the table starts again from its first entry";

  // Removals queued: the type counts as changed now.
  ASSERT_TRUE(RemovedOidAdd(0x8005));
  SYSTEMTIME st;
  // Clock readings on both sides of the call bound the time it may report.
  GetSystemTime(&st);
  FILETIME before;
  SystemTimeToFileTime(&st, &before);
  info.szName[0] = 0;  // the call before filled it in
  ASSERT_TRUE(GetObjTypeInfo(&info));
  GetSystemTime(&st);
  FILETIME after;
  SystemTimeToFileTime(&st, &after);
  EXPECT_GE(CompareFileTime(&info.ftLastModified, &before), 0);
  EXPECT_LE(CompareFileTime(&info.ftLastModified, &after), 0);
}

// ---- ObjectNotify ----

class Notify : public Enumerate {
 protected:
  // Zeroed first, so counts, poid and oidInfo hold nothing the provider did not write. The size
  // has to be right, as a wrong one is refused.
  OBJNOTIFY Make(UINT flags, CEOID oid) {
    OBJNOTIFY n;
    memset(&n, 0, sizeof(n));
    n.cbStruct = sizeof(n);
    wcscpy(n.szObjType, TEXT("Ink"));
    n.uFlags = flags;
    n.oidObject = oid;
    return n;
  }
};

// A bare ONF_FILE asks for a note's status, and the archive attribute decides between cOidChg and
// cOidDel. A deletion of a note that is still in the table succeeds with both counts 0, while an
// unknown identifier is counted as the host's flags describe it.
TEST_F(Notify, Cases) {
  MakeNote(u"changed.pwi", "c", true);
  MakeNote(u"plain.pwi", "p", false);
  MakeNote(u"paper.doc", "d", true);
  ASSERT_TRUE(Init());
  const CEOID changed = IdOf(u"changed.pwi"), plain = IdOf(u"plain.pwi"), doc = IdOf(u"paper.doc");
  struct Row {
    const char* name;
    UINT flags;
    CEOID oid;
    BOOL result;
    UINT chg, del;
    bool poidSet;
  } rows[] = {
      {"record of a database", ONF_RECORD | ONF_CHANGED, changed, FALSE, 0, 0, false},
      {"database", ONF_DATABASE, changed, FALSE, 0, 0, false},
      {"changed note", ONF_FILE | ONF_CHANGED, changed, TRUE, 1, 0, true},
      {"status of a note without archive", ONF_FILE, plain, TRUE, 0, 1, true},
      {"status of a changed note", ONF_FILE, changed, TRUE, 1, 0, true},
      {"not a note", ONF_FILE | ONF_CHANGED, doc, FALSE, 0, 0, false},
      {"no file flag", ONF_CHANGED, changed, FALSE, 0, 0, false},
      {"deleted, still in the table", ONF_FILE | ONF_DELETED, plain, TRUE, 0, 0, true},
      {"deleted, known to nobody", ONF_FILE | ONF_DELETED, 0x00012345, TRUE, 0, 1, true},
      {"changed, known to nobody", ONF_FILE | ONF_CHANGED, 0x00012345, TRUE, 1, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OBJNOTIFY n = Make(row.flags, row.oid);
    EXPECT_EQ(ObjectNotify(&n), row.result);
    EXPECT_EQ(n.cOidChg, row.chg);
    EXPECT_EQ(n.cOidDel, row.del);
    // The answer is a list of one that points into the caller's own structure. It is valid only as
    // long as n is, and a copy of n would still point to the original.
    EXPECT_EQ(n.poid, row.poidSet ? &n.oidObject : nullptr);
    EXPECT_EQ(n.uFlags & ONF_CALL_BACK, 0u);
  }
  OBJNOTIFY n = Make(ONF_FILE | ONF_CHANGED, changed);
  // An odd size cannot be that of this structure, so the request is refused although its flags and
  // identifier were accepted in the table above.
  n.cbStruct = 779;
  EXPECT_FALSE(ObjectNotify(&n));
  EXPECT_FALSE(ObjectNotify(nullptr));
}

TEST_F(Notify, DirectoryOfMyDocuments) {
  ASSERT_TRUE(Init());
  OBJNOTIFY n = Make(ONF_DIRECTORY | ONF_CHANGED, 0x00012345);
  // The identifier is unknown to the provider, so the answer rests on the type and path the host
  // supplies here.
  n.oidInfo.wObjType = OBJTYPE_DIRECTORY;
  wcscpy(n.oidInfo.infFile.szFileName, TEXT("\\My Documents"));
  EXPECT_TRUE(ObjectNotify(&n));
  wcscpy(n.oidInfo.infFile.szFileName, TEXT("\\Windows"));
  EXPECT_FALSE(ObjectNotify(&n));
}

TEST_F(Notify, NoteHeldOpenWithoutSharingAsksForACallBack) {
  std::u16string path = MakeNote(u"busy.pwi", "b", true);
  Settings s;
  s.Full = 1;
  ASSERT_TRUE(Init(s));
  // Share mode 0 makes other opens fail while this handle lives. The provider then cannot tell the
  // note's state, so it counts nothing and asks to be called again.
  HANDLE held = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  OBJNOTIFY n = Make(ONF_FILE | ONF_CHANGED, IdOf(u"busy.pwi"));
  EXPECT_FALSE(ObjectNotify(&n));
  EXPECT_NE(n.uFlags & ONF_CALL_BACK, 0u);
  EXPECT_EQ(n.cOidChg, 0u);
  EXPECT_EQ(LogCount(u"Pellora:: ObjectNotify Sharing Violation requesting callback (\\My Documents\\busy.pwi).\r\n"),
            1);
  CloseHandle(held);
  // Built anew, because the refused call wrote into the flags. With the handle closed the change
  // is reported, so the delay lost nothing.
  n = Make(ONF_FILE | ONF_CHANGED, IdOf(u"busy.pwi"));
  EXPECT_TRUE(ObjectNotify(&n));
  EXPECT_EQ(n.cOidChg, 1u);
}

TEST_F(Notify, ClearChange) {
  std::u16string path = MakeNote(u"sent.pwi", "s", true);
  ASSERT_TRUE(Init());
  const CEOID sent = IdOf(u"sent.pwi");
  // The host confirms that the note was sent. Clearing the archive attribute keeps the next
  // FindObjects from reporting it as changed again.
  OBJNOTIFY n = Make(ONF_FILE | ONF_CLEAR_CHANGE, sent);
  EXPECT_TRUE(ObjectNotify(&n));
  EXPECT_EQ(Attributes(path) & FILE_ATTRIBUTE_ARCHIVE, 0u);
  EXPECT_EQ(n.uFlags & ONF_CALL_BACK, 0u);

  // Gone since it was sent: the removal is queued for the next FindObjects.
  ASSERT_TRUE(synctest::RemoveNote(u"sent.pwi"));
  EnterCriticalSection(&OidListLock);
  // The monitor may have queued this removal already. Emptying the queue means that an identifier
  // found below was added after this point.
  RemovedOidList.count = 0;
  LeaveCriticalSection(&OidListLock);
  n = Make(ONF_FILE | ONF_CLEAR_CHANGE, sent);
  ObjectNotify(&n);
  EXPECT_EQ(n.uFlags & ONF_CALL_BACK, 0u);
  EnterCriticalSection(&OidListLock);
  // Copied under the lock and searched after it, since the monitor thread may add entries
  // meanwhile.
  std::vector<CEOID> queued(RemovedOidList.oids, RemovedOidList.oids + RemovedOidList.count);
  LeaveCriticalSection(&OidListLock);
  EXPECT_NE(std::find(queued.begin(), queued.end(), sent), queued.end());
  CEOIDINFO info;
  ASSERT_TRUE(OidListGetInfo(sent, &info));
  EXPECT_EQ(info.wObjType, 0) << "the entry is freed";

  // Gone with its folder (the platform then says "path not found"): removed all the same.
  MakeNote(u"Trip\\t.pwi", "t", true);
  const CEOID trip = IdOf(u"Trip\\t.pwi");
  ASSERT_TRUE(synctest::RemoveNote(u"Trip\\t.pwi"));
  ASSERT_TRUE(RemoveDirectoryW(DocPath(u"Trip").c_str()));
  // If only "file not found" counted as gone, this note would keep its entry or be asked about
  // again.
  n = Make(ONF_FILE | ONF_CLEAR_CHANGE, trip);
  ObjectNotify(&n);
  EXPECT_EQ(n.uFlags & ONF_CALL_BACK, 0u);
  ASSERT_TRUE(OidListGetInfo(trip, &info));
  EXPECT_EQ(info.wObjType, 0);
}

}  // namespace
