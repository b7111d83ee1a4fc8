// Module handles: the program and every library of the process that the runtime knows of.
//   table        the process-wide module table (never destroyed: libraries may unregister late)
//   discovery    program base, dladdr of a symbol, device names of host files
//   resources    registration run by the code the resource build step generates
//   libraries    the seams LoadLibraryW and FreeLibrary use (libraries.cpp)
//   calls        GetModuleHandleW, GetModuleFileNameW
#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>

#include "internal.h"
#include "paths.h"
#include "resources.h"
#include "windows.h"

namespace coredll {
namespace {

// ---- table ----
struct ModuleTable {
  std::mutex lock;
  std::vector<std::unique_ptr<Module>> modules;  // [0] is the program once discovered
};

ModuleTable& Table() {
  // Leaked on purpose: a library's unregistration may run after this file's statics are gone.
  static ModuleTable* table = new ModuleTable;
  return *table;
}

// ---- discovery ----
std::string Basename(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RealHostPath(const char* path) {
  char buffer[PATH_MAX];
  if (path && realpath(path, buffer)) return buffer;
  return path ? path : "";
}

// The device knows libraries as NAME.dll: our host files are libNAME.so (or libNAME.so.1).
std::u16string DeviceNameOf(const std::string& hostFile, bool program) {
  std::string name = Basename(hostFile);
  if (!program) {
    size_t so = name.find(".so");
    if (so != std::string::npos && so > 0) {
      name.resize(so);
      if (name.rfind("lib", 0) == 0 && name.size() > 3) name.erase(0, 3);
      name += ".dll";
    }
  } else if (name.find('.') == std::string::npos) {
    name += ".exe";
  }
  return qrt::FromUtf8(name);
}

void* ProgramBase() {
  // The program headers lie inside the program's own image, so dladdr names the program for them.
  Dl_info info{};
  void* phdr = reinterpret_cast<void*>(getauxval(AT_PHDR));
  if (phdr && dladdr(phdr, &info) && info.dli_fbase) return info.dli_fbase;
  return nullptr;
}

Module& ProgramLocked(ModuleTable& table) {
  if (table.modules.empty()) {
    auto program = std::make_unique<Module>();
    program->base = ProgramBase();
    program->hostPath = RealHostPath("/proc/self/exe");
    program->deviceName = DeviceNameOf(program->hostPath, true);
    table.modules.push_back(std::move(program));
  }
  return *table.modules.front();
}

Module* FindLocked(ModuleTable& table, HMODULE handle) {
  Module& program = ProgramLocked(table);
  if (handle == nullptr) return &program;
  for (auto& m : table.modules)
    if (m->base == handle) return m.get();
  return nullptr;
}

Module* AddLocked(ModuleTable& table, const void* address) {
  Dl_info info{};
  if (!address || !dladdr(address, &info) || !info.dli_fbase) return nullptr;
  Module& program = ProgramLocked(table);
  if (info.dli_fbase == program.base) return &program;
  for (auto& m : table.modules)
    if (m->base == info.dli_fbase) return m.get();
  auto module = std::make_unique<Module>();
  module->base = info.dli_fbase;
  module->hostPath = RealHostPath(info.dli_fname);
  module->deviceName = DeviceNameOf(module->hostPath, false);
  table.modules.push_back(std::move(module));
  return table.modules.back().get();
}

// Last path component of a name given to GetModuleHandleW; without an extension the platform
// assumes ".dll", and a trailing dot says "no extension".
std::u16string ModuleNameWanted(const WCHAR* name) {
  std::u16string wanted(name);
  size_t slash = wanted.find_last_of(u"\\/");
  if (slash != std::u16string::npos) wanted.erase(0, slash + 1);
  if (!wanted.empty() && wanted.back() == u'.')
    wanted.pop_back();
  else if (wanted.find(u'.') == std::u16string::npos)
    wanted += u".dll";
  return wanted;
}

}  // namespace

HMODULE ProgramModule() {
  ModuleTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  return static_cast<HMODULE>(ProgramLocked(table).base);
}

bool WithModule(HMODULE handle, const std::function<void(const Module&)>& fn) {
  return EditModule(handle, [&fn](Module& m) { fn(m); });
}

HMODULE AddModuleContaining(const void* address) {
  ModuleTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  Module* m = AddLocked(table, address);
  return m ? static_cast<HMODULE>(m->base) : nullptr;
}

// ---- resources ----
bool RegisterModuleResources(const void* anchor, const unsigned char* bytes, size_t size) {
  std::vector<ResRecord> records;
  bool parsed = ParseResContainer(bytes, size, records);
  ModuleTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  Module* m = AddLocked(table, anchor);
  if (!m) return false;
  // A damaged container is kept out entirely: a module with half its resources would fail later
  // in ways far harder to read than "no such resource".
  if (!parsed) {
    m->resourcesDamaged = true;
    return false;
  }
  // Several scripts may be linked into one module; their resources add up, each remembering whose.
  for (ResRecord& r : records) r.owner = anchor;
  m->resources.insert(m->resources.end(), records.begin(), records.end());
  return true;
}

void UnregisterModuleResources(const void* anchor) {
  ModuleTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  Dl_info info{};
  if (!anchor || !dladdr(anchor, &info)) return;
  ProgramLocked(table);
  for (size_t i = 0; i < table.modules.size(); ++i) {
    Module& m = *table.modules[i];
    if (m.base != info.dli_fbase) continue;
    // Only what this registration brought goes: another script linked into the same module stays.
    std::erase_if(m.resources, [anchor](const ResRecord& r) { return r.owner == anchor; });
    m.resourcesDamaged = false;
    // A library left with nothing goes away; another may later load at the same address under another name.
    // One that LoadLibraryW still holds stays: FreeLibrary removes it when its last load is freed.
    if (i != 0 && m.resources.empty() && m.loadCount == 0) table.modules.erase(table.modules.begin() + i);
    return;
  }
}

// ---- libraries ----
bool EditModule(HMODULE handle, const std::function<void(Module&)>& fn) {
  ModuleTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  Module* m = FindLocked(table, handle);
  if (!m) return false;
  fn(*m);
  return true;
}

void ForgetModule(HMODULE handle) {
  ModuleTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  ProgramLocked(table);
  for (size_t i = 1; i < table.modules.size(); ++i)
    if (table.modules[i]->base == handle) {
      table.modules.erase(table.modules.begin() + i);
      return;
    }
}

HMODULE FindModuleNamed(const WCHAR* name) {
  std::u16string wanted = ModuleNameWanted(name);
  ModuleTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  ProgramLocked(table);
  for (auto& m : table.modules) {
    if (SameNameIgnoringCase(m->deviceName, wanted) ||
        SameNameIgnoringCase(qrt::FromUtf8(Basename(m->hostPath)), wanted))
      return static_cast<HMODULE>(m->base);
  }
  // A library loaded by the host loader but unknown so far (no resources): look through the images
  // of the process, and remember the one that matches.
  struct Search {
    const std::u16string* wanted;
    const void* address = nullptr;
  } search{&wanted};
  dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        if (!info->dlpi_name || !info->dlpi_name[0] || info->dlpi_phnum == 0) return 0;
        if (!SameNameIgnoringCase(DeviceNameOf(info->dlpi_name, false), *s->wanted) &&
            !SameNameIgnoringCase(qrt::FromUtf8(Basename(info->dlpi_name)), *s->wanted))
          return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i)
          if (info->dlpi_phdr[i].p_type == PT_LOAD) {
            s->address = reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
            return 1;
          }
        return 0;
      },
      &search);
  if (Module* m = AddLocked(table, search.address)) return static_cast<HMODULE>(m->base);
  return nullptr;
}

}  // namespace coredll

// ---- calls ----
using namespace coredll;

extern "C" HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
  if (lpModuleName == nullptr) return ProgramModule();
  HMODULE found = FindModuleNamed(lpModuleName);
  if (!found) SetLastError(ERROR_MOD_NOT_FOUND);
  return found;
}

extern "C" DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  std::string hostPath;
  if (!WithModule(hModule, [&](const Module& m) { hostPath = m.hostPath; })) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (lpFilename == nullptr && nSize > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string path = qrt::HostToDevice(hostPath);
  if (nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // A path that does not fit is cut to the buffer, still terminated, and the call says so.
  if (path.size() >= nSize) {
    path.copy(lpFilename, nSize - 1);
    lpFilename[nSize - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  path.copy(lpFilename, path.size());
  lpFilename[path.size()] = 0;
  return static_cast<DWORD>(path.size());
}

// ---- installing the program in the device ----
namespace qrt {

bool InstallProgram(const std::u16string& devicePath, const std::vector<std::string>& besides) {
  std::string hostLink;
  if (!DeviceToHost(devicePath.c_str(), hostLink)) return false;
  std::string self = RealHostPath("/proc/self/exe");
  std::string selfDir = self.substr(0, self.rfind('/'));
  std::string linkDir = hostLink.substr(0, hostLink.rfind('/'));
  std::error_code ec;
  std::filesystem::create_directories(linkDir, ec);
  // Links, so the device always holds what was built last; an old link is replaced, a file kept.
  auto link = [&](const std::string& target, const std::string& at) {
    std::error_code e;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(at, e))) std::filesystem::remove(at, e);
    if (!std::filesystem::exists(std::filesystem::symlink_status(at, e))) std::filesystem::create_symlink(target, at, e);
    return !e;
  };
  if (!link(self, hostLink)) return false;
  // A file that cannot be placed beside the program (a folder that does not take it) is missing there,
  // as a file the user removed is; the program is installed all the same and looks for it elsewhere.
  bool ok = true;
  for (const std::string& name : besides) {
    std::string source = selfDir + "/" + name;
    if (std::filesystem::exists(source, ec) && !link(source, linkDir + "/" + name)) {
      std::u16string line = qrt::FromUtf8("install: " + name + " cannot be placed beside the program\r\n");
      OutputDebugStringW(reinterpret_cast<LPCWSTR>(line.c_str()));
      ok = false;
    }
  }
  std::lock_guard<std::mutex> hold(coredll::Table().lock);
  coredll::Module& program = coredll::ProgramLocked(coredll::Table());
  program.hostPath = hostLink;
  program.deviceName = devicePath.substr(devicePath.rfind(u'\\') + 1);
  return ok;
}

}  // namespace qrt
