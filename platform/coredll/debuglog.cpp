// Debug output (OutputDebugStringW, NKDbgPrintfW) and the transcript of headless runs.
//
// Each message is appended to \.device\debug.log as UTF-8 with one write(2) on a descriptor opened
// O_APPEND, so messages of several processes interleave whole, never torn. With QUILLET_DEBUG=1 the
// message goes to standard error as well.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "internal.h"

namespace {

std::mutex g_logLock;
int g_logFd = -1;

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
  std::string text = qrt::ToUtf8(lpOutputString);
  // The path first, outside the lock: the first message of a process may be what chooses the device,
  // and choosing it resets the log under this same lock.
  std::string path = coredll::DeviceStatePath("debug.log");
  {
    std::lock_guard<std::mutex> hold(g_logLock);
    if (g_logFd < 0) g_logFd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (g_logFd >= 0) WriteAll(g_logFd, text);
  }
  const char* debug = getenv("QUILLET_DEBUG");
  if (debug && strcmp(debug, "1") == 0) WriteAll(2, text);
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
