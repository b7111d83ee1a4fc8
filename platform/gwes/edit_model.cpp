// The edit control's text model. Sections:
//   1. Chunk statistics (the line-break monoid)
//   2. Treap plumbing: pull, split, merge, build
//   3. TextRope queries: at, extract, lines
//   4. TextRope::replace: in-place fast path, then the general split/rebuild/merge path
//   5. EditModel: selection, limit, undo
//   6. Text positions: characters, words, capitals
#include "edit_model.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace gwes {

namespace {

constexpr char16_t kCR = u'\r';
constexpr char16_t kLF = u'\n';

// ---- 1. Chunk statistics ----
// Breaks are counted by their last unit: an LF, or a CR that is not followed by LF. Whether a CR at the
// end of a stretch is a break depends on the unit after it, so a stretch keeps its first and last
// unit and the join of two stretches settles it.
struct Stats {
  size_t units = 0;
  size_t lf = 0;
  size_t crLone = 0;  // CRs followed, inside the stretch, by a unit other than LF
  char16_t first = 0;
  char16_t last = 0;
};

Stats Combine(const Stats& a, const Stats& b) {
  if (a.units == 0) return b;
  if (b.units == 0) return a;
  Stats s;
  s.units = a.units + b.units;
  s.lf = a.lf + b.lf;
  s.crLone = a.crLone + b.crLone + ((a.last == kCR && b.first != kLF) ? 1 : 0);
  s.first = a.first;
  s.last = b.last;
  return s;
}

// Breaks that end inside the stretch when `next` follows it (0 = end of text).
size_t Breaks(const Stats& s, char16_t next) {
  if (s.units == 0) return 0;
  return s.lf + s.crLone + ((s.last == kCR && next != kLF) ? 1 : 0);
}

Stats Scan(const char16_t* p, size_t n) {
  Stats s;
  s.units = n;
  if (n == 0) return s;
  s.first = p[0];
  s.last = p[n - 1];
  size_t i = 0;
#if defined(__SSE2__)
  // Eight units at a time, each compared with its successor; a file load scans every unit once. The
  // per-lane counters (a compare gives -1, so subtracting counts) are emptied before they can overflow.
  const __m128i lf = _mm_set1_epi16(static_cast<short>(kLF));
  const __m128i cr = _mm_set1_epi16(static_cast<short>(kCR));
  while (i + 9 <= n) {
    __m128i lfCount = _mm_setzero_si128(), loneCount = _mm_setzero_si128();
    for (int round = 0; round < 16384 && i + 9 <= n; ++round, i += 8) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
      lfCount = _mm_sub_epi16(lfCount, _mm_cmpeq_epi16(a, lf));
      loneCount = _mm_sub_epi16(loneCount, _mm_andnot_si128(_mm_cmpeq_epi16(next, lf), _mm_cmpeq_epi16(a, cr)));
    }
    alignas(16) uint16_t lanes[8], loneLanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), lfCount);
    _mm_store_si128(reinterpret_cast<__m128i*>(loneLanes), loneCount);
    for (int k = 0; k < 8; ++k) {
      s.lf += lanes[k];
      s.crLone += loneLanes[k];
    }
  }
#endif
  for (; i < n; ++i) {
    s.lf += p[i] == kLF;
    s.crLone += (p[i] == kCR && i + 1 < n && p[i + 1] != kLF);
  }
  return s;
}

}  // namespace

struct TextRope::Node {
  std::vector<char16_t> s;
  uint32_t prio = 0;
  Node* l = nullptr;
  Node* r = nullptr;
  Stats self;
  Stats sum;
};

using Node = TextRope::Node;

namespace {

// ---- 2. Treap plumbing ----
size_t Units(const Node* t) { return t ? t->sum.units : 0; }
char16_t First(const Node* t) { return t ? t->sum.first : 0; }

void Pull(Node* t) {
  Stats s = t->l ? t->l->sum : Stats{};
  s = Combine(s, t->self);
  if (t->r) s = Combine(s, t->r->sum);
  t->sum = s;
}

void FreeTree(Node* t) {
  // Iterative, so a degenerate tree cannot exhaust the stack.
  std::vector<Node*> stack;
  if (t) stack.push_back(t);
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    if (n->l) stack.push_back(n->l);
    if (n->r) stack.push_back(n->r);
    delete n;
  }
}

Node* Merge(Node* a, Node* b) {
  if (!a) return b;
  if (!b) return a;
  if (a->prio > b->prio) {
    a->r = Merge(a->r, b);
    Pull(a);
    return a;
  }
  b->l = Merge(a, b->l);
  Pull(b);
  return b;
}

// Splits at a chunk boundary p: units [0, p) go left. p always falls on a boundary here.
void Split(Node* t, size_t p, Node*& left, Node*& right) {
  if (!t) {
    left = right = nullptr;
    return;
  }
  size_t lu = Units(t->l);
  if (p <= lu) {
    Split(t->l, p, left, t->l);
    Pull(t);
    right = t;
  } else {
    Split(t->r, p - lu - t->self.units, t->r, right);
    Pull(t);
    left = t;
  }
}

uint32_t NextPrio(uint32_t& seed) {
  seed ^= seed << 13;
  seed ^= seed >> 17;
  seed ^= seed << 5;
  return seed;
}

// Reads a virtual concatenation of up to three pieces without joining them first, so a bulk insert
// is copied once, straight into its chunks.
struct Pieces {
  const char16_t* p[3];
  size_t n[3];
  size_t total() const { return n[0] + n[1] + n[2]; }
  void copy(size_t from, size_t count, char16_t* out) const {
    for (int i = 0; i < 3 && count > 0; ++i) {
      if (from >= n[i]) {
        from -= n[i];
        continue;
      }
      size_t take = std::min(count, n[i] - from);
      std::copy(p[i] + from, p[i] + from + take, out);
      out += take;
      count -= take;
      from = 0;
    }
  }
};

// Builds the chunks of the pieces as one treap. Chunks are full except the last two, which share the
// remainder evenly so that an edit that splits a chunk leaves two half-full ones with room to grow.
// Small results get room for kMaxChunk units at once; bulk ones are exact. Throws bad_alloc (caught
// by the caller, who frees the partial result through `built`).
void BuildChunks(const Pieces& src, uint32_t& seed, std::vector<Node*>& built) {
  const size_t total = src.total();
  const size_t max = TextRope::kMaxChunk;
  const bool small = total <= 2 * max;
  size_t at = 0;
  while (at < total) {
    size_t rest = total - at;
    size_t len = rest <= max ? rest : (rest < 2 * max ? (rest + 1) / 2 : max);
    auto node = std::make_unique<Node>();
    node->s.reserve(small ? max : len);
    node->s.resize(len);
    src.copy(at, len, node->s.data());
    node->self = Scan(node->s.data(), len);
    node->sum = node->self;
    node->prio = NextPrio(seed);
    built.push_back(node.release());
    at += len;
  }
}

// Chunk holding unit q (q < size): its start offset and length.
void ChunkOf(const Node* t, size_t q, size_t& start, size_t& len) {
  size_t base = 0;
  while (t) {
    size_t lu = Units(t->l);
    if (q < lu) {
      t = t->l;
    } else if (q < lu + t->self.units) {
      start = base + lu;
      len = t->self.units;
      return;
    } else {
      base += lu + t->self.units;
      q -= lu + t->self.units;
      t = t->r;
    }
  }
  start = base;
  len = 0;
}

// Only the few units around the edit are rescanned: the stats of the chunk change by the difference
// of a window one unit wider on each side, because the joins at the window's edges are unchanged.
// A chunk whose first and last units stayed the same leaves every join of the tree as it was, so its
// ancestors only add the differences; otherwise they recombine.
struct Delta {
  size_t units, lf, crLone;  // new - old, modulo 2^N (unsigned wrap-around adds back exactly)
  bool edges;                // the chunk's first or last unit changed
};

// Edits chunk t at offset off in place when it stays between 1 and kMaxChunk units. Only the few
// units around the edit are rescanned: the chunk's stats change by the difference of a window one
// unit wider on each side, because the joins at the window's edges are unchanged.
bool EditChunk(Node* t, size_t off, size_t del, const char16_t* units, size_t count, Delta& d) {
  size_t len = t->self.units;
  if (off > len || off + del > len) return false;
  size_t newLen = len - del + count;
  if (newLen == 0 || newLen > TextRope::kMaxChunk) return false;
  std::vector<char16_t>& s = t->s;
  if (s.capacity() < newLen) {
    try {
      s.reserve(TextRope::kMaxChunk);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  size_t w0 = off > 0 ? off - 1 : 0;
  size_t w1Old = std::min(len, off + del + 1);
  Stats before = Scan(s.data() + w0, w1Old - w0);
  // Capacity is sufficient, so these cannot throw.
  s.erase(s.begin() + off, s.begin() + off + del);
  s.insert(s.begin() + off, units, units + count);
  size_t w1New = std::min(newLen, off + count + 1);
  Stats after = Scan(s.data() + w0, w1New - w0);
  d.units = newLen - len;
  d.lf = after.lf - before.lf;
  d.crLone = after.crLone - before.crLone;
  d.edges = t->self.first != s.front() || t->self.last != s.back();
  t->self.units = newLen;
  t->self.lf += d.lf;
  t->self.crLone += d.crLone;
  t->self.first = s.front();
  t->self.last = s.back();
  Pull(t);
  return true;
}

}  // namespace

// ---- 3. TextRope queries ----
TextRope::TextRope() = default;
TextRope::~TextRope() { FreeTree(root_); }

size_t TextRope::size() const { return Units(root_) + (path_.empty() ? 0 : pending_.units); }

void TextRope::clear() {
  FreeTree(root_);
  root_ = nullptr;
  finger_ = nullptr;
  path_.clear();
  pending_ = {};
}

// ---- 4a. The fast path: an edit inside one chunk ----
// The chunk last edited (the finger) is remembered with the path to it. Typing goes on in the same
// chunk, so a keystroke edits it and only notes the difference for the path; the path's sums are
// brought up to date (flush) before anything else reads or reshapes the tree. A keystroke thus costs
// the same in a large document as in an empty one.
void TextRope::flush() const {
  if (pending_.units == 0 && pending_.lf == 0 && pending_.crLone == 0) return;
  for (Node* a : path_) {
    a->sum.units += pending_.units;
    a->sum.lf += pending_.lf;
    a->sum.crLone += pending_.crLone;
  }
  pending_ = {};
}

bool TextRope::editInPlace(size_t pos, size_t del, const char16_t* units, size_t count) {
  Delta d{};
  if (finger_ && pos >= fingerStart_ && pos + del <= fingerStart_ + finger_->self.units &&
      EditChunk(finger_, pos - fingerStart_, del, units, count, d)) {
    if (d.edges) {
      pending_ = {};
      for (size_t i = path_.size(); i-- > 0;) Pull(path_[i]);
    } else if (!path_.empty()) {
      pending_.units += d.units;
      pending_.lf += d.lf;
      pending_.crLone += d.crLone;
    }
    return true;
  }
  flush();
  // Find the chunk, preferring the end of the earlier chunk at a boundary so that text typed at the
  // end of a chunk joins it.
  std::vector<Node*> path;
  try {
    path.reserve(64);
  } catch (const std::bad_alloc&) {
    return false;
  }
  Node* t = root_;
  size_t base = 0;
  while (t) {
    size_t lu = Units(t->l);
    if (t->l && (pos < lu || (pos == lu && del == 0))) {
      if (pos + del > lu) return false;
      if (path.size() == path.capacity()) return false;
      path.push_back(t);
      t = t->l;
      continue;
    }
    size_t off = pos - lu, len = t->self.units;
    if (off > len || (off == len && del > 0)) {
      if (path.size() == path.capacity()) return false;
      path.push_back(t);
      base += lu + len;
      pos = off - len;
      t = t->r;
      continue;
    }
    if (!EditChunk(t, off, del, units, count, d)) return false;
    for (size_t i = path.size(); i-- > 0;) {
      Node* a = path[i];
      if (d.edges) {
        Pull(a);
      } else {
        a->sum.units += d.units;
        a->sum.lf += d.lf;
        a->sum.crLone += d.crLone;
      }
    }
    finger_ = t;
    fingerStart_ = base + lu;
    path_.swap(path);
    return true;
  }
  return false;
}

char16_t TextRope::at(size_t pos) const {
  flush();
  const Node* t = root_;
  while (t) {
    size_t lu = Units(t->l);
    if (pos < lu) {
      t = t->l;
    } else if (pos < lu + t->self.units) {
      return t->s[pos - lu];
    } else {
      pos -= lu + t->self.units;
      t = t->r;
    }
  }
  return 0;
}

namespace {
size_t ExtractFrom(const Node* t, size_t pos, size_t count, char16_t* out) {
  size_t done = 0;
  while (t && count > 0) {
    size_t lu = Units(t->l);
    if (pos < lu) {
      size_t got = ExtractFrom(t->l, pos, count, out);
      done += got;
      out += got;
      count -= got;
      pos = lu;
    }
    if (count == 0) break;
    size_t off = pos - lu;
    if (off < t->self.units) {
      size_t take = std::min(count, t->self.units - off);
      std::copy(t->s.data() + off, t->s.data() + off + take, out);
      done += take;
      out += take;
      count -= take;
      off += take;
    }
    pos = off - t->self.units;  // continue in the right subtree
    t = t->r;
  }
  return done;
}
}  // namespace

size_t TextRope::extract(size_t pos, size_t count, char16_t* out) const {
  flush();
  size_t n = size();
  if (pos >= n) return 0;
  count = std::min(count, n - pos);
  return ExtractFrom(root_, pos, count, out);
}

std::u16string TextRope::text(size_t pos, size_t count) const {
  size_t n = size();
  if (pos >= n) return {};
  count = std::min(count, n - pos);
  std::u16string s(count, u'\0');
  extract(pos, count, s.data());
  return s;
}

size_t TextRope::lineCount() const {
  flush();
  return Breaks(root_ ? root_->sum : Stats{}, 0) + 1;
}

size_t TextRope::lineFromPos(size_t pos) const {
  flush();
  pos = std::min(pos, size());
  // Breaks whose last unit lies before pos.
  size_t count = 0;
  const Node* t = root_;
  char16_t next = 0;  // unit after the current subtree
  while (t) {
    size_t lu = Units(t->l);
    char16_t afterChunk = t->r ? First(t->r) : next;
    if (pos <= lu) {
      next = t->self.first;
      t = t->l;
      continue;
    }
    if (t->l) count += Breaks(t->l->sum, t->self.first);
    size_t off = pos - lu;
    if (off <= t->self.units) {
      const char16_t* s = t->s.data();
      size_t len = t->self.units;
      for (size_t i = 0; i < off; ++i) {
        if (s[i] == kLF) ++count;
        else if (s[i] == kCR && (i + 1 < len ? s[i + 1] : afterChunk) != kLF) ++count;
      }
      return count;
    }
    count += Breaks(t->self, afterChunk);
    pos = off - t->self.units;
    t = t->r;
  }
  return count;
}

size_t TextRope::lineStart(size_t line) const {
  flush();
  size_t lines = lineCount();
  if (line >= lines) line = lines - 1;
  if (line == 0) return 0;
  // Position just after the line-th break.
  size_t want = line;
  size_t base = 0;
  const Node* t = root_;
  char16_t next = 0;
  while (t) {
    size_t lu = Units(t->l);
    char16_t afterChunk = t->r ? First(t->r) : next;
    size_t inLeft = t->l ? Breaks(t->l->sum, t->self.first) : 0;
    if (want <= inLeft) {
      next = t->self.first;
      t = t->l;
      continue;
    }
    want -= inLeft;
    size_t inChunk = Breaks(t->self, afterChunk);
    if (want <= inChunk) {
      const char16_t* s = t->s.data();
      size_t len = t->self.units;
      for (size_t i = 0; i < len; ++i) {
        bool brk = s[i] == kLF || (s[i] == kCR && (i + 1 < len ? s[i + 1] : afterChunk) != kLF);
        if (brk && --want == 0) return base + lu + i + 1;
      }
      break;  // unreachable when the stats are right
    }
    want -= inChunk;
    base += lu + t->self.units;
    t = t->r;
  }
  return size();
}

size_t TextRope::lineBreakLength(size_t line) const {
  if (line + 1 >= lineCount()) return 0;
  size_t next = lineStart(line + 1);
  if (at(next - 1) == kLF && next >= 2 && at(next - 2) == kCR) return 2;
  return 1;
}

size_t TextRope::lineLength(size_t line) const {
  size_t lines = lineCount();
  if (line >= lines) line = lines - 1;
  size_t start = lineStart(line);
  if (line + 1 >= lines) return size() - start;
  return lineStart(line + 1) - lineBreakLength(line) - start;
}

// ---- 4b. TextRope::replace ----
bool TextRope::replace(size_t pos, size_t removeCount, const char16_t* units, size_t count) {
  size_t n = size();
  if (pos > n) pos = n;
  removeCount = std::min(removeCount, n - pos);
  if (removeCount == 0 && count == 0) return true;
  if (!units) count = 0;
  if (editInPlace(pos, removeCount, units, count)) return true;
  flush();
  finger_ = nullptr;
  path_.clear();

  // The chunks touched: from the one holding pos to the one holding the last removed unit.
  size_t s = n, e = n, cs = 0, cl = 0;
  if (pos < n) {
    ChunkOf(root_, pos, cs, cl);
    s = cs;
    e = cs + cl;
  }
  size_t end = pos + removeCount;
  if (removeCount > 0) {
    ChunkOf(root_, end - 1, cs, cl);
    e = cs + cl;
  }
  std::vector<Node*> built;
  try {
    std::u16string prefix = text(s, pos - s);
    std::u16string suffix = text(end, e - end);
    Pieces src{{prefix.data(), units, suffix.data()}, {prefix.size(), count, suffix.size()}};
    built.reserve(src.total() / kMaxChunk + 2);
    BuildChunks(src, seed_, built);
  } catch (const std::bad_alloc&) {
    for (Node* b : built) delete b;
    return false;
  }
  Node* fresh = nullptr;
  for (Node* b : built) fresh = Merge(fresh, b);
  Node *a, *rest, *mid, *b;
  Split(root_, s, a, rest);
  Split(rest, e - s, mid, b);
  FreeTree(mid);
  root_ = Merge(Merge(a, fresh), b);
  return true;
}

// ---- 5. EditModel ----
void EditModel::setSelection(size_t anchor, size_t caret) {
  size_t n = size();
  anchor_ = std::min(anchor, n);
  caret_ = std::min(caret, n);
  undo_.mergeable = false;
  if (listener_) listener_->SelectionChanged(anchor_, caret_);
}

bool EditModel::setText(const char16_t* units, size_t count) {
  size_t old = size();
  if (!units) count = 0;
  if (!rope_.replace(0, old, units, count)) return false;
  emptyUndo();
  modified_ = false;
  anchor_ = caret_ = 0;
  if (listener_) {
    listener_->TextReplaced(0, old, count);
    listener_->SelectionChanged(0, 0);
  }
  return true;
}

void EditModel::emptyUndo() {
  undo_.valid = false;
  undo_.mergeable = false;
  undo_.pos = undo_.inserted = 0;
  std::u16string().swap(undo_.removed);
}

// Extends the last record when this change continues it. Cheap: only the units removed are copied.
bool EditModel::tryCoalesce(size_t pos, size_t removeCount, size_t count) {
  UndoRecord& u = undo_;
  if (!u.valid || !u.mergeable) return false;
  if (removeCount == 0 && pos == u.pos + u.inserted) {  // typing on
    u.inserted += count;
    return true;
  }
  if (removeCount > 0 && u.inserted >= removeCount && pos + removeCount == u.pos + u.inserted && pos >= u.pos) {
    u.inserted = u.inserted - removeCount + count;  // Backspace over, or retyping of, what this run typed
    return true;
  }
  if (count != 0) return false;
  if (u.inserted == 0 && pos + removeCount == u.pos) {  // Backspace run
    u.removed.insert(0, rope_.text(pos, removeCount));
    u.pos = pos;
    return true;
  }
  if (u.inserted == 0 && pos == u.pos) {  // Delete run
    u.removed += rope_.text(pos, removeCount);
    return true;
  }
  return false;
}

ReplaceResult EditModel::replaceSelection(const char16_t* units, size_t count, UndoMode mode,
                                          bool honourLimit) {
  return replaceRange(selStart(), selEnd() - selStart(), units, count, mode, honourLimit);
}

ReplaceResult EditModel::replaceRange(size_t pos, size_t removeCount, const char16_t* units, size_t count,
                                      UndoMode mode, bool honourLimit) {
  ReplaceResult r;
  size_t n = size();
  pos = std::min(pos, n);
  removeCount = std::min(removeCount, n - pos);
  if (!units) count = 0;
  if (honourLimit) {
    size_t kept = n - removeCount;
    size_t room = limit_ > kept ? limit_ - kept : 0;
    if (count > room) {
      count = room;
      // Never keep half of a surrogate pair.
      if (count > 0 && units[count - 1] >= 0xD800 && units[count - 1] <= 0xDBFF) --count;
      r.truncated = true;
    }
  }
  if (removeCount == 0 && count == 0) return r;  // nothing to do: keep the undo record as it is
  try {
    if (mode == UndoMode::kNone) {
      // An old record would point at text that moved: drop it.
      if (!rope_.replace(pos, removeCount, units, count)) return ReplaceResult{false, r.truncated, 0};
      emptyUndo();
    } else {
      bool merged = false;
      UndoRecord saved;
      if (mode == UndoMode::kCoalesce && undo_.valid && undo_.mergeable) {
        saved = undo_;
        merged = tryCoalesce(pos, removeCount, count);
      }
      UndoRecord fresh;
      if (!merged) {
        fresh.valid = true;
        fresh.pos = pos;
        fresh.inserted = count;
        fresh.removed = rope_.text(pos, removeCount);
      }
      if (!rope_.replace(pos, removeCount, units, count)) {
        if (merged) undo_ = std::move(saved);
        return ReplaceResult{false, r.truncated, 0};
      }
      if (!merged) undo_ = std::move(fresh);
      undo_.mergeable = mode == UndoMode::kCoalesce;
    }
  } catch (const std::bad_alloc&) {
    return ReplaceResult{false, r.truncated, 0};
  }
  r.inserted = count;
  r.changed = true;
  modified_ = true;
  anchor_ = caret_ = pos + count;
  if (listener_) {
    listener_->TextReplaced(pos, removeCount, count);
    listener_->SelectionChanged(anchor_, caret_);
  }
  return r;
}

bool EditModel::undo() {
  if (!undo_.valid) return false;
  try {
    std::u16string taken = rope_.text(undo_.pos, undo_.inserted);
    std::u16string restore = std::move(undo_.removed);
    if (!rope_.replace(undo_.pos, undo_.inserted, restore.data(), restore.size())) {
      undo_.removed = std::move(restore);
      return false;
    }
    size_t pos = undo_.pos;
    size_t removed = undo_.inserted;
    undo_.inserted = restore.size();
    undo_.removed = std::move(taken);
    undo_.mergeable = false;
    modified_ = true;
    anchor_ = pos;
    caret_ = pos + restore.size();
    if (listener_) {
      listener_->TextReplaced(pos, removed, restore.size());
      listener_->SelectionChanged(anchor_, caret_);
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// ---- 6. Text positions ----

size_t PrevCharPos(const TextRope& t, size_t p) {
  p = std::min(p, t.size());
  if (p == 0) return 0;
  char16_t c = t.at(p - 1);
  if (p >= 2) {
    char16_t b = t.at(p - 2);
    if ((c == kLF && b == kCR) || (IsLowSurrogate(c) && IsHighSurrogate(b))) return p - 2;
  }
  return p - 1;
}

size_t NextCharPos(const TextRope& t, size_t p) {
  size_t n = t.size();
  if (p >= n) return n;
  char16_t c = t.at(p);
  if (p + 1 < n) {
    char16_t d = t.at(p + 1);
    if ((c == kCR && d == kLF) || (IsHighSurrogate(c) && IsLowSurrogate(d))) return p + 2;
  }
  return p + 1;
}

size_t NextWordPos(const TextRope& t, size_t p) {
  size_t n = t.size();
  p = std::min(p, n);
  if (p < n && IsLineBreakUnit(t.at(p))) return NextCharPos(t, p);
  while (p < n && !IsBlankUnit(t.at(p)) && !IsLineBreakUnit(t.at(p))) ++p;
  while (p < n && IsBlankUnit(t.at(p))) ++p;
  return p;
}

size_t PrevWordPos(const TextRope& t, size_t p) {
  p = std::min(p, t.size());
  if (p > 0 && IsLineBreakUnit(t.at(p - 1))) return PrevCharPos(t, p);
  while (p > 0 && IsBlankUnit(t.at(p - 1))) --p;
  while (p > 0 && !IsBlankUnit(t.at(p - 1)) && !IsLineBreakUnit(t.at(p - 1))) --p;
  return p;
}

bool IsCapitalPos(const TextRope& t, size_t p, bool everyWord) {
  p = std::min(p, t.size());
  if (p == 0) return true;
  char16_t c = t.at(p - 1);
  if (!IsBlankUnit(c) && !IsLineBreakUnit(c)) return false;
  if (everyWord) return true;
  // The first word: only blanks and breaks before it. Text before the first word is short in
  // practice; the scan stops at the first other unit.
  while (p > 0) {
    c = t.at(--p);
    if (!IsBlankUnit(c) && !IsLineBreakUnit(c)) return false;
  }
  return true;
}

}  // namespace gwes
