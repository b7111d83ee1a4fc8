// Cursors: the system cursors as fixed shared handles, SetCursor and GetCursor. The phone has no
// pointer, but programs show the wait cursor during long work, so the cursor set is recorded.
#include "gwes_internal.h"

namespace {

struct SystemCursor {
  WORD id;
  int tag;  // the handle points at this record, so each system cursor has one stable handle
};
SystemCursor g_cursors[] = {{32512, 0}, {32513, 0}, {32514, 0}, {32515, 0}, {32516, 0}, {32646, 0}, {32649, 0},
                            {32648, 0}, {32650, 0}, {32651, 0}};

HCURSOR HandleOf(SystemCursor& c) { return reinterpret_cast<HCURSOR>(&c); }

struct CursorState {
  std::mutex lock;
  HCURSOR current = HandleOf(g_cursors[0]);  // the arrow
  std::vector<HCURSOR> log;
};

CursorState& S() {
  static auto* state = new CursorState;
  return *state;
}

}  // namespace

namespace qrt {

const std::vector<HCURSOR>& CursorLog() { return S().log; }

void ClearCursorLog() {
  std::lock_guard<std::mutex> hold(S().lock);
  S().log.clear();
}

}  // namespace qrt

extern "C" HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  // Programs carry no cursor resources here; only the system's cursors exist.
  if (!instance && IS_INTRESOURCE(name)) {
    WORD id = LOWORD(reinterpret_cast<ULONG_PTR>(name));
    for (SystemCursor& c : g_cursors) {
      if (c.id == id) return HandleOf(c);
    }
  }
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

extern "C" HCURSOR SetCursor(HCURSOR cursor) {
  std::lock_guard<std::mutex> hold(S().lock);
  HCURSOR old = S().current;
  S().current = cursor;
  S().log.push_back(cursor);
  return old;
}

extern "C" HCURSOR GetCursor(void) {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().current;
}
