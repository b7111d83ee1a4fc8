// The edit control's layout: which rows the text's lines make at the control's width (word wrap) and
// which of them are on screen. It learns of changes as the model's listener and does only local work
// then: a line's rows are worked out when they are needed (the lines on screen and the ones scrolled
// over), and kept until that line changes; the total count of rows is worked out only when asked.
//
// Sections:
//   CharWidths   the advance of a character in the control's font
//   WrapLine     one line's row starts (the rule every layout uses)
//   EditLayout   rows on demand, the top row, scrolling, the caret kept in view
//   Painting     the rows on screen: text, selection, the composition's underline, the caret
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
  const EditModel& model() const { return model_; }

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

  // The first position a change touched since the last call; SIZE_MAX when nothing changed.
  size_t takeChangedFrom() {
    size_t p = changedFrom_;
    changedFrom_ = SIZE_MAX;
    return p;
  }
  // Whether the rows below the changed line may show other text now (a line break came or went, the
  // line's row count changed, or it is not known); false: only the changed line's rows did.
  bool takeChangeMovesBelow() { return takeRowShiftBelow() != 0; }
  // The same question answered in rows: how far the rows below the changed line moved (positive:
  // down) when the changed line's row count is all that changed for them; kUnknownShift otherwise.
  static constexpr long kUnknownShift = -0x7FFFFFFFL;
  long takeRowShiftBelow();
  static bool Before(const Row& a, const Row& b) { return a.line < b.line || (a.line == b.line && a.row < b.row); }

  // How many lines have their rows worked out (for tests of the laziness).
  size_t cachedLines() const { return cache_.size(); }

  void TextReplaced(size_t pos, size_t removed, size_t inserted) override;
  void SelectionChanged(size_t anchor, size_t caret) override {}

 private:
  static constexpr size_t kMaxCachedLines = 8192;
  // Lines whose number, start and length are known (the caret's and the top row's, mostly), so a
  // keystroke does not walk the text's tree for them; kept in step with edits, dropped when unsure.
  struct KnownLine {
    size_t line = SIZE_MAX, start = 0, length = 0;
  };
  KnownLine lineOfPos(size_t pos);
  KnownLine lineNumbered(size_t line);
  void remember(const KnownLine& k);
  void adjustKnown(size_t pos, size_t removed, size_t inserted, bool breaksChanged);
  KnownLine known_[2];
  size_t nextKnown_ = 0;
  const EditModel& model_;
  CharWidths& widths_;
  int wrapWidth_ = 0;
  size_t visibleRows_ = 1;
  size_t topPos_ = 0;  // where the top row starts; kept in step with edits before it
  size_t knownLines_ = 1;  // the text's line count when the cache was last checked
  std::unordered_map<size_t, std::vector<uint32_t>> cache_;  // line -> row starts (offsets)
  std::vector<uint32_t> scratchRows_;
  std::vector<char16_t> scratchText_;
  size_t changedFrom_ = SIZE_MAX;
  bool changeMovesBelow_ = false;
  size_t changedLine_ = SIZE_MAX, changedLineRows_ = 0;  // the line changed alone, and its rows before
  bool haveCount_ = false;
  size_t rowCount_ = 0;
};

// ---- Painting ----
// What a paint needs besides the layout. Colours are 0x00BBGGRR.
struct EditPaint {
  void* dc = nullptr;            // HDC with the control's font selected
  int left = 0, top = 0, right = 0, bottom = 0;  // the client area
  int leftMargin = 0, rightMargin = 0;
  int xOffset = 0;               // pixels scrolled sideways
  // ES_CENTER and ES_RIGHT: each row placed in the middle, or at the right, of the room between the
  // margins; otherwise at the left margin.
  enum class Align { Left, Centre, Right } align = Align::Left;
  int lineHeight = 16;
  size_t selStart = 0, selEnd = 0;
  size_t compStart = 0, compEnd = 0;  // the composition, underlined
  bool caret = false;            // draw the caret (focused, in its on phase)
  size_t caretPos = 0;
  uint32_t text = 0, back = 0xFFFFFF, selText = 0xFFFFFF, selBack = 0x800000;
};

// Pixels from a row's start to pos inside it.
int XOfPos(EditLayout& layout, CharWidths& widths, EditLayout::Row row, size_t pos);

// The position in the row nearest to x pixels from its start. A row that wraps on to another ends
// before its last character, so the position stays on the row.
size_t PosOfX(EditLayout& layout, CharWidths& widths, EditLayout::Row row, int x);

// Draws the rows from the layout's top down to the bottom of the client area, and the caret.
void PaintRows(EditLayout& layout, CharWidths& widths, const EditPaint& p);

// The screen row (0 = the top row) showing pos, or -1 above the screen, or rows shown and more below.
long ScreenRowOf(EditLayout& layout, size_t pos);

}  // namespace gwes
