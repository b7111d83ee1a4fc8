// SaveTextFile: the bytes of every encoding, the UTF-8 question, round trips, the refusals of the
// create step, and fault loops over write, flush, move, create and allocation, and a real full disk.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "faultloop.h"
#include "fixture.h"
#include "textfile.h"

namespace {

namespace fs = std::filesystem;
using texttest::BoxLine;
using texttest::EditorTest;

// These tests put text in the editor, call SaveTextFile and read the document back as raw host
// bytes. The result is 0 for a saved document, -1 with kCreateBox when the create step refuses and
// 1 with kWriteBox when a later step fails. ExpectSaved and ExpectUntouched check the records for
// the two outcomes and rely on ResetRecords having run before the save. Listings of the folder
// show whether a temporary file is left. FullDiskTest provokes the write failure on a small
// mounted disk in place of an injected fault.
const std::string kWriteBox = BoxLine(u"File Write Error", u"Unable to write to file.", MB_OK | MB_ICONHAND);
const std::string kCreateBox = BoxLine(u"File Create Error", u"Unable to create file.", MB_OK | MB_ICONHAND);
const std::string kQuestionBox =
    BoxLine(u"Encoding",
            u"Some characters may be lost if not encoded. Would you like to encode with UTF-8?\r\n\r\n"
            u"Select YES for UTF-8.\r\nSelect NO for ANSI.",
            MB_YESNO | MB_ICONQUESTION);

std::string S(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// The files of a folder (its subfolders, such as the device's Templates, are not counted).
std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  // symlink_status looks at the link itself, so a link counts as an entry even if it points to a
  // folder. A folder that cannot be opened gives an empty set and no exception.
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (!fs::is_directory(fs::symlink_status(e.path(), ec))) names.insert(e.path().filename().string());
  return names;
}

class SaveTest : public EditorTest {
 protected:
  std::string Doc(const std::string& name = "x.txt") { return Host("\\My Documents\\" + name); }
  // Text in the editor, marked modified, saved as the given document.
  int Save(const std::string& name, TextEncoding encoding, const std::u16string& text) {
    SetEditorText(text);
    // Raised before the save so that the cleared flag in ExpectSaved, or the kept one in
    // ExpectUntouched, says something about the save.
    SetModified(true);
    UseDocument("\\My Documents\\" + name, encoding);
    return SaveTextFile();
  }
  // Expects exactly one recent-list call and one title update, so ResetRecords must run between
  // two checked saves.
  void ExpectSaved(const std::string& name, const char* what) {
    EXPECT_FALSE(Modified()) << what;
    ASSERT_EQ(texttest::pushRecentCalls.size(), 1u) << what;
    EXPECT_EQ(texttest::pushRecentCalls[0].name, name) << what;
    EXPECT_EQ(texttest::pushRecentCalls[0].location, "\\My Documents\\" + name) << what;
    EXPECT_EQ(texttest::pushRecentCalls[0].keepSelection, 0) << what;
    EXPECT_TRUE(g_document.hasPath) << what;
    EXPECT_EQ(texttest::updateTitleCalls, 1) << what;
  }
  void ExpectUntouched(const char* what) {
    EXPECT_TRUE(Modified()) << what;
    EXPECT_TRUE(texttest::pushRecentCalls.empty()) << what;
    EXPECT_FALSE(g_document.hasPath) << what;
    EXPECT_EQ(texttest::updateTitleCalls, 0) << what;
  }
  // Leaves the editor's text, the document's path and its encoding alone, so a test can call it
  // and save the same document again. hasPath goes back to FALSE so that ExpectSaved sees the save
  // itself set it.
  void ResetRecords() {
    texttest::pushRecentCalls.clear();
    texttest::updateTitleCalls = 0;
    g_document.hasPath = FALSE;
    qrt::ClearMessageBoxLog();
    qrt::ClearCursorLog();
  }
};

// The terminator depends on the encoding: one zero byte for Ansi, Utf8 and PwiNoteAnsi, two for
// Utf16Le and Utf16Be, none for the rest. AB is 41 42 00 as Ansi, but FF FE 41 00 42 00 as a wide
// note, where nothing follows the text. Utf32Be and Utf16BeZeroStart are written as bare
// little-endian units without a mark.
TEST_F(SaveTest, BytesOfEveryEncoding) {
  struct Row {
    TextEncoding encoding;
    std::u16string text;
    std::string bytes;
  } rows[] = {
      {Ansi, u"", S({0})},
      {Ansi, u"AB", S({'A', 'B', 0})},
      {Ansi, u"a\r\nb\n", S({'a', '\r', '\n', 'b', '\n', 0})},
      {Utf8, u"", S({0xEF, 0xBB, 0xBF, 0})},
      {Utf8, u"AB", S({0xEF, 0xBB, 0xBF, 'A', 'B', 0})},
      {Utf8, u"\u0416", S({0xEF, 0xBB, 0xBF, 0xD0, 0x96, 0})},
      {Utf16Le, u"", S({0xFF, 0xFE, 0, 0})},
      {Utf16Le, u"AB", S({0xFF, 0xFE, 0x41, 0, 0x42, 0, 0, 0})},
      {Utf16Be, u"", S({0xFE, 0xFF, 0, 0})},
      {Utf16Be, u"AB", S({0xFE, 0xFF, 0, 0x41, 0, 0x42, 0, 0})},
      {PwiNoteAnsi, u"", S({0})},
      {PwiNoteAnsi, u"AB", S({'A', 'B', 0})},
      {PwiNoteAnsi, u"A\u0416", S({'A', '?', 0})},  // no question for a note
      {PwiNoteWide, u"", S({0xFF, 0xFE})},
      {PwiNoteWide, u"AB", S({0xFF, 0xFE, 0x41, 0, 0x42, 0})},
      {Utf32Be, u"AB", S({0x41, 0, 0x42, 0})},
      {Utf16BeZeroStart, u"AB", S({0x41, 0, 0x42, 0})},
  };
  for (const Row& r : rows) {
    ResetRecords();
    std::string what = std::string(TextEncodingName(r.encoding)) + " \"" + qrt::ToUtf8(r.text) + "\"";
    EXPECT_EQ(Save("x.txt", r.encoding, r.text), 0) << what;
    EXPECT_EQ(qtest::ReadHostFile(Doc()), r.bytes) << what;
    EXPECT_EQ(g_document.encoding, r.encoding) << what;
    EXPECT_TRUE(Boxes().empty()) << what;
    ExpectSaved("x.txt", what.c_str());
    EXPECT_EQ(Entries(Host("\\My Documents")), std::set<std::string>{"x.txt"}) << what << ": temporary file left";
  }
}

TEST_F(SaveTest, Utf8QuestionYesAndNo) {
  struct Row {
    int answer;
    TextEncoding after;
    std::string bytes;
  } rows[] = {
      {IDYES, Utf8, S({0xEF, 0xBB, 0xBF, 'c', 0xD0, 0x96, 0})},
      {IDNO, Ansi, S({'c', '?', 0})},
  };
  for (const Row& r : rows) {
    ResetRecords();
    HCURSOR before = GetCursor();
    // Starts as the wait cursor, so the comparison with the earlier cursor does not pass by
    // default if the handler is not called.
    HCURSOR duringQuestion = LoadCursorW(nullptr, IDC_WAIT);
    qrt::SetMessageBoxHandler([&](const qrt::MessageBoxRecord&) {
      duringQuestion = GetCursor();
      return r.answer;
    });
    EXPECT_EQ(Save("q.txt", Ansi, u"c\u0416"), 0) << r.answer;
    // The handler refers to this row's variables and must be gone before they are.
    qrt::SetMessageBoxHandler(nullptr);
    EXPECT_EQ(Boxes(), std::vector<std::string>{kQuestionBox}) << r.answer;
    // YES changes the document's encoding as well as the bytes; NO keeps Ansi and writes a
    // question mark for the character.
    EXPECT_EQ(g_document.encoding, r.after) << r.answer;
    EXPECT_EQ(qtest::ReadHostFile(Doc("q.txt")), r.bytes) << r.answer;
    EXPECT_EQ(duringQuestion, before) << "the wait cursor is taken away while the question is open";
    EXPECT_EQ(GetCursor(), before);
    ExpectSaved("q.txt", "after the question");
    EXPECT_EQ(Entries(Host("\\My Documents")), std::set<std::string>{"q.txt"});
  }
  // The answer also comes from the queue.
  ResetRecords();
  qrt::QueueMessageBoxAnswer(IDYES);
  EXPECT_EQ(Save("q2.txt", Ansi, u"\u0416"), 0);
  EXPECT_EQ(g_document.encoding, Utf8);
}

TEST_F(SaveTest, RoundTrips) {
  struct Row {
    TextEncoding encoding;
    std::u16string text;
    TextEncoding readBack;
    DWORD loaded;
  } rows[] = {
      {Ansi, u"caf\u00e9\r\nline", Ansi, 1},
      {Utf8, u"\u0416\u20ac\r\n", Utf8, 1},
      {Utf16Le, u"\u0416x", Utf16Le, 1},
      {Utf16Be, u"\u0416x", Utf16Be, 1},
      {Utf16Be, u"", Utf16BeZeroStart, 0},  // FE FF 00 00 reads back as unsupported
  };
  for (const Row& r : rows) {
    ResetRecords();
    ASSERT_EQ(Save("r.txt", r.encoding, r.text), 0);
    SetEditorText(u"");
    // No row reads back as PwiNoteAnsi, so the encoding must come from the file.
    g_document.encoding = PwiNoteAnsi;
    EXPECT_EQ(LoadTextFile(TEXT("\\My Documents\\r.txt")), r.loaded) << TextEncodingName(r.encoding);
    EXPECT_EQ(g_document.encoding, r.readBack) << TextEncodingName(r.encoding);
    if (r.loaded) {
      EXPECT_EQ(EditorText(), r.text) << TextEncodingName(r.encoding);
    }
  }
  // Notes come back with their text and their encoding, and the next save writes the same bytes: a
  // note saved as ANSI through the converter's fallback, a 16-bit one by its mark.
  struct Note {
    TextEncoding encoding;
    std::u16string text;
  } notes[] = {
      {PwiNoteAnsi, u"note\r\n"},
      {PwiNoteWide, u"AB\u0416\r\nline"},
      {PwiNoteWide, u""},
  };
  for (const Note& r : notes) {
    std::string what = std::string(TextEncodingName(r.encoding)) + " \"" + qrt::ToUtf8(r.text) + "\"";
    ResetRecords();
    ASSERT_EQ(Save("n.pwi", r.encoding, r.text), 0) << what;
    const std::string saved = qtest::ReadHostFile(Doc("n.pwi"));
    SetEditorText(u"");
    g_document.encoding = Ansi;
    EXPECT_EQ(LoadTextFile(TEXT("\\My Documents\\n.pwi")), 1u) << what;
    EXPECT_EQ(g_document.encoding, r.encoding) << what;
    EXPECT_EQ(EditorText(), r.text) << what;
    ResetRecords();
    // Saves with the encoding the load stored, not one handed in by the test; a wrong one would
    // change the bytes. The empty wide note, for example, has to stay FF FE.
    EXPECT_EQ(SaveTextFile(), 0) << what;
    EXPECT_EQ(qtest::ReadHostFile(Doc("n.pwi")), saved) << what;
  }
}

TEST_F(SaveTest, NoteTheProviderConvertedSavesBackInItsForm) {
  // What the provider writes for a note with a character outside the code page: FF FE and the units.
  const std::string converted = S({0xFF, 0xFE, 'H', 0, 'i', 0, '\r', 0, '\n', 0, 0xAC, 0x20, 0x16, 0x04});
  qtest::WriteHostFile(Doc("c.pwi"), converted);
  SetEditorText(u"");
  // Starts with the other note encoding. If the load kept it, the save would write one byte per
  // character and turn U+0416 into a question mark.
  UseDocument("\\My Documents\\c.pwi", PwiNoteAnsi);
  ASSERT_EQ(LoadTextFile(TEXT("\\My Documents\\c.pwi")), 1u);
  EXPECT_EQ(EditorText(), u"Hi\r\n\u20ac\u0416");
  EXPECT_EQ(g_document.encoding, PwiNoteWide);
  ResetRecords();
  EXPECT_EQ(SaveTextFile(), 0);
  EXPECT_EQ(qtest::ReadHostFile(Doc("c.pwi")), converted);
}

TEST_F(SaveTest, CreateStepRefusals) {
  qtest::WriteHostFile(Doc("ro.txt"), "read only");
  ASSERT_TRUE(SetFileAttributesW(TEXT("\\My Documents\\ro.txt"), FILE_ATTRIBUTE_READONLY));
  qtest::WriteHostFile(Doc("held.txt"), "held");
  // Shares reading only, so opening the file for writing fails as long as this handle is open; it
  // is closed after the last row.
  HANDLE holder = CreateFileW(TEXT("\\My Documents\\held.txt"), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  struct Row {
    const char* name;
    std::string doc;
    std::string hostFile;
    std::string oldBytes;
  } rows[] = {
      {"read-only document", "ro.txt", Doc("ro.txt"), "read only"},
      {"held without write sharing", "held.txt", Doc("held.txt"), "held"},
      {"missing folder", "nope\\x.txt", "", ""},
  };
  for (const Row& r : rows) {
    ResetRecords();
    // Utf16Le can hold these characters without loss, so no question mixes with the box checked
    // below.
    EXPECT_EQ(Save(r.doc, Utf16Le, u"new"), -1) << r.name;
    EXPECT_EQ(Boxes(), std::vector<std::string>{kCreateBox}) << r.name;
    if (!r.hostFile.empty()) {
      EXPECT_EQ(qtest::ReadHostFile(r.hostFile), r.oldBytes) << r.name;
    }
    EXPECT_TRUE(qrt::CursorLog().empty()) << r.name;
    ExpectUntouched(r.name);
  }
  CloseHandle(holder);
  EXPECT_EQ(Entries(Host("\\My Documents")), (std::set<std::string>{"ro.txt", "held.txt"}));
}

TEST_F(SaveTest, NewDocumentAndKeptPermissions) {
  ResetRecords();
  EXPECT_EQ(Save("new.txt", Ansi, u"fresh"), 0);
  EXPECT_EQ(qtest::ReadHostFile(Doc("new.txt")), S({'f', 'r', 'e', 's', 'h', 0}));

  // Under the common umask 022 a new file gets 0644, so 0640 afterwards shows that the second save
  // carried the old mode over.
  ASSERT_EQ(chmod(Doc("new.txt").c_str(), 0640), 0);
  ResetRecords();
  EXPECT_EQ(Save("new.txt", Ansi, u"perm"), 0);
  struct stat st = {};
  ASSERT_EQ(stat(Doc("new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Files that carry the names of the save's temporaries are nobody's to delete: the save takes the first
// free name and leaves them as they were; with every name taken it is refused.
TEST_F(SaveTest, FilesNamedLikeTheTemporaryAreLeftAlone) {
  const std::string kOld = S({'o', 'l', 'd', 0});
  struct Row {
    const char* name;
    std::vector<std::string> taken;
    std::string used;  // empty: no free name
  } rows[] = {
      {"nothing taken", {}, ".q.txt~"},
      {"the first name taken", {".q.txt~"}, ".q.txt.1~"},
      {"two taken", {".q.txt~", ".q.txt.1~"}, ".q.txt.2~"},
      {"a gap", {".q.txt~", ".q.txt.2~"}, ".q.txt.1~"},
      {"all taken", {}, ""},
  };
  // The plain name and the numbers 1 to 99 make 100 taken names, after which the save gives up.
  rows[4].taken.push_back(".q.txt~");
  for (int k = 1; k < 100; ++k) rows[4].taken.push_back(".q.txt." + std::to_string(k) + "~");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Entries returns its own set of names, so removing files does not disturb the loop.
    for (const std::string& e : Entries(Host("\\My Documents"))) fs::remove(Doc(e));
    qtest::WriteHostFile(Doc("q.txt"), kOld);
    std::set<std::string> before{"q.txt"};
    for (const std::string& t : r.taken) {
      qtest::WriteHostFile(Doc(t), "someone's " + t);
      before.insert(t);
    }
    ResetRecords();
    // The question about lost characters comes while the temporary exists: the folder shows its name.
    std::set<std::string> during;
    // Records the folder only for the yes-no question; MB_TYPEMASK strips the icon bits first. In
    // the row with no free name the create box arrives here instead and gets IDOK.
    qrt::SetMessageBoxHandler([&](const qrt::MessageBoxRecord& box) {
      if ((box.type & MB_TYPEMASK) == MB_YESNO) during = Entries(Host("\\My Documents"));
      return (box.type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
    });
    int result = Save("q.txt", Ansi, u"c\u0416");
    qrt::SetMessageBoxHandler(nullptr);
    if (r.used.empty()) {
      EXPECT_EQ(result, -1);
      // The text would raise the question, yet only the create box is shown: the temporary is
      // created before the question is asked.
      EXPECT_EQ(Boxes(), std::vector<std::string>{kCreateBox});
      EXPECT_EQ(qtest::ReadHostFile(Doc("q.txt")), kOld);
      ExpectUntouched(r.name);
    } else {
      EXPECT_EQ(result, 0);
      std::set<std::string> expected = before;
      expected.insert(r.used);
      // Exactly one more file than before, under the first free name; with .q.txt~ and .q.txt.2~
      // taken that is .q.txt.1~.
      EXPECT_EQ(during, expected);
      EXPECT_EQ(qtest::ReadHostFile(Doc("q.txt")), S({'c', '?', 0}));
      ExpectSaved("q.txt", r.name);
    }
    EXPECT_EQ(Entries(Host("\\My Documents")), before);
    // The listing shows only names, so the contents are read as well to catch a file that was
    // overwritten.
    for (const std::string& t : r.taken) EXPECT_EQ(qtest::ReadHostFile(Doc(t)), "someone's " + t) << t;
  }
}

TEST_F(SaveTest, SymlinkedDocumentKeepsItsLink) {
  qtest::WriteHostFile(Doc("target.txt"), "old");
  ASSERT_EQ(symlink("target.txt", Doc("link.txt").c_str()), 0);
  ResetRecords();
  EXPECT_EQ(Save("link.txt", Ansi, u"via link"), 0);
  // Moving a finished file onto the link's own name would replace the link and leave target.txt
  // with its old bytes.
  EXPECT_TRUE(fs::is_symlink(Doc("link.txt")));
  EXPECT_EQ(qtest::ReadHostFile(Doc("target.txt")), std::string("via link") + '\0');
  EXPECT_EQ(Entries(Host("\\My Documents")), (std::set<std::string>{"link.txt", "target.txt"}));
}

TEST_F(SaveTest, FaultLoopsKeepTheOldFile) {
  const std::string oldBytes = "the old content, byte for byte";
  struct Kind {
    qrt::Fault fault;
    const char* name;
  } kinds[] = {{qrt::Fault::Write, "write"}, {qrt::Fault::Flush, "flush"}, {qrt::Fault::Move, "move"},
               {qrt::Fault::Create, "create"}, {qrt::Fault::Alloc, "alloc"}};
  for (TextEncoding encoding : {Utf16Le, Ansi, Utf8, Utf16Be}) {
    for (const Kind& k : kinds) {
      std::string what = std::string(k.name) + " " + TextEncodingName(encoding);
      SCOPED_TRACE(what);
      int failures = 0, result = 0;
      HCURSOR before = nullptr;
      qtest::RunFaultLoop({.kind = k.fault,
                           .error = ERROR_DISK_FULL,
                           .prepare =
                               [&] {
                                 qtest::WriteHostFile(Doc("f.txt"), oldBytes);
                                 ResetRecords();
                                 // ASCII only, so the Ansi runs do not ask about lost characters
                                 // and the box log holds nothing but the failure.
                                 SetEditorText(u"new text");
                                 SetModified(true);
                                 UseDocument("\\My Documents\\f.txt", encoding);
                                 before = GetCursor();
                               },
                           .operation = [&] { result = SaveTextFile(); },
                           .check =
                               [&](const qtest::FaultRun& run) {
                                 // Holds for either outcome: a failed save must also remove its
                                 // temporary.
                                 EXPECT_EQ(Entries(Host("\\My Documents")), std::set<std::string>{"f.txt"});
                                 // A run may still save, for instance when the fault lies beyond
                                 // the last call of its kind. Any bytes other than the old ones
                                 // will do here; BytesOfEveryEncoding checks the exact ones.
                                 if (result == 0) {
                                   EXPECT_NE(qtest::ReadHostFile(Doc("f.txt")), oldBytes);
                                   EXPECT_TRUE(Boxes().empty());
                                   EXPECT_FALSE(Modified());
                                   return;
                                 }
                                 ++failures;
                                 EXPECT_EQ(qtest::ReadHostFile(Doc("f.txt")), oldBytes);
                                 // The result and the box must agree: 1 with the write message, -1
                                 // with the create message. The next line rules out other results.
                                 EXPECT_EQ(Boxes(), std::vector<std::string>{result == 1 ? kWriteBox : kCreateBox});
                                 EXPECT_TRUE(result == 1 || result == -1);
                                 ExpectUntouched((what + " " + run.what).c_str());
                                 if (!qrt::CursorLog().empty()) {
                                   EXPECT_EQ(qrt::CursorLog().back(), before) << "cursor restored";
                                 }
                               },
                           .limit = 100});
      // Without a single failure the checks above would have seen only successful saves for this
      // fault and encoding.
      EXPECT_GT(failures, 0) << "no fault ever failed the save";
    }
  }
}

// A real full disk: a 16 KiB tmpfs reached through \Host.
class FullDiskTest : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    dir_ = qtest::MakeTempDir("qfull");
    // Mounting needs privileges that a test environment may lack, so a failure skips the test.
    // dir_ is emptied because TearDown still runs after a skip and must not remove the folder
    // again.
    if (mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=16k") != 0) {
      qtest::RemoveTree(dir_);
      dir_.clear();
      GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    }
    mounted_ = true;
  }
  void TearDown() override {
    // Unmounted before the folder is removed, since an active mount point cannot be deleted.
    // MNT_DETACH takes it out of the tree even if something still uses it.
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    if (!dir_.empty()) qtest::RemoveTree(dir_);
    SaveTest::TearDown();
  }
  std::string dir_;
  bool mounted_ = false;
};

TEST_F(FullDiskTest, DocumentThatDoesNotFitLeavesTheOldFile) {
  std::string host = dir_ + "/doc.txt";
  qtest::WriteHostFile(host, "small old file");
  std::string device = qrt::ToUtf8(qrt::HostToDevice(host));
  // 20000 units take 40000 bytes, 40004 with the mark and the terminator, against 16384 on the
  // disk.
  SetEditorText(std::u16string(20000, u'x'));
  SetModified(true);
  g_document.path = device.c_str();
  g_document.encoding = Utf16Le;
  ResetRecords();
  // 1 and not -1: the temporary can be created, and the save fails only after that, for want of
  // space.
  EXPECT_EQ(SaveTextFile(), 1);
  EXPECT_EQ(qtest::ReadHostFile(host), "small old file");
  EXPECT_EQ(Boxes(), std::vector<std::string>{kWriteBox});
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"doc.txt"});
  ExpectUntouched("full disk");
  // What fits is saved.
  SetEditorText(u"short");
  ResetRecords();
  EXPECT_EQ(SaveTextFile(), 0);
  // Two bytes of mark, ten of text and two of terminator fit easily, and the earlier failure does
  // not stand in the way.
  EXPECT_EQ(qtest::ReadHostFile(host), S({0xFF, 0xFE, 's', 0, 'h', 0, 'o', 0, 'r', 0, 't', 0, 0, 0}));
}

}  // namespace
