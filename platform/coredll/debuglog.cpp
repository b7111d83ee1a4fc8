// Debug output (OutputDebugStringW, NKDbgPrintfW) and the transcript of headless runs.
//
// Each message is appended to \.device\debug.log as UTF-8 with one write(2) on a descriptor opened
// O_APPEND, so messages of several processes interleave whole, never torn. With QUILLET_DEBUG=1 the
// message goes to standard error as well.
//
// The log is bounded: once it holds kLogLimit bytes, the next writer renames it to debug.log.1
// (replacing the previous one) and starts a new debug.log. Renaming happens under an exclusive flock
// of \.device\locks\debug.log.lock, and only when the file at the path is still the one the writer
// found full, so two writers never rotate twice. Before every write a writer looks at its own
// descriptor: a file that is full (another process rotated it away, or will) or no longer linked
// sends it to the rotation step, which reopens the path. A message written by another process just
// as the file is renamed lands at the end of debug.log.1: it is never lost.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "internal.h"

namespace {

std::mutex g_logLock;
int g_logFd = -1;

constexpr off_t kLogLimit = 1 << 20;

int OpenLog(const std::string& path) { return open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666); }

// Whether the descriptor is still the log to write to.
bool LogUsable(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_size < kLogLimit && st.st_nlink > 0;
}

// Called with g_logLock held when the descriptor is full or gone: rotates the log if nobody else has,
// and reopens the path either way.
void RotateLog(const std::string& path) {
  // Every name is made before the lock is taken: nothing can throw while it is held.
  const std::string lockPath = coredll::DeviceStatePath("locks/debug.log.lock");
  const std::string older = path + ".1";
  // Opened for each rotation: a forked child must not share its parent's lock description.
  int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock >= 0) {
    while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  struct stat mine, current;
  bool same = g_logFd >= 0 && fstat(g_logFd, &mine) == 0 && stat(path.c_str(), &current) == 0 &&
              mine.st_ino == current.st_ino && mine.st_dev == current.st_dev;
  // Without the lock two processes could both rename; the log then just grows on.
  if (same && lock >= 0 && current.st_size >= kLogLimit) rename(path.c_str(), older.c_str());
  if (g_logFd >= 0) close(g_logFd);
  g_logFd = OpenLog(path);
  if (lock >= 0) close(lock);  // closing the description drops its flock
}

void ResetLog() {
  std::lock_guard<std::mutex> hold(g_logLock);
  if (g_logFd >= 0) close(g_logFd);
  g_logFd = -1;
}

[[maybe_unused]] const bool g_registered = (coredll::RegisterDeviceReset(ResetLog), true);

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a full disk loses debug output, nothing else
    done += static_cast<size_t>(n);
  }
}

std::mutex g_transcriptLock;
std::function<void(const std::string&)> g_transcript;

}  // namespace

extern "C" void OutputDebugStringW(LPCWSTR lpOutputString) {
  if (!lpOutputString) return;
  const DWORD saved = GetLastError();  // debug output never disturbs the caller's last error
  // Device code knows no exceptions: out of memory, the message is lost and nothing else.
  try {
    std::string text = qrt::ToUtf8(lpOutputString);
    // The path first, outside the lock: the first message of a process may be what chooses the
    // device, and choosing it resets the log under this same lock.
    std::string path = coredll::DeviceStatePath("debug.log");
    {
      std::lock_guard<std::mutex> hold(g_logLock);
      if (g_logFd < 0) g_logFd = OpenLog(path);
      if (g_logFd >= 0 && !LogUsable(g_logFd)) RotateLog(path);
      if (g_logFd >= 0) WriteAll(g_logFd, text);
    }
    const char* debug = getenv("QUILLET_DEBUG");
    if (debug && strcmp(debug, "1") == 0) WriteAll(2, text);
  } catch (...) {
  }
  SetLastError(saved);
}

extern "C" void NKDbgPrintfW(LPCWSTR lpszFmt, ...) {
  if (!lpszFmt) return;
  const DWORD saved = GetLastError();
  std::vector<WCHAR> buffer(512);
  for (;;) {
    va_list args;
    va_start(args, lpszFmt);
    int n = _vsnwprintf(buffer.data(), buffer.size() - 1, lpszFmt, args);
    va_end(args);
    if (n >= 0 && static_cast<size_t>(n) < buffer.size() - 1) {
      buffer[static_cast<size_t>(n)] = 0;
      break;
    }
    if (buffer.size() >= 65536) {
      buffer.back() = 0;  // a runaway message is cut, not refused
      break;
    }
    buffer.assign(buffer.size() * 4, 0);
  }
  OutputDebugStringW(buffer.data());
  SetLastError(saved);
}

namespace qrt {

void SetTranscriptSink(std::function<void(const std::string& line)> sink) {
  std::lock_guard<std::mutex> hold(g_transcriptLock);
  g_transcript = std::move(sink);
}

void Transcript(const std::string& line) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard<std::mutex> hold(g_transcriptLock);
    sink = g_transcript;
  }
  if (sink) sink(line);
}

}  // namespace qrt
