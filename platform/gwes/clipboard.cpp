// The clipboard: OpenClipboard, EmptyClipboard, SetClipboardData, GetClipboardData,
// IsClipboardFormatAvailable, CloseClipboard, GetClipboardOwner.
//
// Sections: the device's clipboard file | the host's clipboard | the open clipboard | calls.
//
// One clipboard serves every process of a device. Its content lives in \.device\clipboard, replaced
// atomically (a new file renamed over the old) when a process closes the clipboard after changing it,
// so a reader never sees half of it. Opening takes an OFD lock on \.device\clipboard.lock: while one
// window of any process has the clipboard open, every other OpenClipboard fails, and writes never race.
//
// Text is kept as CF_UNICODETEXT; CF_TEXT is converted through CP_ACP both ways. SetClipboardData takes
// the block over (the caller must not free it); GetClipboardData hands out a block that belongs to the
// clipboard and stays valid until the clipboard's content changes.
//
// With a host clipboard installed (the desktop window's), text goes to the host too, and text copied on
// the host is taken in: the file remembers the host text it last exchanged, so a different host text
// is news from the desktop and wins.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "gwes_internal.h"
#include "windows.h"

namespace gwes {
namespace {

// ---- The device's clipboard file ----

// Format number 0 is no clipboard format: it carries the host text last exchanged (UTF-8).
constexpr UINT kHostSeen = 0;
constexpr char kMagic[8] = {'Q', 'C', 'L', 'I', 'P', '1', '\n', '\0'};
constexpr uint32_t kMaxEntries = 4096;

using Entries = std::map<UINT, std::vector<BYTE>>;

std::string StatePath(const char* name) { return qrt::DeviceRoot() + "/.device/" + name; }

void PutU32(std::vector<BYTE>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

uint32_t GetU32(const BYTE* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Note(const std::string& text) {
  std::u16string line = qrt::FromUtf8("clipboard: " + text + "\r\n");
  OutputDebugStringW(reinterpret_cast<LPCWSTR>(line.c_str()));
}

// Reads the device's clipboard. A missing file is an empty clipboard; a damaged one reads as empty too
// (and is said so in the debug log) but is left in place until the next change replaces it.
Entries LoadFile() {
  Entries entries;
  std::string path = StatePath("clipboard");
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return entries;
  std::vector<BYTE> bytes;
  BYTE buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  close(fd);
  if (n < 0) {
    Note("cannot read " + path + ": " + strerror(errno));
    return entries;
  }
  size_t at = sizeof kMagic;
  bool ok = bytes.size() >= at + 4 && memcmp(bytes.data(), kMagic, sizeof kMagic) == 0;
  uint32_t count = ok ? GetU32(bytes.data() + at) : 0;
  at += 4;
  ok = ok && count <= kMaxEntries;
  for (uint32_t i = 0; ok && i < count; ++i) {
    if (bytes.size() - at < 8) {
      ok = false;
      break;
    }
    uint32_t format = GetU32(bytes.data() + at), size = GetU32(bytes.data() + at + 4);
    at += 8;
    if (bytes.size() - at < size) {
      ok = false;
      break;
    }
    entries[format].assign(bytes.begin() + at, bytes.begin() + at + size);
    at += size;
  }
  if (!ok || at != bytes.size()) {
    Note("damaged clipboard file " + path + " ignored");
    entries.clear();
  }
  return entries;
}

bool WriteAll(int fd, const std::vector<BYTE>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// Replaces the file as a whole. On failure the old content stays and the last error says why.
bool SaveFile(const Entries& entries) {
  std::vector<BYTE> bytes(kMagic, kMagic + sizeof kMagic);
  PutU32(bytes, static_cast<uint32_t>(entries.size()));
  for (const auto& [format, data] : entries) {
    PutU32(bytes, format);
    PutU32(bytes, static_cast<uint32_t>(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
  }
  std::string path = StatePath("clipboard");
  std::string temp = path + ".new." + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && WriteAll(fd, bytes);
  int err = errno;
  if (fd >= 0 && close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    Note("cannot write " + path + ": " + strerror(err));
    SetLastError(err == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
  }
  return ok;
}

// ---- The host's clipboard ----

std::u16string TextOf(const std::vector<BYTE>& data) {
  std::u16string text(data.size() / 2, u'\0');
  if (!text.empty()) memcpy(text.data(), data.data(), text.size() * 2);
  return text;
}

std::vector<BYTE> BytesOf(const std::u16string& text) {
  std::vector<BYTE> data(text.size() * 2);
  if (!data.empty()) memcpy(data.data(), text.data(), data.size());
  return data;
}

std::string HostSeen(const Entries& entries) {
  auto it = entries.find(kHostSeen);
  return it == entries.end() ? std::string() : std::string(it->second.begin(), it->second.end());
}

// Takes in text copied on the host since the device last exchanged text with it. True when it did.
bool AdoptHostText(Entries& entries) {
  std::string host;
  if (!qrt::HostClipboardGet(host) || host == HostSeen(entries)) return false;
  entries.clear();
  entries[kHostSeen].assign(host.begin(), host.end());
  entries[CF_UNICODETEXT] = BytesOf(qrt::FromUtf8(host));
  return true;
}

// Hands the device's text to the host (empty when the clipboard holds no text).
void PublishToHost(Entries& entries) {
  auto it = entries.find(CF_UNICODETEXT);
  std::string text = it == entries.end() ? std::string() : qrt::ToUtf8(TextOf(it->second));
  qrt::HostClipboardSet(text);
  entries[kHostSeen].assign(text.begin(), text.end());
}

// ---- The open clipboard ----

struct State {
  std::mutex lock;
  bool open = false;
  HWND window = nullptr;  // the window that opened it (may be null)
  DWORD thread = 0;       // the thread that opened it
  HWND owner = nullptr;   // the window that last emptied it
  bool dirty = false;
  Entries entries;        // the content while open
  int lockFd = -1;
  pid_t lockPid = 0;
  std::string lockRoot;
  // Blocks GetClipboardData handed out, per format, with the content they were made from.
  std::map<UINT, std::pair<HANDLE, std::vector<BYTE>>> handedOut;
};

State& S() {
  static State* s = new State;  // outlives static destructors of programs that still hold the clipboard
  return *s;
}

// The device-wide lock; a forked child or a new device gets a description of its own.
bool TakeDeviceLock(State& s) {
  const std::string root = qrt::DeviceRoot();
  if (s.lockFd >= 0 && (s.lockPid != getpid() || s.lockRoot != root)) {
    close(s.lockFd);
    s.lockFd = -1;
  }
  if (s.lockFd < 0) {
    std::string path = StatePath("clipboard.lock");
    s.lockFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (s.lockFd < 0) return false;
    s.lockPid = getpid();
    s.lockRoot = root;
  }
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_len = 1;
  int rc;
  do rc = fcntl(s.lockFd, F_OFD_SETLK, &fl);
  while (rc != 0 && errno == EINTR);
  return rc == 0;
}

void DropDeviceLock(State& s) {
  if (s.lockFd < 0) return;
  struct flock fl = {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_len = 1;
  fcntl(s.lockFd, F_OFD_SETLK, &fl);
}

// A forked child does not inherit its parent's open clipboard.
bool OpenHere(State& s) {
  if (s.open && s.lockPid != getpid()) {
    s.open = false;
    s.dirty = false;
    s.entries.clear();
  }
  return s.open;
}

// True when the calling thread has the clipboard open; else ERROR_CLIPBOARD_NOT_OPEN.
bool CallerHasIt(State& s) {
  if (OpenHere(s) && s.thread == CurrentThreadId()) return true;
  SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
  return false;
}

bool IsText(UINT format) { return format == CF_TEXT || format == CF_UNICODETEXT; }

// The bytes a block handed to SetClipboardData stands for, in the form the clipboard keeps.
bool TakeBlock(UINT format, HANDLE mem, std::vector<BYTE>& data) {
  SIZE_T size = LocalSize(mem);
  if (size == 0 && GetLastError() == ERROR_INVALID_HANDLE) return false;
  const BYTE* p = static_cast<const BYTE*>(mem);
  if (format == CF_UNICODETEXT) {
    size_t units = size / 2, n = 0;
    const char16_t* text = reinterpret_cast<const char16_t*>(p);
    while (n < units && text[n]) ++n;
    data = BytesOf(std::u16string(text, n));
  } else if (format == CF_TEXT) {
    size_t n = 0;
    while (n < size && p[n]) ++n;
    std::u16string text;
    if (n) {
      int units = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(p), static_cast<int>(n), nullptr, 0);
      text.resize(static_cast<size_t>(units));
      MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(p), static_cast<int>(n),
                          reinterpret_cast<LPWSTR>(text.data()), units);
    }
    data = BytesOf(text);
  } else {
    data.assign(p, p + size);
  }
  return true;
}

// A block with the clipboard's content in the form asked for (null, with the last error, on failure).
HANDLE MakeBlock(UINT format, const std::vector<BYTE>& data) {
  if (format == CF_TEXT) {
    std::u16string text = TextOf(data);
    int n = text.empty() ? 0
                         : WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(text.data()),
                                               static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    HLOCAL mem = LocalAlloc(LMEM_ZEROINIT, static_cast<SIZE_T>(n) + 1);
    if (mem && n)
      WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(text.data()), static_cast<int>(text.size()),
                          static_cast<LPSTR>(mem), n, nullptr, nullptr);
    return mem;
  }
  const size_t tail = format == CF_UNICODETEXT ? 2 : 0;
  HLOCAL mem = LocalAlloc(LMEM_ZEROINIT, data.size() + tail);
  if (mem && !data.empty()) memcpy(mem, data.data(), data.size());
  return mem;
}

// The content as this process sees it now: its own while it has the clipboard open, else the device's.
Entries Current(State& s) {
  if (OpenHere(s)) return s.entries;
  Entries entries = LoadFile();
  AdoptHostText(entries);
  return entries;
}

const std::vector<BYTE>* Find(const Entries& entries, UINT format) {
  auto it = entries.find(IsText(format) ? CF_UNICODETEXT : format);
  return it == entries.end() ? nullptr : &it->second;
}

}  // namespace
}  // namespace gwes

using namespace gwes;

extern "C" BOOL OpenClipboard(HWND hWndNewOwner) {
  if (hWndNewOwner && !CheckWindow(hWndNewOwner)) return FALSE;
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  if (OpenHere(s)) {
    // The window that has it open may open it again; any other window is refused.
    if (s.window == hWndNewOwner && s.thread == CurrentThreadId()) return TRUE;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!TakeDeviceLock(s)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  s.open = true;
  s.window = hWndNewOwner;
  s.thread = CurrentThreadId();
  s.entries = LoadFile();
  s.dirty = AdoptHostText(s.entries);
  return TRUE;
}

extern "C" BOOL CloseClipboard() {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!CallerHasIt(s)) return FALSE;
  bool ok = true;
  if (s.dirty) ok = SaveFile(s.entries);
  s.open = false;
  s.dirty = false;
  s.entries.clear();
  DropDeviceLock(s);
  return ok ? TRUE : FALSE;
}

extern "C" BOOL EmptyClipboard() {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!CallerHasIt(s)) return FALSE;
  std::vector<BYTE> seen = s.entries[kHostSeen];
  s.entries.clear();
  s.entries[kHostSeen] = std::move(seen);
  for (auto& [format, given] : s.handedOut) LocalFree(given.first);
  s.handedOut.clear();
  s.owner = s.window;
  s.dirty = true;
  PublishToHost(s.entries);
  return TRUE;
}

extern "C" HANDLE SetClipboardData(UINT uFormat, HANDLE hMem) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!CallerHasIt(s)) return nullptr;
  if (uFormat == kHostSeen || !hMem) {
    // Rendering on request is not offered: nothing on the device asks for it.
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<BYTE> data;
  if (!TakeBlock(uFormat, hMem, data)) return nullptr;
  // The block is the clipboard's now: GetClipboardData gives it back while the content is unchanged.
  auto& given = s.handedOut[uFormat];
  if (given.first && given.first != hMem) LocalFree(given.first);
  given = {hMem, data};
  s.entries[IsText(uFormat) ? CF_UNICODETEXT : uFormat] = std::move(data);
  s.dirty = true;
  if (IsText(uFormat)) PublishToHost(s.entries);
  return hMem;
}

extern "C" HANDLE GetClipboardData(UINT uFormat) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!CallerHasIt(s)) return nullptr;
  const std::vector<BYTE>* data = Find(s.entries, uFormat);
  if (uFormat == kHostSeen || !data) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  auto& given = s.handedOut[uFormat];
  if (given.first && given.second == *data) return given.first;
  HANDLE mem = MakeBlock(uFormat, *data);
  if (!mem) return nullptr;
  if (given.first) LocalFree(given.first);  // the content it showed has gone
  given = {mem, *data};
  return mem;
}

extern "C" BOOL IsClipboardFormatAvailable(UINT format) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  if (format == kHostSeen) return FALSE;
  Entries entries = Current(s);
  return Find(entries, format) ? TRUE : FALSE;
}

extern "C" HWND GetClipboardOwner() {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.owner && IsWindow(s.owner) ? s.owner : nullptr;
}
