// The keypad's input methods on a plain string, with the clock in the test's hands: multi-tap,
// numbers and predictive input as tables of key sequences and the text they make.
#include <sstream>
#include <string>

#include "edit_input.h"
#include "input_predict.h"
#include "qtest.h"
#include "windows.h"

namespace {

using gwes::CaseState;
using gwes::InputMode;
using gwes::Keypad;

// The text, with the caret at its end and the composition its last units.
class StringTarget : public gwes::InputTarget {
 public:
  void Compose(const std::u16string& t) override {
    text.resize(text.size() - composing);
    text += t;
    composing = t.size();
  }
  void EndComposition() override { composing = 0; }
  size_t CompositionLength() const override { return composing; }
  void Backspace() override {
    composing = 0;
    if (!text.empty()) text.pop_back();
  }
  bool CapitalHere() const override { return capitalAtStart && text.size() - composing == 0; }

  std::u16string text;
  size_t composing = 0;
  bool capitalAtStart = false;
};

// Keys: '0'–'9', '*', '#' pressed; H<key> pressed and held (one auto-repeat); B the Back key; +N the
// clock moves on N ms (and what falls due, falls due). Pressing takes no time of its own.
std::string Keys(Keypad& pad, StringTarget& t, const std::string& keys, uint32_t& now) {
  std::istringstream in(keys);
  std::string k;
  while (in >> k) {
    if (k[0] == '+') {
      now += static_cast<uint32_t>(std::stoul(k.substr(1)));
      pad.tick(t, now);
    } else if (k == "B") {
      if (!pad.back(t)) t.Backspace();
    } else if (k[0] == 'H') {
      pad.key(t, k[1], false, now);
      pad.key(t, k[1], true, now);
      pad.key(t, k[1], true, now);  // further repeats of the same hold do nothing more
    } else {
      pad.key(t, k[0], false, now);
    }
  }
  return std::string(t.text.begin(), t.text.end());
}

struct Row {
  const char* keys;
  const char* text;
};

void RunRows(InputMode mode, const Row* rows, size_t n, bool capitalAtStart = false) {
  for (size_t i = 0; i < n; ++i) {
    Keypad pad;
    StringTarget t;
    t.capitalAtStart = capitalAtStart;
    pad.setMode(t, mode);
    uint32_t now = 5000;
    EXPECT_EQ(Keys(pad, t, rows[i].keys, now), rows[i].text) << "keys " << rows[i].keys;
  }
}

class KeypadTest : public qtest::DeviceTest {
 protected:
  void TearDown() override { gwes::RestartDevicePredictor(); }
};

TEST_F(KeypadTest, MultiTapTable) {
  static const Row rows[] = {
      {"4 4 3 3", "he"},              // another key commits at once
      {"4 4 +1000 4 4 4", "hi"},      // the same key again after the time-out starts a new letter
      {"4 4 4 +1000 4 4 4", "ii"},
      {"4 4 4 4 4 4", "h"},           // g h i 4, then round again
      {"4 +999 4", "h"},              // the time-out's edge: one millisecond before it cycles
      {"4 +1000 4", "gg"},            // at it, the letter was committed
      {"7 7 7 7", "s"},
      {"7 7 7 7 7", "7"},
      {"9 9 9 9 9 9", "w"},
      {"1", "."},
      {"1 1 1 1", "!"},
      {"0", " "},
      {"0 0", "0"},                   // space, pressed twice within the time-out: 0
      {"0 +1000 0", "  "},
      {"# 2", " a"},
      {"# #", "  "},
      {"H5", "5"},                    // holding a key gives its digit
      {"2 2 H3", "b3"},
      {"H0", "0"},
      {"H1", "1"},
      {"4 4 B", ""},                  // Back takes the pending letter
      {"2 +1000 3 B", "a"},
      {"2 +1000 B", ""},              // or, with none pending, the character before the caret
      {"* 4 4 3 3", "He"},            // Abc: the next letter only
      {"* * 4 4 3 3", "HE"},          // ABC
      {"* * * 4 4", "h"},             // and round to abc
      {"* H4 4", "4G"},               // a held digit uses up no capital
  };
  RunRows(InputMode::kSpell, rows, std::size(rows));
}

TEST_F(KeypadTest, CapitalAtTheFirstWord) {
  static const Row rows[] = {
      {"4 4 3 3", "He"},
      {"* 4 4 3 3", "He"},
      {"* * 4 4", "H"},
      {"H4 4", "4g"},
  };
  RunRows(InputMode::kSpell, rows, std::size(rows), true);
}

TEST_F(KeypadTest, NumbersTable) {
  static const Row rows[] = {
      {"1 2 3 0", "1230"}, {"* #", "*#"}, {"H7", "7"}, {"4 B", ""}, {"2 2 2", "222"},
  };
  RunRows(InputMode::kNumbers, rows, std::size(rows));
}

TEST_F(KeypadTest, HoldingHashStepsTheMode) {
  Keypad pad;
  StringTarget t;
  uint32_t now = 100;
  struct Step {
    InputMode mode;
    InputMode next;
  } steps[] = {{InputMode::kSpell, InputMode::kAmbiguous},
               {InputMode::kAmbiguous, InputMode::kNumbers},
               {InputMode::kNumbers, InputMode::kSpell}};
  for (const Step& s : steps) {
    pad.setMode(t, s.mode);
    t.text = u"ab";
    EXPECT_EQ(Keys(pad, t, "H#", now), "ab") << "the press's space or # is taken back";
    EXPECT_EQ(pad.activeMode(), s.next);
  }
  // The text mode is the device's choice between multi-tap and predictive.
  pad.setMode(t, InputMode::kText);
  EXPECT_EQ(pad.activeMode(), InputMode::kSpell);
  pad.setSettings(gwes::KeypadSettings{1000, true});
  EXPECT_EQ(pad.activeMode(), InputMode::kAmbiguous);
  EXPECT_EQ(pad.mode(), InputMode::kText);
}

TEST_F(KeypadTest, Indicator) {
  Keypad pad;
  StringTarget t;
  struct Row {
    InputMode mode;
    CaseState c;
    bool capitalHere;
    const char16_t* shown;
  } rows[] = {
      {InputMode::kSpell, CaseState::kLower, false, u"abc"}, {InputMode::kSpell, CaseState::kShift, false, u"Abc"},
      {InputMode::kSpell, CaseState::kCaps, false, u"ABC"},  {InputMode::kSpell, CaseState::kLower, true, u"Abc"},
      {InputMode::kAmbiguous, CaseState::kLower, false, u"T9"}, {InputMode::kNumbers, CaseState::kCaps, false, u"123"},
  };
  for (const Row& r : rows) {
    pad.setMode(t, r.mode);
    pad.setCaseState(r.c);
    EXPECT_EQ(pad.indicator(r.capitalHere), r.shown);
  }
}

TEST_F(KeypadTest, PredictiveTable) {
  static const Row rows[] = {
      {"4 3 5 5 6", "hello"},
      {"4 3 5 5 6 0", "hello "},
      {"8 4 3", "the"},
      {"8 4 3 *", "tie"},                 // the next candidate
      {"8 4 3 B B B", ""},                // Back takes the last key
      {"8 4 3 0 B", "the"},               // with no word composed, the character before the caret
      {"8 4 3 1", "the."},
      {"8 4 3 1 *", "the,"},              // punctuation cycles with * like a word
      {"* 8 4 3", "The"},
      {"* * 8 4 3", "THE"},
      {"8 4 3 # 8 4 3", "the the"},
      {"8 4 3 H3", "the3"},               // a held key: its digit, the word before it kept
      {"8 4 3 H0", "the0"},
      {"*", ""},                          // with nothing composed, * steps the case state
      {"* 8 4 3 0 8 4 3", "The the"},
  };
  RunRows(InputMode::kAmbiguous, rows, std::size(rows));
}

TEST_F(KeypadTest, PredictiveRanksExactWordsFirstAndByTier) {
  gwes::Predictor& p = gwes::DevicePredictor();
  std::vector<std::u16string> c = p.lookup("4663");
  ASSERT_GE(c.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(c[i].size(), 4u);
  // Tier 10 words ("gone", "good", "home") rank above rarer ones ("hoof").
  auto at = [&](const char16_t* w) { return std::find(c.begin(), c.end(), w) - c.begin(); };
  EXPECT_LT(at(u"good"), at(u"hoof"));
  EXPECT_LT(at(u"home"), at(u"hoof"));
  // With no word of that length, the beginnings of longer ones.
  std::vector<std::u16string> stems = p.lookup("43556");
  EXPECT_EQ(stems.front(), u"hello");
  std::vector<std::u16string> part = p.lookup("4355");
  EXPECT_NE(std::find(part.begin(), part.end(), u"hell"), part.end());
  EXPECT_TRUE(p.lookup("595").empty());
  // Back looks the shorter sequence up again.
  Keypad pad;
  StringTarget t;
  pad.setMode(t, InputMode::kAmbiguous);
  uint32_t now = 0;
  std::u16string two = p.lookup("84").at(0);
  EXPECT_EQ(Keys(pad, t, "8 4 3 B", now), std::string(two.begin(), two.end()));
}

TEST_F(KeypadTest, PickedAndSpelledWordsAreLearnedAcrossARestart) {
  uint32_t now = 1000;
  std::vector<std::u16string> before = gwes::DevicePredictor().lookup("843");
  ASSERT_GE(before.size(), 2u);
  {
    Keypad pad;
    StringTarget t;
    pad.setMode(t, InputMode::kAmbiguous);
    EXPECT_EQ(Keys(pad, t, "8 4 3 * 0", now), std::string(before[1].begin(), before[1].end()) + " ");
  }
  std::u16string stem = gwes::DevicePredictor().lookup("59").at(0);
  ASSERT_TRUE(gwes::DevicePredictor().lookup("595").empty());
  {
    // No word for 595: from there the keys spell as multi-tap does (5 5: k), and the word is learned.
    Keypad pad;
    StringTarget t;
    pad.setMode(t, InputMode::kAmbiguous);
    EXPECT_EQ(Keys(pad, t, "5 9 5 5 +1000 5 #", now), std::string(stem.begin(), stem.end()) + "kj ");
  }
  gwes::RestartDevicePredictor();
  EXPECT_EQ(gwes::DevicePredictor().lookup("843").front(), before[1]);
  std::vector<std::u16string> learned = gwes::DevicePredictor().lookup("5955");
  ASSERT_FALSE(learned.empty());
  EXPECT_EQ(learned.front(), stem + u"kj");
}

TEST_F(KeypadTest, DamagedLearnedWordsAreSkipped) {
  HANDLE h = CreateFileW(TEXT("\\Application Data\\Keypad Words.txt"), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const char bytes[] = "843\ttie\nxx\tyy\n84\tthe\n\xff\xfe\n8\tt";
  DWORD put = 0;
  WriteFile(h, bytes, sizeof bytes - 1, &put, nullptr);
  CloseHandle(h);
  gwes::RestartDevicePredictor();
  EXPECT_EQ(gwes::DevicePredictor().lookup("843").front(), u"tie");
  EXPECT_EQ(gwes::DevicePredictor().lookup("8").front(), u"t");
}

}  // namespace
