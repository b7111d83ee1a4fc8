// The edit control's layout (see edit_view.h). Sections: WrapLine | the row cache | rows and scrolling
// | counts worked out when asked.
#include "edit_view.h"

#include <algorithm>

#include "windows.h"

namespace gwes {

// ---- FontWidths ----
FontWidths::~FontWidths() {
  // Only the DC made here is deleted. The font stays its owner's, so it has to outlive its use in
  // this object.
  if (dc_) DeleteDC(static_cast<HDC>(dc_));
}

// Makes a memory DC on first use with the font selected. If that fails dc_ stays null, so the next
// call tries again; meanwhile width() gives 0 and lineHeight() its fallback.
void* FontWidths::ensureDc() {
  if (!dc_) {
    dc_ = CreateCompatibleDC(nullptr);
    if (dc_) SelectObject(static_cast<HDC>(dc_), font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(SYSTEM_FONT));
  }
  return dc_;
}

// Everything measured so far belongs to the old font, so the widths go and height_ returns to 0,
// its mark for "not measured". Rows an EditLayout already wrapped with the old widths stay until
// its invalidateAll() is called.
void FontWidths::setFont(void* hfont) {
  font_ = hfont;
  if (dc_) SelectObject(static_cast<HDC>(dc_), font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(SYSTEM_FONT));
  std::fill(std::begin(haveAscii_), std::end(haveAscii_), false);
  other_.clear();
  height_ = 0;
}

int FontWidths::width(char16_t c) {
  // A tab is a fixed advance of eight spaces, not a jump to a tab stop, so its width does not
  // depend on where it stands in the row.
  if (c == u'\t') return 8 * width(u' ');
  if (c < 128 && haveAscii_[c]) return ascii_[c];
  if (c >= 128) {
    auto it = other_.find(c);
    if (it != other_.end()) return it->second;
  }
  SIZE size{};
  HDC dc = static_cast<HDC>(ensureDc());
  WCHAR unit = static_cast<WCHAR>(c);
  int w = (dc && GetTextExtentPoint32W(dc, &unit, 1, &size)) ? size.cx : 0;
  if (c < 128) {
    ascii_[c] = w;
    haveAscii_[c] = true;
  } else {
    other_.emplace(c, w);
  }
  return w;
}

int FontWidths::lineHeight() {
  if (!height_) {
    TEXTMETRICW tm{};
    HDC dc = static_cast<HDC>(ensureDc());
    height_ = (dc && GetTextMetricsW(dc, &tm)) ? tm.tmHeight + tm.tmExternalLeading : 0;
    // The fallback must be positive: a stored 0 would mean "not measured" and be asked for again
    // on each call.
    if (height_ <= 0) height_ = 16;
  }
  return height_;
}

// ---- WrapLine ----
void WrapLine(const char16_t* text, size_t n, int width, CharWidths& widths, std::vector<uint32_t>& starts) {
  // Example with 10-pixel characters and width 50: in "ab cdef" the blank sets lastBreak to 3, "e"
  // would reach 60, so a row starts at 3. "c" and "d" are measured again there (x = 20) and the
  // starts are 0 and 3.
  starts.clear();
  starts.push_back(0);
  if (width <= 0) return;
  size_t rowStart = 0, lastBreak = 0;
  long x = 0;
  for (size_t i = 0; i < n; ++i) {
    char16_t c = text[i];
    if (IsLowSurrogate(c)) continue;  // measured with its high half
    int w = widths.width(c);
    if (IsBlankUnit(c)) {
      // Blanks are added without a test against the width, so they never start a row; the next
      // character that is not blank does, after the whole run of them.
      x += w;
      lastBreak = i + 1;
      continue;
    }
    // i > rowStart leaves at least one character on each row, even when the width is smaller than
    // that character.
    if (x + w > width && i > rowStart) {
      // With no blank since the row began, the word is cut at i, which cannot be a low surrogate
      // because those were skipped above.
      rowStart = lastBreak > rowStart ? lastBreak : i;
      starts.push_back(static_cast<uint32_t>(rowStart));
      x = 0;
      // The units from the new row's start up to i were counted on the old row, so their width is
      // carried to the new one.
      for (size_t j = rowStart; j < i; ++j)
        if (!IsLowSurrogate(text[j])) x += widths.width(text[j]);
      lastBreak = rowStart;
    }
    x += w;
  }
}

// ---- Known lines ----
EditLayout::KnownLine EditLayout::lineOfPos(size_t pos) {
  for (const KnownLine& k : known_)
    if (k.line != SIZE_MAX && pos >= k.start && pos <= k.start + k.length) return k;
  const TextRope& t = model_.rope();
  KnownLine k;
  k.line = t.lineFromPos(pos);
  k.start = t.lineStart(k.line);
  k.length = t.lineLength(k.line);
  remember(k);
  return k;
}

namespace {

// The length of the line starting at start: the units up to its break, read a block at a time.
size_t LengthFrom(const TextRope& t, size_t start) {
  char16_t block[256];
  size_t n = t.size(), p = start;
  while (p < n) {
    size_t got = t.extract(p, sizeof block / sizeof *block, block);
    for (size_t i = 0; i < got; ++i)
      if (IsLineBreakUnit(block[i])) return p + i - start;
    p += got;
  }
  // The last line has no break after it, so it runs to the end of the text.
  return n - start;
}

// Where the line ending just before `end` (the start of the line after it, past its break) starts.
size_t StartBefore(const TextRope& t, size_t end) {
  // Reads backwards in blocks. In "ab", break, "cd" with end = 5, the break is found at i = 3 and
  // the line starts at 3. `end` must lie before the line's own break, or that break would be found
  // first.
  char16_t block[256];
  size_t p = end;
  while (p > 0) {
    size_t take = std::min<size_t>(p, sizeof block / sizeof *block);
    t.extract(p - take, take, block);
    for (size_t i = take; i > 0; --i)
      if (IsLineBreakUnit(block[i - 1])) return p - take + i;
    p -= take;
  }
  return 0;
}

}  // namespace

EditLayout::KnownLine EditLayout::lineNumbered(size_t line) {
  for (const KnownLine& k : known_)
    if (k.line == line) return k;
  const TextRope& t = model_.rope();
  KnownLine k;
  k.line = line;
  // A neighbour of a known line is found from it, reading only that line's text (a scroll by rows
  // meets lines in order); any other through the tree's line index.
  const KnownLine* before = nullptr;
  const KnownLine* after = nullptr;
  for (const KnownLine& n : known_) {
    if (n.line != SIZE_MAX && n.line + 1 == line) before = &n;
    if (n.line != SIZE_MAX && n.line == line + 1) after = &n;
  }
  if (before) {
    size_t end = before->start + before->length;
    // A CR LF pair is one break of two units: a line starting at 10 with length 3 and CR LF at 13
    // and 14 puts the next one at 15. The line asked for must exist; nothing here clamps it.
    k.start = end + ((t.at(end) == u'\r' && t.at(end + 1) == u'\n') ? 2 : 1);
    k.length = LengthFrom(t, k.start);
  } else if (after && after->start > 0) {
    size_t brk = after->start >= 2 && t.at(after->start - 1) == u'\n' && t.at(after->start - 2) == u'\r' ? 2 : 1;
    size_t end = after->start - brk;
    k.start = StartBefore(t, end);
    k.length = end - k.start;
  } else {
    k.start = t.lineStart(line);
    k.length = t.lineLength(line);
  }
  // Must come last: `before` and `after` point into known_, and this overwrites one of its two
  // slots.
  remember(k);
  return k;
}

void EditLayout::remember(const KnownLine& k) {
  known_[nextKnown_] = k;
  nextKnown_ = (nextKnown_ + 1) % 2;
}

// Takes the edit in positions from before it, against entries not yet adjusted. An entry at 10
// with length 5, given an edit at 12 that removes 1 and inserts 3, becomes length 7. With
// breaksChanged only entries that end before the edit survive.
void EditLayout::adjustKnown(size_t pos, size_t removed, size_t inserted, bool breaksChanged) {
  for (KnownLine& k : known_) {
    if (k.line == SIZE_MAX) continue;
    size_t end = k.start + k.length;
    if (pos > end) continue;  // after this line (past its break, which the edit left alone)
    if (!breaksChanged && pos >= k.start && pos + removed <= end) {
      // The insertion is added before the removal is taken off, so the unsigned sum does not drop
      // below zero on the way.
      k.length = k.length + inserted - removed;  // inside it
    } else if (!breaksChanged && pos + removed < k.start) {
      k.start = k.start + inserted - removed;  // before it, on the same lines
    } else {
      k.line = SIZE_MAX;
    }
  }
}

// Reading clears the record, and takeChangeMovesBelow() goes through here too, so only the first
// of the two calls after an edit sees it. A changed line that had 2 rows and now wraps to 3 gives
// 1; no change gives 0.
long EditLayout::takeRowShiftBelow() {
  long shift = 0;
  if (changeMovesBelow_)
    shift = kUnknownShift;
  else if (changedLine_ != SIZE_MAX)
    shift = static_cast<long>(rowsOf(changedLine_).size()) - static_cast<long>(changedLineRows_);
  changeMovesBelow_ = false;
  changedLine_ = SIZE_MAX;
  return shift;
}

// ---- The row cache ----
void EditLayout::setGeometry(int wrapWidth, size_t visibleRows) {
  // At least one row, because ensureVisible() steps by visibleRows_ - 1.
  visibleRows_ = std::max<size_t>(visibleRows, 1);
  if (wrapWidth != wrapWidth_) {
    wrapWidth_ = wrapWidth;
    invalidateAll();
  }
}

// topPos_ is kept: it is a text position, not a row number, so top() finds the row that holds it
// under the new wrapping.
void EditLayout::invalidateAll() {
  cache_.clear();
  changedFrom_ = 0;
  changeMovesBelow_ = true;
  known_[0] = known_[1] = KnownLine{};
  haveCount_ = false;
}

// Runs when the rope already holds the new text, while known_, cache_, topPos_ and knownLines_
// still describe the old one; the steps below bring them over.
void EditLayout::TextReplaced(size_t pos, size_t removed, size_t inserted) {
  const TextRope& t = model_.rope();
  haveCount_ = false;
  changedFrom_ = std::min(changedFrom_, pos);
  size_t lines = t.lineCount();
  // With the same count and no break inserted, no break was removed either: only this line changed.
  // Otherwise the lines after it may name other text now.
  bool breaks = lines != knownLines_;
  // An equal count is not enough: replacing a break and "b" by "b" and a break keeps the count but
  // gives both lines other text.
  if (!breaks) {
    char16_t units[64];
    if (inserted <= 64) {
      t.extract(pos, inserted, units);
      breaks = std::any_of(units, units + inserted, IsLineBreakUnit);
    } else {
      breaks = t.lineFromPos(pos + inserted) != t.lineFromPos(pos);
    }
    // A CR put before an LF, or an LF after a CR, joins or parts a break at the edit's edges.
    if (!breaks && inserted + removed > 0)
      breaks = (pos > 0 && t.at(pos - 1) == u'\r') || t.at(pos + inserted) == u'\n';
  }
  // Has to precede lineOfPos(), which answers from known_ and would otherwise use the old places.
  adjustKnown(pos, removed, inserted, breaks);
  size_t line = lineOfPos(pos).line;
  // One changedLine_ can describe edits to a single line only; a second line makes the shift
  // unknown.
  if (changedLine_ != SIZE_MAX && changedLine_ != line) changeMovesBelow_ = true;
  if (breaks) {
    changeMovesBelow_ = true;
    // Lines before the edit keep their number and text, so their rows stay.
    for (auto it = cache_.begin(); it != cache_.end();) it = it->first >= line ? cache_.erase(it) : std::next(it);
    knownLines_ = lines;
  } else {
    auto it = cache_.find(line);
    if (it == cache_.end()) {
      // Without cached rows the count from before the edit is gone, so no shift can be worked out.
      changeMovesBelow_ = true;
    } else {
      // Only the first edit since the last take records the old count: a line growing from 1 row
      // to 2 and then 3 reports 2, not 1.
      if (changedLine_ == SIZE_MAX) changedLineRows_ = it->second.size();
      cache_.erase(it);
    }
    changedLine_ = line;
  }
  // With the top at 100, removing 10 units at 20 moves it to 90; removing 90 to 110 takes the top
  // away, and it falls back to 90. An edit exactly at the top leaves it there.
  if (pos < topPos_) topPos_ = pos + removed <= topPos_ ? topPos_ + inserted - removed : pos;
  topPos_ = std::min(topPos_, t.size());
}

// The reference holds until the line is edited or the cache is cleared, which a later rowsOf()
// call for another line may do when the cache is full.
const std::vector<uint32_t>& EditLayout::rowsOf(size_t line) {
  const TextRope& t = model_.rope();
  line = std::min(line, t.lineCount() - 1);
  auto it = cache_.find(line);
  if (it != cache_.end()) return it->second;
  if (cache_.size() >= kMaxCachedLines) cache_.clear();  // rows far off screen are cheap to redo
  knownLines_ = t.lineCount();
  std::vector<uint32_t> rows;
  if (!wraps()) {
    rows.push_back(0);
  } else {
    KnownLine k = lineNumbered(line);
    size_t len = k.length;
    scratchText_.resize(len);
    t.extract(k.start, len, scratchText_.data());
    WrapLine(scratchText_.data(), len, wrapWidth_, widths_, rows);
  }
  return cache_.emplace(line, std::move(rows)).first->second;
}

// ---- Rows and scrolling ----
EditLayout::Row EditLayout::rowOfPos(size_t pos) {
  const TextRope& t = model_.rope();
  pos = std::min(pos, t.size());
  Row r;
  KnownLine k = lineOfPos(pos);
  r.line = k.line;
  size_t off = pos - k.start;
  const std::vector<uint32_t>& rows = rowsOf(r.line);
  // With rows 0, 3, 7, offset 3 gives row 1: a position where two rows meet belongs to the later
  // one. The first start is 0, so the subtraction never goes below row 0.
  r.row = static_cast<size_t>(std::upper_bound(rows.begin(), rows.end(), off) - rows.begin()) - 1;
  return r;
}

size_t EditLayout::rowStart(Row r) {
  const std::vector<uint32_t>& rows = rowsOf(r.line);
  size_t row = std::min(r.row, rows.size() - 1);
  return lineNumbered(r.line).start + rows[row];
}

size_t EditLayout::rowEnd(Row r) {
  const std::vector<uint32_t>& rows = rowsOf(r.line);
  size_t next = r.row + 1 < rows.size() ? rows[r.row + 1] : SIZE_MAX;
  KnownLine k = lineNumbered(r.line);
  return next != SIZE_MAX ? k.start + next : k.start + k.length;
}

// Wraps only the lines it walks over. At either end of the text it stops early, and callers detect
// the last row by getting the same Row back.
EditLayout::Row EditLayout::advance(Row r, long delta) {
  size_t lines = model_.rope().lineCount();
  while (delta > 0) {
    size_t n = rowsOf(r.line).size();
    if (r.row + 1 < n) {
      ++r.row;
    } else if (r.line + 1 < lines) {
      ++r.line;
      r.row = 0;
    } else {
      break;
    }
    --delta;
  }
  while (delta < 0) {
    if (r.row > 0) {
      --r.row;
    } else if (r.line > 0) {
      --r.line;
      r.row = rowsOf(r.line).size() - 1;
    } else {
      break;
    }
    ++delta;
  }
  return r;
}

EditLayout::Row EditLayout::top() { return rowOfPos(topPos_); }

void EditLayout::ensureVisible(size_t pos) {
  Row caret = rowOfPos(pos);
  Row first = top();
  if (Before(caret, first)) {
    setTop(caret);
    return;
  }
  // The last row on screen: walking from the top costs the rows on one screen at most.
  Row last = advance(first, static_cast<long>(visibleRows_) - 1);
  if (!Before(last, caret)) return;
  // Puts the caret's row last on screen: with 10 rows visible and the caret on row 25, the top
  // becomes row 16.
  setTop(advance(caret, -(static_cast<long>(visibleRows_) - 1)));
}

// ---- Counts worked out when asked ----
size_t EditLayout::rowCount() {
  const TextRope& t = model_.rope();
  if (!wraps()) return t.lineCount();
  if (haveCount_) return rowCount_;
  size_t total = 0;
  for (size_t l = 0, n = t.lineCount(); l < n; ++l) {
    auto it = cache_.find(l);
    if (it != cache_.end()) {
      total += it->second.size();
      continue;
    }
    size_t len = t.lineLength(l);
    scratchText_.resize(len);
    t.extract(t.lineStart(l), len, scratchText_.data());
    // Goes to scratch storage and not to cache_, so counting a long text does not push out the
    // rows in use.
    WrapLine(scratchText_.data(), len, wrapWidth_, widths_, scratchRows_);
    total += scratchRows_.size();
  }
  rowCount_ = total;
  haveCount_ = true;
  return total;
}

size_t EditLayout::indexOf(Row r) {
  if (!wraps()) return r.line;
  size_t index = 0;
  for (size_t l = 0; l < r.line; ++l) index += rowsOf(l).size();
  return index + r.row;
}

EditLayout::Row EditLayout::rowAt(size_t index) {
  size_t lines = model_.rope().lineCount();
  if (!wraps()) return Row{std::min(index, lines - 1), 0};
  for (size_t l = 0; l < lines; ++l) {
    size_t n = rowsOf(l).size();
    if (index < n || l + 1 == lines) return Row{l, std::min(index, n - 1)};
    // Reached only when index >= n, so the unsigned index cannot wrap.
    index -= n;
  }
  return Row{};
}

// ---- Painting ----
namespace {

int WidthOf(const char16_t* units, size_t n, CharWidths& widths) {
  int x = 0;
  for (size_t i = 0; i < n; ++i)
    if (!IsLowSurrogate(units[i]) && !IsLineBreakUnit(units[i])) x += widths.width(units[i]);
  return x;
}

}  // namespace

int XOfPos(EditLayout& layout, CharWidths& widths, EditLayout::Row row, size_t pos) {
  const TextRope& t = layout.model().rope();
  size_t start = layout.rowStart(row);
  // Also keeps the unsigned pos - start below from wrapping.
  if (pos <= start) return 0;
  std::vector<char16_t> units(pos - start);
  t.extract(start, units.size(), units.data());  // one walk of the tree, not one a character
  return WidthOf(units.data(), units.size(), widths);
}

size_t PosOfX(EditLayout& layout, CharWidths& widths, EditLayout::Row row, int x) {
  const TextRope& t = layout.model().rope();
  size_t start = layout.rowStart(row), end = layout.rowEnd(row);
  EditLayout::Row next = layout.advance(row, 1);
  // In "ab cdef" wrapped at 3, rowOfPos() gives position 3 to the second row, so the first row's
  // last answer is 2. The last row of a line keeps its true end.
  if (!(next == row) && next.line == row.line && end > start) end = PrevCharPos(t, end);
  std::vector<char16_t> units(end - start);
  t.extract(start, units.size(), units.data());
  int at = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    if (IsLowSurrogate(units[i])) continue;
    int w = widths.width(units[i]);
    if (at + w / 2 >= x) return start + i;  // nearer this character's left edge than its right
    at += w;
  }
  return end;
}

long ScreenRowOf(EditLayout& layout, size_t pos) {
  EditLayout::Row at = layout.rowOfPos(pos), r = layout.top();
  // The walk below only goes down, so a row above the top is answered first.
  if (at.line < r.line || (at.line == r.line && at.row < r.row)) return -1;
  long rows = static_cast<long>(layout.visibleRows());
  // Bounded by the screen, not by the distance to pos. With 10 visible rows, 0 to 9 are on screen,
  // 10 is the row just below, which may show in part, and 11 means further down.
  for (long i = 0; i <= rows; ++i) {
    if (r == at) return i;
    EditLayout::Row next = layout.advance(r, 1);
    if (next == r) break;
    r = next;
  }
  return rows + 1;
}

namespace {

// One run of a row in one look; tabs advance by their width and draw nothing but the background.
void DrawRun(HDC dc, const std::vector<char16_t>& units, size_t from, size_t to, int& x, int y, int height,
             CharWidths& widths, uint32_t fg, uint32_t bg) {
  // x is passed by reference and left at the run's end, so the next run of the row starts there.
  SetTextColor(dc, fg);
  SetBkColor(dc, bg);
  size_t i = from;
  while (i < to) {
    size_t j = i;
    int w = 0;
    while (j < to && units[j] != u'\t') w += IsLowSurrogate(units[j]) ? 0 : widths.width(units[j]), ++j;
    RECT cell{x, y, x + w, y + height};
    if (j > i)
      ExtTextOutW(dc, x, y, ETO_OPAQUE, &cell, reinterpret_cast<LPCWSTR>(units.data() + i), static_cast<UINT>(j - i),
                  nullptr);
    x += w;
    if (j < to) {  // a tab: its gap
      int tw = widths.width(u'\t');
      RECT gap{x, y, x + tw, y + height};
      // An empty string with ETO_OPAQUE just fills the rectangle with the background colour, so a
      // selected tab shows as selected.
      ExtTextOutW(dc, x, y, ETO_OPAQUE, &gap, nullptr, 0, nullptr);
      x += tw;
      ++j;
    }
    i = j;
  }
}

}  // namespace

namespace {

// How far an aligned row of `width` pixels starts after the left margin.
int RowShift(const EditPaint& p, int width) {
  if (p.align == EditPaint::Align::Left) return 0;
  // A client 200 wide with margins of 10 and a row of 100 leaves 80: centred it starts 40 in,
  // right-aligned 80. A row wider than the room starts at the left margin.
  const int room = (p.right - p.left) - p.leftMargin - p.rightMargin - width;
  if (room <= 0) return 0;
  return p.align == EditPaint::Align::Centre ? room / 2 : room;
}

}  // namespace

void PaintRows(EditLayout& layout, CharWidths& widths, const EditPaint& p) {
  HDC dc = static_cast<HDC>(p.dc);
  const TextRope& t = layout.model().rope();
  HBRUSH back = CreateSolidBrush(p.back);
  RECT all{p.left, p.top, p.right, p.bottom};
  FillRect(dc, &all, back);
  DeleteObject(back);
  SetBkMode(dc, OPAQUE);
  EditLayout::Row row = layout.top();
  std::vector<char16_t> units;
  int caretX = -1, caretY = 0;
  // Goes on while a row's upper edge is inside the area, so a row cut off at the bottom is drawn
  // too. lineHeight must be positive for y to advance.
  for (int y = p.top; y < p.bottom; y += p.lineHeight) {
    size_t start = layout.rowStart(row), end = layout.rowEnd(row);
    units.resize(end - start);
    t.extract(start, end - start, units.data());
    const int base = p.left + p.leftMargin - p.xOffset + RowShift(p, WidthOf(units.data(), units.size(), widths));
    int x = base;
    // Clamping gives each row its share: a selection from 15 to 40 is 5 to 10 on the row 10 to 20,
    // and an empty run on rows it misses. selStart must not be greater than selEnd.
    size_t a = std::clamp(p.selStart, start, end) - start, b = std::clamp(p.selEnd, start, end) - start;
    DrawRun(dc, units, 0, a, x, y, p.lineHeight, widths, p.text, p.back);
    DrawRun(dc, units, a, b, x, y, p.lineHeight, widths, p.selText, p.selBack);
    DrawRun(dc, units, b, units.size(), x, y, p.lineHeight, widths, p.text, p.back);
    if (p.compEnd > p.compStart && p.compStart < end && p.compEnd > start) {
      int x0 = base + WidthOf(units.data(), std::max(p.compStart, start) - start, widths);
      int x1 = base + WidthOf(units.data(), std::min(p.compEnd, end) - start, widths);
      HBRUSH line = CreateSolidBrush(p.text);
      RECT under{x0, y + p.lineHeight - 1, x1, y + p.lineHeight};
      FillRect(dc, &under, line);
      DeleteObject(line);
    }
    if (p.caret && p.caretPos >= start && p.caretPos <= end && caretX < 0) {
      // At a row's end the caret belongs to the next row when that row starts there.
      EditLayout::Row next = layout.advance(row, 1);
      bool nextStartsHere = !(next == row) && next.line == row.line && layout.rowStart(next) == p.caretPos;
      if (!nextStartsHere) {
        caretX = base + WidthOf(units.data(), p.caretPos - start, widths);
        caretY = y;
      }
    }
    EditLayout::Row next = layout.advance(row, 1);
    if (next == row) break;
    row = next;
  }
  // Drawn last, on top of the rows' opaque cells. caretX keeps its -1 when no drawn row held the
  // caret.
  if (caretX >= 0) {
    HBRUSH ink = CreateSolidBrush(p.text);
    RECT bar{caretX, caretY, caretX + 1, caretY + p.lineHeight};
    FillRect(dc, &bar, ink);
    DeleteObject(ink);
  }
}

}  // namespace gwes
