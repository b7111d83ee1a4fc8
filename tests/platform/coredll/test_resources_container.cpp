// The .res container parser on byte arrays: good containers, and damaged ones that must fail cleanly
// without reading outside the bytes (each case sits in a buffer of exactly its size, for ASan).
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures/test.h"
#include "qtest.h"
#include "resources.h"
#include "windows.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutWord(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void PutDword(Bytes& b, uint32_t v) {
  PutWord(b, uint16_t(v));
  PutWord(b, uint16_t(v >> 16));
}
void Align(Bytes& b) {
  while (b.size() % 4) b.push_back(0);
}

// A type or name as an entry holds it: a number is an ordinal, anything else a string.
struct Id {
  int ordinal;
  std::u16string text;
  Id(int n) : ordinal(n) {}
  Id(const char16_t* t) : ordinal(-1), text(t) {}
};

void PutId(Bytes& b, const Id& id) {
  if (id.ordinal >= 0) {
    PutWord(b, 0xFFFF);
    PutWord(b, uint16_t(id.ordinal));
  } else {
    for (char16_t c : id.text) PutWord(b, c);
    PutWord(b, 0);
  }
}

// Appends one well-formed entry; pad says whether the data is padded to a DWORD afterwards.
void PutEntry(Bytes& b, const Id& type, const Id& name, const Bytes& data, uint16_t lang = 0x0409, bool pad = true) {
  Bytes head;
  PutId(head, type);
  PutId(head, name);
  Align(head);
  PutDword(head, 0);        // DataVersion
  PutWord(head, 0x1030);    // MemoryFlags
  PutWord(head, lang);      // LanguageId
  PutDword(head, 7);        // Version
  PutDword(head, 9);        // Characteristics
  PutDword(b, uint32_t(data.size()));
  PutDword(b, uint32_t(head.size() + 8));
  b.insert(b.end(), head.begin(), head.end());
  b.insert(b.end(), data.begin(), data.end());
  if (pad) Align(b);
}

Bytes Container() {
  Bytes b;
  PutEntry(b, 0, 0, {}, 0);
  return b;
}

void SetDword(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

TEST(ResContainer, ReadsOrdinalAndStringEntriesWithoutCopying) {
  Bytes b = Container();
  PutEntry(b, 10, 100, {1, 2, 3, 4, 5});
  PutEntry(b, u"TEXTDATA", u"BANNER", {'a', 'b'}, 0x0407);
  PutEntry(b, 6, 2, {9}, 0x0409, /*pad=*/false);  // the last entry may end unpadded
  std::vector<coredll::ResRecord> records;
  std::string why;
  ASSERT_TRUE(coredll::ParseResContainer(b.data(), b.size(), records, &why)) << why;
  ASSERT_EQ(records.size(), 3u);

  EXPECT_TRUE(records[0].type.isOrdinal);
  EXPECT_EQ(records[0].type.ordinal, 10);
  EXPECT_EQ(records[0].name.ordinal, 100);
  EXPECT_EQ(records[0].size, 5u);
  EXPECT_EQ(records[0].language, 0x0409);
  EXPECT_EQ(records[0].memoryFlags, 0x1030);
  EXPECT_EQ(records[0].version, 7u);
  EXPECT_EQ(records[0].characteristics, 9u);
  EXPECT_EQ(records[0].data[4], 5);

  EXPECT_FALSE(records[1].type.isOrdinal);
  EXPECT_EQ(records[1].type.text, u"TEXTDATA");
  EXPECT_EQ(records[1].name.text, u"BANNER");
  EXPECT_EQ(records[1].language, 0x0407);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(records[1].data), records[1].size), "ab");

  EXPECT_EQ(records[2].size, 1u);
  EXPECT_EQ(records[2].data, b.data() + b.size() - 1);  // points into the bytes given
}

TEST(ResContainer, DamagedContainersFailWithoutReadingOutside) {
  const Bytes good = [] {
    Bytes b = Container();
    PutEntry(b, u"TYPE", u"NAME", {1, 2, 3, 4});
    return b;
  }();
  const size_t second = 32;  // where the entry after the empty one starts
  struct Row {
    const char* name;
    Bytes bytes;
  };
  std::vector<Row> rows;
  rows.push_back({"empty", {}});
  rows.push_back({"shorter than the empty entry", Bytes(good.begin(), good.begin() + 31)});
  {
    Bytes b = good;
    b[8 + 2] = 5;  // the leading entry has type ordinal 5
    rows.push_back({"no leading empty entry", b});
  }
  {
    Bytes b;
    PutEntry(b, 10, 1, {1, 2, 3, 4});
    rows.push_back({"starts with a real entry", b});
  }
  for (size_t cut : {second + 4, second + 12, good.size() - 6, good.size() - 1}) {
    rows.push_back({"truncated", Bytes(good.begin(), good.begin() + cut)});
  }
  {
    Bytes b = good;
    SetDword(b, second, 0xFFFFFFFF);
    rows.push_back({"data size past the end", b});
  }
  {
    Bytes b = good;
    SetDword(b, second, uint32_t(good.size()));
    rows.push_back({"data size just past the end", b});
  }
  {
    Bytes b = good;
    SetDword(b, second + 4, 0xFFFFFFF0);
    rows.push_back({"header size past the end", b});
  }
  {
    Bytes b = good;
    SetDword(b, second + 4, 8);
    rows.push_back({"header size too small", b});
  }
  {
    Bytes b = good;
    SetDword(b, second + 4, 42);
    rows.push_back({"header size not DWORD-aligned", b});
  }
  {
    // The name's terminator replaced: the name runs on through the fixed fields to the header's end.
    Bytes b = Container();
    PutDword(b, 0);
    PutDword(b, 32);
    PutWord(b, 0xFFFF);
    PutWord(b, 10);
    for (int i = 0; i < 10; ++i) PutWord(b, u'A');
    rows.push_back({"unterminated name", b});
  }
  {
    Bytes b = good;
    b.insert(b.end(), {0, 0, 0, 0});
    rows.push_back({"a few stray bytes after the last entry", b});
  }

  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // An exact-size copy, so any read past the end is caught by the sanitizer build.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[r.bytes.size() ? r.bytes.size() : 1]);
    std::copy(r.bytes.begin(), r.bytes.end(), exact.get());
    std::vector<coredll::ResRecord> records(1);
    std::string why;
    EXPECT_FALSE(coredll::ParseResContainer(exact.get(), r.bytes.size(), records, &why));
    EXPECT_TRUE(records.empty());
    EXPECT_FALSE(why.empty());
  }

  std::vector<coredll::ResRecord> records;
  EXPECT_TRUE(coredll::ParseResContainer(good.data(), good.size(), records));
  EXPECT_EQ(records.size(), 1u);
}

// A module whose linked-in container is damaged registers nothing and keeps what it had.
TEST(ResContainer, DamagedRegistrationLeavesTheModuleAlone) {
  qtest::TempDevice device;
  Bytes b = Container();
  PutEntry(b, 10, IDR_BYTES, {1, 2, 3});
  SetDword(b, 32, 0x1000);  // its data runs past the end
  static const int anchor = 0;  // an address inside this program
  EXPECT_FALSE(coredll::RegisterModuleResources(&anchor, b.data(), b.size()));
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCE(IDR_BYTES), RT_RCDATA);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(SizeofResource(nullptr, found), 7u);  // still the compiled fixture's
}

}  // namespace
