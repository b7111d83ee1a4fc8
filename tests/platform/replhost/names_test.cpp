// Note names on their way between packets and the desktop folder.
#include "names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtest.h"

namespace replhost {
namespace {

// The fixture makes a fresh temporary device current for each test, although the checks themselves
// handle only names and byte buffers.
class ReplhostNamesTest : public qtest::DeviceTest {};

// Builds a first packet by hand: four flag bytes, the name as UTF-16 with the low byte first, its
// closing zero, an optional second zero, then the data. With pad, "a.pwi" takes 4 + 12 + 2 = 18
// bytes before the data; without it, 16. Leaving out terminate makes a name that runs to the
// packet's end.
std::vector<BYTE> Packet(const std::u16string& name, bool pad, const std::string& data, bool terminate = true) {
  std::vector<BYTE> p{0x80, 0, 0, 0};
  for (char16_t c : name) {
    p.push_back(static_cast<BYTE>(c & 0xFF));
    p.push_back(static_cast<BYTE>(c >> 8));
  }
  if (terminate) p.insert(p.end(), {0, 0});
  if (pad) p.insert(p.end(), {0, 0});
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

TEST_F(ReplhostNamesTest, FirstPacketSplitsNameFromData) {
  struct Row {
    const char* what;
    std::vector<BYTE> packet;
    bool ok;
    std::u16string name;
    // Offset at which the note's data starts, or 0 for a refused packet. The rows spell it as flag
    // + name with its zero + padding, so "Sub\c.pwi" gives 4 + 20 + 2.
    size_t header;
  } rows[] = {
      {"ink note: name, closing 0, data", Packet(TEXT("a.pwi"), true, "xyz"), true, TEXT("a.pwi"), 4 + 12 + 2},
      {"upper-case .PWI is padded too", Packet(TEXT("B.PWI"), true, ""), true, TEXT("B.PWI"), 4 + 12 + 2},
      {"text note is padded", Packet(TEXT("m.txt"), true, "t"), true, TEXT("m.txt"), 18},
      {"audio note: no closing 0, data starts at once", Packet(TEXT("s.wav"), false, "RIFF"), true, TEXT("s.wav"), 16},
      {"folder in the name", Packet(TEXT("Sub\\c.pwi"), true, ""), true, TEXT("Sub\\c.pwi"), 4 + 20 + 2},
      {"name not terminated", Packet(TEXT("abc"), false, "", false), false, TEXT(""), 0},
      {"ink note without its closing 0", Packet(TEXT("a.pwi"), false, ""), false, TEXT(""), 0},
      {"shorter than any header", {0x80, 0, 0, 0, 'a'}, false, TEXT(""), 0},
      {"empty packet", {}, false, TEXT(""), 0},
  };
  for (const Row& r : rows) {
    // Both outputs start with values no row expects, so a refusal passes only if the parser resets
    // the name to empty and the header to 0.
    std::u16string name = TEXT("sentinel");
    size_t header = 999;
    std::string why;
    bool ok = ParseFirstPacket(r.packet.data(), r.packet.size(), name, header, &why);
    EXPECT_EQ(ok, r.ok) << r.what;
    EXPECT_EQ(name, r.ok ? r.name : TEXT("")) << r.what;
    EXPECT_EQ(header, r.header) << r.what;
    EXPECT_EQ(why.empty(), r.ok) << r.what;
  }
}

TEST_F(ReplhostNamesTest, SentHeaderIsFlagNameAndOneZero) {
  // Seven characters make 4 + 14 + 2 = 20 bytes. The accented letter travels as the 16-bit unit E9
  // 00, not as UTF-8, and an audio name gets no second zero.
  std::vector<BYTE> want{0x80, 0, 0, 0, 'W', 0, '\\', 0, 0xE9, 0, '.', 0, 'w', 0, 'a', 0, 'v', 0, 0, 0};
  EXPECT_EQ(FirstPacketHeader(TEXT("W\\\u00e9.wav")), want);
}

// Either slash separates folders, and every part of the path is checked, not just the first. A
// colon is refused as the second character, where it would mark a drive ("c:x.pwi"), but accepted
// further on ("10:30 call.pwi"). Hidden names are refused, matching the folder scan, which does
// not list them. The unpaired surrogate 0xD800 is refused because it has no UTF-8 form.
TEST_F(ReplhostNamesTest, PacketNamesBecomeSafeDesktopNames) {
  struct Row {
    std::u16string packet;
    const char* desktop;  // nullptr: refused
  } rows[] = {
      {TEXT("a.pwi"), "a.pwi"},
      {TEXT("Work\\b.pwi"), "Work/b.pwi"},
      {TEXT("Work/b.WAV"), "Work/b.WAV"},
      {TEXT("d\u00e9j\u00e0\\caf\u00e9.pwi"), "d\xc3\xa9j\xc3\xa0/caf\xc3\xa9.pwi"},
      {TEXT("..\\x.pwi"), nullptr},
      {TEXT("a\\..\\..\\x.pwi"), nullptr},
      {TEXT(".\\x.pwi"), nullptr},
      {TEXT("\\abs.pwi"), nullptr},
      {TEXT("/abs.pwi"), nullptr},
      {TEXT("C:\\x.pwi"), nullptr},
      {TEXT("c:x.pwi"), nullptr},
      {TEXT("10:30 call.pwi"), "10:30 call.pwi"},
      {TEXT("a\\\\b.pwi"), nullptr},
      {TEXT("x\\"), nullptr},
      {TEXT(""), nullptr},
      {TEXT(".hidden.pwi"), nullptr},
      {TEXT("Work\\.git\\x.pwi"), nullptr},
      {TEXT("a\u0001.pwi"), nullptr},
      {TEXT("note.doc"), nullptr},
      {TEXT("Work"), nullptr},
      {std::u16string(TEXT("a")) + char16_t(0xD800) + TEXT(".pwi"), nullptr},
  };
  for (const Row& r : rows) {
    // The starting value shows that a refusal empties the name, so a caller cannot go on with an
    // older one.
    std::string name = "sentinel", why;
    bool ok = DesktopNameFromPacket(r.packet, name, &why);
    EXPECT_EQ(ok, r.desktop != nullptr) << qrt::ToUtf8(r.packet);
    EXPECT_EQ(name, r.desktop ? r.desktop : "") << qrt::ToUtf8(r.packet);
    if (!ok) {
      EXPECT_FALSE(why.empty()) << qrt::ToUtf8(r.packet);
    }
  }
}

TEST_F(ReplhostNamesTest, DesktopNamesTravelWithBackslashes) {
  std::u16string out;
  ASSERT_TRUE(PacketNameFromDesktop("Work/Sub/b.pwi", out));
  EXPECT_EQ(out, TEXT("Work\\Sub\\b.pwi"));
  // The byte FF never occurs in UTF-8, so this name has no UTF-16 form and the conversion must
  // fail instead of substituting a character.
  EXPECT_FALSE(PacketNameFromDesktop("bad\xff.pwi", out));
}

// The whole extension has to match, in either case, and something must stand before the dot:
// ".wav" is a hidden name without a stem, and "pwi" has no dot at all.
TEST_F(ReplhostNamesTest, SyncedExtensions) {
  struct Row {
    const char* name;
    bool synced;
  } rows[] = {{"a.pwi", true},  {"NOTE.PWI", true}, {"b.txt", true}, {"s.Wav", true}, {".wav", false},
              {"c.doc", false}, {"a.pwix", false},  {"pwi", false},  {"", false}};
  for (const Row& r : rows) EXPECT_EQ(IsSyncedFileName(r.name), r.synced) << r.name;
}

// Names fold as the device compares them, through the runtime's one case table.
TEST_F(ReplhostNamesTest, NamesFoldAsTheDeviceComparesThem) {
  EXPECT_EQ(FoldName("Work/Apple.PWI"), FoldName("work/apple.pwi"));
  // Folding only ASCII letters would pass the line above and fail here.
  EXPECT_EQ(FoldName("\xc3\x89t\xc3\xa9.pwi"), FoldName("\xc3\xa9T\xc3\x89.pwi"));  // Été / éTÉ
  EXPECT_NE(FoldName("a.pwi"), FoldName("b.pwi"));
  // The two sigmas differ in both UTF-8 bytes (CE A3 and CF 83), so folding has to work on
  // characters, not on single bytes.
  EXPECT_EQ(FoldName("\xce\xa3.pwi"), FoldName("\xcf\x83.pwi"));  // Greek capital and small sigma
}

TEST_F(ReplhostNamesTest, TheDevicesTypesDecideWhatTravels) {
  NoteTypes defaults;
  EXPECT_TRUE(defaults.Syncs("a.pwi"));
  EXPECT_TRUE(defaults.Syncs("Work/S.WAV"));
  EXPECT_FALSE(defaults.Syncs("memo.txt"));  // text notes are off unless the device says otherwise
  NoteTypes noAudio;
  noAudio.wav = false;
  noAudio.txt = true;
  EXPECT_FALSE(noAudio.Syncs("s.wav"));
  EXPECT_TRUE(noAudio.Syncs("memo.TXT"));
  // No switch covers this extension, so it stays out whatever the flags say.
  EXPECT_FALSE(noAudio.Syncs("c.doc"));
}

// The first copy carries no number; from n = 2 on the number is shown. The extension is looked for
// only after the last slash: in "x.y/noext" the folder's dot must not be taken for it, or the copy
// would land in another folder. With several dots the last one counts.
TEST_F(ReplhostNamesTest, ConflictCopyNamesGoBeforeTheExtension) {
  struct Row {
    const char* name;
    int n;
    const char* copy;
  } rows[] = {
      {"a.pwi", 1, "a (desktop conflict).pwi"},           {"a.pwi", 2, "a (desktop conflict 2).pwi"},
      {"Work/b.pwi", 1, "Work/b (desktop conflict).pwi"}, {"x.y/z.wav", 1, "x.y/z (desktop conflict).wav"},
      {"a.b.txt", 1, "a.b (desktop conflict).txt"},       {"x.y/noext", 1, "x.y/noext (desktop conflict)"},
  };
  for (const Row& r : rows) EXPECT_EQ(ConflictName(r.name, r.n), r.copy) << r.name;
}

// Order and length both matter: "ab" differs from "ba", and a trailing zero byte counts as content
// because the length is passed, not found from a terminator.
TEST_F(ReplhostNamesTest, ContentHashTellsEditsApart) {
  EXPECT_EQ(ContentHash("", 0), 1469598103934665603ULL);  // the FNV offset basis: nothing mixed in
  EXPECT_NE(ContentHash("ab", 2), ContentHash("ba", 2));
  EXPECT_NE(ContentHash("a", 1), ContentHash("a\0", 2));
}

}  // namespace
}  // namespace replhost
