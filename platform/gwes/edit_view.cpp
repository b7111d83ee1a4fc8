// The edit control's layout (see edit_view.h). Sections: WrapLine | the row cache | rows and scrolling
// | counts worked out when asked.
#include "edit_view.h"

#include <algorithm>

#include "windows.h"

namespace gwes {

// ---- FontWidths ----
FontWidths::~FontWidths() {
  if (dc_) DeleteDC(static_cast<HDC>(dc_));
}

void* FontWidths::ensureDc() {
  if (!dc_) {
    dc_ = CreateCompatibleDC(nullptr);
    if (dc_) SelectObject(static_cast<HDC>(dc_), font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(SYSTEM_FONT));
  }
  return dc_;
}

void FontWidths::setFont(void* hfont) {
  font_ = hfont;
  if (dc_) SelectObject(static_cast<HDC>(dc_), font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(SYSTEM_FONT));
  std::fill(std::begin(haveAscii_), std::end(haveAscii_), false);
  other_.clear();
  height_ = 0;
}

int FontWidths::width(char16_t c) {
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
    if (height_ <= 0) height_ = 16;
  }
  return height_;
}

// ---- WrapLine ----
void WrapLine(const char16_t* text, size_t n, int width, CharWidths& widths, std::vector<uint32_t>& starts) {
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
      x += w;
      lastBreak = i + 1;
      continue;
    }
    if (x + w > width && i > rowStart) {
      rowStart = lastBreak > rowStart ? lastBreak : i;
      starts.push_back(static_cast<uint32_t>(rowStart));
      x = 0;
      for (size_t j = rowStart; j < i; ++j)
        if (!IsLowSurrogate(text[j])) x += widths.width(text[j]);
      lastBreak = rowStart;
    }
    x += w;
  }
}

// ---- The row cache ----
void EditLayout::setGeometry(int wrapWidth, size_t visibleRows) {
  visibleRows_ = std::max<size_t>(visibleRows, 1);
  if (wrapWidth != wrapWidth_) {
    wrapWidth_ = wrapWidth;
    invalidateAll();
  }
}

void EditLayout::invalidateAll() {
  cache_.clear();
  haveCount_ = false;
}

void EditLayout::TextReplaced(size_t pos, size_t removed, size_t inserted) {
  const TextRope& t = model_.rope();
  haveCount_ = false;
  size_t line = t.lineFromPos(pos);
  size_t lines = t.lineCount();
  // With the same count and no break inserted, no break was removed either: only this line changed.
  // Otherwise the lines after it may name other text now.
  if (lines != knownLines_ || t.lineFromPos(pos + inserted) != line) {
    for (auto it = cache_.begin(); it != cache_.end();) it = it->first >= line ? cache_.erase(it) : std::next(it);
    knownLines_ = lines;
  } else {
    cache_.erase(line);
  }
  if (pos < topPos_) topPos_ = pos + removed <= topPos_ ? topPos_ + inserted - removed : pos;
  topPos_ = std::min(topPos_, t.size());
}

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
    size_t start = t.lineStart(line), len = t.lineLength(line);
    scratchText_.resize(len);
    t.extract(start, len, scratchText_.data());
    WrapLine(scratchText_.data(), len, wrapWidth_, widths_, rows);
  }
  return cache_.emplace(line, std::move(rows)).first->second;
}

// ---- Rows and scrolling ----
EditLayout::Row EditLayout::rowOfPos(size_t pos) {
  const TextRope& t = model_.rope();
  pos = std::min(pos, t.size());
  Row r;
  r.line = t.lineFromPos(pos);
  size_t off = pos - t.lineStart(r.line);
  const std::vector<uint32_t>& rows = rowsOf(r.line);
  r.row = static_cast<size_t>(std::upper_bound(rows.begin(), rows.end(), off) - rows.begin()) - 1;
  return r;
}

size_t EditLayout::rowStart(Row r) {
  const std::vector<uint32_t>& rows = rowsOf(r.line);
  return model_.rope().lineStart(r.line) + rows[std::min(r.row, rows.size() - 1)];
}

size_t EditLayout::rowEnd(Row r) {
  const TextRope& t = model_.rope();
  const std::vector<uint32_t>& rows = rowsOf(r.line);
  if (r.row + 1 < rows.size()) return t.lineStart(r.line) + rows[r.row + 1];
  return t.lineStart(r.line) + t.lineLength(r.line);
}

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
  auto before = [](const Row& a, const Row& b) { return a.line < b.line || (a.line == b.line && a.row < b.row); };
  if (before(caret, first)) {
    setTop(caret);
    return;
  }
  // The last row on screen: walking from the top costs the rows on one screen at most.
  Row last = advance(first, static_cast<long>(visibleRows_) - 1);
  if (!before(last, caret)) return;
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
    index -= n;
  }
  return Row{};
}

}  // namespace gwes
