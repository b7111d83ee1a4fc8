// The provider as replhost drives it (see provider.h).
//   registry     the "Store" value
//   library      loading, exports, the object-type session
//   questions    enumeration, status questions, clear-change, status reports
//   transfers    reading, sending and deleting notes through the handler
#include "provider.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "names.h"
#include "qrt.h"

namespace replhost {
namespace {

bool SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

void CopyName(WCHAR* dst, size_t cap, const WCHAR* src) {
  size_t i = 0;
  for (; src[i] && i + 1 < cap; ++i) dst[i] = src[i];
  dst[i] = 0;
}

// A note larger than this is not a note: the transfer stops rather than filling memory.
constexpr size_t kMaxNoteBytes = size_t{256} << 20;

}  // namespace

std::string Hex(HRESULT hr) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

// ---- registry ----
bool RegisteredStore(std::u16string& path, std::string* error) {
  path.clear();
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kObjectsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return SetError(error, "the provider is not installed (no HKEY_LOCAL_MACHINE\\" + qrt::ToUtf8(kObjectsKey) + ")");
  DWORD type = 0, size = 0;
  LONG err = RegQueryValueExW(key, TEXT("Store"), nullptr, &type, nullptr, &size);
  std::vector<BYTE> data(size + 2, 0);
  if (err == ERROR_SUCCESS && size > 0) err = RegQueryValueExW(key, TEXT("Store"), nullptr, &type, data.data(), &size);
  RegCloseKey(key);
  if (err != ERROR_SUCCESS || size == 0) return SetError(error, "the provider is not installed (no \"Store\" value)");
  if (type != REG_SZ && type != REG_EXPAND_SZ) return SetError(error, "the \"Store\" value is not text");
  // The provider writes the path without its terminating 0: read what is there, up to a 0 if any.
  for (DWORD i = 0; i + 1 < size; i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    path += c;
  }
  if (path.empty()) return SetError(error, "the provider is not installed (the \"Store\" value is empty)");
  return true;
}

// ---- library ----
Provider::~Provider() { Unload(); }

bool Provider::Load(const std::u16string& devicePath, bool exports, std::string* error) {
  Unload();
  module_ = LoadLibraryW(devicePath.c_str());
  if (!module_) {
    return SetError(error,
                    "cannot load " + qrt::ToUtf8(devicePath) + " (error " + std::to_string(GetLastError()) + ")");
  }
  if (!exports) return true;
  init_ = ExportAs<PINITOBJTYPE>(TEXT("InitObjType"));
  notify_ = ExportAs<POBJECTNOTIFY>(TEXT("ObjectNotify"));
  typeInfo_ = ExportAs<PGETOBJTYPEINFO>(TEXT("GetObjTypeInfo"));
  find_ = ExportAs<PFINDOBJECTS>(TEXT("FindObjects"));
  report_ = ExportAs<PREPORTSTATUS>(TEXT("ReportStatus"));
  if (!init_ || !notify_ || !typeInfo_ || !find_ || !report_) {
    Unload();
    return SetError(error, qrt::ToUtf8(devicePath) + " lacks the provider's exports");
  }
  return true;
}

FARPROC Provider::Export(const WCHAR* name) const { return module_ ? GetProcAddressW(module_, name) : nullptr; }

bool Provider::Begin(std::string* error) {
  WCHAR type[MAX_OBJTYPE_NAME];
  CopyName(type, MAX_OBJTYPE_NAME, kObjType);
  IReplObjHandler* handler = nullptr;
  if (!init_ || !init_(type, &handler, 1) || !handler) {
    // A provider that failed may still have handed out an object: it is ours to release.
    if (handler) handler->Release();
    return SetError(error, "the provider refused to initialise the \"Ink\" object type");
  }
  handler_ = handler;
  begun_ = true;
  return true;
}

void Provider::End() {
  if (!begun_) return;
  begun_ = false;
  // InitObjType(NULL) clears the out-pointer's target; the object itself is the host's to release.
  IReplObjHandler* out = handler_;
  init_(nullptr, &out, 1);
  if (handler_) handler_->Release();
  handler_ = nullptr;
}

void Provider::Unload() {
  End();
  // The library stays loaded for the rest of the process, as the device's service keeps a provider
  // it has loaded: a later session's InitObjType finds the settings and state the last one left,
  // and what the provider keeps for its whole life is never cut from under it.
  module_ = nullptr;
  init_ = nullptr;
  notify_ = nullptr;
  typeInfo_ = nullptr;
  find_ = nullptr;
  report_ = nullptr;
}

// ---- questions ----
bool Provider::Enumerate(Enumeration& e, std::string* error) {
  e = Enumeration{};
  OBJTYPEINFO info;
  memset(&info, 0, sizeof info);
  info.cbStruct = sizeof(OBJTYPEINFO);
  CopyName(info.szObjType, MAX_OBJTYPE_NAME, kObjType);
  if (!typeInfo_(&info)) return SetError(error, "GetObjTypeInfo failed");
  e.cObjects = info.cObjects;
  e.cbAllObj = info.cbAllObj;

  FINDOBJINFO find;
  memset(&find, 0, sizeof find);
  CopyName(find.szObjType, MAX_OBJTYPE_NAME, kObjType);
  HRESULT hr = find_(&find);
  if (FAILED(hr)) return SetError(error, "FindObjects failed with " + Hex(hr));
  // The array holds the unchanged group, the removal slots, then the changed group; only the file
  // counts tell the last two apart, so a count that does not fit is clamped rather than trusted.
  const UINT unchanged = find.poid ? find.cUnChg : 0;
  const UINT others = find.poid ? find.cChg : 0;
  UINT changed = e.cObjects > unchanged ? e.cObjects - unchanged : 0;
  if (changed > others) changed = others;
  const UINT removed = others - changed;
  for (UINT i = 0; i < unchanged + others; ++i) {
    UINT id = find.poid[i];
    if (i < unchanged)
      e.unchanged.push_back(id);
    else if (i < unchanged + removed)
      e.removed.push_back(id);
    else
      e.changed.push_back(id);
  }
  find.uFlags = FO_DONE_ONE_VOL;
  find_(&find);
  return true;
}

std::u16string Provider::PathOf(UINT oid) {
  OBJNOTIFY n;
  memset(&n, 0, sizeof n);
  n.cbStruct = sizeof(OBJNOTIFY);
  CopyName(n.szObjType, MAX_OBJTYPE_NAME, kObjType);
  n.uFlags = ONF_FILE;
  n.oidObject = oid;
  notify_(&n);
  // Whatever the answer, the provider filled oidInfo from its table when it knew the identifier.
  const WCHAR* name = n.oidInfo.infFile.szFileName;
  size_t len = 0;
  while (len < MAX_PATH && name[len]) ++len;
  return std::u16string(name, len);
}

bool Provider::ClearChange(UINT oid) {
  OBJNOTIFY n;
  memset(&n, 0, sizeof n);
  n.cbStruct = sizeof(OBJNOTIFY);
  CopyName(n.szObjType, MAX_OBJTYPE_NAME, kObjType);
  n.uFlags = ONF_FILE | ONF_CLEAR_CHANGE;
  n.oidObject = oid;
  notify_(&n);
  return (n.uFlags & ONF_CALL_BACK) == 0;
}

void Provider::ReportStatus(UINT code) {
  WCHAR type[MAX_OBJTYPE_NAME];
  CopyName(type, MAX_OBJTYPE_NAME, kObjType);
  report_(type, code, 0);
}

// ---- transfers ----
// Fills the setup of one transfer and starts it. A Setup that failed opened nothing, so there is no
// transfer for Reset to end.
HRESULT Provider::BeginTransfer(REPLSETUP& setup, BOOL read, UINT oid, std::string* error) {
  memset(&setup, 0, sizeof setup);
  setup.cbStruct = sizeof(REPLSETUP);
  setup.fRead = read;
  setup.oid = oid;
  CopyName(setup.szObjType, MAX_OBJTYPE_NAME, kObjType);
  HRESULT hr = handler_->Setup(&setup);
  if (FAILED(hr)) SetError(error, "Setup failed with " + Hex(hr));
  return hr;
}

HRESULT Provider::ReadNote(UINT oid, std::u16string& packetName, std::string& bytes, std::string* error) {
  packetName.clear();
  bytes.clear();
  REPLSETUP setup;
  HRESULT hr = BeginTransfer(setup, TRUE, oid, error);
  if (FAILED(hr)) return hr;
  bool first = true;
  for (;;) {
    LPBYTE data = nullptr;
    DWORD size = 0;
    hr = handler_->GetPacket(&data, &size, kPacketSize);
    if (FAILED(hr)) {
      SetError(error, "GetPacket failed with " + Hex(hr));
      break;
    }
    if (size > 0 && !data) {
      hr = E_UNEXPECTED;
      SetError(error, "GetPacket gave a size without data");
      break;
    }
    size_t header = 0;
    if (first) {
      std::string why;
      if (!ParseFirstPacket(data, size, packetName, header, &why)) {
        hr = E_UNEXPECTED;
        SetError(error, why);
        break;
      }
      first = false;
    }
    if (size > header) bytes.append(reinterpret_cast<const char*>(data) + header, size - header);
    if (hr == RWRN_LAST_PACKET) {
      hr = S_OK;
      break;
    }
    // A packet that carries nothing without being the last would never end the transfer.
    if (size <= header || bytes.size() > kMaxNoteBytes) {
      hr = E_UNEXPECTED;
      SetError(error, "the provider's packets do not come to an end");
      break;
    }
  }
  handler_->Reset(&setup);
  return hr;
}

HRESULT Provider::SendNote(UINT oid, const std::u16string& packetName, const std::string& bytes, UINT* oidNew,
                           std::string* error) {
  if (oidNew) *oidNew = oid;
  REPLSETUP setup;
  HRESULT hr = BeginTransfer(setup, FALSE, oid, error);
  if (FAILED(hr)) return hr;
  std::vector<BYTE> packet = FirstPacketHeader(packetName);
  if (packet.size() > kPacketSize) {
    handler_->Reset(&setup);
    SetError(error, "the note's name does not fit in a packet");
    return E_INVALIDARG;
  }
  size_t done = 0;
  do {
    size_t room = kPacketSize - packet.size();
    size_t take = std::min(room, bytes.size() - done);
    packet.insert(packet.end(), bytes.begin() + static_cast<std::ptrdiff_t>(done),
                  bytes.begin() + static_cast<std::ptrdiff_t>(done + take));
    done += take;
    hr = handler_->SetPacket(packet.data(), static_cast<DWORD>(packet.size()));
    packet.clear();
    if (FAILED(hr)) {
      SetError(error, "SetPacket failed with " + Hex(hr));
      break;
    }
  } while (done < bytes.size());
  HRESULT reset = handler_->Reset(&setup);
  if (SUCCEEDED(hr) && FAILED(reset)) {
    hr = reset;
    SetError(error, "Reset failed with " + Hex(reset));
  }
  if (SUCCEEDED(hr) && FAILED(setup.hr)) {
    hr = setup.hr;
    SetError(error, "the provider reported " + Hex(setup.hr));
  }
  if (SUCCEEDED(hr) && oidNew && setup.oidNew != 0) *oidNew = setup.oidNew;
  return hr;
}

HRESULT Provider::DeleteNote(UINT oid) {
  REPLSETUP setup;
  memset(&setup, 0, sizeof setup);
  setup.cbStruct = sizeof(REPLSETUP);
  setup.oid = oid;
  CopyName(setup.szObjType, MAX_OBJTYPE_NAME, kObjType);
  return handler_->DeleteObj(&setup);
}

}  // namespace replhost
