// The registry's text forms.
//
//   Helpers       case-insensitive ASCII, numbers, hex byte lists, UTF-16 data
//   Key paths     HKCU\... and the long root names
//   Command line  type names, `reg set` data, `reg query` display
//   Export        sections and value lines, wrapped hex
//   Import        decoding the file, quoted names and strings, hex continued over lines
#include "regtext.h"

#include <cstdio>
#include <cstring>

#include "qrt.h"

namespace qdev {
namespace {

// ---- Helpers ----

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Folds just a to z, independent of the locale, which is enough for root and type names. Bytes of
// non-ASCII characters have to match exactly.
bool SameAscii(const std::string& a, const char* b) {
  size_t n = strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

bool StartsAscii(const std::string& s, size_t at, const char* prefix) {
  size_t n = strlen(prefix);
  // The first test keeps the subtraction in the second from wrapping round when `at` lies past the
  // end.
  if (at > s.size() || s.size() - at < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (Upper(s[at + i]) != Upper(prefix[i])) return false;
  return true;
}

// Gives 0 to 15, or -1 for anything else, which callers test as a negative number.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Upper(c);
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Decimal, or hexadecimal after 0x; false when empty, malformed or above max.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t* out) {
  // A bare 0x is too short to count as hexadecimal; it is read as decimal and refused at the x.
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  size_t i = hex ? 2 : 0;
  if (i >= text.size()) return false;
  uint64_t base = hex ? 16 : 10, v = 0;
  for (; i < text.size(); ++i) {
    int d = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return false;
    // Tests before multiplying, so v * base + d cannot exceed max or wrap. With max 4294967295 and
    // v 429496729, a next digit 5 gives a limit of 429496729 and passes, while a 6 gives 429496728
    // and is refused. It relies on max being no smaller than a digit.
    if (v > (max - static_cast<uint64_t>(d)) / base) return false;
    v = v * base + static_cast<uint64_t>(d);
  }
  *out = v;
  return true;
}

// "01,02,ff" (spaces around items allowed); the empty text is no bytes.
bool ParseHexBytes(const std::string& text, std::vector<BYTE>* out, std::string* error) {
  out->clear();
  if (Trim(text).empty()) return true;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string item = Trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    // An item may have one digit or two: f is 15 and 0f is too. For a single digit `lo` is 0, so
    // it passes the test for a bad second digit. An empty item is refused, and with it a trailing
    // comma, as in 01,02, with nothing after it.
    int hi = item.size() >= 1 ? HexDigit(item[0]) : -1;
    int lo = item.size() == 2 ? HexDigit(item[1]) : 0;
    if (item.empty() || item.size() > 2 || hi < 0 || lo < 0) {
      *error = "\"" + item + "\" is not a hex byte (bytes are written 01,02,ff)";
      return false;
    }
    out->push_back(static_cast<BYTE>(item.size() == 2 ? hi * 16 + lo : hi));
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

std::string HexList(const std::vector<BYTE>& bytes) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    snprintf(buf, sizeof buf, "%02x", bytes[i]);
    if (i) out += ',';
    out += buf;
  }
  return out;
}

std::u16string Units(const std::vector<BYTE>& bytes) {
  // Two bytes make one unit, low byte first, so 41 00 becomes U+0041. An odd last byte would be
  // dropped, which is why callers check for an even size first.
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return out;
}

// Writes the low byte first whatever the host's byte order and adds no terminator; callers append
// a single null unit where the type needs one.
void AppendUnits(const std::u16string& text, std::vector<BYTE>* out) {
  for (char16_t c : text) {
    out->push_back(static_cast<BYTE>(c & 0xff));
    out->push_back(static_cast<BYTE>(c >> 8));
  }
}

uint64_t LittleEndian(const std::vector<BYTE>& b) {
  uint64_t v = 0;
  // Runs from the last byte to the first, so 2a 00 00 00 gives 42. Callers check for 4 or 8 bytes
  // beforehand, which fits the result.
  for (size_t i = b.size(); i-- > 0;) v = (v << 8) | b[i];
  return v;
}

// Text that survives UTF-8 and one line of an export unchanged: no lone surrogates, no line breaks.
bool PlainText(const std::u16string& t) {
  for (size_t i = 0; i < t.size(); ++i) {
    char16_t c = t[i];
    if (c == u'\r' || c == u'\n' || c == 0) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate needs a low one right after it. The pair is then stepped over together,
      // so a low surrogate met by itself below is known to be a stray.
      if (i + 1 >= t.size() || t[i + 1] < 0xDC00 || t[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

// Escapes the two characters that Quoted accepts after a backslash, so that a name or string reads
// back unchanged. Going byte by byte is fine in UTF-8, where the bytes of longer characters are
// all 0x80 or above and cannot look like a quote or backslash.
std::string Escape(const std::u16string& text) {
  std::string out;
  for (char c : qrt::ToUtf8(text)) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

const struct {
  const char* shortName;
  const char* longName;
  HKEY root;
} kRoots[] = {{"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
              {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
              {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT}};

}  // namespace

// ---- Key paths ----

bool ParseKeyPath(const std::string& text, KeyPath* out, std::string* error) {
  size_t slash = text.find('\\');
  std::string root = text.substr(0, slash);
  for (const auto& r : kRoots) {
    if (SameAscii(root, r.shortName) || SameAscii(root, r.longName)) {
      out->root = r.root;
      out->rootName = qrt::FromUtf8(r.longName);
      out->sub = slash == std::string::npos ? std::u16string() : qrt::FromUtf8(text.substr(slash + 1));
      while (!out->sub.empty() && out->sub.back() == u'\\') out->sub.pop_back();
      return true;
    }
  }
  *error = "\"" + text + "\" is not a key: it must start with HKCU, HKLM or HKCR (or HKEY_CURRENT_USER, "
           "HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT)";
  return false;
}

// ---- Command line ----

std::string TypeName(DWORD type) {
  switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN: return "REG_DWORD_BIG_ENDIAN";
    case REG_LINK: return "REG_LINK";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
  }
  char buf[32];
  // Registry types are plain numbers and others may occur: 42 is shown as REG_TYPE_42.
  // ParseTypedData does not take such a name back.
  snprintf(buf, sizeof buf, "REG_TYPE_%u", type);
  return buf;
}

bool ParseTypedData(const std::string& type, const std::string& data, DWORD* typeOut, std::vector<BYTE>* bytes,
                    std::string* error) {
  bytes->clear();
  if (SameAscii(type, "REG_SZ") || SameAscii(type, "REG_EXPAND_SZ")) {
    *typeOut = SameAscii(type, "REG_SZ") ? REG_SZ : REG_EXPAND_SZ;
    AppendUnits(qrt::FromUtf8(data), bytes);
    // The terminator is part of the stored data, so the text ab becomes 61 00 62 00 00 00.
    AppendUnits(std::u16string(1, u'\0'), bytes);
    return true;
  }
  if (SameAscii(type, "REG_DWORD") || SameAscii(type, "REG_QWORD")) {
    bool q = SameAscii(type, "REG_QWORD");
    uint64_t v = 0;
    if (!ParseUnsigned(data, q ? UINT64_MAX : 0xFFFFFFFFull, &v)) {
      *error = "\"" + data + "\" is not a " + (q ? "REG_QWORD" : "REG_DWORD") + " (a number from 0 to " +
               (q ? "18446744073709551615" : "4294967295") + ", decimal or 0x hex)";
      return false;
    }
    *typeOut = q ? REG_QWORD : REG_DWORD;
    // Stored with the lowest byte first: a REG_DWORD of 42 becomes 2a 00 00 00, and a REG_QWORD
    // has four more zero bytes.
    for (int i = 0; i < (q ? 8 : 4); ++i) bytes->push_back(static_cast<BYTE>(v >> (8 * i)));
    return true;
  }
  if (SameAscii(type, "REG_BINARY") || SameAscii(type, "REG_NONE")) {
    *typeOut = SameAscii(type, "REG_BINARY") ? REG_BINARY : REG_NONE;
    return ParseHexBytes(data, bytes, error);
  }
  if (SameAscii(type, "REG_MULTI_SZ")) {
    *typeOut = REG_MULTI_SZ;
    // An empty string would end the list early, so only the empty list itself may be empty.
    if (!data.empty()) {
      size_t start = 0;
      while (true) {
        // Looks for two characters, a backslash and a zero, not for a NUL. The text a\0b gives a
        // and b, each with its own terminator, then the one that closes the list. A backslash
        // before a zero therefore separates wherever it stands.
        size_t sep = data.find("\\0", start);
        std::string item = data.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
        if (item.empty()) {
          *error = "a REG_MULTI_SZ cannot hold an empty string (strings are separated by \\0)";
          return false;
        }
        AppendUnits(qrt::FromUtf8(item), bytes);
        AppendUnits(std::u16string(1, u'\0'), bytes);
        if (sep == std::string::npos) break;
        start = sep + 2;
      }
    }
    // The null that closes the list. An empty list consists of this one alone.
    AppendUnits(std::u16string(1, u'\0'), bytes);
    return true;
  }
  *error = "unknown type \"" + type + "\" (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY, "
           "REG_NONE)";
  return false;
}

// Picks the form by type, but just when the size fits that type. A REG_DWORD of three bytes or a
// string with an odd number of bytes falls through to the hex list at the end, so damaged data is
// still shown in full.
std::string ShowData(DWORD type, const std::vector<BYTE>& bytes) {
  char buf[64];
  if ((type == REG_DWORD || type == REG_DWORD_BIG_ENDIAN) && bytes.size() == 4) {
    uint32_t v = static_cast<uint32_t>(LittleEndian(bytes));
    // The bytes were put together as little-endian, so the order is turned round: 00 00 00 2a is
    // first read as 0x2a000000 and then becomes 0x0000002a, shown with (42).
    if (type == REG_DWORD_BIG_ENDIAN) v = __builtin_bswap32(v);
    snprintf(buf, sizeof buf, "0x%08x (%u)", v, v);
    return buf;
  }
  if (type == REG_QWORD && bytes.size() == 8) {
    unsigned long long v = LittleEndian(bytes);
    snprintf(buf, sizeof buf, "0x%016llx (%llu)", v, v);
    return buf;
  }
  if ((type == REG_SZ || type == REG_EXPAND_SZ || type == REG_LINK) && bytes.size() % 2 == 0) {
    std::u16string t = Units(bytes);
    // Shows the text up to its first null; without one, find returns npos and the whole string is
    // taken.
    return qrt::ToUtf8(t.substr(0, t.find(u'\0')));
  }
  if (type == REG_MULTI_SZ && bytes.size() % 2 == 0) {
    std::u16string t = Units(bytes);
    while (!t.empty() && t.back() == 0) t.pop_back();
    std::string out;
    size_t start = 0;
    while (start <= t.size() && !t.empty()) {
      size_t nul = t.find(u'\0', start);
      // `start` is 0 for the first string alone, so the separator goes between strings and not in
      // front. With the closing nulls removed above, a and b come out as a\0b, the form that `reg
      // set` reads.
      if (start) out += "\\0";
      out += qrt::ToUtf8(t.substr(start, nul == std::u16string::npos ? std::u16string::npos : nul - start));
      if (nul == std::u16string::npos) break;
      start = nul + 1;
    }
    return out;
  }
  return HexList(bytes);
}

// ---- Export ----

const char kExportHeader[] = "Windows Registry Editor Version 5.00";

std::string ExportSection(const std::u16string& fullKey) { return "[" + qrt::ToUtf8(fullKey) + "]\n"; }

// Picks the most readable form that an import turns back into the same type and bytes: quoted
// text, then dword:, then a hex list. An empty name stands for the default value and is written as
// @.
std::string ExportValue(const std::u16string& name, DWORD type, const std::vector<BYTE>& bytes) {
  std::string line = name.empty() ? "@=" : "\"" + Escape(name) + "\"=";
  if (type == REG_SZ && bytes.size() >= 2 && bytes.size() % 2 == 0) {
    std::u16string t = Units(bytes);
    // Only a string that reads back as the same bytes is written as text; anything else (no
    // terminator, a null inside, line breaks) goes out as hex(1) so that an import restores it exactly.
    if (t.back() == 0 && PlainText(t.substr(0, t.size() - 1)))
      return line + "\"" + Escape(t.substr(0, t.size() - 1)) + "\"\n";
  }
  // A REG_DWORD of any other size cannot be written as dword: and goes out below as hex(4): with
  // its bytes as they are.
  if (type == REG_DWORD && bytes.size() == 4) {
    char buf[32];
    snprintf(buf, sizeof buf, "dword:%08x\n", static_cast<uint32_t>(LittleEndian(bytes)));
    return line + buf;
  }
  if (type == REG_BINARY) {
    line += "hex:";
  } else {
    char buf[32];
    // The type number is written in hex, as the import reads it: REG_QWORD, number 11, becomes
    // hex(b):.
    snprintf(buf, sizeof buf, "hex(%x):", type);
    line += buf;
  }
  // Long lists are wrapped after a comma with a trailing backslash and continue indented by two,
  // keeping every line within 80 columns as the registry editor does.
  size_t col = line.size() - (line.rfind('\n') == std::string::npos ? 0 : line.rfind('\n') + 1);
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    bool last = i + 1 == bytes.size();
    // An inner byte takes three columns with its comma and the last one two; one more is kept for
    // the backslash. At column 76 an inner byte still fits, as 76 + 3 + 1 is 80; at 79 the line
    // wraps and the backslash takes column 80. The first byte stays beside the name however long
    // that is.
    if (i > 0 && col + (last ? 2 : 3) + 1 > 80) {
      line += "\\\n  ";
      col = 2;
    }
    snprintf(buf, sizeof buf, last ? "%02x" : "%02x,", bytes[i]);
    line += buf;
    col += last ? 2 : 3;
  }
  return line + "\n";
}

// ---- Import ----

namespace {

// Turns the file into UTF-8 without its byte order mark, so the parser deals with one encoding. FF
// FE at the start selects UTF-16LE, FE FF is refused, and anything else is taken as UTF-8.
bool Decode(const std::string& bytes, std::string* text, std::string* error) {
  if (bytes.size() >= 2 && static_cast<BYTE>(bytes[0]) == 0xFF && static_cast<BYTE>(bytes[1]) == 0xFE) {
    if (bytes.size() % 2) {
      *error = "the UTF-16 file ends in half a character";
      return false;
    }
    std::u16string u;
    // Starts at 2 to leave out the mark, which would otherwise stand in front of the header line
    // and make it differ.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      u.push_back(static_cast<char16_t>(static_cast<BYTE>(bytes[i]) | (static_cast<BYTE>(bytes[i + 1]) << 8)));
    *text = qrt::ToUtf8(u);
    return true;
  }
  if (bytes.size() >= 2 && static_cast<BYTE>(bytes[0]) == 0xFE && static_cast<BYTE>(bytes[1]) == 0xFF) {
    *error = "the file is UTF-16 big-endian; only UTF-8 and UTF-16LE are read";
    return false;
  }
  *text = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
  return true;
}

// A quoted name or string starting at s[*at] == '"'; *at ends after the closing quote.
bool Quoted(const std::string& s, size_t* at, std::u16string* out, std::string* error) {
  // Collects UTF-8 bytes and converts them in one go at the closing quote, since a character may
  // span several bytes.
  std::string raw;
  for (size_t i = *at + 1; i < s.size(); ++i) {
    if (s[i] == '"') {
      *at = i + 1;
      *out = qrt::FromUtf8(raw);
      return true;
    }
    if (s[i] == '\\') {
      // A backslash as the last character has nothing to escape, so the text counts as unclosed.
      if (i + 1 >= s.size()) break;
      if (s[i + 1] != '\\' && s[i + 1] != '"') {
        *error = std::string("unknown escape \\") + s[i + 1] + " (only \\\\ and \\\" are written)";
        return false;
      }
      // Steps over the backslash, so that the character behind it is added as it is and an escaped
      // quote does not end the text: a\"b is read as a"b.
      ++i;
    }
    raw += s[i];
  }
  *error = "a quoted text without its closing quote";
  return false;
}

// The minimum keeps substr from throwing when `at` lies past the end of the line.
bool OnlySpace(const std::string& s, size_t at) { return Trim(s.substr(std::min(at, s.size()))).empty(); }

}  // namespace

// Decodes the file, splits it into lines, checks the header and turns each section or value into
// an entry with its line number, in file order. Nothing is applied here. When a line fails, `out`
// may already hold the entries before it, so callers should use it on true alone.
bool ParseExport(const std::string& bytes, std::vector<ImportEntry>* out, std::string* error) {
  out->clear();
  std::string text, why;
  if (!Decode(bytes, &text, error)) return false;
  std::vector<std::string> lines;
  for (size_t start = 0; start <= text.size();) {
    size_t nl = text.find('\n', start);
    std::string l = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    // Lines may end in CR LF or just LF.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  auto fail = [&](size_t index, const std::string& what) {
    *error = "line " + std::to_string(index + 1) + ": " + what;
    return false;
  };
  size_t i = 0;
  while (i < lines.size() && Trim(lines[i]).empty()) ++i;
  if (i == lines.size() || Trim(lines[i]) != kExportHeader)
    return fail(i < lines.size() ? i : 0, std::string("not a registry export (the first line must be \"") +
                                              kExportHeader + "\")");
  bool inSection = false;
  KeyPath section;
  for (++i; i < lines.size(); ++i) {
    // A NUL would end a name or a string where the registry calls read it, silently dropping the
    // rest; data with NULs inside is written as hex.
    if (lines[i].find('\0') != std::string::npos)
      return fail(i, "a NUL character (names and strings cannot hold one; data with NULs is written as hex)");
    std::string l = Trim(lines[i]);
    // Blank lines and lines starting with a semicolon are skipped, though not within a continued
    // hex list, whose lines are read further down.
    if (l.empty() || l[0] == ';') continue;
    ImportEntry e;
    e.line = static_cast<int>(i + 1);
    if (l[0] == '[') {
      if (l.back() != ']') return fail(i, "a section without its closing ]");
      std::string name = l.substr(1, l.size() - 2);
      e.kind = ImportEntry::Key;
      // [-HKEY_CURRENT_USER\Old] becomes a DeleteKey entry; the minus is removed so that the rest
      // parses as an ordinary path.
      if (!name.empty() && name[0] == '-') e.kind = ImportEntry::DeleteKey, name.erase(0, 1);
      if (!ParseKeyPath(name, &e.key, &why)) return fail(i, why);
      // Apply would pass a null subkey to the delete call for a root, so such a line is refused
      // while nothing has been changed yet.
      if (e.kind == ImportEntry::DeleteKey && e.key.sub.empty()) return fail(i, "a root key cannot be deleted");
      // A deleted key closes the section: values after it are refused until a new [KEY] line,
      // because Apply has no open key for them.
      inSection = e.kind == ImportEntry::Key;
      // Copied before the entry is moved into the list on the next line, which leaves e.key
      // without dependable contents.
      section = e.key;
      out->push_back(std::move(e));
      continue;
    }
    if (!inSection) return fail(i, "a value outside any [KEY] section (or under a deleted key)");
    e.key = section;
    size_t at = 0;
    // The name stays empty for @, which the registry calls take as the default value.
    if (l[0] == '@') {
      at = 1;
    } else if (l[0] == '"') {
      if (!Quoted(l, &at, &e.name, &why)) return fail(i, why);
    } else {
      return fail(i, "expected [KEY], \"Name\"=… or @=…");
    }
    while (at < l.size() && (l[at] == ' ' || l[at] == '\t')) ++at;
    if (at >= l.size() || l[at] != '=') return fail(i, "expected = after the value's name");
    ++at;
    while (at < l.size() && (l[at] == ' ' || l[at] == '\t')) ++at;
    e.kind = ImportEntry::Value;
    if (at < l.size() && l[at] == '-') {
      if (!OnlySpace(l, at + 1)) return fail(i, "unexpected text after =-");
      e.kind = ImportEntry::DeleteValue;
    } else if (at < l.size() && l[at] == '"') {
      std::u16string s;
      if (!Quoted(l, &at, &s, &why)) return fail(i, why);
      if (!OnlySpace(l, at)) return fail(i, "unexpected text after the closing quote");
      e.type = REG_SZ;
      AppendUnits(s, &e.data);
      AppendUnits(std::u16string(1, u'\0'), &e.data);
    } else if (StartsAscii(l, at, "dword:")) {
      std::string digits = l.substr(at + 6);
      uint64_t v = 0;
      // The 0x prefix makes ParseUnsigned read the digits as hex, so dword:10 is 16. An empty text
      // is caught first, and a space or a second 0x is refused as a bad digit.
      if (digits.empty() || digits.size() > 8 || !ParseUnsigned("0x" + digits, 0xFFFFFFFFull, &v))
        return fail(i, "a dword is written as dword: and up to 8 hex digits");
      e.type = REG_DWORD;
      for (int b = 0; b < 4; ++b) e.data.push_back(static_cast<BYTE>(v >> (8 * b)));
    } else if (StartsAscii(l, at, "hex")) {
      at += 3;
      // Plain hex: means REG_BINARY; a number in parentheses replaces it below, so hex(7): gives
      // REG_MULTI_SZ.
      e.type = REG_BINARY;
      if (at < l.size() && l[at] == '(') {
        size_t close = l.find(')', at);
        uint64_t t = 0;
        // Refuses a missing parenthesis, an empty pair and more than 8 digits before the number is
        // parsed, so the type fits a DWORD.
        if (close == std::string::npos || close == at + 1 || close - at - 1 > 8 ||
            !ParseUnsigned("0x" + l.substr(at + 1, close - at - 1), 0xFFFFFFFFull, &t))
          return fail(i, "a type is written hex(N): with N in hex digits");
        e.type = static_cast<DWORD>(t);
        at = close + 1;
      }
      if (at >= l.size() || l[at] != ':') return fail(i, "expected : after hex");
      std::string list = l.substr(at + 1);
      // The loop below moves `i` on to the continued lines. Errors about the list as a whole name
      // the line where it began, and the outer loop goes on after the last line used.
      size_t first = i;
      // A list ending in a backslash goes on in the next line.
      while (!list.empty() && list.back() == '\\') {
        list.pop_back();
        if (++i >= lines.size() || Trim(lines[i]).empty())
          return fail(first, "the hex list goes on (trailing backslash) but no continued line follows");
        // The outer loop tested just the line where the list began; the continued lines are
        // consumed here and have to be tested here as well.
        if (lines[i].find('\0') != std::string::npos)
          return fail(i, "a NUL character (names and strings cannot hold one; data with NULs is written as hex)");
        list += Trim(lines[i]);
      }
      if (!ParseHexBytes(list, &e.data, &why)) return fail(first, why);
    } else {
      return fail(i, "unknown data (expected \"text\", dword:, hex:, hex(N): or -)");
    }
    out->push_back(std::move(e));
  }
  return true;
}

}  // namespace qdev
