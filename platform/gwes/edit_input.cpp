// The Keypad: the mode, the case state, and the rules every method shares (a held '#' changes the
// mode, a held key gives its digit, the time-out commits). The letters of the keys follow ITU E.161.
#include "edit_input.h"

#include <cstdint>

#include "winuser.h"

namespace gwes {

namespace {


const char16_t* const kKeyLetters[10] = {
    u" 0", u".,?!'\"-()@/:_1", u"abc2", u"def3", u"ghi4", u"jkl5", u"mno6", u"pqrs7", u"tuv8", u"wxyz9",
};

}  // namespace

// Letters change case by the device's one case table, so a typed é or ω is raised like a keypad letter.
// The table's calls take one character in the low word of the pointer and give it back mapped.
char16_t CapitalOf(char16_t c) {
  return static_cast<char16_t>(reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(c)))));
}
char16_t SmallOf(char16_t c) {
  return static_cast<char16_t>(reinterpret_cast<uintptr_t>(CharLowerW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(c)))));
}

const char16_t* MultiTapLetters(char key) {
  if (key < '0' || key > '9') return u"";
  return kKeyLetters[key - '0'];
}

char KeyOfLetter(char16_t c) {
  c = SmallOf(c);
  if (c < u'a' || c > u'z') return 0;
  for (char k = '2'; k <= '9'; ++k)
    for (const char16_t* p = kKeyLetters[k - '0']; *p; ++p)
      if (*p == c) return k;
  return 0;
}

Keypad::Keypad(KeypadSettings settings)
    : settings_(settings), spell_(NewMultiTap()), predict_(NewPredictive()), numbers_(NewNumbers()) {}

Keypad::~Keypad() = default;

InputMode Keypad::activeMode() const {
  if (mode_ == InputMode::kText) return settings_.textIsPredictive ? InputMode::kAmbiguous : InputMode::kSpell;
  return mode_;
}

InputMethod& Keypad::method() const {
  switch (activeMode()) {
    case InputMode::kAmbiguous: return *predict_;
    case InputMode::kNumbers: return *numbers_;
    default: return *spell_;
  }
}

void Keypad::setMode(InputTarget& t, InputMode mode) {
  commit(t);
  mode_ = mode;
}

void Keypad::nextMode(InputTarget& t) {
  switch (activeMode()) {
    case InputMode::kSpell: return setMode(t, InputMode::kAmbiguous);
    case InputMode::kAmbiguous: return setMode(t, InputMode::kNumbers);
    default: return setMode(t, InputMode::kSpell);
  }
}

void Keypad::nextCaseState() {
  case_ = static_cast<CaseState>((static_cast<int>(case_) + 1) % 3);
}

bool Keypad::nextIsCapital(bool capitalHere) const {
  return case_ != CaseState::kLower || capitalHere;
}

char16_t Keypad::shapeLetter(char16_t c, bool capitalHere) {
  char16_t capital = CapitalOf(c);
  bool letter = capital != c;  // a small letter: only those take the case state
  if (!letter) return c;
  bool upper = nextIsCapital(capitalHere);
  if (case_ == CaseState::kShift) case_ = CaseState::kLower;
  return upper ? capital : c;
}

void Keypad::key(InputTarget& t, char k, bool repeat, uint32_t now) {
  if (!repeat) {
    held_ = 0;
    tick(t, now);
    method().Press(*this, t, k, now);
    return;
  }
  // Auto-repeat: the first one makes it a hold; the rest of the hold does nothing more.
  if (held_ == k) return;
  held_ = k;
  if (k == '*') return;
  method().Hold(*this, t, k);
  if (k == '#') nextMode(t);
}

bool Keypad::back(InputTarget& t) { return method().Back(*this, t); }

void Keypad::tick(InputTarget& t, uint32_t now) {
  uint32_t due = method().DueAt();
  // The clock is unsigned milliseconds that wrap; the difference decides.
  if (due != 0 && static_cast<int32_t>(now - due) >= 0) method().Commit(*this, t);
}

void Keypad::commit(InputTarget& t) { method().Commit(*this, t); }

uint32_t Keypad::dueAt() const { return method().DueAt(); }

std::u16string Keypad::indicator(bool capitalHere) const {
  switch (activeMode()) {
    case InputMode::kNumbers: return u"123";
    case InputMode::kAmbiguous: return u"T9";
    default: break;
  }
  if (case_ == CaseState::kCaps) return u"ABC";
  return nextIsCapital(capitalHere) ? u"Abc" : u"abc";
}

}  // namespace gwes
