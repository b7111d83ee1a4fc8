// The removal monitor: a thread that watches My Documents and queues the identifiers of removed or
// renamed-away notes, so the next FindObjects reports them as deleted.
#include <string.h>


#include "pellora.h"

namespace {

// Guards the thread and event handles. MonitorStart runs inside OidListLock (from the lookups, also on
// the monitor thread itself); MonitorStop never holds either lock while it waits for the thread, which
// may need both to finish a round.
struct MonitorLockTag;
CRITICAL_SECTION& MonitorLock() { return ProcessLock<MonitorLockTag>(); }
HANDLE g_thread = nullptr;
HANDLE g_stop = nullptr;

constexpr DWORD kWatch = FILE_NOTIFY_CHANGE_CEGETINFO | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME;
constexpr DWORD kChunk = 2048;
constexpr DWORD kRecordHead = 12;  // NextEntryOffset, Action, FileNameLength

// Takes one batch of records; false when nothing more can be had.
bool GatherOnce(HANDLE watch) {
  DWORD returned = 0, available = 0;
  CeGetFileNotificationInfo(watch, 0, nullptr, 0, &returned, &available);
  if (!available) return false;
  DWORD size = available < kChunk ? available : kChunk;
  BYTE* buffer = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, size));
  if (!buffer) {
    LOG_OIDS(TEXT("Pellora:: ERROR:: OidListMonitorThread Out of Memory.\r\n"));
    return false;
  }
  returned = 0;
  if (!CeGetFileNotificationInfo(watch, 0, buffer, size, &returned, &available) || returned == 0) {
    LocalFree(buffer);
    LOG_OIDS(TEXT("Pellora:: ERROR:: OidListMonitorThread Unable to get notify. 3\r\n"));
    return false;
  }
  if (returned > size) returned = size;
  const WCHAR* docs = GetMyDocumentsPath();
  // Out of memory in a lookup or the trace ends the batch; the buffer is given back either way.
  bool walked = NoThrow(false, [&] {
    DWORD offset = 0;
    // Every field is read inside what the call returned; a record that claims more is cut there.
    while (offset + kRecordHead <= returned) {
      DWORD next = 0, action = 0, nameBytes = 0;
      memcpy(&next, buffer + offset, 4);
      memcpy(&action, buffer + offset + 4, 4);
      memcpy(&nameBytes, buffer + offset + 8, 4);
      DWORD room = returned - offset - kRecordHead;
      if (nameBytes > room) nameBytes = room;
      if (action == FILE_ACTION_REMOVED || action == FILE_ACTION_RENAMED_OLD_NAME) {
        // The full path is built in place: a name that would not fit a path names no note.
        // Records need not be aligned: characters are copied, never read in place.
        const BYTE* from = buffer + offset + kRecordHead;
        size_t n = 0;
        for (WCHAR c; n < nameBytes / 2; ++n) {
          memcpy(&c, from + 2 * n, sizeof c);
          if (!c) break;
        }
        WCHAR path[MAX_PATH];
        size_t docsLength = wcslen(docs);
        if (docsLength + 1 + n < MAX_PATH) {
          wcscpy(path, docs);
          path[docsLength] = u'\\';
          memcpy(path + docsLength + 1, from, n * sizeof(WCHAR));
          path[docsLength + 1 + n] = 0;
          const WCHAR* name = path + docsLength + 1;
          // The hidden temporaries that receives and the editor's saves write beside a note vanish
          // by design when they take its place; they were never notes, and an entry for each would
          // grow the table by one with every save.
          if (!IsWriteTemporary(name)) {
            RemovedOidAdd(OidListUpdateByName(path));
            LOG_OIDS(TEXT("Pellora:: OidListMonitorThread found Removed File. [%s]\r\n"), name);
          }
        }
      }
      if (next == 0 || next > returned - offset) break;
      offset += next;
    }
    return true;
  });
  LocalFree(buffer);
  return walked;
}

}  // namespace

// ".<name>~" (a save's temporary) and ".<name>.rcv~" (a receive's): a hidden last component ending in "~".
bool IsWriteTemporary(const WCHAR* name) {
  const WCHAR* leaf = name;
  for (const WCHAR* c = name; *c; ++c)
    if (*c == u'\\' || *c == u'/') leaf = c + 1;
  size_t n = wcslen(leaf);
  return n > 2 && leaf[0] == u'.' && leaf[n - 1] == u'~';
}

namespace {

// One burst: the marker 0 first, then the removals. Records beyond one buffer are taken in further
// rounds, so a large burst loses none of its removals.
void Gather(HANDLE watch) {
  RemovedOidAdd(0);
  for (int round = 0; round < 1024 && GatherOnce(watch); ++round) {
  }
}

DWORD MonitorBody(LPVOID parameter) {
  HANDLE stop = static_cast<HANDLE>(parameter);
  LOG_OIDS(TEXT("Pellora:: OidListMonitorThread.\r\n"));
  HANDLE watch = FindFirstChangeNotificationW(GetMyDocumentsPath(), TRUE, kWatch);
  if (watch != INVALID_HANDLE_VALUE && watch != nullptr) {
    DWORD timeout = 30000;
    bool pending = false;
    for (;;) {
      if (!FindNextChangeNotification(watch)) break;
      HANDLE handles[2] = {watch, stop};
      DWORD r = WaitForMultipleObjects(2, handles, FALSE, timeout);
      if (r == WAIT_OBJECT_0) {
        // Changes come in bursts: wait until the folder has been quiet a moment, then look once.
        pending = true;
        timeout = 10;
      } else if (r == WAIT_TIMEOUT) {
        timeout += 1000;
        if (pending) {
          Gather(watch);
          pending = false;
          timeout = 1000;
        }
      } else {
        break;
      }
    }
  }
  LOG_OIDS(TEXT("Pellora:: OidListMonitorThread Stoping.\r\n"));
  if (watch != INVALID_HANDLE_VALUE && watch != nullptr) FindCloseChangeNotification(watch);
  LOG_OIDS(TEXT("Pellora:: OidListMonitorThread Exit.\r\n"));
  return 0;
}

DWORD OidListMonitorThread(LPVOID parameter) {
  return NoThrow(static_cast<DWORD>(0), [parameter] { return MonitorBody(parameter); });
}

}  // namespace

BOOL MonitorStart() {
  LockHold hold(MonitorLock());
  if (!g_stop) g_stop = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!g_thread && g_stop) g_thread = CreateThread(nullptr, 0, OidListMonitorThread, g_stop, 0, nullptr);
  return g_thread != nullptr;
}

BOOL MonitorStop() {
  HANDLE thread = nullptr, stop = nullptr;
  {
    LockHold hold(MonitorLock());
    if (!g_thread) return FALSE;
    thread = g_thread;
    stop = g_stop;
  }
  // The handles stay published while the thread ends, so a lookup it makes meanwhile starts nothing.
  SetEvent(stop);
  WaitForSingleObject(thread, INFINITE);
  LockHold hold(MonitorLock());
  CloseHandle(thread);
  CloseHandle(stop);
  g_thread = nullptr;
  g_stop = nullptr;
  return TRUE;
}
