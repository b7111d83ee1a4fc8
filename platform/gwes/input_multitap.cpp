// Multi-tap: each press of a key shows its next letter as the pending letter; another key, the
// time-out or a caret move commits it. '#' types a space, '*' steps the case state.
#include "edit_input.h"

namespace gwes {

namespace {

class MultiTap : public InputMethod {
 public:
  void Press(Keypad& pad, InputTarget& t, char key, uint32_t now) override {
    if (key == '*') {
      Commit(pad, t);
      pad.nextCaseState();
      return;
    }
    const char16_t* letters = key == '#'                               ? u" "
                              : key == '1' && !pad.symbols().empty() ? pad.symbols().c_str()
                                                                     : MultiTapLetters(key);
    if (!*letters) return;
    bool again = key == key_ && key != '#' && t.CompositionLength() > 0;
    if (again) {
      size_t n = std::char_traits<char16_t>::length(letters);
      index_ = (index_ + 1) % n;
    } else {
      Commit(pad, t);
      key_ = key;
      index_ = 0;
      CaseState before = pad.caseState();
      char16_t first = pad.shapeLetter(letters[0], t.CapitalHere());
      upper_ = first != letters[0];
      usedShift_ = before == CaseState::kShift && pad.caseState() != CaseState::kShift;
    }
    char16_t c = letters[index_];
    if (upper_ && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
    t.Compose(std::u16string(1, c));
    due_ = now + pad.settings().timeoutMs;
    if (due_ == 0) due_ = 1;  // 0 means nothing is pending
  }

  void Hold(Keypad& pad, InputTarget& t, char key) override {
    if (key != key_ || t.CompositionLength() == 0) return;
    t.Compose(key == '#' ? std::u16string() : std::u16string(1, static_cast<char16_t>(key)));
    if (usedShift_) pad.setCaseState(CaseState::kShift);  // a digit uses up no capital
    Clear(t);
  }

  bool Back(Keypad& pad, InputTarget& t) override {
    if (key_ == 0 || t.CompositionLength() == 0) return false;
    t.Compose(std::u16string());
    if (usedShift_) pad.setCaseState(CaseState::kShift);
    Clear(t);
    return true;
  }

  void Commit(Keypad&, InputTarget& t) override {
    if (key_ != 0) Clear(t);
  }

  uint32_t DueAt() const override { return key_ ? due_ : 0; }

 private:
  void Clear(InputTarget& t) {
    t.EndComposition();
    key_ = 0;
    index_ = 0;
    due_ = 0;
    upper_ = usedShift_ = false;
  }

  char key_ = 0;  // the key of the pending letter; 0 when none
  size_t index_ = 0;
  uint32_t due_ = 0;
  bool upper_ = false;
  bool usedShift_ = false;
};

}  // namespace

std::unique_ptr<InputMethod> NewMultiTap() { return std::make_unique<MultiTap>(); }

}  // namespace gwes
