// Headless scripts: the steps, one a line, parsed whole before anything runs so that a bad line is
// reported with its number and nothing of the run has happened yet.
#include <cctype>
#include <cstdlib>

#include "screen.h"

namespace gwes::screen {
namespace {

// Turns script text into Step records. ParseScript cuts the text into lines, takes the first word
// of each as the verb and fills one Step from the rest. Words splits plain arguments, LaunchArgs
// handles quoting, ParseNumber bounds the numbers, and ParseKeyName turns a key name with its
// modifiers into a KeyStroke. Helpers that can fail return false, and ParseScript puts the line
// number in front of the reason. The caller's step list is replaced only after the last line has
// parsed.
struct NamedKey {
  const char* name;
  BYTE vk;
  // Separates names that share a virtual key: "up" and "arrow-up" both give VK_UP, but only "up"
  // sets this.
  bool rocker;
};

constexpr NamedKey kKeys[] = {
    {"soft1", VK_TSOFT1, false},      {"soft2", VK_TSOFT2, false},      {"back", VK_TBACK, false},
    {"action", VK_TACTION, true},     {"up", VK_UP, true},              {"down", VK_DOWN, true},
    {"left", VK_LEFT, true},          {"right", VK_RIGHT, true},        {"arrow-up", VK_UP, false},
    {"arrow-down", VK_DOWN, false},   {"arrow-left", VK_LEFT, false},   {"arrow-right", VK_RIGHT, false},
    {"star", VK_TSTAR, false},        {"hash", VK_TPOUND, false},       {"enter", VK_RETURN, false},
    {"backspace", VK_BACK, false},    {"delete", VK_DELETE, false},     {"home", VK_HOME, false},
    {"end", VK_END, false},           {"pageup", VK_PRIOR, false},      {"pagedown", VK_NEXT, false},
    {"tab", VK_TAB, false},           {"help", VK_HELP, false},
};

struct NamedAnswer {
  const char* name;
  int id;
};
constexpr NamedAnswer kAnswers[] = {{"OK", IDOK},       {"CANCEL", IDCANCEL}, {"YES", IDYES},      {"NO", IDNO},
                                    {"RETRY", IDRETRY}, {"ABORT", IDABORT},   {"IGNORE", IDIGNORE}};

// A whole decimal number within [min, max]; nothing else on it.
bool ParseNumber(const std::string& word, uint64_t min, uint64_t max, uint64_t* out) {
  // Ten digits reach at most 9999999999, so the sum below cannot overflow 64 bits. Leading zeros
  // count towards the ten.
  if (word.empty() || word.size() > 10) return false;
  uint64_t v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v < min || v > max) return false;
  *out = v;
  return true;
}

// A run of blanks and tabs is one separator and none of them yields an empty word: "  a   b "
// gives "a" and "b", and blank text gives an empty list.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// launch's arguments: words, or double-quoted strings in which \" and \\ stand for themselves.
bool LaunchArgs(const std::string& text, std::vector<std::string>* out, std::string* why) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) break;
    std::string arg;
    // A quote opens a quoted argument only at its start; inside a bare word, as in a"b, it is an
    // ordinary character.
    if (text[i] == '"') {
      ++i;
      bool closed = false;
      while (i < text.size()) {
        char c = text[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // Only a quote or another backslash is escaped. "a\"b" gives a"b, while the backslash in
        // "x\y" stays, so most backslashes need no doubling.
        if (c == '\\' && i < text.size() && (text[i] == '"' || text[i] == '\\')) c = text[i++];
        arg += c;
      }
      if (!closed) {
        *why = "unterminated quoted argument";
        return false;
      }
      // Refuses "a"b rather than guess whether one argument or two were meant.
      if (i < text.size() && text[i] != ' ' && text[i] != '\t') {
        *why = "text right after a quoted argument";
        return false;
      }
    } else {
      while (i < text.size() && text[i] != ' ' && text[i] != '\t') arg += text[i++];
    }
    // Reached for "" as well, which is how a script passes an empty argument.
    out->push_back(arg);
  }
  return true;
}

}  // namespace

// Strips modifiers from the front, then looks the remainder up in the table, then tries it as a
// single digit or letter. Matching is exact and lower-case, and *key is written only on success.
// "shift+ctrl+c" sets both flags and leaves "c".
bool ParseKeyName(const std::string& name, KeyStroke* key) {
  KeyStroke k;
  std::string rest = name;
  for (;;) {
    // The length test keeps a bare "shift+" whole, so it fails as an unknown name instead of
    // leaving an empty one.
    if (rest.rfind("shift+", 0) == 0 && rest.size() > 6) {
      k.shift = true;
      rest = rest.substr(6);
    } else if (rest.rfind("ctrl+", 0) == 0 && rest.size() > 5) {
      k.ctrl = true;
      rest = rest.substr(5);
    } else {
      break;
    }
  }
  for (const NamedKey& n : kKeys) {
    if (rest == n.name) {
      k.vk = n.vk;
      k.rocker = n.rocker;
      *key = k;
      return true;
    }
  }
  // The keypad's digits, and the host keyboard's letters (for ctrl+c and the like).
  if (rest.size() == 1 && ((rest[0] >= '0' && rest[0] <= '9') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    // Virtual-key codes of digits and letters equal their upper-case ASCII codes, so "c" becomes
    // 0x43 and "5" stays 0x35.
    k.vk = static_cast<BYTE>(std::toupper(static_cast<unsigned char>(rest[0])));
    *key = k;
    return true;
  }
  return false;
}

bool ParseScript(const std::string& text, std::vector<Step>* steps, std::string* error) {
  std::vector<Step> out;
  // Counts blank and comment lines too, so the number in an error matches what an editor shows.
  int lineNo = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    // Accepts CRLF text; a carriage return left here would end up in typed text or in the last
    // word.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') {
      if (end == text.size()) break;
      continue;
    }
    line = line.substr(first);
    // Returns false so that a caller can report and leave in one statement; *steps is still
    // untouched at that point.
    auto fail = [&](const std::string& why) {
      *error = "line " + std::to_string(lineNo) + ": " + why;
      return false;
    };
    size_t sp = line.find_first_of(" \t");
    std::string verb = line.substr(0, sp);
    // Drops just one separator after the verb. The word-based steps don't care, but "type" keeps
    // any further blanks: "type" followed by two spaces and "hi" types " hi".
    std::string rest = sp == std::string::npos ? std::string() : line.substr(sp + 1);
    std::vector<std::string> words = Words(rest);
    Step s;
    s.line = lineNo;
    uint64_t n = 0;
    if (verb == "key" || verb == "hold") {
      if (words.empty()) return fail(verb + " needs a key name");
      if (!ParseKeyName(words[0], &s.key)) return fail("unknown key name \"" + words[0] + "\"");
      if (verb == "key") {
        s.kind = Step::Kind::Key;
        if (words.size() > 2) return fail("key takes a key name and a count");
        if (words.size() == 2) {
          // The upper bound also makes the narrowing to int below lossless.
          if (!ParseNumber(words[1], 1, 100000, &n)) return fail("bad count \"" + words[1] + "\"");
          s.count = static_cast<int>(n);
        }
      } else {
        s.kind = Step::Kind::Hold;
        if (words.size() != 2) return fail("hold takes a key name and milliseconds");
        // From 0 up to 86400000 ms, which is 24 hours.
        if (!ParseNumber(words[1], 0, 86400000, &n)) return fail("bad milliseconds \"" + words[1] + "\"");
        s.ms = n;
      }
    } else if (verb == "type") {
      s.kind = Step::Kind::Type;
      s.text = qrt::FromUtf8(rest);
      if (s.text.empty()) return fail("type needs text");
    } else if (verb == "wait") {
      s.kind = Step::Kind::Wait;
      if (words.size() != 1) return fail("wait takes milliseconds");
      if (!ParseNumber(words[0], 0, 86400000, &n)) return fail("bad milliseconds \"" + words[0] + "\"");
      s.ms = n;
    } else if (verb == "answer") {
      s.kind = Step::Kind::Answer;
      if (words.size() != 1) return fail("answer takes one button");
      for (const NamedAnswer& a : kAnswers) {
        // Names match in upper case only, so "ok" is refused.
        if (words[0] == a.name) s.answer = a.id;
      }
      // No button in the table has the id 0, so 0 can stand for "nothing matched".
      if (!s.answer) return fail("unknown button \"" + words[0] + "\"");
    } else if (verb == "shot") {
      s.kind = Step::Kind::Shot;
      if (words.size() != 1) return fail("shot takes one file name");
      s.file = words[0];
    } else if (verb == "dump") {
      s.kind = Step::Kind::Dump;
      if (!words.empty()) return fail("dump takes nothing");
    } else if (verb == "launch") {
      s.kind = Step::Kind::Launch;
      std::string why;
      // Gets the raw remainder, not the split words, because blanks inside quotes must survive. A
      // bare "launch" is accepted and adds no arguments.
      if (!LaunchArgs(rest, &s.args, &why)) return fail(why);
    } else {
      return fail("unknown step \"" + verb + "\"");
    }
    out.push_back(std::move(s));
    if (end == text.size()) break;
  }
  *steps = std::move(out);
  return true;
}

}  // namespace gwes::screen
