// Resources and modules inside coredll: the .res container parser, the module table, and the
// registration the resource build step (tools/rc) runs when a program or library is loaded.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "wintypes.h"

namespace coredll {

// ---- The .res container. ----
// A resource type or name: an ordinal (0xFFFF followed by the id) or a 16-bit string, kept as the
// compiler wrote it (resource compilers store string names in upper case).
struct ResId {
  bool isOrdinal = true;
  WORD ordinal = 0;
  std::u16string text;
};

// One resource of a container. `data` points into the container's bytes, which are never copied.
struct ResRecord {
  ResId type;
  ResId name;
  WORD language = 0;
  WORD memoryFlags = 0;
  DWORD dataVersion = 0;
  DWORD version = 0;
  DWORD characteristics = 0;
  const uint8_t* data = nullptr;
  DWORD size = 0;
  const void* owner = nullptr;  // the anchor of the registration that brought it
};

// Parses a whole container (its leading empty entry included) into records, in file order. Reads
// nothing outside [bytes, bytes + size). On a damaged container returns false, leaves `out` empty and
// says why in `why` (when given).
bool ParseResContainer(const uint8_t* bytes, size_t size, std::vector<ResRecord>& out, std::string* why = nullptr);

// ---- Modules. ----
// A module of this process: the program, a library that linked resources in, or (later) one loaded
// with LoadLibraryW. Its handle is its base address, as on the device.
struct Module {
  void* base = nullptr;
  std::string hostPath;       // the host file of the module
  std::u16string deviceName;  // the name GetModuleHandleW matches, e.g. "Pellora.dll"
  std::vector<ResRecord> resources;
  bool resourcesDamaged = false;
  // Set while LoadLibraryW holds the module: the loader's handle and how many loads are unmatched by
  // FreeLibrary. A module the host loader brought in by itself has none.
  void* dlHandle = nullptr;
  unsigned loadCount = 0;
  bool attached = false;  // its DllMain was told of the process attaching (so detach is due)
};

// The program's module handle (GetModuleHandleW(NULL)).
HMODULE ProgramModule();
// Calls fn with the module of `handle` (NULL = the program) under the table's lock; false when no
// module has that handle. fn must not call back into the module table.
bool WithModule(HMODULE handle, const std::function<void(const Module&)>& fn);
// Adds (or returns) the module whose image holds `address`; the seam LoadLibraryW will use. NULL when
// the address lies in no loaded image.
HMODULE AddModuleContaining(const void* address);

// Calls fn with the module of `handle` (NULL = the program) under the table's lock, to change it; false
// when no module has that handle. fn must not call back into the module table.
bool EditModule(HMODULE handle, const std::function<void(Module&)>& fn);
// The loaded module known by this name ("coredll.dll", "Pellora.dll"; ".dll" assumed without an
// extension), looking through the host loader's images too; NULL when none. Sets no last error.
HMODULE FindModuleNamed(const WCHAR* name);
// Removes a module from the table once its library has left the process.
void ForgetModule(HMODULE handle);

// Run at load time by the code tools/rc generates: `anchor` is a symbol of the registering module,
// `bytes` its compiled .res container (kept alive by the module for as long as it is loaded).
bool RegisterModuleResources(const void* anchor, const unsigned char* bytes, size_t size);
// Run when that module is unloaded: the resources that registration brought are forgotten, and a
// library left with none is forgotten altogether.
void UnregisterModuleResources(const void* anchor);

}  // namespace coredll
