// Windows of other processes of the device: FindWindowW finds them, WM_COPYDATA is handed over with
// its data, SetForegroundWindow(hwnd | 1) brings that process forward, a killed or hung receiver gives
// 0, a dead process is cleaned from the registry, and a peer of another user is refused.
//
// The other process is this test program run again (fork and exec) with QTEST_PEER_ROLE set: it then
// plays the receiver before main runs, reporting what it saw, one line at a time, through a pipe.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <cstring>
#include <string>

#include "gwes_internal.h"
#include "test_window_support.h"

using namespace gwtest;

namespace {

constexpr const WCHAR* kPeerClass = TEXT("QPeerClass");
constexpr ULONG_PTR kHang = 99;
constexpr ULONG_PTR kAnswerBack = 7;
int g_report = -1;

void Report(const std::string& line) {
  std::string text = line + "\n";
  (void)!write(g_report, text.data(), text.size());
}

LRESULT CALLBACK PeerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA) {
    auto* cds = reinterpret_cast<COPYDATASTRUCT*>(lParam);
    if (cds->dwData == kHang) pause();
    if (cds->dwData == kAnswerBack) {
      // Sends to the sender's window before answering: the sender, still waiting, must run it.
      COPYDATASTRUCT back{kAnswerBack + 1, 0, nullptr};
      return SendMessageW(reinterpret_cast<HWND>(wParam), WM_COPYDATA, reinterpret_cast<WPARAM>(hwnd),
                          reinterpret_cast<LPARAM>(&back));
    }
    std::u16string text(static_cast<const char16_t*>(cds->lpData), cds->cbData / 2);
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    Report("copydata data=" + std::to_string(cds->dwData) + " text=" + qrt::ToUtf8(text) +
           " from=" + std::to_string(IsWindow(reinterpret_cast<HWND>(wParam))));
    return 0x1000 + static_cast<LRESULT>(cds->dwData);
  }
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The receiver: one top-level window, then its message loop until it is killed.
int RunPeer() {
  g_report = atoi(getenv("QTEST_PEER_FD"));
  if (const char* euid = getenv("QTEST_PEER_EUID")) {
    // Another user, still able to reach the device's files: only the socket's credentials differ.
    if (seteuid(static_cast<uid_t>(atoi(euid))) != 0) return 3;
    setfsuid(0);
  }
  // The single-instance token, held while the window lives.
  if (!CreateMutexW(nullptr, FALSE, kPeerClass)) return 4;
  WNDCLASSW wc{};
  wc.lpfnWndProc = PeerProc;
  wc.lpszClassName = kPeerClass;
  if (!RegisterClassW(&wc)) return 1;
  HWND w = CreateWindowExW(0, kPeerClass, TEXT("Peer Window"), WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                           nullptr, nullptr);
  if (!w) return 2;
  qrt::SetHostRaise([w] { Report("raised fg=" + std::to_string(GetForegroundWindow() == w)); });
  Report("ready");
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}

[[maybe_unused]] const bool g_peer = [] {
  if (getenv("QTEST_PEER_ROLE")) _exit(RunPeer());
  return false;
}();

class RemoteWindowTest : public WindowTest {
 protected:
  void TearDown() override {
    for (pid_t p : peers_) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
    if (pipe_ >= 0) close(pipe_);
    gwes::SetRemoteSendTimeout(gwes::kRemoteSendTimeoutMs);
    WindowTest::TearDown();
  }

  // Starts the receiver on this device; true once its window exists.
  bool StartPeer(const char* euid = nullptr, const std::string& root = "") {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      setenv("QTEST_PEER_ROLE", "receiver", 1);
      setenv("QTEST_PEER_FD", std::to_string(fds[1]).c_str(), 1);
      setenv("QUILLET_DEVICE", (root.empty() ? device.root() : root).c_str(), 1);
      if (euid) setenv("QTEST_PEER_EUID", euid, 1);
      char self[] = "peer";
      char* argv[] = {self, nullptr};
      execv("/proc/self/exe", argv);
      _exit(127);
    }
    close(fds[1]);
    pipe_ = fds[0];
    peers_.push_back(pid);
    return Line() == "ready";
  }

  // The receiver's next report ("" when it has none within a generous guard against hanging).
  std::string Line() {
    std::string line;
    char c;
    struct pollfd p{pipe_, POLLIN, 0};
    while (poll(&p, 1, 10000) > 0 && read(pipe_, &c, 1) == 1) {
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }

  // Starts the receiver and finds its window (null when either fails).
  HWND StartAndFindPeer() { return StartPeer() ? FindWindowW(kPeerClass, nullptr) : nullptr; }

  std::string SocketOf(pid_t pid) { return device.Host("\\.device\\windows\\" + std::to_string(pid) + ".sock"); }

  LRESULT Hand(HWND to, HWND from, ULONG_PTR data, const std::u16string& text) {
    COPYDATASTRUCT cds{data, static_cast<DWORD>((text.size() + 1) * 2), const_cast<char16_t*>(text.c_str())};
    return SendMessageW(to, WM_COPYDATA, reinterpret_cast<WPARAM>(from), reinterpret_cast<LPARAM>(&cds));
  }

  std::vector<pid_t> peers_;
  int pipe_ = -1;
};

}  // namespace

TEST_F(RemoteWindowTest, CopyDataIsHandedOverAndTheWindowComesForward) {
  HWND me = Make();
  ASSERT_TRUE(StartPeer());
  // A second instance meets the first one's token, then finds its window and hands its path over.
  HANDLE token = CreateMutexW(nullptr, FALSE, kPeerClass);
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(token);
  EXPECT_EQ(FindWindowW(kPeerClass, TEXT("Other")), nullptr);
  HWND peer = FindWindowW(kPeerClass, TEXT("peer window"));  // titles match ignoring case
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(FindWindowW(kPeerClass, nullptr), peer) << "the same window keeps its handle";
  EXPECT_TRUE(IsWindow(peer));
  EXPECT_FALSE(IsMenu(reinterpret_cast<HMENU>(peer)));

  EXPECT_EQ(Hand(peer, me, 1, u"\\My Documents\\\u00E9t\u00E9.txt"), 0x1001);
  EXPECT_EQ(Line(), "copydata data=1 text=\\My Documents\\\xC3\xA9t\xC3\xA9.txt from=1");
  EXPECT_EQ(SendMessageW(peer, WM_USER, 0, 0), 0) << "only WM_COPYDATA crosses";

  EXPECT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(peer) | 1)));
  EXPECT_EQ(Line(), "raised fg=1");
}

TEST_F(RemoteWindowTest, KilledReceiverGivesZeroAndIsCleanedFromTheRegistry) {
  HWND me = Make();
  HWND peer = StartAndFindPeer();
  ASSERT_NE(peer, nullptr);
  pid_t pid = peers_.back();
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  peers_.clear();
  EXPECT_EQ(Hand(peer, me, 1, u"x"), 0);
  EXPECT_FALSE(IsWindow(peer));
  ASSERT_TRUE(qtest::HostFileExists(SocketOf(pid)));
  EXPECT_EQ(FindWindowW(kPeerClass, nullptr), nullptr);
  EXPECT_FALSE(qtest::HostFileExists(SocketOf(pid))) << "the ended process's entry is removed";
}

TEST_F(RemoteWindowTest, HungReceiverTimesOut) {
  HWND me = Make();
  gwes::SetRemoteSendTimeout(100);
  HWND peer = StartAndFindPeer();
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(Hand(peer, me, kHang, u"x"), 0);
}

TEST_F(RemoteWindowTest, PeersOfAnotherUserAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  // A receiver of another user is not asked.
  ASSERT_TRUE(StartPeer("65534"));
  EXPECT_EQ(FindWindowW(kPeerClass, nullptr), nullptr);
  kill(peers_.back(), SIGKILL);
  waitpid(peers_.back(), nullptr, 0);
  peers_.clear();
  close(pipe_);
  pipe_ = -1;

  // A sender of another user gets no answer from the device user's receiver.
  ASSERT_TRUE(StartPeer());
  ASSERT_NE(FindWindowW(kPeerClass, nullptr), nullptr);
  pid_t child = fork();
  if (child == 0) {
    if (seteuid(65534) != 0) _exit(3);
    setfsuid(0);
    _exit(FindWindowW(kPeerClass, nullptr) == nullptr ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(RemoteWindowTest, DevicesDeepInTheHostFileSystemWorkToo) {
  // Deeper than a socket address can name directly.
  std::string root = device.root();
  for (int i = 0; i < 4; ++i) {
    root += "/a-rather-long-folder-name-" + std::to_string(i);
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
  }
  ASSERT_TRUE(qrt::UseDevice(root));
  HWND me = Make();
  ASSERT_TRUE(StartPeer(nullptr, root));
  HWND peer = FindWindowW(kPeerClass, nullptr);
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(Hand(peer, me, 2, u"deep"), 0x1002);
  EXPECT_EQ(Line(), "copydata data=2 text=deep from=1");
}

TEST_F(RemoteWindowTest, TheReceiverMaySendBackBeforeItAnswers) {
  auto* answering = +[](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg == WM_COPYDATA) return 0x2000 + static_cast<LRESULT>(reinterpret_cast<COPYDATASTRUCT*>(lParam)->dwData);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  };
  HWND me = Make();
  SetWindowLongPtrW(me, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(answering));
  HWND peer = StartAndFindPeer();
  ASSERT_NE(peer, nullptr);
  EXPECT_EQ(Hand(peer, me, kAnswerBack, u"x"), 0x2000 + static_cast<LRESULT>(kAnswerBack) + 1);
}

TEST_F(RemoteWindowTest, MalformedRequestsAreDroppedAndTheReceiverGoesOn) {
  ASSERT_TRUE(StartPeer());
  const std::string path = SocketOf(peers_.back());
  auto frame = [](uint32_t length, const std::string& body) {
    std::string out(reinterpret_cast<const char*>(&length), 4);
    return out + body;
  };
  const std::string rows[] = {
      frame(0xFFFFFFFFu, ""),                 // larger than any request
      frame(10, "0123456789"),                // too short for its fields
      frame(100, "abcde"),                    // ends before its length
      frame(48, std::string(32, '\0') + std::string("\xFE\xFF\xFF\x7F", 4) + std::string(12, '\0')),  // a text past the end
  };
  for (const std::string& bytes : rows) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    shutdown(fd, SHUT_WR);
    char c;
    EXPECT_EQ(read(fd, &c, 1), 0) << "no answer to a malformed request";
    close(fd);
  }
  EXPECT_NE(FindWindowW(kPeerClass, nullptr), nullptr) << "the receiver still answers";
  std::string log = qtest::ReadHostFile(device.Host("\\.device\\debug.log"));
  EXPECT_NE(log.find("windows: refused a request of 4294967295 bytes"), std::string::npos);
  EXPECT_NE(log.find("windows: dropped a malformed request"), std::string::npos);
}

TEST_F(RemoteWindowTest, AStoppedReceiverIsNotWaitedForBeyondTheTimeOut) {
  HWND me = Make();
  gwes::SetRemoteSendTimeout(100);
  HWND peer = StartAndFindPeer();
  ASSERT_NE(peer, nullptr);
  ASSERT_EQ(kill(peers_.back(), SIGSTOP), 0);
  // The send runs on a thread of its own, so that a send that hangs fails here instead of hanging.
  auto sendInTime = [&](const std::u16string& text) {
    auto done = std::make_shared<std::promise<LRESULT>>();
    std::future<LRESULT> result = done->get_future();
    std::thread([=, this] { done->set_value(Hand(peer, me, 3, text)); }).detach();
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return LRESULT(-1);
    return result.get();
  };
  // More data than the socket holds: the writing waits for room, at most the time-out.
  EXPECT_EQ(sendInTime(std::u16string(4 << 20, u'x')), 0);
  // A receiver whose queue of connections is full: connecting is not waited for.
  std::vector<int> pending;
  const std::string path = SocketOf(peers_.back());
  for (int i = 0; i < 64; ++i) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    struct sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr);
    pending.push_back(fd);
  }
  EXPECT_EQ(sendInTime(u"x"), 0);
  for (int fd : pending) close(fd);
}
