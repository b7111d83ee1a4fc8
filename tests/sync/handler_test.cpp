// The object handler: notes sent in packets, notes received from packets, deletions, and what a
// receive leaves when a packet is malformed, a write fails or the transfer is cut short.
//
// Sections: helpers, sending, receiving, malformed packets, cut-short receives, faults, deleting.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "../textcore/pwi_builder.h"
#include "fixture.h"
#include "faultloop.h"
#include "wcs16.h"

namespace {

using synctest::DocPath;
using synctest::MakeNote;
using synctest::Settings;

// ---- helpers ----

struct Packet {
  // S_OK while more packets follow, RWRN_LAST_PACKET on the last, or the error that ended the
  // sending.
  HRESULT hr;
  // Stays empty when the handler returned no data pointer.
  std::string bytes;
};

// With read TRUE the handler sends a note from the device, with FALSE it receives one. The handler
// knows a transfer by the address of this structure and writes results into it, so the caller's
// variable must live until Reset.
REPLSETUP NewSetup(BOOL read, OBJID oid) {
  REPLSETUP s{};
  s.cbStruct = sizeof(REPLSETUP);
  s.fRead = read;
  s.oid = oid;
  s.oidNew = 0xDEADBEEF;  // sentinel: what the handler leaves alone
  return s;
}

// Low byte first whatever the host's own order, so 'a' becomes 61 00.
std::string Utf16Le(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// A first packet as the desktop sends it: header, name, its terminating 0, then content.
std::string FirstPacket(const std::u16string& name, const std::string& content) {
  // The lengths are given because the zero bytes would end an ordinary C string. For x.pwi the
  // content starts at 4 + 10 + 2 = 16. The extra 0 that sent ink notes carry after the name is not
  // part of a received packet.
  return std::string("\x80\0\0\0", 4) + Utf16Le(name) + std::string(2, '\0') + content;
}

// The name a sent packet carries, read up to its terminating 0.
std::u16string NameIn(const std::string& packet) {
  std::u16string name;
  // Starts after the four header bytes. An odd byte at the end is ignored, and without a
  // terminator the name is whatever was read.
  for (size_t i = 4; i + 1 < packet.size(); i += 2) {
    char16_t c = static_cast<char16_t>(static_cast<uint8_t>(packet[i]) | (static_cast<uint8_t>(packet[i + 1]) << 8));
    if (!c) break;
    name += c;
  }
  return name;
}

std::string Content(const std::u16string& devicePath) {
  // Read from the host's side, so it works even while the device holds the note open without
  // sharing.
  return qtest::ReadHostFile(synctest::HostPath(devicePath));
}

std::string Oid8(CEOID oid) {
  char b[16];
  snprintf(b, sizeof b, "%08X", oid);
  return b;
}

bool Exists(const std::u16string& devicePath) { return GetFileAttributesW(devicePath.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::map<std::string, std::string> Listing() { return synctest::DeviceListing(qrt::DeviceRoot()); }

class HandlerTest : public synctest::ProviderTest {
 protected:
  // In loops this runs once per round. Notes then exists already, and the failure to create it
  // again is ignored.
  void Start(const Settings& s = Settings{}) {
    CreateDirectoryW(DocPath(TEXT("Notes")).c_str(), nullptr);
    ASSERT_TRUE(Init(s));
    ASSERT_NE(handler, nullptr);
  }

  CEOID OidOf(const std::u16string& devicePath) {
    // A path without a file gets an entry as well, so an identifier other than 0 does not prove
    // that the note exists.
    CEOID oid = OidListUpdateByName(devicePath.c_str());
    EXPECT_NE(oid, 0u) << qrt::ToUtf8(devicePath);
    return oid;
  }

  // Sends the object through Setup, GetPacket until the last packet (or a failure), Reset.
  std::vector<Packet> Send(OBJID oid, DWORD recommended = 8192) {
    REPLSETUP setup = NewSetup(TRUE, oid);
    std::vector<Packet> out;
    EXPECT_EQ(handler->Setup(&setup), S_OK);
    // The limit ends the test if a last packet never comes. The longest case here, 20000 bytes in
    // packets of 1000, needs 21.
    for (int i = 0; i < 100; ++i) {
      LPBYTE data = nullptr;
      DWORD size = 0;
      HRESULT hr = handler->GetPacket(&data, &size, recommended);
      // Copied at once, because the buffer is the handler's and the next GetPacket may fill it
      // again.
      out.push_back({hr, data ? std::string(reinterpret_cast<char*>(data), size) : std::string()});
      if (hr != S_OK) break;
    }
    // Reset is due after a failed packet too. It takes the structure that was given to Setup, as
    // another one would end nothing.
    EXPECT_EQ(handler->Reset(&setup), S_OK);
    return out;
  }

  // Receives packets under one Setup and Reset; the results of every SetPacket, then Reset's.
  std::vector<HRESULT> Receive(REPLSETUP& setup, const std::vector<std::string>& packets) {
    std::vector<HRESULT> out;
    EXPECT_EQ(handler->Setup(&setup), S_OK);
    // Goes on after a refused packet, so the results also show how the handler treats the rest of
    // a failed transfer.
    for (const std::string& p : packets)
      out.push_back(handler->SetPacket(reinterpret_cast<LPBYTE>(const_cast<char*>(p.data())), static_cast<DWORD>(p.size())));
    // Reset completes a receive: until then the arriving content is kept apart from the note.
    out.push_back(handler->Reset(&setup));
    return out;
  }
  std::vector<HRESULT> Receive(OBJID oid, const std::vector<std::string>& packets) {
    REPLSETUP setup = NewSetup(FALSE, oid);
    return Receive(setup, packets);
  }
};

// ---- sending ----

TEST_F(HandlerTest, SmallNoteTravelsInOnePacketOf118Bytes) {
  Start();
  std::string body(100, 'n');
  // Differs from the rest of the body, so content shifted by a byte would be noticed.
  body[0] = 'F';
  CEOID oid = OidOf(MakeNote(TEXT("Notes\\a.pwi"), body));
  auto packets = Send(oid);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].hr, RWRN_LAST_PACKET);
  // 4 bytes of header, 12 for a.pwi with its terminator, 2 for the ink note's extra 0 and 100 of
  // content.
  ASSERT_EQ(packets[0].bytes.size(), 118u);
  EXPECT_EQ(packets[0].bytes.substr(0, 4), std::string("\x80\0\0\0", 4));
  EXPECT_EQ(NameIn(packets[0].bytes), TEXT("a.pwi"));
  // The name's five characters end at 4 + 10 = 14.
  EXPECT_EQ(packets[0].bytes.substr(14, 4), std::string(4, '\0'));  // terminator, then the ink note's extra 0
  EXPECT_EQ(packets[0].bytes.substr(18), body);
  EXPECT_EQ(synctest::LogCount(TEXT("Pellora:: Sending Pocket Word Ink Note. (a.pwi)\r\n")), 1);
}

TEST_F(HandlerTest, NoteThatFillsThePacketExactlyEndsWithAnEmptyOne) {
  Start();
  // 18 bytes go to the header, the name and the two zeros, so 7982 bytes of content fill a packet
  // of 8000.
  std::string body(8000 - 18, 'x');
  CEOID oid = OidOf(MakeNote(TEXT("Notes\\a.pwi"), body));
  auto packets = Send(oid);
  // A full packet is returned as S_OK without a word about the end. That comes with a second
  // packet of no bytes, which a receiver has to accept.
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].hr, S_OK);
  EXPECT_EQ(packets[0].bytes.size(), 8000u);
  EXPECT_EQ(packets[1].hr, RWRN_LAST_PACKET);
  EXPECT_EQ(packets[1].bytes.size(), 0u);
}

TEST_F(HandlerTest, LargeNoteIsSplitByTheSmallerOfRecommendationAndBuffer) {
  Start();
  std::string body;
  // The pattern repeats every 26 bytes, which divides neither 1000 nor 8000, so a lost or
  // exchanged packet would break the sequence.
  for (int i = 0; i < 20000; ++i) body += static_cast<char>('a' + i % 26);
  CEOID oid = OidOf(MakeNote(TEXT("big.wav"), body));
  for (DWORD recommended : {DWORD(0), DWORD(1000), DWORD(65536)}) {
    SCOPED_TRACE(recommended);
    auto packets = Send(oid, recommended);
    // 0 stands for no recommendation and 65536 is more than the buffer holds, so both end at 8000.
    // A recommendation of 1000 is kept.
    DWORD limit = recommended == 0 || recommended > 8000 ? 8000 : recommended;
    std::string joined;
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.back().hr, RWRN_LAST_PACKET);
    for (size_t i = 0; i < packets.size(); ++i) {
      EXPECT_LE(packets[i].bytes.size(), limit);
      // Header and name travel in the first packet alone: 4 + 16 = 20 bytes to skip there, none
      // later.
      joined += i == 0 ? packets[i].bytes.substr(4 + 8 * 2) : packets[i].bytes;  // "big.wav" + 0, no extra 0
    }
    EXPECT_EQ(NameIn(packets[0].bytes), TEXT("big.wav"));
    EXPECT_EQ(joined, body);
  }
}

TEST_F(HandlerTest, NamesSentFollowToNotesAndTxtGoesAsPwi) {
  // With ToNotes on, a leading Notes folder is dropped, whatever its case, but only as a whole
  // component: NOTES\b.wav goes as b.wav and Notesy.pwi stays. A .txt name goes out as .pwi and
  // gets the ink note's extra 0, which .wav and .doc do not have.
  struct Row {
    const char16_t* stored;
    DWORD toNotes;
    const char16_t* sent;
    bool extraZero;
    const char16_t* logged;
  } rows[] = {
      {TEXT("Notes\\Sub\\c.pwi"), 1, TEXT("Sub\\c.pwi"), true, TEXT("Pellora:: Sending Pocket Word Ink Note. (Sub\\c.pwi)\r\n")},
      {TEXT("Notes\\Sub\\c.pwi"), 0, TEXT("Notes\\Sub\\c.pwi"), true, TEXT("Pellora:: Sending Pocket Word Ink Note. (Notes\\Sub\\c.pwi)\r\n")},
      {TEXT("NOTES\\b.wav"), 1, TEXT("b.wav"), false, TEXT("Pellora:: Sending Audio Note. (b.wav)\r\n")},
      {TEXT("Notesy.pwi"), 1, TEXT("Notesy.pwi"), true, nullptr},
      {TEXT("Work\\memo.TXT"), 1, TEXT("Work\\memo.pwi"), true, TEXT("Pellora:: Sending Txt Note. (Work\\memo.pwi)\r\n")},
      {TEXT("Notes\\memo.txt"), 1, TEXT("memo.pwi"), true, TEXT("Pellora:: Sending Txt Note. (memo.pwi)\r\n")},
      {TEXT("Notes\\other.doc"), 1, TEXT("other.doc"), false, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(qrt::ToUtf8(row.stored) + (row.toNotes ? " ToNotes" : ""));
    Settings s;
    s.ToNotes = row.toNotes;
    s.TxtSync = 1;
    Start(s);
    // A text note changes its name on the way, not its content, so the line ending must come
    // through as it is.
    std::string body = "text bytes\r\nunchanged";
    CEOID oid = OidOf(MakeNote(row.stored, body));
    synctest::ClearLog();
    auto packets = Send(oid);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].hr, RWRN_LAST_PACKET);
    std::u16string sent = row.sent;
    EXPECT_EQ(NameIn(packets[0].bytes), sent);
    // For Sub\c.pwi this is 4 + 10 * 2 + 2 = 26 bytes before the content.
    size_t header = 4 + (sent.size() + 1) * 2 + (row.extraZero ? 2 : 0);
    EXPECT_EQ(packets[0].bytes.substr(header), body);
    if (row.logged) {
      EXPECT_EQ(synctest::LogCount(row.logged), 1);
    }
    // Ends the session so that the next row starts with its own settings.
    Shutdown();
  }
}

TEST_F(HandlerTest, SendFailuresAnswerByCause) {
  Start();
  // No entry was made for this identifier, so the handler finds no path to open.
  REPLSETUP setup = NewSetup(TRUE, 0x8765);
  // False values, to show that a failed GetPacket clears both outputs.
  LPBYTE data = reinterpret_cast<LPBYTE>(1);
  DWORD size = 77;
  ASSERT_EQ(handler->Setup(&setup), S_OK);
  EXPECT_EQ(handler->GetPacket(&data, &size, 8192), E_HANDLE);
  // The cause is also stored in the setup structure that the host handed over.
  EXPECT_EQ(setup.hr, E_HANDLE);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(synctest::LogCount(TEXT("Pellora:: ERROR:: File not found. [Oid: 00008765]\r\n")), 1);
  EXPECT_EQ(handler->Reset(&setup), S_OK);

  // Held open elsewhere without sharing: try again later.
  std::u16string path = MakeNote(TEXT("Notes\\held.pwi"), "held");
  CEOID held = OidOf(path);
  HANDLE other = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  // The entry is good but the open meets a sharing violation, which is answered as worth another
  // try rather than as final.
  auto packets = Send(held);
  CloseHandle(other);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].hr, RERR_RETRY);

  // Known to the table but gone from the folder.
  std::u16string gone = MakeNote(TEXT("Notes\\gone.pwi"), "gone");
  CEOID goneOid = OidOf(gone);
  ASSERT_TRUE(DeleteFileW(gone.c_str()));
  // The entry outlives the file, so the failure comes from the open and carries its error code. An
  // identifier without an entry gave E_HANDLE above.
  packets = Send(goneOid);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

  // Null arguments are refused although no transfer is running at this point.
  EXPECT_EQ(handler->GetPacket(nullptr, &size, 10), E_INVALIDARG);
  EXPECT_EQ(handler->Setup(nullptr), E_INVALIDARG);
  EXPECT_EQ(handler->Reset(nullptr), E_INVALIDARG);
}

// ---- receiving ----

TEST_F(HandlerTest, ReceivedNamesLandByToNotesAndFolder) {
  // A bare name goes into Notes when ToNotes is on and straight into My Documents when it is off.
  // A name with a folder is placed below My Documents either way, and '/' is read as '\'.
  struct Row {
    const char16_t* name;
    DWORD toNotes;
    const char16_t* lands;
  } rows[] = {
      {TEXT("x.pwi"), 1, TEXT("Notes\\x.pwi")},
      {TEXT("x.pwi"), 0, TEXT("x.pwi")},
      {TEXT("Work\\y.pwi"), 1, TEXT("Work\\y.pwi")},
      {TEXT("Work/z.pwi"), 0, TEXT("Work\\z.pwi")},
      {TEXT("Sub\\c.pwi"), 1, TEXT("Sub\\c.pwi")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(qrt::ToUtf8(row.name) + (row.toNotes ? " ToNotes" : ""));
    Settings s;
    s.ToNotes = row.toNotes;
    Start(s);
    // Identifier 0 stands for a note the device does not have yet.
    REPLSETUP setup = NewSetup(FALSE, 0);
    // Content begins in the first packet, right after the name, and later packets hold nothing but
    // content.
    auto results = Receive(setup, {FirstPacket(row.name, "first "), std::string("second")});
    EXPECT_EQ(results, (std::vector<HRESULT>{S_OK, S_OK, S_OK}));
    EXPECT_EQ(Content(DocPath(row.lands)), "first second");
    EXPECT_EQ(setup.oidNew, 0xDEADBEEFu);  // the device gives files no object-store identifier
    EXPECT_EQ(synctest::LogCount(TEXT("Pellora:: Receiving Notes File. (") + DocPath(row.lands) + TEXT(")\r\n")), 1);
    Shutdown();
  }
}

TEST_F(HandlerTest, ShorterVersionReplacesTheNoteWholeAndClearsArchive) {
  Start();
  // Much longer than the new content, so writing over it without cutting it off would leave a tail
  // of L.
  std::u16string path = MakeNote(TEXT("Notes\\x.pwi"), std::string(5000, 'L'));
  CEOID oid = OidOf(path);
  ASSERT_TRUE(synctest::Attributes(path) & FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(Receive(oid, {FirstPacket(TEXT("x.pwi"), "short")}), (std::vector<HRESULT>{S_OK, S_OK}));
  EXPECT_EQ(Content(path), "short");
  // A set attribute would make the note just received count as a local change and be sent back.
  EXPECT_FALSE(synctest::Attributes(path) & FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(OidOf(path), oid);
  // Nothing is left beside it.
  for (const auto& [name, bytes] : Listing()) EXPECT_EQ(name.find(".rcv~"), std::string::npos) << name;
}

TEST_F(HandlerTest, NoteSentWithoutNotesComesBackUnderItsName) {
  Start();
  std::u16string stored = MakeNote(TEXT("Notes\\Sub\\c.pwi"), "device copy");
  CEOID oid = OidOf(stored);
  auto packets = Send(oid);
  // ToNotes took the Notes folder off the name on its way out.
  ASSERT_EQ(NameIn(packets[0].bytes), TEXT("Sub\\c.pwi"));
  // The desktop sends it back under that name: it is stored as the text says, in My Documents\Sub.
  EXPECT_EQ(Receive(oid, {FirstPacket(TEXT("Sub\\c.pwi"), "desktop copy")}), (std::vector<HRESULT>{S_OK, S_OK}));
  EXPECT_EQ(Content(DocPath(TEXT("Sub\\c.pwi"))), "desktop copy");
  EXPECT_FALSE(Exists(stored));  // renamed, not copied
}

TEST_F(HandlerTest, NoteRenamedOnTheDesktopIsRenamedHere) {
  Start();
  std::u16string stored = MakeNote(TEXT("Notes\\old.pwi"), "old");
  CEOID oid = OidOf(stored);
  // The identifier names old.pwi while the packet says new.pwi, so the receive moves the note as
  // well as replacing its content.
  EXPECT_EQ(Receive(oid, {FirstPacket(TEXT("new.pwi"), "new")}), (std::vector<HRESULT>{S_OK, S_OK}));
  EXPECT_FALSE(Exists(stored));
  EXPECT_EQ(Content(DocPath(TEXT("Notes\\new.pwi"))), "new");
  // The entry follows the file to its new name, so the identifier the host holds keeps naming this
  // note.
  EXPECT_EQ(OidOf(DocPath(TEXT("Notes\\new.pwi"))), oid);

  // The new name is taken: the content goes to the note the identifier names.
  std::u16string other = MakeNote(TEXT("Notes\\taken.pwi"), "someone else");
  CEOID second = OidOf(MakeNote(TEXT("Notes\\mine.pwi"), "mine"));
  // A note under another identifier must not be overwritten. The rename is dropped, yet the
  // content is stored and the host sees success.
  EXPECT_EQ(Receive(second, {FirstPacket(TEXT("taken.pwi"), "mine, new")}), (std::vector<HRESULT>{S_OK, S_OK}));
  EXPECT_EQ(Content(other), "someone else");
  EXPECT_EQ(Content(DocPath(TEXT("Notes\\mine.pwi"))), "mine, new");
}

TEST_F(HandlerTest, ReceivedInkNoteIsRewrittenAsTextWhenAsked) {
  Settings s;
  s.Pwi2Txt = 1;
  Start(s);
  pwitest::Bytes ink = pwitest::Header();
  pwitest::Paragraph(ink, pwitest::Bytes{'H', 'i', 0xC4});
  std::string inkBytes(ink.begin(), ink.end());
  std::u16string path = MakeNote(TEXT("Notes\\ink.pwi"), std::string(3000, 'o'));
  CEOID oid = OidOf(path);
  // Cut at byte 50, so neither packet holds the whole ink note and the conversion has to wait
  // until both are in.
  EXPECT_EQ(Receive(oid, {FirstPacket(TEXT("ink.pwi"), inkBytes.substr(0, 50)), inkBytes.substr(50)}),
            (std::vector<HRESULT>{S_OK, S_OK, S_OK}));
  EXPECT_EQ(Content(path), "Hi\r\n");
  EXPECT_FALSE(synctest::Attributes(path) & FILE_ATTRIBUTE_ARCHIVE);
  // Not an ink note: kept as received.
  EXPECT_EQ(Receive(oid, {FirstPacket(TEXT("ink.pwi"), "plain")}), (std::vector<HRESULT>{S_OK, S_OK}));
  EXPECT_EQ(Content(path), "plain");
}

TEST_F(HandlerTest, NoteHeldElsewhereRefusesTheReceiveAndKeepsItsMark) {
  Start();
  std::u16string path = MakeNote(TEXT("Notes\\x.pwi"), "local change");
  CEOID oid = OidOf(path);
  // Share mode 0, so the handler cannot open the note for itself.
  HANDLE other = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  auto before = Listing();
  auto results = Receive(oid, {FirstPacket(TEXT("x.pwi"), "remote"), std::string("more")});
  CloseHandle(other);
  // The first packet fails, the second gets the same answer because the transfer remembers its
  // failure, and Reset still succeeds.
  EXPECT_EQ(results, (std::vector<HRESULT>{RERR_RETRY, RERR_RETRY, S_OK}));
  // The note is untouched and no temporary was left beside it.
  EXPECT_EQ(Listing(), before);
  EXPECT_TRUE(synctest::Attributes(path) & FILE_ATTRIBUTE_ARCHIVE);  // still a change to send
  EXPECT_EQ(synctest::LogCount(TEXT("Pellora:: ERROR:: Unable to create file ") + path + TEXT(". [Oid: ") +
                               qrt::FromUtf8(Oid8(oid)) + TEXT("] (Sharing Violation)\r\n")),
            1);
}

TEST_F(HandlerTest, QueryInterfaceHandsOutItselfForAnyInterface) {
  Start();
  // An identifier of no real interface: the handler does not look at which one is asked for.
  const IID anyIid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  for (const IID* iid : {&IID_IUnknown, &anyIid}) {
    void* out = nullptr;
    EXPECT_EQ(handler->QueryInterface(*iid, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(handler));
  }
  // Created with one reference, two handed out above: AddRef gives 4, and Release walks back.
  EXPECT_EQ(handler->AddRef(), 4u);
  EXPECT_EQ(handler->Release(), 3u);
  EXPECT_EQ(handler->Release(), 2u);
  // One reference remains, the one that Shutdown gives back after the test.
  EXPECT_EQ(handler->Release(), 1u);
  EXPECT_EQ(handler->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
  EXPECT_EQ(synctest::LogCount(TEXT("Pellora:: QueryInterface invalid arguments.\r\n")), 1);
}

TEST_F(HandlerTest, SendAndReceiveRunSideBySide) {
  Start();
  CEOID sent = OidOf(MakeNote(TEXT("Notes\\out.pwi"), "outgoing"));
  std::u16string inPath = MakeNote(TEXT("Notes\\in.pwi"), "old incoming");
  CEOID received = OidOf(inPath);
  // foreign has the same content as write but is another object, so only its address tells the two
  // apart.
  REPLSETUP read = NewSetup(TRUE, sent), write = NewSetup(FALSE, received), foreign = NewSetup(FALSE, received);
  ASSERT_EQ(handler->Setup(&read), S_OK);
  ASSERT_EQ(handler->Setup(&write), S_OK);
  std::string first = FirstPacket(TEXT("in.pwi"), "new ");
  ASSERT_EQ(handler->SetPacket(reinterpret_cast<LPBYTE>(first.data()), static_cast<DWORD>(first.size())), S_OK);
  LPBYTE data = nullptr;
  DWORD size = 0;
  ASSERT_EQ(handler->GetPacket(&data, &size, 8192), RWRN_LAST_PACKET);
  // The content is the tail of the packet, after the header, the name and the zeros.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + size - 8, 8), "outgoing");
  // A setup the handler does not hold ends neither transfer.
  EXPECT_EQ(handler->Reset(&foreign), S_OK);
  // Ends the sending alone. The receive goes on below with its second packet.
  EXPECT_EQ(handler->Reset(&read), S_OK);
  std::string second = "incoming";
  ASSERT_EQ(handler->SetPacket(reinterpret_cast<LPBYTE>(second.data()), static_cast<DWORD>(second.size())), S_OK);
  // Both packets are in, but the note keeps its old content until Reset.
  EXPECT_EQ(Content(inPath), "old incoming");
  EXPECT_EQ(handler->Reset(&write), S_OK);
  EXPECT_EQ(Content(inPath), "new incoming");
}

// ---- malformed packets ----

TEST_F(HandlerTest, MalformedFirstPacketsCreateNothingAnywhere) {
  struct Row {
    const char* why;
    std::string packet;
    HRESULT hr;
  };
  // Longer than MAX_PATH, which is 260, even before a folder is added.
  std::u16string longName(300, u'n');
  // 238 characters. The 20 of the folder make 258, which would still fit, but the temporary adds a
  // dot before the name and .rcv~ after it, which makes 264.
  std::u16string nearLimit(MAX_PATH - 22, u'm');  // fits alone, not under \My Documents\Notes\ with its temporary
  std::vector<Row> rows = {
      {"parent component", FirstPacket(TEXT("..\\x.pwi"), "data"), RERR_STORE_REPLACED},
      {"parent inside", FirstPacket(TEXT("Work\\..\\..\\x.pwi"), "data"), RERR_STORE_REPLACED},
      {"parent with slash", FirstPacket(TEXT("Work/../x.pwi"), "data"), RERR_STORE_REPLACED},
      {"dot component", FirstPacket(TEXT(".\\x.pwi"), "data"), RERR_STORE_REPLACED},
      {"bare parent", FirstPacket(TEXT(".."), "data"), RERR_STORE_REPLACED},
      {"leading separator", FirstPacket(TEXT("\\Windows\\x.pwi"), "data"), RERR_STORE_REPLACED},
      {"leading slash", FirstPacket(TEXT("/x.pwi"), "data"), RERR_STORE_REPLACED},
      {"drive", FirstPacket(TEXT("C:x.pwi"), "data"), RERR_STORE_REPLACED},
      {"device prefix", FirstPacket(TEXT("\\\\?\\C:\\x.pwi"), "data"), RERR_STORE_REPLACED},
      {"dot device prefix", FirstPacket(TEXT("\\\\.\\COM1"), "data"), RERR_STORE_REPLACED},
      {"colon inside", FirstPacket(TEXT("Work\\a:b.pwi"), "data"), RERR_STORE_REPLACED},
      {"less", FirstPacket(TEXT("a<b.pwi"), "data"), RERR_STORE_REPLACED},
      {"greater", FirstPacket(TEXT("a>b.pwi"), "data"), RERR_STORE_REPLACED},
      {"quote", FirstPacket(TEXT("a\"b.pwi"), "data"), RERR_STORE_REPLACED},
      {"bar", FirstPacket(TEXT("a|b.pwi"), "data"), RERR_STORE_REPLACED},
      {"question", FirstPacket(TEXT("a?b.pwi"), "data"), RERR_STORE_REPLACED},
      {"star", FirstPacket(TEXT("Work\\*.pwi"), "data"), RERR_STORE_REPLACED},
      {"control", FirstPacket(TEXT("a\x01") TEXT("b.pwi"), "data"), RERR_STORE_REPLACED},
      {"tab", FirstPacket(TEXT("Work\\a\tb.pwi"), "data"), RERR_STORE_REPLACED},
      {"empty name", FirstPacket(TEXT(""), "data"), RERR_STORE_REPLACED},
      {"empty component", FirstPacket(TEXT("Work\\\\x.pwi"), "data"), RERR_STORE_REPLACED},
      {"trailing separator", FirstPacket(TEXT("Work\\"), "data"), RERR_STORE_REPLACED},
      {"too long", FirstPacket(longName, "data"), RERR_STORE_REPLACED},
      {"too long with folder", FirstPacket(TEXT("Work\\") + longName, "data"), RERR_STORE_REPLACED},
      {"too long for the notes folder", FirstPacket(nearLimit, "data"), RERR_STORE_REPLACED},
      {"no terminator", std::string("\x80\0\0\0", 4) + Utf16Le(TEXT("Work\\x.pwi")), RERR_STORE_REPLACED},
      {"odd last byte", std::string("\x80\0\0\0", 4) + Utf16Le(TEXT("Work\\x.pwi")) + std::string(1, '\0'),
       RERR_STORE_REPLACED},
      {"header only part", std::string("\x80\0\0", 3), E_INVALIDARG},
      {"empty packet", std::string(), E_INVALIDARG},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    Start();
    // Taken after Start, so the Notes folder it creates is not seen as a change.
    auto before = Listing();
    synctest::ClearLog();
    REPLSETUP setup = NewSetup(FALSE, 0x8001);
    ASSERT_EQ(handler->Setup(&setup), S_OK);
    std::string p = row.packet;
    // The empty packet gets a usable pointer with a size of 0, so the refusal is due to the size
    // and not to a null pointer.
    LPBYTE data = p.empty() ? reinterpret_cast<LPBYTE>(&setup) : reinterpret_cast<LPBYTE>(p.data());
    EXPECT_EQ(handler->SetPacket(data, static_cast<DWORD>(p.size())), row.hr);
    // A later packet of the failed transfer is refused too, even one that looks like a good header.
    std::string next = FirstPacket(TEXT("Work\\ok.pwi"), "content");
    EXPECT_EQ(handler->SetPacket(reinterpret_cast<LPBYTE>(next.data()), static_cast<DWORD>(next.size())), row.hr);
    EXPECT_EQ(handler->Reset(&setup), S_OK);
    // Not even the folder Work may have been created for a name that is refused.
    EXPECT_EQ(Listing(), before);
    // The two packets without a full header or with no bytes are refused as bad arguments, and no
    // such line is expected for them.
    if (row.hr == RERR_STORE_REPLACED) {
      EXPECT_EQ(synctest::LogLinesStartingWith(TEXT("Pellora:: ERROR:: Unable to create file \\My Documents\\")).size(), 1u);
    }
    Shutdown();
  }
}

TEST_F(HandlerTest, PacketsOutsideATransferAreRefused) {
  Start();
  std::string p = FirstPacket(TEXT("x.pwi"), "data");
  auto before = Listing();
  // No Setup came before, so there is no transfer this packet could belong to.
  EXPECT_EQ(handler->SetPacket(reinterpret_cast<LPBYTE>(p.data()), static_cast<DWORD>(p.size())), E_UNEXPECTED);
  // There is still no transfer, yet the answer names the argument, so the pointer is checked
  // first.
  EXPECT_EQ(handler->SetPacket(nullptr, 10), E_INVALIDARG);
  LPBYTE data = nullptr;
  DWORD size = 0;
  EXPECT_EQ(handler->GetPacket(&data, &size, 8192), E_UNEXPECTED);
  EXPECT_EQ(Listing(), before);
}

// ---- cut-short receives ----

TEST_F(HandlerTest, ReceiveCutShortLeavesTheOldNote) {
  // Three ways for a receive to end without its own Reset: the handler is released, the provider
  // abandons its transfers, or another receive is set up on the same handler.
  enum class Cut { Release, AbandonAll, NewSetup };
  for (Cut cut : {Cut::Release, Cut::AbandonAll, Cut::NewSetup}) {
    SCOPED_TRACE(static_cast<int>(cut));
    Start();
    std::u16string path = MakeNote(TEXT("Notes\\x.pwi"), "the old note, longer than the new one");
    CEOID oid = OidOf(path);
    auto before = Listing();
    REPLSETUP setup = NewSetup(FALSE, oid);
    ASSERT_EQ(handler->Setup(&setup), S_OK);
    std::string p = FirstPacket(TEXT("x.pwi"), "new");
    ASSERT_EQ(handler->SetPacket(reinterpret_cast<LPBYTE>(p.data()), static_cast<DWORD>(p.size())), S_OK);
    // While the content arrives the note keeps its old content and nobody else may open it.
    EXPECT_EQ(Content(path), "the old note, longer than the new one");
    // The call offers full sharing and still fails, so the refusal comes from the handler's own
    // handle, which shares nothing.
    EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                          nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    switch (cut) {
      case Cut::Release:
        Shutdown();
        break;
      case Cut::AbandonAll:
        AbandonNoteTransfers();
        EXPECT_EQ(handler->Reset(&setup), S_OK);  // the host's late Reset finds nothing to finish
        break;
      case Cut::NewSetup: {
        // A handler has one receive at a time, so this Setup drops the unfinished one. Its own
        // Reset then has no packets to store.
        REPLSETUP again = NewSetup(FALSE, oid);
        EXPECT_EQ(handler->Setup(&again), S_OK);
        EXPECT_EQ(handler->Reset(&again), S_OK);
        break;
      }
    }
    // Equal listings mean the old content is back in full and no temporary is left. The listing
    // does not cover attributes.
    EXPECT_EQ(Listing(), before);
    Shutdown();
  }
}

TEST_F(HandlerTest, NewNoteCutShortLeavesNoNote) {
  Start();
  auto before = Listing();
  REPLSETUP setup = NewSetup(FALSE, 0);
  ASSERT_EQ(handler->Setup(&setup), S_OK);
  std::string p = FirstPacket(TEXT("Notes/fresh.pwi"), "new");
  ASSERT_EQ(handler->SetPacket(reinterpret_cast<LPBYTE>(p.data()), static_cast<DWORD>(p.size())), S_OK);
  // Releases the handler in the middle of the receive, with no Reset before it.
  Shutdown();
  auto after = Listing();
  // Neither the new name nor a temporary may appear.
  EXPECT_EQ(after, before);
}

// A receive killed after its first packet (the process gone with no Reset, no Release): the device
// holds what it held before, the new name no note at all, and the next start removes the temporary
// the receive left.
TEST_F(HandlerTest, ReceiveKilledMidwayLeavesTheDeviceAsItWas) {
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing note" : "new note");
    Start();
    const std::u16string name = existing ? TEXT("Notes\\kept.pwi") : TEXT("Notes\\fresh.pwi");
    const std::u16string path = DocPath(name);
    CEOID oid = 0;
    if (existing) oid = OidOf(MakeNote(name, "the note as it was", false));
    // Closed before the fork, since a fork copies the calling thread alone: the child would
    // inherit an open session without its monitor thread. The child opens a session of its own.
    Shutdown();
    const std::string docs = synctest::HostPath(TEXT("\\My Documents"));
    auto before = synctest::DeviceListing(docs);

    // The child reports through this pipe once its packet has been taken, so the kill does not
    // depend on timing.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      // Sent even when a step in the child fails, so the parent's read returns and the test can
      // fail with a clear value.
      char reached = 'n';
      IReplObjHandler* h = nullptr;
      if (InitObjType(const_cast<LPWSTR>(TEXT("Ink")), &h, 1) && h) {
        REPLSETUP setup = NewSetup(FALSE, oid);
        // Drops the six characters of the Notes folder. ToNotes is on, so the bare name lands
        // there again.
        std::string p = FirstPacket(name.substr(6), "half of the new content");
        if (h->Setup(&setup) == S_OK &&
            h->SetPacket(reinterpret_cast<LPBYTE>(p.data()), static_cast<DWORD>(p.size())) == S_OK)
          reached = 'y';
      }
      (void)!write(ready[1], &reached, 1);
      // The child must not return: it would run the rest of the tests and the destructors that
      // finish a transfer.
      for (;;) pause();  // killed here, in the middle of the receive
    }
    // With its own copy of the write end closed, the parent's read returns 0 if the child dies
    // early, instead of waiting for ever.
    close(ready[1]);
    char reached = 0;
    ASSERT_EQ(read(ready[0], &reached, 1), 1);
    close(ready[0]);
    // SIGKILL cannot be caught, so no code of the child runs after it and nothing is tidied up.
    kill(pid, SIGKILL);
    int status = 0;
    // The child is collected before its report is checked, so a failed check leaves no process
    // behind.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_EQ(reached, 'y');

    auto after = synctest::DeviceListing(docs);
    // The temporary lies beside the note, named with a dot before and .rcv~ after the note's name.
    std::string temporary = existing ? "Notes/.kept.pwi.rcv~" : "Notes/.fresh.pwi.rcv~";
    EXPECT_EQ(after.count(temporary), 1u) << "the kill came while the content was arriving";
    // Taken out of the map, so that all other files can be compared with the state before.
    after.erase(temporary);
    EXPECT_EQ(after, before);
    if (existing) {
      // The note was made without the mark, and a broken receive must not turn it into a change to
      // send.
      EXPECT_FALSE(synctest::Attributes(path) & FILE_ATTRIBUTE_ARCHIVE);
    }

    // A new session is what removes the temporary, so the listing now matches without any help.
    Start();
    EXPECT_EQ(synctest::DeviceListing(docs), before);
    Shutdown();
  }
}

// A start while another receive is still running leaves that receive's temporary alone.
TEST_F(HandlerTest, StartKeepsTheTemporaryOfALiveReceive) {
  Start();
  REPLSETUP setup = NewSetup(FALSE, 0);
  ASSERT_EQ(handler->Setup(&setup), S_OK);
  std::string p = FirstPacket(TEXT("live.pwi"), "first half, ");
  ASSERT_EQ(handler->SetPacket(reinterpret_cast<LPBYTE>(p.data()), static_cast<DWORD>(p.size())), S_OK);
  IReplObjHandler* second = nullptr;
  // Called directly, because the fixture's Init would release the first handler and with it the
  // receive under test.
  ASSERT_TRUE(InitObjType(const_cast<LPWSTR>(TEXT("Ink")), &second, 1));
  ASSERT_NE(second, nullptr);
  second->Release();
  std::string rest = "second half";
  EXPECT_EQ(handler->SetPacket(reinterpret_cast<LPBYTE>(rest.data()), static_cast<DWORD>(rest.size())), S_OK);
  // The temporary has to be there still, or the content could not become the note here.
  EXPECT_EQ(handler->Reset(&setup), S_OK);
  EXPECT_EQ(Content(DocPath(TEXT("Notes\\live.pwi"))), "first half, second half");
}

// ---- faults ----

// Each write, flush and rename of a three-packet receive fails in turn; the note then holds all of
// its old content or all of the new, and nothing is left beside it.
TEST_F(HandlerTest, FailingWriteFlushOrMoveNeverMixesOldAndNew) {
  // Old and new differ in letters and in length, so a mixture or a shortened version equals
  // neither.
  const std::string oldContent(9000, 'O');
  const std::string newContent = std::string(7000, 'N') + std::string(7000, 'M');
  for (qrt::Fault kind : {qrt::Fault::Write, qrt::Fault::Flush, qrt::Fault::Move}) {
    // Set by prepare and read by the other two steps, so each run works with the note and results
    // of its own session.
    std::u16string stored;
    CEOID oid = 0;
    std::string first;
    std::vector<HRESULT> results;
    qtest::RunFaultLoop({.kind = kind,
                         .error = ERROR_DISK_FULL,
                         .prepare =
                             [&] {
                               Start();
                               // An earlier run may have finished the rename. Left in place, that
                               // file would take the new name and this run would test a different
                               // path.
                               DeleteFileW(DocPath(TEXT("Notes\\after.pwi")).c_str());
                               stored = MakeNote(TEXT("Notes\\before.pwi"), oldContent);
                               oid = OidOf(stored);
                               first = FirstPacket(TEXT("after.pwi"), newContent.substr(0, 5000));
                             },
                         .operation =
                             [&] {
                               // Packets of 5000, 5000 and 4000 bytes, with the change from N to M
                               // inside the second.
                               results = Receive(oid, {first, newContent.substr(5000, 5000), newContent.substr(10000)});
                             },
                         .check =
                             [&](const qtest::FaultRun&) {
                               // The rename to the desktop's name may have failed (the note keeps its name) or not.
                               std::u16string note = Exists(stored) ? stored : DocPath(TEXT("Notes\\after.pwi"));
                               // A rename moves the note, so finding both names would mean it had
                               // been doubled.
                               EXPECT_FALSE(Exists(stored) && Exists(DocPath(TEXT("Notes\\after.pwi"))));
                               std::string now = Content(note);
                               EXPECT_TRUE(now == oldContent || now == newContent) << now.size();
                               for (const auto& [name, bytes] : Listing())
                                 EXPECT_EQ(name.find(".rcv~"), std::string::npos) << name;
                               bool failed = false;
                               for (HRESULT hr : results) failed |= FAILED(hr);
                               // Keeping the old content is allowed only if some call told the
                               // host of the failure.
                               if (now == oldContent) {
                                 EXPECT_TRUE(failed);
                               }
                               // After a reported failure the note must still count as a local
                               // change, whichever content and name it ended up with.
                               if (failed) {
                                 EXPECT_TRUE(synctest::Attributes(note) & FILE_ATTRIBUTE_ARCHIVE);
                               }
                               Shutdown();
                             }});
  }
}

TEST_F(HandlerTest, FullTraceFollowsEachCall) {
  Settings s;
  s.Full = 1;
  Start(s);
  CEOID oid = OidOf(MakeNote(TEXT("Notes\\t.pwi"), "trace"));
  // Drops the lines of the session's start, so the ones counted below come from the two transfers.
  synctest::ClearLog();
  Send(oid);
  EXPECT_EQ(Receive(oid, {FirstPacket(TEXT("t.pwi"), "back")}), (std::vector<HRESULT>{S_OK, S_OK}));
  const char16_t* expected[] = {
      TEXT("Pellora:: CNoteObjHandler Setup.\r\n"),    TEXT("Pellora:: CNoteObjHandler GetPacket.\r\n"),
      TEXT("Pellora:: CNoteObjHandler Reset.\r\n"),    TEXT("Pellora:: CNoteObjHandler SetPacket.\r\n"),
  };
  for (const char16_t* line : expected) EXPECT_GE(synctest::LogCount(line), 1) << qrt::ToUtf8(line);
  // DEADBEEF is the sentinel from NewSetup, so the line shows oidNew as the host left it. One line
  // for two Resets.
  EXPECT_EQ(synctest::LogCount(TEXT("Pellora:: CNoteObjHandler Reset setting OID (From:") + qrt::FromUtf8(Oid8(oid)) +
                               TEXT(" To:DEADBEEF\r\n")),
            1);
  Shutdown();
  // Counted after Shutdown, because the handler is destroyed with its last reference.
  EXPECT_EQ(synctest::LogCount(TEXT("Pellora:: CNoteObjHandler Destroyed.\r\n")), 1);
}

// ---- deleting ----

// An entry made for a path while no note was there (a removal seen for a name without an entry, a
// lookup of a missing file) or freed by a removal names the note created later under that name:
// the note is sent, received over and deleted through it. A folder under that name is no note.
TEST_F(HandlerTest, NoteRecreatedUnderAnEntryOfAnotherKindIsServed) {
  // How the entry came to be: by a lookup with no file there, by a note that was then removed, or
  // by a lookup whose path later became a folder.
  enum class Made { MissingPath, RemovedNote, Folder };
  for (Made made : {Made::MissingPath, Made::RemovedNote, Made::Folder}) {
    SCOPED_TRACE(static_cast<int>(made));
    Start();
    const std::u16string name = TEXT("Notes\\again") + qrt::FromUtf8(std::to_string(static_cast<int>(made))) + TEXT(".pwi");
    const std::u16string path = DocPath(name);
    CEOID oid = 0;
    if (made == Made::RemovedNote) {
      oid = OidOf(MakeNote(name, "first life"));
      ASSERT_TRUE(synctest::RemoveNote(name));
      // Makes the table look at the path again. The file is gone, so the entry is freed but keeps
      // its identifier for that name.
      OidListUpdate(oid);
    } else {
      oid = OidOf(path);
    }
    CEOIDINFO info;
    ASSERT_TRUE(OidListGetInfo(oid, &info));
    // The entry exists but does not describe a file, which is the state each case has to start
    // from.
    EXPECT_NE(info.wObjType, OBJTYPE_FILE);
    if (made == Made::Folder) {
      ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
      // An entry belongs to its path, whatever lies there, so the folder gets the identifier
      // handed out before.
      EXPECT_EQ(OidListUpdateByName(path.c_str()), oid);
      auto packets = Send(oid);
      ASSERT_EQ(packets.size(), 1u);
      // The same answer as for an unknown identifier: a folder has no content to send.
      EXPECT_EQ(packets[0].hr, E_HANDLE);
      // Removed so that the device holds no trace of this case.
      RemoveDirectoryW(path.c_str());
      Shutdown();
      continue;
    }
    MakeNote(name, "second life");
    // The host may still hold the old identifier, so the new note has to answer to it.
    EXPECT_EQ(OidListUpdateByName(path.c_str()), oid);
    auto packets = Send(oid);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].hr, RWRN_LAST_PACKET);
    EXPECT_TRUE(packets[0].bytes.ends_with("second life"));
    ASSERT_TRUE(OidListGetInfo(oid, &info));
    // The entry now describes a file again.
    EXPECT_EQ(info.wObjType, OBJTYPE_FILE);
    // The six characters of the Notes folder are dropped, and ToNotes puts the bare name back
    // there, so the receive meets the same note.
    EXPECT_EQ(Receive(oid, {FirstPacket(name.substr(6), "third")}), (std::vector<HRESULT>{S_OK, S_OK}));
    EXPECT_EQ(Content(path), "third");
    REPLSETUP setup = NewSetup(FALSE, oid);
    EXPECT_EQ(handler->DeleteObj(&setup), S_OK);
    EXPECT_FALSE(Exists(path));
    Shutdown();
  }
}

TEST_F(HandlerTest, DeleteObjRemovesKnownNotesAndAcceptsUnknownOnes) {
  Start();
  std::u16string path = MakeNote(TEXT("Notes\\gone.pwi"), "bye");
  CEOID oid = OidOf(path);
  REPLSETUP setup = NewSetup(FALSE, oid);
  EXPECT_EQ(handler->DeleteObj(&setup), S_OK);
  EXPECT_FALSE(Exists(path));
  // No entry exists for this identifier. What the host wants gone is not there, so the deletion
  // counts as done.
  REPLSETUP unknown = NewSetup(FALSE, 0x8123);
  EXPECT_EQ(handler->DeleteObj(&unknown), S_OK);
  EXPECT_EQ(synctest::LogCount(TEXT("Pellora:: Returning success for unknown object deletion.\r\n")), 1);
  EXPECT_EQ(handler->DeleteObj(nullptr), E_INVALIDARG);
}

}  // namespace
