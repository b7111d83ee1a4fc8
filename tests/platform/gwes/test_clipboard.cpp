// The clipboard: text in both forms, the ownership rules, one clipboard for every process of the
// device, the host's clipboard, and a damaged clipboard file.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "test_window_support.h"

using namespace gwtest;

namespace {

// Checks the clipboard as a program uses it: text in both formats, who may open and change it,
// sharing between processes, exchange with the host, and a damaged file. Block and TextBlock make
// the memory that SetClipboardData takes over. PutText and TakeText wrap a whole open-to-close
// sequence, so the tests open the clipboard themselves mainly where the open state is the subject.
// Fork and Wait run a second process and bring back its exit code.
HLOCAL Block(const void* bytes, size_t size) {
  HLOCAL mem = LocalAlloc(LMEM_ZEROINIT, size);
  if (mem) memcpy(mem, bytes, size);
  return mem;
}

// The size counts the terminator and two bytes per unit, so u"x" makes a block of 4 bytes.
HLOCAL TextBlock(const std::u16string& text) { return Block(text.c_str(), (text.size() + 1) * 2); }

// Puts text on the clipboard as one open–empty–set–close.
bool PutText(HWND owner, const std::u16string& text) {
  if (!OpenClipboard(owner)) return false;
  // Emptying comes first because it makes the opener the owner. After a successful set the block
  // belongs to the clipboard, so it is not freed here.
  bool ok = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, TextBlock(text)) != nullptr;
  // The close comes first in the condition, so the clipboard is closed even when setting the text
  // failed.
  return CloseClipboard() && ok;
}

// The clipboard's text, or "<none>".
std::u16string TakeText(HWND owner) {
  if (!OpenClipboard(owner)) return u"<not open>";
  HANDLE h = GetClipboardData(CF_UNICODETEXT);
  // The text is copied before the close, because the handle belongs to the clipboard and not to
  // the caller.
  std::u16string text = h ? std::u16string(static_cast<const char16_t*>(h)) : u"<none>";
  CloseClipboard();
  return text;
}

// Runs `body` in a forked child; its return value is the child's exit code.
pid_t Fork(const std::function<int()>& body) {
  pid_t pid = fork();
  // _exit ends the child without running the exit handlers and buffered output it inherited, and
  // keeps it from returning into the test runner.
  if (pid == 0) _exit(body());
  return pid;
}

// Gives the child's exit code, or -1 when it ended in another way, such as by a signal.
int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class ClipboardTest : public WindowTest {
 protected:
  void TearDown() override {
    // The host test's callbacks refer to its local variables, so they are removed before the rest
    // of the teardown.
    qrt::SetHostClipboard({});
    WindowTest::TearDown();
  }
};

}  // namespace

TEST_F(ClipboardTest, TextInBothFormsThroughTheDevicesCodePage) {
  HWND w = Make();
  ASSERT_TRUE(OpenClipboard(w));
  ASSERT_TRUE(EmptyClipboard());
  const char ansi[] = "caf\xE9 \x80";  // é and the euro sign of Windows-1252
  ASSERT_NE(SetClipboardData(CF_TEXT, Block(ansi, sizeof ansi)), nullptr);
  ASSERT_TRUE(CloseClipboard());
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(2));
  EXPECT_EQ(TakeText(w), u"caf\u00E9 \u20AC");

  ASSERT_TRUE(PutText(w, u"\u03B1 and \u00E9"));  // alpha has no place in the code page
  ASSERT_TRUE(OpenClipboard(w));
  HANDLE h = GetClipboardData(CF_TEXT);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(static_cast<const char*>(h), "? and \xE9");
  ASSERT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, OwnershipRules) {
  HWND a = Make();
  HWND b = Make();
  struct Row {
    const char* name;
    std::function<bool()> call;
  } closed[] = {
      {"EmptyClipboard", [] { return EmptyClipboard() != FALSE; }},
      {"SetClipboardData", [] { return SetClipboardData(CF_UNICODETEXT, TextBlock(u"x")) != nullptr; }},
      {"GetClipboardData", [] { return GetClipboardData(CF_UNICODETEXT) != nullptr; }},
      {"CloseClipboard", [] { return CloseClipboard() != FALSE; }},
  };
  for (const Row& r : closed) {
    // Resetting the error makes sure the code read below comes from this row's call.
    SetLastError(0);
    EXPECT_FALSE(r.call()) << r.name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN)) << r.name;
  }

  ASSERT_TRUE(OpenClipboard(a));
  EXPECT_TRUE(OpenClipboard(a)) << "the window that has it open may open it again";
  EXPECT_FALSE(OpenClipboard(b));
  // A null window counts as a different opener, so it is refused while a holds the clipboard.
  EXPECT_FALSE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  HLOCAL given = TextBlock(u"kept");
  ASSERT_EQ(SetClipboardData(CF_UNICODETEXT, given), given);
  // The block is the clipboard's now: asking for the data gives that same block back.
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), given);
  // Window a became the owner by emptying the clipboard while it had it open.
  EXPECT_EQ(GetClipboardOwner(), a);
  ASSERT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());

  ASSERT_TRUE(OpenClipboard(b));
  HANDLE first = GetClipboardData(CF_UNICODETEXT);
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), first) << "one handle while the content is unchanged";
  EXPECT_EQ(GetClipboardData(2), nullptr);
  ASSERT_TRUE(CloseClipboard());
  EXPECT_FALSE(OpenClipboard(reinterpret_cast<HWND>(0x7FFF0)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(ClipboardTest, OneClipboardForEveryProcessOfTheDevice) {
  HWND w = Make();
  ASSERT_TRUE(PutText(w, u"from the parent"));
  // Two pipes fix the order: a byte to the parent says the child holds the clipboard open, and a
  // byte back lets it close.
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  // The child reports through exit codes 1 to 5, one per step that can fail, since an assertion
  // failing there would not be seen by the parent's test.
  pid_t child = Fork([&] {
    // The child sees the parent's text, replaces it, and holds the clipboard open until told.
    if (TakeText(nullptr) != u"from the parent") return 1;
    if (!OpenClipboard(nullptr) || !EmptyClipboard()) return 2;
    if (!SetClipboardData(CF_UNICODETEXT, TextBlock(u"from the child \u00E9"))) return 3;
    char c = 'h';
    if (write(toParent[1], &c, 1) != 1 || read(toChild[0], &c, 1) != 1) return 4;
    return CloseClipboard() ? 0 : 5;
  });
  char c = 0;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  EXPECT_FALSE(OpenClipboard(w)) << "another process has it open";
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  ASSERT_EQ(write(toChild[1], &c, 1), 1);
  // Waiting first ensures the child has closed the clipboard before the parent opens it.
  EXPECT_EQ(Wait(child), 0);
  EXPECT_EQ(TakeText(w), u"from the child \u00E9");
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

TEST_F(ClipboardTest, HostClipboardBothWays) {
  std::string host = "on the desktop";
  int sets = 0;
  qrt::SetHostClipboard({[&](std::string& utf8) {
                           utf8 = host;
                           return true;
                         },
                         [&](const std::string& utf8) {
                           host = utf8;
                           ++sets;
                         }});
  HWND w = Make();
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(TakeText(w), u"on the desktop");
  ASSERT_TRUE(PutText(w, u"from the phone \u00E9"));
  // The host side uses UTF-8, so the single unit U+00E9 arrives as the two bytes C3 A9.
  EXPECT_EQ(host, "from the phone \xC3\xA9");
  EXPECT_EQ(TakeText(w), u"from the phone \u00E9") << "the device's own text is not taken back as news";
  host = "copied again";
  EXPECT_EQ(TakeText(w), u"copied again");
  // The number of calls is left open; what matters is that the text went out through the callback.
  EXPECT_GT(sets, 0);
}

TEST_F(ClipboardTest, DamagedFileReadsEmptyAndIsKeptUntilReplaced) {
  HWND w = Make();
  std::string path = device.Host("\\.device\\clipboard");
  const std::string damaged = std::string("QCLIP1\n\0", 8) + "\x05\x00\x00\x00garbage";
  qtest::WriteHostFile(path, damaged);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(TakeText(w), u"<none>");
  // Reading must leave the damaged bytes as they were; just the PutText below replaces them.
  EXPECT_EQ(qtest::ReadHostFile(path), damaged);
  ASSERT_TRUE(PutText(w, u"fresh"));
  EXPECT_EQ(TakeText(w), u"fresh");
}
