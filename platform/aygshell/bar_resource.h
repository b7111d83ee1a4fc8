// The soft-key bar resource (RT_RCDATA): a menu id, a button count and per button seven 16-bit
// little-endian words (image, command, state, style, label string id, reserved, submenu position).
#pragma once
#include <cstddef>
#include <vector>

#include "windows.h"

namespace aygshell {

constexpr WORD kNoSubmenu = 0xFFFF;

struct BarButtonRecord {
  WORD image = 0;
  WORD command = 0;
  WORD state = 0;
  WORD style = 0;
  WORD label = 0;
  WORD submenu = kNoSubmenu;
};

struct BarRecord {
  WORD menuId = 0;
  std::vector<BarButtonRecord> buttons;
};

// Parses the bytes of a bar resource. False (and `out` untouched) when the data is shorter than its
// button count says or holds no button; bytes after the last record are ignored, as padding.
bool ParseBarResource(const BYTE* data, size_t size, BarRecord* out);

}  // namespace aygshell
