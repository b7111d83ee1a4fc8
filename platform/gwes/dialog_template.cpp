// The dialog-template parser: both template forms, their font blocks and their items.
//
// Layout (little-endian, as in a resource): the header, then menu, class and title (each 0x0000 for
// none, 0xFFFF and an ordinal, or a zero-terminated string), then with DS_SETFONT the font block; each
// item starts on the next DWORD boundary from the template's start, its class and title follow, then a
// WORD giving the size of the creation data that comes after it.
#include "dialog_template.h"

#include <algorithm>
#include <cstring>

namespace gwes {
namespace {

constexpr WORD kExtendedSignature = 0xFFFF;

// The records programs lay over template bytes must have the device's packed sizes.
static_assert(sizeof(DLGTEMPLATE) == 18, "DLGTEMPLATE is 18 bytes on the device");
static_assert(sizeof(DLGITEMTEMPLATE) == 18, "DLGITEMTEMPLATE is 18 bytes on the device");

class Reader {
 public:
  Reader(const BYTE* data, size_t size) : data_(data), size_(size) {}

  bool Word(WORD* out) { return Raw(out, 2); }
  bool Dword(DWORD* out) { return Raw(out, 4); }
  bool Short(short* out) { return Raw(out, 2); }
  bool Byte(BYTE* out) { return Raw(out, 1); }

  // A zero-terminated 16-bit string; fails when the terminator lies past the end.
  bool String(std::u16string* out) {
    out->clear();
    for (;;) {
      WORD c;
      if (!Word(&c)) return false;
      if (c == 0) return true;
      out->push_back(static_cast<char16_t>(c));
    }
  }

  bool NameOrOrd(NameOrOrdinal* out) {
    WORD first;
    if (!Peek(&first)) return false;
    if (first == 0) {
      pos_ += 2;
      *out = NameOrOrdinal{};
      return true;
    }
    if (first == 0xFFFF) {
      pos_ += 2;
      out->kind = NameOrOrdinal::Kind::Ordinal;
      out->text.clear();
      return Word(&out->ordinal);
    }
    out->kind = NameOrOrdinal::Kind::String;
    out->ordinal = 0;
    return String(&out->text);
  }

  bool Bytes(size_t n, std::vector<BYTE>* out) {
    if (n > size_ - pos_) return false;
    out->insert(out->end(), data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return true;
  }

  // Items start on DWORD boundaries counted from the template's first byte.
  bool AlignDword() {
    size_t aligned = (pos_ + 3) & ~static_cast<size_t>(3);
    if (aligned > size_) return false;
    pos_ = aligned;
    return true;
  }
  // Creation data follows the title on a WORD boundary (already true after 16-bit fields).
  void AlignWord() { pos_ = (pos_ + 1) & ~static_cast<size_t>(1); }

  size_t pos() const { return pos_; }

 private:
  bool Raw(void* out, size_t n) {
    if (pos_ > size_ || n > size_ - pos_) return false;
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
  }
  bool Peek(WORD* out) {
    if (pos_ > size_ || 2 > size_ - pos_) return false;
    std::memcpy(out, data_ + pos_, 2);
    return true;
  }

  const BYTE* data_;
  size_t size_;
  size_t pos_ = 0;
};

bool ReadItem(Reader& r, bool extended, DialogItem* item) {
  if (!r.AlignDword()) return false;
  if (extended) {
    if (!r.Dword(&item->helpId) || !r.Dword(&item->exStyle) || !r.Dword(&item->style)) return false;
  } else {
    if (!r.Dword(&item->style) || !r.Dword(&item->exStyle)) return false;
  }
  if (!r.Short(&item->x) || !r.Short(&item->y) || !r.Short(&item->cx) || !r.Short(&item->cy)) return false;
  if (extended) {
    if (!r.Dword(&item->id)) return false;
  } else {
    WORD id;
    if (!r.Word(&id)) return false;
    item->id = id;
  }
  if (!r.NameOrOrd(&item->windowClass) || !r.NameOrOrd(&item->title)) return false;
  r.AlignWord();
  // The size word counts the bytes that follow it; resource compilers write it that way for both forms.
  WORD extra;
  if (!r.Word(&extra)) return false;
  item->creationData.clear();
  if (extra == 0) return true;
  item->creationData.push_back(static_cast<BYTE>(extra & 0xFF));
  item->creationData.push_back(static_cast<BYTE>(extra >> 8));
  return r.Bytes(extra, &item->creationData);
}

}  // namespace

const WCHAR* PredefinedClassName(WORD ordinal) {
  switch (ordinal) {
    case 0x0080: return TEXT("BUTTON");
    case 0x0081: return TEXT("EDIT");
    case 0x0082: return TEXT("STATIC");
    case 0x0083: return TEXT("LISTBOX");
    case 0x0084: return TEXT("SCROLLBAR");
    case 0x0085: return TEXT("COMBOBOX");
    default: return nullptr;
  }
}

TemplateError ParseDialogTemplate(const void* data, size_t size, DialogTemplate* out) {
  *out = DialogTemplate{};
  if (!data) return TemplateError::Truncated;
  Reader r(static_cast<const BYTE*>(data), size);
  WORD count = 0;
  WORD first, second;
  if (!r.Word(&first) || !r.Word(&second)) return TemplateError::Truncated;
  if (second == kExtendedSignature) {
    out->extended = true;
    out->version = first;
    if (first != 1) return TemplateError::BadVersion;
    if (!r.Dword(&out->helpId) || !r.Dword(&out->exStyle) || !r.Dword(&out->style) || !r.Word(&count)) {
      return TemplateError::Truncated;
    }
  } else {
    // The standard form starts with its style; the two WORDs just read are its low and high halves.
    out->style = static_cast<DWORD>(first) | (static_cast<DWORD>(second) << 16);
    if (!r.Dword(&out->exStyle) || !r.Word(&count)) return TemplateError::Truncated;
  }
  if (!r.Short(&out->x) || !r.Short(&out->y) || !r.Short(&out->cx) || !r.Short(&out->cy)) {
    return TemplateError::Truncated;
  }
  if (!r.NameOrOrd(&out->menu) || !r.NameOrOrd(&out->windowClass) || !r.NameOrOrd(&out->title)) {
    return TemplateError::Truncated;
  }
  out->hasFont = (out->style & DS_SETFONT) != 0;
  if (out->hasFont) {
    if (!r.Word(&out->pointSize)) return TemplateError::Truncated;
    if (out->extended) {
      if (!r.Word(&out->weight) || !r.Byte(&out->italic) || !r.Byte(&out->charset)) {
        return TemplateError::Truncated;
      }
    }
    if (!r.String(&out->faceName)) return TemplateError::Truncated;
  }
  // Every item needs at least its fixed part, so a damaged count cannot make us reserve much.
  out->items.reserve(std::min<size_t>(count, size / 18 + 1));
  for (WORD i = 0; i < count; ++i) {
    DialogItem item;
    if (!ReadItem(r, out->extended, &item)) return TemplateError::Truncated;
    out->items.push_back(std::move(item));
  }
  return TemplateError::None;
}

}  // namespace gwes
