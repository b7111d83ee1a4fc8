// Change notifications: what is reported for changes made by any program, the record layout that
// CeGetFileNotificationInfo hands out, the filter, the subtree, re-arming, and waits with events.
//
// Changes arrive from a background reader, so a test waits on the handle (a generous bound) until
// the record it expects last has come; that record is a "marker" change made after the ones under
// test, and inotify keeps order, so whatever the tested changes reported precedes it.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "qtest.h"
#include "windows.h"

namespace {

// Bounds a wait that is expected to time out, so a passing run pays it in full. kLong is a ceiling
// for waits that should succeed and costs time only when something fails.
constexpr DWORD kShort = 50;
constexpr DWORD kLong = 10000;
// Asks the watch to keep records for CeGetFileNotificationInfo. Without it the handle still
// signals but has nothing to collect, and on its own it is not an accepted filter.
constexpr DWORD kKeep = FILE_NOTIFY_CHANGE_CEGETINFO;

// A record as the tests compare it: the action and the name in UTF-8, relative to the watched
// folder and with backslashes.
struct Rec {
  DWORD action;
  std::string name;
  bool operator==(const Rec& o) const { return action == o.action && name == o.name; }
};
std::ostream& operator<<(std::ostream& os, const Rec& r) { return os << "{" << r.action << ", " << r.name << "}"; }
using Recs = std::vector<Rec>;

// Three DWORDs come before the name, which takes two bytes a character and has no terminator; the
// sum is rounded up to a multiple of 4. Five characters give 22, rounded to 24; eight give exactly
// 28.
DWORD RecordSize(size_t nameChars) { return (12 + static_cast<DWORD>(nameChars) * 2 + 3) & ~3u; }

// Takes every record queued now, checking the layout of what was handed out.
Recs Drain(HANDLE h) {
  DWORD returned = 7, available = 7;
  // A null buffer of size 0 is a pure query: it reports how many bytes are queued and removes
  // nothing. The outputs start at 7 so that a zero must have been written.
  EXPECT_TRUE(CeGetFileNotificationInfo(h, 0, nullptr, 0, &returned, &available));
  EXPECT_EQ(returned, 0u);
  Recs out;
  if (available == 0) return out;
  // DWORD elements give the alignment the records need. The pattern keeps bytes that were not
  // written from passing as zero fields.
  std::vector<DWORD> buffer(available / 4 + 1, 0xA5A5A5A5);
  // The size passed is the one just queried. The reader may queue more between the two calls, and
  // that stays for the next drain.
  EXPECT_TRUE(CeGetFileNotificationInfo(h, 0, buffer.data(), available, &returned, &available));
  EXPECT_GT(returned, 0u);
  const BYTE* base = reinterpret_cast<const BYTE*>(buffer.data());
  for (DWORD at = 0;;) {
    EXPECT_EQ(at % 4, 0u) << "records are DWORD aligned";
    // The header is checked to lie within the returned bytes before any field is read, and the
    // name is checked again once its length is known. A broken chain therefore fails the test
    // without reading past the data.
    if (at + 12 > returned) {
      ADD_FAILURE() << "record header past the bytes returned";
      break;
    }
    const auto* r = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(base + at);
    EXPECT_EQ(r->FileNameLength % 2, 0u);
    if (at + 12 + r->FileNameLength > returned) {
      ADD_FAILURE() << "name past the bytes returned";
      break;
    }
    std::u16string name(r->FileName, r->FileNameLength / 2);
    out.push_back({r->Action, qrt::ToUtf8(name)});
    DWORD size = RecordSize(name.size());
    // A zero offset marks the last record. It must end exactly where the returned bytes end, its
    // padding included.
    if (r->NextEntryOffset == 0) {
      EXPECT_EQ(at + size, returned) << "the last record ends what was returned";
      break;
    }
    EXPECT_EQ(r->NextEntryOffset, size);
    at += r->NextEntryOffset;
  }
  return out;
}

// Consecutive equal records are one: a write may be seen as several host events.
Recs Collapse(const Recs& in) {
  // Only neighbours are merged. Equal records with another between them stay separate, so the
  // order of changes is still checked.
  Recs out;
  for (const Rec& r : in)
    if (out.empty() || !(out.back() == r)) out.push_back(r);
  return out;
}

// Waits, collects and re-arms until `last` has been reported; everything reported up to it.
Recs CollectUntil(HANDLE h, const Rec& last) {
  Recs all;
  for (;;) {
    DWORD w = WaitForSingleObject(h, kLong);
    EXPECT_EQ(w, WAIT_OBJECT_0) << "still waiting for " << last;
    // EXPECT does not leave the function, so without this return a missing record would keep the
    // loop waiting for ever.
    if (w != WAIT_OBJECT_0) return all;
    // Re-arming comes before draining, so a change that arrives during the drain can signal the
    // handle afresh instead of having its signal reset afterwards.
    EXPECT_TRUE(FindNextChangeNotification(h));
    for (const Rec& r : Drain(h)) {
      all.push_back(r);
      // Records behind this one in the same batch have already left the queue and are dropped. A
      // test that goes on using the handle should therefore wait for the last record its changes
      // produce.
      if (r == last) return all;
    }
  }
}

class ChangeNotify : public qtest::DeviceTest {
 protected:
  std::string Host(const std::string& p) { return device.Host(p); }
  // Like the helpers beside it, this works on the host's files and not through the tested API, so
  // the watch sees the change as one made by another program.
  void Write(const std::string& p, const std::string& text = "x") { qtest::WriteHostFile(Host(p), text); }
  // A failed ASSERT in a helper leaves only the helper; the test itself carries on.
  void Mkdir(const std::string& p) { ASSERT_EQ(mkdir(Host(p).c_str(), 0777), 0) << p; }
  void Rename(const std::string& a, const std::string& b) { ASSERT_EQ(rename(Host(a).c_str(), Host(b).c_str()), 0); }
  void Remove(const std::string& p) { ASSERT_EQ(unlink(Host(p).c_str()), 0); }
  // The caller owns the handle and has to close it. A failure is recorded here, but
  // INVALID_HANDLE_VALUE is still returned.
  HANDLE Watch(const WCHAR* folder, BOOL subtree, DWORD filter) {
    HANDLE h = FindFirstChangeNotificationW(folder, subtree, filter);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    return h;
  }
};

TEST_F(ChangeNotify, CreateWriteRenameDeleteInASubfolder) {
  Mkdir("\\My Documents\\sub");
  // Opened after the subfolder was made, so the folder's own creation is not among the records.
  HANDLE h = Watch(TEXT("\\My Documents"), TRUE,
                   kKeep | FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE);
  Write("\\My Documents\\sub\\a.txt", "hello");
  Rename("\\My Documents\\sub\\a.txt", "\\My Documents\\sub\\b.txt");
  Remove("\\My Documents\\sub\\b.txt");
  // The removal is the last change and serves as its own marker.
  Recs got = Collapse(CollectUntil(h, {FILE_ACTION_REMOVED, "sub\\b.txt"}));
  Recs want = {{FILE_ACTION_ADDED, "sub\\a.txt"},
               {FILE_ACTION_MODIFIED, "sub\\a.txt"},
               {FILE_ACTION_RENAMED_OLD_NAME, "sub\\a.txt"},
               {FILE_ACTION_RENAMED_NEW_NAME, "sub\\b.txt"},
               {FILE_ACTION_REMOVED, "sub\\b.txt"}};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(FindCloseChangeNotification(h));
}

TEST_F(ChangeNotify, FoldersMadeAfterTheWatchAreWatched) {
  HANDLE h = Watch(TEXT("\\My Documents"), TRUE,
                   kKeep | FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE);
  // Made at once, faster than a watch can be added: what was inside is reported as added.
  std::filesystem::create_directories(Host("\\My Documents\\new\\deep\\er"));
  Write("\\My Documents\\new\\deep\\er\\x.txt");
  Mkdir("\\My Documents\\marker1");  // one event: nothing of it follows the marker's record
  Recs got = CollectUntil(h, {FILE_ACTION_ADDED, "marker1"});
  // Each name is looked up separately instead of comparing the whole list, because file writes may
  // add records that depend on timing.
  for (const char* name : {"new", "new\\deep", "new\\deep\\er", "new\\deep\\er\\x.txt"}) {
    auto at = std::find(got.begin(), got.end(), Rec{FILE_ACTION_ADDED, name});
    EXPECT_NE(at, got.end()) << name;
  }
  EXPECT_EQ(got.front(), (Rec{FILE_ACTION_ADDED, "new"})) << "the folder comes before its contents";
  // The new folders are watched from now on.
  Write("\\My Documents\\new\\deep\\er\\x.txt", "changed");
  Rename("\\My Documents\\new\\deep", "\\My Documents\\new\\moved");
  Write("\\My Documents\\new\\moved\\er\\y.txt");
  // Waits for the modification and not the addition of y.txt, since it comes later. The expected
  // names also show that folders below a renamed one are reported under the new path.
  got = Collapse(CollectUntil(h, {FILE_ACTION_MODIFIED, "new\\moved\\er\\y.txt"}));
  Recs want = {{FILE_ACTION_MODIFIED, "new\\deep\\er\\x.txt"},
               {FILE_ACTION_RENAMED_OLD_NAME, "new\\deep"},
               {FILE_ACTION_RENAMED_NEW_NAME, "new\\moved"},
               {FILE_ACTION_ADDED, "new\\moved\\er\\y.txt"},
               {FILE_ACTION_MODIFIED, "new\\moved\\er\\y.txt"}};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(CloseHandle(h));
}

// Each row makes a change, then a marker change the filter counts; what the row's change reported
// is whatever arrived before the marker.
TEST_F(ChangeNotify, FilterAndSubtree) {
  using Op = std::function<void()>;
  struct Row {
    const char* name;
    const WCHAR* folder;
    BOOL subtree;
    DWORD filter;
    Op change;
    // Has to be a change that this row's filter reports, or CollectUntil would wait until its
    // limit.
    Op marker;
    Rec markerRec;
    // What should arrive before the marker, after equal neighbours are merged. An empty list means
    // that the row's change goes unreported.
    Recs before;
  };
  const std::string d = "\\My Documents\\";
  Op fileMarker = [&] { Write(d + "zz.marker"); };
  Rec fileMarkerRec{FILE_ACTION_ADDED, "zz.marker"};
  // Rows that watch only folder names need a folder as marker, because a new file would not be
  // reported to them.
  Op dirMarker = [&] { Mkdir(d + "zz.dir"); };
  Rec dirMarkerRec{FILE_ACTION_ADDED, "zz.dir"};
  Row rows[] = {
      {"file names: a write is not one", TEXT("\\My Documents"), TRUE, FILE_NOTIFY_CHANGE_FILE_NAME,
       [&] { Write(d + "old.txt", "more"); }, fileMarker, fileMarkerRec, {}},
      {"file names: a folder is not one", TEXT("\\My Documents"), TRUE, FILE_NOTIFY_CHANGE_FILE_NAME,
       [&] { Mkdir(d + "f"); }, fileMarker, fileMarkerRec, {}},
      {"folder names: a file is not one", TEXT("\\My Documents"), TRUE, FILE_NOTIFY_CHANGE_DIR_NAME,
       [&] { Write(d + "new.txt"); }, dirMarker, dirMarkerRec, {}},
      {"folder names: removing a folder", TEXT("\\My Documents"), TRUE, FILE_NOTIFY_CHANGE_DIR_NAME,
       [&] { rmdir(Host(d + "Templates").c_str()); }, dirMarker, dirMarkerRec, {{FILE_ACTION_REMOVED, "Templates"}}},
      {"no subtree: a sub-folder's change is not seen", TEXT("\\My Documents"), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME,
       [&] { Write(d + "Templates\\t.txt"); }, fileMarker, fileMarkerRec, {}},
      {"last write: writing a file", TEXT("\\My Documents"), FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE,
       [&] { Write(d + "old.txt", "more"); }, [&] { Write(d + "zz.old", "more"); },
       {FILE_ACTION_MODIFIED, "zz.old"}, {{FILE_ACTION_MODIFIED, "old.txt"}}},
      {"attributes: a permission change", TEXT("\\My Documents"), FALSE, FILE_NOTIFY_CHANGE_ATTRIBUTES,
       [&] { chmod(Host(d + "old.txt").c_str(), 0444); }, [&] { chmod(Host(d + "zz.old").c_str(), 0444); },
       {FILE_ACTION_MODIFIED, "zz.old"}, {{FILE_ACTION_MODIFIED, "old.txt"}}},
      {"the device's own state is never reported", TEXT("\\"), TRUE, FILE_NOTIFY_CHANGE_FILE_NAME,
       [&] { Write("\\.device\\junk"); }, fileMarker, {FILE_ACTION_ADDED, "My Documents\\zz.marker"}, {}},
      {"hidden temporaries are ordinary files", TEXT("\\My Documents"), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME,
       [&] { Write(d + ".note.txt~"); Rename(d + ".note.txt~", d + "note.txt"); }, fileMarker, fileMarkerRec,
       {{FILE_ACTION_ADDED, ".note.txt~"}, {FILE_ACTION_RENAMED_OLD_NAME, ".note.txt~"},
        {FILE_ACTION_RENAMED_NEW_NAME, "note.txt"}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh folder state for every row.
    std::filesystem::remove_all(Host("\\My Documents"));
    std::filesystem::create_directories(Host("\\My Documents\\Templates"));
    Write(d + "old.txt");
    // Exists before the watch opens, so that writing to it or changing its mode serves as a marker
    // in rows that do not watch for names.
    Write(d + "zz.old");
    HANDLE h = Watch(r.folder, r.subtree, kKeep | r.filter);
    r.change();
    r.marker();
    Recs got = CollectUntil(h, r.markerRec);
    // Protects pop_back, which must not be called on an empty vector.
    ASSERT_FALSE(got.empty());
    // CollectUntil stops at the marker, so the last element is the marker itself.
    got.pop_back();
    EXPECT_EQ(Collapse(got), r.before);
    CloseHandle(h);
  }
}

TEST_F(ChangeNotify, SizeQueryAndASmallBuffer) {
  HANDLE h = Watch(TEXT("\\My Documents"), FALSE, kKeep | FILE_NOTIFY_CHANGE_FILE_NAME);
  Write("\\My Documents\\a.txt");
  Write("\\My Documents\\bbbb.txt");
  // 24 and 28 bytes, so 52 bytes are queued when both records are in.
  const DWORD first = RecordSize(5), second = RecordSize(8);
  // Both records queued, nothing collected yet.
  DWORD returned = 0, available = 0;
  // The reader may deliver the two records in separate wake-ups. The size query leaves them
  // queued, so the loop can repeat until both are there.
  for (;;) {
    ASSERT_EQ(WaitForSingleObject(h, kLong), WAIT_OBJECT_0);
    ASSERT_TRUE(FindNextChangeNotification(h));
    ASSERT_TRUE(CeGetFileNotificationInfo(h, 0, nullptr, 0, &returned, &available));
    if (available >= first + second) break;
  }
  EXPECT_EQ(available, first + second);
  BYTE buffer[256];
  memset(buffer, 0xEE, sizeof buffer);
  SetLastError(0);
  // 23 bytes cannot hold even the first record. The call fails, still reports the 52 bytes
  // waiting, and removes nothing.
  EXPECT_FALSE(CeGetFileNotificationInfo(h, 0, buffer, first - 1, &returned, &available));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(available, first + second);
  EXPECT_EQ(buffer[0], 0xEE) << "nothing written";
  // Room for the first and part of the second: only the first is handed out.
  SetLastError(0);
  // 51 bytes hold the first record but not both. The call succeeds, sets ERROR_MORE_DATA as the
  // hint, and leaves the second record's 28 bytes queued.
  EXPECT_TRUE(CeGetFileNotificationInfo(h, 0, buffer, first + second - 1, &returned, &available));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(returned, first);
  EXPECT_EQ(available, second);
  const auto* r = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer);
  // The chain covers only what was handed out, so the offset is zero although another record is
  // still queued.
  EXPECT_EQ(r->NextEntryOffset, 0u);
  EXPECT_EQ(r->Action, DWORD{FILE_ACTION_ADDED});
  EXPECT_EQ(r->FileNameLength, 10u);
  EXPECT_EQ(std::u16string(r->FileName, 5), TEXT("a.txt"));
  EXPECT_EQ(buffer[first], 0xEE) << "nothing past the record handed out";
  // Here success does overwrite the last error: the planted 1234 must become ERROR_SUCCESS, which
  // tells a complete read from one that left records behind.
  SetLastError(1234);
  EXPECT_TRUE(CeGetFileNotificationInfo(h, 0, buffer, sizeof buffer, &returned, &available));
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(returned, second);
  EXPECT_EQ(available, 0u);
  // The pointer still aims at the start of the buffer, which now holds the second record.
  EXPECT_EQ(std::u16string(r->FileName, r->FileNameLength / 2), TEXT("bbbb.txt"));
  // Nothing left: success with nothing.
  memset(buffer, 0xEE, sizeof buffer);
  EXPECT_TRUE(CeGetFileNotificationInfo(h, 0, buffer, sizeof buffer, &returned, &available));
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(available, 0u);
  EXPECT_EQ(buffer[0], 0xEE);
  CloseHandle(h);
}

TEST_F(ChangeNotify, WithoutCeGetInfoNothingIsKept) {
  HANDLE h = Watch(TEXT("\\My Documents"), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  Write("\\My Documents\\a.txt");
  EXPECT_EQ(WaitForSingleObject(h, kLong), WAIT_OBJECT_0);
  DWORD returned = 1, available = 1;
  EXPECT_TRUE(CeGetFileNotificationInfo(h, 0, nullptr, 0, &returned, &available));
  EXPECT_EQ(available, 0u);
  CloseHandle(h);
}

TEST_F(ChangeNotify, FindNextRearms) {
  HANDLE h = Watch(TEXT("\\My Documents"), FALSE, FILE_NOTIFY_CHANGE_DIR_NAME);
  // Re-arming a handle that has not been signalled is allowed and does not signal it.
  EXPECT_TRUE(FindNextChangeNotification(h));
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
  Mkdir("\\My Documents\\d1");
  EXPECT_EQ(WaitForSingleObject(h, kLong), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0) << "signalled until re-armed";
  EXPECT_TRUE(FindNextChangeNotification(h));
  EXPECT_EQ(WaitForSingleObject(h, kShort), WAIT_TIMEOUT);
  // A change between a wait and the re-arm is not lost.
  Mkdir("\\My Documents\\d2");
  EXPECT_EQ(WaitForSingleObject(h, kLong), WAIT_OBJECT_0);
  // Made while the handle is still signalled for d2. The re-arm that follows must leave or make it
  // signalled again, or the final wait would run into its limit.
  Mkdir("\\My Documents\\d3");
  EXPECT_TRUE(FindNextChangeNotification(h));
  EXPECT_EQ(WaitForSingleObject(h, kLong), WAIT_OBJECT_0);
  CloseHandle(h);
}

// The provider's monitor: wait for the change handle or the stop event, collect, stop on the event.
TEST_F(ChangeNotify, MonitorLoopWithAStopEvent) {
  struct Shared {
    HANDLE change, stop, seen;
    CRITICAL_SECTION lock;
    // Shared by both threads and guarded by the lock while the monitor runs.
    Recs records;
  } s;
  s.change = Watch(TEXT("\\My Documents"), TRUE, kKeep | FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE);
  // An auto-reset event; the one wait that sees it consumes it.
  s.stop = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  s.seen = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  InitializeCriticalSection(&s.lock);
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto& s = *static_cast<Shared*>(p);
        HANDLE both[] = {s.change, s.stop};
        for (;;) {
          // Re-arms at the start of each turn, ahead of the wait. The exit codes tell the ways out
          // apart: 2 for a failed re-arm, 3 for a failed or timed-out wait, 0 for the stop event.
          if (!FindNextChangeNotification(s.change)) return 2;
          // If both handles are signalled the lower index is returned, so changes are collected
          // before the stop is obeyed.
          DWORD w = WaitForMultipleObjects(2, both, FALSE, 30000);
          if (w == WAIT_OBJECT_0 + 1) return 0;
          if (w != WAIT_OBJECT_0) return 3;
          Recs got = Drain(s.change);
          EnterCriticalSection(&s.lock);
          s.records.insert(s.records.end(), got.begin(), got.end());
          LeaveCriticalSection(&s.lock);
          SetEvent(s.seen);
        }
      },
      &s, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  Write("\\My Documents\\m.txt");
  Remove("\\My Documents\\m.txt");
  for (bool removed = false; !removed;) {
    // Several SetEvent calls can merge into one wake-up, so the test looks at the collected
    // records and does not count signals.
    ASSERT_EQ(WaitForSingleObject(s.seen, kLong), WAIT_OBJECT_0);
    EnterCriticalSection(&s.lock);
    removed = !s.records.empty() && s.records.back() == Rec{FILE_ACTION_REMOVED, "m.txt"};
    LeaveCriticalSection(&s.lock);
  }
  EXPECT_TRUE(SetEvent(s.stop));
  // The thread has to be finished before the records are read without the lock below and before
  // the lock is deleted.
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD code = 9;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(s.records.front(), (Rec{FILE_ACTION_ADDED, "m.txt"}));
  EXPECT_TRUE(FindCloseChangeNotification(s.change));
  DeleteCriticalSection(&s.lock);
  for (HANDLE x : {thread, s.stop, s.seen}) CloseHandle(x);
}

TEST_F(ChangeNotify, QueueIsBoundedAndKeepsTheNewest) {
  HANDLE h = Watch(TEXT("\\My Documents"), FALSE, kKeep | FILE_NOTIFY_CHANGE_FILE_NAME);
  // Each name has 45 characters, five for the number and dash and 40 of padding, so a record takes
  // 104 bytes. 1200 of them come to 124800 bytes, nearly twice the 64 KB bound, so the queue must
  // drop some.
  const std::string pad(40, 'p');
  for (int i = 0; i < 1200; ++i) {
    char name[16];
    snprintf(name, sizeof name, "%04d-", i);
    Write("\\My Documents\\" + std::string(name) + pad);
  }
  Write("\\My Documents\\last");
  // Let the reader work through everything without collecting.
  DWORD returned = 0, available = 0;
  for (;;) {
    ASSERT_TRUE(FindNextChangeNotification(h));
    ASSERT_TRUE(CeGetFileNotificationInfo(h, 0, nullptr, 0, &returned, &available));
    ASSERT_LE(available, 64u * 1024);
    // Half a second without a signal is taken to mean that the reader has caught up. The size is
    // checked on each turn, so the bound is also tested while the queue fills.
    if (WaitForSingleObject(h, 500) == WAIT_TIMEOUT) break;
  }
  EXPECT_GT(available, 60u * 1024) << "the queue was full";
  Recs got = Drain(h);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), (Rec{FILE_ACTION_ADDED, "last"}));
  EXPECT_NE(got.front().name, "0000-" + pad) << "the oldest went";
  CloseHandle(h);
}

// Neither a device switch nor a fork may hang an open change handle or the waits: tests switch
// devices all the time, and a forked child closes what it inherited before it runs a program.
TEST_F(ChangeNotify, SurvivesDeviceSwitchAndFork) {
  HANDLE h = Watch(TEXT("\\My Documents"), TRUE, kKeep | FILE_NOTIFY_CHANGE_FILE_NAME);
  // Created as owned by this thread and held until the end, so the name is in use on this device
  // while the other device asks for it.
  HANDLE named = CreateMutexW(nullptr, TRUE, TEXT("Quillet.SwitchMutex"));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child does not inherit the parent's other threads, so it tries the calls that might
    // hang: a wait on a signalled event sets bit 1, closing the inherited watch sets bit 2, and
    // the parent expects 3.
    HANDLE e = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    int bits = 0;
    if (WaitForSingleObject(e, 0) == WAIT_OBJECT_0) bits |= 1;
    if (FindCloseChangeNotification(h)) bits |= 2;
    // Leaves at once, without running the exit handlers and buffered output copied from the
    // parent.
    _exit(bits);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
  Write("\\My Documents\\still.txt");
  // Exactly one record is expected. The child's close must not have ended the parent's watch.
  EXPECT_EQ(CollectUntil(h, {FILE_ACTION_ADDED, "still.txt"}).size(), 1u) << "the parent's watch still works";
  {
    qtest::TempDevice other;
    SetLastError(0);
    HANDLE again = CreateMutexW(nullptr, FALSE, TEXT("Quillet.SwitchMutex"));
    // Had the name been found, the last error would be ERROR_ALREADY_EXISTS.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "names belong to one device";
    EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(again));
    CloseHandle(again);
    // The watch belongs to the first device, yet it has to close while the second is current.
    EXPECT_TRUE(FindCloseChangeNotification(h));
  }
  EXPECT_TRUE(ReleaseMutex(named));
  CloseHandle(named);
}

TEST_F(ChangeNotify, BadArguments) {
  Write("\\My Documents\\file.txt");
  struct Row {
    const char* name;
    const WCHAR* path;
    DWORD filter;
    DWORD error;
  } rows[] = {
      {"missing folder", TEXT("\\My Documents\\none"), FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_FILE_NOT_FOUND},
      {"missing parent", TEXT("\\none\\deeper"), FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_PATH_NOT_FOUND},
      {"a file", TEXT("\\My Documents\\file.txt"), FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_DIRECTORY},
      {"no path", nullptr, FILE_NOTIFY_CHANGE_FILE_NAME, ERROR_INVALID_PARAMETER},
      {"no filter", TEXT("\\My Documents"), 0, ERROR_INVALID_PARAMETER},
      {"only records asked for", TEXT("\\My Documents"), kKeep, ERROR_INVALID_PARAMETER},
      {"unknown filter bit", TEXT("\\My Documents"), FILE_NOTIFY_CHANGE_FILE_NAME | 0x200, ERROR_INVALID_PARAMETER},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetLastError(0);
    EXPECT_EQ(FindFirstChangeNotificationW(r.path, TRUE, r.filter), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), r.error);
  }
  // A valid handle of the wrong kind: each of the three change functions has to refuse it.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD returned = 5, available = 5;
  SetLastError(0);
  EXPECT_FALSE(FindNextChangeNotification(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(0);
  EXPECT_FALSE(CeGetFileNotificationInfo(event, 0, nullptr, 0, &returned, &available));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // A refused call leaves the output as it was.
  EXPECT_EQ(available, 5u);
  SetLastError(0);
  EXPECT_FALSE(FindCloseChangeNotification(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(event);
  HANDLE h = Watch(TEXT("\\My Documents"), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  SetLastError(0);
  // A null buffer is accepted only with size 0, as the size query.
  EXPECT_FALSE(CeGetFileNotificationInfo(h, 0, nullptr, 16, &returned, &available));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(FindCloseChangeNotification(h));
  SetLastError(0);
  // The first close ended the handle, so a second one is an error.
  EXPECT_FALSE(FindCloseChangeNotification(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
