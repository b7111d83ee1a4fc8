// The menu template parser: bytes in, plain records out. It creates no menu, so it can be tested on
// byte arrays and fed damaged resources without harm.
//
// Standard template (version 0): header WORD version, WORD offset (bytes between the header and the
// first item); each item is WORD flags, WORD id unless MF_POPUP, then zero-terminated 16-bit text. The
// items after a pop-up are its children up to the one flagged MF_END; MF_END also closes each level.
//
// Extended template (version 1): header WORD version, WORD offset (from the end of the offset field),
// DWORD help id; each item is DWORD type, DWORD state, DWORD id, WORD resInfo (0x01 pop-up, 0x80 last),
// zero-terminated text, padding to a DWORD boundary of the template, and for a pop-up a DWORD help id
// before its children.
#include <cstring>

#include "menu_template.h"

namespace gwes {
namespace {

constexpr WORD kExPopup = 0x01;
constexpr WORD kExLast = 0x80;

class Reader {
 public:
  Reader(const BYTE* data, size_t size) : data_(data), size_(size) {}
  bool Word(WORD* v) {
    if (size_ - pos_ < 2) return false;  // pos_ never passes size_
    *v = static_cast<WORD>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
  }
  bool Dword(DWORD* v) {
    WORD lo, hi;
    if (!Word(&lo) || !Word(&hi)) return false;
    *v = lo | (static_cast<DWORD>(hi) << 16);
    return true;
  }
  bool Text(std::u16string* text) {
    text->clear();
    for (;;) {
      WORD c;
      if (!Word(&c)) return false;
      if (c == 0) return true;
      text->push_back(static_cast<char16_t>(c));
    }
  }
  bool Skip(size_t n) {
    if (n > size_ - pos_) return false;
    pos_ += n;
    return true;
  }
  bool AlignDword() { return Skip((4 - (pos_ & 3)) & 3); }
  size_t pos() const { return pos_; }

 private:
  const BYTE* data_;
  size_t size_;
  size_t pos_ = 0;
};

class Parser {
 public:
  Parser(const BYTE* data, size_t size) : in_(data, size) {}

  MenuTemplateError Run(ParsedMenuTemplate* out) {
    WORD version, offset;
    if (!in_.Word(&version) || !in_.Word(&offset)) return MenuTemplateError::Truncated;
    out->version = version;
    if (version == 0) {
      if (!in_.Skip(offset)) return MenuTemplateError::Truncated;
      return Standard(&out->items, 1);
    }
    if (version == 1) {
      // The offset counts from the end of the offset field itself, so it covers the help id.
      if (offset < 4) return MenuTemplateError::BadVersion;
      if (!in_.Skip(offset)) return MenuTemplateError::Truncated;
      return Extended(&out->items, 1);
    }
    return MenuTemplateError::BadVersion;
  }

 private:
  bool Count() { return ++items_ <= kMaxMenuItems; }

  MenuTemplateError Standard(std::vector<MenuTemplateItem>* level, int depth) {
    if (depth > kMaxMenuDepth) return MenuTemplateError::TooDeep;
    for (;;) {
      WORD flags;
      if (!in_.Word(&flags)) return MenuTemplateError::Truncated;
      if (!Count()) return MenuTemplateError::TooLarge;
      MenuTemplateItem item;
      item.popup = (flags & MF_POPUP) != 0;
      if (!item.popup) {
        WORD id;
        if (!in_.Word(&id)) return MenuTemplateError::Truncated;
        item.id = id;
      }
      if (!in_.Text(&item.text)) return MenuTemplateError::Truncated;
      item.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT);
      item.type = flags & (MF_MENUBARBREAK | MF_MENUBREAK | MF_SEPARATOR | MF_OWNERDRAW | MF_RIGHTJUSTIFY);
      // The resource compiler writes SEPARATOR as an item with no flags, no id and no text.
      if (!item.popup && item.id == 0 && item.text.empty() && (flags & ~MF_END) == 0) item.type |= MFT_SEPARATOR;
      if (item.popup) {
        MenuTemplateError e = Standard(&item.children, depth + 1);
        if (e != MenuTemplateError::None) return e;
      }
      level->push_back(std::move(item));
      if (flags & MF_END) return MenuTemplateError::None;
    }
  }

  MenuTemplateError Extended(std::vector<MenuTemplateItem>* level, int depth) {
    if (depth > kMaxMenuDepth) return MenuTemplateError::TooDeep;
    for (;;) {
      DWORD type, state, id;
      WORD resInfo;
      if (!in_.Dword(&type) || !in_.Dword(&state) || !in_.Dword(&id) || !in_.Word(&resInfo))
        return MenuTemplateError::Truncated;
      if (!Count()) return MenuTemplateError::TooLarge;
      MenuTemplateItem item;
      item.type = type;
      item.state = state;
      item.id = id;
      item.popup = (resInfo & kExPopup) != 0;
      if (!in_.Text(&item.text) || !in_.AlignDword()) return MenuTemplateError::Truncated;
      if (item.popup) {
        DWORD helpId;
        if (!in_.Dword(&helpId)) return MenuTemplateError::Truncated;
        MenuTemplateError e = Extended(&item.children, depth + 1);
        if (e != MenuTemplateError::None) return e;
      }
      level->push_back(std::move(item));
      if (resInfo & kExLast) return MenuTemplateError::None;
    }
  }

  Reader in_;
  size_t items_ = 0;
};

}  // namespace

bool ParseMenuTemplate(const BYTE* data, size_t size, ParsedMenuTemplate* out, MenuTemplateError* error) {
  ParsedMenuTemplate parsed;
  MenuTemplateError e = MenuTemplateError::Truncated;
  if (data || size == 0) e = Parser(data, data ? size : 0).Run(&parsed);
  if (error) *error = e;
  if (e != MenuTemplateError::None) return false;
  *out = std::move(parsed);
  return true;
}

}  // namespace gwes
