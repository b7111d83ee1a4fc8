// The identifier table in its mapped file, and the removal queue.
#include <string.h>
#include <unistd.h>

#include <fcntl.h>

#include "fixture.h"

namespace {

using synctest::DocPath;
using synctest::HostPath;
using synctest::LogCount;
using synctest::MakeNote;

const char16_t* kTable = u"\\Application Data\\Tarsil\\Pellora.vol";

// Expected sizes come from the running system's page size, since the table file grows by whole
// pages and a page is not 4096 bytes everywhere.
DWORD Page() {
  SYSTEM_INFO info = {};
  GetSystemInfo(&info);
  return info.dwPageSize;
}

std::string TableBytes() { return qtest::ReadHostFile(HostPath(kTable)); }

DWORD Word32(const std::string& bytes, size_t at) {
  DWORD v = 0;
  if (at + 4 <= bytes.size()) memcpy(&v, bytes.data() + at, 4);
  return v;
}

// A table image: header and entries as the file holds them.
struct Image {
  std::string bytes;
  // Each header field is written only if the image can hold it whole, so cut headers can be built
  // too. The mark is at 0, a fixed 1 at 2, the size at 4 and the count at 8. A mappedSize of 0
  // stands for the image's own size.
  explicit Image(size_t size, WORD mark = 1, DWORD count = 0, DWORD mappedSize = 0) : bytes(size, '\0') {
    if (size >= 2) memcpy(&bytes[0], &mark, 2);
    WORD one = 1;
    if (size >= 4) memcpy(&bytes[2], &one, 2);
    DWORD ms = mappedSize ? mappedSize : static_cast<DWORD>(size);
    if (size >= 8) memcpy(&bytes[4], &ms, 4);
    if (size >= 12) memcpy(&bytes[8], &count, 4);
  }
  // Entry i starts at 12 + 544 * i, so entry 1 starts at 556, with its type first and its path 12
  // bytes in. An entry that would not fit whole is silently left out. The path field holds 260
  // units, and a path that fills it gets no terminator whatever `terminate` says.
  Image& Entry(DWORD i, WORD type, const std::u16string& path, bool terminate = true) {
    size_t at = 12 + 544 * static_cast<size_t>(i);
    if (at + 544 > bytes.size()) return *this;
    memcpy(&bytes[at], &type, 2);
    size_t n = path.size() < 260 ? path.size() : 260;
    memcpy(&bytes[at + 12], path.data(), n * 2);
    if (terminate && n < 260) memset(&bytes[at + 12 + n * 2], 0, 2);
    return *this;
  }
};

class OidList : public synctest::ProviderTest {};

TEST_F(OidList, FirstStartMakesOnePageMarkedAndEmpty) {
  ASSERT_TRUE(Init());
  std::string bytes = TableBytes();
  ASSERT_EQ(bytes.size(), Page());
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x01\x00\x01\x00", 4));
  EXPECT_EQ(Word32(bytes, 4), Page());
  EXPECT_EQ(Word32(bytes, 8), 0u);
  EXPECT_EQ(bytes.find_first_not_of('\0', 12), std::string::npos);
  EXPECT_EQ(LogCount(u"Pellora:: OidListInit. [\\Application Data\\Tarsil\\Pellora.vol]\r\n"), 1);
  EXPECT_EQ(LogCount(u"Pellora:: OidListInit Created [\\Application Data\\Tarsil\\Pellora.vol]\r\n"), 1);
}

TEST_F(OidList, EighthEntryGrowsTheFileByAPageAndKeepsEveryIdentifier) {
  ASSERT_TRUE(Init());
  const DWORD page = Page();
  // With 4096-byte pages an eighth entry would end at 12 + 544 * 8 = 4364, past the page. The loop
  // runs up to and including i == fit, so its last add is the one that must grow the file.
  const DWORD fit = (page - 12) / 544;  // 7 with pages of 4096 bytes
  std::vector<CEOID> ids;
  for (DWORD i = 0; i <= fit; ++i) {
    std::u16string path = DocPath(qrt::FromUtf8("n" + std::to_string(i) + ".pwi"));
    if (i == fit) {
      EXPECT_EQ(TableBytes().size(), page) << "entries 0.." << fit - 1 << " fit the first page";
    }
    ids.push_back(OidListUpdateByName(path.c_str()));
    EXPECT_EQ(ids.back(), 0x8000u + i);
  }
  std::string bytes = TableBytes();
  EXPECT_EQ(bytes.size(), 2 * page);
  EXPECT_EQ(Word32(bytes, 4), 2 * page);
  EXPECT_EQ(Word32(bytes, 8), fit + 1);
  EXPECT_EQ(LogCount(qrt::FromUtf8("Pellora:: Growing Oid List. [" + std::to_string(page) + "]\r\n")), 1);
  EXPECT_EQ(LogCount(qrt::FromUtf8("Pellora:: OidListInit Grow [\\Application Data\\Tarsil\\Pellora.vol] by " +
                                   std::to_string(page) + "\r\n")),
            1);
  for (DWORD i = 0; i <= fit; ++i) {
    std::u16string path = DocPath(qrt::FromUtf8("n" + std::to_string(i) + ".pwi"));
    EXPECT_EQ(OidListUpdateByName(path.c_str()), ids[i]) << "after the remapping, entry " << i;
  }
  // A second session on an open table grows it by one more page.
  IReplObjHandler* second = nullptr;
  // A separate pointer leaves the fixture's handler for Shutdown to release. No entry is added
  // here, yet the file goes from two pages to three.
  ASSERT_TRUE(InitObjType(const_cast<LPWSTR>(TEXT("Ink")), &second, 1));
  second->Release();
  EXPECT_EQ(TableBytes().size(), 3 * page);
}

// A first walk adds a folder's notes together: the table grows once for them, not once per page, and
// ends byte for byte as adding the same paths one at a time leaves it.
TEST_F(OidList, AWalkGrowsOncePerFolderAndEndsAsPageByPageGrowth) {
  // 40 + 12 + 1 = 53 notes are to get entries. The .txt files get none because TxtSync is 0 in the
  // default settings.
  for (int i = 0; i < 40; ++i) MakeNote(qrt::FromUtf8("Big\\n" + std::to_string(i) + ".pwi"));
  for (int i = 0; i < 12; ++i) MakeNote(qrt::FromUtf8("Big\\Inner\\m" + std::to_string(i) + ".pwi"));
  for (int i = 0; i < 9; ++i) MakeNote(qrt::FromUtf8("Small\\s" + std::to_string(i) + ".txt"));  // not synced
  MakeNote(u"Small\\only.pwi");
  ASSERT_TRUE(Init());
  // Entries made before the walk are found, not counted again.
  ASSERT_EQ(OidListUpdateByName(DocPath(u"Big\\n7.pwi").c_str()), 0x8000u);
  ASSERT_EQ(OidListUpdateByName(DocPath(u"Big\\n30.pwi").c_str()), 0x8001u);
  synctest::ClearLog();
  FolderTotals totals = {};
  ASSERT_TRUE(GetFolderObjectInfo(TEXT("\\My Documents"), &totals, 0));
  ASSERT_EQ(totals.changed + totals.unchanged, 53u);
  // One growth per folder (Inner is listed before Big's notes): 8 pages, where one page at a time took 7.
  EXPECT_EQ(synctest::LogLinesStartingWith(u"Pellora:: Growing Oid List.").size(), 3u);
  const std::string walked = TableBytes();
  const DWORD count = Word32(walked, 8);
  ASSERT_EQ(count, 53u);
  // Rounds up to whole pages: 12 + 544 * 53 = 28844 bytes, which takes 8 pages of 4096, or 32768
  // bytes.
  EXPECT_EQ(walked.size(), (12 + 544 * 53 + Page() - 1) / Page() * Page());

  std::vector<std::u16string> order;
  for (DWORD i = 0; i < count; ++i) {
    const char16_t* at = reinterpret_cast<const char16_t*>(walked.data() + 12 + 544 * i + 12);
    order.emplace_back(at);
  }
  // The session ends and the file goes, so that the next Init starts from an empty table. The
  // paths are then added in entry order, because an entry's position decides its identifier and
  // the comparison covers every byte.
  Shutdown();
  ASSERT_TRUE(DeleteFileW(kTable));
  ASSERT_TRUE(Init());
  for (const std::u16string& path : order) ASSERT_NE(OidListUpdateByName(path.c_str()), 0u);
  EXPECT_EQ(TableBytes(), walked);
}

TEST_F(OidList, PathsDifferingInCaseShareAnIdentifier) {
  ASSERT_TRUE(Init());
  CEOID a = OidListUpdateByName(TEXT("\\My Documents\\Notes\\A.pwi"));
  CEOID b = OidListUpdateByName(TEXT("\\my documents\\notes\\a.PWI"));
  EXPECT_EQ(a, 0x8000u);
  EXPECT_EQ(b, a);
  EXPECT_EQ(LogCount(u"Pellora:: OidListUpdateByName Created OID [00008000] \\My Documents\\Notes\\A.pwi.\r\n"), 1);
  EXPECT_EQ(LogCount(u"Pellora:: Returning PelloraOID [00008000] \\my documents\\notes\\a.PWI.\r\n"), 1);
  // The device's one case rule, beyond Latin-1 too: the same note as the file system finds it.
  struct Row {
    const char16_t *first, *second;
    bool same;
  } rows[] = {
      {u"\\My Documents\\\u0417\u0430\u043C\u0435\u0442\u043A\u0430.pwi", u"\\My Documents\\\u0437\u0410\u041C\u0415\u0422\u041A\u0410.pwi", true},
      {u"\\My Documents\\\u03A9.pwi", u"\\My Documents\\\u03C9.pwi", true},
      {u"\\My Documents\\\u0131.pwi", u"\\My Documents\\I.pwi", false},
  };
  // The dotless i must stay apart: Unicode's upper case of U+0131 is I, so plain Unicode
  // upper-casing would give both notes one identifier.
  for (const Row& r : rows) {
    CEOID first = OidListUpdateByName(r.first);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(OidListUpdateByName(r.second) == first, r.same) << qrt::ToUtf8(r.second);
  }
}

TEST_F(OidList, GetInfoAnswersOnlyForEntriesBelowTheCount) {
  ASSERT_TRUE(Init());
  MakeNote(u"a.pwi");
  ASSERT_EQ(OidListUpdateByName(DocPath(u"a.pwi").c_str()), 0x8000u);
  ASSERT_EQ(OidListUpdateByName(DocPath(u"Sub").c_str()), 0x8001u);  // no such file: a folder entry
  ASSERT_EQ(OidListUpdateByName(DocPath(u"c.wav").c_str()), 0x8002u);
  // Three entries make 0x8000 to 0x8002 valid, so 0x8003 is the first beyond the count. 0x18000
  // ends in the same 16 bits as the valid 0x8000 and must still be refused, so the upper bits may
  // not be dropped.
  struct Row {
    CEOID oid;
    BOOL found;
    WORD type;
    const char16_t* path;
  } rows[] = {
      {0x8000, TRUE, 1, u"\\My Documents\\a.pwi"},
      {0x8001, TRUE, 2, u"\\My Documents\\Sub"},
      {0x8003, FALSE, 0, nullptr},      // beyond the count
      {0x00012345, FALSE, 0, nullptr},  // unknown to the object store, not the table's
      {0x00018000, FALSE, 0, nullptr},  // upper bits set: not the table's
      {0x0000000, FALSE, 0, nullptr},
  };
  for (const Row& row : rows) {
    CEOIDINFO info;
    // The fill makes untouched fields recognisable: wObjType stays 0xABAB after a failed lookup,
    // while a found entry must have oidParent and dwLength set to 0.
    memset(&info, 0xAB, sizeof(info));
    BOOL found = OidListGetInfo(row.oid, &info);
    SCOPED_TRACE(row.oid);
    EXPECT_EQ(found, row.found);
    if (row.found) {
      EXPECT_EQ(info.wObjType, row.type);
      EXPECT_EQ(std::u16string(info.infFile.szFileName), row.path);
      EXPECT_EQ(info.infFile.oidParent, 0u);
      EXPECT_EQ(info.infFile.dwLength, 0u);
    } else {
      EXPECT_EQ(info.wObjType, 0xABAB) << "a failed lookup leaves the record alone";
      char id[16];
      snprintf(id, sizeof id, "%08X", row.oid);
      EXPECT_EQ(LogCount(qrt::FromUtf8(std::string("Pellora:: ERROR:: OidListGetInfo couldn't find OID [") + id +
                                       "].\r\n")),
                1);
    }
  }
  EXPECT_EQ(LogCount(u"Pellora:: OidListGetInfo Returning OID. [00008000] type:1 - \\My Documents\\a.pwi\r\n"), 1);
}

TEST_F(OidList, FreedEntryIsReusedOnlyAfterCompaction) {
  ASSERT_TRUE(Init());
  ASSERT_EQ(OidListUpdateByName(DocPath(u"a.pwi").c_str()), 0x8000u);
  ASSERT_EQ(OidListUpdateByName(DocPath(u"b.pwi").c_str()), 0x8001u);
  // Freeing sets the type to 0 and queues the identifier but keeps the path. That is why looking
  // up a.pwi still gives 0x8000, while OidListAdd goes on to index 2 for c.pwi.
  OidListUpdate(0x8000);
  EXPECT_EQ(LogCount(u"Pellora:: OidListUpdate Removed OID. [00008000] type:0 - \\My Documents\\a.pwi\r\n"), 1);
  EXPECT_EQ(RemovedOidList.count, 1u);
  EXPECT_EQ(RemovedOidList.oids[0], 0x8000u);
  CEOIDINFO info;
  ASSERT_TRUE(OidListGetInfo(0x8000, &info)) << "a freed entry with its path is still found";
  EXPECT_EQ(info.wObjType, 0);
  EXPECT_EQ(OidListUpdateByName(DocPath(u"a.pwi").c_str()), 0x8000u) << "lookups include freed entries";
  EXPECT_EQ(OidListAdd(DocPath(u"c.pwi").c_str()), 0x8002u) << "not reused before compaction";
  OidListUpdate(0x8009);  // beyond the count: nothing happens
  EXPECT_EQ(RemovedOidList.count, 1u);

  Shutdown();
  // Compaction makes entry 0 available, so d.pwi takes 0x8000. Entries 1 and 2 still belong to
  // b.pwi and c.pwi, so a.pwi, now unknown, is appended at index 3.
  ASSERT_TRUE(Init());  // the next session compacts
  EXPECT_EQ(OidListAdd(DocPath(u"d.pwi").c_str()), 0x8000u);
  EXPECT_EQ(OidListUpdateByName(DocPath(u"a.pwi").c_str()), 0x8003u) << "the old path is forgotten";
  EXPECT_EQ(OidListUpdateByName(DocPath(u"D.PWI").c_str()), 0x8000u);
}

TEST_F(OidList, RemovalQueueHoldsDistinctIdentifiersUpTo128) {
  // Fills all 128 places with the distinct values 0x9001 to 0x9080, so the next add is refused for
  // lack of room and not as a duplicate.
  for (CEOID id = 1; id <= 128; ++id) ASSERT_TRUE(RemovedOidAdd(0x9000 + id)) << id;
  EXPECT_FALSE(RemovedOidAdd(0x9000 + 129)) << "the 129th is dropped";
  EXPECT_EQ(RemovedOidList.count, 128u);
  EXPECT_EQ(RemovedOidList.oids[127], 0x9000u + 128);
  // Cutting the count to 5 leaves 0x9001 to 0x9005 queued, so 0x9003 is refused although there is
  // room. Zero follows the same rule, accepted once and then refused, which brings the count to 6.
  RemovedOidList.count = 5;
  EXPECT_FALSE(RemovedOidAdd(0x9003)) << "a duplicate is not queued twice";
  EXPECT_TRUE(RemovedOidAdd(0));
  EXPECT_FALSE(RemovedOidAdd(0));
  EXPECT_EQ(RemovedOidList.count, 6u);
}

TEST_F(OidList, WithoutATableLookupsGiveZeroAndTheProviderRuns) {
  // A folder where the table file should be: the table cannot be opened.
  ASSERT_TRUE(CreateDirectoryW(TEXT("\\Application Data\\Tarsil"), nullptr) ||
              GetLastError() == ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(CreateDirectoryW(kTable, nullptr));
  ASSERT_TRUE(Init()) << "a failing table does not stop the initialisation";
  EXPECT_EQ(LogCount(u"Pellora:: ERROR:: OidListInit failed. (\\Application Data\\Tarsil\\Pellora.vol)\r\n"), 1);
  EXPECT_EQ(OidListUpdateByName(DocPath(u"a.pwi").c_str()), 0u);
  EXPECT_EQ(OidListAdd(DocPath(u"a.pwi").c_str()), 0u);
  CEOIDINFO info;
  EXPECT_FALSE(OidListGetInfo(0x8000, &info));
  EXPECT_FALSE(OidListCompact());
  EXPECT_FALSE(OidListReset());
}

// Damaged, cut and oversized files from the device's storage: the provider starts, serves, and never
// touches memory outside its view (the sanitizer build checks that).
TEST_F(OidList, DamagedTableFilesStillServe) {
  const DWORD page = Page();
  const std::u16string kept = DocPath(u"kept.pwi");
  std::u16string unterminated(260, u'x');
  struct Row {
    const char* name;
    std::string bytes;
    DWORD countAfter;     // the header's count once opened
    CEOID keptId;         // what a lookup of `kept` gives (0x8000 + n for an existing entry)
    DWORD sizeAfterInit;  // the file's size once opened
  };
  // In the row cut inside an entry, 12 + 544 * 2 + 100 = 1200 bytes hold two whole entries, so the
  // count of 3 comes down to 2 and the file keeps its size. A count of 0xFFFFFFFF in one 4096-byte
  // page comes down to 7. In the row cut inside the header, the file grows by a page to 3 + 4096 =
  // 4099 bytes.
  std::vector<Row> rows = {
      {"size field disagrees with the file", Image(page, 1, 1, 0x100000).Entry(0, 1, kept).bytes, 1, 0x8000, page},
      {"count beyond the file", Image(page, 1, 0xFFFFFFFF).Entry(3, 1, kept).bytes, (page - 12) / 544, 0x8003, page},
      {"cut inside the header", std::string("\x01\x00\x01", 3), 0, 0x8000, 3 + page},
      {"cut inside an entry", Image(12 + 544 * 2 + 100, 1, 3).Entry(0, 1, u"\\other").Entry(1, 1, kept).bytes, 2,
       0x8001, 12 + 544 * 2 + 100},
      {"path without its terminator", Image(page, 1, 2).Entry(0, 1, unterminated, false).Entry(1, 1, kept).bytes, 2,
       0x8001, page},
      {"unknown entry type", Image(page, 1, 2).Entry(0, 9, u"\\odd").Entry(1, 7, kept).bytes, 2, 0x8001, page},
      {"first of two equal paths wins", Image(page, 1, 3).Entry(0, 0, u"\\x").Entry(1, 1, u"\\MY DOCUMENTS\\KEPT.PWI")
                                            .Entry(2, 1, kept).bytes,
       3, 0x8001, page},
      {"another format", Image(page, 2, 5).Entry(0, 1, kept).bytes, 1, 0x8000, page},
      {"empty file", std::string(), 1, 0x8000, page},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The file is replaced only while no session has it mapped, which the Shutdown ending each
    // round ensures. Cutting a file under a live mapping can make later access to the view fault.
    qtest::WriteHostFile(HostPath(kTable), row.bytes);
    ASSERT_TRUE(Init());
    std::string bytes = TableBytes();
    EXPECT_EQ(bytes.size(), row.sizeAfterInit);
    EXPECT_EQ(Word32(bytes, 4), row.sizeAfterInit) << "the size field is what was mapped";
    CEOID id = OidListUpdateByName(kept.c_str());
    EXPECT_EQ(id, row.keptId);
    // The lookup may itself have added an entry, so the count must reach at least its index plus
    // one. A count of 0 with identifier 0x8000 gives max(0, 1) = 1; a count of 7 with 0x8003 gives
    // max(7, 4) = 7.
    EXPECT_EQ(Word32(TableBytes(), 8), std::max(row.countAfter, (id & 0x7FFF) + 1));
    CEOIDINFO info;
    // A length below 260 shows that the returned path is terminated, even for the entry whose path
    // field is full.
    for (CEOID oid = 0x8000; oid < 0x8000 + Word32(TableBytes(), 8); ++oid) {
      ASSERT_TRUE(OidListGetInfo(oid, &info));
      EXPECT_LT(std::char_traits<char16_t>::length(info.infFile.szFileName), 260u);
    }
    CEOID fresh = OidListUpdateByName(DocPath(u"fresh.pwi").c_str());
    EXPECT_NE(fresh, 0u);
    EXPECT_TRUE(OidListGetInfo(fresh, &info));
    EXPECT_EQ(std::u16string(info.infFile.szFileName), DocPath(u"fresh.pwi"));
    Shutdown();
  }
}

TEST_F(OidList, OversizedTableFileIsMappedOnlyAsFarAsEntriesReach) {
  // Larger than 0x8000 entries can ever fill, with a count that claims all of it.
  const off_t huge = 20 * 1024 * 1024;
  // 0x8000 entries end at 12 + 544 * 0x8000 = 17825804 bytes, below the 20971520 of `huge`.
  // Extending the file with truncate fills it with zeros, so the entries not written here are
  // empty.
  qtest::WriteHostFile(HostPath(kTable), Image(4096, 1, 0xFFFFFFFF, 7).bytes);
  ASSERT_EQ(truncate(HostPath(kTable).c_str(), huge), 0);
  // This small image only lays out one entry. The write skips its 12 header bytes and puts the
  // entry at index 0x7FFF, the last an identifier can name: 0x8000 + 0x7FFF = 0xFFFF.
  Image last(12 + 544, 1, 1);
  last.Entry(0, 1, DocPath(u"last.pwi"));
  int fd = open(HostPath(kTable).c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, last.bytes.data() + 12, 544, 12 + 544 * 0x7FFF), 544);
  close(fd);
  ASSERT_TRUE(Init());
  EXPECT_EQ(Word32(TableBytes(), 8), 0x8000u) << "the count is brought back to what an identifier can name";
  EXPECT_EQ(OidListUpdateByName(DocPath(u"LAST.pwi").c_str()), 0xFFFFu);
  // The count already covers every entry an identifier can name, so nothing can be appended and
  // the new path has to take an empty entry, here index 0.
  EXPECT_EQ(OidListUpdateByName(DocPath(u"first.pwi").c_str()), 0x8000u) << "the empty entries are free";
  CEOIDINFO info;
  EXPECT_TRUE(OidListGetInfo(0xFFFF, &info));
  EXPECT_FALSE(OidListGetInfo(0x10000, &info));
}

TEST_F(OidList, EntriesAnotherProcessAddedAreFoundByPath) {
  ASSERT_TRUE(Init());
  ASSERT_EQ(OidListUpdateByName(DocPath(u"a.pwi").c_str()), 0x8000u);
  // Another process appends entry 1 through the same file (one page cache with the view).
  Image other(12 + 544 * 2, 1, 2);
  other.Entry(1, 1, DocPath(u"b.pwi"));
  int fd = open(HostPath(kTable).c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // The entry goes in at offset 556 before the count at offset 8 is raised to 2, so the count
  // never covers an entry that is not there yet.
  ASSERT_EQ(pwrite(fd, other.bytes.data() + 12 + 544, 544, 12 + 544), 544);
  DWORD two = 2;
  ASSERT_EQ(pwrite(fd, &two, 4, 8), 4);
  close(fd);
  // This session added only one entry itself, so finding b.pwi depends on seeing the raised count
  // in the shared file. c.pwi must then go after the other process's entry, not over it.
  EXPECT_EQ(OidListUpdateByName(DocPath(u"B.PWI").c_str()), 0x8001u);
  EXPECT_EQ(OidListUpdateByName(DocPath(u"c.pwi").c_str()), 0x8002u);
}

TEST_F(OidList, ResetStartsAnEmptyTable) {
  ASSERT_TRUE(Init());
  ASSERT_EQ(OidListUpdateByName(DocPath(u"a.pwi").c_str()), 0x8000u);
  ASSERT_EQ(OidListUpdateByName(DocPath(u"b.pwi").c_str()), 0x8001u);
  ASSERT_TRUE(OidListReset());
  EXPECT_EQ(Word32(TableBytes(), 8), 0u);
  EXPECT_EQ(TableBytes().size(), Page());
  // b.pwi had 0x8001 before the reset. Getting 0x8000 now shows that the old entries are gone and
  // numbering starts again.
  EXPECT_EQ(OidListUpdateByName(DocPath(u"b.pwi").c_str()), 0x8000u);
}

}  // namespace
