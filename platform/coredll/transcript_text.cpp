// Texts in the transcript: one event is one line, so every control character is written as an escape
// and a very long text is cut, with its true length said.
#include <cstdio>

#include "qrt.h"

namespace qrt {

std::string TranscriptQuote(const std::u16string& text) {
  bool cut = text.size() > kTranscriptTextLimit;
  std::u16string shown = cut ? text.substr(0, kTranscriptTextLimit) : text;
  std::string out = "\"";
  std::u16string run;  // printable units waiting to be converted together (keeps surrogate pairs whole)
  auto flush = [&] {
    out += ToUtf8(run);
    run.clear();
  };
  for (char16_t c : shown) {
    const char* escape = nullptr;
    switch (c) {
      case u'\\': escape = "\\\\"; break;
      case u'"': escape = "\\\""; break;
      case u'\r': escape = "\\r"; break;
      case u'\n': escape = "\\n"; break;
      case u'\t': escape = "\\t"; break;
      default: break;
    }
    if (escape) {
      flush();
      out += escape;
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      flush();
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%04X}", static_cast<unsigned>(c));
      out += buf;
    } else {
      run += c;
    }
  }
  flush();
  if (cut) out += "\u2026(" + std::to_string(text.size()) + " units)";
  return out + "\"";
}

}  // namespace qrt
