// The encoding names the tools use, and the document record's starting state.
#include <random>
#include <vector>

#include "qtest.h"
#include "appstate.h"
#include "pwi.h"
#include "pwi_builder.h"

namespace {

class AppStateTest : public qtest::DeviceTest {};

// Values 0 to 7 are walked in step with the names array, so the order of that array is the order
// of the enumerators.
TEST_F(AppStateTest, EncodingNamesBothWays) {
  const char* names[] = {"Ansi", "Utf8", "Utf16Be", "Utf16Le", "Utf32Be", "Utf16BeZeroStart", "PwiNoteWide",
                         "PwiNoteAnsi"};
  for (DWORD v = 0; v < 8; ++v) {
    EXPECT_STREQ(TextEncodingName(static_cast<TextEncoding>(v)), names[v]);
    // 99 lies outside the values tested, so a parse that reported success without storing anything
    // would fail the comparison below.
    TextEncoding parsed = static_cast<TextEncoding>(99);
    EXPECT_TRUE(ParseTextEncoding(names[v], &parsed)) << names[v];
    EXPECT_EQ(parsed, static_cast<TextEncoding>(v));
  }
  TextEncoding untouched = Utf8;
  EXPECT_TRUE(ParseTextEncoding("utf16le", &untouched)) << "case is ignored";
  EXPECT_EQ(untouched, Utf16Le);
  // Near misses, each of which must fail and leave the caller's Utf8 alone: a bare prefix, a
  // trailing space, one letter too many. The last row ends in 0xC9, which is the letter I (0x49)
  // with the top bit set, so a case-blind comparison that dropped that bit would accept it.
  for (const char* bad : {"", "Utf16", "Unknown", "Ansi ", "An", "ANSIx", "Ans\xC9"}) {
    untouched = Utf8;
    EXPECT_FALSE(ParseTextEncoding(bad, &untouched)) << bad;
    EXPECT_EQ(untouched, Utf8) << bad;
  }
  EXPECT_FALSE(ParseTextEncoding(nullptr, &untouched));
  EXPECT_STREQ(TextEncodingName(static_cast<TextEncoding>(8)), "Unknown");
}

TEST_F(AppStateTest, DocumentRecordIsTheProgramWideStrings) {
  // Addresses are compared, not contents: the record and the global must be one object, so that a
  // write through either is seen through the other.
  EXPECT_EQ(&g_document.path, &DocumentPath);
  EXPECT_EQ(&g_document.lastLocation, &LastLocation);
  EXPECT_EQ(g_document.untitledCounter, 1);
}

TEST_F(AppStateTest, ConverterOnRandomBodies) {
  // Random bodies behind a valid header, at many sizes: both passes agree and stay inside the data.
  std::mt19937 rng(7);
  const uint8_t interesting[] = {0x00, 0x41, 0x43, 0xC0, 0xC1, 0xC4, 0x19, 0x1B, 0xE5, 0xE9, 0x04, 0x20};
  int decoded = 0;
  for (int round = 0; round < 400; ++round) {
    pwitest::Bytes file = pwitest::Header(static_cast<uint16_t>(rng() % 2));
    if (round % 2) file.insert(file.end(), {0x41, 0x00});  // a first paragraph, so runs get decoded
    size_t extra = rng() % 300;
    for (size_t i = 0; i < extra; ++i)
      file.push_back(rng() % 3 ? interesting[rng() % sizeof interesting] : static_cast<uint8_t>(rng()));
    // An exact-size heap copy, because a vector may have spare capacity that would hide a read
    // past the end.
    std::unique_ptr<BYTE[]> data(new BYTE[file.size()]);
    std::copy(file.begin(), file.end(), data.get());
    int size = static_cast<int>(file.size());
    int n = ConvertPwi2Txt(data.get(), size, nullptr);
    ASSERT_GE(n, 0);
    std::unique_ptr<WCHAR[]> out(new WCHAR[static_cast<size_t>(n) + 1]);
    ASSERT_EQ(ConvertPwi2Txt(data.get(), size, out.get()), n) << "round " << round;
    ASSERT_EQ(out[n], 0) << "round " << round;
    decoded += n > 0;
  }
  // Guards against a test that passes without testing: if nearly every round gave 0 units, the
  // agreement checks above would prove little.
  EXPECT_GT(decoded, 50) << "the random bodies hardly reached the run decoder";
}

}  // namespace
