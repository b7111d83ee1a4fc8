// LoadTextFile: every mark, odd lengths, zeros, notes, failures, the wait cursor.
#include <string>
#include <vector>

#include "faultloop.h"
#include "fixture.h"
#include "pwi_builder.h"
#include "textfile.h"

namespace {

using texttest::BoxLine;
using texttest::EditorTest;

// The tests write a byte string to the device's My Documents folder, load it with LoadTextFile and
// compare the return value, g_document.encoding, the editor's text and the message boxes. A
// table's rows share one fixture, so they have to clear what earlier rows left: a load inserts
// into the editor's text and does not replace it, and the box and cursor logs grow until cleared.
// Other tests call DetectByteOrderMark and ReportOpenFailure directly.
class LoadTest : public EditorTest {
 protected:
  // Writes bytes as the device file and loads it.
  DWORD Load(const std::string& name, const std::string& bytes) {
    qtest::WriteHostFile(Host("\\My Documents\\" + name), bytes);
    std::u16string path = qrt::FromUtf8("\\My Documents\\" + name);
    return LoadTextFile(reinterpret_cast<LPCWSTR>(path.c_str()));
  }
  // The wait cursor was shown once and the earlier cursor put back.
  void ExpectCursorRestored(HCURSOR before, const char* what) {
    const std::vector<HCURSOR>& log = qrt::CursorLog();
    // A test that loads twice must clear the log in between, since two entries are the trace of
    // one load. The assertion also guards the indexing below; it leaves only this helper, and the
    // calling test goes on.
    ASSERT_EQ(log.size(), 2u) << what;
    EXPECT_EQ(log[0], LoadCursorW(nullptr, IDC_WAIT)) << what;
    EXPECT_EQ(log[1], before) << what;
  }
};

// Takes ints so that values such as 0xEF need no cast in a table row. Zero bytes are kept, which a
// plain literal converted to std::string would lose.
std::string S(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

const char* kUnsupported = "Load Error|Unsupported Encoding.|16";

// A zero unit ends the loaded text, and a lone last byte of a 16-bit file is completed with a
// zero. After FF FE 41 00 the extra 42 is a low byte and gives U+0042, B; after FE FF 00 41 it is
// a high byte and gives U+4200.
TEST_F(LoadTest, EveryMarkAndShape) {
  struct Row {
    const char* name;
    std::string bytes;
    TextEncoding encoding;
    std::u16string text;
    // 0 goes with the two refused encodings; even then the detected encoding is stored.
    DWORD result;
  } rows[] = {
      {"empty", "", Ansi, u"", 1},
      {"ansi", "caf\xe9 \x80\r\nx\n", Ansi, u"caf\u00e9 \u20ac\r\nx\n", 1},
      {"ansi zero in the middle", std::string("ab\0cd", 5), Ansi, u"ab", 1},
      {"utf-8 without mark reads as ansi", "caf\xc3\xa9", Ansi, u"caf\u00c3\u00a9", 1},
      {"only the utf-8 mark", S({0xEF, 0xBB, 0xBF}), Utf8, u"", 1},
      {"utf-8", S({0xEF, 0xBB, 0xBF}) + "caf\xc3\xa9", Utf8, u"caf\u00e9", 1},
      {"utf-8 zero in the middle", S({0xEF, 0xBB, 0xBF, 'a', 0, 'b'}), Utf8, u"a", 1},
      {"half a utf-8 mark", S({0xEF, 0xBB}), Ansi, u"\u00ef\u00bb", 1},
      {"utf-16le", S({0xFF, 0xFE, 0x41, 0x00}), Utf16Le, u"A", 1},
      {"utf-16le odd length", S({0xFF, 0xFE, 0x41, 0x00, 0x42}), Utf16Le, u"AB", 1},
      {"utf-32le reads as utf-16le", S({0xFF, 0xFE, 0x00, 0x00, 0x41, 0x00}), Utf16Le, u"", 1},
      {"utf-16be", S({0xFE, 0xFF, 0x00, 0x41}), Utf16Be, u"A", 1},
      {"utf-16be odd length", S({0xFE, 0xFF, 0x00, 0x41, 0x42}), Utf16Be, u"A\u4200", 1},
      {"utf-16be mark alone", S({0xFE, 0xFF}), Utf16Be, u"", 1},
      {"utf-16le mark alone", S({0xFF, 0xFE}), Utf16Le, u"", 1},
      {"utf-16be zero start", S({0xFE, 0xFF, 0x00, 0x00, 0x00, 0x41}), Utf16BeZeroStart, u"", 0},
      {"utf-32be", S({0x00, 0x00, 0xFE, 0xFF, 0, 0, 0, 0x41}), Utf32Be, u"", 0},
  };
  for (const Row& r : rows) {
    SetEditorText(u"");
    qrt::ClearMessageBoxLog();
    // No row expects this value, so a load that does not store its encoding cannot pass on what an
    // earlier row left.
    g_document.encoding = PwiNoteAnsi;
    EXPECT_EQ(Load("t.txt", r.bytes), r.result) << r.name;
    EXPECT_EQ(g_document.encoding, r.encoding) << r.name;
    EXPECT_EQ(EditorText(), r.text) << r.name;
    std::vector<std::string> boxes = Boxes();
    if (r.result)
      EXPECT_TRUE(boxes.empty()) << r.name;
    else
      EXPECT_EQ(boxes, std::vector<std::string>{kUnsupported}) << r.name;
  }
}

// The mark and kMiB - 4 letters fill kMiB - 1 bytes, so C3 ends the first piece and A9 starts the
// second. The four-byte character begins at offset 2 * kMiB - 2 and is split into F0 9F and 98 80.
// Decoding each piece by itself would damage both characters.
TEST_F(LoadTest, LargeFilesReadPieceByPieceGiveTheWholeText) {
  const size_t kMiB = 1u << 20;
  // A two-byte sequence, a four-byte one and a zero byte placed across the reader's 1 MiB pieces.
  std::string utf8 = S({0xEF, 0xBB, 0xBF}) + std::string(kMiB - 4, 'a') + "\xc3\xa9" + std::string(kMiB - 3, 'b') +
                     "\xf0\x9f\x98\x80" + "end";
  std::u16string expected = std::u16string(kMiB - 4, u'a') + u"\u00e9" + std::u16string(kMiB - 3, u'b') +
                            u"\U0001F600" + u"end";
  // The zero byte is at offset kMiB + 16, inside the second piece, and nothing after it may reach
  // the editor.
  std::string ansi = std::string(kMiB + 5, 'x') + "\xe9" + std::string(10, 'y') + std::string(1, '\0') + "gone";
  struct Row {
    const char* name;
    const std::string& bytes;
    TextEncoding encoding;
    std::u16string text;
  } rows[] = {
      {"utf-8", utf8, Utf8, expected},
      {"ansi", ansi, Ansi, std::u16string(kMiB + 5, u'x') + u"\u00e9" + std::u16string(10, u'y')},
  };
  // Under the control's default limit the load succeeds with what fits.
  SetEditorText(u"");
  EXPECT_EQ(Load("big.txt", utf8), 1u);
  // 32767 characters is the default limit of an EDIT control. Comparing inside EXPECT_TRUE keeps a
  // failure from printing the long texts.
  EXPECT_TRUE(EditorText() == std::u16string(32767, u'a'));
  EXPECT_TRUE(Boxes().empty());
  // Zero raises the limit to the control's maximum. This has to follow the check of the default
  // limit and precede the rows, whose texts are over a million characters long.
  SendMessageW(edit_, EM_LIMITTEXT, 0, 0);
  for (const Row& r : rows) {
    SetEditorText(u"<>");
    // The caret stands between the brackets, so the pieces have to follow each other in order from
    // there, with the closing bracket still last.
    SendMessageW(edit_, EM_SETSEL, 1, 1);
    EXPECT_EQ(Load("big.txt", r.bytes), 1u) << r.name;
    EXPECT_EQ(g_document.encoding, r.encoding) << r.name;
    EXPECT_TRUE(EditorText() == u"<" + r.text + u">") << r.name;
    EXPECT_TRUE(Boxes().empty()) << r.name;
  }
}

// At offset 0 with size 4 the bytes FE FF 00 00 give Utf16BeZeroStart; with size 3 the second zero
// is out of bounds and the answer is Utf16Be, and with size 1 it is Ansi.
TEST_F(LoadTest, DetectByteOrderMarkNeverMatchesPastTheEnd) {
  // The bytes after size are the ones that would complete a longer mark.
  const BYTE data[] = {0xFE, 0xFF, 0x00, 0x00, 0xEF, 0xBB, 0xBF, 0x00, 0x00, 0xFE, 0xFF};
  struct Row { int offset; DWORD size; TextEncoding expected; } rows[] = {
      {0, 4, Utf16BeZeroStart}, {0, 3, Utf16Be}, {0, 2, Utf16Be}, {0, 1, Ansi}, {0, 0, Ansi},
      {4, 3, Utf8}, {4, 2, Ansi}, {7, 4, Utf32Be}, {7, 3, Ansi}};
  for (const Row& r : rows)
    EXPECT_EQ(DetectByteOrderMark(data + r.offset, r.size), r.expected) << r.offset << "/" << r.size;
}

TEST_F(LoadTest, InsertsAfterTheSelectionAndReplacesTheEncoding) {
  SetEditorText(u"0123");
  // Selects the 1. The load puts its text at the selection's end, offset 2, and keeps the selected
  // character: 01, XY, 23.
  SendMessageW(edit_, EM_SETSEL, 1, 2);
  g_document.encoding = Utf8;
  EXPECT_EQ(Load("ins.txt", S({0xFF, 0xFE, 'X', 0, 'Y', 0})), 1u);
  EXPECT_EQ(EditorText(), u"01XY23");
  EXPECT_EQ(g_document.encoding, Utf16Le);
}

TEST_F(LoadTest, NotesGoThroughTheConverter) {
  pwitest::Bytes plain = pwitest::Header();
  // The C4 00 at the end of the run comes out as CR LF; the wide note below has no such pair and
  // loads without a line break.
  pwitest::Paragraph(plain, pwitest::Bytes{'N', 'o', 't', 'e', 0xC4, 0x00});
  pwitest::Bytes wide = pwitest::Header();
  pwitest::Paragraph(wide, pwitest::Bytes{0xC0, 0x16, 0x04, 'x'});  // U+0416 is not in the code page
  pwitest::Bytes noBody = plain;
  // Changes the font count from 1 to 255, which puts the end of the font table at 36 + 80 * 255 =
  // 20436, far behind the end of this short file. The bytes are then read as ANSI text up to the
  // zero in byte 25, the high byte of the count.
  noBody[24] = 0xFF;
  std::string plainBytes(plain.begin(), plain.end());
  struct Row {
    const char* name;
    // The extension picks the converter and its case counts: the same bytes are a note as n.pwi
    // and plain text as u.PWI.
    const char* file;
    std::string bytes;
    TextEncoding encoding;
    std::u16string text;
  } rows[] = {
      {"fits the code page", "n.pwi", plainBytes, PwiNoteAnsi, u"Note\r\n"},
      {"needs 16 bits", "w.pwi", std::string(wide.begin(), wide.end()), PwiNoteWide, u"\u0416x"},
      {"upper-case name is plain text", "u.PWI", plainBytes, Ansi,
       u"{\\pwi                   \u0001"},
      {"body past the end: detected encoding", "b.pwi", std::string(noBody.begin(), noBody.end()), Ansi,
       u"{\\pwi                   \u00ff"},
      {"saved as ansi note: fallback", "a.pwi", "caf\xe9\r\n", PwiNoteAnsi, u"caf\u00e9\r\n"},
      {"empty note", "e.pwi", "", PwiNoteAnsi, u""},
      // Notes stored as text with a byte-order mark are read by their mark, not cut at the first zero.
      {"16-bit note as the provider converts one", "p.pwi", S({0xFF, 0xFE, 'A', 0, '\r', 0, '\n', 0, 0x16, 0x04}),
       PwiNoteWide, u"A\r\n\u0416"},
      {"16-bit note that fits the code page", "f.pwi", S({0xFF, 0xFE, 'A', 0, 'B', 0}), PwiNoteWide, u"AB"},
      {"16-bit note, mark alone", "m.pwi", S({0xFF, 0xFE}), PwiNoteWide, u""},
      {"utf-8 note", "u8.pwi", S({0xEF, 0xBB, 0xBF}) + "caf\xc3\xa9", Utf8, u"caf\u00e9"},
      {"big-endian note", "be.pwi", S({0xFE, 0xFF, 0, 'A', 0x04, 0x16}), Utf16Be, u"A\u0416"},
  };
  for (const Row& r : rows) {
    SetEditorText(u"");
    EXPECT_EQ(Load(r.file, r.bytes), 1u) << r.name;
    EXPECT_EQ(g_document.encoding, r.encoding) << r.name;
    EXPECT_EQ(EditorText(), r.text) << r.name;
  }
  // Covers all the rows at once, since the loop does not clear the log.
  EXPECT_TRUE(Boxes().empty());
  // A mark that no text file may carry is refused for a note as for any text.
  SetEditorText(u"");
  EXPECT_EQ(Load("z.pwi", S({0xFE, 0xFF, 0, 0, 0, 'A'})), 0u);
  EXPECT_EQ(g_document.encoding, Utf16BeZeroStart);
  EXPECT_EQ(Boxes(), std::vector<std::string>{kUnsupported});
}

TEST_F(LoadTest, MissingFileIsReported) {
  SetEditorText(u"kept");
  // Called directly because the Load helper would create the file first.
  EXPECT_EQ(LoadTextFile(TEXT("\\My Documents\\nothing.txt")), 0u);
  EXPECT_EQ(Boxes(), std::vector<std::string>{BoxLine(u"Open File Error",
                                                      u"Unable to open the file.\r\nUnspecified error.", 16)});
  EXPECT_EQ(EditorText(), u"kept");
  EXPECT_TRUE(qrt::CursorLog().empty()) << "no wait cursor before the file is open";
}

TEST_F(LoadTest, ReportOpenFailureTexts) {
  struct Row { DWORD error; const char16_t* text; } rows[] = {
      {0xFFFFFFFF, u"Unable to open the file.\r\nInvalid handle returned."},
      {ERROR_ACCESS_DENIED, u"Unable to open the file.\r\nUnspecified error."},
      {0, u"Unable to open the file.\r\nUnspecified error."}};
  for (const Row& r : rows) {
    qrt::ClearMessageBoxLog();
    // Set last before the call, so that nothing in between can replace the error code that selects
    // the text.
    SetLastError(r.error);
    ReportOpenFailure(TEXT("Read File Error"));
    EXPECT_EQ(Boxes(), std::vector<std::string>{BoxLine(u"Read File Error", r.text, MB_OK | MB_ICONHAND)})
        << r.error;
  }
}

TEST_F(LoadTest, WaitCursorRestoredOnSuccessAndOnUnsupported) {
  HCURSOR before = GetCursor();
  EXPECT_EQ(Load("ok.txt", "text"), 1u);
  ExpectCursorRestored(before, "success");
  qrt::ClearCursorLog();
  // These four bytes are the utf-32be mark, which is refused after the wait cursor was shown.
  EXPECT_EQ(Load("bad.txt", S({0x00, 0x00, 0xFE, 0xFF})), 0u);
  ExpectCursorRestored(before, "unsupported");
}

TEST_F(LoadTest, AllocationFaultLoop) {
  // Every allocation of a load fails once in turn: each failure is the one memory message, the
  // editor keeps its text, the cursor comes back; the run after the last failure loads the text.
  const char* kMemory = "Memory Error|There is not enough memory to open the file.|16";
  // The .txt name takes the plain text path, the .pwi name the fallback for a note saved as ANSI.
  // Both contents are ASCII, so the check may decode them as UTF-8.
  for (const char* name : {"f.txt", "f.pwi"}) {
    std::string bytes = std::string(name) == "f.pwi" ? "plain note" : "some text";
    SCOPED_TRACE(name);
    int failures = 0;
    const std::u16string path = qrt::FromUtf8(std::string("\\My Documents\\") + name);
    HCURSOR before = nullptr;
    DWORD result = 0;
    qtest::RunFaultLoop({.kind = qrt::Fault::Alloc,
                         .error = ERROR_NOT_ENOUGH_MEMORY,
                         .prepare =
                             [&] {
                               SetEditorText(u"before");
                               // The caret goes behind the six letters, so a successful load
                               // appends to them.
                               SendMessageW(edit_, EM_SETSEL, 6, 6);
                               qrt::ClearMessageBoxLog();
                               qrt::ClearCursorLog();
                               qtest::WriteHostFile(Host(std::string("\\My Documents\\") + name), bytes);
                               before = GetCursor();
                             },
                         .operation = [&] { result = LoadTextFile(reinterpret_cast<LPCWSTR>(path.c_str())); },
                         .check =
                             [&](const qtest::FaultRun&) {
                               // A load may also succeed past a failed allocation it can do without (a converted
                               // note's units).
                               if (result == 1) {
                                 EXPECT_EQ(EditorText(), u"before" + qrt::FromUtf8(bytes));
                                 return;
                               }
                               ++failures;
                               EXPECT_EQ(Boxes(), std::vector<std::string>{kMemory});
                               EXPECT_EQ(EditorText(), u"before");
                               // The log is empty when the load failed before it showed the wait
                               // cursor; there is then nothing to put back.
                               if (!qrt::CursorLog().empty()) ExpectCursorRestored(before, name);
                             },
                         .limit = 50});
    // A note's text buffer is optional (without it the file is decoded by its detected encoding), so
    // only its file buffer fails the load; a text file has the file buffer and the text buffer.
    EXPECT_EQ(failures, std::string(name) == "f.pwi" ? 1 : 2) << name;
  }
}

}  // namespace
