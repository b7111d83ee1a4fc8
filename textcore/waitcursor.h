// The wait cursor shown while a document is read or written.
#pragma once
#include "windows.h"

// Shows the wait cursor for as long as it lives and puts the previous cursor back on every way out;
// Restore and Show take it away and bring it back in between (while a question is open).
class WaitCursor {
 public:
  WaitCursor() { Show(); }
  ~WaitCursor() { Restore(); }
  void Show() {
    if (!shown_) previous_ = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    shown_ = true;
  }
  void Restore() {
    if (shown_) SetCursor(previous_);
    shown_ = false;
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  HCURSOR previous_ = nullptr;
  bool shown_ = false;
};
