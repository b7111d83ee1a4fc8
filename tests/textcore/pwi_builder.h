// Builds Pocket Word Ink byte images for the converter tests.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

namespace pwitest {

using Bytes = std::vector<uint8_t>;

// The 36-byte header with the file mark and the font count, the font table, and the 00 00 that the
// converter's first search needs before the first paragraph tag.
inline Bytes Header(uint16_t fonts = 1, const char* mark = "{\\pwi") {
  Bytes b(36 + 80 * fonts, 0x20);
  for (int i = 0; i < 5 && mark[i]; ++i) b[i] = static_cast<uint8_t>(mark[i]);
  b[24] = static_cast<uint8_t>(fonts & 0xFF);
  b[25] = static_cast<uint8_t>(fonts >> 8);
  b.push_back(0);
  b.push_back(0);
  return b;
}

// A paragraph element: tag 41 00, 28 bytes of fixed part, the run, its terminating zero. The fixed
// part is filled with 0x20 so that no search finds a tag inside it.
inline void Paragraph(Bytes& b, const Bytes& run) {
  b.push_back(0x41);
  b.push_back(0x00);
  for (int i = 2; i < 30; ++i) b.push_back(0x20);
  b.insert(b.end(), run.begin(), run.end());
  b.push_back(0x00);
}

inline void Paragraph(Bytes& b, const std::string& text) { Paragraph(b, Bytes(text.begin(), text.end())); }

// An image element with L bytes of picture after its 14-byte head.
inline void Image(Bytes& b, uint16_t length) {
  b.push_back(0x43);
  b.push_back(0x00);
  for (int i = 2; i < 12; ++i) b.push_back(0x20);
  b.push_back(static_cast<uint8_t>(length & 0xFF));
  b.push_back(static_cast<uint8_t>(length >> 8));
  b.insert(b.end(), length, 0x20);
}

inline std::u16string Units(const std::vector<char16_t>& v, int count) {
  return std::u16string(v.data(), v.data() + count);
}

}  // namespace pwitest
