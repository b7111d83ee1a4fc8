// `replhost install LIB` and `replhost uninstall`: the provider library copied into the device as
// \Windows\Pellora.dll and (un)registered through its own exports.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "provider.h"
#include "qrt.h"
#include "replhost.h"

namespace replhost {
namespace {

typedef HRESULT (*PSERVERFUNC)(void);

// Copies `from` to `to` through a temporary file beside it and a rename, so that a program that has
// the earlier library loaded keeps it whole and a new loader sees either the old or the new one.
bool CopyAtomic(const std::string& from, const std::string& to, std::string* error) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *error = from + ": " + strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = from + ": not a regular file";
    close(in);
    return false;
  }
  // Something that is not a shared library would replace a working provider with one that cannot
  // load: refuse it before anything changes.
  char magic[4] = {};
  if (pread(in, magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic) || memcmp(magic,
                                                                                        "\x7f"
                                                                                        "ELF",
                                                                                        4) != 0) {
    *error = from + " is not a library";
    close(in);
    return false;
  }
  const std::string tmp = to + ".replhost-" + std::to_string(getpid()) + ".tmp";
  int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (out < 0) {
    *error = tmp + ": " + strerror(errno);
    close(in);
    return false;
  }
  bool ok = true;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  int saved = errno;
  ok = ok && fsync(out) == 0;
  ok = close(out) == 0 && ok;
  close(in);
  if (ok && rename(tmp.c_str(), to.c_str()) != 0) {
    saved = errno;
    ok = false;
  }
  if (!ok) {
    unlink(tmp.c_str());
    *error = to + ": " + strerror(saved);
  }
  return ok;
}

// Loads the installed library and calls one of its registration exports; prints "NAME 0xXXXXXXXX".
bool CallServerExport(const WCHAR* exportName, HRESULT* hr) {
  Provider provider;
  std::string error;
  if (!provider.Load(kInstalledPath, false, &error)) {
    Complain(error);
    return false;
  }
  auto fn = provider.ExportAs<PSERVERFUNC>(exportName);
  if (!fn) {
    Complain(qrt::ToUtf8(kInstalledPath) + " has no " + qrt::ToUtf8(exportName));
    return false;
  }
  *hr = fn();
  printf("%s %s\n", qrt::ToUtf8(exportName).c_str(), Hex(*hr).c_str());
  fflush(stdout);
  return true;
}

}  // namespace

int Install(const std::string& library) {
  std::string target, error;
  if (!qrt::DeviceToHost(kInstalledPath, target)) {
    Complain("the device has no \\Windows folder");
    return 1;
  }
  if (!CopyAtomic(library, target, &error)) {
    Complain("cannot install the provider: " + error);
    return 1;
  }
  HRESULT hr = E_FAIL;
  if (!CallServerExport(TEXT("DllRegisterServer"), &hr)) return 1;
  return hr == S_OK ? 0 : 1;
}

int Uninstall() {
  std::string target;
  struct stat st;
  if (!qrt::DeviceToHost(kInstalledPath, target) || stat(target.c_str(), &st) != 0) {
    Complain("the provider is not installed (no \\Windows\\Pellora.dll)");
    return 1;
  }
  HRESULT hr = E_FAIL;
  if (!CallServerExport(TEXT("DllUnregisterServer"), &hr)) return 1;
  // A provider that refused to unregister stays installed: its registration still names the file.
  if (hr != S_OK) return 1;
  if (!DeleteFileW(kInstalledPath)) {
    Complain("cannot remove \\Windows\\Pellora.dll (error " + std::to_string(GetLastError()) + ")");
    return 1;
  }
  return 0;
}

}  // namespace replhost
