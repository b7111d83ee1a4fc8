// Windows-1252, the ANSI code page of the Western device, as two tables built at compile time:
// byte -> UTF-16 unit, and UTF-16 unit -> byte (0 where the code page has no such character).
// Bytes 0x00-0x7F and 0xA0-0xFF are the same as their Unicode values; 0x80-0x9F hold 27 punctuation and
// letter characters, and the five bytes the code page leaves unassigned (0x81 0x8D 0x8F 0x90 0x9D) stand for
// the C1 controls of the same value, so every byte survives a round trip.
#pragma once
#include <array>
#include <cstdint>

namespace coredll::cp1252 {

inline constexpr char16_t kHighBlock[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

constexpr std::array<char16_t, 256> MakeToUnicode() {
  std::array<char16_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = (b >= 0x80 && b < 0xA0) ? kHighBlock[b - 0x80] : char16_t(b);
  return t;
}

constexpr std::array<uint8_t, 65536> MakeFromUnicode() {
  std::array<uint8_t, 65536> t{};
  for (int b = 1; b < 256; ++b) t[(b >= 0x80 && b < 0xA0) ? kHighBlock[b - 0x80] : b] = uint8_t(b);
  return t;
}

inline constexpr std::array<char16_t, 256> kToUnicode = MakeToUnicode();
// Unit -> byte; 0 means "not in the code page" for every unit but U+0000 itself.
inline constexpr std::array<uint8_t, 65536> kFromUnicode = MakeFromUnicode();

inline bool Representable(char16_t c) { return c == 0 || kFromUnicode[c] != 0; }

}  // namespace coredll::cp1252
