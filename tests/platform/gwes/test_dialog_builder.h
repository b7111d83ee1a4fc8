// Test support for dialogs: writes dialog templates byte by byte, as a resource compiler lays them out,
// so the parser and the dialog manager are fed the same bytes the device would hold.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "windows.h"

namespace dlgtest {

class Bytes {
 public:
  Bytes& W(WORD v) { return Raw(&v, 2); }
  Bytes& D(DWORD v) { return Raw(&v, 4); }
  Bytes& S(short v) { return Raw(&v, 2); }
  Bytes& B(BYTE v) { return Raw(&v, 1); }
  Bytes& Str(const std::u16string& s) {
    for (char16_t c : s) W(static_cast<WORD>(c));
    return W(0);
  }
  Bytes& Ord(WORD v) { return W(0xFFFF).W(v); }
  Bytes& None() { return W(0); }
  // Pads to the next DWORD boundary with `fill`, so a test can prove padding is never read.
  Bytes& Align4(BYTE fill = 0) {
    while (b_.size() % 4) b_.push_back(fill);
    return *this;
  }
  Bytes& Raw(const void* p, size_t n) {
    const BYTE* c = static_cast<const BYTE*>(p);
    b_.insert(b_.end(), c, c + n);
    return *this;
  }
  size_t size() const { return b_.size(); }
  const std::vector<BYTE>& bytes() const { return b_; }
  // The template as the dialog calls take it (vector storage is suitably aligned).
  LPCDLGTEMPLATEW dlg() const { return reinterpret_cast<LPCDLGTEMPLATEW>(b_.data()); }

 private:
  std::vector<BYTE> b_;
};

// One control of a standard template: class by name, or by ordinal when `classOrdinal` is set.
struct Item {
  DWORD style;
  short x, y, cx, cy;
  WORD id;
  std::u16string cls;
  WORD classOrdinal = 0;
  std::u16string title = u"";
  std::vector<BYTE> data = {};
};

// A standard template (DLGTEMPLATE) with the given items; with pointSize set, DS_SETFONT and a font.
inline Bytes Standard(DWORD style, short cx, short cy, const std::vector<Item>& items, WORD pointSize = 0,
                      const std::u16string& face = u"Tahoma", const std::u16string& title = u"Dlg") {
  Bytes t;
  if (pointSize) style |= DS_SETFONT;
  t.D(style).D(0).W(static_cast<WORD>(items.size())).S(0).S(0).S(cx).S(cy);
  t.None().None().Str(title);
  if (pointSize) t.W(pointSize).Str(face);
  for (const Item& it : items) {
    t.Align4();
    t.D(it.style).D(0).S(it.x).S(it.y).S(it.cx).S(it.cy).W(it.id);
    if (it.classOrdinal) {
      t.Ord(it.classOrdinal);
    } else {
      t.Str(it.cls);
    }
    t.Str(it.title);
    t.W(static_cast<WORD>(it.data.size()));
    if (!it.data.empty()) t.Raw(it.data.data(), it.data.size());
  }
  return t;
}

}  // namespace dlgtest
