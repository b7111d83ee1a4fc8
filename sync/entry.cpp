// The provider's frame: load entry, object-type initialisation and end, status reports, the settings
// read from the registry, the two folders every other file works in, and the trace.
#include <stdarg.h>

#include "pellora.h"

// Defaults of a fresh process; later sessions start from the last values read.
ProviderSettingsRecord ProviderSettings = {
    /*Full*/ FALSE, /*Enum*/ FALSE, /*Oids*/ TRUE,    /*ToNotes*/ TRUE,    /*TxtSync*/ FALSE,
    /*WavSync*/ TRUE, /*PwiSync*/ TRUE, /*Pwi2Txt*/ FALSE, /*Templates*/ FALSE};

WCHAR MyDocumentsPath[MAX_PATH];
WCHAR TemplatesPath[MAX_PATH];

namespace {

// The host's thread and the monitor thread may both be the first to need a folder.
struct FolderLockTag;
CRITICAL_SECTION& FolderLock() { return ProcessLock<FolderLockTag>(); }

constexpr size_t kLogChars = 1024;

}  // namespace

const WCHAR* GetMyDocumentsPath() {
  LockHold hold(FolderLock());
  if (!MyDocumentsPath[0]) {
    WCHAR path[MAX_PATH] = {};
    // Left empty when the shell cannot answer, so the next caller asks again.
    if (SHGetSpecialFolderPath(nullptr, path, CSIDL_PERSONAL, FALSE)) {
      path[MAX_PATH - 1] = 0;
      wcscpy(MyDocumentsPath, path);
    }
  }
  return MyDocumentsPath;
}

const WCHAR* GetTemplatesPath() {
  static bool fetched = false;
  const WCHAR* docs = GetMyDocumentsPath();
  LockHold hold(FolderLock());
  if (!fetched) {
    fetched = true;
    WCHAR path[MAX_PATH] = {};
    if (SHGetSpecialFolderPath(nullptr, path, CSIDL_TEMPLATES, FALSE)) {
      path[MAX_PATH - 1] = 0;
      wcscpy(TemplatesPath, path);
    }
  }
  if (!TemplatesPath[0] && docs[0]) {
    const WCHAR* tail = TEXT("\\Templates");
    if (wcslen(docs) + wcslen(tail) < MAX_PATH) {
      wcscpy(TemplatesPath, docs);
      wcscat(TemplatesPath, tail);
    }
  }
  return TemplatesPath;
}

BOOL WriteLog(LPCWSTR format, ...) {
  if (!format) return FALSE;
  WCHAR line[kLogChars];
  va_list args;
  va_start(args, format);
  // The trace is never worth a failure of the call it reports on: a runtime out of memory loses
  // the line, nothing else.
  bool written = true;
  try {
    // One character is kept for the terminator, whatever the formatter does with a cut line.
    _vsnwprintf(line, kLogChars - 1, format, args);
    line[kLogChars - 1] = 0;
    OutputDebugStringW(line);
  } catch (...) {
    written = false;
  }
  va_end(args);
  return written;
}

PELLORA_EXPORT BOOL DllMain(HANDLE, DWORD, LPVOID) { return TRUE; }

BOOL ReadProviderSettings() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, PELLORA_KEY, 0, 0, &key) != ERROR_SUCCESS) return FALSE;
  // The value is read over the current setting, so an absent value (or one that cannot be read)
  // leaves the setting as it was.
  auto read = [key](const WCHAR* name, BOOL* setting) {
    DWORD value = *setting ? 1 : 0;
    DWORD size = sizeof(value);
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
      return;
    *setting = value != 0;
  };
  read(TEXT("Full"), &ProviderSettings.Full);
  if (ProviderSettings.Full) {
    ProviderSettings.Enum = TRUE;
    ProviderSettings.Oids = TRUE;
  } else {
    read(TEXT("Enum"), &ProviderSettings.Enum);
    read(TEXT("Oids"), &ProviderSettings.Oids);
  }
  read(TEXT("ToNotes"), &ProviderSettings.ToNotes);
  read(TEXT("TxtSync"), &ProviderSettings.TxtSync);
  read(TEXT("WavSync"), &ProviderSettings.WavSync);
  read(TEXT("PwiSync"), &ProviderSettings.PwiSync);
  read(TEXT("Pwi2Txt"), &ProviderSettings.Pwi2Txt);
  read(TEXT("Templates"), &ProviderSettings.Templates);
  RegCloseKey(key);
  return TRUE;
}

namespace {

BOOL InitObjTypeBody(LPWSTR lpszObjType, IReplObjHandler** ppObjHandler, UINT uPartnerBit) {
  LOG_FULL(TEXT("Pellora:: Entering InitObjType.\r\n"));
  if (!lpszObjType) {
    // The host ends the object type; it releases the handler itself.
    if (ppObjHandler) *ppObjHandler = nullptr;
    // A transfer the host left open must not complete after the object type has ended.
    AbandonNoteTransfers();
    MonitorStop();
    OidListClose();
    LOG_FULL(TEXT("Pellora:: Uninitialized.\r\n"));
    return TRUE;
  }
  if (!ppObjHandler || wcscmp(lpszObjType, TEXT("Ink")) != 0) {
    WriteLog(TEXT("Pellora:: ERROR:: InitObjType failure for %s.\r\n"), lpszObjType);
    return FALSE;
  }
  ReadProviderSettings();
  IReplObjHandler* handler = CreateNoteObjHandler(uPartnerBit);
  *ppObjHandler = handler;
  if (!handler) {
    WriteLog(TEXT("Pellora:: ERROR:: InitObjType failure for %s.\r\n"), lpszObjType);
    return FALSE;
  }
  RemoveUnfinishedReceives();
  // Without a table the provider still serves the object store's own identifiers.
  OidListInit();
  OidListCompact();
  WriteLog(TEXT("Pellora:: Initialized.\r\n"));
  return TRUE;
}

}  // namespace

PELLORA_EXPORT BOOL InitObjType(LPWSTR lpszObjType, IReplObjHandler** ppObjHandler, UINT uPartnerBit) {
  return NoThrow(FALSE, [&] { return InitObjTypeBody(lpszObjType, ppObjHandler, uPartnerBit); });
}

PELLORA_EXPORT BOOL ReportStatus(LPWSTR, UINT uCode, UINT) {
  if (uCode == RSC_BEGIN_SYNC)
    WriteLog(TEXT("Pellora:: Syncronization Starting\r\n"));
  else if (uCode == RSC_END_SYNC)
    WriteLog(TEXT("Pellora:: Syncronization Ending\r\n"));
  else
    LOG_FULL(TEXT("Pellora:: Unknown Sync Event (%d)\r\n"), static_cast<int>(uCode));
  return TRUE;
}
