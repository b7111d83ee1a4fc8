// Windows of other processes of the same device: FindWindowW across processes, WM_COPYDATA delivered
// synchronously, SetForegroundWindow of another process's window, IsWindow of such a handle.
//
// Sections: frames on the wire | peers (the device's user only) | remote handles | the listener
// (answering other processes) | asking other processes | the calls' hooks.
//
// Every process that has a top-level window listens on a Unix-domain socket \.device\windows\PID.sock;
// that folder is the device's window registry. A finder asks each listed process in turn; a socket
// nobody listens on any more belongs to a process that died, and is removed. Each connection carries
// one request and its answer. A WM_COPYDATA request is handed to the window's own thread, which runs it
// inside its message loop (GetMessageW) as it runs any message sent from another thread; the answer is
// written when the window procedure returns. Both ends refuse a peer whose user is not the user that
// owns the device folder.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gwes_internal.h"
#include "windows.h"

namespace gwes {
namespace {

// ---- Frames on the wire ----
// A request: u32 length of what follows, then op, hwnd, wParam, dwData (u64 each), then the class,
// the title (u32 count of 16-bit units, 0xFFFFFFFF for none, then the units) and the data (u32 count
// of bytes, then the bytes). An answer: one i64.

enum Op : uint64_t { kFind = 1, kCopyData = 2, kRaise = 3, kIsWindow = 4 };
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kMaxFrame = 64u << 20;  // far above any path or text handed over

std::atomic<DWORD> g_timeoutMs{kRemoteSendTimeoutMs};

struct Request {
  uint64_t op = 0, hwnd = 0, wParam = 0, dwData = 0;
  bool hasClass = false, hasTitle = false;
  std::u16string cls, title;
  std::vector<BYTE> data;
};

void Put64(std::vector<BYTE>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}
void Put32(std::vector<BYTE>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}
void PutText(std::vector<BYTE>& out, bool has, const std::u16string& text) {
  Put32(out, has ? static_cast<uint32_t>(text.size()) : kNone);
  for (char16_t c : text) {
    out.push_back(static_cast<BYTE>(c));
    out.push_back(static_cast<BYTE>(c >> 8));
  }
}

std::vector<BYTE> Encode(const Request& r) {
  std::vector<BYTE> out(4);
  Put64(out, r.op);
  Put64(out, r.hwnd);
  Put64(out, r.wParam);
  Put64(out, r.dwData);
  PutText(out, r.hasClass, r.cls);
  PutText(out, r.hasTitle, r.title);
  Put32(out, static_cast<uint32_t>(r.data.size()));
  out.insert(out.end(), r.data.begin(), r.data.end());
  uint32_t n = static_cast<uint32_t>(out.size() - 4);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(n >> (8 * i));
  return out;
}

struct Reader {
  const std::vector<BYTE>& b;
  size_t at = 0;
  bool ok = true;
  uint64_t Get(int bytes) {
    if (b.size() - at < static_cast<size_t>(bytes)) {
      ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t(b[at + i]) << (8 * i);
    at += bytes;
    return v;
  }
  bool Text(std::u16string& text) {
    uint32_t n = static_cast<uint32_t>(Get(4));
    if (!ok || n == kNone) return false;
    if ((b.size() - at) / 2 < n) {
      ok = false;
      return false;
    }
    text.resize(n);
    for (uint32_t i = 0; i < n; ++i) text[i] = static_cast<char16_t>(b[at + 2 * i] | b[at + 2 * i + 1] << 8);
    at += 2 * size_t(n);
    return true;
  }
};

bool Decode(const std::vector<BYTE>& frame, Request& r) {
  Reader in{frame};
  r.op = in.Get(8);
  r.hwnd = in.Get(8);
  r.wParam = in.Get(8);
  r.dwData = in.Get(8);
  r.hasClass = in.Text(r.cls);
  r.hasTitle = in.Text(r.title);
  uint32_t n = static_cast<uint32_t>(in.Get(4));
  if (!in.ok || frame.size() - in.at != n) return false;
  r.data.assign(frame.begin() + in.at, frame.end());
  return true;
}

// Waits until fd is ready for `events`, at most until `deadline` (no deadline when ms < 0).
bool WaitFd(int fd, short events, int ms) {
  struct pollfd p{fd, events, 0};
  int rc;
  do rc = poll(&p, 1, ms);
  while (rc < 0 && errno == EINTR);
  return rc > 0;
}

// Writes all n bytes; ms < 0 waits as long as it takes, else each wait for room is bounded by ms.
bool WriteAll(int fd, const BYTE* p, size_t n, int ms = -1) {
  while (n) {
    if (ms >= 0 && !WaitFd(fd, POLLOUT, ms)) return false;
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL | (ms >= 0 ? MSG_DONTWAIT : 0));
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Reads exactly n bytes; ms < 0 waits as long as it takes.
bool ReadAll(int fd, BYTE* p, size_t n, int ms) {
  while (n) {
    if (ms >= 0 && !WaitFd(fd, POLLIN, ms)) return false;
    ssize_t r = recv(fd, p, n, 0);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

void Note(const std::string& text) {
  std::u16string line = qrt::FromUtf8("windows: " + text + "\r\n");
  OutputDebugStringW(reinterpret_cast<LPCWSTR>(line.c_str()));
}

// ---- Peers ----

std::string RegistryDir() { return qrt::DeviceRoot() + "/.device/windows"; }
std::string SocketPath(const std::string& dir, pid_t pid) { return dir + "/" + std::to_string(pid) + ".sock"; }

// The user the device belongs to: the owner of its folder.
bool DeviceUser(uid_t& uid) {
  struct stat st;
  if (stat(qrt::DeviceRoot().c_str(), &st) != 0) return false;
  uid = st.st_uid;
  return true;
}

// True when the other end of a connected socket runs as the device's user; `pid` is its process.
bool PeerIsDeviceUser(int fd, pid_t* pid) {
  struct ucred cred{};
  socklen_t len = sizeof cred;
  uid_t device;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || !DeviceUser(device)) return false;
  if (pid) *pid = cred.pid;
  if (cred.uid == device) return true;
  Note("refused a peer of user " + std::to_string(cred.uid) + " (process " + std::to_string(cred.pid) + ")");
  return false;
}

// A socket's address. A path too long for an address is reached through its folder's descriptor
// (/proc/self/fd/N/NAME), which the address holds open while it is in use.
struct Address {
  struct sockaddr_un addr {};
  int dirFd = -1;
  ~Address() {
    if (dirFd >= 0) close(dirFd);
  }
  bool Fill(const std::string& path) {
    addr.sun_family = AF_UNIX;
    std::string use = path;
    if (use.size() >= sizeof addr.sun_path) {
      size_t slash = path.rfind('/');
      if (slash == std::string::npos) return false;
      dirFd = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (dirFd < 0) return false;
      use = "/proc/self/fd/" + std::to_string(dirFd) + path.substr(slash);
      if (use.size() >= sizeof addr.sun_path) return false;
    }
    memcpy(addr.sun_path, use.c_str(), use.size() + 1);
    return true;
  }
  struct sockaddr* get() { return reinterpret_cast<struct sockaddr*>(&addr); }
};

// ---- Remote handles ----

struct RemoteWindow {
  std::string socket;  // the owning process's socket
  pid_t pid = 0;
  uint64_t value = 0;  // the window's handle in its own process
  HWND local = nullptr;
};

std::mutex g_remoteLock;
std::map<std::pair<std::string, uint64_t>, RemoteWindow*>* g_remotes =
    new std::map<std::pair<std::string, uint64_t>, RemoteWindow*>;

// The handle this process uses for a window of another process; the same window always gets the same one.
HWND RemoteHandle(const std::string& socket, pid_t pid, uint64_t value) {
  std::lock_guard<std::mutex> hold(g_remoteLock);
  auto key = std::make_pair(socket, value);
  auto it = g_remotes->find(key);
  if (it != g_remotes->end()) return it->second->local;
  auto* r = new RemoteWindow{socket, pid, value, nullptr};
  r->local = static_cast<HWND>(NewUserHandle(UserType::RemoteWindow, r));
  if (!r->local) {
    delete r;
    return nullptr;
  }
  (*g_remotes)[key] = r;
  return r->local;
}

bool RemoteOf(HWND hwnd, RemoteWindow& out) {
  std::lock_guard<std::mutex> hold(g_remoteLock);
  auto* r = static_cast<RemoteWindow*>(UserObject(hwnd, UserType::RemoteWindow));
  if (!r) return false;
  out = *r;
  return true;
}

// A window of a process that has gone: its handle stops naming anything.
void ForgetRemote(HWND hwnd) {
  std::lock_guard<std::mutex> hold(g_remoteLock);
  auto* r = static_cast<RemoteWindow*>(UserObject(hwnd, UserType::RemoteWindow));
  if (!r) return;
  g_remotes->erase(std::make_pair(r->socket, r->value));
  FreeUserHandle(hwnd);
  delete r;
}

// ---- The listener ----

LRESULT Answer(const Request& r, pid_t peer, const std::string& peerSocket) {
  HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(r.hwnd));
  switch (r.op) {
    case kFind: {
      HWND h = FindLocalTopLevel(r.hasClass ? reinterpret_cast<LPCWSTR>(r.cls.c_str()) : nullptr,
                                 r.hasTitle ? reinterpret_cast<LPCWSTR>(r.title.c_str()) : nullptr);
      return static_cast<LRESULT>(reinterpret_cast<uintptr_t>(h));
    }
    case kIsWindow: {
      std::lock_guard<std::mutex> hold(WindowLock());
      return GetWindowLocked(hwnd) ? 1 : 0;
    }
    case kCopyData: {
      if (!CheckWindow(hwnd)) return 0;
      // The sender's window, as a handle this process can use to answer it.
      HWND from = r.wParam ? RemoteHandle(peerSocket, peer, r.wParam) : nullptr;
      COPYDATASTRUCT cds{static_cast<ULONG_PTR>(r.dwData), static_cast<DWORD>(r.data.size()),
                         r.data.empty() ? nullptr : const_cast<BYTE*>(r.data.data())};
      // This thread is not the window's: the send waits until its thread has run it in its loop.
      return SendMessageW(hwnd, WM_COPYDATA, reinterpret_cast<WPARAM>(from), reinterpret_cast<LPARAM>(&cds));
    }
    case kRaise: return SetForegroundWindow(hwnd) ? 1 : 0;  // which raises the host window too
    default: return 0;
  }
}

void Serve(int fd) {
  pid_t peer = 0;
  if (PeerIsDeviceUser(fd, &peer)) {
    BYTE head[4];
    if (ReadAll(fd, head, 4, 5000)) {
      uint32_t n = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
      std::vector<BYTE> frame(n <= kMaxFrame ? n : 0);
      Request r;
      if (n > kMaxFrame) {
        Note("refused a request of " + std::to_string(n) + " bytes");
      } else if (!ReadAll(fd, frame.data(), n, 5000) || !Decode(frame, r)) {
        Note("dropped a malformed request");
      } else {
        std::vector<BYTE> out;
        Put64(out, static_cast<uint64_t>(Answer(r, peer, SocketPath(RegistryDir(), peer))));
        WriteAll(fd, out.data(), out.size());
      }
    }
  }
  close(fd);
}

struct Listener {
  std::mutex lock;
  int fd = -1;
  pid_t pid = 0;
  std::string root;
  std::string path;
};

Listener& L() {
  static auto* l = new Listener;
  return *l;
}

void AcceptLoop(int fd) {
  for (;;) {
    int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // the socket was shut: this listener is done
    }
    std::thread(Serve, c).detach();
  }
}

void RemoveOwnSocket() {
  Listener& l = L();
  std::lock_guard<std::mutex> hold(l.lock);
  if (l.fd >= 0 && l.pid == getpid()) unlink(l.path.c_str());
}

// ---- Asking other processes ----

// Connects to a process's socket. `gone` tells that nobody listens there any more.
int Connect(const std::string& path, bool* gone) {
  *gone = false;
  Address addr;
  if (!addr.Fill(path)) return -1;
  // Not blocking: a process that has stopped taking connections (its queue full) is not waited for.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, addr.get(), sizeof addr.addr) != 0) {
    *gone = errno == ECONNREFUSED || errno == ENOENT;
    close(fd);
    return -1;
  }
  if (!PeerIsDeviceUser(fd, nullptr)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Waits for the answer to arrive, running meanwhile what is sent to this thread: the other process
// may send to this thread's windows before it answers. False when the time-out passes first.
bool AwaitAnswer(int fd) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(g_timeoutMs.load());
  constexpr int kSliceMs = 10;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    if (WaitFd(fd, POLLIN, static_cast<int>(std::min<long long>(left, kSliceMs)))) return true;
    RunSentToThisThread();
  }
}

// One request and its answer; false when the process is gone or does not answer in time.
bool Ask(const std::string& path, const Request& r, int64_t* answer, bool* gone) {
  int fd = Connect(path, gone);
  if (fd < 0) return false;
  std::vector<BYTE> frame = Encode(r);
  BYTE reply[8];
  bool ok = WriteAll(fd, frame.data(), frame.size(), static_cast<int>(g_timeoutMs.load())) && AwaitAnswer(fd);
  ok = ok && ReadAll(fd, reply, sizeof reply, static_cast<int>(g_timeoutMs.load()));
  close(fd);
  if (!ok) return false;
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t(reply[i]) << (8 * i);
  *answer = static_cast<int64_t>(v);
  return true;
}

bool IsSocketName(const char* name, pid_t* pid) {
  char* end = nullptr;
  long v = strtol(name, &end, 10);
  if (v <= 0 || !end || strcmp(end, ".sock") != 0) return false;
  *pid = static_cast<pid_t>(v);
  return true;
}

HWND FindRemote(LPCWSTR className, LPCWSTR windowName) {
  if (className && IS_INTRESOURCE(className)) return nullptr;  // an atom means nothing in another process
  Request r;
  r.op = kFind;
  r.hasClass = className != nullptr;
  r.hasTitle = windowName != nullptr;
  if (className) r.cls = reinterpret_cast<const char16_t*>(className);
  if (windowName) r.title = reinterpret_cast<const char16_t*>(windowName);
  const std::string dir = RegistryDir();
  std::vector<pid_t> pids;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      pid_t pid;
      if (IsSocketName(e->d_name, &pid) && pid != getpid()) pids.push_back(pid);
    }
    closedir(d);
  }
  for (pid_t pid : pids) {
    std::string path = SocketPath(dir, pid);
    int64_t answer = 0;
    bool gone = false;
    if (Ask(path, r, &answer, &gone)) {
      if (answer) return RemoteHandle(path, pid, static_cast<uint64_t>(answer));
    } else if (gone) {
      unlink(path.c_str());  // its process died: the registry forgets it
      Note("removed the socket of ended process " + std::to_string(pid));
    }
  }
  return nullptr;
}

[[maybe_unused]] const bool g_finder = (SetRemoteWindowFinder(FindRemote), true);

// Sends to a remote window; a process found gone takes its handle with it.
bool AskRemote(HWND hwnd, Request& r, int64_t* answer) {
  RemoteWindow w;
  if (!RemoteOf(hwnd, w)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  r.hwnd = w.value;
  bool gone = false;
  if (Ask(w.socket, r, answer, &gone)) return true;
  if (gone || kill(w.pid, 0) != 0) ForgetRemote(hwnd);
  return false;
}

}  // namespace

// ---- The calls' hooks ----

void ListenForOtherProcesses() {
  Listener& l = L();
  const std::string root = qrt::DeviceRoot();
  std::lock_guard<std::mutex> hold(l.lock);
  if (l.fd >= 0 && l.pid == getpid() && l.root == root) return;
  if (l.fd >= 0) {
    if (l.pid == getpid()) {
      shutdown(l.fd, SHUT_RDWR);  // ends its accept loop
      unlink(l.path.c_str());
    }
    close(l.fd);  // a forked child's copy of its parent's socket is simply let go
    l.fd = -1;
  }
  static bool atExit = (atexit(RemoveOwnSocket), true);
  (void)atExit;
  const std::string dir = RegistryDir();
  mkdir(dir.c_str(), 0700);
  const std::string path = SocketPath(dir, getpid());
  Address addr;
  if (!addr.Fill(path)) {
    Note("no socket address for " + path);
    return;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  unlink(path.c_str());  // left by an ended process that had this number
  if (bind(fd, addr.get(), sizeof addr.addr) != 0 || listen(fd, 16) != 0) {
    Note("cannot listen on " + path + ": " + strerror(errno));
    close(fd);
    return;
  }
  l.fd = fd;
  l.pid = getpid();
  l.root = root;
  l.path = path;
  std::thread(AcceptLoop, fd).detach();
}

bool IsRemoteWindow(HWND hwnd) { return UserTypeOf(hwnd) == UserType::RemoteWindow; }

BOOL RemoteIsWindow(HWND hwnd) {
  Request r;
  r.op = kIsWindow;
  int64_t answer = 0;
  return AskRemote(hwnd, r, &answer) && answer ? TRUE : FALSE;
}

LRESULT SendToRemote(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != WM_COPYDATA) return 0;  // only WM_COPYDATA says what its data is, so only it can cross
  Request r;
  r.op = kCopyData;
  r.wParam = static_cast<uint64_t>(wParam);
  if (const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam)) {
    r.dwData = cds->dwData;
    if (cds->cbData > kMaxFrame / 2) return 0;
    if (cds->lpData && cds->cbData) {
      const BYTE* p = static_cast<const BYTE*>(cds->lpData);
      r.data.assign(p, p + cds->cbData);
    }
  }
  int64_t answer = 0;
  return AskRemote(hwnd, r, &answer) ? static_cast<LRESULT>(answer) : 0;
}

BOOL RaiseRemote(HWND hwnd) {
  Request r;
  r.op = kRaise;
  int64_t answer = 0;
  return AskRemote(hwnd, r, &answer) && answer ? TRUE : FALSE;
}

void SetRemoteSendTimeout(DWORD ms) { g_timeoutMs = ms; }

}  // namespace gwes
