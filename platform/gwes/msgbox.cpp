// Message boxes on the headless screen. A box is modal: its owner is disabled while it is up. The
// answer comes from the handler a test or script installed, else from the queue of answers, else from
// the box's default button; an answer that is not one of the box's buttons counts as the default.
// Every box goes to the log and, as one line, to the transcript.
#include <deque>

#include "gwes_internal.h"

namespace {

struct MessageBoxState {
  std::mutex lock;
  std::deque<int> answers;
  std::function<int(const qrt::MessageBoxRecord&)> handler;
  std::vector<qrt::MessageBoxRecord> log;
};

MessageBoxState& S() {
  static auto* state = new MessageBoxState;
  return *state;
}

struct Buttons {
  const char* name;
  std::vector<int> ids;
};

// The buttons of each MB_ type; null for a type the platform does not have.
const Buttons* ButtonsOf(UINT type) {
  static const Buttons kTypes[] = {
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

}  // namespace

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

extern "C" int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  const Buttons* buttons = ButtonsOf(type);
  if (!buttons) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  HWND disabled = nullptr;
  if (owner) {
    HWND root;
    {
      std::lock_guard<std::mutex> hold(gwes::WindowLock());
      if (!gwes::GetWindowLocked(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
      }
      root = gwes::RootLocked(owner);  // a box is owned by a top-level window
    }
    // Only a window this box disabled is enabled again afterwards.
    if (IsWindowEnabled(root)) {
      EnableWindow(root, FALSE);
      disabled = root;
    }
  }
  qrt::MessageBoxRecord box{owner, caption ? std::u16string(caption) : std::u16string(u"Error"),
                            text ? std::u16string(text) : std::u16string(), type, 0};
  size_t defIndex = (type & MB_DEFMASK) >> 8;
  int fallback = defIndex < buttons->ids.size() ? buttons->ids[defIndex] : buttons->ids.front();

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
  if (handler) {
    answer = handler(box);  // runs with the box open, so it may look at the screen
  } else if (!queued) {
    answer = fallback;
  }
  bool known = false;
  for (int id : buttons->ids) known = known || id == answer;
  box.answer = known ? answer : fallback;

  {
    std::lock_guard<std::mutex> hold(S().lock);
    S().log.push_back(box);
  }
  qrt::Transcript("msgbox title=" + qrt::TranscriptQuote(box.title) + " text=" + qrt::TranscriptQuote(box.text) +
                  " buttons=" + buttons->name + " icon=" + IconName(type) + " answer=" + AnswerName(box.answer));
  if (disabled) EnableWindow(disabled, TRUE);
  return box.answer;
}

// There is no loudspeaker on the headless screen; the call only has to succeed.
extern "C" BOOL MessageBeep(UINT) { return TRUE; }
