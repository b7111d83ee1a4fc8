// Dialog templates as plain records. The parser reads the bytes of a DLGTEMPLATE or DLGTEMPLATEEX with
// their items and creates no window; the dialog manager builds the dialog from the records. Every read
// is checked against the size given, so a damaged or truncated template fails instead of reading on.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "windows.h"

namespace gwes {

// A name-or-ordinal field of a template (menu, class, title): absent, a 16-bit ordinal, or a string.
struct NameOrOrdinal {
  enum class Kind { None, Ordinal, String };
  Kind kind = Kind::None;
  WORD ordinal = 0;
  std::u16string text;
  bool operator==(const NameOrOrdinal&) const = default;
};

struct DialogItem {
  DWORD helpId = 0;  // only the extended form has one
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;  // a WORD in the standard form
  NameOrOrdinal windowClass;
  NameOrOrdinal title;
  // The control's creation data as it stands in the template, its size word first; empty when none.
  // The control receives a pointer to it in WM_CREATE.
  std::vector<BYTE> creationData;
};

struct DialogTemplate {
  bool extended = false;  // DLGTEMPLATEEX
  WORD version = 0;       // dlgVer of the extended form
  DWORD helpId = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  NameOrOrdinal menu;
  NameOrOrdinal windowClass;
  NameOrOrdinal title;
  bool hasFont = false;   // DS_SETFONT (DS_SHELLFONT includes it)
  WORD pointSize = 0;
  WORD weight = 0;        // extended form only
  BYTE italic = 0;        // extended form only
  BYTE charset = 0;       // extended form only
  std::u16string faceName;
  std::vector<DialogItem> items;
};

// Why a template was refused.
enum class TemplateError {
  None,
  Truncated,      // a field or string runs past the end of the data
  BadVersion,     // an extended template whose dlgVer is not 1
};

// Parses `size` bytes of a dialog template. On failure `out` is left in an unspecified state.
TemplateError ParseDialogTemplate(const void* data, size_t size, DialogTemplate* out);

// The name of a predefined control class ordinal (0x0080 BUTTON … 0x0085 COMBOBOX); null for others.
const WCHAR* PredefinedClassName(WORD ordinal);

}  // namespace gwes
