// Menus inside gwes: the template parser's plain records, and what the menu components share.
//
// Sections: parsed template records | the parser | the menu table (menu.cpp) | the open pop-up
// (menu_track.cpp).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "qrt.h"

namespace gwes {

// ---- Parsed template records ----
// One item as the template describes it; nothing is created while parsing.
struct MenuTemplateItem {
  UINT type = 0;   // MFT_ bits (MFT_SEPARATOR, MFT_MENUBREAK …)
  UINT state = 0;  // MFS_ bits (MFS_GRAYED, MFS_CHECKED …)
  UINT id = 0;     // command; 0 for a pop-up of a standard template
  bool popup = false;
  std::u16string text;
  std::vector<MenuTemplateItem> children;  // the pop-up's items
};

enum class MenuTemplateError { None, Truncated, BadVersion, TooDeep, TooLarge };

struct ParsedMenuTemplate {
  WORD version = 0;  // 0 standard, 1 extended
  std::vector<MenuTemplateItem> items;
};

// ---- The parser ----
// Reads a standard (version 0) or extended (version 1) menu template of exactly `size` bytes. Never reads
// outside [data, data + size); a damaged template gives false and the reason, never a partial menu.
bool ParseMenuTemplate(const BYTE* data, size_t size, ParsedMenuTemplate* out, MenuTemplateError* error);

// Deepest nesting of pop-ups a template may have, and the most items it may hold, so a hostile
// template cannot exhaust the stack or the memory.
constexpr int kMaxMenuDepth = 32;
constexpr size_t kMaxMenuItems = 4096;

// ---- The menu table ----
// The last error of a call given an item a menu does not have.
constexpr DWORD kErrorMenuItemNotFound = 1456;

// Loads a template of known size (LoadMenuW knows the resource's size; LoadMenuIndirectW does not).
HMENU LoadMenuFromBytes(const BYTE* data, size_t size);
// Creates the menus a parsed template describes; null (and every part already made destroyed) when one
// cannot be made.
HMENU CreateMenuFromTemplate(const ParsedMenuTemplate& parsed);

// A copy of one item, for the pop-up loop, which must not hold the table's lock while it sends messages.
struct MenuItemView {
  UINT type = 0;
  UINT state = 0;
  UINT id = 0;
  HMENU sub = nullptr;
  std::u16string text;
};
// The items of a live menu; false when the handle names no menu (a destroyed menu's old handle names
// nothing: handles carry a generation).
bool SnapshotMenu(HMENU menu, std::vector<MenuItemView>* items);

// ---- The open pop-up ----
// What TrackPopupMenuEx is showing on this process: the chain of open menus (first = the menu given,
// last = the one the keys act on) and the highlighted position in each (-1 for none).
struct OpenMenuState {
  bool open = false;
  HWND owner = nullptr;
  std::vector<HMENU> menus;
  std::vector<int> highlight;
};
OpenMenuState CurrentOpenMenu();

}  // namespace gwes
