// replhost: the stand-in for the device's replication service. It installs the sync provider, asks
// it what it holds, and runs sessions between the device's notes and a folder standing for the
// desktop's.
//
// Sections: usage · arguments · main.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qrt.h"
#include "replhost.h"

namespace replhost {

// Turns the command line into a single command call whose result becomes the exit code. main lets
// qrt handle the device arguments first, copies the remaining ones into a vector, and has each
// command take out what it understands; anything left over is wrong usage. Command names and
// argument counts are checked before the device is chosen, so a mistyped call ends with code 2
// without starting a command. Errors go to standard error through Complain, which flushes standard
// output first so that result lines already printed stay ahead of the message when both streams
// share a terminal.
void Complain(const std::string& text) {
  fflush(stdout);
  fprintf(stderr, "replhost: %s\n", text.c_str());
}

}  // namespace replhost

namespace {

// ---- usage ----
const char kUsage[] =
    "usage: replhost [--device DIR] install LIB\n"
    "       replhost [--device DIR] uninstall\n"
    "       replhost [--device DIR] status\n"
    "       replhost [--device DIR] sync --desktop DIR [--allow-mass-delete]\n"
    "       replhost [--device DIR] watch --desktop DIR [--allow-mass-delete]\n"
    "\n"
    "  install LIB      copy the provider library LIB into the device as \\Windows\\Pellora.dll (replacing\n"
    "                   an earlier one at once), load it and call DllRegisterServer; prints\n"
    "                   DllRegisterServer 0xXXXXXXXX\n"
    "  uninstall        call the installed library's DllUnregisterServer (prints\n"
    "                   DllUnregisterServer 0xXXXXXXXX) and, when it succeeds, remove the library\n"
    "  status           load the provider named by the \"Store\" value of HKLM\\Windows CE Services\\\n"
    "                   Synchronization\\Objects\\Ink and print \"objects N bytes N\", then one line per\n"
    "                   object: IDENTIFIER changed|unchanged|removed PATH (PATH - when unknown)\n"
    "  sync --desktop DIR\n"
    "                   one two-way session between the device's notes and the folder DIR, one line\n"
    "                   per action: to-desktop, to-device, delete-on-desktop, delete-on-device or\n"
    "                   conflict, and the NAME relative to DIR (rename-on-device and rename-on-desktop\n"
    "                   with \"OLD -> NEW\"); then \"done N\". A note changed on both\n"
    "                   sides keeps the device's version as NAME and the desktop's beside it as\n"
    "                   \"NAME (desktop conflict)\" before the extension. Files taking part: those of the\n"
    "                   types the device syncs (.pwi, .wav; .txt with its TxtSync setting), not hidden\n"
    "                   ones; \"skipped N (...)\" counts desktop files of other types. The host's records\n"
    "                   live in DIR/.replhost.db. Nothing is deleted while the device cannot be seen\n"
    "                   whole; a session that would delete more than 50 notes and more than half of\n"
    "                   one side deletes nothing unless --allow-mass-delete is given\n"
    "  watch --desktop DIR\n"
    "                   sync now and again whenever DIR or the device's My Documents changes, until\n"
    "                   interrupted (SIGINT or SIGTERM)\n"
    "  --device DIR     the device folder (default: $QUILLET_DEVICE, else $XDG_DATA_HOME/quillet/device)\n"
    "  --help           show this text\n"
    "\n"
    "Exit codes: 0 done, 1 failed (the reason is on standard error; a session that could not sync\n"
    "every note still prints its lines), 2 wrong usage.\n";

// Returns the exit code for wrong usage, so a caller can write `return Usage(...)` straight from
// main.
int Usage(const std::string& problem) {
  fprintf(stderr, "replhost: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

// ---- arguments ----
// Takes "--desktop DIR" or "--desktop=DIR" out of args. False when it is there without a value.
bool TakeDesktop(std::vector<std::string>& args, std::string& dir) {
  // Only the first occurrence is taken; a second one stays in args and main rejects it as a
  // leftover. When there is none, the result is still true and dir is left as it was, so the
  // caller has to test dir for empty.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--desktop") {
      if (i + 1 >= args.size()) return false;
      dir = args[i + 1];
      // Removes the option and its value together. The end of the range is exclusive, and the
      // check above keeps i + 2 within the vector: with three arguments and the option at i = 1,
      // elements 1 and 2 go and one remains.
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i + 2));
      return true;
    }
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    if (args[i].rfind("--desktop=", 0) == 0) {
      // 10 is the length of "--desktop=". With nothing after the equals sign dir becomes empty,
      // which main reports as a missing folder.
      dir = args[i].substr(10);
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return true;
}

}  // namespace

// ---- main ----
int main(int argc, char** argv) {
  std::string error;
  if (!qrt::ParseDeviceArgs(argc, argv, &error)) return Usage(error);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  // One leading "--" is dropped, so "-- status" runs like "status"; further on it counts as an
  // ordinary argument.
  if (!args.empty() && args[0] == "--") args.erase(args.begin());
  if (args.empty()) return Usage("give a command");
  // Help is recognised only in first place; "status --help" is refused as an extra argument.
  if (args[0] == "--help" || args[0] == "-h") {
    fputs(kUsage, stdout);
    return 0;
  }
  const std::string cmd = args[0];
  // From here args holds only what follows the command.
  args.erase(args.begin());
  std::string desktop;
  replhost::SyncOptions options;
  if (cmd == "sync" || cmd == "watch") {
    if (!TakeDesktop(args, desktop)) return Usage("--desktop needs a folder");
    if (desktop.empty()) return Usage(cmd + " needs --desktop DIR");
    // erase returns the element after the removed one, so the iterator advances only when nothing
    // was erased. Repeating the flag is harmless.
    for (auto it = args.begin(); it != args.end();) {
      if (*it == "--allow-mass-delete") {
        options.allowMassDelete = true;
        it = args.erase(it);
      } else {
        ++it;
      }
    }
    if (!args.empty()) return Usage(cmd + " takes only --desktop DIR and --allow-mass-delete");
    struct stat st;
    // Checked up front, so a mistyped path ends here and is not created. stat follows links, so a
    // symbolic link to a folder is accepted. The code is 1, since the usage itself was right.
    if (stat(desktop.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      replhost::Complain("the desktop folder " + desktop + " does not exist");
      return 1;
    }
  } else if (cmd == "install") {
    if (args.size() != 1) return Usage("install takes the library's file");
  } else if (cmd == "uninstall" || cmd == "status") {
    if (!args.empty()) return Usage(cmd + " takes nothing more");
  } else {
    return Usage("unknown command \"" + cmd + "\"");
  }
  // Choose the device before any platform call, so that the first call does not choose it while
  // holding its own lock.
  qrt::DeviceRoot();
  // args[0] exists because the branch above insisted on exactly one argument.
  if (cmd == "install") return replhost::Install(args[0]);
  if (cmd == "uninstall") return replhost::Uninstall();
  if (cmd == "status") return replhost::Status();
  if (cmd == "sync") return replhost::Sync(desktop, options);
  // Only "watch" can reach this line: unknown commands have already returned.
  return replhost::Watch(desktop, options);
}
