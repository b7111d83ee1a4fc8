// Headless scripts: parsing (good and bad lines with their numbers), key names, the transcript's
// quoting of texts.
#include <gtest/gtest.h>

#include "screen.h"

using namespace gwes::screen;

// Feeds script text to ParseScript, single names to ParseKeyName and UTF-16 strings to
// qrt::TranscriptQuote, then compares what comes back with literal expectations. The tests use no
// fixture and share no state, so they run in any order. A good script yields one Step per
// instruction with its source line; a bad one yields a message and leaves the caller's steps as
// they were.
TEST(ScriptParse, GoodScriptsGiveTheirSteps) {
  std::vector<Step> steps;
  std::string error;
  const char* script =
      "# a comment\n"
      "\n"
      "key soft1\n"
      "key down 3\r\n"
      "  hold 5 1200\n"
      "type Hello,  world\n"
      "wait 1000\n"
      "answer YES\n"
      "shot out/a.png\n"
      "dump\n"
      "launch \"C:\\\\x \\\"y\\\"\" plain --flag\n"
      "   # indented comment\n"
      "key ctrl+shift+right";
  ASSERT_TRUE(ParseScript(script, &steps, &error)) << error;
  // Thirteen lines give ten steps: the two comment lines and the blank one yield none. The check
  // must stop the test, since the lines below index up to steps[9].
  ASSERT_EQ(steps.size(), 10u);
  EXPECT_EQ(steps[0].kind, Step::Kind::Key);
  EXPECT_EQ(steps[0].line, 3);
  EXPECT_EQ(steps[0].key.vk, VK_TSOFT1);
  EXPECT_EQ(steps[0].count, 1);
  // This line ends in "\r\n"; the carriage return must be dropped before the count is read.
  EXPECT_EQ(steps[1].count, 3);
  EXPECT_TRUE(steps[1].key.rocker);
  EXPECT_EQ(steps[2].kind, Step::Kind::Hold);
  EXPECT_EQ(steps[2].key.vk, '5');
  EXPECT_EQ(steps[2].ms, 1200u);
  EXPECT_EQ(steps[3].text, u"Hello,  world");  // the rest of the line, inner spaces kept
  EXPECT_EQ(steps[4].ms, 1000u);
  EXPECT_EQ(steps[5].answer, IDYES);
  EXPECT_EQ(steps[6].file, "out/a.png");
  EXPECT_EQ(steps[7].kind, Step::Kind::Dump);
  // Inside quotes a backslash escapes a backslash or a quote. Once C++ has read the literal, the
  // script holds "C:\\x \"y\"", which becomes the single argument C:\x "y", its space kept.
  EXPECT_EQ(steps[8].args, (std::vector<std::string>{"C:\\x \"y\"", "plain", "--flag"}));
  // The last line has no newline and still counts.
  EXPECT_EQ(steps[9].line, 13);
  EXPECT_TRUE(steps[9].key.ctrl);
  EXPECT_TRUE(steps[9].key.shift);
  EXPECT_EQ(steps[9].key.vk, VK_RIGHT);
}

TEST(ScriptParse, BadLinesAreReportedWithTheirNumber) {
  struct Row {
    // Step words and button names are case-sensitive: "Key" and "yes" fail. Numbers take neither a
    // sign nor a unit, and a count of 0 is refused.
    const char* script;
    const char* error;
  } rows[] = {
      {"key soft1\nfrob 3\n", "line 2: unknown step \"frob\""},
      {"# c\n\nkey soft3\n", "line 3: unknown key name \"soft3\""},
      {"key shift+\n", "line 1: unknown key name \"shift+\""},
      {"key\n", "line 1: key needs a key name"},
      {"key 5 0\n", "line 1: bad count \"0\""},
      {"key 5 2 3\n", "line 1: key takes a key name and a count"},
      {"hold up\n", "line 1: hold takes a key name and milliseconds"},
      {"wait -5\n", "line 1: bad milliseconds \"-5\""},
      {"wait 10ms\n", "line 1: bad milliseconds \"10ms\""},
      {"wait\n", "line 1: wait takes milliseconds"},
      {"answer MAYBE\n", "line 1: unknown button \"MAYBE\""},
      {"answer yes\n", "line 1: unknown button \"yes\""},
      {"shot\n", "line 1: shot takes one file name"},
      {"dump now\n", "line 1: dump takes nothing"},
      {"type\n", "line 1: type needs text"},
      {"launch \"open\n", "line 1: unterminated quoted argument"},
      {"launch \"a\"b\n", "line 1: text right after a quoted argument"},
      {"Key soft1\n", "line 1: unknown step \"Key\""},
  };
  for (const Row& r : rows) {
    // One step is put in beforehand, so that clearing the vector or appending to it before the
    // failure would change the size.
    std::vector<Step> steps{Step{}};
    std::string error;
    EXPECT_FALSE(ParseScript(r.script, &steps, &error)) << r.script;
    EXPECT_EQ(error, r.error) << r.script;
    EXPECT_EQ(steps.size(), 1u) << "a bad script leaves the steps alone: " << r.script;
  }
}

TEST(ScriptParse, KeyNames) {
  struct Row {
    const char* name;
    BYTE vk;
    // rocker tells apart names that share a key code: "action" and "enter" both give VK_RETURN,
    // "up" and "arrow-up" both give VK_UP.
    bool rocker, shift, ctrl;
  } rows[] = {
      {"soft1", 0x70, false, false, false},      {"soft2", 0x71, false, false, false},
      {"back", 0x1B, false, false, false},       {"action", VK_RETURN, true, false, false},
      {"up", VK_UP, true, false, false},         {"left", VK_LEFT, true, false, false},
      {"arrow-up", VK_UP, false, false, false},  {"arrow-right", VK_RIGHT, false, false, false},
      {"0", '0', false, false, false},           {"9", '9', false, false, false},
      {"star", VK_TSTAR, false, false, false},   {"hash", VK_TPOUND, false, false, false},
      {"enter", VK_RETURN, false, false, false}, {"backspace", VK_BACK, false, false, false},
      {"delete", VK_DELETE, false, false, false}, {"home", VK_HOME, false, false, false},
      {"end", VK_END, false, false, false},      {"pageup", VK_PRIOR, false, false, false},
      {"pagedown", VK_NEXT, false, false, false}, {"tab", VK_TAB, false, false, false},
      {"ctrl+c", 'C', false, false, true},       {"shift+right", VK_RIGHT, true, true, false},
  };
  for (const Row& r : rows) {
    // A fresh stroke for each row keeps a flag set by one name from showing up in the next.
    KeyStroke k;
    ASSERT_TRUE(ParseKeyName(r.name, &k)) << r.name;
    EXPECT_EQ(k.vk, r.vk) << r.name;
    EXPECT_EQ(k.rocker, r.rocker) << r.name;
    EXPECT_EQ(k.shift, r.shift) << r.name;
    EXPECT_EQ(k.ctrl, r.ctrl) << r.name;
  }
  // A digit name is one character, so "10" fails; a modifier needs a key after it, and alt is not
  // a modifier here.
  for (const char* bad : {"", "10", "F1", "Soft1", "ctrl+", "alt+c", "space", "arrow-middle"}) {
    KeyStroke k;
    EXPECT_FALSE(ParseKeyName(bad, &k)) << bad;
  }
}

TEST(TranscriptQuote, EscapesAndTheCut) {
  struct Row {
    // A counted string: the row with an embedded null passes its length, 3, or the text would end
    // after "x".
    std::u16string text;
    // The quoted form is UTF-8, so the surrogate pair of U+1F600 must be joined into one four-byte
    // sequence.
    std::string quoted;
  } rows[] = {
      {u"", "\"\""},
      {u"plain text", "\"plain text\""},
      {u"a\\b \"c\"", "\"a\\\\b \\\"c\\\"\""},
      {u"r\rn\nt\t", "\"r\\rn\\nt\\t\""},
      {std::u16string(u"x\0y", 3), "\"x\\u{0000}y\""},
      {u"\x1b\x7f\x85", "\"\\u{001B}\\u{007F}\\u{0085}\""},
      {u"caf\u00e9 \u2014 \U0001F600", "\"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80\""},
  };
  for (const Row& r : rows) EXPECT_EQ(qrt::TranscriptQuote(r.text), r.quoted);

  // 4096 units is the longest text that is quoted whole.
  std::u16string exact(4096, u'a');
  EXPECT_EQ(qrt::TranscriptQuote(exact), "\"" + std::string(4096, 'a') + "\"");
  // Four units too many: "\nbcd" is dropped, and the mark, inside the closing quote, gives the
  // full length, 4096 + 4 = 4100.
  std::u16string longer = exact + u"\nbcd";
  EXPECT_EQ(qrt::TranscriptQuote(longer), "\"" + std::string(4096, 'a') + "\xe2\x80\xa6(4100 units)\"");
  // The cut counts units of the text, not of its escapes.
  std::u16string lines(5000, u'\n');
  std::string expect = "\"";
  // Each unit kept takes two characters here, so the escapes run to 8192 characters before the
  // mark.
  for (int i = 0; i < 4096; ++i) expect += "\\n";
  EXPECT_EQ(qrt::TranscriptQuote(lines), expect + "\xe2\x80\xa6(5000 units)\"");
}
