// MessageBoxW: a modal box in front of the screen, its owner disabled while it is up. The box is shown
// and painted first; then a handler a test installed answers it, else the first queued answer, else the
// user's keys in the box's own loop (the screen's driver runs the next script step whenever that loop
// waits). An answer that is not one of the box's buttons counts as its default. Every box goes to the
// log and, once answered, as one line to the transcript.
//
// Sections: answers and the log | the kinds of box | the boxes that are up | MessageBoxW.
#include <algorithm>
#include <deque>

#include "msgbox_internal.h"

namespace {

using gwes::msgbox::Box;
using gwes::msgbox::ButtonSet;

// ---- Answers and the log ----
struct MessageBoxState {
  std::mutex lock;
  std::deque<int> answers;
  std::function<int(const qrt::MessageBoxRecord&)> handler;
  std::vector<qrt::MessageBoxRecord> log;
  std::vector<Box*> open;  // the boxes up now, innermost last
};

MessageBoxState& S() {
  static auto* state = new MessageBoxState;
  return *state;
}

// ---- The kinds of box ----
const char* IconName(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return "HAND";
    case MB_ICONQUESTION: return "QUESTION";
    case MB_ICONEXCLAMATION: return "EXCLAMATION";
    case MB_ICONASTERISK: return "ASTERISK";
    default: return "NONE";
  }
}

const char* AnswerName(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "CANCEL";
    case IDABORT: return "ABORT";
    case IDRETRY: return "RETRY";
    case IDIGNORE: return "IGNORE";
    case IDYES: return "YES";
    case IDNO: return "NO";
    default: return "?";
  }
}

bool Has(const ButtonSet& set, int id) { return std::find(set.ids.begin(), set.ids.end(), id) != set.ids.end(); }

// Back leaves a box the way that changes nothing: Cancel where there is one, else No, else OK. Abort,
// Retry and Ignore each act, so Back does nothing there.
int BackAnswer(const ButtonSet& set) {
  for (int id : {IDCANCEL, IDNO, IDOK}) {
    if (Has(set, id)) return id;
  }
  return 0;
}

// ---- The boxes that are up ----
class OpenBox {
 public:
  explicit OpenBox(Box* box) : box_(box) {
    std::lock_guard<std::mutex> hold(S().lock);
    S().open.push_back(box);
  }
  ~OpenBox() {
    std::lock_guard<std::mutex> hold(S().lock);
    auto& open = S().open;
    open.erase(std::remove(open.begin(), open.end(), box_), open.end());
  }
  OpenBox(const OpenBox&) = delete;
  OpenBox& operator=(const OpenBox&) = delete;

 private:
  Box* box_;
};

// The box's own loop: the keys go to the box, everything else is dispatched as usual, until a button
// is chosen or the box is closed from outside (its window destroyed, or the program quitting).
void RunBox(Box& box) {
  MSG m;
  while (!box.answer && IsWindow(box.dlg)) {
    BOOL got = GetMessageW(&m, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(m.wParam));  // the caller's own loop sees the quit too
      break;
    }
    if (got < 0) break;
    bool forBox = m.hwnd == box.dlg || IsChild(box.dlg, m.hwnd);
    if (forBox && m.message == WM_KEYDOWN && gwes::msgbox::BoxKey(box, m)) continue;
    if (!IsDialogMessageW(box.dlg, &m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
}

}  // namespace

namespace gwes::msgbox {

const ButtonSet* ButtonsOf(UINT type) {
  static const ButtonSet kTypes[] = {
      {"OK", {IDOK}},
      {"OKCANCEL", {IDOK, IDCANCEL}},
      {"ABORTRETRYIGNORE", {IDABORT, IDRETRY, IDIGNORE}},
      {"YESNOCANCEL", {IDYES, IDNO, IDCANCEL}},
      {"YESNO", {IDYES, IDNO}},
      {"RETRYCANCEL", {IDRETRY, IDCANCEL}},
  };
  UINT t = type & MB_TYPEMASK;
  return t < 6 ? &kTypes[t] : nullptr;
}

bool SoftKeyLabelsOfBox(HWND top, std::u16string* left, std::u16string* right) {
  std::lock_guard<std::mutex> hold(S().lock);
  for (const Box* b : S().open) {
    if (b->dlg == top && b->softKeys) {
      if (left) *left = b->soft1;
      if (right) *right = b->soft2;
      return true;
    }
  }
  return false;
}

}  // namespace gwes::msgbox

namespace qrt {

void QueueMessageBoxAnswer(int id) {
  std::lock_guard<std::mutex> hold(S().lock);
  S().answers.push_back(id);
}

void ClearMessageBoxAnswers() {
  std::lock_guard<std::mutex> hold(S().lock);
  S().answers.clear();
}

void SetMessageBoxHandler(std::function<int(const MessageBoxRecord&)> handler) {
  std::lock_guard<std::mutex> hold(S().lock);
  S().handler = std::move(handler);
}

const std::vector<MessageBoxRecord>& MessageBoxLog() { return S().log; }

void ClearMessageBoxLog() {
  std::lock_guard<std::mutex> hold(S().lock);
  S().log.clear();
}

}  // namespace qrt

// ---- MessageBoxW ----
extern "C" int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  const ButtonSet* buttons = gwes::msgbox::ButtonsOf(type);
  if (!buttons) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  HWND root = nullptr;
  if (owner) {
    std::lock_guard<std::mutex> hold(gwes::WindowLock());
    if (!gwes::GetWindowLocked(owner)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    root = gwes::RootLocked(owner);  // a box is owned by a top-level window
  }
  Box box;
  box.type = type;
  box.buttons = buttons;
  box.title = caption ? std::u16string(caption) : std::u16string(u"Error");
  box.text = text ? std::u16string(text) : std::u16string();
  size_t defIndex = (type & MB_DEFMASK) >> 8;
  box.defaultId = defIndex < buttons->ids.size() ? buttons->ids[defIndex] : buttons->ids.front();
  box.backId = BackAnswer(*buttons);
  qrt::MessageBoxRecord record{owner, box.title, box.text, type, 0};

  std::function<int(const qrt::MessageBoxRecord&)> handler;
  int answer = 0;
  bool queued = false;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    handler = S().handler;
    if (!handler && !S().answers.empty()) {
      answer = S().answers.front();
      S().answers.pop_front();
      queued = true;
    }
  }
  // The seam for direct calls: code run by a test with no screen driving this thread (no script run,
  // no window on the host), no handler and no queued answer has nobody to press a key, so the box is
  // answered at once by its default button and never shown.
  bool driven = gwes::HasIdleHandler(gwes::CurrentThreadId());
  bool immediate = !handler && !queued && !driven;

  // Activation and focus go back to where they were when the box leaves, owned or not: a prompt
  // with no owner must not hand the keys to whatever window happens to be next. They are taken before
  // the owner is disabled, which takes the focus from its controls.
  HWND wasActive = GetActiveWindow();
  HWND hadFocus = GetFocus();
  // Only a window this box disabled is enabled again afterwards.
  HWND disabled = nullptr;
  if (root && IsWindowEnabled(root)) {
    EnableWindow(root, FALSE);
    disabled = root;
  }
  bool answered = true;
  if (immediate) {
    answer = box.defaultId;
  } else {
    if (!gwes::msgbox::OpenBoxWindow(box, root)) {
      DWORD error = GetLastError();
      gwes::msgbox::CloseBoxWindow(box);
      if (disabled) EnableWindow(disabled, TRUE);
      SetLastError(error);
      return 0;
    }
    OpenBox up(&box);  // listed once whole, for the shell's soft-key labels
    if (handler) {
      answer = handler(record);  // runs with the box up, so it may look at the screen
    } else if (!queued) {
      RunBox(box);
      answered = box.answer != 0;
      // Closed without a choice (the program or the run ending): the answer Back would have given.
      answer = answered ? box.answer : (box.backId ? box.backId : box.defaultId);
    }
    // The owner comes back before the box goes, so activation returns to it and not elsewhere.
    if (disabled) EnableWindow(disabled, TRUE);
    disabled = nullptr;
    gwes::msgbox::CloseBoxWindow(box);
    if (wasActive && IsWindow(wasActive)) {
      SetActiveWindow(wasActive);
      if (hadFocus && IsWindow(hadFocus)) SetFocus(hadFocus);
    }
  }
  if (disabled) EnableWindow(disabled, TRUE);
  record.answer = Has(*buttons, answer) ? answer : box.defaultId;
  {
    std::lock_guard<std::mutex> hold(S().lock);
    S().log.push_back(record);
  }
  // A box the run's end closed has no answer to report; the transcript has ended by then.
  if (answered) {
    qrt::Transcript("msgbox title=" + qrt::TranscriptQuote(record.title) + " text=" +
                    qrt::TranscriptQuote(record.text) + " buttons=" + buttons->name + " icon=" + IconName(type) +
                    " answer=" + AnswerName(record.answer));
  }
  return record.answer;
}

// There is no loudspeaker on the headless screen; the call only has to succeed.
extern "C" BOOL MessageBeep(UINT) { return TRUE; }
