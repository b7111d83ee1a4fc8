// The removal monitor: real files removed under My Documents, real change notifications.
#include <algorithm>

#include "fixture.h"

namespace {

using synctest::DocPath;
using synctest::LogCount;
using synctest::MakeNote;
using synctest::WaitFor;

std::vector<CEOID> Queued() {
  EnterCriticalSection(&OidListLock);
  std::vector<CEOID> q(RemovedOidList.oids, RemovedOidList.oids + RemovedOidList.count);
  LeaveCriticalSection(&OidListLock);
  return q;
}

void ClearQueue() {
  EnterCriticalSection(&OidListLock);
  RemovedOidList.count = 0;
  LeaveCriticalSection(&OidListLock);
}

bool Has(CEOID id) {
  std::vector<CEOID> q = Queued();
  return std::find(q.begin(), q.end(), id) != q.end();
}

class Monitor : public synctest::ProviderTest {
 protected:
  // Starts the thread with a first lookup and waits until its watch is live: a change made now is
  // seen (the burst marker 0 arrives).
  void StartWatching() {
    ASSERT_NE(OidListUpdateByName(DocPath(u"probe.pwi").c_str()), 0u);
    ASSERT_TRUE(WaitFor([] { return LogCount(u"Pellora:: OidListMonitorThread.\r\n") == 1; }));
    int round = 0;
    ASSERT_TRUE(WaitFor([&] {
      MakeNote(qrt::FromUtf8("probe" + std::to_string(round++) + ".doc"), "p");
      return WaitFor([] { return Has(0); }, 1);
    }));
    ClearQueue();
  }
};

TEST_F(Monitor, RemovedAndRenamedNotesAreQueuedAfterTheBurstMarker) {
  MakeNote(u"a.pwi");
  MakeNote(u"Notes\\b.wav");
  MakeNote(u"c.pwi");
  ASSERT_TRUE(Init());
  const CEOID a = OidListUpdateByName(DocPath(u"a.pwi").c_str());
  const CEOID b = OidListUpdateByName(DocPath(u"Notes\\b.wav").c_str());
  const CEOID c = OidListUpdateByName(DocPath(u"c.pwi").c_str());
  StartWatching();

  ASSERT_TRUE(DeleteFileW(DocPath(u"a.pwi").c_str()));
  ASSERT_TRUE(DeleteFileW(DocPath(u"Notes\\b.wav").c_str()));
  ASSERT_TRUE(MoveFileW(DocPath(u"c.pwi").c_str(), DocPath(u"renamed.pwi").c_str()));
  ASSERT_TRUE(WaitFor([&] { return Has(a) && Has(b) && Has(c); })) << Queued().size();
  std::vector<CEOID> q = Queued();
  EXPECT_EQ(q.front(), 0u) << "each burst queues the marker first";
  EXPECT_EQ(std::count(q.begin(), q.end(), 0u), 1);
  EXPECT_EQ(LogCount(u"Pellora:: OidListMonitorThread found Removed File. [a.pwi]\r\n"), 1);
  EXPECT_EQ(LogCount(u"Pellora:: OidListMonitorThread found Removed File. [Notes\\b.wav]\r\n"), 1);
  EXPECT_EQ(LogCount(u"Pellora:: OidListMonitorThread found Removed File. [c.pwi]\r\n"), 1);

  // FindObjects hands them out as removal slots.
  FINDOBJINFO info = {};
  wcscpy(info.szObjType, TEXT("Ink"));
  ASSERT_EQ(FindObjects(&info), S_OK);
  std::vector<UINT> ids(info.poid, info.poid + info.cUnChg + info.cChg);
  for (CEOID id : {a, b, c}) EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
  info.uFlags = FO_DONE_ONE_VOL;
  FindObjects(&info);
}

TEST_F(Monitor, RemovedFileWithoutAnEntryGetsOne) {
  MakeNote(u"unknown.pwi");
  ASSERT_TRUE(Init());
  StartWatching();
  ASSERT_TRUE(DeleteFileW(DocPath(u"unknown.pwi").c_str()));
  ASSERT_TRUE(WaitFor([] {
    return LogCount(u"Pellora:: OidListMonitorThread found Removed File. [unknown.pwi]\r\n") == 1;
  }));
  CEOID id = OidListUpdateByName(DocPath(u"unknown.pwi").c_str());
  EXPECT_NE(id, 0u);
  EXPECT_TRUE(Has(id));
}

TEST_F(Monitor, ABurstWithoutRemovalsQueuesOnlyTheMarker) {
  ASSERT_TRUE(Init());
  StartWatching();
  MakeNote(u"new.pwi");
  ASSERT_TRUE(WaitFor([] { return Has(0); }));
  EXPECT_EQ(Queued(), (std::vector<CEOID>{0}));
  // Later bursts while the marker is still queued add no second one; a removal marks when they are done.
  MakeNote(u"new2.pwi");
  MakeNote(u"new.pwi", "changed");
  ASSERT_TRUE(DeleteFileW(DocPath(u"probe0.doc").c_str()));
  ASSERT_TRUE(WaitFor([] {
    return LogCount(u"Pellora:: OidListMonitorThread found Removed File. [probe0.doc]\r\n") == 1;
  }));
  EXPECT_EQ(Queued(), (std::vector<CEOID>{0, OidListUpdateByName(DocPath(u"probe0.doc").c_str())}));
}

// A note put in place from its hidden temporary (a receive, the editor's save) is no removal: the
// temporary gets no entry and nothing but the marker is queued.
TEST_F(Monitor, TemporariesTakingTheirNotesPlaceAreNoRemovals) {
  MakeNote(u"a.pwi", "old");
  ASSERT_TRUE(Init());
  StartWatching();
  // A receive's, a save's, and a save's numbered one (when ".a.pwi~" is somebody's file).
  const std::u16string temporaries[] = {u".a.pwi.rcv~", u".a.pwi~", u".a.pwi.1~", u".a.pwi.12~"};
  for (const std::u16string& t : temporaries) {
    MakeNote(t, "new content");
    ASSERT_TRUE(MoveFileExW(DocPath(t).c_str(), DocPath(u"a.pwi").c_str(), MOVEFILE_REPLACE_EXISTING));
  }
  ASSERT_TRUE(DeleteFileW(DocPath(u"probe0.doc").c_str()));  // marks the end of the burst
  const CEOID probe = OidListUpdateByName(DocPath(u"probe0.doc").c_str());
  ASSERT_TRUE(WaitFor([&] { return Has(probe); }));
  EXPECT_EQ(Queued(), (std::vector<CEOID>{0, probe}));
  for (const std::u16string& t : temporaries)
    EXPECT_EQ(LogCount(u"Pellora:: OidListMonitorThread found Removed File. [" + t + u"]\r\n"), 0);
}

// More removals at once than one notification buffer holds: none of them is lost.
TEST_F(Monitor, ALargeBurstLosesNoRemoval) {
  std::vector<std::u16string> names;
  for (int i = 0; i < 90; ++i)
    names.push_back(qrt::FromUtf8("a rather long note name number " + std::to_string(i) + ".pwi"));
  for (const auto& n : names) MakeNote(n);
  ASSERT_TRUE(Init());
  std::vector<CEOID> ids;
  for (const auto& n : names) ids.push_back(OidListUpdateByName(DocPath(n).c_str()));
  StartWatching();
  for (const auto& n : names) ASSERT_TRUE(DeleteFileW(DocPath(n).c_str()));
  ASSERT_TRUE(WaitFor([&] { return Has(ids.back()); }));
  ASSERT_TRUE(WaitFor([&] { return std::all_of(ids.begin(), ids.end(), Has); }));
  EXPECT_EQ(Queued().size(), ids.size() + 1) << "the removals and one marker";
}

TEST_F(Monitor, EndingTheObjectTypeStopsTheThread) {
  ASSERT_TRUE(Init());
  StartWatching();
  Shutdown();
  EXPECT_EQ(LogCount(u"Pellora:: OidListMonitorThread Stoping.\r\n"), 1);
  EXPECT_EQ(LogCount(u"Pellora:: OidListMonitorThread Exit.\r\n"), 1);
  EXPECT_FALSE(MonitorStop()) << "no thread left";
}

}  // namespace
