// The edit control's layout without pixels: wrapping rules on fixed widths, the lazily kept rows
// against a layout worked out afresh after every edit, and scrolling that touches only what it shows.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "edit_model.h"
#include "edit_view.h"
#include "qtest.h"

namespace {

using gwes::EditLayout;
using gwes::EditModel;
using gwes::UndoMode;

// Every unit one pixel wide, 'W' three.
class FixedWidths : public gwes::CharWidths {
 public:
  int width(char16_t c) override { return c == u'W' ? 3 : 1; }
};

std::vector<uint32_t> Wrap(const std::u16string& s, int width) {
  FixedWidths w;
  std::vector<uint32_t> starts;
  gwes::WrapLine(s.data(), s.size(), width, w, starts);
  return starts;
}

TEST(EditWrap, RowsBreakAfterBlanksAndCutLongWords) {
  struct Row {
    const char16_t* text;
    int width;
    std::vector<uint32_t> starts;
  } rows[] = {
      {u"hello world", 6, {0, 6}},
      {u"hello world", 20, {0}},
      {u"hello world", 5, {0, 6}},       // the blank hangs past the edge
      {u"abcdefgh", 3, {0, 3, 6}},       // a word wider than the row is cut
      {u"ab  cd", 3, {0, 4}},
      {u"a WWb", 4, {0, 2, 3}},
      {u"", 5, {0}},
      {u"abc", 0, {0}},                  // no width: no wrapping
      {u"ab\xD83D\xDE00" u"cd", 3, {0, 4}},  // a surrogate pair is never split
      {u"abc\xD83D\xDE00", 3, {0, 3}},
  };
  for (const Row& r : rows) EXPECT_EQ(Wrap(r.text, r.width), r.starts) << "width " << r.width;
}

class EditLayoutTest : public qtest::DeviceTest {};

// A model with a layout listening to it.
struct Laid {
  Laid(int width, size_t rows, const std::u16string& text) {
    m.setListener(&layout);
    layout.setGeometry(width, rows);
    m.setText(text.data(), text.size());
  }
  EditModel m;
  FixedWidths w;
  EditLayout layout{m, w};
};

TEST_F(EditLayoutTest, LazyRowsMatchAFreshLayoutAfterEveryEdit) {
  Laid laid(7, 4, u"one two three\r\nfour\nfive six seven eight\rnine");
  EditModel& m = laid.m;
  EditLayout& layout = laid.layout;
  std::mt19937 rng(7);
  const char16_t alphabet[] = u"ab W\r\n\t";
  for (int step = 0; step < 1000; ++step) {
    size_t n = m.size();
    size_t pos = n ? rng() % (n + 1) : 0;
    size_t del = (rng() % 3 == 0 && pos < n) ? rng() % std::min<size_t>(4, n - pos) + 1 : 0;
    std::u16string ins;
    for (size_t k = rng() % 4; k > 0; --k) ins += alphabet[rng() % 7];
    m.replaceRange(pos, del, ins.data(), ins.size(), UndoMode::kNew, false);
    // Look at a few lines, as painting does, so the cache holds some rows when the next edit comes.
    layout.ensureVisible(m.caret());
    const gwes::TextRope& t = m.rope();
    size_t total = 0;
    for (size_t l = 0; l < t.lineCount(); ++l) {
      std::u16string line = t.text(t.lineStart(l), t.lineLength(l));
      std::vector<uint32_t> fresh = Wrap(line, 7);
      total += fresh.size();
      if (step % 10 == 0 || l == t.lineFromPos(pos)) {
        ASSERT_EQ(layout.rowsOf(l), fresh) << "step " << step << " line " << l;
      }
    }
    if (step % 25 == 0) {
      ASSERT_EQ(layout.rowCount(), total) << "step " << step;
    }
    // The top row, kept across edits before it.
    EditLayout::Row top = layout.top();
    std::vector<uint32_t> topRows = Wrap(t.text(t.lineStart(top.line), t.lineLength(top.line)), 7);
    ASSERT_LT(top.row, topRows.size()) << "step " << step;
    ASSERT_EQ(layout.rowStart(top), t.lineStart(top.line) + topRows[top.row]) << "step " << step;
    // The caret's row, found through the lines the layout keeps in step with the edits.
    size_t caret = m.caret(), line = t.lineFromPos(caret);
    std::vector<uint32_t> fresh = Wrap(t.text(t.lineStart(line), t.lineLength(line)), 7);
    size_t off = caret - t.lineStart(line);
    size_t row = static_cast<size_t>(std::upper_bound(fresh.begin(), fresh.end(), off) - fresh.begin()) - 1;
    EditLayout::Row r = layout.rowOfPos(caret);
    ASSERT_EQ(r.line, line) << "step " << step;
    ASSERT_EQ(r.row, row) << "step " << step;
    ASSERT_EQ(layout.rowStart(r), t.lineStart(line) + fresh[row]) << "step " << step;
    ASSERT_EQ(layout.rowEnd(r), row + 1 < fresh.size() ? t.lineStart(line) + fresh[row + 1]
                                                      : t.lineStart(line) + t.lineLength(line)) << "step " << step;
  }
}

TEST_F(EditLayoutTest, ScrollingWorksOutOnlyTheRowsItShows) {
  std::u16string text;
  for (int i = 0; i < 20000; ++i) text += u"aaaa bbbb cccc\r\n";  // two rows a line
  Laid laid(10, 5, text);
  EditModel& m = laid.m;
  EditLayout& layout = laid.layout;
  size_t middle = text.size() / 2;
  layout.ensureVisible(middle);
  EditLayout::Row caret = layout.rowOfPos(middle);
  EditLayout::Row top = layout.top();
  EXPECT_EQ(layout.indexOf(caret) - layout.indexOf(top), 4u);  // the caret on the last row shown
  layout.invalidateAll();
  m.replaceRange(middle, 0, u"x", 1, UndoMode::kCoalesce, true);
  layout.ensureVisible(m.caret());
  EXPECT_LT(layout.cachedLines(), 10u);
  // Page down: five rows on.
  EditLayout::Row next = layout.advance(layout.top(), 5);
  EXPECT_EQ(next.line, layout.top().line + 2);
  EXPECT_LT(layout.cachedLines(), 10u);
  EXPECT_EQ(layout.rowCount(), 40001u);
}

}  // namespace

namespace {

// Rows of lines after an edit, when the layout knew those lines before it.
TEST_F(EditLayoutTest, LinesKnownBeforeAnEditMoveWithIt) {
  struct Row {
    size_t pos, remove;
    const char16_t* insert;
  } rows[] = {
      {1, 0, u"x"},      // before, same lines: the later line starts one later
      {1, 1, u""},       // before, one less
      {11, 0, u"yy"},    // inside it
      {4, 0, u"\r\n"},   // a break more: everything after is worked out again
      {3, 2, u""},       // a break less
      {3, 1, u""},       // CR LF parted
  };
  for (const Row& r : rows) {
    Laid laid(100, 3, u"aaa\r\nbbb\r\nccc dd");
    const gwes::TextRope& t = laid.m.rope();
    EditLayout::Row before = laid.layout.rowOfPos(11);  // line 2, known from here on
    ASSERT_EQ(before.line, 2u);
    laid.m.replaceRange(r.pos, r.remove, r.insert, std::char_traits<char16_t>::length(r.insert), UndoMode::kNew, false);
    for (size_t l = 0; l < t.lineCount(); ++l) {
      EditLayout::Row row{l, 0};
      EXPECT_EQ(laid.layout.rowStart(row), t.lineStart(l)) << "edit at " << r.pos << " line " << l;
      EXPECT_EQ(laid.layout.rowEnd(row), t.lineStart(l) + t.lineLength(l)) << "edit at " << r.pos << " line " << l;
      EXPECT_EQ(laid.layout.rowOfPos(t.lineStart(l)).line, l) << "edit at " << r.pos;
    }
  }
}

}  // namespace
