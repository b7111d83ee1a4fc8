// The edit control's text model on its own: no windows.
#include <malloc.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "edit_model.h"
#include "qtest.h"

namespace {

using gwes::EditModel;
using gwes::TextRope;
using gwes::UndoMode;

// Line starts the slow way: after every LF, and after every CR not followed by LF.
std::vector<size_t> NaiveStarts(const std::u16string& s) {
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'\n' || (s[i] == u'\r' && (i + 1 == s.size() || s[i + 1] != u'\n'))) starts.push_back(i + 1);
  }
  return starts;
}

size_t NaiveLineOf(const std::vector<size_t>& starts, size_t pos) {
  return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), pos) - starts.begin()) - 1;
}

void ExpectSameLines(const TextRope& rope, const std::u16string& ref, const std::string& where) {
  std::vector<size_t> starts = NaiveStarts(ref);
  ASSERT_EQ(rope.size(), ref.size()) << where;
  ASSERT_EQ(rope.lineCount(), starts.size()) << where;
  for (size_t l = 0; l < starts.size(); ++l) {
    ASSERT_EQ(rope.lineStart(l), starts[l]) << where << " line " << l;
    size_t end = l + 1 < starts.size() ? starts[l + 1] : ref.size();
    size_t len = end - starts[l];
    if (l + 1 < starts.size()) len -= (end >= 2 && ref[end - 1] == u'\n' && ref[end - 2] == u'\r') ? 2 : 1;
    ASSERT_EQ(rope.lineLength(l), len) << where << " line " << l;
  }
}

class EditModelTest : public qtest::DeviceTest {};

TEST_F(EditModelTest, ReplaceTableKeepsUnitsAndCountsLines) {
  struct Row {
    const char16_t* initial;
    size_t pos, remove;
    const char16_t* insert;
    const char16_t* expected;
    size_t lines;
  };
  const Row rows[] = {
      {u"", 0, 0, u"abc", u"abc", 1},
      {u"abc", 1, 1, u"", u"ac", 1},
      {u"abc", 3, 0, u"\r\n", u"abc\r\n", 2},
      {u"a\rb", 1, 0, u"\n", u"a\n\rb", 3},          // LF then lone CR: two breaks
      {u"a\r\nb", 2, 0, u"x", u"a\rx\nb", 3},        // splitting CR LF makes two breaks
      {u"a\rx\nb", 2, 1, u"", u"a\r\nb", 2},         // and joining them makes one again
      {u"\n\n\r\r", 0, 0, u"", u"\n\n\r\r", 5},      // no change at all
      {u"abc", 1, 99, u"Z", u"aZ", 1},               // removal clipped to the text
      {u"abc", 99, 0, u"!", u"abc!", 1},             // position clipped to the end
      {u"line\r", 5, 0, u"\n", u"line\r\n", 2},
  };
  for (const Row& r : rows) {
    TextRope rope;
    std::u16string init = r.initial, ins = r.insert;
    ASSERT_TRUE(rope.replace(0, 0, init.data(), init.size()));
    ASSERT_TRUE(rope.replace(r.pos, r.remove, ins.data(), ins.size()));
    std::string where = qrt::ToUtf8(init) + " @" + std::to_string(r.pos);
    EXPECT_EQ(rope.text(0, rope.size()), std::u16string(r.expected)) << where;
    EXPECT_EQ(rope.lineCount(), r.lines) << where;
    ExpectSameLines(rope, r.expected, where);
  }
}

// Random edits of every size against a plain string, with texts dense in CR and LF so that pairs
// straddle chunk boundaries, chunks split, fill up and empty out.
TEST_F(EditModelTest, RandomEditsMatchPlainString) {
  std::mt19937 rng(20240611);
  const char16_t alphabet[] = {u'a', u'b', u' ', u'\r', u'\n', u'\r', u'\n', 0xD83D};
  TextRope rope;
  std::u16string ref;
  for (int step = 0; step < 1500; ++step) {
    size_t pos = ref.empty() ? 0 : rng() % (ref.size() + 1);
    size_t remove = 0;
    int kind = rng() % 10;
    if (kind < 3 && !ref.empty()) remove = rng() % std::min<size_t>(ref.size() - pos + 1, kind == 0 ? 6000 : 8);
    size_t count = kind == 9 ? rng() % 7000 : rng() % 5;
    if (ref.size() > 60000) count = 0, remove = std::min<size_t>(ref.size() - pos, 5000);
    std::u16string ins(count, u'\0');
    for (auto& c : ins) c = alphabet[rng() % 8];
    ASSERT_TRUE(rope.replace(pos, remove, ins.data(), ins.size()));
    ref.replace(pos, std::min(remove, ref.size() - pos), ins);
    if (kind == 8) {  // a typing burst with no read in between: the sums wait for the next read
      size_t at = pos + ins.size();
      for (int i = 0; i < 30; ++i, ++at) {
        char16_t c = alphabet[rng() % 8];
        ASSERT_TRUE(rope.replace(at, 0, &c, 1));
        ref.insert(ref.begin() + at, c);
      }
    }
    std::string where = "step " + std::to_string(step);
    ASSERT_EQ(rope.size(), ref.size()) << where;
    if (step % 100 == 0) {
      ASSERT_EQ(rope.text(0, rope.size()), ref) << where;
      ExpectSameLines(rope, ref, where);
    }
    std::vector<size_t> starts = NaiveStarts(ref);
    ASSERT_EQ(rope.lineCount(), starts.size()) << where;
    for (int probe = 0; probe < 4; ++probe) {
      size_t p = ref.empty() ? 0 : rng() % (ref.size() + 1);
      ASSERT_EQ(rope.lineFromPos(p), NaiveLineOf(starts, p)) << where << " pos " << p;
      size_t len = rng() % 300;
      ASSERT_EQ(rope.text(p, len), ref.substr(p, len)) << where << " pos " << p;
      ASSERT_EQ(rope.at(p), p < ref.size() ? ref[p] : 0) << where;
    }
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// A file load hands over the whole text at once: it must be stored at about 2 bytes a unit.
TEST_F(EditModelTest, BulkLoadIsCompact) {
  const size_t n = 4u << 20;
  std::u16string text(n, u'x');
  for (size_t i = 80; i < n; i += 81) text[i] = (i % 2) ? u'\n' : u'\r';
  size_t before = mallinfo2().uordblks;
  TextRope rope;
  ASSERT_TRUE(rope.replace(0, 0, text.data(), text.size()));
  size_t used = mallinfo2().uordblks - before;
  EXPECT_LE(used, n * 2 + n / 8) << "bytes per unit: " << double(used) / n;
  EXPECT_EQ(rope.lineCount(), NaiveStarts(text).size());
  EXPECT_EQ(rope.text(n - 100, 100), text.substr(n - 100));
}
#endif

TEST_F(EditModelTest, TypingRunUndoesAsOneAndRedoes) {
  EditModel m;
  ASSERT_TRUE(m.setText(u"Hello world", 11));
  m.setSelection(5, 5);
  for (char16_t c : std::u16string(u", dear")) m.replaceSelection(&c, 1, UndoMode::kCoalesce, true);
  EXPECT_EQ(m.text(), u"Hello, dear world");
  EXPECT_TRUE(m.modified());
  ASSERT_TRUE(m.undo());
  EXPECT_EQ(m.text(), u"Hello world");
  EXPECT_EQ(m.caret(), 5u);
  ASSERT_TRUE(m.undo());  // undoing the undo redoes, with the restored text selected
  EXPECT_EQ(m.text(), u"Hello, dear world");
  EXPECT_EQ(m.selStart(), 5u);
  EXPECT_EQ(m.selEnd(), 11u);
}

TEST_F(EditModelTest, UndoRecordsAndTheirEnds) {
  EditModel m;
  ASSERT_TRUE(m.setText(u"abcdef", 6));
  EXPECT_FALSE(m.canUndo());
  EXPECT_FALSE(m.modified());

  // Replacing a selection restores it, selected, on undo.
  m.setSelection(4, 1);
  m.replaceSelection(u"XY", 2, UndoMode::kNew, false);
  EXPECT_EQ(m.text(), u"aXYef");
  ASSERT_TRUE(m.undo());
  EXPECT_EQ(m.text(), u"abcdef");
  EXPECT_EQ(m.selStart(), 1u);
  EXPECT_EQ(m.selEnd(), 4u);

  // A Backspace run is one record; so is a Delete run.
  m.setSelection(6, 6);
  m.replaceRange(5, 1, nullptr, 0, UndoMode::kCoalesce, false);
  m.replaceRange(4, 1, nullptr, 0, UndoMode::kCoalesce, false);
  m.replaceRange(0, 1, nullptr, 0, UndoMode::kCoalesce, false);  // not adjacent: a new record
  EXPECT_EQ(m.text(), u"bcd");
  ASSERT_TRUE(m.undo());
  EXPECT_EQ(m.text(), u"abcd");
  m.setSelection(4, 4);
  m.replaceRange(1, 1, nullptr, 0, UndoMode::kCoalesce, false);
  m.replaceRange(1, 1, nullptr, 0, UndoMode::kCoalesce, false);
  EXPECT_EQ(m.text(), u"ad");
  ASSERT_TRUE(m.undo());
  EXPECT_EQ(m.text(), u"abcd");

  // A change that cannot be undone drops the old record, which would point at moved text.
  EXPECT_EQ(m.selStart(), 1u);
  EXPECT_EQ(m.selEnd(), 3u);
  m.setSelection(1, 1);
  m.replaceSelection(u"Q", 1, UndoMode::kNone, false);
  EXPECT_FALSE(m.canUndo());
  EXPECT_FALSE(m.undo());
  EXPECT_EQ(m.text(), u"aQbcd");

  // A caret move ends a typing run.
  m.setSelection(0, 0);
  m.replaceSelection(u"1", 1, UndoMode::kCoalesce, false);
  m.setSelection(1, 1);
  m.replaceSelection(u"2", 1, UndoMode::kCoalesce, false);
  ASSERT_TRUE(m.undo());
  EXPECT_EQ(m.text(), u"1aQbcd");

  m.emptyUndo();
  EXPECT_FALSE(m.canUndo());
  ASSERT_TRUE(m.setText(u"x", 1));
  EXPECT_FALSE(m.modified());
  EXPECT_EQ(m.caret(), 0u);
}

TEST_F(EditModelTest, LimitCutsInsertedTextOnly) {
  struct Row {
    const char16_t* initial;
    size_t limit, selA, selC;
    const char16_t* insert;
    const char16_t* expected;
    bool truncated;
  };
  const Row rows[] = {
      {u"abc", 5, 3, 3, u"defg", u"abcde", true},
      {u"abc", 5, 0, 3, u"12345", u"12345", false},   // the selection's room counts
      {u"abc", 3, 3, 3, u"d", u"abc", true},
      {u"abcdef", 3, 6, 6, u"g", u"abcdef", true},     // already over the limit: nothing goes in
      {u"ab", 3, 2, 2, u"\xD83D\xDE00", u"ab", true},  // half a surrogate pair is not kept
      {u"ab", 4, 2, 2, u"\xD83D\xDE00", u"ab\xD83D\xDE00", false},
  };
  for (const Row& r : rows) {
    EditModel m;
    std::u16string init = r.initial, ins = r.insert;
    ASSERT_TRUE(m.setText(init.data(), init.size()));
    m.setLimit(r.limit);
    m.setSelection(r.selA, r.selC);
    gwes::ReplaceResult res = m.replaceSelection(ins.data(), ins.size(), UndoMode::kNew, true);
    std::string where = qrt::ToUtf8(init) + "+" + qrt::ToUtf8(ins);
    EXPECT_TRUE(res.ok) << where;
    EXPECT_EQ(res.truncated, r.truncated) << where;
    EXPECT_EQ(m.text(), std::u16string(r.expected)) << where;
  }
  EditModel m;
  EXPECT_EQ(m.limit(), EditModel::kDefaultLimit);
  std::u16string big(40000, u'z');
  ASSERT_TRUE(m.setText(big.data(), big.size()));  // setting text ignores the limit
  EXPECT_EQ(m.size(), big.size());
}

TEST_F(EditModelTest, ListenerHearsEveryChange) {
  struct Recorder : gwes::EditModelListener {
    std::vector<std::string> log;
    void TextReplaced(size_t p, size_t r, size_t i) override {
      log.push_back("T" + std::to_string(p) + "," + std::to_string(r) + "," + std::to_string(i));
    }
    void SelectionChanged(size_t a, size_t c) override {
      log.push_back("S" + std::to_string(a) + "," + std::to_string(c));
    }
  } rec;
  EditModel m;
  m.setListener(&rec);
  m.setText(u"abcd", 4);
  m.setSelection(1, 3);
  m.replaceSelection(u"X", 1, UndoMode::kNew, true);
  m.undo();
  std::vector<std::string> want{"T0,0,4", "S0,0", "S1,3", "T1,2,1", "S2,2", "T1,1,2", "S1,3"};
  EXPECT_EQ(rec.log, want);
}

}  // namespace
