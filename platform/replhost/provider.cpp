// The provider as replhost drives it (see provider.h).
//   registry     the "Store" value
//   library      loading, exports, the object-type session
//   questions    enumeration, status questions, clear-change, status reports
//   transfers    reading, sending and deleting notes through the handler
#include "provider.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "names.h"
#include "qrt.h"

namespace replhost {
namespace {

// Drives the provider library through one session: the registry gives its path, Load finds its
// exports, Begin obtains the handler, and questions and transfers run until End gives the handler
// back. Enumerate yields the identifiers that PathOf, ClearChange, ReadNote and DeleteNote take.
// Enumerate, PathOf, ClearChange and ReportStatus call exported functions, while notes travel
// through handler_, which exists only between Begin and End. A transfer whose Setup succeeded is
// closed with Reset, also when a packet fails. Error texts go to an optional string, so callers
// may pass null.
bool SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// Cuts a name that is too long to cap - 1 characters and always terminates it, so cap must be at
// least 1.
void CopyName(WCHAR* dst, size_t cap, const WCHAR* src) {
  size_t i = 0;
  for (; src[i] && i + 1 < cap; ++i) dst[i] = src[i];
  dst[i] = 0;
}

// A note larger than this is not a note: the transfer stops rather than filling memory.
constexpr size_t kMaxNoteBytes = size_t{256} << 20;

}  // namespace

std::string Hex(HRESULT hr) {
  // "0x", eight digits and the terminating 0 take 11 of the 16 bytes.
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
  // Without a buffer this call only reports the size in bytes; the second one fetches the data.
  // Both results land in err, so a failure of either is caught by one check after the key is
  // closed.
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

std::string ExplainHresult(HRESULT hr, const std::u16string& packetName) {
  std::string words;
  const size_t first = packetName.find(u'\\');
  // Two backslashes mean two folders: "a\b\c.pwi" is deep, "Work\b.pwi" is not. An empty
  // packetName counts as not deep.
  const bool deep = first != std::u16string::npos && packetName.find(u'\\', first + 1) != std::u16string::npos;
  switch (static_cast<unsigned>(hr)) {
    case 0x80140011u:
      words = deep ? "two folders deep: the device takes one" : "name not allowed on the device";
      break;
    case 0x80140100u:
      words = "device disk full";
      break;
    case 0x80140101u:
      words = "the device could not create the note (its disk may be full)";
      break;
    case 0x80140102u:
      words = "note in use on the device";
      break;
    case 0x80070002u:
    case 0x80070006u:
      words = "the note is no longer on the device";
      break;
    case 0x8007000Eu:
      words = "the device is out of memory";
      break;
    case 0x80070057u:
      words = "the provider refused the request";
      break;
    default:
      words = "the provider failed";
      break;
  }
  return words + " (" + Hex(hr) + ")";
}

// ---- the device ----
int LockDevice(std::string* error) {
  const std::string path = qrt::DeviceRoot() + "/.device/replhost.lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetError(error, path + ": " + strerror(errno));
    return -1;
  }
  // LOCK_NB makes a busy device fail at once instead of waiting for the other session to end.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    SetError(error, "another session is using the device " + qrt::DeviceRoot());
    return -1;
  }
  return fd;
}

// The identity is 32 hexadecimal digits, two for each of 16 random bytes, stored with a newline
// that reading strips again. Use id only when the result is true.
bool DeviceIdentity(std::string& id, std::string* error) {
  id.clear();
  const std::string path = qrt::DeviceRoot() + "/.device/replhost.identity";
  char buf[65] = {};
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ssize_t n = read(fd, buf, 64);
    close(fd);
    if (n > 0) id.assign(buf, static_cast<size_t>(n));
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    if (!id.empty()) return true;
  }
  // Made once: 128 random bits, written whole under a temporary name and linked into place, so two
  // hosts starting at once agree on one.
  unsigned char raw[16];
  int rnd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  bool got = rnd >= 0 && read(rnd, raw, sizeof raw) == static_cast<ssize_t>(sizeof raw);
  if (rnd >= 0) close(rnd);
  if (!got) return SetError(error, "cannot make the device's identity: " + std::string(strerror(errno)));
  for (unsigned char c : raw) {
    char hex[3];
    snprintf(hex, sizeof hex, "%02x", c);
    id += hex;
  }
  // The process number keeps two hosts from writing to the same temporary file.
  const std::string tmp = path + "." + std::to_string(getpid()) + ".tmp";
  int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const std::string line = id + "\n";
  // The data must be complete and flushed before the link below gives it its final name, so that
  // name does not lead to a half-written identity.
  bool ok = out >= 0 && write(out, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && fsync(out) == 0;
  if (out >= 0) ok = close(out) == 0 && ok;
  // link refuses to replace an existing file, where rename would overwrite it and change an
  // identity that another host may already have read.
  if (ok && link(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    if (errno == EEXIST) {
      unlink(tmp.c_str());
      return DeviceIdentity(id, error);
    }
  }
  // unlink may overwrite errno, so the cause is saved for the message first.
  int saved = errno;
  unlink(tmp.c_str());
  if (!ok) return SetError(error, "cannot keep the device's identity in " + path + ": " + strerror(saved));
  return true;
}

// Without the key the defaults of DeviceSettings and NoteTypes apply. The defaults passed to flag
// below repeat them, so change both together.
DeviceSettings ReadDeviceSettings() {
  DeviceSettings s;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kObjectsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return s;
  auto flag = [&](const WCHAR* name, bool def) {
    DWORD type = 0, value = 0, size = sizeof value;
    // A value that is absent, of another type or not exactly four bytes long counts as not set and
    // gives the default. Any nonzero DWORD is true.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value)
      return def;
    return value != 0;
  };
  s.types.pwi = flag(TEXT("PwiSync"), true);
  s.types.txt = flag(TEXT("TxtSync"), false);
  s.types.wav = flag(TEXT("WavSync"), true);
  s.toNotes = flag(TEXT("ToNotes"), true);
  s.templates = flag(TEXT("Templates"), false);
  RegCloseKey(key);
  return s;
}

// ---- library ----
Provider::~Provider() { Unload(); }

// Loading again first ends a running session and forgets the old exports. After exports = false
// only Export and ExportAs are of use: init_ stays null, so Begin fails.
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
  // All five exports are required together, so the later calls use these pointers without checking
  // them one by one.
  if (!init_ || !notify_ || !typeInfo_ || !find_ || !report_) {
    Unload();
    return SetError(error, qrt::ToUtf8(devicePath) + " lacks the provider's exports");
  }
  return true;
}

FARPROC Provider::Export(const WCHAR* name) const { return module_ ? GetProcAddressW(module_, name) : nullptr; }

// Needs a Load with exports. handler_ is set only on success and is overwritten without a Release,
// so End must come before another Begin.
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
  // Cleared first, so a second End, such as the one the destructor reaches through Unload, returns
  // at once.
  begun_ = false;
  // InitObjType(NULL) clears the out-pointer's target; the object itself is the host's to release.
  IReplObjHandler* out = handler_;
  // The call gets the address of a copy, so handler_ still holds the object for the Release below.
  init_(nullptr, &out, 1);
  if (handler_) handler_->Release();
  handler_ = nullptr;
}

void Provider::Unload() {
  // Must come before the pointers are cleared, because End still calls init_.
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
  // The array holds the unchanged group, then the removal slots and the changed group together.
  const UINT unchanged = find.poid ? find.cUnChg : 0;
  const UINT others = find.poid ? find.cChg : 0;
  std::vector<UINT> rest;
  for (UINT i = 0; i < unchanged + others; ++i) {
    if (i < unchanged)
      e.unchanged.push_back(find.poid[i]);
    else
      rest.push_back(find.poid[i]);
  }
  // Tells the provider that the host is done with the array, which it may then free. The
  // identifiers therefore have to be copied before this call, and find.poid must not be read after
  // it.
  find.uFlags = FO_DONE_ONE_VOL;
  find_(&find);
  SortChangedGroup(rest.data(), static_cast<UINT>(rest.size()), [this](UINT id) {
    std::u16string path = PathOf(id);
    const DWORD attrs = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
    // A missing file and a folder both end as an empty path, which marks the identifier as
    // removed. An identifier the provider does not know has an empty path already and is not
    // looked up on disk.
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY)) path.clear();
    return path;
  }, e);
  return true;
}

std::u16string Provider::PathOf(UINT oid) {
  OBJNOTIFY n;
  memset(&n, 0, sizeof n);
  n.cbStruct = sizeof(OBJNOTIFY);
  CopyName(n.szObjType, MAX_OBJTYPE_NAME, kObjType);
  // No kind is given: the provider fills oidInfo before it looks at the kind, and a question about
  // a file would also have it open the note to test its sharing, which is not asked here.
  n.uFlags = 0;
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
  // The answer comes back in uFlags, which the provider may change during the call; the return
  // value of notify_ is not used.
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
  // Zeroing also sets hr and oidNew, which SendNote reads after Reset: if the provider leaves them
  // alone, they mean no error and no new identifier.
  memset(&setup, 0, sizeof setup);
  setup.cbStruct = sizeof(REPLSETUP);
  setup.fRead = read;
  setup.oid = oid;
  CopyName(setup.szObjType, MAX_OBJTYPE_NAME, kObjType);
  HRESULT hr = handler_->Setup(&setup);
  if (FAILED(hr)) SetError(error, "Setup failed with " + Hex(hr));
  return hr;
}

// On failure packetName and bytes may hold what arrived before the error, so the caller must look
// at the HRESULT first.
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
    // Only the first packet has a header; later ones keep header = 0 and are data throughout. A
    // first packet of 8000 bytes named "a.pwi" has an 18-byte header and brings 7982 bytes of the
    // note.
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
    // RWRN_LAST_PACKET is a success code, so it passes the FAILED test above. It is checked after
    // the append, because the last packet may carry data, and before the size check below, so that
    // an empty note, whose only packet is all header, is accepted.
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
  // Set before anything can fail, so the caller has a usable identifier on all paths.
  if (oidNew) *oidNew = oid;
  REPLSETUP setup;
  HRESULT hr = BeginTransfer(setup, FALSE, oid, error);
  if (FAILED(hr)) return hr;
  std::vector<BYTE> packet = FirstPacketHeader(packetName);
  // The header takes 4 + 2 * (length + 1) bytes, so names of up to 3997 characters fit in 8000.
  // Setup has already succeeded here, hence the Reset before leaving.
  if (packet.size() > kPacketSize) {
    handler_->Reset(&setup);
    SetError(error, "the note's name does not fit in a packet");
    return E_INVALIDARG;
  }
  size_t done = 0;
  // The body runs at least once, so an empty note still sends its header. For "a.pwi" with 10000
  // bytes, the 16-byte header leaves room for 7984, and the second packet carries the other 2016.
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
  // Reset also runs after a failed SetPacket, but then its own result is dropped so that the first
  // error is the one reported.
  HRESULT reset = handler_->Reset(&setup);
  if (SUCCEEDED(hr) && FAILED(reset)) {
    hr = reset;
    SetError(error, "Reset failed with " + Hex(reset));
  }
  // A transfer can still fail when all calls succeeded: the provider may leave its verdict in
  // setup.hr, which is read only after Reset.
  if (SUCCEEDED(hr) && FAILED(setup.hr)) {
    hr = setup.hr;
    SetError(error, "the provider reported " + Hex(setup.hr));
  }
  if (SUCCEEDED(hr) && oidNew && setup.oidNew != 0) *oidNew = setup.oidNew;
  return hr;
}

// Deleting is a single call with no Setup or Reset around it; the structure only names the object.
// It still needs the handler from Begin.
HRESULT Provider::DeleteNote(UINT oid) {
  REPLSETUP setup;
  memset(&setup, 0, sizeof setup);
  setup.cbStruct = sizeof(REPLSETUP);
  setup.oid = oid;
  CopyName(setup.szObjType, MAX_OBJTYPE_NAME, kObjType);
  return handler_->DeleteObj(&setup);
}

}  // namespace replhost
