// Test support for the edit control: a parent that records notifications, keys pressed through the
// device's one input stream, and a text notation for the text with its selection: '|' is the caret,
// '^' the anchor when the selection is not empty ("a^bc|" selects "bc" with the caret at its end).
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "qtest.h"
#include "windows.h"

namespace edittest {

inline std::vector<WORD>& Notes() {
  static std::vector<WORD> notes;
  return notes;
}

inline LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND && LOWORD(w) == 77) Notes().push_back(HIWORD(w));
  return DefWindowProcW(h, m, w, l);
}

inline void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

inline void KeyEvent(BYTE vk, bool up) {
  keybd_event(vk, static_cast<BYTE>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)), up ? KEYEVENTF_KEYUP : 0, 0);
}

// One key name: a letter or digit, or left right up down home end del bs enter star hash back,
// with any of the prefixes ctrl+ and shift+.
inline BYTE VkOf(const std::string& name) {
  static const struct {
    const char* name;
    BYTE vk;
  } kNames[] = {{"left", VK_LEFT}, {"right", VK_RIGHT}, {"up", VK_UP},         {"down", VK_DOWN},
                {"home", VK_HOME}, {"end", VK_END},     {"del", VK_DELETE},    {"bs", VK_BACK},
                {"enter", VK_RETURN}, {"star", VK_TSTAR}, {"hash", VK_TPOUND}, {"back", VK_ESCAPE},
                {"space", VK_SPACE}, {"pagedown", VK_NEXT}, {"pageup", VK_PRIOR}};
  for (const auto& n : kNames)
    if (name == n.name) return n.vk;
  if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return static_cast<BYTE>(name[0] - 'a' + 'A');
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return static_cast<BYTE>(name[0]);
  ADD_FAILURE() << "unknown key " << name;
  return 0;
}

// Presses and releases each space-separated key in turn, dispatching everything after each.
inline void Press(const std::string& keys) {
  std::istringstream in(keys);
  std::string k;
  while (in >> k) {
    std::vector<BYTE> mods;
    for (;;) {
      if (k.rfind("ctrl+", 0) == 0) mods.push_back(VK_CONTROL), k = k.substr(5);
      else if (k.rfind("shift+", 0) == 0) mods.push_back(VK_SHIFT), k = k.substr(6);
      else break;
    }
    BYTE vk = VkOf(k);
    for (BYTE m : mods) KeyEvent(m, false);
    KeyEvent(vk, false);
    KeyEvent(vk, true);
    for (BYTE m : mods) KeyEvent(m, true);
    Pump();
  }
}

// Holds a key down through one auto-repeat, then releases it.
inline void Hold(const std::string& key) {
  BYTE vk = VkOf(key);
  KeyEvent(vk, false);
  Pump();
  KeyEvent(vk, false);
  Pump();
  KeyEvent(vk, true);
  Pump();
}

inline std::u16string Text(HWND h) {
  LRESULT n = SendMessageW(h, WM_GETTEXTLENGTH, 0, 0);
  std::u16string s(static_cast<size_t>(n) + 1, u'#');
  SendMessageW(h, WM_GETTEXT, s.size(), reinterpret_cast<LPARAM>(s.data()));
  s.resize(static_cast<size_t>(n));
  return s;
}

inline std::string Ascii(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c == u'\r') out += "\\r";
    else if (c == u'\n') out += "\\n";
    else out += static_cast<char>(c < 0x80 ? c : '?');
  }
  return out;
}

inline std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Parses the notation: the text, the anchor and the caret.
inline void Parse(const std::string& marked, std::u16string& text, DWORD& anchor, DWORD& caret) {
  text.clear();
  long a = -1, c = -1;
  for (size_t i = 0; i < marked.size(); ++i) {
    char ch = marked[i];
    if (ch == '|') c = static_cast<long>(text.size());
    else if (ch == '^') a = static_cast<long>(text.size());
    else if (ch == '\\' && i + 1 < marked.size() && marked[i + 1] == 'r') text += u'\r', ++i;
    else if (ch == '\\' && i + 1 < marked.size() && marked[i + 1] == 'n') text += u'\n', ++i;
    else text += static_cast<char16_t>(ch);
  }
  if (c < 0) c = static_cast<long>(text.size());
  if (a < 0) a = c;
  anchor = static_cast<DWORD>(a);
  caret = static_cast<DWORD>(c);
}

inline std::string Mark(const std::u16string& text, DWORD anchor, DWORD caret) {
  std::string out;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == anchor && anchor != caret) out += '^';
    if (i == caret) out += '|';
    if (i < text.size()) out += Ascii(text.substr(i, 1));
  }
  return out;
}

// The control's text and selection in the notation. EM_GETSEL gives the ends in order; which end is
// the caret shows in one Shift+Left probe (it moves the caret's end), so this is the last look at a state.
inline std::string State(HWND h) {
  DWORD s = 0, e = 0;
  SendMessageW(h, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
  std::u16string text = Text(h);
  if (s == e) return Mark(text, s, e);
  Press("shift+left");
  DWORD s2 = 0, e2 = 0;
  SendMessageW(h, EM_GETSEL, reinterpret_cast<WPARAM>(&s2), reinterpret_cast<LPARAM>(&e2));
  return e2 < e ? Mark(text, s, e) : Mark(text, e, s);
}

// Sets the control to the marked state (EM_SETSEL puts the caret at its second argument).
inline void Load(HWND h, const std::string& marked) {
  std::u16string text;
  DWORD a, c;
  Parse(marked, text, a, c);
  SendMessageW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageW(h, EM_SETSEL, a, c);
}

class EditTest : public qtest::DeviceTest {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = TEXT("QTestEditParent");
    RegisterClassW(&wc);
    parent = CreateWindowExW(0, TEXT("QTestEditParent"), TEXT(""), WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100,
                             100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
  }
  void TearDown() override {
    DestroyWindow(parent);
    Pump();
    Notes().clear();
  }
  HWND Make(const WCHAR* cls, DWORD style, const WCHAR* text = TEXT("")) {
    HWND h = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 80, 40, parent,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(77)), nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    SetFocus(h);
    Pump();
    Notes().clear();
    return h;
  }
  HWND parent = nullptr;
};

}  // namespace edittest
