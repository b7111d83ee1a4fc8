// The keypad's text input for the edit control: one input method per mode behind one interface, and
// the Keypad that holds the mode, the case state and the hold and time-out rules they share. No
// windows: the control hands keys over with their times and implements InputTarget over its model, so
// the methods are tested on a plain string.
//
// Sections:
//   InputTarget     what a method may do to the text
//   InputMethod     multi-tap (input_multitap.cpp), predictive (input_predict.cpp), numbers
//                   (input_numbers.cpp)
//   Keypad          mode, case state, hold of # and digits, time-out
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace gwes {

// Input modes as EM_SETINPUTMODE takes them.
enum class InputMode : int { kSpell = 0, kAmbiguous = 1, kNumbers = 2, kText = 3 };

// The case state the star key steps through: abc, Abc (the next letter only), ABC.
enum class CaseState : int { kLower = 0, kShift = 1, kCaps = 2 };

// ---- InputTarget ----
// The composition is the text a method still works on (the pending letter of multi-tap, the word of
// predictive input); it lies just before the caret and the control shows it underlined.
class InputTarget {
 public:
  virtual ~InputTarget() = default;
  // Replaces the composition (or, with none, the selection) with text, which becomes the composition.
  virtual void Compose(const std::u16string& text) = 0;
  // The composition stays in the text as it is.
  virtual void EndComposition() = 0;
  virtual size_t CompositionLength() const = 0;
  // Deletes the selection or the character before the caret, as Backspace does.
  virtual void Backspace() = 0;
  // CAPEDIT's automatic capital applies to a letter typed at the caret (or at the composition's start).
  virtual bool CapitalHere() const = 0;
};

// ---- InputMethod ----
// Keys are '0'–'9', '*' and '#'. Times are milliseconds on the run's clock.
class Keypad;
class InputMethod {
 public:
  virtual ~InputMethod() = default;
  virtual void Press(Keypad& pad, InputTarget& t, char key, uint32_t now) = 0;
  // The key was held past the first auto-repeat: what the press did is replaced by the key's digit
  // (for '#', taken back; the Keypad then changes the mode).
  virtual void Hold(Keypad& pad, InputTarget& t, char key) = 0;
  // Back: false when the method has nothing of its own to take back (the control deletes a character).
  virtual bool Back(Keypad& pad, InputTarget& t) = 0;
  // Ends the composition: another key, a caret move, the time-out, the focus leaving.
  virtual void Commit(Keypad& pad, InputTarget& t) = 0;
  // The time-out is due at this time while something is pending; 0 when nothing is.
  virtual uint32_t DueAt() const { return 0; }
};

std::unique_ptr<InputMethod> NewMultiTap();
std::unique_ptr<InputMethod> NewPredictive();
std::unique_ptr<InputMethod> NewNumbers();

// A character in capitals / small letters, by the device's one case table (CharUpperW, CharLowerW).
char16_t CapitalOf(char16_t c);
char16_t SmallOf(char16_t c);

// The letters multi-tap cycles through on a key ('0'–'9'), in order; the digit is the last.
const char16_t* MultiTapLetters(char key);
// The key a letter is on (a–z, either case), or 0.
char KeyOfLetter(char16_t c);

// ---- Keypad ----
struct KeypadSettings {
  uint32_t timeoutMs = 1000;       // multi-tap's time-out
  bool textIsPredictive = false;   // what the text mode (3) means on this device
};

class Keypad {
 public:
  explicit Keypad(KeypadSettings settings = {});
  ~Keypad();

  // The mode as set (kText stays kText); the mode in effect resolves kText.
  InputMode mode() const { return mode_; }
  InputMode activeMode() const;
  void setMode(InputTarget& t, InputMode mode);
  // The next mode of a held '#': multi-tap, predictive, numbers, multi-tap.
  void nextMode(InputTarget& t);

  CaseState caseState() const { return case_; }
  void setCaseState(CaseState c) { case_ = c; }
  void nextCaseState();
  // A letter as the case state (and CAPEDIT's capital) shapes it; a letter typed in the Abc state
  // uses it up.
  char16_t shapeLetter(char16_t c, bool capitalHere);
  // Whether the next letter will be a capital (for the indicator).
  bool nextIsCapital(bool capitalHere) const;

  // EM_SETSYMBOLS: what the 1 key cycles through in multi-tap; empty for the standard symbols.
  const std::u16string& symbols() const { return symbols_; }
  void setSymbols(std::u16string symbols) { symbols_ = std::move(symbols); }

  const KeypadSettings& settings() const { return settings_; }
  void setSettings(const KeypadSettings& s) { settings_ = s; }

  // A key press (auto-repeat false) or an auto-repeat of the key (true) at the given time.
  void key(InputTarget& t, char key, bool repeat, uint32_t now);
  bool back(InputTarget& t);
  // The time: a pending composition whose time-out has passed is committed.
  void tick(InputTarget& t, uint32_t now);
  void commit(InputTarget& t);
  uint32_t dueAt() const;

  // The indicator the title bar shows: "abc", "Abc", "ABC", "T9" or "123".
  std::u16string indicator(bool capitalHere) const;

 private:
  InputMethod& method() const;
  KeypadSettings settings_;
  InputMode mode_ = InputMode::kSpell;
  CaseState case_ = CaseState::kLower;
  std::unique_ptr<InputMethod> spell_, predict_, numbers_;
  char held_ = 0;  // the key whose hold was already acted on, until it is pressed afresh
  std::u16string symbols_;
};

}  // namespace gwes
