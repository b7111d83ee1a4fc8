// The edit control's layout: which rows the text's lines make at the control's width (word wrap) and
// which of them are on screen. It learns of changes as the model's listener and does only local work
// then: a line's rows are worked out when they are needed (the lines on screen and the ones scrolled
// over), and kept until that line changes; the total count of rows is worked out only when asked.
//
// Sections:
//   CharWidths   the advance of a character in the control's font
//   WrapLine     one line's row starts (the rule every layout uses)
//   EditLayout   rows on demand, the top row, scrolling, the caret kept in view
#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "edit_model.h"

namespace gwes {

// ---- CharWidths ----
class CharWidths {
 public:
  virtual ~CharWidths() = default;
  // Pixels a unit advances the pen; a low surrogate adds nothing (its pair is measured at the high one).
  virtual int width(char16_t c) = 0;
};

// The advances of a GDI font (the system font when none is set), measured once per character.
class FontWidths : public CharWidths {
 public:
  FontWidths() = default;
  ~FontWidths() override;
  FontWidths(const FontWidths&) = delete;
  FontWidths& operator=(const FontWidths&) = delete;
  void setFont(void* hfont);  // an HFONT; null for the system font
  int width(char16_t c) override;
  int lineHeight();

 private:
  void* dc_ = nullptr;  // HDC, made when first needed
  void* font_ = nullptr;
  int ascii_[128];
  bool haveAscii_[128] = {};
  std::unordered_map<char16_t, int> other_;
  int height_ = 0;
  void* ensureDc();
};

// ---- WrapLine ----
// Row starts (offsets into the line, the first 0) of a line of n units at `width` pixels: a row breaks
// after the blanks that end a word; blanks at a row's end hang past the edge; a word wider than the row
// is cut between characters (never inside a surrogate pair). width <= 0 gives one row.
void WrapLine(const char16_t* text, size_t n, int width, CharWidths& widths, std::vector<uint32_t>& starts);

// ---- EditLayout ----
class EditLayout : public EditModelListener {
 public:
  struct Row {
    size_t line = 0;  // the text's line
    size_t row = 0;   // the row inside it
    bool operator==(const Row& o) const { return line == o.line && row == o.row; }
  };

  EditLayout(const EditModel& model, CharWidths& widths) : model_(model), widths_(widths) {}

  // wrapWidth <= 0: no wrapping (a line is one row). visibleRows: how many rows the screen shows.
  void setGeometry(int wrapWidth, size_t visibleRows);
  // The font changed: every row is worked out again.
  void invalidateAll();
  bool wraps() const { return wrapWidth_ > 0; }
  size_t visibleRows() const { return visibleRows_; }

  // Row starts of a line, as offsets from the line's start (the first is 0).
  const std::vector<uint32_t>& rowsOf(size_t line);
  Row rowOfPos(size_t pos);
  size_t rowStart(Row r);
  size_t rowEnd(Row r);  // without the line break
  // The row delta rows on (negative: back), clamped to the text.
  Row advance(Row r, long delta);

  Row top();
  void setTop(Row r) { topPos_ = rowStart(r); }
  // Scrolls the least that puts the row of pos on screen.
  void ensureVisible(size_t pos);

  // Worked out when asked: the total number of rows, and the index of a row among all of them.
  size_t rowCount();
  size_t indexOf(Row r);
  // The row with that index; past the end, the last row.
  Row rowAt(size_t index);

  // How many lines have their rows worked out (for tests of the laziness).
  size_t cachedLines() const { return cache_.size(); }

  void TextReplaced(size_t pos, size_t removed, size_t inserted) override;
  void SelectionChanged(size_t anchor, size_t caret) override {}

 private:
  static constexpr size_t kMaxCachedLines = 8192;
  const EditModel& model_;
  CharWidths& widths_;
  int wrapWidth_ = 0;
  size_t visibleRows_ = 1;
  size_t topPos_ = 0;  // where the top row starts; kept in step with edits before it
  size_t knownLines_ = 1;  // the text's line count when the cache was last checked
  std::unordered_map<size_t, std::vector<uint32_t>> cache_;  // line -> row starts (offsets)
  std::vector<uint32_t> scratchRows_;
  std::vector<char16_t> scratchText_;
  bool haveCount_ = false;
  size_t rowCount_ = 0;
};

}  // namespace gwes
