// The soft-key bar: SHCreateMenuBar, SHFindMenuBar, the bar window and its messages, and the key
// filter that routes the soft keys and Back to the bar whatever control has the focus.
//
// Sections: bar state | building a bar | the bar window | the key filter | exports.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aygshell.h"
#include "bar_resource.h"
#include "gwes_internal.h"

namespace aygshell {
namespace {

// ---- Bar state ----
struct Button {
  int command = 0;
  BYTE state = TBSTATE_ENABLED;
  BYTE style = TBSTYLE_AUTOSIZE;
  std::u16string label;
  HMENU popup = nullptr;  // a drop-down's pop-up (belongs to the bar's menu or to the program)
};

struct Bar {
  HWND owner = nullptr;
  HMENU menu = nullptr;  // loaded for the bar, destroyed with it
  std::vector<Button> buttons;
  std::map<WPARAM, WORD> overrides;  // key -> SHMBOF_ bits
};

// Posted to a bar by the key filter: wParam = button index. Private to the bar class.
constexpr UINT kMsgSoftKey = WM_USER + 0x150;
constexpr WCHAR kBarClass[] = TEXT("SoftKeyBar");

std::mutex& BarLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
std::map<HWND, std::shared_ptr<Bar>>& Bars() {
  static auto* bars = new std::map<HWND, std::shared_ptr<Bar>>;
  return *bars;
}

std::shared_ptr<Bar> BarOf(HWND bar) {
  std::lock_guard<std::mutex> hold(BarLock());
  auto it = Bars().find(bar);
  return it == Bars().end() ? nullptr : it->second;
}

HWND BarOfOwner(HWND owner) {
  if (!owner) return nullptr;
  std::lock_guard<std::mutex> hold(BarLock());
  for (auto& [h, b] : Bars()) {
    if (b->owner == owner && IsWindow(h)) return h;
  }
  return nullptr;
}

// The top-level window a window lies in.
HWND TopOf(HWND hwnd) {
  while (hwnd && (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) hwnd = GetParent(hwnd);
  return hwnd;
}

int IndexOf(const Bar& bar, WPARAM command) {
  for (size_t i = 0; i < bar.buttons.size(); ++i) {
    if (static_cast<WPARAM>(static_cast<WORD>(bar.buttons[i].command)) == (command & 0xFFFF)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// ---- The bar window ----
LRESULT GetButtonInfo(HWND hwnd, WPARAM command, TBBUTTONINFOW* info) {
  if (!info || info->cbSize != sizeof(TBBUTTONINFOW)) return -1;
  std::lock_guard<std::mutex> hold(BarLock());
  auto it = Bars().find(hwnd);
  if (it == Bars().end()) return -1;
  const Bar& bar = *it->second;
  int i = IndexOf(bar, command);
  if (i < 0) return -1;
  const Button& b = bar.buttons[i];
  if (info->dwMask & TBIF_TEXT) {
    if (!info->pszText || info->cchText <= 0) return -1;
    size_t n = std::min(b.label.size(), static_cast<size_t>(info->cchText - 1));
    b.label.copy(info->pszText, n);
    info->pszText[n] = 0;
  }
  if (info->dwMask & TBIF_COMMAND) info->idCommand = b.command;
  if (info->dwMask & TBIF_IMAGE) info->iImage = I_IMAGENONE;
  if (info->dwMask & TBIF_STATE) info->fsState = b.state;
  if (info->dwMask & TBIF_STYLE) info->fsStyle = b.style;
  if (info->dwMask & TBIF_LPARAM) info->lParam = reinterpret_cast<DWORD_PTR>(b.popup);
  if (info->dwMask & TBIF_SIZE) info->cx = 0;
  return i;
}

// Nonzero on success, as the platform documents for this message.
LRESULT SetButtonInfo(HWND hwnd, WPARAM command, const TBBUTTONINFOW* info) {
  if (!info || info->cbSize != sizeof(TBBUTTONINFOW)) return FALSE;
  {
    std::lock_guard<std::mutex> hold(BarLock());
    auto it = Bars().find(hwnd);
    if (it == Bars().end()) return FALSE;
    Bar& bar = *it->second;
    int i = IndexOf(bar, command);
    if (i < 0) return FALSE;
    Button& b = bar.buttons[i];
    if (info->dwMask & TBIF_TEXT) b.label = info->pszText ? std::u16string(info->pszText) : std::u16string();
    if (info->dwMask & TBIF_COMMAND) b.command = info->idCommand;
    if (info->dwMask & TBIF_STATE) b.state = info->fsState;
    if (info->dwMask & TBIF_STYLE) b.style = info->fsStyle;
    if (info->dwMask & TBIF_LPARAM) b.popup = reinterpret_cast<HMENU>(info->lParam);
  }
  InvalidateRect(hwnd, nullptr, TRUE);
  return TRUE;
}

// A soft key pressed: a plain button sends its command to the owner, a drop-down opens its pop-up
// above the bar on the button's side.
void Press(HWND hwnd, size_t index) {
  std::shared_ptr<Bar> bar = BarOf(hwnd);
  if (!bar) return;
  Button b;
  {
    std::lock_guard<std::mutex> hold(BarLock());
    if (index >= bar->buttons.size()) return;
    b = bar->buttons[index];
  }
  if (!(b.state & TBSTATE_ENABLED) || !IsWindow(bar->owner)) return;
  if ((b.style & TBSTYLE_DROPDOWN) && b.popup) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    UINT align = index == 0 ? TPM_LEFTALIGN : TPM_RIGHTALIGN;
    TrackPopupMenuEx(b.popup, align | TPM_BOTTOMALIGN, index == 0 ? r.left : r.right, r.top, bar->owner,
                     nullptr);
    return;
  }
  if (b.style & TBSTYLE_DROPDOWN) return;  // a drop-down without a pop-up does nothing
  SendMessageW(bar->owner, WM_COMMAND, MAKEWPARAM(b.command, 0), 0);
}

// The bar as the shell draws it: the first two buttons' labels in the soft-key band.
void Paint(HWND hwnd) {
  gwes::SoftKeyLabel labels[2];
  if (std::shared_ptr<Bar> bar = BarOf(hwnd)) {
    std::lock_guard<std::mutex> hold(BarLock());
    for (size_t i = 0; i < bar->buttons.size() && i < 2; ++i) {
      labels[i].text = bar->buttons[i].label;
      labels[i].enabled = (bar->buttons[i].state & TBSTATE_ENABLED) != 0;
    }
  }
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  RECT rc;
  GetClientRect(hwnd, &rc);
  gwes::PaintSoftKeyBand(dc, rc, labels);
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK BarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT:
      Paint(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint covers the whole bar
    case TB_GETBUTTONINFOW:
      return GetButtonInfo(hwnd, wParam, reinterpret_cast<TBBUTTONINFOW*>(lParam));
    case TB_SETBUTTONINFOW:
      return SetButtonInfo(hwnd, wParam, reinterpret_cast<const TBBUTTONINFOW*>(lParam));
    case SHCMBM_OVERRIDEKEY: {
      std::lock_guard<std::mutex> hold(BarLock());
      auto it = Bars().find(hwnd);
      if (it == Bars().end()) return 0;
      WORD& bits = it->second->overrides[wParam];
      WORD old = bits;
      WORD mask = LOWORD(lParam);
      bits = static_cast<WORD>((old & ~mask) | (HIWORD(lParam) & mask));
      return old;
    }
    case SHCMBM_GETMENU: {
      std::shared_ptr<Bar> bar = BarOf(hwnd);
      return bar ? reinterpret_cast<LRESULT>(bar->menu) : 0;
    }
    case SHCMBM_GETSUBMENU: {
      std::shared_ptr<Bar> bar = BarOf(hwnd);
      if (!bar) return 0;
      std::lock_guard<std::mutex> hold(BarLock());
      int i = IndexOf(*bar, static_cast<WPARAM>(lParam));
      return i < 0 ? 0 : reinterpret_cast<LRESULT>(bar->buttons[i].popup);
    }
    case kMsgSoftKey:
      Press(hwnd, static_cast<size_t>(wParam));
      return 0;
    case WM_DESTROY: {
      std::shared_ptr<Bar> bar;
      {
        std::lock_guard<std::mutex> hold(BarLock());
        auto it = Bars().find(hwnd);
        if (it != Bars().end()) {
          bar = it->second;
          Bars().erase(it);
        }
      }
      if (bar && bar->menu) DestroyMenu(bar->menu);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

bool EnsureBarClass() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = BarProc;
    wc.lpszClassName = kBarClass;
    ok = RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  });
  return ok;
}

// ---- The key filter ----
// The id WM_HOTKEY carries for each key the bar lets a program override.
WPARAM HotKeyId(WPARAM vk) {
  switch (vk) {
    case VK_TSOFT1: return 0;
    case VK_TSOFT2: return 1;
    case VK_TBACK: return 2;
    default: return 0xFF;
  }
}

bool SoftKeyFilter(HWND target, UINT msg, WPARAM vk, LPARAM lParam) {
  if (vk != VK_TSOFT1 && vk != VK_TSOFT2 && vk != VK_TBACK) return false;
  HWND top = TopOf(target);
  HWND barWnd = BarOf(top) ? top : BarOfOwner(top);
  if (!barWnd) return false;
  std::shared_ptr<Bar> bar = BarOf(barWnd);
  if (!bar) return false;
  WORD bits = 0;
  {
    std::lock_guard<std::mutex> hold(BarLock());
    auto it = bar->overrides.find(vk);
    if (it != bar->overrides.end()) bits = it->second;
  }
  bool up = msg == WM_KEYUP;
  if (bits & SHMBOF_NOTIFY) {
    WORD mods = up ? MOD_KEYUP : 0;
    PostMessageW(bar->owner, WM_HOTKEY, HotKeyId(vk), MAKELPARAM(mods, vk));
  }
  if (bits & SHMBOF_NODEFAULT) return true;
  if (bits & SHMBOF_NOTIFY) {
    // Notified but not overridden: the default action still follows.
  }
  if (vk == VK_TBACK) return false;  // Back's default belongs to the focused window's dialog or shell
  if (!up) PostMessageW(barWnd, kMsgSoftKey, vk == VK_TSOFT1 ? 0 : 1, 0);
  return true;  // the soft keys reach no control
}

bool LabelsOfTop(HWND top, std::u16string* left, std::u16string* right);

// The key filter, and the labels the screen's dump and bands read for the window in front.
void InstallFilter() {
  static std::once_flag once;
  std::call_once(once, [] {
    gwes::SetKeyFilter(SoftKeyFilter);
    gwes::SetSoftKeySource(LabelsOfTop);
  });
}

}  // namespace

bool BarLabels(HWND bar, std::u16string* left, std::u16string* right) {
  std::lock_guard<std::mutex> hold(BarLock());
  auto it = Bars().find(bar);
  if (it == Bars().end()) return false;
  const std::vector<Button>& b = it->second->buttons;
  if (left) *left = b.size() > 0 ? b[0].label : std::u16string();
  if (right) *right = b.size() > 1 ? b[1].label : std::u16string();
  return true;
}

namespace {
// A window in front without a bar of its own leaves its owner's bar on the screen, so those labels
// are the ones drawn.
bool LabelsOfTop(HWND top, std::u16string* left, std::u16string* right) {
  for (HWND w = top; w; w = GetWindow(w, GW_OWNER)) {
    HWND bar = BarOf(w) ? w : BarOfOwner(w);
    if (bar) return BarLabels(bar, left, right);
  }
  return false;
}
}  // namespace

}  // namespace aygshell

using namespace aygshell;

// ---- Exports ----
extern "C" BOOL SHCreateMenuBar(SHMENUBARINFO* mbi) {
  if (!mbi || mbi->cbSize != sizeof(SHMENUBARINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  mbi->hwndMB = nullptr;
  if (mbi->hwndParent && !IsWindow(mbi->hwndParent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  auto bar = std::make_shared<Bar>();
  bar->owner = TopOf(mbi->hwndParent);
  if (!(mbi->dwFlags & SHCMBF_EMPTYBAR)) {
    HRSRC res = FindResourceW(mbi->hInstRes, MAKEINTRESOURCEW(mbi->nToolBarId), RT_RCDATA);
    HGLOBAL data = res ? LoadResource(mbi->hInstRes, res) : nullptr;
    const BYTE* bytes = data ? static_cast<const BYTE*>(LockResource(data)) : nullptr;
    BarRecord rec;
    if (!bytes || !ParseBarResource(bytes, SizeofResource(mbi->hInstRes, res), &rec)) {
      SetLastError(bytes ? ERROR_INVALID_DATA : ERROR_RESOURCE_NAME_NOT_FOUND);
      return FALSE;
    }
    bool needsMenu = false;
    for (const BarButtonRecord& r : rec.buttons) needsMenu |= (r.style & TBSTYLE_DROPDOWN) != 0;
    bar->menu = LoadMenuW(mbi->hInstRes, MAKEINTRESOURCEW(rec.menuId));
    if (needsMenu && !bar->menu) return FALSE;  // LoadMenuW has set the error
    for (const BarButtonRecord& r : rec.buttons) {
      Button b;
      b.command = r.command;
      b.state = static_cast<BYTE>(r.state);
      b.style = static_cast<BYTE>(r.style);
      WCHAR text[256] = {};
      if (r.label && LoadStringW(mbi->hInstRes, r.label, text, 256) > 0) b.label = text;
      if (r.style & TBSTYLE_DROPDOWN) {
        b.popup = r.submenu == kNoSubmenu ? nullptr : GetSubMenu(bar->menu, r.submenu);
        if (!b.popup) {
          DestroyMenu(bar->menu);
          SetLastError(ERROR_INVALID_DATA);
          return FALSE;
        }
      }
      bar->buttons.push_back(std::move(b));
    }
  }
  if (!EnsureBarClass()) {
    if (bar->menu) DestroyMenu(bar->menu);
    return FALSE;
  }
  InstallFilter();
  gwes::ScreenMetrics screen = gwes::CurrentScreen();
  int h = screen.softKeyBarHeight;
  HWND hwnd = CreateWindowExW(0, kBarClass, TEXT(""), WS_POPUP, 0, screen.height - h, screen.width, h,
                              bar->owner, nullptr, mbi->hInstRes, nullptr);
  if (!hwnd) {
    if (bar->menu) DestroyMenu(bar->menu);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> hold(BarLock());
    Bars()[hwnd] = bar;
  }
  if (!(mbi->dwFlags & SHCMBF_HIDDEN)) ShowWindow(hwnd, SW_SHOWNA);
  mbi->hwndMB = hwnd;
  return TRUE;
}

extern "C" HWND SHFindMenuBar(HWND hwnd) {
  if (!hwnd || !IsWindow(hwnd)) return nullptr;
  if (BarOf(hwnd)) return hwnd;
  return BarOfOwner(TopOf(hwnd));
}
