// Message boxes inside the window core: what a box is while it is up, shared by the call and its
// loop (msgbox.cpp) and the box's window, its look and its keys (msgbox_window.cpp).
#pragma once
#include <string>
#include <vector>

#include "gwes_internal.h"

namespace gwes::msgbox {

struct ButtonSet {
  const char* name;      // as the transcript writes it: "YESNO" …
  std::vector<int> ids;  // in the order the box shows them
};
// The buttons of an MB_ type; null for a type the platform does not have.
const ButtonSet* ButtonsOf(UINT type);

struct Box {
  UINT type = 0;
  const ButtonSet* buttons = nullptr;
  std::u16string title, text;
  int defaultId = IDOK;  // MB_DEFBUTTONn, the first button when there is no such button
  int backId = 0;        // what Back answers; 0: Back does nothing (no Cancel, No or OK to take)
  bool softKeys = false; // a phone: the buttons are the soft keys, else push buttons in the box
  std::u16string soft1, soft2;  // the soft keys' labels
  HWND dlg = nullptr;    // the box, a dialog of the dialog manager
  HWND band = nullptr;   // on a phone, the soft-key band drawn over the owner's
  int scroll = 0;        // pixels of a long text scrolled out of sight at the top (a phone's rocker)
  int answer = 0;        // the button that ended the box; 0 while it is up
};

// Creates the box (and on a phone its soft-key band) in front of the screen, shown and painted. False
// with the failing call's last error when a window cannot be made.
bool OpenBoxWindow(Box& box, HWND owner);
// Destroys the box's windows.
void CloseBoxWindow(Box& box);
// A key going to the box while it is up: soft keys, Back, the action key, scrolling a long text on a
// phone and moving between push buttons. Sets box.answer when the key chose a button; false for a key the box leaves alone.
bool BoxKey(Box& box, const MSG& m);
// The soft-key labels of a box that is up on a phone, for the shell's band and the screen's dump.
bool SoftKeyLabelsOfBox(HWND top, std::u16string* left, std::u16string* right);

}  // namespace gwes::msgbox
