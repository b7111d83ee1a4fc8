// The converter as the sync provider builds it: the wrong mark aborts, messages go to WriteLog with
// their gates, and ConvertPwiFileInPlace rewrites a received note.
#include <stdarg.h>
#include <string.h>

#include <string>
#include <vector>

#include "faultloop.h"
#include "provider_log.h"
#include "pwi.h"
#include "pwi_builder.h"
#include "qtest.h"

// The provider's trace and settings, recorded here.
ProviderSettingsRecord ProviderSettings = {};
static std::vector<std::u16string> logLines;

// Formats as the provider's log would, but keeps the line in logLines. _vsnwprintf writes no
// terminator when the text fills its limit of 511 units, so the last element is set to zero by
// hand.
BOOL WriteLog(LPCWSTR format, ...) {
  WCHAR line[512];
  va_list args;
  va_start(args, format);
  _vsnwprintf(line, 511, format, args);
  va_end(args);
  line[511] = 0;
  logLines.push_back(line);
  return TRUE;
}

namespace {

using pwitest::Bytes;

// The expected messages are compared whole, so their spelling and line ends have to match the
// converter's strings exactly.
const char16_t* kWrongMark = u"Pellora:: ConvertPwi2Txt Pwi header incorrect aborting translation.\r\n";
const char16_t* kImage = u"Pellora:: ConvertPwi2Txt Droped an Embeded Image.\r\n";
const char16_t* kUnknown =
    u"Pellora:: ConvertPwi2Txt Unknown Paragraph Element found in PWI file. Aborting decode..\r\n";
const char16_t* kDone = u"Pellora:: Converted Pwi Notes File Successfuly.\r\n";
const char16_t* kUnicode = u"Pellora:: ConvertPwi2Txt Saving as Unicode.\r\n";
const char16_t* kUntranslatable = u"Pellora:: ConvertPwi2Txt unable to translate PWI format...\r\n";

class ProviderPwiTest : public qtest::DeviceTest {
 protected:
  // The log and the settings are globals shared by the tests here, so each test starts with an
  // empty log and all settings zero.
  void SetUp() override {
    logLines.clear();
    ProviderSettings = {};
    qrt::ClearFaults();
  }
  void TearDown() override { qrt::ClearFaults(); }

  // Writes bytes as a device file, converts it in place through a read-write handle, returns the
  // result and leaves the new bytes in *after.
  BOOL ConvertFile(const std::string& bytes, std::string* after) {
    // The host path and the device path name the same file: it is written and read back from the
    // host side, while the converter sees only the device handle.
    std::string host = device.Host("\\My Documents\\n.pwi");
    qtest::WriteHostFile(host, bytes);
    HANDLE h = CreateFileW(TEXT("\\My Documents\\n.pwi"), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    BOOL ok = ConvertPwiFileInPlace(h);
    // Closed before the file is read back, so the comparison sees the finished content and length.
    CloseHandle(h);
    *after = qtest::ReadHostFile(host);
    return ok;
  }
};

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST_F(ProviderPwiTest, WrongMarkReturnsMinusOneInBothPasses) {
  const BYTE text[] = {'h', 'e', 'l', 'l', 'o'};
  // The 0xBEEF filling shows which units were written. The filling pass stores one terminator even
  // when it returns -1, and nothing after it.
  WCHAR out[4] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
  EXPECT_EQ(ConvertPwi2Txt(text, 5, nullptr), -1);
  EXPECT_EQ(ConvertPwi2Txt(text, 5, out), -1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0xBEEF);
  // Empty data can't hold the mark, so it is refused like wrong data. That is the third call,
  // hence three log lines.
  EXPECT_EQ(ConvertPwi2Txt(text, 0, nullptr), -1);
  EXPECT_EQ(logLines, (std::vector<std::u16string>{kWrongMark, kWrongMark, kWrongMark}))
      << "written whatever the trace settings";
}

TEST_F(ProviderPwiTest, MessagesAndTheirGates) {
  Bytes body;
  pwitest::Image(body, 4);
  body.insert(body.end(), {0x42, 0x00});
  for (BOOL full : {FALSE, TRUE}) {
    logLines.clear();
    ProviderSettings.Full = full;
    // The walk skips the image, 14 + 4 bytes, then meets tag 0x0042 and stops. The image message
    // appears only with Full set, the unknown element message either way.
    EXPECT_EQ(DecodePwiElements(body.data(), static_cast<int>(body.size()), 0, nullptr), 0);
    std::vector<std::u16string> expected;
    if (full) expected.push_back(kImage);
    expected.push_back(kUnknown);
    EXPECT_EQ(logLines, expected) << "full=" << full;
  }
  // Same text as the editor's build for a valid note.
  Bytes file = pwitest::Header();
  pwitest::Paragraph(file, Bytes{'H', 'i', 0xC4, 0x00});
  int n = ConvertPwi2Txt(file.data(), static_cast<int>(file.size()), nullptr);
  // Four units: H, i, and the CR LF that the pair C4 00 stands for.
  ASSERT_EQ(n, 4);
  std::vector<char16_t> out(5, 0xBEEF);
  EXPECT_EQ(ConvertPwi2Txt(file.data(), static_cast<int>(file.size()), out.data()), 4);
  EXPECT_EQ(std::u16string(out.data()), u"Hi\r\n");
}

TEST_F(ProviderPwiTest, ConvertFileInPlace) {
  Bytes plain = pwitest::Header();
  pwitest::Paragraph(plain, Bytes{'N', 'o', 't', 'e', 0xC4, 0x00});
  pwitest::Paragraph(plain, Bytes{'c', 'a', 'f', 0xC1, 0xE9});
  Bytes wide = pwitest::Header();
  // C0 takes the next two bytes as one unit, low byte first: 16 04 is U+0416. The ANSI code page
  // has no such letter, so this note has to be saved as Unicode.
  pwitest::Paragraph(wide, Bytes{0xC0, 0x16, 0x04, 'x'});
  struct Row {
    const char* name;
    std::string bytes;
    BOOL full;
    BOOL result;
    // For the Unicode rows this is the mark FF FE, then 16 04, then 78 00. The explicit length of
    // 6 is needed because the text ends in a zero byte.
    std::string after;
    // A wrong mark logs twice, once in the converter and once in the caller. A valid header
    // without a paragraph gives 0 units, so only the caller's message appears. Both leave the file
    // as it was.
    std::vector<std::u16string> log;
  } rows[] = {
      {"ansi text", Str(plain), FALSE, TRUE, "Note\r\ncaf\xe9", {kDone}},
      {"needs unicode", Str(wide), TRUE, TRUE, std::string("\xFF\xFE\x16\x04x\0", 6), {kUnicode, kDone}},
      {"needs unicode, quiet", Str(wide), FALSE, TRUE, std::string("\xFF\xFE\x16\x04x\0", 6), {kDone}},
      {"wrong mark", "plain text", FALSE, FALSE, "plain text", {kWrongMark, kUntranslatable}},
      {"no paragraph", Str(pwitest::Header(0)), FALSE, FALSE, Str(pwitest::Header(0)), {kUntranslatable}},
  };
  for (const Row& r : rows) {
    logLines.clear();
    ProviderSettings.Full = r.full;
    std::string after;
    EXPECT_EQ(ConvertFile(r.bytes, &after), r.result) << r.name;
    EXPECT_EQ(after, r.after) << r.name << ": the longer old content is cut to the new length";
    EXPECT_EQ(logLines, r.log) << r.name;
  }
}

TEST_F(ProviderPwiTest, FailedRewriteLeavesTheNote) {
  Bytes plain = pwitest::Header();
  pwitest::Paragraph(plain, Bytes{'N', 'o', 't', 'e'});
  BOOL ok = FALSE;
  std::string rewritten;
  qtest::RunFaultLoop({.kind = qrt::Fault::Write,
                       .error = ERROR_DISK_FULL,
                       .prepare = [&] { logLines.clear(); },
                       .operation = [&] { ok = ConvertFile(Str(plain), &rewritten); },
                       .check =
                           [&](const qtest::FaultRun& run) {
                             // Success is reported exactly when no fault struck, and a faulted run
                             // must end with the original bytes, not with a half-written text.
                             EXPECT_EQ(ok, !run.faulted);
                             EXPECT_EQ(rewritten, run.faulted ? Str(plain) : "Note");
                           }});
  // The same promise for memory: with an allocation refused, the conversion fails and the note
  // keeps its bytes.
  qrt::FailNth(qrt::Fault::Alloc, 1, ERROR_NOT_ENOUGH_MEMORY);
  std::string after;
  EXPECT_FALSE(ConvertFile(Str(plain), &after));
  qrt::ClearFaults();
  EXPECT_EQ(after, Str(plain));
}

}  // namespace
