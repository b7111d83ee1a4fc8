// Predictive input. Sections:
//   1. WordList: the built-in words, one binary search per lookup
//   2. LearnedWords: the user's words, one small text file per device
//   3. Predictor and the device's instance
//   4. The predictive input method
#include "input_predict.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "edit_input.h"
#include "windows.h"

namespace gwes {

// One word a line, led by a tier digit. The lines must already stand in the order of the words'
// key sequences: nothing sorts them after parsing, and the binary search in candidates() depends
// on it.
extern const char kWordListData[];
extern const size_t kWordListSize;

namespace {

// The key of a lower-case letter, as a character '2'–'9'.
char KeyOfAscii(char c) { return KeyOfLetter(static_cast<char16_t>(static_cast<unsigned char>(c))); }

// Compares a word's key sequence with keys over the first keys.size() letters.
int CompareKeys(std::string_view word, std::string_view keys) {
  // Gives 0 when keys is a prefix of the word's own sequence, so every extension of the typed keys
  // counts as equal: "good" (4663) against 46 gives 0, while "go" (46) against 466 gives -1 and
  // sorts before it.
  size_t n = std::min(word.size(), keys.size());
  for (size_t i = 0; i < n; ++i) {
    char k = KeyOfAscii(word[i]);
    if (k != keys[i]) return k < keys[i] ? -1 : 1;
  }
  return word.size() < keys.size() ? -1 : 0;
}

std::u16string Widen(std::string_view s) { return std::u16string(s.begin(), s.end()); }

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '2' && c <= '9'; });
}

}  // namespace

// ---- 1. WordList ----

WordList::WordList(std::string_view data) : data_(data) {
  size_t pos = 0;
  while (pos < data_.size()) {
    size_t end = data_.find('\n', pos);
    if (end == std::string_view::npos) end = data_.size();
    // A line needs the tier digit and at least one letter, and the word must fit the 8-bit length;
    // other lines are dropped. A line "1the" at offset 10 becomes offset 11, length 3, tier 1.
    if (end - pos >= 2 && end - pos - 1 <= 255)
      entries_.push_back(Entry{static_cast<uint32_t>(pos + 1), static_cast<uint8_t>(end - pos - 1),
                               static_cast<uint8_t>(data_[pos] - '0')});
    pos = end + 1;
  }
}

const WordList& WordList::Builtin() {
  // Never deleted, so predictors may hold a reference to it until the process ends.
  static const WordList* list = new WordList(std::string_view(kWordListData, kWordListSize));
  return *list;
}

// `max` limits the total size of `out`, including what the caller already put there, and a word
// already in `out` is not added again. That is how learned words keep their place ahead of the
// built-in ones.
void WordList::candidates(std::string_view keys, size_t max, std::vector<std::u16string>& out) const {
  if (keys.empty() || out.size() >= max) return;
  // The two searches bracket the words whose key sequence begins with `keys`.
  auto first = std::lower_bound(entries_.begin(), entries_.end(), keys, [&](const Entry& e, std::string_view k) {
    return CompareKeys(word(e), k) < 0;
  });
  auto last = std::upper_bound(first, entries_.end(), keys, [&](std::string_view k, const Entry& e) {
    return CompareKeys(word(e), k) > 0;
  });
  auto add = [&](std::string_view w) {
    std::u16string u = Widen(w);
    if (std::find(out.begin(), out.end(), u) == out.end()) out.push_back(std::move(u));
  };
  // Exact-length words sort first in the range (a prefix sorts before its extensions).
  auto it = first;
  for (; it != last && it->length == keys.size() && out.size() < max; ++it) add(word(*it));
  if (out.size() >= max) return;
  // Then the stems of longer words, each ranked by the best tier of the words under it.
  struct Stem {
    std::string_view text;
    uint8_t tier;
    size_t order;
  };
  std::vector<Stem> stems;
  for (; it != last; ++it) {
    // Cutting a longer word to the typed length shows a beginning that fits the keys: for 46,
    // "good" yields "go" and "home" yields "ho". Words sharing a stem merge into one entry with
    // their lowest tier.
    std::string_view s = word(*it).substr(0, keys.size());
    auto found = std::find_if(stems.begin(), stems.end(), [&](const Stem& x) { return x.text == s; });
    if (found == stems.end()) stems.push_back(Stem{s, it->tier, stems.size()});
    else found->tier = std::min(found->tier, it->tier);
  }
  // A stable sort keeps stems of equal tier in word-list order.
  std::stable_sort(stems.begin(), stems.end(), [](const Stem& a, const Stem& b) { return a.tier < b.tier; });
  for (const Stem& s : stems) {
    if (out.size() >= max) break;
    add(s.text);
  }
}

// ---- 2. LearnedWords ----

LearnedWords::LearnedWords(std::u16string devicePath) : path_(std::move(devicePath)) {}

void LearnedWords::load() {
  words_.clear();
  HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path_.c_str()), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  // A file that cannot be opened just leaves the list empty.
  if (h == INVALID_HANDLE_VALUE) return;
  std::string bytes;
  char buf[4096];
  DWORD got = 0;
  // Reading ends at about 1 MiB, which bounds the memory an oversized file can take.
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0 && bytes.size() < (1u << 20))
    bytes.append(buf, got);
  CloseHandle(h);
  size_t pos = 0, bad = 0;
  while (pos < bytes.size() && words_.size() < kMaxWords) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + pos, end - pos);
    pos = end + 1;
    size_t tab = line.find('\t');
    std::string_view keys = tab == std::string_view::npos ? line : line.substr(0, tab);
    std::string_view word = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    // A valid line is the keys, a tab and a word whose letters give exactly those keys, as in
    // "4663", tab, "good". Anything else is counted as damaged and skipped, except blank lines,
    // which pass silently.
    bool ok = AllDigits(keys) && word.size() == keys.size() &&
              std::equal(word.begin(), word.end(), keys.begin(), [](char w, char k) { return KeyOfAscii(w) == k; });
    if (!ok) {
      if (!line.empty()) ++bad;
      continue;
    }
    words_.emplace_back(std::string(keys), std::string(word));
  }
  if (bad) {
    std::u16string msg = u"Keypad: " + Widen(std::to_string(bad)) + u" damaged line(s) skipped in " + path_ + u"\r\n";
    OutputDebugStringW(reinterpret_cast<LPCWSTR>(msg.c_str()));
  }
}

std::vector<std::u16string> LearnedWords::find(std::string_view keys) const {
  std::vector<std::u16string> out;
  for (const auto& [k, w] : words_)
    if (k == keys) out.push_back(Widen(w));
  return out;
}

bool LearnedWords::learn(std::string_view keys, const std::u16string& word) {
  std::string w;
  for (char16_t c : word) {
    char16_t lower = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
    if (lower < u'a' || lower > u'z') return false;  // only keypad letters are learned
    w += static_cast<char>(lower);
  }
  if (!AllDigits(keys) || w.size() != keys.size()) return false;
  // A word learned again moves to the front instead of appearing twice. The list thus runs from
  // the latest to the oldest, find() returns it in that order, and the resize below drops the
  // oldest.
  auto it = std::find_if(words_.begin(), words_.end(), [&](const auto& p) { return p.first == keys && p.second == w; });
  if (it != words_.end()) words_.erase(it);
  words_.emplace(words_.begin(), std::string(keys), std::move(w));
  if (words_.size() > kMaxWords) words_.resize(kMaxWords);
  // The result tells only whether the file was written; the word stays learned in memory even if
  // saving failed.
  return save();
}

bool LearnedWords::save() const {
  std::string bytes;
  for (const auto& [k, w] : words_) bytes += k + "\t" + w + "\n";
  std::u16string tmp = path_ + u".new";
  HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(tmp.c_str()), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD put = 0;
  bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size();
  // CloseHandle comes first in the expression so that the handle is closed even after a failed
  // write. It must also be closed before the move, as it was opened without sharing.
  ok = CloseHandle(h) && ok;
  // The old file stays whole until the new one is complete.
  if (ok) ok = MoveFileExW(reinterpret_cast<LPCWSTR>(tmp.c_str()), reinterpret_cast<LPCWSTR>(path_.c_str()),
                           MOVEFILE_REPLACE_EXISTING) != FALSE;
  if (!ok) DeleteFileW(reinterpret_cast<LPCWSTR>(tmp.c_str()));
  return ok;
}

// ---- 3. Predictor ----

Predictor::Predictor(const WordList& builtin, std::u16string learnedPath)
    : builtin_(builtin), learned_(std::move(learnedPath)) {}

std::vector<std::u16string> Predictor::lookup(std::string_view keys) {
  // The file is read on the first lookup, not at construction. chosen() looks up before it learns,
  // so a save never overwrites a file that has not been loaded.
  if (!loaded_) {
    learned_.load();
    loaded_ = true;
  }
  std::vector<std::u16string> out = learned_.find(keys);
  // Learned words come first, then up to 32 built-in candidates.
  builtin_.candidates(keys, out.size() + 32, out);
  return out;
}

void Predictor::chosen(std::string_view keys, const std::u16string& word) {
  std::vector<std::u16string> c = lookup(keys);
  std::u16string lower = word;
  for (char16_t& ch : lower)
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 0x20);
  // A word that is already the first candidate needs no learning, which spares a file write for
  // each ordinary word. If 4663 offers "good" first and the user picks "home", "home" is learned
  // and leads next time.
  if (!c.empty() && c.front() == lower) return;
  learned_.learn(keys, lower);
}

namespace {
std::mutex g_predictorLock;
std::unique_ptr<Predictor> g_predictor;
}  // namespace

Predictor& DevicePredictor() {
  // The lock covers creation and replacement only. The reference is used after it is released and
  // dies with RestartDevicePredictor(), so fetch it afresh for each use instead of storing it.
  std::lock_guard<std::mutex> hold(g_predictorLock);
  if (!g_predictor)
    g_predictor = std::make_unique<Predictor>(WordList::Builtin(), u"\\Application Data\\Keypad Words.txt");
  return *g_predictor;
}

void RestartDevicePredictor() {
  std::lock_guard<std::mutex> hold(g_predictorLock);
  // The next DevicePredictor() call builds a new instance, which reads the learned words from the
  // file again.
  g_predictor.reset();
}

// ---- 4. The predictive input method ----

namespace {

const char16_t kPunctuation[] = u".,?!'\"-()@/:_1";

class Predictive : public InputMethod {
 public:
  void Press(Keypad& pad, InputTarget& t, char key, uint32_t now) override {
    if (key == '*') {
      // With candidates on hand '*' steps through them, wrapping after the last; otherwise it
      // changes the case state.
      if (composing() && !candidates_.empty()) {
        index_ = (index_ + 1) % candidates_.size();
        Show(t);
      } else {
        pad.nextCaseState();
      }
      return;
    }
    last_ = 0;
    if (key == '0' || key == '#') {
      Commit(pad, t);
      t.Compose(u" ");
      t.EndComposition();
      last_ = key;
      return;
    }
    if (key == '1') {
      // The word under way must be committed first, since Commit() clears the state set up here.
      // The key "1" makes composing() true, and the marks serve as candidates for '*' to step
      // through.
      Commit(pad, t);
      Begin(pad, t);
      punctuation_ = true;
      keys_ = "1";
      candidates_.clear();
      for (const char16_t* p = kPunctuation; *p; ++p) candidates_.push_back(std::u16string(1, *p));
      index_ = 0;
      Show(t);
      return;
    }
    if (punctuation_) Commit(pad, t);
    if (!composing()) Begin(pad, t);
    if (spelling_) return Spell(pad, t, key, now);
    // Taken before the key is added, because it becomes the start of the spelled word if the
    // longer sequence finds nothing. With "goo" shown for 466 and no match for 4669, spelling goes
    // on from "goo" and gives "goow".
    std::u16string shown = Current();
    keys_ += key;
    std::vector<std::u16string> c = DevicePredictor().lookup(keys_);
    if (c.empty()) {
      // No word: the rest of this word is spelled as multi-tap spells it, and learned when done.
      keys_.pop_back();
      spelling_ = true;
      spelled_ = shown;
      return Spell(pad, t, key, now);
    }
    candidates_ = std::move(c);
    index_ = 0;
    Show(t);
  }

  void Hold(Keypad& pad, InputTarget& t, char key) override {
    if (key == '0' || key == '#') {
      // The press already typed a space. A hold takes it back, and for '0' types the digit
      // instead.
      if (last_ == key) {
        t.Backspace();
        if (key == '0') {
          t.Compose(u"0");
          t.EndComposition();
        }
      }
      last_ = 0;
      return;
    }
    if (composing()) {
      // The press before the hold already added its letter, so that is undone before the rest is
      // committed. Holding 6 after 46 commits the word for 46 and then types "6".
      Back(pad, t);
      Commit(pad, t);
    }
    t.Compose(std::u16string(1, static_cast<char16_t>(key)));
    t.EndComposition();
  }

  bool Back(Keypad& pad, InputTarget& t) override {
    last_ = 0;
    if (!composing()) return false;
    keys_.pop_back();
    if (spelling_) {
      spelled_.pop_back();
      // The next press then starts a new letter even if it is the same key within the time-out.
      // Spelling stays on until the word ends, even if the shorter sequence has candidates.
      spellKey_ = 0;
      if (keys_.empty()) return Clear(t, true);
      t.Compose(Shape(spelled_));
      return true;
    }
    if (keys_.empty() || punctuation_) return Clear(t, true);
    candidates_ = DevicePredictor().lookup(keys_);
    index_ = 0;
    if (candidates_.empty()) return Clear(t, true);
    Show(t);
    return true;
  }

  void Commit(Keypad&, InputTarget& t) override {
    if (!composing()) return;
    if (!punctuation_) {
      std::u16string word = spelling_ ? spelled_ : Current();
      // Must run before Clear() wipes keys_. The word goes in without its display capitals, which
      // only Shape() adds.
      if (word.size() == keys_.size()) DevicePredictor().chosen(keys_, word);
    }
    Clear(t, false);
  }

 private:
  bool composing() const { return !keys_.empty(); }

  std::u16string Current() const {
    if (spelling_) return spelled_;
    return index_ < candidates_.size() ? candidates_[index_] : std::u16string();
  }

  // The word's case is fixed when it starts: a capital first letter, or all capitals.
  void Begin(Keypad& pad, InputTarget& t) {
    // Read before shapeLetter(), which can change the case state by using up a pending Shift. The
    // letter 'a' is only a probe for whether a capital is due.
    allCaps_ = pad.caseState() == CaseState::kCaps;
    firstUpper_ = pad.shapeLetter(u'a', t.CapitalHere()) == u'A';
  }

  std::u16string Shape(std::u16string w) const {
    for (size_t i = 0; i < w.size(); ++i) {
      bool up = allCaps_ || (i == 0 && firstUpper_);
      if (up && w[i] >= u'a' && w[i] <= u'z') w[i] = static_cast<char16_t>(w[i] - 0x20);
    }
    return w;
  }

  void Show(InputTarget& t) { t.Compose(Shape(Current())); }

  void Spell(Keypad& pad, InputTarget& t, char key, uint32_t now) {
    const char16_t* letters = MultiTapLetters(key);
    size_t n = std::char_traits<char16_t>::length(letters) - 1;  // letters only, no digit
    // The signed difference survives the wrap of the 32-bit clock: a press at 0xFFFFFFF0 with a
    // 1000 ms time-out is due at 0x3D8, and a press at 0x10 still counts as in time. Such a repeat
    // replaces the last letter and leaves keys_ alone.
    if (key == spellKey_ && static_cast<int32_t>(now - spellDue_) < 0 && !spelled_.empty()) {
      spellIndex_ = (spellIndex_ + 1) % n;
      spelled_.back() = letters[spellIndex_];
    } else {
      spellIndex_ = 0;
      spelled_ += letters[0];
      keys_ += key;
    }
    spellKey_ = key;
    spellDue_ = now + pad.settings().timeoutMs;
    t.Compose(Shape(spelled_));
  }

  bool Clear(InputTarget& t, bool remove) {
    // Emptying the composition before ending it leaves no text behind; without `remove` the shown
    // text stays as typed. The result is always true so that Back() can return it directly.
    if (remove) t.Compose(std::u16string());
    t.EndComposition();
    keys_.clear();
    candidates_.clear();
    spelled_.clear();
    index_ = 0;
    spelling_ = punctuation_ = false;
    spellKey_ = 0;
    return true;
  }

  std::string keys_;                       // the keys of the word being composed
  std::vector<std::u16string> candidates_;
  size_t index_ = 0;
  bool punctuation_ = false;
  bool spelling_ = false;  // no word for the keys: spelled letter by letter
  std::u16string spelled_;
  char spellKey_ = 0;
  size_t spellIndex_ = 0;
  uint32_t spellDue_ = 0;
  bool allCaps_ = false, firstUpper_ = false;
  char last_ = 0;  // '0' or '#' whose space a hold may take back
};

}  // namespace

std::unique_ptr<InputMethod> NewPredictive() { return std::make_unique<Predictive>(); }

}  // namespace gwes
