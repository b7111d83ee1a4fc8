// The text model of the edit control: the text, the selection, the modify flag, the single-level undo
// and the text limit. No windows and no pixels: the control (edit_control.cpp) drives it, and painting
// and scrolling learn of its changes through EditModelListener.
//
// Sections:
//   TextRope        the text as 16-bit units in a balanced tree of chunks
//   EditModelListener
//   EditModel       selection, modify flag, undo, limit on top of the rope
//   Text positions  characters, words and CAPEDIT's word starts over a rope
//
// Line breaks: a line ends at CR LF, at a lone CR or at a lone LF; the units are kept exactly as given
// and CR LF counts as one break. (The platform's classic multi-line edit breaks lines only at CR LF;
// its later versions break at CR and LF as well when asked to. Documents on this device come from
// hosts that write any of the three, so every one of them breaks a line here.)
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gwes {

// ---- TextRope ----
// A treap of chunks of at most kMaxChunk units. Each node keeps, for its chunk and for its whole
// subtree, the unit count and what is needed to count line breaks (LF count, CRs followed by something
// other than LF, first and last unit), so position->line, line->position, insert, delete and
// extraction cost O(log n + k) for k units touched. Bulk text is cut into full chunks, so a large
// document costs about 2 bytes per unit plus ~3% for the tree.
class TextRope {
 public:
  static constexpr size_t kMaxChunk = 2048;

  TextRope();
  ~TextRope();
  TextRope(const TextRope&) = delete;
  TextRope& operator=(const TextRope&) = delete;

  size_t size() const;
  size_t lineCount() const;                // breaks + 1; an empty text has one line
  size_t lineFromPos(size_t pos) const;    // pos clamped to size(); between CR and LF is the earlier line
  size_t lineStart(size_t line) const;     // line clamped to lineCount() - 1
  size_t lineLength(size_t line) const;    // without its break
  size_t lineBreakLength(size_t line) const;  // 0 (last line), 1 or 2
  char16_t at(size_t pos) const;           // 0 past the end
  // Copies units [pos, pos + count) clipped to the text; returns the number copied.
  size_t extract(size_t pos, size_t count, char16_t* out) const;
  std::u16string text(size_t pos, size_t count) const;

  // Replaces [pos, pos + removeCount) (clipped) with count units. False when memory ran out; the text
  // is then unchanged.
  bool replace(size_t pos, size_t removeCount, const char16_t* units, size_t count);
  void clear();

  struct Node;

 private:
  struct Pending {
    size_t units = 0, lf = 0, crLone = 0;  // differences not yet added along path_ (wrap-around)
  };
  bool editInPlace(size_t pos, size_t del, const char16_t* units, size_t count);
  void flush() const;

  Node* root_ = nullptr;
  uint32_t seed_ = 0x9E3779B9u;
  Node* finger_ = nullptr;     // chunk of the last in-place edit
  size_t fingerStart_ = 0;     // its first unit's position
  std::vector<Node*> path_;    // its ancestors, root first
  mutable Pending pending_;
};

// ---- EditModelListener ----
// Told after every change; implementations must not do work proportional to the text.
class EditModelListener {
 public:
  virtual ~EditModelListener() = default;
  virtual void TextReplaced(size_t pos, size_t removed, size_t inserted) = 0;
  virtual void SelectionChanged(size_t anchor, size_t caret) = 0;
};

// ---- EditModel ----
// How a change joins the undo record: kNone empties the undo buffer (the change cannot be undone),
// kNew starts a new record, kCoalesce extends the last record when it continues it (typing, Backspace
// and Delete runs), so that one undo takes back a whole run of keystrokes.
enum class UndoMode { kNone, kNew, kCoalesce };

struct ReplaceResult {
  bool ok = true;           // false: out of memory, nothing changed
  bool truncated = false;   // the text limit cut the inserted text
  size_t inserted = 0;      // units actually inserted
  bool changed = false;     // the text changed (something removed or inserted)
};

class EditModel {
 public:
  // Limit a user may type into a control that has not been given one.
  static constexpr size_t kDefaultLimit = 32767;

  const TextRope& rope() const { return rope_; }
  size_t size() const { return rope_.size(); }
  std::u16string text() const { return rope_.text(0, rope_.size()); }

  size_t anchor() const { return anchor_; }
  size_t caret() const { return caret_; }
  size_t selStart() const { return anchor_ < caret_ ? anchor_ : caret_; }
  size_t selEnd() const { return anchor_ < caret_ ? caret_ : anchor_; }
  bool hasSelection() const { return anchor_ != caret_; }
  // Both clamped to the text. Ends any coalescing run of the undo record.
  void setSelection(size_t anchor, size_t caret);

  bool modified() const { return modified_; }
  void setModified(bool m) { modified_ = m; }

  size_t limit() const { return limit_; }
  void setLimit(size_t limit) { limit_ = limit; }

  // Replaces all text without the limit; empties the undo buffer, clears the modify flag and puts the
  // caret at the start. False when memory ran out (nothing changed).
  bool setText(const char16_t* units, size_t count);

  // Replaces the selection with the text, cut to the limit when honourLimit (never inside a surrogate
  // pair); the caret ends after the inserted text and the modify flag is set.
  ReplaceResult replaceSelection(const char16_t* units, size_t count, UndoMode mode, bool honourLimit);
  // Replaces a given range (used for Backspace/Delete next to the caret).
  ReplaceResult replaceRange(size_t pos, size_t removeCount, const char16_t* units, size_t count,
                             UndoMode mode, bool honourLimit);

  bool canUndo() const { return undo_.valid; }
  // Undoes the last change; undoing again redoes it. The restored text is selected. False when there
  // is nothing to undo or memory ran out.
  bool undo();
  void emptyUndo();

  void setListener(EditModelListener* listener) { listener_ = listener; }

 private:
  struct UndoRecord {
    bool valid = false;
    bool mergeable = false;
    size_t pos = 0;            // where the change happened
    size_t inserted = 0;       // units the change put in at pos
    std::u16string removed;    // units the change took out
  };
  bool tryCoalesce(size_t pos, size_t removeCount, size_t count);

  TextRope rope_;
  size_t anchor_ = 0;
  size_t caret_ = 0;
  bool modified_ = false;
  size_t limit_ = kDefaultLimit;
  UndoRecord undo_;
  EditModelListener* listener_ = nullptr;
};

// ---- Text positions ----
// A character is one unit, a surrogate pair or a CR LF; caret moves cross it whole.
inline bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
inline bool IsLineBreakUnit(char16_t c) { return c == u'\r' || c == u'\n'; }
inline bool IsBlankUnit(char16_t c) { return c == u' ' || c == u'\t'; }

size_t PrevCharPos(const TextRope& t, size_t pos);
size_t NextCharPos(const TextRope& t, size_t pos);
// Word moves stop at the start of words; a line break is a stop of its own.
size_t PrevWordPos(const TextRope& t, size_t pos);
size_t NextWordPos(const TextRope& t, size_t pos);
// Where CAPEDIT makes a letter typed at pos a capital: at the start of the text's first word (nothing
// but blanks and line breaks before it), or with everyWord at the start of any word.
bool IsCapitalPos(const TextRope& t, size_t pos, bool everyWord);

}  // namespace gwes
