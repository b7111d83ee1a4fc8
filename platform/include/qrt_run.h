// How a GUI program of the device runs on the host: one call from main() that reads the runtime's
// options, picks the screen (an SDL2 window, or headless), runs a script when one is given and calls
// the program's WinMain. None of this exists on the device; device code never includes it.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "windows.h"

namespace gwes {

using WinMainFunction = int (*)(HINSTANCE, HINSTANCE, LPWSTR, int);

// `PROGRAM [--device DIR] [--profile NAME] [--headless] [--script FILE] [--zoom N] [PATH]`. PATH becomes
// the program's command line: its device path (\Host\… outside the device) in double quotes. Returns
// the exit code for main(): the program's own, or 2 for bad options, a bad script or no display.
int RunProgram(int argc, char** argv, WinMainFunction winMain);

// The in-process harness: runs winMain on the calling thread on the headless screen with the manual
// clock, driven by `script` (relative shot files go to scriptDir). A bad script runs nothing and
// sets `error`. `onIdle`, when given, is called while the program waits for input, before each step
// and once the steps are over, with the number of steps begun so far: the test acts there (looks at
// windows, sends messages) as a person at the phone would.
struct ScriptRun {
  bool ok = false;             // the script parsed and the program ran
  std::string error;           // the script's error: "line N: …"
  int exitCode = 0;            // the program's exit code when it ended by itself
  bool endedRunning = false;   // the script ended first (the program was then closed)
  std::vector<std::string> transcript;
};
ScriptRun RunScript(const std::string& script, const std::string& scriptDir, const std::u16string& commandLine,
                    WinMainFunction winMain, std::function<void(size_t stepsBegun)> onIdle = nullptr);

}  // namespace gwes
