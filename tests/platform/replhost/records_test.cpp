// The records file: what one session leaves for the next, and what happens to a file that is not one.
#include "records.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

#include "qtest.h"

namespace replhost {
namespace {

class ReplhostRecordsTest : public qtest::DeviceTest {
 protected:
  ReplhostRecordsTest() : dir(qtest::MakeTempDir("replhost-records")) {}
  ~ReplhostRecordsTest() override { qtest::RemoveTree(dir); }
  std::string dir;
};

TEST_F(ReplhostRecordsTest, RecordsSurviveReopeningAndKeepEveryBit) {
  Record a{"Work/b.pwi", 0xFFFFFFFFu,           "\\My Documents\\Notes\\Work\\b.pwi",
           1LL << 40,    1700000000123456789LL, 0xFEDCBA9876543210ULL};
  Record b{"caf\xc3\xa9.wav", 0, "", 0, 0, 0};
  {
    Records r;
    std::string error;
    ASSERT_TRUE(r.Open(dir, &error)) << error;
    ASSERT_TRUE(r.Put(a, &error)) << error;
    ASSERT_TRUE(r.Put(b, &error)) << error;
    Record a2 = a;
    a2.oid = 0x8001;
    ASSERT_TRUE(r.Put(a2, &error)) << error;  // a second Put of a name replaces it
    a = a2;
  }
  Records r;
  std::string error;
  ASSERT_TRUE(r.Open(dir, &error)) << error;
  std::map<std::string, Record> all;
  ASSERT_TRUE(r.Load(all, &error)) << error;
  ASSERT_EQ(all.size(), 2u);
  for (const Record* want : {&a, &b}) {
    const Record& got = all[want->name];
    EXPECT_EQ(got.oid, want->oid) << want->name;
    EXPECT_EQ(got.devicePath, want->devicePath) << want->name;
    EXPECT_EQ(got.size, want->size) << want->name;
    EXPECT_EQ(got.mtimeNs, want->mtimeNs) << want->name;
    EXPECT_EQ(got.hash, want->hash) << want->name;
  }
  ASSERT_TRUE(r.Erase(a.name, &error)) << error;
  ASSERT_TRUE(r.Erase("never there", &error)) << error;
  ASSERT_TRUE(r.Load(all, &error)) << error;
  EXPECT_EQ(all.size(), 1u);
  EXPECT_EQ(all.count(b.name), 1u);
}

TEST_F(ReplhostRecordsTest, AFileThatIsNoRecordsFileIsSetAside) {
  struct Case {
    const char* what;
    void (*make)(const std::string& path);
  } cases[] = {
      {"garbage bytes", [](const std::string& p) { qtest::WriteHostFile(p, std::string(4096, '\x5a')); }},
      {"a database of another shape",
       [](const std::string& p) {
         sqlite3* db = nullptr;
         sqlite3_open(p.c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE notes(x)", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       }},
  };
  for (const Case& c : cases) {
    std::string d = qtest::MakeTempDir("replhost-damaged");
    const std::string path = d + "/" + kRecordsFile;
    c.make(path);
    const std::string before = qtest::ReadHostFile(path);
    {
      Records r;
      std::string error;
      ASSERT_TRUE(r.Open(d, &error)) << c.what << ": " << error;
      std::map<std::string, Record> all;
      ASSERT_TRUE(r.Load(all, &error)) << c.what;
      EXPECT_TRUE(all.empty()) << c.what;
      EXPECT_TRUE(r.Put(Record{"a.pwi", 1, "", 1, 1, 1}, &error)) << c.what << ": " << error;
    }
    // The old file is kept as it was, beside the new one.
    EXPECT_TRUE(qtest::ReadHostFile(path + ".damaged") == before) << c.what;
    qtest::RemoveTree(d);
  }
}

// A records file of the earlier shape (without inode and pending) keeps every record: its columns
// are added, not the file set aside.
TEST_F(ReplhostRecordsTest, AnEarlierRecordsFileKeepsItsRecords) {
  const std::string path = dir + "/" + kRecordsFile;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE notes(name TEXT PRIMARY KEY NOT NULL, oid INTEGER NOT NULL, path TEXT NOT NULL,"
                         " size INTEGER NOT NULL, mtime INTEGER NOT NULL, hash INTEGER NOT NULL);"
                         "INSERT INTO notes VALUES('a.pwi', 32768, '\\My Documents\\Notes\\a.pwi', 5, 7, 9)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  Records r;
  std::string error, id;
  ASSERT_TRUE(r.Open(dir, &error)) << error;
  std::map<std::string, Record> all;
  ASSERT_TRUE(r.Load(all, &error)) << error;
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all["a.pwi"].oid, 32768u);
  EXPECT_EQ(all["a.pwi"].hash, 9u);
  EXPECT_EQ(all["a.pwi"].inode, 0u);
  EXPECT_FALSE(all["a.pwi"].pending);
  EXPECT_FALSE(qtest::HostFileExists(path + ".damaged"));
  // It names no device yet.
  ASSERT_TRUE(r.Identity(id, &error)) << error;
  EXPECT_EQ(id, "");
}

// The records name the device they were made with; starting over for another forgets them all in
// one step, and a transaction that is not committed leaves nothing.
TEST_F(ReplhostRecordsTest, StartingOverForAnotherDeviceForgetsTheRecords) {
  std::string error, id;
  {
    Records r;
    ASSERT_TRUE(r.Open(dir, &error)) << error;
    ASSERT_TRUE(r.StartOver("phone-1", &error)) << error;
    Record a{"a.pwi", 1, "", 1, 1, 1, 42, true};
    ASSERT_TRUE(r.Put(a, &error)) << error;
    ASSERT_TRUE(r.Begin(&error)) << error;
    ASSERT_TRUE(r.Put(Record{"b.pwi", 2, "", 1, 1, 1}, &error)) << error;
    // Closed without Commit: b.pwi never happened.
  }
  Records r;
  ASSERT_TRUE(r.Open(dir, &error)) << error;
  std::map<std::string, Record> all;
  ASSERT_TRUE(r.Load(all, &error)) << error;
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all["a.pwi"].inode, 42u);
  EXPECT_TRUE(all["a.pwi"].pending);
  ASSERT_TRUE(r.Identity(id, &error)) << error;
  EXPECT_EQ(id, "phone-1");
  ASSERT_TRUE(r.StartOver("phone-2", &error)) << error;
  ASSERT_TRUE(r.Load(all, &error)) << error;
  EXPECT_TRUE(all.empty());
  ASSERT_TRUE(r.Identity(id, &error)) << error;
  EXPECT_EQ(id, "phone-2");
}

}  // namespace
}  // namespace replhost
