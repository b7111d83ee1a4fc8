// Window classes: RegisterClassW, UnregisterClassW, GetClassInfoW, GetClassNameW, and the runtime's own
// control classes, registered the first time anybody needs a class.
//
// Classes form one name space per process: the instance handle is kept but does not tell two classes
// apart, so a name registered by one module cannot be registered again by another.
#include <algorithm>
#include <list>

#include "gwes_internal.h"  // first: it brings the standard headers in before the platform's
#include "controls.h"

namespace gwes {
namespace {

// A list keeps the addresses of classes stable while others come and go.
std::list<WindowClass>& Classes() {
  static auto* classes = new std::list<WindowClass>;
  return *classes;
}

WORD g_nextAtom = 0xC000;  // class atoms live in the range the platform keeps for strings

// Class names match ignoring case by the device's one case rule.
bool SameName(const std::u16string& a, LPCWSTR b) { return _wcsicmp(a.c_str(), b) == 0; }

WORD RegisterLocked(const WNDCLASSW& wc, bool system) {
  WindowClass& c = Classes().emplace_back();
  c.name = wc.lpszClassName;
  if (wc.lpszMenuName && !IS_INTRESOURCE(wc.lpszMenuName)) c.menuName = wc.lpszMenuName;
  c.info = wc;
  c.info.lpszClassName = c.name.c_str();
  if (wc.lpszMenuName && !IS_INTRESOURCE(wc.lpszMenuName)) c.info.lpszMenuName = c.menuName.c_str();
  c.atom = g_nextAtom++;
  c.system = system;
  return c.atom;
}

struct SystemClass {
  const char16_t* name;
  WNDPROC proc;
  int extra;
};

}  // namespace

WindowClass* FindClassLocked(LPCWSTR nameOrAtom) {
  if (!nameOrAtom) return nullptr;
  for (WindowClass& c : Classes()) {
    if (IS_INTRESOURCE(nameOrAtom) ? c.atom == LOWORD(reinterpret_cast<ULONG_PTR>(nameOrAtom))
                                   : SameName(c.name, nameOrAtom)) {
      return &c;
    }
  }
  return nullptr;
}

void EnsureSystemClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const SystemClass kClasses[] = {
        {TEXT("EDIT"), EditWndProc, kEditExtraBytes},
        {TEXT("CAPEDIT"), CapEditWndProc, kEditExtraBytes},
        {TEXT("STATIC"), StaticWndProc, kStaticExtraBytes},
        {TEXT("BUTTON"), ButtonWndProc, kButtonExtraBytes},
        {TEXT("LISTBOX"), ListBoxWndProc, kListBoxExtraBytes},
    };
    std::lock_guard<std::mutex> hold(WindowLock());
    for (const SystemClass& s : kClasses) {
      if (FindClassLocked(s.name)) continue;
      WNDCLASSW wc{};
      wc.style = CS_DBLCLKS | CS_GLOBALCLASS;
      wc.lpfnWndProc = s.proc;
      wc.cbWndExtra = s.extra;
      wc.lpszClassName = s.name;
      RegisterLocked(wc, true);
    }
  });
}

}  // namespace gwes

using namespace gwes;

extern "C" WORD RegisterClassW(const WNDCLASSW* wc) {
  if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) ||
      wc->lpszClassName[0] == 0 || wc->cbClsExtra < 0 || wc->cbWndExtra < 0 || wc->cbWndExtra > 40 * 1024 ||
      wc->cbClsExtra > 40 * 1024) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  EnsureSystemClasses();
  std::lock_guard<std::mutex> hold(WindowLock());
  if (FindClassLocked(wc->lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  return RegisterLocked(*wc, false);
}

extern "C" BOOL UnregisterClassW(LPCWSTR name, HINSTANCE) {
  EnsureSystemClasses();
  std::lock_guard<std::mutex> hold(WindowLock());
  WindowClass* c = FindClassLocked(name);
  if (!c) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (c->system) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (c->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  Classes().remove_if([c](const WindowClass& x) { return &x == c; });
  return TRUE;
}

extern "C" BOOL GetClassInfoW(HINSTANCE, LPCWSTR name, LPWNDCLASSW out) {
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  EnsureSystemClasses();
  std::lock_guard<std::mutex> hold(WindowLock());
  WindowClass* c = FindClassLocked(name);
  if (!c) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  *out = c->info;
  return TRUE;
}

extern "C" int GetClassNameW(HWND hwnd, LPWSTR buffer, int max) {
  std::lock_guard<std::mutex> hold(WindowLock());
  Window* w = ValidWindowLocked(hwnd);
  if (!w) return 0;
  if (!buffer || max <= 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const std::u16string& name = w->cls->name;
  int n = std::min<int>(static_cast<int>(name.size()), max - 1);
  std::copy(name.begin(), name.begin() + n, buffer);
  buffer[n] = 0;
  return n;
}
