// Numbers: every key types itself ('0'–'9', '*', '#'); only a held '#' does more (the Keypad changes
// the mode after this takes the '#' back).
#include "edit_input.h"

namespace gwes {

namespace {

class Numbers : public InputMethod {
 public:
  void Press(Keypad&, InputTarget& t, char key, uint32_t) override {
    t.Compose(std::u16string(1, static_cast<char16_t>(key)));
    t.EndComposition();
    last_ = key;
  }
  void Hold(Keypad&, InputTarget& t, char key) override {
    if (key == '#' && last_ == '#') t.Backspace();
    last_ = 0;
  }
  bool Back(Keypad&, InputTarget&) override {
    last_ = 0;
    return false;
  }
  void Commit(Keypad&, InputTarget&) override { last_ = 0; }

 private:
  char last_ = 0;  // the key the last press typed, while a hold may still take it back
};

}  // namespace

std::unique_ptr<InputMethod> NewNumbers() { return std::make_unique<Numbers>(); }

}  // namespace gwes
