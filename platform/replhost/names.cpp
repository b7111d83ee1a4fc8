// Note names and packet headers (see names.h).
#include "names.h"

#include <cstring>

#include "qrt.h"

namespace replhost {
namespace {

// Converts note names between the provider's packets and the desktop folder, and refuses names
// that cannot make the trip. An incoming packet goes through ParseFirstPacket to a UTF-16 name,
// which DesktopNameFromPacket turns into UTF-8 with "/" and hands to IsSafeDesktopName.
// PacketNameFromDesktop and FirstPacketHeader take the way back. Extension checks fold ASCII
// letters only, while FoldName uses _wcslwr, so one cannot stand in for the other. The functions
// share no state.
char16_t Lower(char16_t c) {
  return (c >= TEXT('A') && c <= TEXT('Z')) ? static_cast<char16_t>(c - TEXT('A') + TEXT('a')) : c;
}

// Only s is folded, so tail must already be in lower case.
bool EndsWithIgnoringCase(const std::u16string& s, const char16_t* tail) {
  size_t n = std::char_traits<char16_t>::length(tail);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (Lower(s[s.size() - n + i]) != tail[i]) return false;
  return true;
}

bool Fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

}  // namespace

// For "a.pwi" the name ends at 4 + 10 + 2 = 16 and the closing 0 makes headerSize 18. On false,
// name is empty and headerSize is 0.
bool ParseFirstPacket(const BYTE* data, size_t size, std::u16string& name, size_t& headerSize, std::string* why) {
  name.clear();
  headerSize = 0;
  // 6 bytes are the flags plus the terminating 0 of an empty name.
  if (!data || size < 6) return Fail(why, "the first packet is shorter than its header");
  size_t pos = 4;
  for (;;) {
    if (pos + 2 > size) {
      name.clear();
      return Fail(why, "the note's name is not terminated inside the first packet");
    }
    char16_t c = static_cast<char16_t>(data[pos] | (data[pos + 1] << 8));
    pos += 2;
    if (c == 0) break;
    name += c;
  }
  // The provider pads text and ink notes with one more 16-bit 0; it is part of the header, not data.
  if (EndsWithIgnoringCase(name, TEXT(".pwi")) || EndsWithIgnoringCase(name, TEXT(".txt"))) {
    if (pos + 2 > size) {
      name.clear();
      return Fail(why, "the first packet of a text note lacks its closing 0");
    }
    pos += 2;
  }
  headerSize = pos;
  return true;
}

std::vector<BYTE> FirstPacketHeader(const std::u16string& packetName) {
  std::vector<BYTE> out{0x80, 0, 0, 0};
  out.reserve(4 + (packetName.size() + 1) * 2);
  for (char16_t c : packetName) {
    out.push_back(static_cast<BYTE>(c & 0xFF));
    out.push_back(static_cast<BYTE>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return out;
}

bool IsSyncedFileName(const std::string& fileName) {
  // Refuses a bare ".pwi" and keeps the substr below in range.
  if (fileName.size() <= 4) return false;
  std::string ext = fileName.substr(fileName.size() - 4);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".pwi" || ext == ".wav" || ext == ".txt";
}

bool NoteTypes::Syncs(const std::string& name) const {
  if (!IsSyncedFileName(name)) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // IsSyncedFileName let only three extensions through, so what is left here is ".wav". A new
  // extension there needs its own case here.
  return ext == ".pwi" ? pwi : ext == ".txt" ? txt : wav;
}

std::string FoldName(const std::string& name) {
  std::u16string wide = qrt::FromUtf8(name);
  if (wide.empty()) return name;
  _wcslwr(wide.data());
  return qrt::ToUtf8(wide);
}

bool IsSafeDesktopName(const std::string& name, std::string* why) {
  if (name.empty()) return Fail(why, "the name is empty");
  if (name.size() > 4096) return Fail(why, "the name is too long");
  if (name[0] == '/') return Fail(why, "the name is an absolute path");
  // "C:x.pwi" names a drive on the device, whatever follows.
  const unsigned char first = static_cast<unsigned char>(name[0]);
  // Setting bit 0x20 folds the letter's case: 'C' (0x43) becomes 'c' (0x63).
  if (name.size() >= 2 && name[1] == ':' && ((first | 0x20) >= 'a' && (first | 0x20) <= 'z'))
    return Fail(why, "the name starts with a drive");
  for (unsigned char c : name) {
    // The bytes are unsigned, so UTF-8 bytes from 0x80 up pass instead of comparing as negative.
    if (c < 0x20 || c == 0x7F) return Fail(why, "the name holds a control character");
    // On the device a backslash separates folders: the name would come back as another one.
    if (c == '\\') return Fail(why, "the name holds a backslash");
  }
  // "Work/b.pwi" gives "Work", then start = 5 gives "b.pwi". A trailing or doubled slash yields an
  // empty part and is refused.
  size_t start = 0;
  for (;;) {
    size_t slash = name.find('/', start);
    std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty()) return Fail(why, "the name has an empty part");
    if (part == "." || part == "..") return Fail(why, "the name climbs out of its folder");
    // Hidden names never take part, so a note written under one would look deleted next time.
    if (part[0] == '.') return Fail(why, "the name has a hidden part");
    if (part.size() > 255) return Fail(why, "a part of the name is too long");
    if (slash == std::string::npos) {
      if (!IsSyncedFileName(part)) return Fail(why, "the name's extension is not synced");
      break;
    }
    start = slash + 1;
  }
  return true;
}

bool DesktopNameFromPacket(const std::u16string& packetName, std::string& name, std::string* why) {
  name.clear();
  std::u16string slashed = packetName;
  for (char16_t& c : slashed)
    if (c == TEXT('\\')) c = TEXT('/');
  std::string utf8 = qrt::ToUtf8(slashed);
  // The round trip catches text that conversion would alter, such as an unpaired surrogate. The
  // name is handed out only after both checks pass.
  if (qrt::FromUtf8(utf8) != slashed) return Fail(why, "the name is not valid text");
  if (!IsSafeDesktopName(utf8, why)) return false;
  name = utf8;
  return true;
}

bool PacketNameFromDesktop(const std::string& name, std::u16string& packetName) {
  packetName = qrt::FromUtf8(name);
  // Compared before the separators change, since afterwards a name with a folder could not match.
  // On false, packetName must not be used.
  if (qrt::ToUtf8(packetName) != name) return false;
  for (char16_t& c : packetName)
    if (c == TEXT('/')) c = TEXT('\\');
  return true;
}

std::string ConflictName(const std::string& name, int n) {
  size_t slash = name.rfind('/');
  size_t base = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = name.rfind('.');
  // A dot inside a folder name ("v1.2/b") or at the start of the last part is no extension, so the
  // tag goes at the end.
  if (dot == std::string::npos || dot <= base) dot = name.size();
  std::string tag = " (desktop conflict";
  if (n > 1) tag += " " + std::to_string(n);
  tag += ")";
  return name.substr(0, dot) + tag + name.substr(dot);
}

// The xor comes before the multiplication, which wraps modulo 2^64. With size 0 data is not read
// and the starting value comes back.
uint64_t ContentHash(const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  uint64_t h = 1469598103934665603ULL;
  for (size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 1099511628211ULL;
  }
  return h;
}

}  // namespace replhost
