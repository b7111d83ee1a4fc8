// The provider as replhost drives it: the loaded library and its exports, one object-type session
// (InitObjType ... InitObjType(NULL) + Release), and the call sequences of the replication contract
// wrapped as single operations.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "cesync.h"
#include "names.h"
#include "windows.h"

namespace replhost {

// The registry key the provider registers itself under, and its object type.
inline constexpr const WCHAR* kObjectsKey = TEXT("Windows CE Services\\Synchronization\\Objects\\Ink");
inline constexpr const WCHAR* kObjType = TEXT("Ink");
inline constexpr const WCHAR* kInstalledPath = TEXT("\\Windows\\Pellora.dll");

// The "Store" value: the device path of the installed provider. False with a message when the
// provider is not registered (no key, no value, empty or not text).
bool RegisteredStore(std::u16string& path, std::string* error);

// One session per device at a time: the provider's identifier table admits one process, and a
// second host would see every note without an identifier. The lock's descriptor, or -1 with a
// message when another session holds it or it cannot be had.
int LockDevice(std::string* error);

// The identity of this device, made once and kept in the device (a reset or another device has
// another): the host's records name the device they were made with.
bool DeviceIdentity(std::string& id, std::string* error);

// The provider's settings that decide what travels: the note types it syncs and "ToNotes".
struct DeviceSettings {
  NoteTypes types;
  bool toNotes = true;
  bool templates = false;
};
DeviceSettings ReadDeviceSettings();

// The packets replhost asks for and sends: never more than the provider's own packet buffer.
inline constexpr DWORD kPacketSize = 8000;

class Provider {
 public:
  Provider() = default;
  ~Provider();
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;

  // LoadLibraryW and the exports by name. `exports` false: only the module (install/uninstall).
  bool Load(const std::u16string& devicePath, bool exports, std::string* error);
  FARPROC Export(const WCHAR* name) const;
  // An export as the function type it has (through void(*)(), the type-neutral function pointer).
  template <typename Fn>
  Fn ExportAs(const WCHAR* name) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(Export(name)));
  }
  // InitObjType("Ink", &handler, 1).
  bool Begin(std::string* error);
  // InitObjType(NULL), then the host's Release of the handler. Safe to call twice.
  void End();
  // Forgets the module (the library itself stays loaded).
  void Unload();

  // ---- Questions (valid between Begin and End). ----
  struct Enumeration {
    UINT cObjects = 0, cbAllObj = 0;
    std::vector<UINT> unchanged, removed, changed;  // in the provider's array order
    std::vector<std::u16string> changedPaths;       // the device path of each changed identifier
    UINT zeros = 0;  // identifiers 0 in the changed group: markers of a burst, or notes without one
  };
  // GetObjTypeInfo, FindObjects, the arrays copied, FindObjects with the done flag. The changed
  // group holds removals and changes alike: an identifier whose object still exists is a change,
  // one the provider no longer has an existing object for is a removal. No count is trusted for it,
  // since notes come and go between the calls.
  bool Enumerate(Enumeration& e, std::string* error);
  // The device path the provider holds for an identifier (ObjectNotify asked of no kind of object,
  // so it only looks the identifier up); empty when it no longer knows it.
  std::u16string PathOf(UINT oid);
  // ObjectNotify with ONF_CLEAR_CHANGE: the note counts as sent. False when the provider asks to be
  // called back (the mark could not be cleared now).
  bool ClearChange(UINT oid);
  void ReportStatus(UINT code);

  // ---- Transfers through the handler. ----
  // Setup(fRead) / GetPacket until the last packet / Reset: the name in the first packet and the
  // note's bytes. The HRESULT of the failing call (the transfer is ended with Reset either way).
  HRESULT ReadNote(UINT oid, std::u16string& packetName, std::string& bytes, std::string* error);
  // Setup(!fRead, oid or 0) / SetPacket per packet / Reset. *oidNew: the identifier the provider
  // names after Reset, else `oid`.
  HRESULT SendNote(UINT oid, const std::u16string& packetName, const std::string& bytes, UINT* oidNew,
                   std::string* error);
  HRESULT DeleteNote(UINT oid);

 private:
  HRESULT BeginTransfer(REPLSETUP& setup, BOOL read, UINT oid, std::string* error);
  HMODULE module_ = nullptr;
  PINITOBJTYPE init_ = nullptr;
  POBJECTNOTIFY notify_ = nullptr;
  PGETOBJTYPEINFO typeInfo_ = nullptr;
  PFINDOBJECTS find_ = nullptr;
  PREPORTSTATUS report_ = nullptr;
  IReplObjHandler* handler_ = nullptr;
  bool begun_ = false;
};

// Sorts FindObjects' changed group (removal slots and changes together) into `e`: an identifier
// whose note still exists is a change, with the device path `existingPath` gives for it; one it gives
// no path for is a removal; identifier 0 is only counted. Nothing depends on e.cObjects, the count of
// the earlier GetObjTypeInfo walk, since notes made between the two calls would tip any split by it.
void SortChangedGroup(const UINT* ids, UINT count, const std::function<std::u16string(UINT)>& existingPath,
                      Provider::Enumeration& e);

// "0x%08X" of an HRESULT.
std::string Hex(HRESULT hr);
// A failure of the provider in words, with its HRESULT: "note in use on the device (0x80140102)".
// packetName: the note's name in the transfer, when there was one.
std::string ExplainHresult(HRESULT hr, const std::u16string& packetName);

}  // namespace replhost
