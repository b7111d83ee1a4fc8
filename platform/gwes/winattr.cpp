// Window attributes: the window words (GetWindowLongW/SetWindowLongW and their …Ptr forms, including
// subclassing through GWLP_WNDPROC and the class's extra bytes) and the window text, which always goes
// through WM_GETTEXT / WM_GETTEXTLENGTH / WM_SETTEXT so a control can keep its text itself.
#include <cstring>

#include "gwes_internal.h"

using namespace gwes;

namespace {

// A slot that holds a pointer cannot be read or written through the 32-bit forms on this host: a
// truncated procedure or instance would crash later. Those indexes then fail as invalid, as they do on
// the platform's 64-bit builds.
bool PointerOnly(int index) { return index == GWLP_WNDPROC || index == GWLP_HINSTANCE; }

// Whether a LONG (or, in the pointer form, a LONG_PTR) at this offset lies inside the extra bytes.
bool ExtraFits(const Window* w, int index, bool ptrForm) {
  size_t size = ptrForm ? sizeof(LONG_PTR) : sizeof(LONG);
  if (static_cast<size_t>(index) + size <= w->extra.size()) return true;
  SetLastError(ERROR_INVALID_INDEX);
  return false;
}

bool GetLong(HWND hwnd, int index, bool ptrForm, LONG_PTR* out) {
  std::lock_guard<std::mutex> hold(WindowLock());
  Window* w = ValidWindowLocked(hwnd);
  if (!w) return false;
  if (index >= 0) {
    if (!ExtraFits(w, index, ptrForm)) return false;
    if (ptrForm) {
      std::memcpy(out, w->extra.data() + index, sizeof(LONG_PTR));
    } else {
      LONG v;
      std::memcpy(&v, w->extra.data() + index, sizeof(LONG));
      *out = v;
    }
    return true;
  }
  if (!ptrForm && PointerOnly(index)) {
    SetLastError(ERROR_INVALID_INDEX);
    return false;
  }
  switch (index) {
    case GWL_STYLE: *out = static_cast<LONG>(w->style); return true;
    case GWL_EXSTYLE: *out = static_cast<LONG>(w->exStyle); return true;
    case GWLP_ID: *out = w->id; return true;
    case GWLP_USERDATA: *out = w->userData; return true;
    case GWLP_WNDPROC: *out = reinterpret_cast<LONG_PTR>(w->proc); return true;
    case GWLP_HINSTANCE: *out = reinterpret_cast<LONG_PTR>(w->instance); return true;
    case GWL_HWNDPARENT: *out = reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner); return true;
    default: SetLastError(ERROR_INVALID_INDEX); return false;
  }
}

bool SetLong(HWND hwnd, int index, LONG_PTR value, bool ptrForm, LONG_PTR* old) {
  std::lock_guard<std::mutex> hold(WindowLock());
  Window* w = ValidWindowLocked(hwnd);
  if (!w) return false;
  if (index >= 0) {
    if (!ExtraFits(w, index, ptrForm)) return false;
    if (ptrForm) {
      std::memcpy(old, w->extra.data() + index, sizeof(LONG_PTR));
      std::memcpy(w->extra.data() + index, &value, sizeof(LONG_PTR));
    } else {
      LONG prev;
      LONG v = static_cast<LONG>(value);
      std::memcpy(&prev, w->extra.data() + index, sizeof(LONG));
      std::memcpy(w->extra.data() + index, &v, sizeof(LONG));
      *old = prev;
    }
    return true;
  }
  if (!ptrForm && PointerOnly(index)) {
    SetLastError(ERROR_INVALID_INDEX);
    return false;
  }
  switch (index) {
    case GWL_STYLE:
      *old = static_cast<LONG>(w->style);
      w->style = static_cast<DWORD>(value);
      return true;
    case GWL_EXSTYLE:
      *old = static_cast<LONG>(w->exStyle);
      w->exStyle = static_cast<DWORD>(value);
      return true;
    case GWLP_ID:
      *old = w->id;
      w->id = value;
      return true;
    case GWLP_USERDATA:
      *old = w->userData;
      w->userData = value;
      return true;
    case GWLP_WNDPROC:
      if (value == 0) {  // a window without a procedure could receive nothing safely
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
      }
      *old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return true;
    case GWLP_HINSTANCE:
      *old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return true;
    case GWL_HWNDPARENT: {
      if (w->parent) {  // a child's parent changes only through SetParent
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
      }
      HWND owner = reinterpret_cast<HWND>(value);
      if (owner && (!GetWindowLocked(owner) || RootLocked(owner) == w->handle)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
      }
      *old = reinterpret_cast<LONG_PTR>(w->owner);
      w->owner = owner ? RootLocked(owner) : nullptr;
      return true;
    }
    default: SetLastError(ERROR_INVALID_INDEX); return false;
  }
}

}  // namespace

extern "C" LONG GetWindowLongW(HWND hwnd, int index) {
  LONG_PTR v = 0;
  return GetLong(hwnd, index, false, &v) ? static_cast<LONG>(v) : 0;
}

extern "C" LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
  LONG_PTR old = 0;
  return SetLong(hwnd, index, value, false, &old) ? static_cast<LONG>(old) : 0;
}

extern "C" LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  LONG_PTR v = 0;
  return GetLong(hwnd, index, true, &v) ? v : 0;
}

extern "C" LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  LONG_PTR old = 0;
  return SetLong(hwnd, index, value, true, &old) ? old : 0;
}

// ---- Window text ----

extern "C" int GetWindowTextW(HWND hwnd, LPWSTR buffer, int max) {
  if (!CheckWindow(hwnd)) return 0;
  if (!buffer || max <= 0) return 0;
  buffer[0] = 0;
  LRESULT n = SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buffer));
  if (n < 0) return 0;
  return n > max - 1 ? max - 1 : static_cast<int>(n);
}

extern "C" int GetWindowTextLengthW(HWND hwnd) {
  if (!CheckWindow(hwnd)) return 0;
  LRESULT n = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
  return n < 0 ? 0 : static_cast<int>(n);
}

extern "C" BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!CheckWindow(hwnd)) return FALSE;
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}
