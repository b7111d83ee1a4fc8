// Registration with the replication service, and what registering leaves the user: a reminder task
// with the steps to enable notes synchronisation on the desktop, or, when registering fails, a
// message in the ActiveSync account saying so.
//
// Sections:
//   platform     the Pocket PC check both exports begin with
//   exports      DllRegisterServer, DllUnregisterServer
//   task         CreateInstructionTask through the personal-information object model
//   message      PostInstallNotice, FindActiveSyncStore, OpenStoreFolder through the message store
#include "cemapi.h"
#include "pellora.h"
#include "pimstore.h"
#include "resources/resource.h"
#include "wcs16.h"

namespace {

// The object model's application class and its interface, as the platform publishes them.
const CLSID kApplicationClass = {0x05058F23, 0x20BE, 0x11D2, {0x8F, 0x18, 0x00, 0x00, 0xF8, 0x7A, 0x43, 0x35}};
const IID kApplicationInterface = {0x05058F22, 0x20BE, 0x11D2, {0x8F, 0x18, 0x00, 0x00, 0xF8, 0x7A, 0x43, 0x35}};

// Folders of the ActiveSync store: where the message is written, and where it is left for the user.
const ULONG kDraftsFolderTag = 0x81040102;
const ULONG kInboxFolderTag = 0x81060102;
const ULONG kMessageMarkTag = 0x81180003;

HMODULE g_module;  // found by name the first time registration needs it

// ---- platform ----

// The provider serves Smartphone devices; on a Pocket PC registering does nothing.
bool IsPocketPCPlatform() {
  WCHAR platform[64] = {};
  if (!SystemParametersInfoW(SPI_GETPLATFORMTYPE, 64, platform, 0)) return false;
  platform[63] = 0;
  return wcscmp(platform, TEXT("PocketPC")) == 0;
}

void PostFailureNotice(HMODULE module) {
  WCHAR subject[260] = {};
  WCHAR body[4096] = {};
  LoadStringW(module, IDS_FAILED_SUBJECT, subject, 260);
  LoadStringW(module, IDS_FAILED_BODY, body, 4096);
  PostInstallNotice(subject, body);
}

// ---- task ----

BSTR NewBstr(const WCHAR* text) { return SysAllocString(text); }

// Sets a text property through a BSTR the call does not keep.
template <typename Put>
HRESULT PutText(const WCHAR* text, Put put) {
  BSTR value = NewBstr(text);
  if (!value) return E_OUTOFMEMORY;
  HRESULT hr = put(value);
  SysFreeString(value);
  return hr;
}

// Half a minute or so ahead: past the half minute the minute goes up and the second stays, before
// it the second goes up by thirty. The clock's carry does the rest (11:59:45 gives 12:00:45).
bool ReminderDate(DATE* date) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  now.wMilliseconds = 0;
  FILETIME at;
  if (!SystemTimeToFileTime(&now, &at)) return false;
  ULONGLONG ticks = (static_cast<ULONGLONG>(at.dwHighDateTime) << 32) | at.dwLowDateTime;
  ticks += (now.wSecond > 30 ? 60ULL : 30ULL) * 10000000ULL;
  at.dwLowDateTime = static_cast<DWORD>(ticks);
  at.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  SYSTEMTIME later;
  if (!FileTimeToSystemTime(&at, &later)) return false;
  return SystemTimeToVariantTime(&later, date) != 0;
}

void FillTask(ITask* task, const WCHAR* subject, const WCHAR* body, CEBLOB* ink) {
  DATE date = 0;
  if (!ReminderDate(&date)) return;
  PutText(subject, [task](BSTR v) { return task->put_Subject(v); });
  task->put_Importance(olImportanceHigh);
  task->put_StartDate(date);
  task->put_DueDate(date);
  if (FAILED(task->put_BodyInk(ink))) PutText(body, [task](BSTR v) { return task->put_Body(v); });
  task->put_Complete(VARIANT_FALSE);
  task->ClearRecurrencePattern();  // a reminder that comes once
  task->put_ReminderTime(date);
  task->put_ReminderSet(1);
  task->put_ReminderOptions(olVibrate | olDialog | olSound);
  PutText(TEXT("reminder.wav"), [task](BSTR v) { return task->put_ReminderSoundFile(v); });
  task->put_Sensitivity(olNormal);
  task->Save();
}

// ---- message ----

struct PropTags1 {
  ULONG cValues;
  ULONG aulPropTag[1];
};

IMAPIFolder* OpenStoreFolderImpl(IMsgStore* store, ULONG tag) {
  PropTags1 tags = {1, {tag}};
  ULONG count = 0;
  LPSPropValue values = nullptr;
  IMAPIFolder* folder = nullptr;
  if (SUCCEEDED(store->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), MAPI_UNICODE, &count, &values)) &&
      values) {
    if (count >= 1 && values[0].ulPropTag == tag && values[0].Value.bin.lpb && values[0].Value.bin.cb) {
      ULONG type = 0;
      LPUNKNOWN unknown = nullptr;
      if (SUCCEEDED(store->OpenEntry(values[0].Value.bin.cb, reinterpret_cast<LPENTRYID>(values[0].Value.bin.lpb),
                                     nullptr, MAPI_MODIFY, &type, &unknown)) &&
          unknown) {
        if (type == MAPI_FOLDER)
          folder = static_cast<IMAPIFolder*>(unknown);
        else
          unknown->Release();
      }
    }
  }
  if (values) MAPIFreeBuffer(values);
  return folder;
}

// The one recipient the message is addressed to: the installer itself.
void AddInstallRecipient(IMessage* message) {
  LPADRLIST list = nullptr;
  if (MAPIAllocateBuffer(CbNewADRLIST(1), reinterpret_cast<LPVOID*>(&list)) != S_OK || !list) return;
  LPSPropValue props = nullptr;
  if (MAPIAllocateBuffer(4 * sizeof(SPropValue), reinterpret_cast<LPVOID*>(&props)) != S_OK || !props) {
    MAPIFreeBuffer(list);
    return;
  }
  static WCHAR kSmtp[] = TEXT("SMTP");
  static WCHAR kEmpty[] = TEXT("");
  static WCHAR kName[] = TEXT("Tarsil Install");
  props[0].ulPropTag = PR_RECIPIENT_TYPE;
  props[0].Value.l = MAPI_TO;
  props[1].ulPropTag = PR_ADDRTYPE_W;
  props[1].Value.lpszW = kSmtp;
  props[2].ulPropTag = PR_EMAIL_ADDRESS_W;
  props[2].Value.lpszW = kEmpty;
  props[3].ulPropTag = PR_DISPLAY_NAME_W;
  props[3].Value.lpszW = kName;
  list->cEntries = 1;
  list->aEntries[0].ulReserved1 = 0;
  list->aEntries[0].cValues = 4;
  list->aEntries[0].rgPropVals = props;
  message->ModifyRecipients(MODRECIP_ADD, list);
  // The store may have put its own values in the list's place: whatever is there now is freed.
  for (ULONG i = 0; i < list->cEntries; ++i)
    if (list->aEntries[i].rgPropVals) MAPIFreeBuffer(list->aEntries[i].rgPropVals);
  MAPIFreeBuffer(list);
}

void SetNoticeProps(IMessage* message, const WCHAR* subject) {
  SPropValue props[5] = {};
  props[0].ulPropTag = PR_SUBJECT_W;
  props[0].Value.lpszW = const_cast<LPWSTR>(subject);
  props[1].ulPropTag = PR_MSG_STATUS;
  props[1].Value.ul = 0x21000;
  props[2].ulPropTag = PR_MESSAGE_FLAGS;
  props[2].Value.ul = 0x28;
  props[3].ulPropTag = kMessageMarkTag;
  props[3].Value.l = 1;
  ULONG count = 4;
  SYSTEMTIME now;
  GetSystemTime(&now);
  if (SystemTimeToFileTime(&now, &props[4].Value.ft)) {
    props[4].ulPropTag = PR_MESSAGE_DELIVERY_TIME;
    count = 5;
  }
  message->SetProps(count, props, nullptr);
}

void WriteNoticeBody(IMessage* message, const WCHAR* body) {
  LPUNKNOWN unknown = nullptr;
  if (FAILED(message->OpenProperty(PR_BODY_W, nullptr, STGM_WRITE, MAPI_MODIFY, &unknown)) || !unknown) return;
  IStream* stream = nullptr;
  if (SUCCEEDED(unknown->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream))) && stream) {
    ULONG written = 0;
    stream->Write(body, static_cast<ULONG>((wcslen(body) + 1) * sizeof(WCHAR)), &written);
    stream->Release();
  }
  unknown->Release();
}

// Writes the message in the drafts folder and hands back its entry identifier (MAPIFreeBuffer), or
// null when there is none to move.
LPSPropValue WriteNotice(IMAPIFolder* folder, const WCHAR* subject, const WCHAR* body) {
  LPSPropValue entry = nullptr;
  IMessage* message = nullptr;
  if (FAILED(folder->CreateMessage(nullptr, 0, &message)) || !message) return nullptr;
  AddInstallRecipient(message);
  SetNoticeProps(message, subject);
  WriteNoticeBody(message, body);
  PropTags1 tags = {1, {PR_ENTRYID}};
  ULONG count = 0;
  if (FAILED(message->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &entry)) || !entry ||
      count < 1 || entry[0].ulPropTag != PR_ENTRYID) {
    if (entry) MAPIFreeBuffer(entry);
    entry = nullptr;
  }
  message->SubmitMessage(FORCE_SUBMIT);
  message->Release();
  return entry;
}

}  // namespace

// ---- exports ----

namespace {

HRESULT DllRegisterServerBody() {
  if (IsPocketPCPlatform()) return S_OK;

  WCHAR notes[MAX_PATH];
  _snwprintf(notes, MAX_PATH, TEXT("%s\\Notes"), GetMyDocumentsPath());
  notes[MAX_PATH - 1] = 0;
  CreateDirectoryW(notes, nullptr);  // an existing folder is fine

  if (!g_module) g_module = GetModuleHandleW(TEXT("Pellora.dll"));
  WCHAR path[MAX_PATH] = {};
  DWORD length = g_module ? GetModuleFileNameW(g_module, path, MAX_PATH) : 0;

  // Without its own module the provider would register the name of whatever program loaded it.
  HKEY key = nullptr;
  DWORD disposition = 0;
  WCHAR noClass[] = TEXT("");
  if (length == 0 || length >= MAX_PATH ||
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, PELLORA_KEY, 0, noClass, 0, 0, nullptr, &key, &disposition) !=
          ERROR_SUCCESS) {
    PostFailureNotice(g_module);
    return E_FAIL;
  }
  // Both values are written without their terminating 0, as the service reads them.
  LONG store = RegSetValueExW(key, TEXT("Store"), 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                              static_cast<DWORD>(wcslen(path) * sizeof(WCHAR)));
  LONG display = RegSetValueExW(key, TEXT("Display"), 0, REG_SZ, reinterpret_cast<const BYTE*>(TEXT("Notes")), 10);
  RegCloseKey(key);
  // A key without its values would not load the provider: that is a failed registration too, and a
  // key this call made is taken away again, so that the registry stays as it was.
  if (store != ERROR_SUCCESS || display != ERROR_SUCCESS) {
    if (disposition == REG_CREATED_NEW_KEY) RegDeleteKeyW(HKEY_LOCAL_MACHINE, PELLORA_KEY);
    PostFailureNotice(g_module);
    return E_FAIL;
  }

  CreateInstructionTask(g_module, IDS_INSTALL_SUBJECT, IDS_INSTALL_BODY, IDR_INSTALL_INK);
  return S_OK;
}

}  // namespace

PELLORA_EXPORT HRESULT DllRegisterServer() {
  return NoThrow(static_cast<HRESULT>(E_OUTOFMEMORY), [] { return DllRegisterServerBody(); });
}

namespace {

HRESULT DllUnregisterServerBody() {
  if (IsPocketPCPlatform()) return S_OK;
  return RegDeleteKeyW(HKEY_LOCAL_MACHINE, PELLORA_KEY) == ERROR_SUCCESS ? S_OK : E_FAIL;
}

}  // namespace

PELLORA_EXPORT HRESULT DllUnregisterServer() {
  return NoThrow(static_cast<HRESULT>(E_OUTOFMEMORY), [] { return DllUnregisterServerBody(); });
}

// ---- task ----

BOOL CreateInstructionTask(HMODULE module, UINT subjectId, UINT bodyId, UINT inkId) {
  HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IPOutlookApp* app = nullptr;
  if (FAILED(CoCreateInstance(kApplicationClass, nullptr, CLSCTX_INPROC_SERVER, kApplicationInterface,
                              reinterpret_cast<LPVOID*>(&app))) ||
      !app) {
    if (SUCCEEDED(init)) CoUninitialize();
    return FALSE;
  }

  WCHAR subject[260] = {};
  WCHAR body[4096] = {};
  LoadStringW(module, subjectId, subject, 260);
  LoadStringW(module, bodyId, body, 4096);
  CEBLOB ink = {0, nullptr};
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(inkId), MAKEINTRESOURCEW(RT_PWI_INK));
  if (found) {
    HGLOBAL loaded = LoadResource(module, found);
    DWORD size = SizeofResource(module, found);
    LPVOID bytes = loaded ? LockResource(loaded) : nullptr;
    if (bytes && size) {
      ink.dwCount = size;
      ink.lpb = static_cast<LPBYTE>(bytes);
    }
  }

  BOOL done = FALSE;
  if (SUCCEEDED(app->Logon(0))) {
    IDispatch* item = nullptr;
    if (SUCCEEDED(app->CreateItem(olTaskItem, &item)) && item) {
      ITask* task = nullptr;
      if (SUCCEEDED(item->QueryInterface(IID_ITask, reinterpret_cast<void**>(&task))) && task) {
        FillTask(task, subject, body, &ink);
        task->Release();
      }
      item->Release();
    }
    app->Logoff();
    done = TRUE;
  }
  app->Release();
  if (SUCCEEDED(init)) CoUninitialize();
  return done;
}

// ---- message ----

IMsgStore* FindActiveSyncStore(IMAPISession* session) {
  IMAPITable* table = nullptr;
  if (FAILED(session->GetMsgStoresTable(MAPI_UNICODE, &table)) || !table) return nullptr;
  IMsgStore* kept = nullptr;
  while (!kept) {
    LPSRowSet rows = nullptr;
    if (FAILED(table->QueryRows(1, 0, &rows)) || !rows) break;
    if (rows->cRows == 0) {
      FreeProws(rows);
      break;
    }
    const SRow& row = rows->aRow[0];
    if (row.cValues >= 1 && row.lpProps && row.lpProps[0].ulPropTag == PR_ENTRYID) {
      IMsgStore* store = nullptr;
      if (SUCCEEDED(session->OpenMsgStore(0, row.lpProps[0].Value.bin.cb,
                                          reinterpret_cast<LPENTRYID>(row.lpProps[0].Value.bin.lpb), nullptr, 0,
                                          &store)) &&
          store) {
        PropTags1 tags = {1, {PR_DISPLAY_NAME_W}};
        ULONG count = 0;
        LPSPropValue name = nullptr;
        bool match = SUCCEEDED(store->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), MAPI_UNICODE, &count,
                                               &name)) &&
                     name && count >= 1 && name[0].ulPropTag == PR_DISPLAY_NAME_W && name[0].Value.lpszW &&
                     wcscmp(name[0].Value.lpszW, TEXT("ActiveSync")) == 0;
        if (name) MAPIFreeBuffer(name);
        if (match)
          kept = store;
        else
          store->Release();
      }
    }
    FreeProws(rows);
  }
  table->Release();
  return kept;
}

IMAPIFolder* OpenStoreFolder(IMsgStore* store, ULONG tag) { return OpenStoreFolderImpl(store, tag); }

void PostInstallNotice(LPCWSTR subject, LPCWSTR body) {
  if (FAILED(MAPIInitialize(nullptr))) return;
  IMAPISession* session = nullptr;
  if (SUCCEEDED(MAPILogonEx(0, nullptr, nullptr, 0, &session)) && session) {
    IMsgStore* store = FindActiveSyncStore(session);
    if (store) {
      // A folder moves only the messages it holds: the move is asked of the drafts folder the
      // message was written in, with the inbox as its destination.
      IMAPIFolder* drafts = OpenStoreFolderImpl(store, kDraftsFolderTag);
      if (drafts) {
        LPSPropValue entry = WriteNotice(drafts, subject ? subject : TEXT(""), body ? body : TEXT(""));
        Sleep(100);
        IMAPIFolder* dest = OpenStoreFolderImpl(store, kInboxFolderTag);
        if (dest) {
          if (entry) {
            SBinary id = entry[0].Value.bin;
            ENTRYLIST list = {1, &id};
            drafts->CopyMessages(&list, nullptr, dest, 0, nullptr, MESSAGE_MOVE);
          }
          dest->Release();
        }
        if (entry) MAPIFreeBuffer(entry);
        drafts->Release();
      }
      store->Release();
    }
    session->Logoff(0, 0, 0);
    session->Release();
  }
  MAPIUninitialize();
}
