// The screen of a run: one small interface in front of the host (an SDL2 window, or nothing for a
// headless run), the compositor that keeps the shell's bands and presents, and the scripts that drive
// a run. Only screen_sdl.cpp knows SDL; the compositor and the controls know only this interface.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gwes_internal.h"
#include "surface.h"

namespace gwes::screen {

// ---- The backend: present a frame, the next input, the clock ----
class Backend {
 public:
  virtual ~Backend() = default;
  // Shows a frame of the screen (the profile's size).
  virtual void Present(const gdi::Surface& frame) = 0;
  // Waits for the host's input until the clock reads `until` (kNever: no limit), feeding what came into
  // the input stream. Returns soon enough that work queued by other threads is not held up. False when
  // the host has nothing more to give (the run should end).
  virtual bool NextInput(uint64_t until) = 0;
  // True when the run's clock is the manual one.
  virtual bool ManualClock() const = 0;
};

// The headless screen: presents nowhere, no host input, the manual clock.
std::unique_ptr<Backend> MakeHeadlessBackend();
// The SDL2 window titled `title`, `zoom` times the screen (0: the largest that fits a 1080-pixel-high
// desktop). Null, with `error` set, when no window can be opened.
std::unique_ptr<Backend> MakeSdlBackend(int zoom, const std::string& title, std::string* error);
// A character as a host keyboard types it, never through the keypad's input method: letters, space and
// tab through their keys (Shift for capitals), anything else as VK_PACKET down, WM_CHAR, VK_PACKET up.
void InjectTypedChar(char16_t c);
// The zoom that fits a 1080-pixel-high desktop with room for the window's frame.
int DefaultZoom(int screenHeight);

// ---- The compositor ----
// What the shell's bands show, as drawn.
struct Bands {
  std::u16string title;      // the foreground window's text
  std::u16string indicator;  // the focused edit control's input mode ("abc", "T9" …), else empty
  std::u16string soft1, soft2;
};
// What the bands show now (the foreground window's text, the focus's indicator, its bar's labels).
Bands CurrentBands();
// Repaints the title band when what it shows changed (with `force`, whatever the screen holds there).
void ComposeBands(bool force = false);
// The same, and presents the screen through `backend` when
// anything was drawn on it since the frame presented last (and the first time). True when it presented.
bool ComposeAndPresent(Backend& backend);
// Forgets the last presented frame (the next ComposeAndPresent presents).
void ResetPresented();
// Paints the title band of the screen with `bands` (title at the left, indicator at the right).
void PaintTitleBand(const Bands& bands);

// ---- PNG shots ----
// Writes the screen's pixels as an 8-bit RGB PNG, through a temporary file renamed into place, so a
// failed write leaves any earlier file whole. False with a one-line reason.
bool WritePng(const std::string& path, const gdi::Surface& frame, std::string* error);
// Reads a PNG into 0x00RRGGBB pixels (for comparing shots). False with a reason.
bool ReadPng(const std::string& path, std::vector<uint32_t>* pixels, int* width, int* height, std::string* error);

// ---- Scripts ----
struct KeyStroke {
  BYTE vk = 0;
  bool shift = false;
  bool ctrl = false;
  bool rocker = false;  // an arrow or the action key of the navigation rocker
};

struct Step {
  enum class Kind { Key, Hold, Type, Wait, Answer, Shot, Dump, Launch };
  Kind kind = Kind::Dump;
  int line = 0;
  KeyStroke key;             // Key, Hold
  int count = 1;             // Key
  uint64_t ms = 0;           // Hold, Wait
  std::u16string text;       // Type
  int answer = 0;            // Answer: IDOK …
  std::string file;          // Shot, as written
  std::vector<std::string> args;  // Launch
};

// Parses a whole script. False with `error` "line N: what is wrong" at the first bad line; nothing of a
// bad script is kept.
bool ParseScript(const std::string& text, std::vector<Step>* steps, std::string* error);
// A key name with its shift+ and ctrl+ prefixes; false for a name the scripts do not know.
bool ParseKeyName(const std::string& name, KeyStroke* key);

// ---- Transcript and dump ----
// The lines of a `dump` step, each starting "dump ".
std::vector<std::string> DumpLines();

// ---- Runs ----
using WinMainFn = int (*)(HINSTANCE, HINSTANCE, LPWSTR, int);
struct RunSetup {
  std::vector<Step> steps;
  bool scripted = false;     // a script drives the run (it ends when the steps end)
  std::string scriptDir;     // where relative shot files go
  std::u16string commandLine;
  std::vector<std::string> launchArgs;  // --device/--profile/--headless given to a `launch`
  std::string launchProgram;            // the program a `launch` starts (/proc/self/exe)
  bool inProcess = false;    // a test: the run's end unwinds the program instead of leaving the process
  std::function<void(size_t stepsBegun)> onIdle;  // the harness's look at each idle moment
};
// Runs winMain on the calling thread with `backend` as its screen. The program's exit code; a run
// whose script ended first gives 0 after the transcript's "exit running" line.
int Run(Backend& backend, const RunSetup& setup, WinMainFn winMain, bool* endedRunning = nullptr);

}  // namespace gwes::screen
