// The converter with the editor's behaviour: the byte-code table, the element walk, the fallback for
// data without the note mark, and reading only inside the data.
#include <string.h>

#include <string>
#include <vector>

#include "pwi.h"
#include "pwi_builder.h"
#include "qtest.h"

namespace {

using pwitest::Bytes;

class PwiTest : public qtest::DeviceTest {};

// Both passes, checked to agree; returns the units written (the count may include extra, see below).
std::u16string Convert(const Bytes& data, int* countOut = nullptr) {
  // A null output only counts. The result sizes the buffer for the second call, so a disagreement
  // between the passes would mean a buffer overrun.
  int n = ConvertPwi2Txt(data.data(), static_cast<int>(data.size()), nullptr);
  if (countOut) *countOut = n;
  if (n <= 0) return u"<none>";
  std::vector<char16_t> out(static_cast<size_t>(n) + 1, 0xBEEF);
  int m = ConvertPwi2Txt(data.data(), static_cast<int>(data.size()), out.data());
  EXPECT_EQ(m, n) << "counting and filling passes disagree";
  // Reads up to the first zero, not n units, because for data without the mark the count is larger
  // than the text.
  return std::u16string(out.data());
}

TEST_F(PwiTest, ByteCodeTable) {
  // Each row is one run. C0 takes two bytes as a unit, low byte first, so AC 20 is U+20AC; C1
  // takes one byte as it is. The skipped codes are followed by 7A, so a wrong length would lose
  // the z or add stray characters: E5, E6 and E8 take 3 bytes with the code, E9 and EF take 2, C4
  // 19 takes 4, C4 1B takes 8, and C4 with 33 takes 3. The single bytes sit at the edges of the
  // code ranges and pass through unchanged.
  struct Row {
    const char* name;
    Bytes run;
    std::u16string expected;
  } rows[] = {
      {"paragraph end", {0x48, 0x69, 0xC4, 0x00}, u"Hi\r\n"},
      {"plain end", {0x48, 0x69}, u"Hi"},
      {"C0 wide", {0xC0, 0xAC, 0x20}, u"\u20ac"},
      {"C1 byte", {0xC1, 0xA9}, u"\u00a9"},
      {"C4 04 tab", {0x61, 0xC4, 0x04, 0x62}, u"a\tb"},
      {"formatting", {0xE5, 0x01, 0x00, 0xE6, 0x0A, 0x00, 0xE8, 0x07, 0x00, 0x7A}, u"z"},
      {"E9..EF", {0xE9, 0x01, 0xEF, 0xFF, 0x7A}, u"z"},
      {"C4 19", {0xC4, 0x19, 0x01, 0x02, 0x7A}, u"z"},
      {"C4 1B", {0xC4, 0x1B, 1, 2, 3, 4, 5, 6, 0x7A}, u"z"},
      {"C4 other", {0xC4, 0x33, 0x01, 0x7A}, u"z"},
      {"single bytes", {0x01, 0xBF, 0xC2, 0xC3, 0xC5, 0xE4, 0xF0, 0xFF},
       u"\u0001\u00bf\u00c2\u00c3\u00c5\u00e4\u00f0\u00ff"},
      {"long plain", Bytes(40, 0x62), std::u16string(40, u'b')},
      {"plain then code", {0x62, 0x62, 0x62, 0x62, 0x62, 0x62, 0x62, 0x62, 0x62, 0x62, 0x62, 0x62, 0x62, 0x62,
                           0x62, 0xC1, 0xE9, 0x62},
       std::u16string(15, u'b') + u"\u00e9b"},
  };
  for (const Row& r : rows) {
    Bytes file = pwitest::Header();
    pwitest::Paragraph(file, r.run);
    EXPECT_EQ(Convert(file), r.expected) << r.name;
  }
}

TEST_F(PwiTest, DecodeTextRunStopsOnTerminatorOrEnd) {
  struct Row {
    const char* name;
    Bytes run;
    int units;
    // A finished run leaves the position on its zero byte, not after it. For 48 C4 00 41 that is
    // index 2, the second byte of the pair C4 00, with three units: H, CR, LF. A code cut short
    // adds no unit and leaves the position at the end of the data, never beyond: C4 1B with three
    // of its six bytes stops at 5.
    int stop;  // where the position is left
  } rows[] = {
      {"empty", {0x00, 0x41}, 0, 0},
      {"two and zero", {0x48, 0x69, 0x00, 0x41}, 2, 2},
      {"paragraph end", {0x48, 0xC4, 0x00, 0x41}, 3, 2},
      {"runs to the end", {0x48, 0x69}, 2, 2},
      {"C0 cut short", {0x48, 0xC0, 0xAC}, 1, 3},
      {"C1 cut short", {0x48, 0xC1}, 1, 2},
      {"C4 cut short", {0xC4}, 0, 1},
      {"C4 1B cut short", {0xC4, 0x1B, 1, 2, 3}, 0, 5},
      {"E5 cut short", {0xE5, 0x01}, 0, 2},
  };
  for (const Row& r : rows) {
    // Heap copies of exactly the run's size, so that ASan sees any read past the end.
    std::unique_ptr<BYTE[]> run(new BYTE[r.run.size()]);
    memcpy(run.get(), r.run.data(), r.run.size());
    int pos = 0;
    EXPECT_EQ(DecodeTextRun(nullptr, run.get(), &pos, run.get() + r.run.size()), r.units) << r.name;
    EXPECT_EQ(pos, r.stop) << r.name;
    // One element for the terminator and one as a guard that must keep its 0xBEEF.
    std::vector<char16_t> out(r.units + 2, 0xBEEF);
    // DecodeTextRun moves the position, so the filling pass has to start from zero again.
    pos = 0;
    EXPECT_EQ(DecodeTextRun(out.data(), run.get(), &pos, run.get() + r.run.size()), r.units) << r.name;
    EXPECT_EQ(out[r.units], 0) << r.name << ": terminator after the units";
    EXPECT_EQ(out[r.units + 1], 0xBEEF) << r.name << ": nothing written beyond";
  }
}

TEST_F(PwiTest, SeveralParagraphsAndWhatFollowsARun) {
  // Two font entries move the body to 36 + 2 * 80 = 196, so this also checks that the font count
  // is used to find it.
  Bytes file = pwitest::Header(2);
  pwitest::Paragraph(file, Bytes{'O', 'n', 'e', 0xC4, 0x00});
  // Unparsed elements after a run (tag 0x0042) are skipped by the search for the next 41 00.
  for (uint8_t b : {0x42, 0x00, 0x10, 0x20, 0x30}) file.push_back(b);
  // The second paragraph has no C4 00, so its text ends without a line break.
  pwitest::Paragraph(file, Bytes{'T', 'w', 'o'});
  EXPECT_EQ(Convert(file), u"One\r\nTwo");
}

TEST_F(PwiTest, NoParagraphOrBodyPastTheEndGivesZero) {
  struct Row {
    const char* name;
    Bytes data;
  } rows[] = {
      {"mark only", Bytes{'{', '\\', 'p', 'w', 'i'}},
      {"header without paragraph", pwitest::Header(0)},
      {"font count past the end", [] {
         // The paragraph is really there, but a font count of 0xFFFF puts the body at 36 + 65535 *
         // 80, far past the data, so it is not looked for.
         Bytes b = pwitest::Header(1);
         pwitest::Paragraph(b, "lost");
         b[24] = 0xFF;
         b[25] = 0xFF;
         return b;
       }()},
      {"body starts at the end", [] {
         Bytes b = pwitest::Header(1);
         // Cut to 116 bytes, which is exactly where the body of a one-font note would start.
         b.resize(36 + 80);
         return b;
       }()},
      {"41 as the last byte", [] {
         Bytes b = pwitest::Header(0);
         // Half a tag: the search has to check for a second byte before it compares.
         b.push_back(0x41);
         return b;
       }()},
  };
  for (const Row& r : rows) {
    std::unique_ptr<BYTE[]> copy(new BYTE[r.data.size()]);
    memcpy(copy.get(), r.data.data(), r.data.size());
    EXPECT_EQ(ConvertPwi2Txt(copy.get(), static_cast<int>(r.data.size()), nullptr), 0) << r.name;
    // Even a result of 0 stores a terminator, so the output needs room for at least one unit.
    char16_t out[4] = {0xBEEF, 0xBEEF, 0xBEEF, 0xBEEF};
    EXPECT_EQ(ConvertPwi2Txt(copy.get(), static_cast<int>(r.data.size()), out), 0) << r.name;
    EXPECT_EQ(out[0], 0) << r.name;
    EXPECT_EQ(out[1], 0xBEEF) << r.name;
  }
}

TEST_F(PwiTest, ElementWalkSkipsImagesAndStopsAtUnknownTags) {
  // Images and other tags are met only after an image, so the walk is driven from its first element.
  Bytes body;
  pwitest::Image(body, 10);
  size_t next = body.size();
  EXPECT_EQ(next, 24u) << "an image of length 10 is followed by the element at +24";
  pwitest::Paragraph(body, "Pic");
  struct Row {
    const char* name;
    Bytes data;
    std::u16string expected;
  } rows[] = {
      {"image then paragraph", body, u"Pic"},
      {"paragraph after an empty image", [&] {
         Bytes b;
         pwitest::Image(b, 0);
         pwitest::Paragraph(b, "Kept");
         // Two bytes that form no further paragraph tag. Finding nothing more must not discard the
         // text already decoded.
         b.insert(b.end(), {0x20, 0x20});
         return b;
       }(), u"Kept"},
      {"image length past the end", [] {
         Bytes b;
         pwitest::Image(b, 0);
         b.resize(b.size() - 0);
         // The image claims 65535 bytes of picture while the data ends right after its 14-byte
         // head, so the walk has to stop instead of jumping there.
         b[12] = 0xFF;
         b[13] = 0xFF;
         return b;
       }(), u""},
      {"image head cut short", Bytes{0x43, 0x00, 0x20, 0x20}, u""},
      {"tag cut short", Bytes{0x41}, u""},
      {"paragraph head cut short", Bytes{0x41, 0x00, 0x20}, u""},
  };
  for (const Row& r : rows) {
    std::unique_ptr<BYTE[]> copy(new BYTE[r.data.size()]);
    memcpy(copy.get(), r.data.data(), r.data.size());
    int size = static_cast<int>(r.data.size());
    int n = DecodePwiElements(copy.get(), size, 0, nullptr);
    std::vector<char16_t> out(static_cast<size_t>(n) + 1, 0xBEEF);
    EXPECT_EQ(DecodePwiElements(copy.get(), size, 0, out.data()), n) << r.name;
    // Built from the count, not up to the first zero, so a stray zero inside the text would be
    // noticed.
    EXPECT_EQ(std::u16string(out.data(), n), r.expected) << r.name;
    EXPECT_EQ(out[n], 0) << r.name;
  }
  // An unknown tag right after an image (tag 0x0042) ends the walk.
  Bytes unknown;
  pwitest::Image(unknown, 2);
  unknown.insert(unknown.end(), {0x42, 0x00});
  pwitest::Paragraph(unknown, "never");
  // The paragraph after the unknown tag is well formed, yet the count is 0: once the walk meets
  // such a tag it doesn't search ahead for the next 41 00.
  EXPECT_EQ(DecodePwiElements(unknown.data(), static_cast<int>(unknown.size()), 0, nullptr), 0);
}

// Here data without the mark is taken as 8-bit text up to its first zero byte, where the
// provider's build returns -1. Byte 0x80 becomes the euro sign, as in code page 1252. The row
// "{\\pw" is one byte short of the mark and so counts as text too.
TEST_F(PwiTest, WrongMarkIsTranslatedAsAnsiText) {
  struct Row {
    const char* name;
    std::string bytes;
    std::u16string expected;
  } rows[] = {
      {"plain", "caf\xe9 \x80", u"caf\u00e9 \u20ac"},
      {"stops at zero", std::string("ab\0cd", 5), u"ab"},
      {"empty", "", u""},
      {"short", "{\\pw", u"{\\pw"},
  };
  for (const Row& r : rows) {
    Bytes data(r.bytes.begin(), r.bytes.end());
    // For the first row, 6 units give n = 8: the units, their terminator and one more. The buffer
    // holds 9 elements, of which the first 7 are written.
    int n = ConvertPwi2Txt(data.data(), static_cast<int>(data.size()), nullptr);
    // One more than the units written with their terminator.
    EXPECT_EQ(n, static_cast<int>(r.expected.size()) + 2) << r.name;
    std::vector<char16_t> out(static_cast<size_t>(n) + 1, 0xBEEF);
    EXPECT_EQ(ConvertPwi2Txt(data.data(), static_cast<int>(data.size()), out.data()), n) << r.name;
    EXPECT_EQ(std::u16string(out.data()), r.expected) << r.name;
    EXPECT_EQ(out[r.expected.size() + 1], 0xBEEF) << r.name << ": the extra count is not written";
  }
}

TEST_F(PwiTest, CountPassEqualsFillPassOnDamagedData) {
  // Every truncation and a sweep of single-byte damage of a realistic note: both passes agree and
  // nothing is read outside the data (ASan build).
  Bytes file = pwitest::Header(1);
  pwitest::Paragraph(file, Bytes{'H', 'e', 'l', 'l', 'o', 0xC0, 0xAC, 0x20, 0xC4, 0x04, 0xE5, 1, 2, 0xC4, 0x00});
  pwitest::Paragraph(file, Bytes{0xC4, 0x1B, 1, 2, 3, 4, 5, 6, 'x', 0xC1, 0xE9});
  // The bound is inclusive, so the last round is the undamaged note. Cuts below 5 bytes leave the
  // mark incomplete and go through the plain text path instead.
  for (size_t cut = 0; cut <= file.size(); ++cut) {
    std::unique_ptr<BYTE[]> copy(new BYTE[cut + 1]);
    memcpy(copy.get(), file.data(), cut);
    int n = ConvertPwi2Txt(copy.get(), static_cast<int>(cut), nullptr);
    std::vector<char16_t> out(static_cast<size_t>(n > 0 ? n : 0) + 1, 0xBEEF);
    EXPECT_EQ(ConvertPwi2Txt(copy.get(), static_cast<int>(cut), out.data()), n) << "cut at " << cut;
  }
  for (size_t at = 0; at < file.size(); ++at) {
    // Values that mean something to the decoder when they land in the wrong place: a run's end,
    // the first bytes of the paragraph and image tags, and two run codes; 0xFF is an ordinary
    // character in a run but makes lengths and counts large.
    for (int value : {0x00, 0x41, 0x43, 0xC0, 0xC4, 0xFF}) {
      Bytes damaged = file;
      damaged[at] = static_cast<uint8_t>(value);
      int n = ConvertPwi2Txt(damaged.data(), static_cast<int>(damaged.size()), nullptr);
      std::vector<char16_t> out(static_cast<size_t>(n > 0 ? n : 0) + 1, 0xBEEF);
      ASSERT_EQ(ConvertPwi2Txt(damaged.data(), static_cast<int>(damaged.size()), out.data()), n)
          << "byte " << at << " = " << value;
      // Bytes 0 to 4 are the mark. With byte 0 set to zero, for example, the text is empty and n
      // is 2: only out[0] is written, and out[2] still holds 0xBEEF, so the check on out[n] would
      // fail there.
      if (n > 0 && at >= 5) { // with the mark damaged, the count runs one past
        ASSERT_EQ(out[n], 0);
      }
    }
  }
}

}  // namespace
