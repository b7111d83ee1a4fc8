// The EDIT and CAPEDIT controls: one state record per window (first extra slot) over an EditModel (the
// text, with its word logic), a Keypad (the keypad's input methods, edit_input.h), and one handler per
// message.
//
// Sections:
//   1. State record, notifications, the process-wide clipboard
//   2. Caret movement helpers
//   3. Editing helpers (insert typed text, delete, clipboard commands, undo)
//   4. Keypad input: the control as the input methods' target, settings, the indicator
//   5. Message handlers
//   6. The window procedures
#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "controls.h"
#include "controls_internal.h"
#include "edit_input.h"
#include "edit_model.h"
#include "edit_view.h"
#include "gwes_internal.h"

namespace gwes {

namespace {

// ---- 1. State record, notifications, clipboard ----

struct EditState;

// The control as the keypad's input methods see it. Changes are gathered and reported once the key is
// done, so a parent that reacts to EN_CHANGE (even by destroying the control) never runs in the middle
// of an input method.
class KeypadTarget : public InputTarget {
 public:
  explicit KeypadTarget(EditState* st) : st_(st) {}
  void Compose(const std::u16string& text) override;
  void EndComposition() override;
  size_t CompositionLength() const override;
  void Backspace() override;
  bool CapitalHere() const override;

  ReplaceResult result;  // what the key did, merged
  bool changed = false;

 private:
  void Merge(const ReplaceResult& r);
  EditState* st_;
};

struct EditState {
  EditModel model;
  FontWidths widths;
  EditLayout layout{model, widths};
  HWND hwnd = nullptr;
  bool capitalize = false;     // CAPEDIT
  bool upcaseEnabled = true;   // CEM_ENABLEUPCASE
  bool upcaseAllWords = false; // CEM_UPCASEALLWORDS
  HFONT font = nullptr;
  int goalX = 0;            // goal column of up/down moves, in pixels from the row's start
  bool haveColumn = false;
  Keypad keypad;
  size_t compStart = 0, compLength = 0;  // the composition, just before the caret
  WCHAR swallowChar = 0;    // the character TranslateMessage makes of a key the keypad took
  int leftMargin = 0, rightMargin = 0;  // EM_SETMARGINS
  int xOffset = 0;          // pixels scrolled sideways (no wrap)
  bool caretOn = true;      // the caret's blink phase
  // What the screen shows, to repaint only what changes.
  size_t shownTop = 0, shownSelStart = 0, shownSelEnd = 0, shownCaret = 0, shownComp = 0;
  RECT shownVThumb{}, shownHThumb{};  // the scroll bars' thumbs as last painted
  DWORD exStyle = 0;        // EM_SETEXTENDEDSTYLE
  bool backHoldCleared = false;  // this hold of Back has cleared the text already
};

EditState* StateOf(HWND hwnd) { return reinterpret_cast<EditState*>(GetWindowLongPtrW(hwnd, 0)); }

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }
bool IsMultiLine(HWND hwnd) { return (StyleOf(hwnd) & ES_MULTILINE) != 0; }
bool IsReadOnly(HWND hwnd) { return (StyleOf(hwnd) & ES_READONLY) != 0; }

void Notify(HWND hwnd, WORD code) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code), reinterpret_cast<LPARAM>(hwnd));
}

// Reports a finished change. The parent may do anything in its handler, even destroy the control, so
// nothing of the state is touched after the first notification.
void ReportChange(HWND hwnd, const ReplaceResult& r, bool changed) {
  if (!r.ok) {
    Notify(hwnd, EN_ERRSPACE);
    return;
  }
  if (r.truncated) {
    Notify(hwnd, EN_MAXTEXT);
    if (!IsWindow(hwnd)) return;
  }
  if (!changed) return;
  Notify(hwnd, EN_UPDATE);
  if (!IsWindow(hwnd)) return;
  Notify(hwnd, EN_CHANGE);
}

// The device's clipboard, as text. False when it is held open by another window or memory ran out.
bool ClipboardSet(HWND owner, const std::u16string& text) {
  if (!OpenClipboard(owner)) return false;
  HLOCAL mem = LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(char16_t));
  bool ok = false;
  if (mem) {
    std::copy(text.begin(), text.end(), static_cast<char16_t*>(mem));
    static_cast<char16_t*>(mem)[text.size()] = 0;
    ok = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
    if (!ok) LocalFree(mem);
  }
  return CloseClipboard() && ok;
}

bool ClipboardGet(HWND owner, std::u16string& text) {
  text.clear();
  if (!OpenClipboard(owner)) return false;
  if (HANDLE mem = GetClipboardData(CF_UNICODETEXT)) {
    size_t units = LocalSize(mem) / sizeof(char16_t);
    const char16_t* p = static_cast<const char16_t*>(mem);
    size_t n = 0;
    while (n < units && p[n]) ++n;
    text.assign(p, n);
  }
  CloseClipboard();
  return true;
}

// ---- 2. Caret movement ----
bool KeyDown(int vk) { return GetKeyState(vk) < 0; }

// After a notification the parent may have destroyed the control (and its state with it).
bool Alive(HWND hwnd, const EditState* st) { return IsWindow(hwnd) && StateOf(hwnd) == st; }

// Word wrap: a multi-line control without horizontal scrolling.
bool Wraps(HWND hwnd) {
  DWORD style = StyleOf(hwnd);
  return (style & ES_MULTILINE) && !(style & (WS_HSCROLL | ES_AUTOHSCROLL));
}

// ---- Scroll bars ----
// A multi-line control with WS_VSCROLL has its bar along the right edge and one with WS_HSCROLL along
// the bottom, shown whether or not there is anything to scroll; the text keeps to the rest of the
// client area. A bar's thumb shows which part is on screen: by position in the text for the vertical
// bar (cheap at any size, wrapped or not), by pixels for the horizontal one. No thumb: all is shown.
struct Bars {
  bool v = false, h = false;
  RECT vbar{}, hbar{}, corner{};
  RECT text{};  // the client area less the bars
};

Bars BarsOf(HWND hwnd) {
  Bars b;
  GetClientRect(hwnd, &b.text);
  DWORD style = StyleOf(hwnd);
  // WS_BORDER: a one-pixel frame inside the client area, the text and the bars within it.
  if ((style & WS_BORDER) && b.text.right > 2 && b.text.bottom > 2)
    b.text = RECT{b.text.left + 1, b.text.top + 1, b.text.right - 1, b.text.bottom - 1};
  if (!(style & ES_MULTILINE)) return b;
  const RECT rc = b.text;
  const int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
  b.v = (style & WS_VSCROLL) && rc.right - rc.left > 2 * cx;
  b.h = (style & WS_HSCROLL) && rc.bottom - rc.top > 2 * cy;
  if (b.v) b.text.right -= cx;
  if (b.h) b.text.bottom -= cy;
  if (b.v) b.vbar = RECT{b.text.right, rc.top, rc.right, b.text.bottom};
  if (b.h) b.hbar = RECT{rc.left, b.text.bottom, b.text.right, rc.bottom};
  if (b.v && b.h) b.corner = RECT{b.text.right, b.text.bottom, rc.right, rc.bottom};
  return b;
}

RECT TextArea(EditState* st) { return BarsOf(st->hwnd).text; }

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A thumb of [from, to) out of `total` along a track of `length` pixels, at least a few pixels long.
std::pair<LONG, LONG> ThumbSpan(uint64_t from, uint64_t to, uint64_t total, LONG length) {
  LONG a = static_cast<LONG>(static_cast<uint64_t>(length) * from / total);
  LONG b = static_cast<LONG>(static_cast<uint64_t>(length) * to / total);
  const LONG least = std::min<LONG>(length, 6);
  if (b - a < least) {
    b = std::min(length, a + least);
    a = b - least;
  }
  return {a, b};
}

// The thumbs for what is on screen now; empty rectangles where everything shows.
void ThumbsOf(EditState* st, const Bars& b, RECT* v, RECT* h) {
  *v = *h = RECT{};
  EditLayout& l = st->layout;
  if (b.v) {
    const size_t size = st->model.rope().size();
    // The rows on screen only: the thumb needs no row beyond them, whose line may not be laid out.
    EditLayout::Row top = l.top();
    EditLayout::Row last = l.advance(top, static_cast<long>(l.visibleRows()) - 1);
    const size_t first = l.rowStart(top), end = l.rowEnd(last);
    if (size > 0 && (first > 0 || end < size)) {
      auto [a, e] = ThumbSpan(first, end, size, b.vbar.bottom - b.vbar.top);
      *v = RECT{b.vbar.left + 1, b.vbar.top + a, b.vbar.right - 1, b.vbar.top + e};
    }
  }
  if (b.h && !l.wraps()) {
    // The widest row on screen, each measured over its first few thousand units at most, so a
    // pathologically long line costs no more than a normal screenful.
    constexpr size_t kMeasured = 4096;
    const int width = std::max(1, static_cast<int>(b.text.right - b.text.left) - st->leftMargin - st->rightMargin);
    int widest = 0;
    EditLayout::Row r = l.top();
    for (size_t i = 0; i <= l.visibleRows(); ++i) {
      size_t start = l.rowStart(r), stop = std::min(l.rowEnd(r), start + kMeasured);
      widest = std::max(widest, XOfPos(l, st->widths, r, stop));
      EditLayout::Row next = l.advance(r, 1);
      if (next == r) break;
      r = next;
    }
    const long total = std::max<long>(widest, st->xOffset + width);
    if (total > width) {
      auto [a, e] = ThumbSpan(static_cast<uint64_t>(st->xOffset), static_cast<uint64_t>(st->xOffset + width),
                              static_cast<uint64_t>(total), b.hbar.right - b.hbar.left);
      *h = RECT{b.hbar.left + a, b.hbar.top + 1, b.hbar.left + e, b.hbar.bottom - 1};
    }
  }
}

void PaintBars(EditState* st, HDC dc, const Bars& b) {
  if (!b.v && !b.h) return;
  RECT v, h;
  ThumbsOf(st, b, &v, &h);
  // A bar shows only while there is something to scroll; until then its room is the text's
  // background, so the text never re-wraps because a bar came or went.
  const bool plain = IsReadOnly(st->hwnd) || !IsWindowEnabled(st->hwnd);
  HBRUSH none = GetSysColorBrush(plain ? COLOR_BTNFACE : COLOR_WINDOW);
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE), edge = GetSysColorBrush(COLOR_BTNSHADOW);
  auto track = [&](const RECT& thumbRect) {
    return thumbRect.right > thumbRect.left ? GetSysColorBrush(COLOR_SCROLLBAR) : none;
  };
  auto thumb = [&](const RECT& r) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    FillRect(dc, &r, edge);
    RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    if (inner.right > inner.left && inner.bottom > inner.top) FillRect(dc, &inner, face);
  };
  if (b.v) {
    FillRect(dc, &b.vbar, track(v));
    thumb(v);
  }
  if (b.h) {
    FillRect(dc, &b.hbar, track(h));
    thumb(h);
  }
  if (b.v && b.h) FillRect(dc, &b.corner, (v.right > v.left || h.right > h.left) ? face : none);
  st->shownVThumb = v;
  st->shownHThumb = h;
}

// Bars whose thumbs no longer show what is on screen are drawn again at once: as an update region
// they would join the rows' into one rectangle and make every scroll repaint the whole control.
void UpdateBars(EditState* st) {
  Bars b = BarsOf(st->hwnd);
  if (!b.v && !b.h) return;
  RECT v, h;
  ThumbsOf(st, b, &v, &h);
  if (SameRect(v, st->shownVThumb) && SameRect(h, st->shownHThumb)) return;
  if (HDC dc = GetDC(st->hwnd)) {
    PaintBars(st, dc, b);
    ReleaseDC(st->hwnd, dc);
  }
}

// The layout follows the text area, the margins and the font.
void UpdateGeometry(EditState* st) {
  RECT rc = TextArea(st);
  int width = rc.right - rc.left - st->leftMargin - st->rightMargin;
  int line = st->widths.lineHeight();
  size_t rows = line > 0 ? static_cast<size_t>(std::max(1L, static_cast<long>(rc.bottom - rc.top) / line)) : 1;
  st->layout.setGeometry(Wraps(st->hwnd) ? std::max(width, 1) : 0, rows);
}

bool CompositionValid(const EditState* st) {
  const EditModel& m = st->model;
  return st->compLength > 0 && !m.hasSelection() && st->compStart + st->compLength == m.caret();
}

constexpr UINT_PTR kCaretTimer = 0x4B51;
constexpr UINT kCaretBlinkMs = 500;

// Invalidates the screen rows showing [from, to]; toBottom: every row below as well.
void InvalidateRows(EditState* st, size_t from, size_t to, bool toBottom) {
  RECT rc = TextArea(st);
  int h = st->widths.lineHeight();
  long first = std::max(0L, ScreenRowOf(st->layout, from));
  long last = toBottom ? static_cast<long>(rc.bottom / std::max(h, 1)) + 1 : ScreenRowOf(st->layout, to);
  if (last < 0 || first * h > rc.bottom) return;
  RECT rows{rc.left, rc.top + static_cast<LONG>(first * h), rc.right,
            std::min<LONG>(rc.bottom, rc.top + static_cast<LONG>((last + 1) * h))};
  InvalidateRect(st->hwnd, &rows, FALSE);
}

// Moves the rows below the changed line, whose last row is at `lineEnd`, by `shift` rows on the
// screen as they are, so only what the move uncovers is painted. False when that cannot be done and
// everything below must be painted.
bool ShiftRowsBelow(EditState* st, size_t lineEnd, long shift) {
  EditLayout& l = st->layout;
  int h = st->widths.lineHeight();
  long endRow = ScreenRowOf(l, lineEnd);
  if (endRow < 0 || h <= 0) return false;
  if (endRow >= static_cast<long>(l.visibleRows()) + 1) return true;  // nothing of them shows
  RECT rc = TextArea(st);
  long newY = (endRow + 1) * h, oldY = newY - shift * h;
  if (oldY < 0 || oldY >= rc.bottom || newY >= rc.bottom) return false;
  RECT from{rc.left, static_cast<LONG>(oldY), rc.right, rc.bottom};
  RECT clip{rc.left, static_cast<LONG>(std::min(oldY, newY)), rc.right, rc.bottom};
  return ScrollWindowEx(st->hwnd, 0, static_cast<int>(shift * h), &from, &clip, nullptr, nullptr, SW_INVALIDATE) !=
         ERROR;
}

// The top row moved from `shownTop` to `top` by less than a screen: the rows still on screen are
// moved as they are. False when the move is not known row for row (an edit above or in the old top
// row, a longer jump) and everything must be painted.
bool ScrollToTop(EditState* st, size_t top, size_t changed) {
  EditLayout& l = st->layout;
  int h = st->widths.lineHeight();
  EditLayout::Row from = l.rowOfPos(st->shownTop);
  if (h <= 0 || l.rowStart(from) != st->shownTop) return false;
  if (changed != SIZE_MAX) {
    // Each row's break looks no further than the end of the next row, so an edit moves the starts of
    // its own row and the one before at most: an old top in the edit's line must begin the line or lie
    // well before the edit (the edit's row itself may have moved on by one).
    EditLayout::Row at = l.rowOfPos(changed);
    if (changed < st->shownTop || (at.line == from.line && from.row != 0 && from.row + 2 >= at.row)) return false;
  }
  long k = 0;
  const long limit = static_cast<long>(l.visibleRows());
  for (long dir : {1L, -1L}) {
    EditLayout::Row r = from;
    for (long step = 1; step < limit && k == 0; ++step) {
      EditLayout::Row next = l.advance(r, dir);
      if (next == r) break;
      r = next;
      if (l.rowStart(r) == top) k = dir * step;
    }
  }
  if (k == 0) return false;
  if (changed != SIZE_MAX && ScreenRowOf(l, changed) < 0) return false;
  RECT text = TextArea(st);
  return ScrollWindowEx(st->hwnd, 0, static_cast<int>(-k * h), &text, &text, nullptr, nullptr, SW_INVALIDATE) != ERROR;
}

// After any change or move: the caret's row in view (and, without wrap, its column), and the rows
// whose look changed invalidated. Rows that only moved are moved on the screen as they are; a
// sideways scroll or a jump paints everything.
void ShowCaretRow(EditState* st) {
  EditModel& m = st->model;
  EditLayout& l = st->layout;
  l.ensureVisible(m.caret());
  bool scrolled = false;
  if (!l.wraps()) {
    RECT rc = TextArea(st);
    int width = std::max(1, static_cast<int>(rc.right - rc.left) - st->leftMargin - st->rightMargin);
    EditLayout::Row row = l.rowOfPos(m.caret());
    int x = XOfPos(l, st->widths, row, m.caret());
    int before = st->xOffset;
    if (x < st->xOffset) st->xOffset = std::max(0, x - width / 4);
    else if (x >= st->xOffset + width) st->xOffset = x - width * 3 / 4;
    scrolled = st->xOffset != before;
  }
  size_t top = l.rowStart(l.top());
  size_t changed = l.takeChangedFrom();
  size_t comp = st->compLength ? st->compStart : SIZE_MAX;
  if (!IsWindowVisible(st->hwnd)) {
    l.takeRowShiftBelow();  // nothing on screen to repaint
  } else if (scrolled || (top != st->shownTop && !ScrollToTop(st, top, changed))) {
    l.takeRowShiftBelow();
    InvalidateRect(st->hwnd, nullptr, FALSE);
  } else {
    UpdateBars(st);
    if (changed != SIZE_MAX) {
      // The changed line's rows; the rows below move when its row count changed, and are painted
      // again when a line break came or went.
      long shift = l.takeRowShiftBelow();
      size_t line = l.rowOfPos(changed).line;
      size_t end = l.rowEnd(EditLayout::Row{line, l.rowsOf(line).size() - 1});
      if (shift != 0 && (shift == EditLayout::kUnknownShift || !ShiftRowsBelow(st, end, shift)))
        InvalidateRows(st, changed, changed, true);
      else
        InvalidateRows(st, changed, end, false);
    }
    size_t lo = std::min({m.selStart(), st->shownSelStart, m.caret(), st->shownCaret});
    size_t hi = std::max({m.selEnd(), st->shownSelEnd, m.caret(), st->shownCaret});
    if (lo != m.selStart() || hi != m.selEnd() || st->shownSelStart != m.selStart() || st->shownSelEnd != m.selEnd() ||
        st->shownCaret != m.caret() || st->shownComp != comp || !st->caretOn)
      InvalidateRows(st, lo, hi, false);
  }
  st->shownTop = top;
  st->shownSelStart = m.selStart();
  st->shownSelEnd = m.selEnd();
  st->shownCaret = m.caret();
  st->shownComp = comp;
  st->caretOn = true;  // a moved caret shows at once
}

void OnPaint(EditState* st) {
  HWND hwnd = st->hwnd;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  Bars bars = BarsOf(hwnd);
  RECT rc = bars.text;
  EditPaint p;
  p.dc = dc;
  p.left = rc.left;
  p.top = rc.top;
  p.right = rc.right;
  p.bottom = rc.bottom;
  p.leftMargin = st->leftMargin;
  p.rightMargin = st->rightMargin;
  p.xOffset = st->xOffset;
  if (StyleOf(hwnd) & ES_CENTER)
    p.align = EditPaint::Align::Centre;
  else if (StyleOf(hwnd) & ES_RIGHT)
    p.align = EditPaint::Align::Right;
  p.lineHeight = st->widths.lineHeight();
  const EditModel& m = st->model;
  p.selStart = m.selStart();
  p.selEnd = m.selEnd();
  if (CompositionValid(st)) {
    p.compStart = st->compStart;
    p.compEnd = st->compStart + st->compLength;
  }
  bool enabled = IsWindowEnabled(hwnd) != FALSE;
  bool focused = GetFocus() == hwnd;
  p.caret = focused && st->caretOn && !m.hasSelection();
  p.caretPos = m.caret();
  p.back = GetSysColor((IsReadOnly(hwnd) || !enabled) ? COLOR_BTNFACE : COLOR_WINDOW);
  p.text = GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
  // Without the focus a selection is not shown, as the platform's edit does without ES_NOHIDESEL.
  if (!focused && !(StyleOf(hwnd) & ES_NOHIDESEL)) p.selStart = p.selEnd = 0;
  p.selText = GetSysColor(COLOR_HIGHLIGHTTEXT);
  p.selBack = GetSysColor(COLOR_HIGHLIGHT);
  HGDIOBJ old = SelectObject(dc, st->font ? static_cast<HGDIOBJ>(st->font) : GetStockObject(SYSTEM_FONT));
  // Rows wider than the text area stop at the bars.
  const bool framed = bars.v || bars.h || (StyleOf(hwnd) & WS_BORDER);
  if (framed) IntersectClipRect(dc, rc.left, rc.top, rc.right, rc.bottom);
  PaintRows(st->layout, st->widths, p);
  SelectObject(dc, old);
  // The bars only when the paint reaches them: most paints are a row or two of text.
  auto reaches = [&ps](const RECT& r) {
    return r.left < ps.rcPaint.right && ps.rcPaint.left < r.right && r.top < ps.rcPaint.bottom &&
           ps.rcPaint.top < r.bottom;
  };
  if ((bars.v && reaches(bars.vbar)) || (bars.h && (reaches(bars.hbar) || reaches(bars.corner)))) {
    SelectClipRgn(dc, nullptr);
    PaintBars(st, dc, bars);
  }
  if (StyleOf(hwnd) & WS_BORDER) {
    RECT client{};
    GetClientRect(hwnd, &client);
    if (client.right > 2 && client.bottom > 2) {
      SelectClipRgn(dc, nullptr);
      ctl::PaintScope::DrawBorder(dc, client);
    }
  }
  EndPaint(hwnd, &ps);
}

// The caret blinks on the run's clock while the control has the focus; only its row is repainted.
void OnCaretTimer(EditState* st) {
  st->caretOn = !st->caretOn;
  InvalidateRows(st, st->model.caret(), st->model.caret(), false);
}

void MoveCaret(EditState* st, size_t to, bool extend, bool keepColumn = false) {
  EditModel& m = st->model;
  if (!keepColumn) st->haveColumn = false;
  m.setSelection(extend ? m.anchor() : to, to);
  ShowCaretRow(st);
}

// ---- 3. Editing helpers ----
void ApplyChange(EditState* st, const ReplaceResult& r, bool changed) {
  HWND hwnd = st->hwnd;
  st->haveColumn = false;
  ShowCaretRow(st);
  ReportChange(hwnd, r, changed);
}

void TypeUnits(EditState* st, const char16_t* units, size_t count) {
  ReplaceResult r = st->model.replaceSelection(units, count, UndoMode::kCoalesce, true);
  ApplyChange(st, r, r.changed);
}

void DeleteSelection(EditState* st) {
  EditModel& m = st->model;
  if (!m.hasSelection()) return;
  ReplaceResult r = m.replaceSelection(nullptr, 0, UndoMode::kNew, false);
  ApplyChange(st, r, r.changed);
}

// Backspace (back = true) or Delete next to the caret; a selection is deleted instead.
void DeleteChar(EditState* st, bool back) {
  EditModel& m = st->model;
  if (m.hasSelection()) return DeleteSelection(st);
  size_t c = m.caret();
  size_t from = back ? PrevCharPos(m.rope(), c) : c;
  size_t to = back ? c : NextCharPos(m.rope(), c);
  if (from == to) return;
  ReplaceResult r = m.replaceRange(from, to - from, nullptr, 0, UndoMode::kCoalesce, false);
  ApplyChange(st, r, r.changed);
}

void CopySelection(EditState* st) {
  EditModel& m = st->model;
  if (!m.hasSelection()) return;
  try {
    if (!ClipboardSet(st->hwnd, m.rope().text(m.selStart(), m.selEnd() - m.selStart()))) MessageBeep(MB_OK);
  } catch (const std::bad_alloc&) {
    Notify(st->hwnd, EN_ERRSPACE);
  }
}

void Paste(EditState* st) {
  std::u16string text;
  try {
    if (!ClipboardGet(st->hwnd, text)) return void(MessageBeep(MB_OK));
  } catch (const std::bad_alloc&) {
    Notify(st->hwnd, EN_ERRSPACE);
    return;
  }
  if (text.empty()) return;
  ReplaceResult r = st->model.replaceSelection(text.data(), text.size(), UndoMode::kNew, true);
  ApplyChange(st, r, r.changed);
}

bool Undo(EditState* st) {
  if (!st->model.undo()) return false;
  ReplaceResult done;
  done.changed = true;
  ApplyChange(st, done, true);
  return true;
}

// ---- 4. Keypad input ----
constexpr UINT_PTR kKeypadTimer = 0x4B50;

// The device's keypad setting: HKEY_CURRENT_USER\ControlPanel\Keypad, "TextMode" (REG_DWORD, 1 when
// the text mode is predictive, else multi-tap) and "MultiTapTimeout" (REG_DWORD milliseconds, 250 to
// 5000; another value or type leaves the default).
const WCHAR kKeypadKey[] = TEXT("ControlPanel\\Keypad");

bool ReadDword(HKEY key, const WCHAR* name, DWORD& out) {
  DWORD type = 0, value = 0, size = sizeof value;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value)
    return false;
  out = value;
  return true;
}

KeypadSettings ReadKeypadSettings() {
  KeypadSettings s;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKeypadKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return s;
  DWORD v = 0;
  if (ReadDword(key, TEXT("TextMode"), v)) s.textIsPredictive = v == 1;
  if (ReadDword(key, TEXT("MultiTapTimeout"), v) && v >= 250 && v <= 5000) s.timeoutMs = v;
  RegCloseKey(key);
  return s;
}

// The text mode follows the mode the user last chose in a text-mode control.
void WriteTextMode(bool predictive) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kKeypadKey, 0, nullptr, 0, 0, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  DWORD v = predictive ? 1 : 0;
  RegSetValueExW(key, TEXT("TextMode"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  RegCloseKey(key);
}

bool CapitalAt(const EditState* st, size_t pos) {
  if (!st->capitalize || !st->upcaseEnabled) return false;
  DWORD style = StyleOf(st->hwnd);
  if (style & (ES_UPPERCASE | ES_LOWERCASE)) return false;
  return IsCapitalPos(st->model.rope(), pos, st->upcaseAllWords);
}

void KeypadTarget::Merge(const ReplaceResult& r) {
  result.ok = result.ok && r.ok;
  result.truncated = result.truncated || r.truncated;
  if (r.changed) changed = true;
}

void KeypadTarget::Compose(const std::u16string& text) {
  EditModel& m = st_->model;
  DWORD style = StyleOf(st_->hwnd);
  if ((style & ES_NUMBER) && !std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
    MessageBeep(MB_OK);
    return;
  }
  std::u16string units = text;
  for (char16_t& c : units) {
    if (style & ES_UPPERCASE) c = CapitalOf(c);
    else if (style & ES_LOWERCASE) c = SmallOf(c);
  }
  size_t pos = CompositionValid(st_) ? st_->compStart : m.selStart();
  size_t remove = CompositionValid(st_) ? st_->compLength : m.selEnd() - m.selStart();
  ReplaceResult r = m.replaceRange(pos, remove, units.data(), units.size(), UndoMode::kCoalesce, true);
  Merge(r);
  if (!r.ok) return;
  st_->compStart = pos;
  st_->compLength = r.inserted;
}

void KeypadTarget::EndComposition() { st_->compLength = 0; }

size_t KeypadTarget::CompositionLength() const { return CompositionValid(st_) ? st_->compLength : 0; }

void KeypadTarget::Backspace() {
  EditModel& m = st_->model;
  st_->compLength = 0;
  size_t from = m.hasSelection() ? m.selStart() : PrevCharPos(m.rope(), m.caret());
  size_t to = m.hasSelection() ? m.selEnd() : m.caret();
  if (from == to) return;
  Merge(m.replaceRange(from, to - from, nullptr, 0, UndoMode::kCoalesce, false));
}

bool KeypadTarget::CapitalHere() const {
  size_t pos = CompositionValid(st_) ? st_->compStart : st_->model.selStart();
  return CapitalAt(st_, pos);
}

// Keeps the time-out's timer in step with what is pending.
void ArmKeypadTimer(EditState* st) {
  uint32_t due = st->keypad.dueAt();
  if (!due) {
    KillTimer(st->hwnd, kKeypadTimer);
    return;
  }
  int32_t left = static_cast<int32_t>(due - static_cast<uint32_t>(TickNow()));
  SetTimer(st->hwnd, kKeypadTimer, left > 0 ? static_cast<UINT>(left) : 1, nullptr);
}

// Runs one keypad action and reports what it changed, as typing does.
template <typename Action>
void RunKeypad(EditState* st, Action action) {
  HWND hwnd = st->hwnd;
  KeypadTarget target(st);
  InputMode before = st->keypad.activeMode();
  bool textMode = st->keypad.mode() == InputMode::kText;
  action(target);
  InputMode after = st->keypad.activeMode();
  if (before != after) {
    if (textMode && after != InputMode::kNumbers) WriteTextMode(after == InputMode::kAmbiguous);
    InvalidateRect(hwnd, nullptr, FALSE);  // the indicator and the look of the composition change
  }
  ArmKeypadTimer(st);
  st->haveColumn = false;
  ShowCaretRow(st);
  ReportChange(hwnd, target.result, target.changed);
}

// Ends whatever the keypad still composes (before a caret move, typed text, a command).
void CommitInput(EditState* st) {
  if (!st->keypad.dueAt() && st->compLength == 0) return;
  RunKeypad(st, [&](KeypadTarget& t) { st->keypad.commit(t); });
}

// The keypad's keys: 0–9, * and #.
char KeypadKeyOf(WPARAM vk) {
  if (vk >= '0' && vk <= '9') return static_cast<char>(vk);
  if (vk == VK_TSTAR) return '*';
  if (vk == VK_TPOUND) return '#';
  return 0;
}

std::u16string IndicatorOf(HWND focus) {
  if (!focus) return std::u16string();
  WCHAR cls[16] = {};
  GetClassNameW(focus, cls, 16);
  std::u16string name(reinterpret_cast<const char16_t*>(cls));
  if (name != u"EDIT" && name != u"CAPEDIT") return std::u16string();
  EditState* st = reinterpret_cast<EditState*>(GetWindowLongPtrW(focus, 0));
  if (!st) return std::u16string();
  if (StyleOf(focus) & ES_NUMBER) return u"123";
  size_t pos = CompositionValid(st) ? st->compStart : st->model.selStart();
  return st->keypad.indicator(CapitalAt(st, pos));
}

// ---- 5. Message handlers ----
LRESULT OnNcCreate(HWND hwnd, WPARAM wParam, LPARAM lParam, bool capitalize) {
  EditState* st = new (std::nothrow) EditState;
  if (!st) return FALSE;
  st->hwnd = hwnd;
  st->capitalize = capitalize;
  st->model.setListener(&st->layout);
  st->keypad.setSettings(ReadKeypadSettings());
  if (StyleOf(hwnd) & ES_NUMBER) {
    KeypadTarget none(st);
    st->keypad.setMode(none, InputMode::kNumbers);
  }
  SetInputIndicatorSource(IndicatorOf);
  SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(st));
  if (!DefWindowProcW(hwnd, WM_NCCREATE, wParam, lParam)) {
    SetWindowLongPtrW(hwnd, 0, 0);
    delete st;
    return FALSE;
  }
  return TRUE;
}

LRESULT OnCreate(EditState* st, const CREATESTRUCTW* cs) {
  UpdateGeometry(st);
  if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
    if (!st->model.setText(cs->lpszName, wcslen(cs->lpszName))) return -1;
  }
  return 0;
}

LRESULT OnSetText(EditState* st, const WCHAR* text) {
  // The library's count (none for null) reads a block at a time: a whole document is tens of megabytes.
  size_t n = wcslen(text);
  HWND hwnd = st->hwnd;
  bool multi = IsMultiLine(hwnd);
  if (!st->model.setText(text, n)) {
    Notify(hwnd, EN_ERRSPACE);
    return FALSE;
  }
  st->haveColumn = false;
  st->xOffset = 0;
  ShowCaretRow(st);
  // A multi-line control does not report text set by its owner.
  if (!multi) ReportChange(hwnd, ReplaceResult{}, true);
  return TRUE;
}

LRESULT OnGetText(EditState* st, WPARAM size, WCHAR* buffer) {
  if (!buffer || size == 0) return 0;
  size_t n = st->model.rope().extract(0, static_cast<size_t>(size) - 1, buffer);
  buffer[n] = 0;
  return static_cast<LRESULT>(n);
}

LRESULT OnGetSel(EditState* st, DWORD* start, DWORD* end) {
  size_t s = st->model.selStart(), e = st->model.selEnd();
  if (start) *start = static_cast<DWORD>(s);
  if (end) *end = static_cast<DWORD>(e);
  if (s > 0xFFFF || e > 0xFFFF) return -1;
  return static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(s, e)));
}

LRESULT OnSetSel(EditState* st, WPARAM wParam, LPARAM lParam) {
  EditModel& m = st->model;
  LONG start = static_cast<LONG>(wParam);
  LONG end = static_cast<LONG>(lParam);
  size_t n = m.size();
  st->haveColumn = false;
  if (start == -1) {  // remove the selection, leave the caret
    m.setSelection(m.caret(), m.caret());
    ShowCaretRow(st);
    return 0;
  }
  size_t a = start < 0 ? n : static_cast<size_t>(start);
  size_t c = end < 0 ? n : static_cast<size_t>(end);
  m.setSelection(a, c);  // the caret goes to the end position, before or after the start
  ShowCaretRow(st);
  return 0;
}

LRESULT OnReplaceSel(EditState* st, WPARAM canUndo, const WCHAR* text) {
  size_t n = wcslen(text);
  ReplaceResult r = st->model.replaceSelection(text, n, canUndo ? UndoMode::kNew : UndoMode::kNone, true);
  ApplyChange(st, r, r.changed);
  return 0;
}

// The lines the EM_ line messages count: the text's lines, or its rows when the control wraps (the
// rows of the whole text are worked out then, when asked).
class Lines {
 public:
  explicit Lines(EditState* st);
  size_t lineCount();
  size_t lineFromPos(size_t pos);
  size_t lineStart(size_t line);
  size_t lineLength(size_t line);

 private:
  const TextRope& t_;
  EditLayout* rows_;
};

Lines::Lines(EditState* st) : t_(st->model.rope()), rows_(st->layout.wraps() ? &st->layout : nullptr) {}

size_t Lines::lineCount() { return rows_ ? rows_->rowCount() : t_.lineCount(); }

size_t Lines::lineFromPos(size_t pos) { return rows_ ? rows_->indexOf(rows_->rowOfPos(pos)) : t_.lineFromPos(pos); }

size_t Lines::lineStart(size_t line) { return rows_ ? rows_->rowStart(rows_->rowAt(line)) : t_.lineStart(line); }

size_t Lines::lineLength(size_t line) {
  if (!rows_) return t_.lineLength(line);
  EditLayout::Row r = rows_->rowAt(line);
  return rows_->rowEnd(r) - rows_->rowStart(r);
}

size_t LineOfArg(EditState* st, WPARAM wParam) {
  EditModel& m = st->model;
  if (static_cast<LONG>(wParam) == -1) return Lines(st).lineFromPos(m.hasSelection() ? m.selStart() : m.caret());
  return Lines(st).lineFromPos(static_cast<DWORD>(wParam));
}

LRESULT OnLineIndex(EditState* st, WPARAM wParam) {
  Lines t(st);
  if (!IsMultiLine(st->hwnd)) return static_cast<LONG>(wParam) == -1 || wParam == 0 ? 0 : -1;
  size_t line = static_cast<LONG>(wParam) == -1 ? t.lineFromPos(st->model.caret()) : static_cast<DWORD>(wParam);
  if (line >= t.lineCount()) return -1;
  return static_cast<LRESULT>(t.lineStart(line));
}

LRESULT OnLineLength(EditState* st, WPARAM wParam) {
  EditModel& m = st->model;
  Lines t(st);
  if (!IsMultiLine(st->hwnd)) return static_cast<LRESULT>(st->model.size());
  if (static_cast<LONG>(wParam) == -1) {
    // Units of the selection's lines that lie outside the selection.
    size_t l0 = t.lineFromPos(m.selStart()), l1 = t.lineFromPos(m.selEnd());
    if (!m.hasSelection()) return static_cast<LRESULT>(t.lineLength(l0));
    size_t before = m.selStart() - t.lineStart(l0);
    size_t after = t.lineStart(l1) + t.lineLength(l1) - std::min(m.selEnd(), t.lineStart(l1) + t.lineLength(l1));
    return static_cast<LRESULT>(before + after);
  }
  size_t pos = std::min<size_t>(static_cast<DWORD>(wParam), st->model.size());
  return static_cast<LRESULT>(t.lineLength(t.lineFromPos(pos)));
}

LRESULT OnGetLine(EditState* st, WPARAM wParam, WCHAR* buffer) {
  if (!buffer) return 0;
  Lines t(st);
  size_t room = static_cast<WORD>(buffer[0]);  // the caller puts the buffer's size in its first unit
  size_t start, len;
  if (IsMultiLine(st->hwnd)) {
    if (static_cast<DWORD>(wParam) >= t.lineCount()) return 0;
    start = t.lineStart(static_cast<DWORD>(wParam));
    len = t.lineLength(static_cast<DWORD>(wParam));
  } else {
    start = 0;
    len = st->model.size();
  }
  return static_cast<LRESULT>(st->model.rope().extract(start, std::min(room, len), buffer));
}

LRESULT OnLimitText(EditState* st, WPARAM wParam) {
  size_t limit = static_cast<DWORD>(wParam);
  if (limit == 0) limit = IsMultiLine(st->hwnd) ? 0xFFFFFFFFu : 0x7FFFFFFEu;
  st->model.setLimit(limit);
  return 0;
}

LRESULT OnSetReadOnly(EditState* st, WPARAM readOnly) {
  DWORD style = StyleOf(st->hwnd);
  style = readOnly ? (style | ES_READONLY) : (style & ~static_cast<DWORD>(ES_READONLY));
  SetWindowLongW(st->hwnd, GWL_STYLE, static_cast<LONG>(style));
  return TRUE;
}

// EM_SCROLL: a line or a page up or down; answers the rows moved in the low word, TRUE in the high.
LRESULT OnScroll(EditState* st, WPARAM action) {
  if (!IsMultiLine(st->hwnd)) return FALSE;
  EditLayout& l = st->layout;
  long page = static_cast<long>(l.visibleRows());
  long delta = action == SB_LINEUP ? -1 : action == SB_LINEDOWN ? 1 : action == SB_PAGEUP ? -page
             : action == SB_PAGEDOWN ? page : 0;
  if (!delta) return FALSE;
  // Row by row, so the cost is the rows moved, not the rows before them.
  EditLayout::Row at = l.top();
  long moved = 0;
  for (long step = delta > 0 ? 1 : -1; moved != delta; moved += step) {
    EditLayout::Row next = l.advance(at, step);
    if (next == at) break;
    at = next;
  }
  l.setTop(at);
  return MAKELONG(static_cast<WORD>(static_cast<SHORT>(moved)), TRUE);
}

// After the top row was set by a scroll: what is still on screen is moved, the rest painted.
void ShowScrolled(EditState* st) {
  EditLayout& l = st->layout;
  size_t top = l.rowStart(l.top());
  if (top != st->shownTop && IsWindowVisible(st->hwnd)) {
    if (!ScrollToTop(st, top, SIZE_MAX)) {
      RECT text = TextArea(st);
      InvalidateRect(st->hwnd, &text, FALSE);
    }
  }
  st->shownTop = top;
  UpdateBars(st);
}

// WM_HSCROLL of a control without wrap: a character's width or a text area's width sideways.
void OnSideways(EditState* st, WORD action) {
  if (st->layout.wraps()) return;
  RECT rc = TextArea(st);
  const int width = std::max(1, static_cast<int>(rc.right - rc.left) - st->leftMargin - st->rightMargin);
  const int step = std::max(1, st->widths.width(u'x'));
  int x = st->xOffset;
  switch (action) {
    case SB_LINELEFT: x -= step; break;
    case SB_LINERIGHT: x += step; break;
    case SB_PAGELEFT: x -= width; break;
    case SB_PAGERIGHT: x += width; break;
    case SB_LEFT: x = 0; break;
    default: return;
  }
  x = std::max(0, x);
  if (x == st->xOffset) return;
  st->xOffset = x;
  InvalidateRect(st->hwnd, &rc, FALSE);
  UpdateBars(st);
}

LRESULT OnSetInputMode(EditState* st, LPARAM lParam) {
  DWORD v = static_cast<DWORD>(lParam);
  DWORD mode = EIM_MODE(v);
  if (mode > EIM_TEXT) return FALSE;
  HWND hwnd = st->hwnd;
  RunKeypad(st, [&](KeypadTarget& t) { st->keypad.setMode(t, static_cast<InputMode>(mode)); });
  if (!Alive(hwnd, st)) return TRUE;
  Keypad& k = st->keypad;
  if (v & EIMMF_SETCLR_CAPSLOCK) k.setCaseState((v & EIMMF_CAPSLOCK) ? CaseState::kCaps : CaseState::kLower);
  if (v & EIMMF_SETCLR_SHIFT) {
    if (v & EIMMF_SHIFT) k.setCaseState(CaseState::kShift);
    else if (k.caseState() == CaseState::kShift) k.setCaseState(CaseState::kLower);
  }
  return TRUE;
}

// lParam TRUE asks for the mode in effect (a text mode resolved); FALSE for the mode as set. The case
// state comes with either.
LRESULT OnGetInputMode(EditState* st, LPARAM actual) {
  const Keypad& k = st->keypad;
  DWORD mode = static_cast<DWORD>(actual ? k.activeMode() : k.mode());
  if (k.caseState() == CaseState::kShift) mode |= EIMMF_SHIFT;
  if (k.caseState() == CaseState::kCaps) mode |= EIMMF_CAPSLOCK;
  return static_cast<LRESULT>(mode);
}

LRESULT OnGetDlgCode(EditState* st, const MSG* msg) {
  LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
  // On the phone, up and down in a one-line field move to the next field of the screen; only left and
  // right move the caret.
  if (!IsMultiLine(st->hwnd) && msg && msg->message == WM_KEYDOWN && (msg->wParam == VK_UP || msg->wParam == VK_DOWN))
    code &= ~static_cast<LRESULT>(DLGC_WANTARROWS);
  if (IsMultiLine(st->hwnd)) {
    code |= DLGC_WANTALLKEYS;
    // Without ES_WANTRETURN, Enter and Back belong to the dialog.
    if (msg && msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE) &&
        !(StyleOf(st->hwnd) & ES_WANTRETURN))
      code &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS);
  }
  return code;
}

// Backspace: the input method takes back its last key first.
void OnBackKey(EditState* st) {
  if (IsReadOnly(st->hwnd)) return;
  bool taken = false;
  HWND hwnd = st->hwnd;
  RunKeypad(st, [&](KeypadTarget& t) { taken = st->keypad.back(t); });
  if (!taken && Alive(hwnd, st)) DeleteChar(st, true);
}

void OnChar(EditState* st, WCHAR ch) {
  if (st->swallowChar && ch == st->swallowChar) {
    st->swallowChar = 0;  // the keypad already acted on the key this character comes from
    return;
  }
  st->swallowChar = 0;
  if (ch == VK_BACK) {
    if (IsReadOnly(st->hwnd)) return void(MessageBeep(MB_OK));
    return OnBackKey(st);
  }
  HWND hwnd = st->hwnd;
  CommitInput(st);
  if (!Alive(hwnd, st)) return;
  EditModel& m = st->model;
  DWORD style = StyleOf(hwnd);
  bool multi = (style & ES_MULTILINE) != 0;
  if (ch == u'\r' || ch == u'\n') {
    if (!multi) return;
    if (style & ES_READONLY) return void(MessageBeep(MB_OK));
    static const char16_t kBreak[] = {u'\r', u'\n'};
    return TypeUnits(st, kBreak, 2);
  }
  if (ch == u'\t' && !multi) return;
  // Other control characters (Ctrl+letter) are handled as keys in WM_KEYDOWN.
  if (ch < 0x20 && ch != u'\t') return;
  if (ch == 0x7F) return;
  if (style & ES_READONLY) return void(MessageBeep(MB_OK));
  if ((style & ES_NUMBER) && !(ch >= u'0' && ch <= u'9')) return void(MessageBeep(MB_OK));
  if (style & ES_UPPERCASE) ch = CapitalOf(ch);
  else if (style & ES_LOWERCASE) ch = SmallOf(ch);
  else if (st->keypad.activeMode() != InputMode::kNumbers)
    ch = st->keypad.shapeLetter(ch, CapitalAt(st, m.selStart()));
  TypeUnits(st, &ch, 1);
}

// A keypad key: the input method of the mode takes it. True when it was taken.
bool OnKeypadKey(EditState* st, WPARAM vk, LPARAM flags) {
  char key = KeypadKeyOf(vk);
  if (!key || KeyDown(VK_CONTROL) || KeyDown(VK_MENU)) return false;
  // TranslateMessage makes a character of a digit key; the keypad has used the key already.
  st->swallowChar = (key >= '0' && key <= '9') ? static_cast<WCHAR>(key) : 0;
  if (IsReadOnly(st->hwnd)) {
    MessageBeep(MB_OK);
    return true;
  }
  bool repeat = (flags & (1 << 30)) != 0;
  uint32_t now = static_cast<uint32_t>(GetMessageTime());
  RunKeypad(st, [&](KeypadTarget& t) { st->keypad.key(t, key, repeat, now); });
  return true;
}

void OnKeyDown(EditState* st, WPARAM vk, LPARAM flags) {
  if (OnKeypadKey(st, vk, flags)) return;
  st->swallowChar = 0;
  if (vk == VK_BACK) {
    // The key is acted on here; the character TranslateMessage makes of a keyboard's Backspace is
    // swallowed (the phone's Back key makes none).
    const bool phoneBack = (flags & (static_cast<LPARAM>(1) << 26)) != 0;
    if (!phoneBack) st->swallowChar = VK_BACK;
    if (IsReadOnly(st->hwnd)) return void(MessageBeep(MB_OK));
    // ES_EX_CLEARONBACKPRESSHOLD: once the phone's Back is held (its first auto-repeat), the whole
    // text goes, as one step to undo; the rest of the hold does nothing more.
    const bool repeat = (flags & (static_cast<LPARAM>(1) << 30)) != 0;
    if (!repeat) st->backHoldCleared = false;
    if (phoneBack && repeat && (st->exStyle & ES_EX_CLEARONBACKPRESSHOLD)) {
      if (st->backHoldCleared) return;
      st->backHoldCleared = true;
      CommitInput(st);
      if (!Alive(st->hwnd, st)) return;
      st->model.setSelection(0, st->model.rope().size());
      return DeleteSelection(st);
    }
    return OnBackKey(st);
  }
  if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) return;
  HWND self = st->hwnd;
  CommitInput(st);
  if (!Alive(self, st)) return;
  EditModel& m = st->model;
  const TextRope& t = m.rope();
  bool shift = KeyDown(VK_SHIFT), ctrl = KeyDown(VK_CONTROL);
  bool multi = IsMultiLine(st->hwnd);
  bool ro = IsReadOnly(st->hwnd);
  size_t c = m.caret();
  switch (vk) {
    case VK_LEFT:
      if (!shift && m.hasSelection() && !ctrl) return MoveCaret(st, m.selStart(), false);
      return MoveCaret(st, ctrl ? PrevWordPos(t, c) : PrevCharPos(t, c), shift);
    case VK_RIGHT:
      if (!shift && m.hasSelection() && !ctrl) return MoveCaret(st, m.selEnd(), false);
      return MoveCaret(st, ctrl ? NextWordPos(t, c) : NextCharPos(t, c), shift);
    case VK_UP:
    case VK_DOWN: {
      if (!multi) return MoveCaret(st, vk == VK_UP ? PrevCharPos(t, c) : NextCharPos(t, c), shift);
      // By rows, keeping the goal column in pixels across short rows.
      EditLayout& l = st->layout;
      EditLayout::Row row = l.rowOfPos(c);
      if (!st->haveColumn) {
        st->goalX = XOfPos(l, st->widths, row, c);
        st->haveColumn = true;
      }
      EditLayout::Row target = l.advance(row, vk == VK_UP ? -1 : 1);
      if (target == row) return MoveCaret(st, c, shift, true);
      return MoveCaret(st, PosOfX(l, st->widths, target, st->goalX), shift, true);
    }
    case VK_PRIOR:
    case VK_NEXT: {
      // A page of rows, the top row moving with the caret.
      if (!multi) return;
      EditLayout& l = st->layout;
      long page = static_cast<long>(l.visibleRows()) * (vk == VK_NEXT ? 1 : -1);
      EditLayout::Row from = l.rowOfPos(c), to = l.advance(from, page);
      size_t column = std::min(c - l.rowStart(from), l.rowEnd(to) - l.rowStart(to));
      EditLayout::Row top = l.top(), next = l.advance(top, page);
      if (page > 0) {
        // Paging down stops where the last row reaches the bottom: the screen stays full.
        EditLayout::Row lastTop = l.advance(l.rowOfPos(t.size()), 1 - static_cast<long>(l.visibleRows()));
        if (EditLayout::Before(lastTop, next)) next = EditLayout::Before(top, lastTop) ? lastTop : top;
      }
      l.setTop(next);
      return MoveCaret(st, l.rowStart(to) + column, shift);
    }
    case VK_HOME:
      return MoveCaret(st, (ctrl || !multi) ? 0 : t.lineStart(t.lineFromPos(c)), shift);
    case VK_END: {
      if (ctrl || !multi) return MoveCaret(st, t.size(), shift);
      size_t line = t.lineFromPos(c);
      return MoveCaret(st, t.lineStart(line) + t.lineLength(line), shift);
    }
    case VK_DELETE:
      if (ro) return;
      if (shift) {  // Shift+Delete cuts
        CopySelection(st);
        return DeleteSelection(st);
      }
      return DeleteChar(st, false);
    case VK_INSERT:
      if (ctrl) return CopySelection(st);
      if (shift && !ro) return Paste(st);
      return;
    default:
      break;
  }
  if (ctrl && !KeyDown(VK_MENU)) {
    switch (vk) {
      case 'C':
        return CopySelection(st);
      case 'X':
        if (ro) return;
        CopySelection(st);
        return DeleteSelection(st);
      case 'V':
        if (!ro) Paste(st);
        return;
      case 'Z':
        if (!ro) Undo(st);
        return;
      case 'A':
        st->haveColumn = false;
        return m.setSelection(0, t.size());
      default:
        return;
    }
  }
}

LRESULT Dispatch(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool capitalize) {
  if (msg == WM_NCCREATE) return OnNcCreate(hwnd, wParam, lParam, capitalize);
  EditState* st = StateOf(hwnd);
  if (!st) return DefWindowProcW(hwnd, msg, wParam, lParam);
  EditModel& m = st->model;
  switch (msg) {
    case WM_SETTEXT: case EM_SETSEL: case EM_REPLACESEL: case EM_UNDO: case WM_UNDO:
    case WM_CUT: case WM_COPY: case WM_PASTE: case WM_CLEAR:
      // What the keypad still composes is committed before the text or the caret changes otherwise.
      CommitInput(st);
      if (!Alive(hwnd, st)) return 0;
      break;
    default:
      break;
  }
  switch (msg) {
    case WM_CREATE:
      return OnCreate(st, reinterpret_cast<const CREATESTRUCTW*>(lParam));
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd, 0, 0);
      delete st;
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_SETTEXT:
      return OnSetText(st, reinterpret_cast<const WCHAR*>(lParam));
    case WM_GETTEXT:
      return OnGetText(st, wParam, reinterpret_cast<WCHAR*>(lParam));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(m.size());
    case EM_GETSEL:
      return OnGetSel(st, reinterpret_cast<DWORD*>(wParam), reinterpret_cast<DWORD*>(lParam));
    case EM_SETSEL:
      return OnSetSel(st, wParam, lParam);
    case EM_REPLACESEL:
      return OnReplaceSel(st, wParam, reinterpret_cast<const WCHAR*>(lParam));
    case EM_GETMODIFY:
      return m.modified() ? TRUE : FALSE;
    case EM_SETMODIFY:
      m.setModified(wParam != 0);
      return 0;
    case EM_UNDO:
    case WM_UNDO: {
      bool multi = IsMultiLine(hwnd);
      bool done = Undo(st);
      return (done || !multi) ? TRUE : FALSE;
    }
    case EM_CANUNDO:
      return m.canUndo() ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER:
      m.emptyUndo();
      return 0;
    case EM_LIMITTEXT:
      return OnLimitText(st, wParam);
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(m.limit());
    case EM_SCROLLCARET:
      ShowCaretRow(st);
      return TRUE;
    case EM_GETLINECOUNT:
      return IsMultiLine(hwnd) ? static_cast<LRESULT>(Lines(st).lineCount()) : 1;
    case EM_LINEINDEX:
      return OnLineIndex(st, wParam);
    case EM_LINELENGTH:
      return OnLineLength(st, wParam);
    case EM_LINEFROMCHAR:
      return IsMultiLine(hwnd) ? static_cast<LRESULT>(LineOfArg(st, wParam)) : 0;
    case EM_GETLINE:
      return OnGetLine(st, wParam, reinterpret_cast<WCHAR*>(lParam));
    case EM_SETREADONLY:
      return OnSetReadOnly(st, wParam);
    case EM_GETFIRSTVISIBLELINE:
      return IsMultiLine(hwnd) ? static_cast<LRESULT>(st->layout.indexOf(st->layout.top())) : 0;
    case EM_LINESCROLL:
      if (!IsMultiLine(hwnd)) return FALSE;
      st->layout.setTop(st->layout.advance(st->layout.top(), static_cast<long>(static_cast<LONG>(lParam))));
      ShowScrolled(st);
      return TRUE;
    case EM_SCROLL: {
      LRESULT r = OnScroll(st, wParam);
      ShowScrolled(st);
      return r;
    }
    case WM_VSCROLL:
      if (LOWORD(wParam) == SB_TOP || LOWORD(wParam) == SB_BOTTOM) {
        EditLayout& l = st->layout;
        l.setTop(LOWORD(wParam) == SB_TOP ? EditLayout::Row{}
                                           : l.advance(l.rowOfPos(st->model.rope().size()),
                                                       1 - static_cast<long>(l.visibleRows())));
      } else {
        OnScroll(st, LOWORD(wParam));
      }
      ShowScrolled(st);
      return 0;
    case WM_HSCROLL:
      OnSideways(st, LOWORD(wParam));
      return 0;
    case EM_SETMARGINS:
      if (wParam & EC_LEFTMARGIN) st->leftMargin = LOWORD(lParam) == EC_USEFONTINFO ? 0 : static_cast<SHORT>(LOWORD(lParam));
      if (wParam & EC_RIGHTMARGIN) st->rightMargin = HIWORD(lParam) == EC_USEFONTINFO ? 0 : static_cast<SHORT>(HIWORD(lParam));
      UpdateGeometry(st);
      return 0;
    case EM_GETMARGINS:
      return MAKELONG(st->leftMargin, st->rightMargin);
    case WM_SIZE:
      UpdateGeometry(st);
      ShowCaretRow(st);
      return 0;
    case EM_SETINPUTMODE:
      return OnSetInputMode(st, lParam);
    case EM_GETINPUTMODE:
      return OnGetInputMode(st, lParam);
    case EM_SETSYMBOLS: {
      // A caller's string, read up to its terminator but no further than a key can sensibly cycle.
      constexpr size_t kMostSymbols = 255;
      std::u16string symbols;
      if (const auto* p = reinterpret_cast<const char16_t*>(lParam))
        for (size_t i = 0; i < kMostSymbols && p[i]; ++i) symbols += p[i];
      CommitInput(st);
      if (!Alive(hwnd, st)) return FALSE;
      st->keypad.setSymbols(std::move(symbols));
      return TRUE;
    }
    case EM_SETEXTENDEDSTYLE: {
      const DWORD before = st->exStyle, mask = static_cast<DWORD>(wParam), styles = static_cast<DWORD>(lParam);
      st->exStyle = mask == 0 ? styles : (before & ~mask) | (styles & mask);
      return before;
    }
    case EM_GETEXTENDEDSTYLE:
      return st->exStyle;
    case CEM_UPCASEALLWORDS:
      if (!st->capitalize) return DefWindowProcW(hwnd, msg, wParam, lParam);
      st->upcaseAllWords = wParam != 0;
      return 0;
    case CEM_ENABLEUPCASE:
      if (!st->capitalize) return DefWindowProcW(hwnd, msg, wParam, lParam);
      st->upcaseEnabled = wParam != 0;
      return 0;
    case WM_CUT:
      if (IsReadOnly(hwnd)) return 0;
      CopySelection(st);
      DeleteSelection(st);
      return 0;
    case WM_COPY:
      CopySelection(st);
      return 0;
    case EM_CANPASTE:
      return IsClipboardFormatAvailable(CF_UNICODETEXT) || IsClipboardFormatAvailable(CF_TEXT) ? TRUE : FALSE;
    case WM_PASTE:
      if (!IsReadOnly(hwnd)) Paste(st);
      return 0;
    case WM_CLEAR:
      if (!IsReadOnly(hwnd)) DeleteSelection(st);
      return 0;
    case WM_SETFONT:
      st->font = reinterpret_cast<HFONT>(wParam);
      st->widths.setFont(st->font);
      st->layout.invalidateAll();
      UpdateGeometry(st);
      if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(st->font);
    case WM_GETDLGCODE:
      return OnGetDlgCode(st, reinterpret_cast<const MSG*>(lParam));
    case WM_CHAR:
      OnChar(st, static_cast<WCHAR>(wParam));
      return 0;
    case WM_KEYDOWN:
      OnKeyDown(st, wParam, lParam);
      return 0;
    case WM_KEYUP:
      st->swallowChar = 0;
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    case WM_PAINT:
      OnPaint(st);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint covers the whole client area
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_TIMER:
      if (wParam == kCaretTimer) {
        OnCaretTimer(st);
        return 0;
      }
      if (wParam != kKeypadTimer) return DefWindowProcW(hwnd, msg, wParam, lParam);
      RunKeypad(st, [&](KeypadTarget& t) { st->keypad.tick(t, static_cast<uint32_t>(TickNow())); });
      return 0;
    case WM_SETFOCUS:
      st->caretOn = true;
      SetTimer(hwnd, kCaretTimer, kCaretBlinkMs, nullptr);
      InvalidateRect(hwnd, nullptr, FALSE);
      Notify(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      CommitInput(st);
      if (!Alive(hwnd, st)) return 0;
      KillTimer(hwnd, kCaretTimer);
      InvalidateRect(hwnd, nullptr, FALSE);
      Notify(hwnd, EN_KILLFOCUS);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// No exception may leave a window procedure; the model reports memory failures itself, this is the
// last guard.
LRESULT Guarded(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool capitalize) {
  try {
    return Dispatch(hwnd, msg, wParam, lParam, capitalize);
  } catch (...) {
    return 0;
  }
}

}  // namespace

// ---- 6. The window procedures ----
LRESULT CALLBACK EditWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return Guarded(hwnd, msg, wParam, lParam, false);
}

LRESULT CALLBACK CapEditWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return Guarded(hwnd, msg, wParam, lParam, true);
}

}  // namespace gwes
