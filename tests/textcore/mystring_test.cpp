// CMyString: capacities and growth, conversions, splitting, comparison.
#include <string.h>

// qtest.h (and with it <string>) first: the device's 16-bit wcstol overloads must come after it.
#include "qtest.h"
#include "mystring.h"

namespace {

class MyStringTest : public qtest::DeviceTest {};

// Builds from length rather than from the terminator, so a length out of step with the text shows
// up as a mismatch.
std::string Narrow(const CMyString& s) { return s.text ? std::string(s.text, s.length) : std::string("<null>"); }

TEST_F(MyStringTest, CapacitiesOfEachProducer) {
  CMyString empty;
  EXPECT_EQ(empty.text, nullptr);
  EXPECT_EQ(empty.capacity, 0);

  CMyString ten("0123456789");
  EXPECT_EQ(ten.length, 10);
  // Ten characters plus 32 spare give 42. The block is one byte larger, since this capacity leaves
  // out the terminator.
  EXPECT_EQ(ten.capacity, 42);
  EXPECT_EQ(LocalSize(ten.text), 43u);

  CMyString fromEmpty("");
  // Construction and assignment differ for empty text: the constructor leaves the pointer null,
  // while assignment below allocates a buffer.
  EXPECT_EQ(fromEmpty.text, nullptr) << "empty text builds no buffer";

  CMyString assigned;
  assigned = "";
  ASSERT_NE(assigned.text, nullptr) << "assignment of empty text keeps a buffer";
  EXPECT_EQ(assigned.capacity, CMyString::GrowStep);

  CMyString wide;
  wide = TEXT("abc");
  EXPECT_EQ(Narrow(wide), "abc");
  // Assignment from wide text leaves no spare room: three characters, and a block of four with the
  // terminator.
  EXPECT_EQ(wide.capacity, 3);
  EXPECT_EQ(LocalSize(wide.text), 4u);

  CMyString copy(ten);
  EXPECT_EQ(Narrow(copy), "0123456789");
  EXPECT_EQ(copy.capacity, 42);
  EXPECT_NE(copy.text, ten.text);
  CMyString copyOfEmpty(empty);
  EXPECT_EQ(copyOfEmpty.text, nullptr);

  CMyString reset("xyz");
  reset.Reset();
  ASSERT_NE(reset.text, nullptr);
  EXPECT_EQ(reset.length, 0);
  // After Reset the capacity equals the block size, 34, unlike the constructor's 42 in a block of
  // 43. Capacity therefore can't be read as the block size less one everywhere.
  EXPECT_EQ(reset.capacity, 34);
  EXPECT_EQ(LocalSize(reset.text), 34u);
}

TEST_F(MyStringTest, AppendGrowsOnlyAtTheThreshold) {
  CMyString s("0123456789");
  char* before = s.text;
  s.Append("abcdefghijklmnopqrstuvwxyz0123", 30);  // 10 + 30 + 1 < 42
  EXPECT_EQ(s.text, before);
  EXPECT_EQ(s.length, 40);

  CMyString t("0123456789");
  t.Append("abcdefghijklmnopqrstuvwxyz01234", 31);  // 10 + 31 + 1 = 42
  EXPECT_EQ(t.length, 41);
  // The sum reaches the capacity, which already counts as full, so the buffer is reallocated: 32 +
  // 10 + 31 + 1 + 2 = 76.
  EXPECT_EQ(t.capacity, 32 + 10 + 31 + 1 + 2);
  EXPECT_EQ(Narrow(t), "0123456789abcdefghijklmnopqrstuvwxyz01234");

  CMyString d;
  d.Append("hello", 5);
  EXPECT_EQ(d.capacity, 5 + 35);
  EXPECT_EQ(LocalSize(d.text), 40u);
  EXPECT_EQ(Narrow(d), "hello");
  // A count of -1 makes Append measure the zero-terminated text itself.
  d.Append("!!", -1);
  EXPECT_EQ(Narrow(d), "hello!!");
}

TEST_F(MyStringTest, AppendIgnoresTextStartingWithZero) {
  const char zeroFirst[] = {0, 'a', 'b'};
  CMyString s("x");
  // The first byte decides: a leading zero makes Append do nothing, even with a count of 3. On a
  // string without a buffer it doesn't allocate one either.
  s.Append(zeroFirst, 3);
  s.Append(nullptr, 4);
  EXPECT_EQ(Narrow(s), "x");
  CMyString d;
  d.Append(zeroFirst, 3);
  EXPECT_EQ(d.text, nullptr);
}

TEST_F(MyStringTest, AppendOwnTextSurvivesGrowth) {
  CMyString s("abcdefghij");
  // Each pass doubles the length, 10, 20, 40, 80, 160. The source pointer refers to the buffer
  // being replaced, so the old block must stay readable until its bytes are copied.
  for (int i = 0; i < 4; ++i) s.Append(s.text, s.length);  // forces reallocation while reading itself
  EXPECT_EQ(s.length, 160);
  EXPECT_EQ(std::string(s.text, 10), "abcdefghij");
  EXPECT_EQ(std::string(s.text + 150, 10), "abcdefghij");
}

TEST_F(MyStringTest, AppendNumberAndWide) {
  // The lowest int is written as a subtraction because 2147483648 doesn't fit an int literal.
  struct Row { int n; const char* expected; } rows[] = {
      {-5, "-5"}, {0, "0"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
  for (const Row& r : rows) {
    CMyString s("n=");
    s.AppendNumber(r.n);
    EXPECT_EQ(Narrow(s), std::string("n=") + r.expected) << r.n;
  }
  CMyString w("a");
  w.AppendWide(TEXT("b\u00e9"));
  EXPECT_EQ(Narrow(w), "ab\xe9");
}

TEST_F(MyStringTest, GetWide) {
  CMyString none;
  EXPECT_EQ(none.GetWide(), nullptr);
  CMyString empty;
  empty = "";
  ASSERT_NE(empty.GetWide(), nullptr);
  EXPECT_EQ(empty.GetWide()[0], 0);
  CMyString path("\\My Documents\\caf\xe9.txt");
  const WCHAR* w = path.GetWide();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::u16string(w), u"\\My Documents\\caf\u00e9.txt");
  // Not kept in step: a later append is seen only by the next GetWide.
  path.Append("x", 1);
  EXPECT_EQ(std::u16string(path.GetWide()), u"\\My Documents\\caf\u00e9.txtx");
  // Assignment from the string's own wide copy.
  path = path.GetWide();
  EXPECT_EQ(Narrow(path), "\\My Documents\\caf\xe9.txtx");
}

TEST_F(MyStringTest, NarrowCopy) {
  EXPECT_EQ(NarrowCopy(nullptr, 3), nullptr);
  // A count of -1 takes the whole text, and 0 still returns an allocated empty string; only null
  // text gives null. The euro sign becomes the single byte 0x80. That literal is split in two
  // because the hex escape would otherwise swallow the digit 1.
  struct Row { const char16_t* text; int count; const char* expected; } rows[] = {
      {u"abc", -1, "abc"}, {u"abc", 2, "ab"}, {u"abc", 0, ""}, {u"", -1, ""}, {u"\u20ac1", -1, "\x80" "1"}};
  for (const Row& r : rows) {
    char* c = NarrowCopy(r.text, r.count);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c, r.expected) << qrt::ToUtf8(r.text) << " " << r.count;
    LocalFree(c);
  }
}

TEST_F(MyStringTest, SplitAtLast) {
  // Without a match both directions return the whole text. With a match the separator belongs to
  // neither part, so "\\a.txt" has an empty folder and "dir\\" an empty name.
  struct Row { const char* text; char ch; BOOL before; const char* expected; } rows[] = {
      {"\\My Documents\\a.txt", '\\', TRUE, "\\My Documents"},
      {"\\My Documents\\a.txt", '\\', FALSE, "a.txt"},
      {"a.txt", '\\', TRUE, "a.txt"},
      {"a.txt", '\\', FALSE, "a.txt"},
      {"\\a.txt", '\\', TRUE, ""},
      {"dir\\", '\\', FALSE, ""},
      {"abc", 0, FALSE, "abc"},  // the terminator is never a match
  };
  for (const Row& r : rows) {
    CMyString s(r.text);
    CMyString part = s.SplitAtLast(r.ch, r.before);
    EXPECT_EQ(Narrow(part), r.expected) << r.text << " before=" << r.before;
  }
  CMyString folder = CMyString("\\My Documents\\a.txt").SplitAtLast('\\', TRUE);
  // "\\My Documents" is 13 characters long, and the part gets the usual spare room on top.
  EXPECT_EQ(folder.capacity, 13 + CMyString::GrowStep);
  CMyString empty;
  EXPECT_EQ(empty.AfterLast('\\').text, nullptr);
}

TEST_F(MyStringTest, IsEqual) {
  CMyString a, b, e, x("Abc"), y("Abc"), z("abc");
  e = "";
  EXPECT_TRUE(IsEqual(a, b));
  // A string without a buffer and one with an empty buffer are unequal, in either order, although
  // both have length 0.
  EXPECT_FALSE(IsEqual(a, e));
  EXPECT_FALSE(IsEqual(e, a));
  EXPECT_TRUE(IsEqual(x, y));
  EXPECT_FALSE(IsEqual(x, z));
  EXPECT_TRUE(IsEqual(x, x));
}

TEST_F(MyStringTest, SelfAssignmentKeepsText) {
  CMyString s("keep");
  CMyString& alias = s;
  s = alias;
  EXPECT_EQ(Narrow(s), "keep");
  // The source points into the string's own buffer, one character in, so releasing or overwriting
  // that buffer too early would lose the text.
  s = s.text + 1;  // its own text as 8-bit source
  EXPECT_EQ(Narrow(s), "eep");
}

TEST_F(MyStringTest, FailedAllocationLeavesEmptyOrOld) {
  qrt::FailNth(qrt::Fault::Alloc, 1, ERROR_NOT_ENOUGH_MEMORY);
  CMyString built("text");
  EXPECT_EQ(built.text, nullptr);
  EXPECT_EQ(built.capacity, 0);
  CMyString s("0123456789");
  qrt::FailNth(qrt::Fault::Alloc, 1, ERROR_NOT_ENOUGH_MEMORY);
  // 10 + 36 + 1 = 47 exceeds the capacity of 42. When the larger block can't be had, the append is
  // dropped as a whole and the old text stays.
  s.Append("abcdefghijklmnopqrstuvwxyz0123456789", -1);  // must grow, and cannot
  EXPECT_EQ(Narrow(s), "0123456789");
  qrt::FailNth(qrt::Fault::Alloc, 1, ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(s.GetWide(), nullptr);
  qrt::ClearFaults();
  // The failure isn't remembered: once the fault is cleared, the next call builds the wide copy.
  EXPECT_NE(s.GetWide(), nullptr);
}

TEST_F(MyStringTest, ProgramWideObjects) {
  EXPECT_EQ(Narrow(SettingsKey), "Software\\Tarsil\\Quillet\\3.0");
  EXPECT_EQ(DocumentPath.length, 0);
  EXPECT_EQ(RecentNames[RecentCount - 1].length, 0);
  EXPECT_EQ(RecentLocations[0].length, 0);
  EXPECT_EQ(FindText.length, 0);
}

}  // namespace
