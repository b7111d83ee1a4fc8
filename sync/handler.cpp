// The object handler the replication host moves notes through: a note travels whole, its name in
// the first packet, then its bytes unchanged.
//
// Sections:
//   names        checking a name that arrives in a packet before anything is created from it
//   object       CNoteObjHandler: fields, IUnknown
//   sending      Setup (read), GetPacket, Reset (read)
//   receiving    Setup (write), SetPacket, Reset (write), abandoning a receive
//   deleting     DeleteObj
//   live list    the handlers of this process, so that ending the object type ends their transfers
#include <new>

#include "pellora.h"
#include "pwi.h"
#include "wcs16.h"

namespace {

// ---- names ----

const WCHAR kNotesFolder[] = TEXT("\\Notes\\");
// A receive's temporary is ".<name>" followed by this, beside the note.
const WCHAR kReceiveTail[] = TEXT(".rcv~");

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

// The device's file names cannot hold these; a name from a packet that has one is refused whole.
bool IsForbiddenInName(WCHAR c) {
  if (c < 0x20) return true;
  switch (c) {
    case u'<': case u'>': case u':': case u'"': case u'|': case u'?': case u'*':
      return true;
    default:
      return false;
  }
}

// A received name must stay inside My Documents: relative, no empty, "." or ".." component, no
// drive or device prefix (they all need ':' or a leading separator), only characters a file name
// can hold. "/" is taken as the separator it is on the desktop and stored as "\".
bool NormaliseReceivedName(WCHAR* name) {
  if (name[0] == 0) return false;
  size_t start = 0;
  for (size_t i = 0;; ++i) {
    WCHAR c = name[i];
    if (c == 0 || IsSeparator(c)) {
      size_t len = i - start;
      if (len == 0) return false;
      if (name[start] == u'.' && (len == 1 || (len == 2 && name[start + 1] == u'.'))) return false;
      if (c == 0) return true;
      name[i] = u'\\';
      start = i + 1;
    } else if (IsForbiddenInName(c)) {
      return false;
    }
  }
}

bool EndsWithIgnoringCase(const WCHAR* text, size_t length, const WCHAR* tail) {
  return length >= 4 && _wcsicmp(text + length - 4, tail) == 0;
}

// ---- object ----

// What the host's calls answer for an exception inside, told apart from the E_OUTOFMEMORY of a
// failed allocation that the code itself reports.
constexpr HRESULT kCutShort = static_cast<HRESULT>(0x8007000E) | 0x1000;

class CNoteObjHandler;
// The handlers of this process, linked through their own fields (joining the list never allocates).
struct LiveLockTag;
CRITICAL_SECTION& LiveLock() { return ProcessLock<LiveLockTag>(); }
CNoteObjHandler* g_live = nullptr;

class CNoteObjHandler : public IReplObjHandler {
 public:
  explicit CNoteObjHandler(UINT partner) : partnerBit(partner) {
    writePath[0] = 0;
    tempPath[0] = 0;
    LOG_FULL(TEXT("Pellora:: CNoteObjHandler Created.\r\n"));
  }
  virtual ~CNoteObjHandler() {
    {
      LockHold hold(LiveLock());
      if (previous) previous->next = next;
      if (next) next->previous = previous;
      if (g_live == this) g_live = next;
    }
    NoThrow(true, [this] { return AbandonTransfers(), true; });  // a destructor must not throw
    LOG_FULL(TEXT("Pellora:: CNoteObjHandler Destroyed.\r\n"));
  }

  STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) override {
    if (!ppvObject) {
      WriteLog(TEXT("Pellora:: QueryInterface invalid arguments.\r\n"));
      return E_INVALIDARG;
    }
    *ppvObject = static_cast<IReplObjHandler*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(InterlockedIncrement(&refCount)); }
  STDMETHOD_(ULONG, Release)() override {
    LOG_FULL(TEXT("Pellora:: CNoteObjHandler Release.\r\n"));
    LONG count = InterlockedDecrement(&refCount);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }

  // The host's calls; each answers E_OUTOFMEMORY rather than let an exception out.
  STDMETHOD(Setup)(PREPLSETUP pSetup) override {
    return NoThrow(E_OUTOFMEMORY, [&] { return DoSetup(pSetup); });
  }
  STDMETHOD(Reset)(PREPLSETUP pSetup) override {
    HRESULT hr = NoThrow(kCutShort, [&] { return DoReset(pSetup); });
    if (hr == kCutShort && pSetup && pSetup == writeSetup) {
      // A receive that failed in the middle of its end is thrown away, not half finished.
      NoThrow(true, [this] { return AbandonReceive(), true; });
      writeSetup = nullptr;
      writeFailure = S_OK;
    }
    return hr == kCutShort ? E_OUTOFMEMORY : hr;
  }
  STDMETHOD(GetPacket)(LPBYTE* lppbData, DWORD* pcbData, DWORD cbRecommend) override {
    return NoThrow(E_OUTOFMEMORY, [&] { return DoGetPacket(lppbData, pcbData, cbRecommend); });
  }
  STDMETHOD(SetPacket)(LPBYTE lpbData, DWORD cbData) override {
    HRESULT hr = NoThrow(kCutShort, [&] { return DoSetPacket(lpbData, cbData); });
    if (hr != kCutShort) return hr;
    // A packet lost to an exception must not let the rest of the receive replace the note.
    NoThrow(true, [this] { return AbandonReceive(), true; });
    writeFailure = E_OUTOFMEMORY;
    return E_OUTOFMEMORY;
  }
  STDMETHOD(DeleteObj)(PREPLSETUP pSetup) override {
    return NoThrow(E_OUTOFMEMORY, [&] { return DoDeleteObj(pSetup); });
  }

  // Joins the list of live handlers.
  void Link() {
    LockHold hold(LiveLock());
    next = g_live;
    if (next) next->previous = this;
    g_live = this;
  }
  CNoteObjHandler* Next() const { return next; }

  // Ends whatever transfer is open without completing it: a send is closed, a receive is thrown
  // away and the note keeps its earlier content.
  void AbandonTransfers() {
    EndSend();
    AbandonReceive();
    writeSetup = nullptr;
  }

 private:
  HRESULT DoSetup(PREPLSETUP pSetup);
  HRESULT DoReset(PREPLSETUP pSetup);
  HRESULT DoGetPacket(LPBYTE* lppbData, DWORD* pcbData, DWORD cbRecommend);
  HRESULT DoSetPacket(LPBYTE lpbData, DWORD cbData);
  HRESULT DoDeleteObj(PREPLSETUP pSetup);
  HRESULT OpenReceive(const BYTE* data, DWORD size, DWORD* header);
  HRESULT CreateFailure(DWORD error, const WCHAR* path);
  HRESULT FinishReceive(REPLSETUP* setup);
  void EndSend();
  void AbandonReceive();

  LONG volatile refCount = 1;
  [[maybe_unused]] UINT partnerBit;  // kept as the host gave it; nothing else needs it
  REPLSETUP* writeSetup = nullptr;
  HANDLE writeFile = INVALID_HANDLE_VALUE;  // the hidden temporary beside the note
  REPLSETUP* readSetup = nullptr;
  HANDLE readFile = INVALID_HANDLE_VALUE;
  BYTE* packet = nullptr;
  WCHAR writePath[MAX_PATH];
  // An existing note, held without sharing for the whole receive so that an open elsewhere refuses
  // it; a new name has nothing to hold until the temporary takes it.
  HANDLE noteFile = INVALID_HANDLE_VALUE;
  WCHAR tempPath[MAX_PATH];
  // Once a receive has failed, later packets of it are refused too: taken as a first packet, file
  // content would be read as a name.
  HRESULT writeFailure = S_OK;
  CNoteObjHandler* previous = nullptr;  // the live list, under LiveLock
  CNoteObjHandler* next = nullptr;
};

// ---- sending ----

HRESULT CNoteObjHandler::DoSetup(PREPLSETUP pSetup) {
  LOG_FULL(TEXT("Pellora:: CNoteObjHandler Setup.\r\n"));
  if (!pSetup) {
    WriteLog(TEXT("Pellora:: ERROR:: CNoteObjHandler Setup invalid arguments.\r\n"));
    return E_INVALIDARG;
  }
  if (pSetup->fRead) {
    EndSend();  // a send the host never reset gives its buffer and handle back first
    packet = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, PacketBufferSize));
    if (!packet) {
      WriteLog(TEXT("Pellora:: ERROR:: CNoteObjHandler Setup out of memory.\r\n"));
      return E_OUTOFMEMORY;
    }
    readSetup = pSetup;
    readFile = INVALID_HANDLE_VALUE;
  } else {
    AbandonReceive();
    writeFile = INVALID_HANDLE_VALUE;
    writeSetup = pSetup;
    writePath[0] = 0;
    writeFailure = S_OK;
  }
  return S_OK;
}

void CNoteObjHandler::EndSend() {
  if (packet) LocalFree(packet);
  packet = nullptr;
  if (readFile != INVALID_HANDLE_VALUE) CloseHandle(readFile);
  readFile = INVALID_HANDLE_VALUE;
  readSetup = nullptr;
}

HRESULT CNoteObjHandler::DoGetPacket(LPBYTE* lppbData, DWORD* pcbData, DWORD cbRecommend) {
  LOG_FULL(TEXT("Pellora:: CNoteObjHandler GetPacket.\r\n"));
  if (!lppbData || !pcbData || !readSetup || !packet) {
    WriteLog(TEXT("Pellora:: ERROR:: CNoteObjHandler GetPacket invalid arguments.\r\n"));
    return lppbData && pcbData ? E_UNEXPECTED : E_INVALIDARG;
  }
  *lppbData = nullptr;
  *pcbData = 0;
  DWORD header = 0;

  if (readFile == INVALID_HANDLE_VALUE) {
    CEOIDINFO info;
    if (!OidListGetNote(readSetup->oid, &info)) {
      WriteLog(TEXT("Pellora:: ERROR:: File not found. [Oid: %08X]\r\n"), readSetup->oid);
      readSetup->hr = E_HANDLE;
      return E_HANDLE;
    }
    const WCHAR* full = info.infFile.szFileName;
    packet[0] = 0x80;
    packet[1] = packet[2] = packet[3] = 0;

    // The name relative to My Documents; a path elsewhere (a templates folder of its own) is sent
    // by its file name.
    const WCHAR* docs = GetMyDocumentsPath();
    size_t docsLength = wcslen(docs);
    const WCHAR* name;
    if (docsLength && _wcsnicmp(full, docs, docsLength) == 0 && full[docsLength] == u'\\') {
      name = full + docsLength + 1;
    } else {
      const WCHAR* slash = wcsrchr(full, u'\\');
      name = slash ? slash + 1 : full;
    }
    if (ProviderSettings.ToNotes && _wcsnicmp(name, kNotesFolder + 1, 6) == 0) name += 6;

    WCHAR sent[MAX_PATH];
    wcsncpy(sent, name, MAX_PATH - 1);
    sent[MAX_PATH - 1] = 0;
    size_t n = wcslen(sent);
    bool pwi = EndsWithIgnoringCase(sent, n, TEXT(".pwi"));
    bool txt = EndsWithIgnoringCase(sent, n, TEXT(".txt"));
    if (txt) wcscpy(sent + n - 4, TEXT(".pwi"));  // the desktop knows notes as ink documents only
    for (size_t i = 0; i <= n; ++i) {
      packet[4 + 2 * i] = static_cast<BYTE>(sent[i] & 0xFF);
      packet[5 + 2 * i] = static_cast<BYTE>(sent[i] >> 8);
    }
    header = static_cast<DWORD>(4 + (n + 1) * 2);
    if (EndsWithIgnoringCase(sent, n, TEXT(".wav"))) {
      WriteLog(TEXT("Pellora:: Sending Audio Note. (%s)\r\n"), sent);
    } else if (pwi || txt) {
      packet[header] = packet[header + 1] = 0;
      header += 2;
      WriteLog(txt ? TEXT("Pellora:: Sending Txt Note. (%s)\r\n") : TEXT("Pellora:: Sending Pocket Word Ink Note. (%s)\r\n"),
               sent);
    }

    readFile = CreateFileW(full, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (readFile == INVALID_HANDLE_VALUE) {
      DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        WriteLog(TEXT("Pellora:: ERROR:: File %s not found. [Oid: %08X]\r\n"), full, readSetup->oid);
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
      }
      if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
        WriteLog(TEXT("Pellora:: ERROR:: Unable to open file %s. [Oid: %08X] (Sharing Violation)\r\n"), full,
                 readSetup->oid);
        return RERR_RETRY;
      }
      WriteLog(TEXT("Pellora:: ERROR:: Unable to open file %s. [Oid: %08X] (Unknown Error)\r\n"), full,
               readSetup->oid);
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
  }

  // A recommendation of 0 would carry no byte and never reach the last packet: it means "no
  // recommendation", the buffer's size.
  DWORD limit = cbRecommend == 0 || cbRecommend > PacketBufferSize ? PacketBufferSize : cbRecommend;
  DWORD want = limit > header ? limit - header : 0;
  DWORD got = 0;
  if (!ReadFile(readFile, packet + header, want, &got, nullptr)) {
    DWORD error = GetLastError();
    WriteLog(TEXT("Pellora:: ERROR:: Unable to read from file. [Oid: %08X] \r\n"), readSetup->oid);
    return static_cast<HRESULT>(0x80070000u | (error & 0xFFFF));
  }
  *lppbData = packet;
  *pcbData = header + got;
  return got < want ? RWRN_LAST_PACKET : S_OK;
}

// ---- receiving ----

HRESULT CNoteObjHandler::CreateFailure(DWORD error, const WCHAR* path) {
  OBJID oid = writeSetup->oid;
  HRESULT hr;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    WriteLog(TEXT("Pellora:: ERROR:: Unable to create file %s. [Oid: %08X]\r\n"), path, oid);
    hr = RERR_STORE_REPLACED;
  } else if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
    WriteLog(TEXT("Pellora:: ERROR:: Unable to create file %s. [Oid: %08X] (Sharing Violation)\r\n"), path, oid);
    hr = RERR_RETRY;
  } else {
    WriteLog(TEXT("Pellora:: ERROR:: Unable to create file %s. [Oid: %08X] (Unknown Error)\r\n"), path, oid);
    hr = RERR_SKIP_ALL;
  }
  writeFailure = hr;
  return hr;
}

// The first packet: where the note goes, the rename of a note the desktop renamed, and the files the
// content is received into.
HRESULT CNoteObjHandler::OpenReceive(const BYTE* data, DWORD size, DWORD* header) {
  if (size < 4) {
    writeFailure = E_INVALIDARG;
    return E_INVALIDARG;
  }
  const WCHAR* docs = GetMyDocumentsPath();
  const size_t docsLength = wcslen(docs);
  const bool toNotes = ProviderSettings.ToNotes != FALSE;

  // The name, up to its terminating 0 inside the packet.
  WCHAR name[MAX_PATH];
  size_t n = 0;
  bool terminated = false;
  for (DWORD at = 4; at + 1 < size; at += 2) {
    WCHAR c = static_cast<WCHAR>(data[at] | (data[at + 1] << 8));
    if (c == 0) {
      terminated = true;
      break;
    }
    if (n < MAX_PATH - 1) name[n] = c;
    ++n;
  }
  name[n < MAX_PATH ? n : MAX_PATH - 1] = 0;

  WCHAR path[MAX_PATH];
  // What the path would be, for the message about a name that is refused.
  _snwprintf(path, MAX_PATH, TEXT("%s\\%s"), docs, name);
  path[MAX_PATH - 1] = 0;
  // Without its My Documents folder the provider has nowhere to put a note.
  if (!docsLength || !terminated || n >= MAX_PATH - 1 || !NormaliseReceivedName(name))
    return CreateFailure(ERROR_PATH_NOT_FOUND, path);

  const WCHAR* separator = wcschr(name, u'\\');
  const bool inFolder = separator != nullptr;
  const size_t needed = docsLength + 1 + (inFolder || !toNotes ? 0 : 6) + n;
  // The note's temporary adds a leading dot and ".rcv~": both names must fit.
  if (needed + 6 >= MAX_PATH) return CreateFailure(ERROR_PATH_NOT_FOUND, path);

  if (inFolder) {
    WCHAR folder[MAX_PATH];
    _snwprintf(folder, MAX_PATH, TEXT("%s\\%s"), docs, name);
    folder[docsLength + 1 + static_cast<size_t>(separator - name)] = 0;
    CreateDirectoryW(folder, nullptr);  // one level only; an existing folder is fine
    _snwprintf(path, MAX_PATH, TEXT("%s\\%s"), docs, name);
  } else if (toNotes) {
    _snwprintf(path, MAX_PATH, TEXT("%s%s%s"), docs, kNotesFolder, name);
  } else {
    _snwprintf(path, MAX_PATH, TEXT("%s\\%s"), docs, name);
  }
  *header = static_cast<DWORD>(4 + (n + 1) * 2);

  // A note the desktop renamed is renamed here, unless the two names differ only in how the notes
  // folder is spelled.
  CEOIDINFO info;
  if (OidListGetNote(writeSetup->oid, &info)) {
    const WCHAR* stored = info.infFile.szFileName;
    if (wcscmp(stored, path) != 0) {
      WCHAR prefix[MAX_PATH];
      _snwprintf(prefix, MAX_PATH, TEXT("%s%s"), docs, kNotesFolder);
      size_t prefixLength = wcslen(prefix);
      bool sameNote = toNotes && _wcsnicmp(stored, prefix, prefixLength) == 0 &&
                      _wcsnicmp(path, prefix, prefixLength) == 0 &&
                      wcscmp(stored + prefixLength, path + prefixLength) == 0;
      if (!sameNote) {
        if (MoveFileW(stored, path))
          OidListRename(writeSetup->oid, path);
        else
          wcscpy(path, stored);
      }
    }
  }
  // A stored note whose temporary would not fit cannot be received safely.
  if (wcslen(path) + 6 >= MAX_PATH) return CreateFailure(ERROR_PATH_NOT_FOUND, path);

  // The note is held without sharing while its content arrives, so one open elsewhere refuses
  // the receive as it always did; the content itself goes to a hidden temporary beside it, and
  // the note takes it over only at Reset. A new name gets no file of its own before then: a receive
  // that never finishes (the process killed) must not leave an empty note that would count as a
  // new version of it.
  wcscpy(writePath, path);
  noteFile = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (noteFile == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // No note yet (or no folder, which the temporary's creation reports).
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return CreateFailure(error, path);
  }
  WCHAR* leaf = wcsrchr(path, u'\\');
  size_t folderLength = leaf ? static_cast<size_t>(leaf - path) : 0;
  _snwprintf(tempPath, MAX_PATH, TEXT("%s"), path);
  _snwprintf(tempPath + folderLength, MAX_PATH - folderLength, TEXT("\\.%s%s"), leaf ? leaf + 1 : path, kReceiveTail);
  tempPath[MAX_PATH - 1] = 0;
  writeFile = CreateFileW(tempPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_HIDDEN,
                          nullptr);
  if (writeFile == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    tempPath[0] = 0;
    AbandonReceive();
    return CreateFailure(error, path);
  }
  WriteLog(TEXT("Pellora:: Receiving Notes File. (%s)\r\n"), path);
  return S_OK;
}

HRESULT CNoteObjHandler::DoSetPacket(LPBYTE lpbData, DWORD cbData) {
  LOG_FULL(TEXT("Pellora:: CNoteObjHandler SetPacket.\r\n"));
  if (!lpbData || !writeSetup) {
    WriteLog(TEXT("Pellora:: ERROR:: CNoteObjHandler SetPacket Invalid Arguments.\r\n"));
    return lpbData ? E_UNEXPECTED : E_INVALIDARG;
  }
  if (FAILED(writeFailure)) return writeFailure;
  DWORD header = 0;
  if (writeFile == INVALID_HANDLE_VALUE) {
    HRESULT hr = OpenReceive(lpbData, cbData, &header);
    if (FAILED(hr)) return hr;
  }
  DWORD count = cbData - header;
  DWORD written = 0;
  if (count && (!WriteFile(writeFile, lpbData + header, count, &written, nullptr) || written != count)) {
    WriteLog(TEXT("Pellora:: ERROR:: Unable to write to file %s. [Oid: %08X]\r\n"), writePath, writeSetup->oid);
    AbandonReceive();
    writeFailure = RERR_BAD_OBJECT;
    return RERR_BAD_OBJECT;
  }
  return S_OK;
}

// Throws an unfinished receive away: the temporary goes and the note keeps what it held.
void CNoteObjHandler::AbandonReceive() {
  if (writeFile != INVALID_HANDLE_VALUE) CloseHandle(writeFile);
  writeFile = INVALID_HANDLE_VALUE;
  if (tempPath[0]) DeleteFileW(tempPath);
  tempPath[0] = 0;
  if (noteFile != INVALID_HANDLE_VALUE) CloseHandle(noteFile);
  noteFile = INVALID_HANDLE_VALUE;
}

// The last packet has come: the temporary (rewritten as text when asked) replaces the note in one
// rename, so the note holds either all its old content or all the new.
HRESULT CNoteObjHandler::FinishReceive(REPLSETUP* setup) {
  // A rewrite that runs out of memory leaves the note as received.
  if (ProviderSettings.Pwi2Txt) NoThrow(false, [this] { ConvertPwiFileInPlace(writeFile); return true; });
  bool flushed = FlushFileBuffers(writeFile) != FALSE;
  DWORD error = flushed ? 0 : GetLastError();
  CloseHandle(writeFile);
  writeFile = INVALID_HANDLE_VALUE;
  if (noteFile != INVALID_HANDLE_VALUE) CloseHandle(noteFile);
  noteFile = INVALID_HANDLE_VALUE;
  if (!flushed || !MoveFileExW(tempPath, writePath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    if (flushed) error = GetLastError();
    WriteLog(TEXT("Pellora:: ERROR:: Unable to write to file %s. [Oid: %08X]\r\n"), writePath, setup->oid);
    AbandonReceive();
    return HRESULT_FROM_WIN32(error ? error : ERROR_WRITE_FAULT);
  }
  tempPath[0] = 0;

  // The note as received is the desktop's: it is not a change to send back.
  DWORD attributes = GetFileAttributesW(writePath);
  if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(writePath, attributes & ~FILE_ATTRIBUTE_ARCHIVE);
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(writePath, &found);
  if (find != INVALID_HANDLE_VALUE) {
    if (found.dwOID != 0xFFFFFFFF && found.dwOID != 0 && found.dwOID != setup->oid) setup->oidNew = found.dwOID;
    FindClose(find);
  }
  return S_OK;
}

HRESULT CNoteObjHandler::DoReset(PREPLSETUP pSetup) {
  LOG_FULL(TEXT("Pellora:: CNoteObjHandler Reset.\r\n"));
  if (!pSetup) return E_INVALIDARG;
  if (pSetup == readSetup) {
    EndSend();
    return S_OK;
  }
  // Only a receive that got all its packets into the temporary replaces the note; one that failed
  // or never started leaves the note, and its change mark, as they were. A setup this handler does
  // not hold (one whose Setup failed, or one already ended) ends nothing.
  HRESULT hr = S_OK;
  if (pSetup == writeSetup) {
    if (writeFile != INVALID_HANDLE_VALUE && SUCCEEDED(writeFailure))
      hr = FinishReceive(pSetup);
    else
      AbandonReceive();
    writeSetup = nullptr;
    writeFailure = S_OK;
  }
  LOG_FULL(TEXT("Pellora:: CNoteObjHandler Reset setting OID (From:%08X To:%08X\r\n"), pSetup->oid, pSetup->oidNew);
  return hr;
}

// ---- deleting ----

HRESULT CNoteObjHandler::DoDeleteObj(PREPLSETUP pSetup) {
  LOG_FULL(TEXT("Pellora:: CNoteObjHandler DeleteObj.\r\n"));
  if (!pSetup) return E_INVALIDARG;
  CEOIDINFO info;
  if (OidListGetNote(pSetup->oid, &info))
    DeleteFileW(info.infFile.szFileName);  // its outcome does not change the answer
  else
    WriteLog(TEXT("Pellora:: Returning success for unknown object deletion.\r\n"));
  return S_OK;
}

}  // namespace

// ---- leftovers of receives that never finished ----

namespace {

// ".<name>.rcv~": what OpenReceive names the temporary of a note's content.
bool IsReceiveTemporary(const WCHAR* leaf) {
  size_t n = wcslen(leaf);
  const size_t tail = sizeof(kReceiveTail) / sizeof(WCHAR) - 1;
  return n > tail + 1 && leaf[0] == u'.' && wcscmp(leaf + n - tail, kReceiveTail) == 0;
}

// Fixed buffers and no allocation: a start on a device short of memory still sweeps.
void SweepFolder(WCHAR* folder, size_t length) {
  if (length + 2 >= MAX_PATH) return;
  wcscpy(folder + length, TEXT("\\*"));
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(folder, &data);
  FindHold hold(find);
  folder[length] = 0;
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    data.cFileName[MAX_PATH - 1] = 0;
    const WCHAR* leaf = data.cFileName;
    size_t leafLength = wcslen(leaf);
    bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (directory && (wcscmp(leaf, TEXT(".")) == 0 || wcscmp(leaf, TEXT("..")) == 0)) continue;
    if (!directory && !IsReceiveTemporary(leaf)) continue;
    // Every level lengthens the path, so the walk ends even where folders link back up.
    if (length + 1 + leafLength >= MAX_PATH) continue;
    folder[length] = u'\\';
    wcscpy(folder + length + 1, leaf);
    if (directory) {
      SweepFolder(folder, length + 1 + leafLength);
    } else if (DeleteFileW(folder)) {
      // A temporary some live receive still holds open is refused by the device and stays.
      WriteLog(TEXT("Pellora:: Removed unfinished receive. (%s)\r\n"), folder);
    }
    folder[length] = 0;
  } while (FindNextFileW(find, &data));
}

}  // namespace

void RemoveUnfinishedReceives() {
  const WCHAR* docs = GetMyDocumentsPath();
  WCHAR folder[MAX_PATH];
  size_t length = wcslen(docs);
  if (!length || length >= MAX_PATH) return;
  wcscpy(folder, docs);
  SweepFolder(folder, length);
}

// ---- live list ----

IReplObjHandler* CreateNoteObjHandler(UINT partnerBit) {
  CNoteObjHandler* handler = new (std::nothrow) CNoteObjHandler(partnerBit);
  if (handler) handler->Link();
  return handler;
}

void AbandonNoteTransfers() {
  LockHold hold(LiveLock());
  for (CNoteObjHandler* handler = g_live; handler; handler = handler->Next()) handler->AbandonTransfers();
}
