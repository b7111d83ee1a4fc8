// Test support for the window core: a window class that records every message its windows receive,
// so a test can compare what a window saw with the sequence the platform documents.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "qtest.h"
#include "windows.h"

namespace gwtest {

struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// Messages whose order the tests pin; the others (WM_ENABLE, WM_ERASEBKGND …) are kept too but most
// comparisons pass a filter.
inline std::mutex& LogLock() {
  static std::mutex m;
  return m;
}
inline std::vector<Seen>& Log() {
  static std::vector<Seen> log;
  return log;
}

// What a recorder window answers, chosen per window through the creation parameter.
struct Behaviour {
  BOOL ncCreateResult = TRUE;
  LRESULT createResult = 0;
};

inline LRESULT CALLBACK RecorderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  {
    std::lock_guard<std::mutex> hold(LogLock());
    Log().push_back(Seen{hwnd, msg, wParam, lParam});
  }
  if (msg == WM_NCCREATE || msg == WM_CREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    if (cs->lpCreateParams) {
      auto* b = static_cast<Behaviour*>(cs->lpCreateParams);
      if (msg == WM_NCCREATE && !b->ncCreateResult) return FALSE;
      if (msg == WM_CREATE) return b->createResult;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

inline const WCHAR* kRecorderClass = TEXT("QTestRecorder");

inline std::string MsgName(UINT m) {
  switch (m) {
    case WM_NCCREATE: return "NCCREATE";
    case WM_CREATE: return "CREATE";
    case WM_SIZE: return "SIZE";
    case WM_MOVE: return "MOVE";
    case WM_SHOWWINDOW: return "SHOWWINDOW";
    case WM_ACTIVATE: return "ACTIVATE";
    case WM_SETFOCUS: return "SETFOCUS";
    case WM_KILLFOCUS: return "KILLFOCUS";
    case WM_DESTROY: return "DESTROY";
    case WM_NCDESTROY: return "NCDESTROY";
    case WM_PAINT: return "PAINT";
    case WM_ENABLE: return "ENABLE";
    case WM_SETTEXT: return "SETTEXT";
    case WM_GETTEXT: return "GETTEXT";
    case WM_GETTEXTLENGTH: return "GETTEXTLENGTH";
    case WM_KEYDOWN: return "KEYDOWN";
    case WM_KEYUP: return "KEYUP";
    case WM_CHAR: return "CHAR";
    case WM_TIMER: return "TIMER";
    default: return "0x" + std::to_string(m);
  }
}

// The fixture: a fresh device, the recorder class registered, the log and the message-box state empty.
// Windows a test leaves behind are destroyed before the class goes.
class WindowTest : public qtest::DeviceTest {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecorderProc;
    wc.cbWndExtra = 12;
    wc.lpszClassName = kRecorderClass;
    ASSERT_NE(RegisterClassW(&wc), 0) << GetLastError();
    Clear();
    qrt::ClearMessageBoxAnswers();
    qrt::ClearMessageBoxLog();
    qrt::SetMessageBoxHandler(nullptr);
  }
  void TearDown() override {
    for (HWND h : made_) {
      if (IsWindow(h)) DestroyWindow(h);
    }
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) break;
    }
    EXPECT_TRUE(UnregisterClassW(kRecorderClass, nullptr)) << GetLastError();
  }

  HWND Make(DWORD style = 0, HWND parent = nullptr, int id = 0, Behaviour* b = nullptr,
            const WCHAR* title = TEXT("w"), RECT r = RECT{0, 0, 100, 50}) {
    HWND h = CreateWindowExW(0, kRecorderClass, title, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                             parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, b);
    if (h) made_.push_back(h);
    return h;
  }

  static void Clear() {
    std::lock_guard<std::mutex> hold(LogLock());
    Log().clear();
  }

  // The log as text, "NAME@w" one a message, keeping only the messages listed (all when empty).
  std::string Seq(std::vector<UINT> keep, const std::vector<std::pair<HWND, const char*>>& names) {
    std::lock_guard<std::mutex> hold(LogLock());
    std::ostringstream out;
    for (const Seen& s : Log()) {
      if (!keep.empty() && std::find(keep.begin(), keep.end(), s.msg) == keep.end()) continue;
      std::string who = "?";
      for (auto& [h, n] : names) {
        if (h == s.hwnd) who = n;
      }
      out << MsgName(s.msg) << "@" << who << " ";
    }
    return out.str();
  }

  std::vector<HWND> made_;
};

// Posts each key to `to` as a press and release, except `probe`, which is posted as that message alone
// (a test's marker for "look now", seen between the keys).
inline void PostKeys(HWND to, std::initializer_list<UINT> keys, UINT probe) {
  for (UINT k : keys) {
    if (k == probe) {
      PostMessageW(to, probe, 0, 0);
      continue;
    }
    PostMessageW(to, WM_KEYDOWN, k, 1);
    PostMessageW(to, WM_KEYUP, k, static_cast<LPARAM>(0xC0000001u));
  }
}

// Runs every waiting message through the usual loop; returns how many were dispatched.
inline int Pump() {
  int n = 0;
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) break;
    TranslateMessage(&m);
    DispatchMessageW(&m);
    ++n;
  }
  return n;
}

}  // namespace gwtest
