// Keyboard input: the one input stream (InjectKey, fed by keybd_event and by the screen backends), the
// device-wide key state (GetAsyncKeyState), each thread's key state as its messages have shown it
// (GetKeyState), TranslateMessage and MapVirtualKeyW.
//
// Sections: key state helpers | the input stream | key state queries | translation and key mapping.
#include <algorithm>

#include "gwes_internal.h"
#include "menu_template.h"

namespace gwes {
namespace {

std::mutex& KeyLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
bool g_down[256];           // device-wide, under KeyLock()
bool g_pressedSince[256];   // pressed since the last GetAsyncKeyState of that key
BYTE g_rockerDown = 0;      // one bit per rocker arrow held

bool IsArrow(BYTE vk) { return vk >= VK_LEFT && vk <= VK_DOWN; }
BYTE ArrowBit(BYTE vk) { return static_cast<BYTE>(1u << (vk - VK_LEFT)); }

// Bit 26 of a key message's lParam, unused by the platform on this device, marks the Back key's press
// delivered to a text field as VK_BACK.
constexpr LPARAM kBackKeyBit = static_cast<LPARAM>(1) << 26;

bool IsTextField(HWND hwnd) {
  WCHAR cls[16] = {};
  if (!GetClassNameW(hwnd, cls, 16)) return false;
  std::u16string name(reinterpret_cast<const char16_t*>(cls));
  return name == u"EDIT" || name == u"CAPEDIT";
}

// The left and right Shift, Control and Alt keys also read as the generic key.
int GenericOf(int vk) {
  switch (vk) {
    case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
    case 0xA4: case 0xA5: return VK_MENU;
    default: return 0;
  }
}

bool AsyncDownLocked(int vk) {
  if (vk == VK_ROCKER && g_rockerDown) return true;
  if (g_down[vk]) return true;
  switch (vk) {
    case VK_SHIFT: return g_down[VK_LSHIFT] || g_down[VK_RSHIFT];
    case VK_CONTROL: return g_down[VK_LCONTROL] || g_down[VK_RCONTROL];
    case VK_MENU: return g_down[0xA4] || g_down[0xA5];
    default: return false;
  }
}

void SetThreadKey(BYTE* keys, int vk, bool down) {
  if (down) {
    if (!(keys[vk] & 0x80)) keys[vk] ^= 1;  // the toggle flips on each press
    keys[vk] |= 0x80;
  } else {
    keys[vk] &= static_cast<BYTE>(~0x80);
  }
}

}  // namespace

void ApplyKeyMessage(Queue& q, const MSG& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_KEYUP && msg.message != WM_SYSKEYDOWN &&
      msg.message != WM_SYSKEYUP) {
    return;
  }
  int vk = static_cast<int>(msg.wParam & 0xFF);
  if (msg.lParam & kBackKeyBit) vk = VK_ESCAPE;  // the Back key, delivered to a text field as VK_BACK
  bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
  SetThreadKey(q.keys, vk, down);
  if (int g = GenericOf(vk)) SetThreadKey(q.keys, g, down);
  // The rocker flag travels in bit 25 of lParam, which the platform leaves unused on this device.
  if (IsArrow(static_cast<BYTE>(vk))) {
    bool rocker = (msg.lParam & (1 << 25)) != 0;
    bool anyRocker = false;
    if (rocker) {
      BYTE& mask = q.keys[VK_ROCKER];  // bit 0x80 = down; arrows held are counted in the low bits
      BYTE held = static_cast<BYTE>((mask >> 1) & 0x0F);
      held = down ? (held | ArrowBit(static_cast<BYTE>(vk))) : (held & ~ArrowBit(static_cast<BYTE>(vk)));
      anyRocker = held != 0;
      mask = static_cast<BYTE>((mask & 1) | (held << 1) | (anyRocker ? 0x80 : 0));
    }
  }
}

UINT KeyOfMessage(const MSG& msg) {
  if (msg.lParam & kBackKeyBit) return VK_ESCAPE;
  return static_cast<UINT>(msg.wParam);
}

// ---- The input stream ----

void InjectKey(BYTE vk, BYTE scan, bool up, bool extended, bool rocker) {
  bool wasDown;
  {
    std::lock_guard<std::mutex> hold(KeyLock());
    wasDown = g_down[vk];
    g_down[vk] = !up;
    if (!up) g_pressedSince[vk] = true;
    if (rocker && IsArrow(vk)) {
      g_rockerDown = up ? (g_rockerDown & ~ArrowBit(vk)) : (g_rockerDown | ArrowBit(vk));
    }
  }
  // lParam: repeat count 1, scan code, extended flag, previous state and transition, as documented.
  LPARAM lParam = 1 | (static_cast<LPARAM>(scan) << 16) | (extended ? (1 << 24) : 0) |
                  ((rocker && IsArrow(vk)) ? (1 << 25) : 0) | (wasDown ? (1 << 30) : 0) |
                  (up ? (static_cast<LPARAM>(1) << 31) : 0);
  lParam = static_cast<LPARAM>(static_cast<DWORD>(lParam));
  std::shared_ptr<Queue> q;
  HWND target = nullptr;
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    if (Window* fg = GetWindowLocked(ForegroundLocked())) q = fg->queue;
  }
  if (!q) q = CurrentQueue();  // nothing in front: the keys go to the caller's own windows
  {
    std::lock_guard<std::mutex> hold(WindowLock());
    target = q->focus ? q->focus : q->active;
  }
  // ---- The help key ----
  // Its press asks for help: WM_HELP (no parameters on this platform) goes to the window of the open
  // menu, else to the focus, else to the active window; DefWindowProcW carries it up to a parent or
  // owner that answers it. The key itself makes no key message.
  if (vk == VK_HELP) {
    if (up) return;
    OpenMenuState menu = CurrentOpenMenu();
    HWND helpTarget = menu.open && menu.owner ? menu.owner : target;
    if (helpTarget) Post(q, MSG{helpTarget, WM_HELP, 0, 0, TickNow(), POINT{}}, false);
    return;
  }
  // The shell's key filter (keyhook.cpp) may take the key first: the soft keys and Back go to the bar.
  if (target && FilterKey(target, up ? WM_KEYUP : WM_KEYDOWN, vk, lParam)) return;
  // ---- The Back key in a text field ----
  // Its press reaches an edit control as VK_BACK (the control deletes on the key-down, so a window that
  // subclasses the field can take the key before anything is deleted); it makes no character, and
  // its release stays VK_ESCAPE.
  WPARAM posted = vk;
  if (vk == VK_ESCAPE && !up && target && IsTextField(target)) {
    posted = VK_BACK;
    lParam |= kBackKeyBit;
  }
  // ---- end of the Back key in a text field ----
  // With nothing focused yet (a dialog still initialising) the key waits in the queue and goes to
  // whatever has the focus when it is taken.
  Post(q, MSG{target, static_cast<UINT>(up ? WM_KEYUP : WM_KEYDOWN), posted, lParam, TickNow(), POINT{}}, true);
}

void LiftAllKeysQuietly() {
  {
    std::lock_guard<std::mutex> hold(KeyLock());
    std::fill(std::begin(g_down), std::end(g_down), false);
    g_rockerDown = 0;
  }
  std::shared_ptr<Queue> q = CurrentQueue();
  std::lock_guard<std::mutex> hold(WindowLock());
  std::fill(std::begin(q->keys), std::end(q->keys), BYTE{0});
}

}  // namespace gwes

using namespace gwes;

extern "C" void keybd_event(BYTE vk, BYTE scan, DWORD flags, DWORD) {
  // Arrows are the navigation rocker's on this device.
  InjectKey(vk, scan, (flags & KEYEVENTF_KEYUP) != 0, (flags & KEYEVENTF_EXTENDEDKEY) != 0,
            vk >= VK_LEFT && vk <= VK_DOWN);
}

// ---- Key state queries ----

extern "C" SHORT GetAsyncKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  std::lock_guard<std::mutex> hold(KeyLock());
  bool down = AsyncDownLocked(vk);
  bool pressed = g_pressedSince[vk];
  g_pressedSince[vk] = false;
  return static_cast<SHORT>((down ? 0x8000 : 0) | (pressed ? 1 : 0));
}

extern "C" SHORT GetKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  std::shared_ptr<Queue> q = CurrentQueue();
  std::lock_guard<std::mutex> hold(q->lock);
  BYTE k = q->keys[vk];
  return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}

// ---- Translation and key mapping ----

namespace {

// The character a key makes with the thread's current modifiers, or 0 for none.
WCHAR CharOf(int vk, const BYTE* keys) {
  bool shift = (keys[VK_SHIFT] & 0x80) != 0;
  bool control = (keys[VK_CONTROL] & 0x80) != 0;
  bool caps = (keys[VK_CAPITAL] & 1) != 0;
  if (vk >= 'A' && vk <= 'Z') {
    if (control) return static_cast<WCHAR>(vk - 'A' + 1);  // Control+letter makes the control character
    return static_cast<WCHAR>((shift != caps) ? vk : vk + 32);
  }
  if (control) return 0;
  if (vk >= '0' && vk <= '9') return static_cast<WCHAR>(vk);
  switch (vk) {
    case VK_SPACE: return u' ';
    case VK_RETURN: return 13;
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_ESCAPE: return 27;
    default: return 0;
  }
}

struct ScanCode {
  BYTE vk;
  BYTE scan;
};
constexpr ScanCode kScanCodes[] = {
    {VK_ESCAPE, 0x01}, {'1', 0x02}, {'2', 0x03}, {'3', 0x04}, {'4', 0x05}, {'5', 0x06}, {'6', 0x07},
    {'7', 0x08}, {'8', 0x09}, {'9', 0x0A}, {'0', 0x0B}, {VK_BACK, 0x0E}, {VK_TAB, 0x0F}, {'Q', 0x10},
    {'W', 0x11}, {'E', 0x12}, {'R', 0x13}, {'T', 0x14}, {'Y', 0x15}, {'U', 0x16}, {'I', 0x17}, {'O', 0x18},
    {'P', 0x19}, {VK_RETURN, 0x1C}, {VK_CONTROL, 0x1D}, {'A', 0x1E}, {'S', 0x1F}, {'D', 0x20}, {'F', 0x21},
    {'G', 0x22}, {'H', 0x23}, {'J', 0x24}, {'K', 0x25}, {'L', 0x26}, {VK_SHIFT, 0x2A}, {'Z', 0x2C},
    {'X', 0x2D}, {'C', 0x2E}, {'V', 0x2F}, {'B', 0x30}, {'N', 0x31}, {'M', 0x32}, {VK_RSHIFT, 0x36},
    {VK_MENU, 0x38}, {VK_SPACE, 0x39}, {VK_CAPITAL, 0x3A}, {VK_F1, 0x3B}, {VK_F2, 0x3C},
    {VK_F3, 0x3D}, {VK_F4, 0x3E}, {VK_F5, 0x3F}, {VK_F6, 0x40}, {VK_F7, 0x41}, {VK_F8, 0x42}, {VK_F9, 0x43},
    {VK_F10, 0x44}, {VK_HOME, 0x47}, {VK_UP, 0x48}, {VK_PRIOR, 0x49}, {VK_LEFT, 0x4B}, {VK_RIGHT, 0x4D},
    {VK_END, 0x4F}, {VK_DOWN, 0x50}, {VK_NEXT, 0x51}, {VK_INSERT, 0x52}, {VK_DELETE, 0x53},
    {VK_F11, 0x57}, {VK_F12, 0x58}, {VK_LSHIFT, 0x2A}, {VK_LCONTROL, 0x1D}, {VK_RCONTROL, 0x1D},
};

}  // namespace

extern "C" BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  UINT m = msg->message;
  if (m != WM_KEYDOWN && m != WM_KEYUP && m != WM_SYSKEYDOWN && m != WM_SYSKEYUP) return FALSE;
  if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) {
    std::shared_ptr<Queue> q = CurrentQueue();
    WCHAR ch;
    {
      std::lock_guard<std::mutex> hold(q->lock);
      ch = CharOf(static_cast<int>(msg->wParam & 0xFF), q->keys);
    }
    if (msg->lParam & kBackKeyBit) ch = 0;
    if (ch) {
      std::shared_ptr<Queue> target = q;
      if (msg->hwnd) {
        std::lock_guard<std::mutex> hold(WindowLock());
        Window* w = GetWindowLocked(msg->hwnd);
        if (!w) return TRUE;
        target = w->queue;
      }
      // The character is the next message the window sees, ahead of anything queued after the key.
      UINT charMsg = m == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
      Post(target, MSG{msg->hwnd, charMsg, ch, msg->lParam, msg->time, msg->pt}, false, true);
    }
  }
  // The platform reports every key message as translated, whether or not it made a character.
  return TRUE;
}

extern "C" UINT MapVirtualKeyW(UINT code, UINT type) {
  switch (type) {
    case MAPVK_VK_TO_VSC:
      for (const ScanCode& s : kScanCodes) {
        if (s.vk == code) return s.scan;
      }
      return 0;
    case MAPVK_VSC_TO_VK:
      for (const ScanCode& s : kScanCodes) {
        if (s.scan == code) return s.vk;
      }
      return 0;
    case MAPVK_VK_TO_CHAR:
      if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return code;
      if (code == VK_SPACE) return ' ';
      if (code == VK_RETURN || code == VK_BACK || code == VK_TAB || code == VK_ESCAPE) return code;
      return 0;
    default:
      return 0;
  }
}
