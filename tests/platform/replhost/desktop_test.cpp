// The desktop folder: which files take part, and that no change made through it leaves the folder.
#include "desktop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "names.h"
#include "qtest.h"

namespace replhost {
namespace {

class ReplhostDesktopTest : public qtest::DeviceTest {
 protected:
  ReplhostDesktopTest() : dir(qtest::MakeTempDir("replhost-desktop")), outside(qtest::MakeTempDir("replhost-outside")) {
    std::string error;
    EXPECT_TRUE(folder.Open(dir, &error)) << error;
  }
  ~ReplhostDesktopTest() override {
    qtest::RemoveTree(dir);
    qtest::RemoveTree(outside);
  }
  std::map<std::string, DesktopFile> Scan(std::vector<std::string>* blindOut = nullptr) {
    std::map<std::string, DesktopFile> files;
    std::vector<std::string> problems, blind;
    folder.Scan(files, problems, blind);
    if (blindOut) *blindOut = blind;
    return files;
  }
  std::string dir, outside;
  DesktopFolder folder;
};

TEST_F(ReplhostDesktopTest, ScanListsSyncedFilesOnly) {
  for (const char* name : {"a.pwi", "B.WAV", "c.txt", "Work/d.pwi", "Work/Deep/e.pwi", "skip.doc", ".hidden.pwi",
                           ".replhost.db", ".git/x.pwi", "Work/.cache/y.pwi"})
    qtest::WriteHostFile(dir + "/" + name, name);
  ASSERT_EQ(symlink((outside + "/o.pwi").c_str(), (dir + "/link.pwi").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (dir + "/linked").c_str()), 0);
  qtest::WriteHostFile(outside + "/o.pwi", "outside");
  mkdir((dir + "/folder.pwi").c_str(), 0777);

  std::map<std::string, DesktopFile> files = Scan();
  std::vector<std::string> names;
  for (const auto& [n, f] : files) names.push_back(n);
  // The link and the folder under a note's name are listed as unreadable: never followed, never
  // taken for a deleted note.
  EXPECT_EQ(names, (std::vector<std::string>{"B.WAV", "Work/Deep/e.pwi", "Work/d.pwi", "a.pwi", "c.txt",
                                             "folder.pwi", "link.pwi"}));
  EXPECT_FALSE(files["link.pwi"].readable);
  EXPECT_FALSE(files["folder.pwi"].readable);
  EXPECT_EQ(files["a.pwi"].size, 5);
  EXPECT_EQ(files["a.pwi"].hash, ContentHash("a.pwi", 5));
  EXPECT_TRUE(files["a.pwi"].readable);
  // A second scan through the same folder sees the same (a listing must not resume where one ended).
  EXPECT_EQ(Scan().size(), files.size());
}

TEST_F(ReplhostDesktopTest, WritesAreAtomicAndStayInside) {
  std::string error;
  DesktopFile info;
  ASSERT_TRUE(folder.WriteAtomic("Work/Sub/n.pwi", "hello", &info, &error)) << error;
  EXPECT_EQ(qtest::ReadHostFile(dir + "/Work/Sub/n.pwi"), "hello");
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(info.hash, ContentHash("hello", 5));
  // A file is replaced only as the one that was read; without that, never.
  DesktopFile read = info;
  bool changed = false;
  EXPECT_FALSE(folder.WriteAtomic("Work/Sub/n.pwi", "hi", &info, &error, nullptr, &changed));
  EXPECT_TRUE(changed);
  ASSERT_TRUE(folder.WriteAtomic("Work/Sub/n.pwi", "hi", &info, &error, &read, &changed)) << error;
  EXPECT_FALSE(changed);
  EXPECT_EQ(qtest::ReadHostFile(dir + "/Work/Sub/n.pwi"), "hi");
  // Only the note is left once the session ends: no temporary file beside it.
  std::vector<std::string> restored;
  folder.FinishAside(restored);
  EXPECT_TRUE(restored.empty());
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir + "/Work/Sub")) entries += e.exists();
  EXPECT_EQ(entries, 1);

  // A folder that is a link to elsewhere is never written, read or emptied through.
  ASSERT_EQ(symlink(outside.c_str(), (dir + "/Out").c_str()), 0);
  qtest::WriteHostFile(outside + "/keep.pwi", "keep");
  EXPECT_FALSE(folder.WriteAtomic("Out/new.pwi", "x", &info, &error));
  EXPECT_FALSE(qtest::HostFileExists(outside + "/new.pwi"));
  std::string bytes;
  EXPECT_FALSE(folder.Read("Out/keep.pwi", bytes, &info, &error));
  EXPECT_FALSE(folder.Remove("Out/keep.pwi", &error));
  EXPECT_EQ(qtest::ReadHostFile(outside + "/keep.pwi"), "keep");
  // Nor is a file that is a link.
  ASSERT_EQ(symlink((outside + "/keep.pwi").c_str(), (dir + "/l.pwi").c_str()), 0);
  EXPECT_FALSE(folder.Read("l.pwi", bytes, &info, &error));
  EXPECT_FALSE(folder.WriteAtomic("l.pwi", "replaced", &info, &error));  // the link is not what was read
  EXPECT_EQ(qtest::ReadHostFile(outside + "/keep.pwi"), "keep");
}

// What was read is what is replaced or removed: an edit made since (another size, time or file) is
// kept, and the caller told.
TEST_F(ReplhostDesktopTest, AFileEditedSinceItWasReadIsNeitherReplacedNorRemoved) {
  std::string error, bytes;
  DesktopFile read, info;
  qtest::WriteHostFile(dir + "/a.pwi", "first");
  ASSERT_TRUE(folder.Read("a.pwi", bytes, &read, &error)) << error;
  struct Edit {
    const char* what;
    void (*make)(const std::string& path);
  } edits[] = {
      {"longer", [](const std::string& p) { qtest::WriteHostFile(p, "first, edited"); }},
      {"same size, new file", [](const std::string& p) {
         qtest::WriteHostFile(p + ".new", "FIRST");
         rename((p + ".new").c_str(), p.c_str());
       }},
  };
  for (const Edit& e : edits) {
    qtest::WriteHostFile(dir + "/a.pwi", "first");
    ASSERT_TRUE(folder.Read("a.pwi", bytes, &read, &error)) << error;
    e.make(dir + "/a.pwi");
    const std::string now = qtest::ReadHostFile(dir + "/a.pwi");
    bool changed = false;
    EXPECT_FALSE(folder.WriteAtomic("a.pwi", "device", &info, &error, &read, &changed)) << e.what;
    EXPECT_TRUE(changed) << e.what;
    changed = false;
    EXPECT_FALSE(folder.Remove("a.pwi", &error, &read, &changed)) << e.what;
    EXPECT_TRUE(changed) << e.what;
    EXPECT_EQ(qtest::ReadHostFile(dir + "/a.pwi"), now) << e.what;
  }
  ASSERT_TRUE(folder.Read("a.pwi", bytes, &read, &error)) << error;
  EXPECT_TRUE(folder.Remove("a.pwi", &error, &read)) << error;
  EXPECT_FALSE(folder.Exists("a.pwi"));
}

// Somebody who had a note open while the session replaced or removed it may write it afterwards:
// what was set aside is looked at once more at the end, and an edit found then comes back.
TEST_F(ReplhostDesktopTest, AnEditIntoAReplacedOrRemovedFileComesBack) {
  std::string error, bytes;
  DesktopFile read, info;
  qtest::WriteHostFile(dir + "/a.pwi", "old");
  qtest::WriteHostFile(dir + "/b.pwi", "old");
  ASSERT_TRUE(folder.Read("a.pwi", bytes, &read, &error)) << error;
  int heldA = open((dir + "/a.pwi").c_str(), O_WRONLY);
  ASSERT_TRUE(folder.WriteAtomic("a.pwi", "device", &info, &error, &read)) << error;
  ASSERT_TRUE(folder.Read("b.pwi", bytes, &read, &error)) << error;
  int heldB = open((dir + "/b.pwi").c_str(), O_WRONLY);
  ASSERT_TRUE(folder.Remove("b.pwi", &error, &read)) << error;
  ASSERT_EQ(write(heldA, "edited", 6), 6);
  ASSERT_EQ(write(heldB, "edited", 6), 6);
  close(heldA);
  close(heldB);
  std::vector<std::string> restored;
  folder.FinishAside(restored);
  EXPECT_EQ(restored, (std::vector<std::string>{"a (desktop conflict).pwi", "b.pwi"}));
  EXPECT_EQ(qtest::ReadHostFile(dir + "/a.pwi"), "device");
  EXPECT_EQ(qtest::ReadHostFile(dir + "/a (desktop conflict).pwi"), "edited");
  EXPECT_EQ(qtest::ReadHostFile(dir + "/b.pwi"), "edited");
}

// A note replaced by something that is not a file is kept (listed, unreadable) and never blocks the
// scan or a read: a named pipe has no writer.
TEST_F(ReplhostDesktopTest, NotesThatAreNotFilesAreUnreadableAndNeverBlock) {
  qtest::WriteHostFile(dir + "/ok.pwi", "fine");
  ASSERT_EQ(mkfifo((dir + "/pipe.pwi").c_str(), 0666), 0);
  ASSERT_EQ(mkdir((dir + "/dir.pwi").c_str(), 0777), 0);
  ASSERT_EQ(mknod((dir + "/sock.pwi").c_str(), S_IFSOCK | 0666, 0), 0);
  std::vector<std::string> problems, blind;
  std::map<std::string, DesktopFile> files;
  folder.Scan(files, problems, blind);
  for (const char* name : {"pipe.pwi", "dir.pwi", "sock.pwi"}) {
    ASSERT_EQ(files.count(name), 1u) << name;
    EXPECT_FALSE(files[name].readable) << name;
  }
  EXPECT_TRUE(files["ok.pwi"].readable);
  EXPECT_EQ(problems.size(), 3u);
  std::string bytes, error;
  DesktopFile info;
  EXPECT_FALSE(folder.Read("pipe.pwi", bytes, &info, &error));
  EXPECT_TRUE(blind.empty());
}

// What a session cut short left behind (its hidden temporaries) is cleared by the next scan.
TEST_F(ReplhostDesktopTest, TemporariesOfAnInterruptedSessionAreRemoved) {
  qtest::WriteHostFile(dir + "/.replhost-123-0.tmp", "half");
  qtest::WriteHostFile(dir + "/Work/.replhost-9-1.tmp", "half");
  qtest::WriteHostFile(dir + "/.keep.tmp", "not ours");
  std::map<std::string, DesktopFile> files = Scan();
  EXPECT_FALSE(qtest::HostFileExists(dir + "/.replhost-123-0.tmp"));
  EXPECT_FALSE(qtest::HostFileExists(dir + "/Work/.replhost-9-1.tmp"));
  EXPECT_TRUE(qtest::HostFileExists(dir + "/.keep.tmp"));
}

// A file whose size, time and inode match what is known is not read again.
TEST_F(ReplhostDesktopTest, AKnownUnchangedFileTakesItsKnownHash) {
  qtest::WriteHostFile(dir + "/a.pwi", "alpha");
  std::map<std::string, DesktopFile> first = Scan();
  std::map<std::string, DesktopFile> known = first;
  known["a.pwi"].hash = 42;  // stands for the hash recorded: the file is not read when it matches
  std::map<std::string, DesktopFile> files;
  std::vector<std::string> problems, blind;
  const DesktopFolder::KnownFile lookup = [&](const std::string& name, DesktopFile& f) {
    auto it = known.find(name);
    if (it == known.end()) return false;
    f = it->second;
    return true;
  };
  folder.Scan(files, problems, blind, &lookup);
  EXPECT_EQ(files["a.pwi"].hash, 42u);
  known["a.pwi"].inode += 1;
  folder.Scan(files, problems, blind, &lookup);
  EXPECT_EQ(files["a.pwi"].hash, ContentHash("alpha", 5));
}

TEST_F(ReplhostDesktopTest, RenameNeverReplacesAndRemoveOfNothingIsFine) {
  std::string error;
  qtest::WriteHostFile(dir + "/a.pwi", "desk");
  qtest::WriteHostFile(dir + "/a (desktop conflict).pwi", "older copy");
  EXPECT_FALSE(folder.RenameNoReplace("a.pwi", "a (desktop conflict).pwi", &error));
  EXPECT_EQ(qtest::ReadHostFile(dir + "/a (desktop conflict).pwi"), "older copy");
  EXPECT_TRUE(folder.RenameNoReplace("a.pwi", "a (desktop conflict 2).pwi", &error)) << error;
  EXPECT_EQ(qtest::ReadHostFile(dir + "/a (desktop conflict 2).pwi"), "desk");
  EXPECT_FALSE(folder.Exists("a.pwi"));
  EXPECT_TRUE(folder.Remove("a.pwi", &error)) << error;
  EXPECT_TRUE(folder.Remove("Nowhere/a.pwi", &error)) << error;
}

TEST_F(ReplhostDesktopTest, UnreadableFoldersAreReportedBlind) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not hold back the superuser";
  qtest::WriteHostFile(dir + "/Locked/a.pwi", "x");
  qtest::WriteHostFile(dir + "/b.pwi", "y");
  chmod((dir + "/Locked").c_str(), 0);
  std::vector<std::string> blind;
  std::map<std::string, DesktopFile> files = Scan(&blind);
  chmod((dir + "/Locked").c_str(), 0755);
  EXPECT_EQ(files.size(), 1u);
  EXPECT_EQ(blind, std::vector<std::string>{"Locked/"});
}

TEST_F(ReplhostDesktopTest, FoldersBeyondAnyNotesDepthAreBlindNotEmpty) {
  // Far deeper than notes are kept: taken for a loop, so nothing under it may look deleted.
  std::string rel;
  for (int i = 0; i < 70; ++i) rel += "d/";
  qtest::WriteHostFile(dir + "/" + rel + "deep.pwi", "x");
  qtest::WriteHostFile(dir + "/top.pwi", "y");
  std::vector<std::string> blind;
  std::map<std::string, DesktopFile> files = Scan(&blind);
  EXPECT_EQ(files.size(), 1u);
  EXPECT_EQ(files.count("top.pwi"), 1u);
  ASSERT_EQ(blind.size(), 1u);
  EXPECT_EQ(blind[0], rel.substr(0, 65 * 2));
}

}  // namespace
}  // namespace replhost
