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

}  // namespace
}  // namespace replhost
