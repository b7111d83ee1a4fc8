// The `dump` step: the screen's state as lines of the transcript, read through the platform's own
// calls, so it shows what a program could see itself.
#include <algorithm>

#include "commctrl.h"
#include "menu_template.h"
#include "screen.h"

namespace gwes::screen {
namespace {

// Builds the dump as text lines in a fixed order: the screen's bands, the foreground window, the
// focused control, the foreground window's direct children, then the open menu if there is one.
// DumpLines drives the work, the helpers fetch single facts by handle, and Extras uses the class
// name to decide which fields a control adds. Nothing is stored between calls and no lock spans a
// dump, so each value is read at its own moment. Text from windows, bands and menus is quoted
// through Q before it joins a line.
std::string Q(const std::u16string& text) { return qrt::TranscriptQuote(text); }

std::u16string ClassOf(HWND hwnd) {
  WCHAR name[256] = {};
  int n = GetClassNameW(hwnd, name, 256);
  return std::u16string(name, n > 0 ? static_cast<size_t>(n) : 0);
}

std::u16string TextOf(HWND hwnd) {
  int n = GetWindowTextLengthW(hwnd);
  if (n <= 0) return std::u16string();
  std::u16string text(static_cast<size_t>(n) + 1, u'\0');
  int got = GetWindowTextW(hwnd, text.data(), n + 1);
  // One more unit than the length was allocated for the terminator, and this cuts it off: "OK" has
  // n = 2, a buffer of 3 and ends at 2. The count from the second call decides, since the text may
  // have changed between the two.
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

bool Is(const std::u16string& cls, const char16_t* name) { return _wcsicmp(cls.c_str(), name) == 0; }

bool IsEdit(const std::u16string& cls) { return Is(cls, u"EDIT") || Is(cls, u"CAPEDIT"); }

bool IsCheckable(HWND hwnd) {
  // The button kind is a number in the masked bits, not a set of flags, so it is compared whole:
  // BS_AUTOCHECKBOX is 3 and shares a bit with BS_DEFPUSHBUTTON, which is 1.
  switch (GetWindowLongW(hwnd, GWL_STYLE) & BS_TYPEMASK) {
    case BS_CHECKBOX: case BS_AUTOCHECKBOX: case BS_RADIOBUTTON: case BS_3STATE: case BS_AUTO3STATE:
    case BS_AUTORADIOBUTTON:
      return true;
    default:
      return false;
  }
}

// The selected item's text of a list box, or of a spinner's buddy list; false when neither.
bool SelectedItem(HWND hwnd, const std::u16string& cls, std::u16string* item) {
  HWND list = hwnd;
  if (Is(cls, u"msctls_updown32")) {
    list = reinterpret_cast<HWND>(SendMessageW(hwnd, UDM_GETBUDDY, 0, 0));
    if (!list || !Is(ClassOf(list), u"LISTBOX")) return false;
  } else if (!Is(cls, u"LISTBOX")) {
    return false;
  }
  // From here the answer is true even when nothing is selected, so an empty list prints item=""
  // while other controls print no item field.
  item->clear();
  LRESULT sel = SendMessageW(list, LB_GETCURSEL, 0, 0);
  if (sel < 0) return true;
  LRESULT n = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(sel), 0);
  if (n <= 0) return true;
  std::u16string text(static_cast<size_t>(n) + 1, u'\0');
  LRESULT got = SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text.data()));
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  *item = text;
  return true;
}

std::string Selection(HWND hwnd) {
  DWORD a = 0, b = 0;
  SendMessageW(hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  return std::to_string(a) + "," + std::to_string(b);
}

// The fields a control of its kind adds: checked= for check boxes and radio buttons, item= for list
// boxes and spinners, sel= (and with the input mode, mode=) for edit controls.
std::string Extras(HWND hwnd, const std::u16string& cls, bool withMode) {
  std::string out;
  std::u16string item;
  if (IsEdit(cls)) {
    out += " sel=" + Selection(hwnd);
    if (withMode) out += " mode=" + std::to_string(SendMessageW(hwnd, EM_GETINPUTMODE, 0, 0));
  } else if (Is(cls, u"BUTTON") && IsCheckable(hwnd)) {
    // Only BST_CHECKED counts as 1; a three-state box in its indeterminate state prints 0.
    out += " checked=" + std::to_string(SendMessageW(hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
  } else if (SelectedItem(hwnd, cls, &item)) {
    out += " item=" + Q(item);
  }
  return out;
}

std::string MenuLine() {
  OpenMenuState open = CurrentOpenMenu();
  if (!open.open || open.menus.empty()) return std::string();
  std::vector<MenuItemView> items;
  if (!SnapshotMenu(open.menus.back(), &items)) return std::string();
  std::u16string list;
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuItemView& it = items[i];
    if (i) list += u'|';
    // A separator is a bare dash and skips the marks. A checked Sort, a separator and a greyed
    // Send with a submenu give *Sort|-|~Send>.
    if (it.type & MFT_SEPARATOR) {
      list += u'-';
      continue;
    }
    if (it.state & MF_CHECKED) list += u'*';
    if (it.state & (MF_GRAYED | MF_DISABLED)) list += u'~';
    list += it.text;
    if (it.sub) list += u'>';
  }
  int hot = open.highlight.empty() ? -1 : open.highlight.back();
  return "dump menu items=" + Q(list) + " hot=" + std::to_string(hot);
}

}  // namespace

std::vector<std::string> DumpLines() {
  std::vector<std::string> out;
  Bands bands = CurrentBands();
  out.push_back("dump screen title=" + Q(bands.title) + " soft1=" + Q(bands.soft1) + " soft2=" + Q(bands.soft2));
  HWND fg = GetForegroundWindow();
  out.push_back("dump window class=" + Q(fg ? ClassOf(fg) : u"") + " text=" + Q(fg ? TextOf(fg) : u""));
  HWND focus = GetFocus();
  if (focus) {
    std::u16string cls = ClassOf(focus);
    out.push_back("dump focus class=" + Q(cls) + " id=" + std::to_string(GetDlgCtrlID(focus)) +
                  " text=" + Q(TextOf(focus)) + Extras(focus, cls, true));
  } else {
    out.push_back("dump focus class=\"\" id=0 text=\"\"");
  }
  if (fg) {
    for (HWND c = GetWindow(fg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      std::u16string cls = ClassOf(c);
      DWORD style = static_cast<DWORD>(GetWindowLongW(c, GWL_STYLE));
      out.push_back("dump control id=" + std::to_string(GetDlgCtrlID(c)) + " class=" + Q(cls) + " text=" +
                    Q(TextOf(c)) + " visible=" + ((style & WS_VISIBLE) ? "1" : "0") +
                    " enabled=" + ((style & WS_DISABLED) ? "0" : "1") + Extras(c, cls, false));
    }
  }
  std::string menu = MenuLine();
  if (!menu.empty()) out.push_back(menu);
  return out;
}

}  // namespace gwes::screen
