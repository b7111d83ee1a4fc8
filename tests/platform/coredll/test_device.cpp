// The device: its root and profile, path mapping both ways, text conversion, debug output.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "qtest.h"
#include "windows.h"

namespace {

// Holds nothing of its own: the tests reach their device through the inherited `device`. A test
// that moves the process to another device returns to device.root() before it deletes the other
// tree.
class Device : public qtest::DeviceTest {};

TEST_F(Device, ANewDeviceHasItsStandardFolders) {
  for (const char* folder : {"My Documents", "My Documents/Templates", "Application Data", "Windows",
                             "Program Files/Quillet", ".device"}) {
    struct stat st;
    EXPECT_TRUE(stat((device.root() + "/" + folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << folder;
  }
  EXPECT_FALSE(qtest::HostFileExists(device.root() + "/Host"));  // virtual, never a folder
  EXPECT_EQ(qtest::ReadHostFile(device.root() + "/.device/profile"), "smartphone\n");
  EXPECT_EQ(qrt::DeviceProfile(), "smartphone");
}

// A refused profile name must leave the current one in force. A UseDevice call without a profile
// must then bring back pocketpc, not the smartphone a new device starts with, which shows that the
// choice is stored with the device.
TEST_F(Device, ProfilesAreCheckedAndKept) {
  EXPECT_FALSE(qrt::UseDevice(device.root(), "featurephone"));
  EXPECT_EQ(qrt::DeviceProfile(), "smartphone");
  ASSERT_TRUE(qrt::UseDevice(device.root(), "pocketpc"));
  EXPECT_EQ(qrt::DeviceProfile(), "pocketpc");
  ASSERT_TRUE(qrt::UseDevice(device.root()));  // no profile given: the device's own
  EXPECT_EQ(qrt::DeviceProfile(), "pocketpc");
}

// The same call is made before and after the switch, and each log must hold exactly its own
// message. A log file kept open across UseDevice would put "second" in the old device's log.
TEST_F(Device, SwitchingDevicesDropsWhatBelongsToTheOldOne) {
  OutputDebugStringW(TEXT("first\n"));
  std::string other = qtest::MakeTempDir("qother");
  ASSERT_TRUE(qrt::UseDevice(other + "/dev"));
  EXPECT_EQ(qrt::DeviceRoot(), other + "/dev");
  OutputDebugStringW(TEXT("second\n"));
  // Nothing here creates My Documents under the new root, so the open also depends on UseDevice
  // having set up the standard folders there.
  HANDLE h = CreateFileW(TEXT("\\My Documents\\x.txt"), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(qtest::HostFileExists(other + "/dev/My Documents/x.txt"));
  EXPECT_EQ(qtest::ReadHostFile(other + "/dev/.device/debug.log"), "second\n");
  EXPECT_EQ(qtest::ReadHostFile(device.root() + "/.device/debug.log"), "first\n");
  ASSERT_TRUE(qrt::UseDevice(device.root()));
  qtest::RemoveTree(other);
}

TEST_F(Device, ParseDeviceArgs) {
  std::string other = qtest::MakeTempDir("qargs");
  struct Row {
    std::vector<std::string> args;
    bool ok;
    // The arguments that remain once the device options and their values are taken out, in their
    // old order.
    std::vector<std::string> left;
    const char* profile;  // after a successful parse
  };
  const std::string dev = other + "/d";
  // The rows run in order and build on each other. Row 1 moves to `dev`, row 2 changes its
  // profile, and row 3 names no device, so pocketpc applies to `dev` as well. The last three rows
  // must fail with a message.
  const Row rows[] = {
      {{"prog", "a.txt"}, true, {"prog", "a.txt"}, "smartphone"},
      {{"prog", "--device", dev, "a.txt"}, true, {"prog", "a.txt"}, "smartphone"},
      {{"prog", "--profile=smartphone-hires", "--device=" + dev}, true, {"prog"}, "smartphone-hires"},
      {{"prog", "x", "--profile", "pocketpc"}, true, {"prog", "x"}, "pocketpc"},
      {{"prog", "--profile", "watch"}, false, {}, nullptr},
      {{"prog", "--device"}, false, {}, nullptr},
      {{"prog", "--device="}, false, {}, nullptr},
  };
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    // The parser needs writable strings, so each row is copied. argv points into `storage`, which
    // must not be resized from here on. The closing null is not counted in argc, as in main.
    std::vector<std::string> storage = rows[i].args;
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(storage.size());
    std::string error;
    EXPECT_EQ(qrt::ParseDeviceArgs(argc, argv.data(), &error), rows[i].ok);
    if (!rows[i].ok) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    // argc is changed by the call, and argv is packed in place. Row 1 goes in with four arguments
    // and comes out with two, so argv[2] must then be the null terminator.
    std::vector<std::string> left(argv.begin(), argv.begin() + argc);
    EXPECT_EQ(left, rows[i].left);
    EXPECT_EQ(argv[argc], nullptr);
    EXPECT_EQ(qrt::DeviceProfile(), rows[i].profile);
  }
  // Still `dev` after the row without a device and the three failing rows: neither kind may move
  // the process elsewhere.
  EXPECT_EQ(qrt::DeviceRoot(), dev);
  ASSERT_TRUE(qrt::UseDevice(device.root()));
  qtest::RemoveTree(other);
}

// ---- Path mapping ----

class Paths : public qtest::DeviceTest {
 protected:
  void SetUp() override {
    qtest::WriteHostFile(device.Host("\\My Documents\\a.txt"), "a");
    qtest::WriteHostFile(device.Host("\\My Documents\\\xC3\x89t\xC3\xA9.txt"), "e");  // "Été.txt"
    outside_ = qtest::MakeTempDir("qoutside");
    qtest::WriteHostFile(outside_ + "/secret", "s");
    qtest::WriteHostFile(outside_ + "/card/f.txt", "f");
    // Out and Card both leave the device, but Card lies directly in the root and Out one folder
    // deeper, and only Card may be followed. In has an absolute host target that is still inside
    // the device, so it is allowed.
    symlink(outside_.c_str(), device.Host("\\My Documents\\Out").c_str());
    symlink((device.root() + "/Windows").c_str(), device.Host("\\My Documents\\In").c_str());
    symlink((outside_ + "/card").c_str(), (device.root() + "/Card").c_str());
    symlink(outside_.c_str(), (outside_ + "/card/up").c_str());
  }
  void TearDown() override { qtest::RemoveTree(outside_); }
  std::string outside_;
};

TEST_F(Paths, DeviceToHost) {
  const std::string r = qrt::DeviceRoot();
  struct Row {
    const char16_t* device;
    std::string host;  // empty: fails
    DWORD error;
  };
  // The last name of a path may be missing, as it must be for a file about to be created: New.TXT
  // maps. A missing folder before it, or a file used as a folder, gives ERROR_PATH_NOT_FOUND. ".."
  // is resolved on the device path, so \Host\..\Windows is the device's own Windows folder and not
  // one on the host.
  const Row rows[] = {
      {TEXT("\\my documents\\A.TXT"), r + "/My Documents/a.txt", 0},
      {TEXT("\\MY DOCUMENTS\\\u00E9T\u00C9.TXT"), r + "/My Documents/\xC3\x89t\xC3\xA9.txt", 0},  // Latin-1 case
      {TEXT("\\My Documents\\New.TXT"), r + "/My Documents/New.TXT", 0},  // a new name keeps its case
      {TEXT("/My Documents/a.txt"), r + "/My Documents/a.txt", 0},
      {TEXT("\\My Documents\\.\\Templates\\..\\a.txt"), r + "/My Documents/a.txt", 0},
      {TEXT("\\..\\..\\My Documents"), r + "/My Documents", 0},
      {TEXT("\\My Documents\\..\\..\\..\\Windows\\x.dll"), r + "/Windows/x.dll", 0},  // ".." stops at the root
      {TEXT("My Documents\\a.txt"), r + "/My Documents/a.txt", 0},  // no current folder: from "\"
      {TEXT("\\"), r, 0},
      {TEXT("\\Host"), "/", 0},
      {TEXT("\\Host\\etc\\passwd"), "/etc/passwd", 0},
      {TEXT("\\host\\ETC\\passwd"), "/etc/passwd", 0},
      {TEXT("\\Host\\..\\Windows"), r + "/Windows", 0},
      {TEXT("\\My Documents\\In\\x.dll"), r + "/My Documents/In/x.dll", 0},  // a link that stays inside
      {TEXT("\\Card\\f.txt"), r + "/Card/f.txt", 0},                         // cards lead out
      {TEXT("\\My Documents\\Out\\secret"), "", ERROR_ACCESS_DENIED},        // other links do not
      {TEXT("\\Card\\up\\secret"), "", ERROR_ACCESS_DENIED},                 // nor do links inside a card
      {TEXT("\\Missing\\a.txt"), "", ERROR_PATH_NOT_FOUND},
      {TEXT("\\My Documents\\a.txt\\b"), "", ERROR_PATH_NOT_FOUND},
      {TEXT(""), "", ERROR_PATH_NOT_FOUND},
      {nullptr, "", ERROR_PATH_NOT_FOUND},
      {TEXT("\\My Documents\\a<b"), "", ERROR_INVALID_NAME},
      {TEXT("\\My Documents\\a\"b"), "", ERROR_INVALID_NAME},
      {TEXT("\\My Documents\\a:b"), "", ERROR_INVALID_NAME},
      {TEXT("\\My Documents\\a\x01"), "", ERROR_INVALID_NAME},
      {TEXT("\\My Documents\\*.txt"), "", ERROR_INVALID_NAME},
  };
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    // A marker that shows whether a failed call wrote to its output: the caller's string must stay
    // as it was.
    std::string host = "untouched";
    // Cleared for each row, so that an error left by an earlier row cannot pass for this one's.
    SetLastError(0);
    bool ok = qrt::DeviceToHost(rows[i].device, host);
    EXPECT_EQ(ok, !rows[i].host.empty());
    if (ok) {
      EXPECT_EQ(host, rows[i].host);
    } else {
      EXPECT_EQ(GetLastError(), rows[i].error);
      EXPECT_EQ(host, "untouched");
    }
  }
}

TEST_F(Paths, HostToDevice) {
  const std::string r = qrt::DeviceRoot();
  struct Row {
    std::string host;
    std::u16string device;
  };
  // ".." is folded before the path is compared with the root, and the match must end at a
  // separator. With a root of /tmp/q, the host path /tmp/qx/a lies outside it and becomes
  // \Host\tmp\qx\a.
  const Row rows[] = {
      {r + "/My Documents/a.txt", u"\\My Documents\\a.txt"},
      {r, u"\\"},
      {r + "/", u"\\"},
      {r + "/Windows/../My Documents", u"\\My Documents"},
      {"/etc/passwd", u"\\Host\\etc\\passwd"},
      {"/", u"\\Host"},
      {r + "x/a", u"\\Host" + qrt::FromUtf8(r) + u"x\\a"},  // a sibling whose name starts like the root
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host);
    std::u16string device = qrt::HostToDevice(row.host);
    // The last row pastes the root into its expected text with forward slashes. Both sides are
    // brought to backslashes, so this test does not settle which separator HostToDevice returns.
    for (auto& c : device)
      if (c == u'/') c = u'\\';
    std::u16string expected = row.device;
    for (auto& c : expected)
      if (c == u'/') c = u'\\';
    EXPECT_EQ(qrt::ToUtf8(device), qrt::ToUtf8(expected));
  }
  // Both ways agree for a file that exists.
  std::string back;
  ASSERT_TRUE(qrt::DeviceToHost(qrt::HostToDevice(r + "/My Documents/a.txt").c_str(), back));
  EXPECT_EQ(back, r + "/My Documents/a.txt");
}

// ---- Text ----

TEST(Text, Utf8RoundTripsAndReplacesWhatIsBroken) {
  struct Row {
    std::string utf8;
    std::u16string utf16;
  };
  const Row rows[] = {
      {"plain", u"plain"},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", u"\u00E9t\u00E9 \u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(qrt::FromUtf8(row.utf8), row.utf16);
    EXPECT_EQ(qrt::ToUtf8(row.utf16), row.utf8);
  }
  struct Bad {
    std::string utf8;
    std::u16string utf16;
  };
  // These go one way only, since a replacement loses the original bytes. A sequence that starts
  // well and is cut short gives one U+FFFD, as E2 82 does. Where the second byte cannot follow the
  // first, each byte gives its own: A0 may not follow ED, so ED A0 80 gives three. The literals
  // are split before "b" and "A" because those are hex digits and would join the escape.
  const Bad bad[] = {
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xC0\x80", u"\uFFFD\uFFFD"},          // overlong NUL
      {"\xE2\x82", u"\uFFFD"},                // cut short: one replacement
      {"\xE2\x82" "A", u"\uFFFDA"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const Bad& row : bad) EXPECT_EQ(qrt::FromUtf8(row.utf8), row.utf16);
  // A high surrogate followed by a letter, and a low one with nothing before it. Each becomes EF
  // BF BD, the UTF-8 form of U+FFFD, and the text around them survives. The closing 0 ends the
  // string.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
  EXPECT_EQ(qrt::ToUtf8(lone), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(qrt::ToUtf8(static_cast<const WCHAR*>(nullptr)), "");
}

// ---- Debug output and the transcript ----

TEST_F(Device, DebugOutputGoesToTheDeviceLog) {
  // Debug output must not disturb the last error, so code can log between a failed call and
  // GetLastError. The null string below must add nothing to the log.
  SetLastError(1234);
  OutputDebugStringW(TEXT("Pellora:: start.\r\n"));
  NKDbgPrintfW(TEXT("%s=%d \u00E9\r\n"), TEXT("count"), 42);
  OutputDebugStringW(nullptr);
  EXPECT_EQ(GetLastError(), 1234u);
  EXPECT_EQ(qtest::ReadHostFile(device.root() + "/.device/debug.log"),
            "Pellora:: start.\r\ncount=42 \xC3\xA9\r\n");
}

TEST_F(Device, DebugOutputAlsoGoesToStandardErrorWhenAsked) {
  std::string capture = device.root() + "/stderr.txt";
  // Descriptor 2 itself is redirected, so output is caught whether or not it passes through the
  // stderr stream. The saved copy is put back before the checks.
  int saved = dup(2);
  int fd = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  dup2(fd, 2);
  close(fd);
  // The variable is changed between two calls in one process, so it has to be consulted at each
  // message and not remembered from the first. The device log receives both messages either way.
  setenv("QUILLET_DEBUG", "1", 1);
  OutputDebugStringW(TEXT("shown\n"));
  unsetenv("QUILLET_DEBUG");
  OutputDebugStringW(TEXT("quiet\n"));
  dup2(saved, 2);
  close(saved);
  EXPECT_EQ(qtest::ReadHostFile(capture), "shown\n");
  EXPECT_EQ(qtest::ReadHostFile(device.root() + "/.device/debug.log"), "shown\nquiet\n");
}

TEST(DefaultDevice, FromTheEnvironment) {
  struct Row {
    const char *device, *xdg, *home;
    std::string expected;
  };
  // QUILLET_DEVICE wins and is used as it stands, then XDG_DATA_HOME, then HOME, the last two with
  // a subfolder added. An empty QUILLET_DEVICE counts as unset.
  const Row rows[] = {
      {"/d/dev", "/x", "/h", "/d/dev"},
      {nullptr, "/x", "/h", "/x/quillet/device"},
      {nullptr, "relative", "/h", "/h/.local/share/quillet/device"},  // XDG paths must be absolute
      {"", nullptr, "/h", "/h/.local/share/quillet/device"},
  };
  // Copies the value, because the pointer from getenv may not survive a later setenv. nullopt
  // keeps an unset variable apart from an empty one, so that `restore` can bring back either
  // state.
  auto keep = [](const char* name) {
    const char* v = getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  auto restore = [](const char* name, const std::optional<std::string>& v) {
    if (v) setenv(name, v->c_str(), 1);
    else unsetenv(name);
  };
  auto d = keep("QUILLET_DEVICE"), x = keep("XDG_DATA_HOME"), h = keep("HOME");
  for (const Row& row : rows) {
    restore("QUILLET_DEVICE", row.device ? std::optional<std::string>(row.device) : std::nullopt);
    restore("XDG_DATA_HOME", row.xdg ? std::optional<std::string>(row.xdg) : std::nullopt);
    restore("HOME", row.home ? std::optional<std::string>(row.home) : std::nullopt);
    EXPECT_EQ(qrt::DefaultDeviceRoot(), row.expected);
  }
  restore("QUILLET_DEVICE", d);
  restore("XDG_DATA_HOME", x);
  restore("HOME", h);
}

TEST_F(Device, DebugMessagesOfSeveralProcessesStayWhole) {
  const std::string line(300, 'p');
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // Each process repeats its own letter, so a line mixed from both matches neither pattern and is
  // reported as torn.
  std::u16string mine = qrt::FromUtf8((pid == 0 ? std::string(300, 'c') : line) + "\n");
  for (int i = 0; i < 200; ++i) OutputDebugStringW(mine.c_str());
  // Ends the child at once. Returning would let it carry on with the test runner's work as a
  // second copy of the parent.
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  std::istringstream log(qtest::ReadHostFile(device.root() + "/.device/debug.log"));
  int parent = 0, child = 0;
  for (std::string l; std::getline(log, l);) {
    if (l == line) ++parent;
    else if (l == std::string(300, 'c')) ++child;
    else ADD_FAILURE() << "torn line of " << l.size() << " bytes";
  }
  EXPECT_EQ(parent, 200);
  EXPECT_EQ(child, 200);
}

// Four processes write 3.2 MB: the log is renamed to debug.log.1 each time it reaches 1 MiB, so the
// two files hold at most about 2 MiB, and what they hold of each writer is whole lines, in order, with
// nothing missing up to the writer's last line.
TEST_F(Device, DebugLogIsRotatedAtItsLimitAcrossProcesses) {
  // 4 writers × 800 lines × 1000 bytes is 3,200,000 bytes. 1049 lines pass the limit of 1,048,576,
  // so about three rotations take place and the earliest lines are gone by the end.
  constexpr int kWriters = 4, kLines = 800;
  constexpr size_t kLimit = 1 << 20;
  std::vector<pid_t> children;
  int writer = 0;
  for (int k = 1; k < kWriters; ++k) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      writer = k;
      // A child has no children of its own to wait for, and leaves the loop so that it does not
      // fork further writers.
      children.clear();
      break;
    }
    children.push_back(pid);
  }
  for (int i = 0; i < kLines; ++i) {
    char head[32];
    // The head "w0 0000 " has 8 characters, so 991 x's and the newline make exactly 1000 bytes.
    // Read back without its newline, a whole line has 999.
    snprintf(head, sizeof head, "w%d %04d ", writer, i);
    std::string line = head + std::string(1000 - strlen(head) - 1, 'x') + "\n";
    OutputDebugStringW(qrt::FromUtf8(line).c_str());
  }
  if (writer != 0) _exit(0);
  // The logs are read only after every writer has finished; a child still running could rotate
  // them between the two reads.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string older = qtest::ReadHostFile(device.root() + "/.device/debug.log.1");
  const std::string newer = qtest::ReadHostFile(device.root() + "/.device/debug.log");
  EXPECT_GE(older.size(), kLimit);
  // The slack of one line per writer allows for each process adding a line around the moment the
  // limit is reached.
  EXPECT_LE(older.size(), kLimit + kWriters * 1000);
  EXPECT_LE(newer.size(), kLimit + kWriters * 1000);
  std::vector<std::vector<int>> seen(kWriters);
  // The older file goes first, so each writer's numbers run on across the rotation.
  std::istringstream log(older + newer);
  for (std::string l; std::getline(log, l);) {
    int w = -1, i = -1;
    // The writer number is checked here because it is used as an index below.
    if (l.size() != 999 || sscanf(l.c_str(), "w%d %d ", &w, &i) != 2 || w < 0 || w >= kWriters) {
      ADD_FAILURE() << "torn line of " << l.size() << " bytes";
      continue;
    }
    seen[static_cast<size_t>(w)].push_back(i);
  }
  for (int w = 0; w < kWriters; ++w) {
    const auto& lines = seen[static_cast<size_t>(w)];
    if (lines.empty()) continue;  // all of this writer's lines came before the last rotation
    // The first line kept may have any number, since earlier ones were rotated away. From there
    // the numbers must rise by one up to 799, so a lost, repeated or reordered line shows.
    EXPECT_EQ(lines.back(), kLines - 1) << "writer " << w;
    for (size_t j = 1; j < lines.size(); ++j) EXPECT_EQ(lines[j], lines[j - 1] + 1) << "writer " << w;
  }
}

TEST(Transcript, GoesToTheSinkOrNowhere) {
  qrt::Transcript("dropped");  // no sink: discarded, no harm
  std::vector<std::string> lines;
  // The sink refers to the local `lines`, so it must be taken out before this test returns.
  // Clearing it also shows that "three" is dropped again.
  qrt::SetTranscriptSink([&](const std::string& l) { lines.push_back(l); });
  qrt::Transcript("one");
  qrt::Transcript("two");
  qrt::SetTranscriptSink(nullptr);
  qrt::Transcript("three");
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
