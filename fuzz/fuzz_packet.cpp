// Arbitrary packets received by the object handler: no crash, and nothing is ever written outside
// \My Documents, whatever name the first packet carries.
//
// Input: flags (bit 0 ToNotes, bit 1 Pwi2Txt, bit 2 the receive names an existing note, bit 3 the
// transfer is cut short without Reset), the first packet's length (16-bit), the length of each later
// packet (8-bit, plus one), then the bytes of the whole transfer.
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>

#include "pellora.h"
#include "qrt.h"

namespace {

namespace fs = std::filesystem;

// Everything of the device except its own state and My Documents, and the folder around the device.
std::map<std::string, uintmax_t> Outside() {
  std::map<std::string, uintmax_t> out;
  fs::path root = qrt::DeviceRoot();
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string rel = fs::relative(it->path(), root, ec).string();
    if (rel == ".device" || rel == "My Documents") {
      it.disable_recursion_pending();
      continue;
    }
    // The identifier table is the provider's own file and grows as notes come and go.
    bool table = rel.size() > 12 && rel.compare(rel.size() - 12, 12, "/Pellora.vol") == 0;
    out[rel] = it->is_directory(ec) || table ? 0 : it->file_size(ec);
  }
  for (const auto& entry : fs::directory_iterator(root.parent_path(), ec)) out["../" + entry.path().filename().string()] = 0;
  return out;
}

void EmptyMyDocuments() {
  std::string docs;
  if (!qrt::DeviceToHost(TEXT("\\My Documents"), docs)) abort();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(docs, ec)) fs::remove_all(entry.path(), ec);
  CreateDirectoryW(TEXT("\\My Documents\\Notes"), nullptr);
}

IReplObjHandler* g_handler;
std::map<std::string, uintmax_t> g_outside;

void Start() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, PELLORA_KEY, 0, nullptr, 0, 0, nullptr, &key, nullptr) == ERROR_SUCCESS) {
    DWORD off = 0;
    RegSetValueExW(key, TEXT("Oids"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), 4);
    RegCloseKey(key);
  }
  if (!InitObjType(const_cast<LPWSTR>(TEXT("Ink")), &g_handler, 1) || !g_handler) abort();
  // The session ends as the host ends it, before the provider's statics go: the monitor thread is
  // stopped first.
  atexit([] {
    IReplObjHandler* none = nullptr;
    InitObjType(nullptr, &none, 0);
    g_handler->Release();
    g_handler = nullptr;
  });
  EmptyMyDocuments();
  g_outside = Outside();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 20)) return 0;
  if (!g_handler) Start();
  ProviderSettings.ToNotes = data[0] & 1;
  ProviderSettings.Pwi2Txt = (data[0] >> 1) & 1;
  size_t first = static_cast<size_t>(data[1] | (data[2] << 8));
  size_t later = static_cast<size_t>(data[3]) + 1;
  const uint8_t* bytes = data + 4;
  size_t left = size - 4;
  if (first > left) first = left;

  REPLSETUP setup{};
  setup.cbStruct = sizeof setup;
  setup.fRead = FALSE;
  if (data[0] & 4) {
    HANDLE h = CreateFileW(TEXT("\\My Documents\\Notes\\seed.pwi"), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    setup.oid = OidListUpdateByName(TEXT("\\My Documents\\Notes\\seed.pwi"));
  }
  if (g_handler->Setup(&setup) != S_OK) abort();
  // The handler may not keep a pointer into a packet: each one is its own allocation.
  std::string packet(reinterpret_cast<const char*>(bytes), first);
  HRESULT hr = g_handler->SetPacket(reinterpret_cast<LPBYTE>(packet.data()), static_cast<DWORD>(packet.size()));
  for (size_t at = first; SUCCEEDED(hr) && at < left; at += later) {
    size_t n = left - at < later ? left - at : later;
    packet.assign(reinterpret_cast<const char*>(bytes + at), n);
    hr = g_handler->SetPacket(reinterpret_cast<LPBYTE>(packet.data()), static_cast<DWORD>(n));
  }
  if (data[0] & 8)
    AbandonNoteTransfers();
  else
    g_handler->Reset(&setup);

  auto now = Outside();
  if (now != g_outside) {
    for (const auto& [name, bytes] : now)
      if (!g_outside.count(name) || g_outside[name] != bytes) fprintf(stderr, "changed outside: %s\n", name.c_str());
    for (const auto& [name, bytes] : g_outside)
      if (!now.count(name)) fprintf(stderr, "gone outside: %s\n", name.c_str());
    abort();
  }
  EmptyMyDocuments();
  return 0;
}
