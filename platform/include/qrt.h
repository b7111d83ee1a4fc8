// The runtime's own interface: what programs and tests use to choose the device, inject faults and
// watch the headless screen. None of this exists on the device; device code never includes it.
#pragma once
#include "windows.h"

#ifdef __cplusplus
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qrt {

// ---- Text helpers shared by the runtime and the tools (UTF-8 on the host side). ----
std::string ToUtf8(const std::u16string& text);
std::string ToUtf8(const WCHAR* text);
std::u16string FromUtf8(const std::string& text);

// ---- The device. ----
// The device root is chosen once per process: UseDevice, else --device/--profile (ParseDeviceArgs),
// else $QUILLET_DEVICE, else $XDG_DATA_HOME/quillet/device. A missing device is created with its
// standard folders on first use.
std::string DefaultDeviceRoot();
// Takes --device DIR and --profile NAME (also --device=DIR) out of argv. False with a message on error.
bool ParseDeviceArgs(int& argc, char** argv, std::string* error);
// Makes hostRoot the device of this process, creating it and its standard folders when missing.
bool UseDevice(const std::string& hostRoot, const std::string& profile = "");
// The host folder of the device (chosen on first call if nothing chose it yet).
const std::string& DeviceRoot();
const std::string& DeviceProfile();
// Device path ("\My Documents\a.txt", matched exactly first, then ignoring case) to host path. A name
// that does not exist yet keeps the case given. False, with the platform's last error, when the path
// is malformed or its folder does not exist (ERROR_PATH_NOT_FOUND) or it is not a device path.
bool DeviceToHost(const WCHAR* devicePath, std::string& hostPath);
// Host path to device path: inside the device root it becomes "\…", anywhere else "\Host\…".
std::u16string HostToDevice(const std::string& hostPath);
// Installs the running program in the device at devicePath ("\Program Files\Quillet\Quillet.exe"):
// a link to the program's binary there, links beside it to the named files of the binary's host
// folder (its help page), and the program's module then answers GetModuleFileNameW with devicePath.
// False when something could not be placed; a named file that cannot be placed is only missing beside
// the program (a line in the debug log says so), which is installed all the same.
bool InstallProgram(const std::u16string& devicePath, const std::vector<std::string>& besides);

// ---- Debug output and the transcript. ----
// Debug output goes to \.device\debug.log (and stderr with QUILLET_DEBUG=1). The transcript is what a
// headless run prints on standard output; by default it is discarded.
void SetTranscriptSink(std::function<void(const std::string& line)> sink);
void Transcript(const std::string& line);

// ---- Fault injection for tests: the Nth call (1-based, counted from arming) of a kind fails with
// `error` as its last error; with `count`, that call and the count - 1 calls after it fail. n = 0
// disarms that kind. ----
// Registry: a registry write (a key created, a value set or deleted, a key tree deleted) fails
// before it is committed, so that nothing of it is kept; it returns `error` (ERROR_BADDB for 0).
enum class Fault { Alloc, Write, Flush, Create, Move, Registry };
void FailNth(Fault kind, int n, DWORD error, int count = 1);
int FaultCalls(Fault kind);  // calls of that kind since it was armed
void ClearFaults();

// ---- Registry batches: every registry write of this process from BeginRegistryBatch to
// EndRegistryBatch is one transaction, kept whole by EndRegistryBatch(true) and dropped whole by
// EndRegistryBatch(false), by a failure to commit, or when the process ends first. A write that
// fails inside a batch leaves nothing of itself, and the batch goes on. Both return the platform's
// error code. A batch lost meanwhile (the device switched, the file set aside) refuses its later
// writes (ERROR_BADDB) and EndRegistryBatch(true) reports it as an error. ----
LONG BeginRegistryBatch();
LONG EndRegistryBatch(bool commit);

// ---- The headless screen. ----
struct MessageBoxRecord {
  HWND owner;
  std::u16string title;
  std::u16string text;
  UINT type;   // the uType given: buttons, icon, default button
  int answer;  // IDOK, IDYES, …
};
// How the next message boxes are answered, first in first out: a box takes the first answer queued
// before it opened, once it is up. With none queued a box waits for keys while a screen drives its
// thread, and is answered by its default button at once when nothing does.
void QueueMessageBoxAnswer(int id);
void ClearMessageBoxAnswers();
// Replaces the answering rule altogether (null restores the queue). Called with the box still open.
void SetMessageBoxHandler(std::function<int(const MessageBoxRecord&)> handler);
// Every box shown, in order, with its answer.
const std::vector<MessageBoxRecord>& MessageBoxLog();
void ClearMessageBoxLog();
// Every cursor set with SetCursor, in order.
const std::vector<HCURSOR>& CursorLog();
void ClearCursorLog();

// ---- Seams between the runtime's own modules. ----
// SystemParametersInfoW lives in the kernel, as on the device; what concerns the screen (the work
// area) is answered by the window core, which installs this handler when it loads.
using SystemParametersHandler = BOOL (*)(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);
void SetSystemParametersHandler(SystemParametersHandler handler);

// ---- The host around the device (a run's backend installs these; all are safe to call unset). ----
// True in a headless run: host programs (xdg-open, xdg-email) are recorded, not started.
void SetHeadlessRun(bool headless);
bool HeadlessRun();
// The host's clipboard as UTF-8 text (the SDL2 backend's); unset, the device's clipboard stands alone.
struct HostClipboard {
  std::function<bool(std::string& utf8)> get;  // false: the host has no text
  std::function<void(const std::string& utf8)> set;
};
void SetHostClipboard(HostClipboard clipboard);
bool HostClipboardGet(std::string& utf8);
void HostClipboardSet(const std::string& utf8);
// Brings the host window of this process to the front (SetForegroundWindow of one of its windows).
void SetHostRaise(std::function<void()> raise);
void HostRaise();

// ---- The run's clock and the transcript's text (the screen work). ----
// Milliseconds on the clock every timed thing of the runtime follows: GetTickCount, message times,
// SetTimer, caret and multi-tap time-outs. By default the host's monotonic clock; a headless run
// switches to a manual clock that starts at the device clock's time and moves only by AdvanceClock
// and by Sleep, which advances it at once instead of sleeping.
uint64_t ClockNow();
void UseManualClock();
bool ManualClock();
// Moves the manual clock forward (nothing on the host's clock) and tells the listener.
void AdvanceClock(uint64_t ms);
// Called, on the thread that moved it, each time the manual clock has moved (gwes wakes its queues).
void SetClockListener(std::function<void()> listener);
// A text as the transcript writes it: in double quotes, with \\ \" \r \n \t and \u{XXXX} for any
// other control character; past 4,096 units its first 4,096, then "…(N units)" inside the quotes.
std::string TranscriptQuote(const std::u16string& text);
constexpr size_t kTranscriptTextLimit = 4096;

// ---- Programs the device starts (CreateProcessW, ShellExecuteEx). ----
// Keeps the body of a message handed to the messaging program as a draft of the device's message store;
// true when kept. The message store installs it when it loads (CreateProcessW loads it when needed).
using MailDraftKeeper = std::function<bool(const std::u16string& body)>;
void SetMailDraftKeeper(MailDraftKeeper keeper);

}  // namespace qrt
#endif
