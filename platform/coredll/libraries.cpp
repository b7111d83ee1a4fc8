// Libraries: LoadLibraryW, GetProcAddressW, FreeLibrary.
//
//   Finding    a name without a folder: the loaded modules, then \Windows; a device path as given
//   Checking   what the file is before the host loader sees it
//   Loading    dlopen, the module table entry, DllMain
//   Calls      LoadLibraryW, GetProcAddressW, FreeLibrary
//
// A library is a host shared object kept in the device under its device name ("\Windows\Pellora.dll").
// Its module handle is its base address, the same entry the module table gives its resources (they
// register themselves from a static initialiser while dlopen runs). Each LoadLibraryW of a module
// adds one reference; the library leaves the process, and the table, when the last is freed.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "internal.h"
#include "paths.h"
#include "resources.h"
#include "windows.h"

namespace coredll {
namespace {

using DllMainProc = BOOL (*)(HANDLE, DWORD, LPVOID);

std::nullptr_t Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

std::string HostFileOf(HMODULE module, bool& isProgram) {
  std::string host;
  isProgram = module == ProgramModule();
  WithModule(module, [&](const Module& m) { host = m.hostPath; });
  return host;
}

// ---- Checking ----

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t kMachine = EM_386;
#else
constexpr uint16_t kMachine = EM_NONE;
#endif

// A shared object of this host's kind; anything else is a bad executable, as on the device.
bool IsLoadableLibrary(const std::string& host) {
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char ident[sizeof(ElfW(Ehdr))] = {};
  ssize_t n = read(fd, ident, sizeof ident);
  close(fd);
  if (n != static_cast<ssize_t>(sizeof ident) || memcmp(ident, ELFMAG, SELFMAG) != 0) return false;
  ElfW(Ehdr) header;
  memcpy(&header, ident, sizeof header);
  const unsigned char wantClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  if (header.e_ident[EI_CLASS] != wantClass || header.e_type != ET_DYN) return false;
  return kMachine == EM_NONE || header.e_machine == kMachine;
}

// ---- Loading ----

// The module's own DllMain (not one a library it depends on exports).
DllMainProc EntryOf(void* dl, HMODULE module) {
  void* symbol = dlsym(dl, "DllMain");
  Dl_info info{};
  if (!symbol || !dladdr(symbol, &info) || info.dli_fbase != module) return nullptr;
  return reinterpret_cast<DllMainProc>(symbol);
}

bool CallEntry(DllMainProc entry, HMODULE module, DWORD reason) {
  if (!entry) return true;
  try {
    return entry(module, reason, nullptr) != FALSE;
  } catch (...) {
    return false;  // a library's failure stays a failed call
  }
}

// Takes one reference on a module. `dl` is the loader's handle this load obtained; the module keeps
// the first one and closes the others. `host`, when given, is the file this load opened.
HMODULE Acquire(HMODULE module, void* dl, const std::string& host) {
  bool first = false;
  bool known = EditModule(module, [&](Module& m) {
    if (m.loadCount++ == 0) {
      first = true;
      m.dlHandle = dl;
      dl = nullptr;
      if (!host.empty()) {
        // The name the library has in the device, even when the host file behind it is a link.
        m.hostPath = host;
        size_t slash = host.find_last_of('/');
        m.deviceName = qrt::FromUtf8(slash == std::string::npos ? host : host.substr(slash + 1));
      }
    }
  });
  if (dl) dlclose(dl);
  if (!known) return Fail(ERROR_MOD_NOT_FOUND);
  if (first && !host.empty()) {
    void* held = nullptr;
    WithModule(module, [&](const Module& m) { held = m.dlHandle; });
    if (!CallEntry(EntryOf(held, module), module, DLL_PROCESS_ATTACH)) {
      FreeLibrary(module);
      return Fail(ERROR_DLL_INIT_FAILED);
    }
    EditModule(module, [](Module& m) { m.attached = true; });
  }
  return module;
}

HMODULE LoadHostFile(const std::string& host) {
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Fail(ERROR_MOD_NOT_FOUND);
  if (!IsLoadableLibrary(host)) return Fail(ERROR_BAD_EXE_FORMAT);
  void* dl = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    const char* why = dlerror();
    // A missing import is the platform's missing procedure; anything else, a library it could not find.
    return Fail(why && strstr(why, "undefined symbol") ? ERROR_PROC_NOT_FOUND : ERROR_MOD_NOT_FOUND);
  }
  struct link_map* map = nullptr;
  HMODULE module = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) == 0 && map) module = AddModuleContaining(map->l_ld);
  if (!module) {
    dlclose(dl);
    return Fail(ERROR_BAD_EXE_FORMAT);
  }
  return Acquire(module, dl, host);
}

bool HasFolder(const std::u16string& name) { return name.find_first_of(TEXT("\\/")) != std::u16string::npos; }

}  // namespace
}  // namespace coredll

using namespace coredll;

extern "C" HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
  if (!lpLibFileName) return Fail(ERROR_INVALID_PARAMETER);
  std::u16string name(lpLibFileName);
  if (name.empty()) return Fail(ERROR_MOD_NOT_FOUND);
  try {
    std::u16string devicePath = name;
    if (!HasFolder(name)) {
      if (HMODULE loaded = FindModuleNamed(lpLibFileName)) {
        bool isProgram = false;
        std::string host = HostFileOf(loaded, isProgram);
        void* dl = dlopen(isProgram ? nullptr : host.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!dl) return Fail(ERROR_MOD_NOT_FOUND);
        return Acquire(loaded, dl, std::string());
      }
      if (name.back() == u'.')
        name.pop_back();  // "NAME." says: no extension
      else if (name.find(u'.') == std::u16string::npos)
        name += TEXT(".dll");
      devicePath = TEXT("\\Windows\\") + name;
    }
    ResolvedPath path;
    if (!ResolvePath(devicePath.c_str(), path) || !path.exists) return Fail(ERROR_MOD_NOT_FOUND);
    return LoadHostFile(path.host);
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

extern "C" FARPROC GetProcAddressW(HMODULE hModule, LPCWSTR lpProcName) {
  if (!lpProcName) return Fail(ERROR_INVALID_PARAMETER);
  void* held = nullptr;
  std::string host;
  HMODULE module = hModule ? hModule : ProgramModule();
  if (!WithModule(module, [&](const Module& m) {
        held = m.dlHandle;
        host = m.hostPath;
      }))
    return Fail(ERROR_INVALID_HANDLE);
  // Exports are found by name only: the host's libraries have no ordinals.
  if (IS_INTRESOURCE(lpProcName)) return Fail(ERROR_PROC_NOT_FOUND);
  std::string symbolName = qrt::ToUtf8(lpProcName);
  void* dl = held;
  if (!dl) dl = dlopen(module == ProgramModule() ? nullptr : host.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!dl) return Fail(ERROR_PROC_NOT_FOUND);
  void* symbol = dlsym(dl, symbolName.c_str());
  if (dl != held) dlclose(dl);
  // The host loader also searches what the library depends on; the platform answers for the module alone.
  Dl_info info{};
  if (!symbol || !dladdr(symbol, &info) || info.dli_fbase != module) return Fail(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(symbol);
}

extern "C" BOOL FreeLibrary(HMODULE hLibModule) {
  void* dl = nullptr;
  std::string host;
  bool last = false;
  bool attached = false;
  bool known = hLibModule && EditModule(hLibModule, [&](Module& m) {
    // A module the host loader holds by itself (the program, the runtime) stays where it is.
    if (m.loadCount == 0) return;
    if (--m.loadCount == 0) {
      last = true;
      dl = m.dlHandle;
      m.dlHandle = nullptr;
      host = m.hostPath;
      attached = m.attached;
      m.attached = false;
    }
  });
  if (!known) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!last) return TRUE;
  if (attached) CallEntry(EntryOf(dl, hLibModule), hLibModule, DLL_PROCESS_DETACH);
  dlclose(dl);
  // Still here when something else holds it (the program links it): then it keeps its resources.
  if (void* still = dlopen(host.c_str(), RTLD_LAZY | RTLD_NOLOAD))
    dlclose(still);
  else
    ForgetModule(hLibModule);
  return TRUE;
}
