// Arbitrary bytes as the provider's identifier table (Pellora.vol, kept in the device's storage and so
// possibly damaged): the provider initialises, enumerates and answers identifier questions without
// reading or writing outside its view, and never crashes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "pellora.h"
#include "qrt.h"

namespace {

void WriteDeviceFile(const WCHAR* path, const void* data, size_t size) {
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) abort();
  DWORD wrote = 0;
  if (size && (!WriteFile(h, data, static_cast<DWORD>(size), &wrote, nullptr) || wrote != size)) abort();
  CloseHandle(h);
}

// A few notes for the walks to find, made once.
void MakeNotes() {
  static bool made = false;
  if (made) return;
  made = true;
  CreateDirectoryW(TEXT("\\My Documents\\Notes"), nullptr);
  CreateDirectoryW(TEXT("\\Application Data\\Tarsil"), nullptr);
  WriteDeviceFile(TEXT("\\My Documents\\Notes\\a.pwi"), "a", 1);
  WriteDeviceFile(TEXT("\\My Documents\\Notes\\b.wav"), "bb", 2);
  WriteDeviceFile(TEXT("\\My Documents\\c.pwi"), "ccc", 3);
  SetFileAttributesW(TEXT("\\My Documents\\c.pwi"), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  MakeNotes();
  WriteDeviceFile(TEXT("\\Application Data\\Tarsil\\Pellora.vol"), data, size);

  IReplObjHandler* handler = nullptr;
  if (!InitObjType(const_cast<LPWSTR>(TEXT("Ink")), &handler, 1)) abort();
  OBJTYPEINFO info = {};
  info.cbStruct = sizeof info;
  wcscpy(info.szObjType, TEXT("Ink"));
  GetObjTypeInfo(&info);
  FINDOBJINFO find = {};
  wcscpy(find.szObjType, TEXT("Ink"));
  if (FindObjects(&find) == S_OK) {
    // Every slot handed over holds an identifier the provider can be asked about.
    for (UINT i = 0; i < find.cUnChg + find.cChg; ++i) {
      CEOIDINFO oid;
      OidListGetInfo(find.poid[i], &oid);
    }
    find.uFlags = FO_DONE_ONE_VOL;
    FindObjects(&find);
  }
  // Identifiers taken from the input, inside and outside the table's range.
  for (size_t i = 0; i + 2 <= size && i < 16; i += 2) {
    CEOIDINFO oid;
    OidListGetInfo(OID_LIST_BASE + (data[i] | (data[i + 1] << 8)) % 0x8000, &oid);
  }
  OidListUpdateByName(TEXT("\\My Documents\\new.pwi"));
  InitObjType(nullptr, &handler, 1);
  if (handler) handler->Release();
  return 0;
}
