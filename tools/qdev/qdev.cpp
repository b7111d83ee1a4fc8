// qdev: the device tool. Creates a device, reads and writes its registry through the platform's
// Reg* calls, and shows its debug log.
//
// Sections: usage · init · log · main.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qrt.h"
#include "pimlist.h"
#include "regcmd.h"

namespace {

// ---- usage ----

const char kUsage[] =
    "usage: qdev [--device DIR] [--profile NAME] init\n"
    "       qdev [--device DIR] reg query KEY [VALUE]\n"
    "       qdev [--device DIR] reg set KEY VALUE TYPE DATA\n"
    "       qdev [--device DIR] reg delete KEY [VALUE]\n"
    "       qdev [--device DIR] reg export [KEY]\n"
    "       qdev [--device DIR] reg import FILE\n"
    "       qdev [--device DIR] log [-f]\n"
    "       qdev [--device DIR] tasks\n"
    "       qdev [--device DIR] messages\n"
    "\n"
    "  init             create the device with its standard folders (and its registry) and print the\n"
    "                   device folder\n"
    "  reg query KEY VALUE\n"
    "                   print the value as TYPE DATA\n"
    "  reg query KEY    print every value of the key, one per line, as NAME TYPE DATA; the key's\n"
    "                   default value is shown with the name (Default)\n"
    "  reg set KEY VALUE TYPE DATA\n"
    "                   set the value, creating the key when missing. TYPE and DATA:\n"
    "                     REG_SZ, REG_EXPAND_SZ  DATA is the text (stored as UTF-16 with its terminator)\n"
    "                     REG_DWORD, REG_QWORD   a number, decimal or 0x hex (range checked)\n"
    "                     REG_BINARY, REG_NONE   hex bytes separated by commas: 01,02,ff\n"
    "                     REG_MULTI_SZ           strings separated by the two characters \\0\n"
    "                   query shows data the same way; a DWORD also as 0x0000002a (42), and data that\n"
    "                   does not fit its type as hex bytes\n"
    "  reg delete KEY   delete the key with every key below it\n"
    "  reg delete KEY VALUE\n"
    "                   delete one value\n"
    "  reg export [KEY] write the key (default: every root) and everything below it to standard output\n"
    "                   in the registry editor's format, as UTF-8 (\"Windows Registry Editor Version\n"
    "                   5.00\", [KEY] sections, \"Name\"=\"text\", @= for the default value, dword:,\n"
    "                   hex:, hex(N):, long hex wrapped with a trailing backslash)\n"
    "  reg import FILE  apply an export (UTF-8, or UTF-16LE starting with FF FE); [-KEY] deletes a key,\n"
    "                   \"Name\"=- a value. A malformed line is reported and nothing is applied\n"
    "  log              print the device's debug log (\\.device\\debug.log)\n"
    "  log -f           print it and keep printing what is added, until interrupted\n"
    "  tasks            print every task, in the order they were made: a line \"task OID\", then one\n"
    "                   line per field, indented by two spaces: subject, importance, start, due,\n"
    "                   reminder, reminder set, reminder options, reminder sound, complete,\n"
    "                   sensitivity, body (only when set) and ink (\"N bytes\"). Dates are the task's\n"
    "                   local time as YYYY-MM-DD HH:MM:SS, or none\n"
    "  messages         print every message store (\"store NAME\"), its folders (\"  folder NAME\") and\n"
    "                   the messages in each (\"    message ID\"), a message's fields indented by six\n"
    "                   spaces: subject, one recipient line each (type, address type, address, name),\n"
    "                   status and flags (0x and 8 hex digits), submitted, delivered (UTC, or\n"
    "                   none), body (when set), then any other property as\n"
    "                   \"property 0xTAG: VALUE\". Creates the\n"
    "                   device's standard stores when it has none yet.\n"
    "                   Texts of both are quoted, with \\\\ \\\" \\r \\n \\t and \\xNN escapes\n"
    "  --device DIR     the device folder (default: $QUILLET_DEVICE, else $XDG_DATA_HOME/quillet/device)\n"
    "  --profile NAME   smartphone (default), smartphone-hires or pocketpc; kept in the device\n"
    "  --help           show this text\n"
    "\n"
    "KEY is ROOT\\path\\to\\key with ROOT one of HKCU, HKLM, HKCR or HKEY_CURRENT_USER,\n"
    "HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT, in any case. VALUE \"\" is the key's default value.\n"
    "Text on the command line and on output is UTF-8.\n"
    "Exit codes: 0 done, 1 failed (a missing key or value, malformed data or file line, any error; the\n"
    "reason is on standard error), 2 wrong usage.\n";

// Writes to standard error and returns 2, so a caller can report wrong usage and leave with one
// return statement. Asked-for help takes another path in main, to standard output with code 0.
int Usage(const std::string& problem) {
  fprintf(stderr, "qdev: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

// ---- init ----

int Init() {
  const std::string& root = qrt::DeviceRoot();
  struct stat st;
  // The device counts as present when its root holds a .device folder. The type is tested as well,
  // so a plain file of that name is reported as a failure rather than taken for a device.
  if (stat((root + "/.device").c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    fprintf(stderr, "qdev: cannot create the device in %s\n", root.c_str());
    return 1;
  }
  // A device that exists keeps a missing folder missing when programs start (a card may be out);
  // init is the user asking for the standard folders, so it makes the missing ones again.
  for (const WCHAR* folder : {TEXT("\\My Documents"), TEXT("\\My Documents\\Templates"), TEXT("\\Application Data"),
                              TEXT("\\Windows"), TEXT("\\Program Files"), TEXT("\\Program Files\\Quillet")}) {
    // CreateDirectoryW makes one level at a time, which is why the list names \My Documents before
    // its Templates folder and \Program Files before Quillet. A folder that is already there
    // counts as success, so init can be run again on a device in use.
    if (!CreateDirectoryW(folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      fprintf(stderr, "qdev: cannot create %s in the device (error %lu)\n", qrt::ToUtf8(folder).c_str(),
              static_cast<unsigned long>(GetLastError()));
      return 1;
    }
  }
  // Opening a root opens (and so creates) the registry's database.
  HKEY h = nullptr;
  // A null subkey opens the root key itself. The handle serves just to show that the registry can
  // be opened, and it is closed again before the path is printed.
  LONG err = RegOpenKeyExW(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &h);
  if (err != ERROR_SUCCESS) {
    fprintf(stderr, "qdev: the device's registry cannot be opened (error %ld)\n", static_cast<long>(err));
    return 1;
  }
  RegCloseKey(h);
  // The device folder goes to standard output alone and the errors above go to standard error, so
  // a script can capture the path as it stands.
  printf("%s\n", root.c_str());
  return 0;
}

// ---- log ----

bool CopyFrom(int fd) {
  // Copies from the descriptor's present offset to the end of the file, returning true at the end
  // and false when a read or write fails. The offset stays with the descriptor, so Log can call
  // this again on the same one and get just what was appended since.
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    // A signal may interrupt a read before any data arrives; that is no failure, and the read is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    if (fwrite(buf, 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n)) return false;
  }
}

// Prints the rotated part, then the current log, and with follow keeps polling the current one.
// The descriptor outlives the first copy because its offset marks how much has been shown. A value
// of -1 means that there is no current log yet, and the loop goes on trying to open it.
int Log(bool follow) {
  std::string path;
  if (!qrt::DeviceToHost(TEXT("\\.device\\debug.log"), path)) {
    fprintf(stderr, "qdev: the device has no \\.device folder\n");
    return 1;
  }
  // The log is kept in two files: the part before its last rotation, then the current one.
  int older = open((path + ".1").c_str(), O_RDONLY | O_CLOEXEC);
  // A log that has not been rotated has no such file, so failing to open it is passed over.
  if (older >= 0) {
    bool copied = CopyFrom(older);
    close(older);
    if (!copied) {
      fprintf(stderr, "qdev: cannot copy the log to standard output\n");
      return 1;
    }
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) {
    fprintf(stderr, "qdev: %s: %s\n", path.c_str(), strerror(errno));
    return 1;
  }
  // No log yet is an empty log: nothing has written debug output on this device.
  if (fd >= 0 && !CopyFrom(fd)) {
    fprintf(stderr, "qdev: cannot copy the log to standard output\n");
    close(fd);
    return 1;
  }
  // Without this, text still in the buffer would stay unseen while the loop below waits for more.
  fflush(stdout);
  while (follow) {
    // Five looks a second: new text shows up soon, and an idle log costs little.
    usleep(200 * 1000);
    if (fd < 0) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    // `now` describes the file the path names at present and `st` the one that is open. Differing
    // inodes mean the path has come to name another file. With equal inodes, an offset beyond the
    // size means the file was cut: after 5000 bytes shown, a size of 1200 starts it over.
    struct stat st, now;
    // A log that was rotated, removed or cut short starts again from its beginning; what was
    // appended to the old file before it was renamed away is shown first.
    if (stat(path.c_str(), &now) != 0 || fstat(fd, &st) != 0 || st.st_ino != now.st_ino ||
        now.st_size < lseek(fd, 0, SEEK_CUR)) {
      // The open descriptor still reaches the old file after a rename, so its last lines can be
      // read here. This has to come before the close, which gives up the last hold on them.
      if (st.st_ino != now.st_ino && !CopyFrom(fd)) {
        close(fd);
        return 1;
      }
      close(fd);
      // The new descriptor starts at offset 0, so the copy below shows the file from its
      // beginning. If the open fails, fd is -1 and the next round tries again.
      fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
    }
    // Standard output is buffered in blocks when it is a pipe or a file, so each round flushes to
    // let a reader see new lines at once. A failed write or flush also ends the follow loop.
    if (!CopyFrom(fd) || fflush(stdout) != 0) {
      close(fd);
      return 1;
    }
  }
  // Reached without follow only, since the loop above has no way out but its returns. The
  // descriptor may still be -1 here when the device has no log.
  if (fd >= 0) close(fd);
  return 0;
}

}  // namespace

// ---- main ----

int main(int argc, char** argv) {
  std::string error;
  // What follows takes argv[1] onward as the command and its words, so a device option left in
  // there would end up as an unknown command.
  if (!qrt::ParseDeviceArgs(argc, argv, &error)) return Usage(error);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  // One leading -- is dropped; a second one would be taken as the command.
  if (!args.empty() && args[0] == "--") args.erase(args.begin());
  if (args.empty()) return Usage("give a command");
  // Answered before the device is chosen below, as the help text needs no device.
  if (args[0] == "--help" || args[0] == "-h") {
    fputs(kUsage, stdout);
    return 0;
  }
  // Choose the device before any platform call, so that the first call does not choose it while
  // holding its own lock.
  qrt::DeviceRoot();
  // A copy and not a reference, because the erase on the next line moves the first argument into
  // args[0]. From there on args holds the command's own arguments, and the commands count and
  // index from those.
  const std::string cmd = args[0];
  args.erase(args.begin());
  if (cmd == "init") return args.empty() ? Init() : Usage("init takes nothing more");
  if (cmd == "reg") return qdev::RegCommand(args);
  if (cmd == "tasks") return qdev::TasksCommand(args);
  if (cmd == "messages") return qdev::MessagesCommand(args);
  if (cmd == "log") {
    if (args.empty()) return Log(false);
    if (args.size() == 1 && args[0] == "-f") return Log(true);
    return Usage("log takes only -f");
  }
  return Usage("unknown command \"" + cmd + "\"");
}
