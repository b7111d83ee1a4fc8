// Out of memory inside the provider: every call of a session is made with the Nth allocation of the
// calling thread failing, for every N the session has. No exception may reach the caller (the host
// is device code), and the notes keep their content whatever failed.
#include <stdlib.h>

#include <new>

#include "fixture.h"

// The runtime's own calls inside the armed window may leak what they held when an allocation of
// theirs fails (a folder listing cut short); that is the runtime's to mend, and the leak checker is
// told to look away from those allocations so that this test judges the provider alone.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define ARMED_LEAKS_IGNORED_BEGIN() __lsan_disable()
#define ARMED_LEAKS_IGNORED_END() __lsan_enable()
#else
#define ARMED_LEAKS_IGNORED_BEGIN() ((void)0)
#define ARMED_LEAKS_IGNORED_END() ((void)0)
#endif

namespace {

// While a provider call runs on this thread (t_armed), its allocations are counted, and the one at
// which t_left reaches 0 fails.
thread_local bool t_armed = false;
thread_local long t_left = -1;
thread_local long t_count = 0;

}  // namespace

void* operator new(size_t size) {
  if (t_armed) {
    ++t_count;
    if (t_left >= 0 && t_left-- == 0) throw std::bad_alloc();
  }
  void* p = malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
// What came from malloc goes back to free (sanitizers check that the two are paired).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }

namespace {

using synctest::DocPath;
using synctest::MakeNote;

std::string Content(const std::u16string& devicePath) { return qtest::ReadHostFile(synctest::HostPath(devicePath)); }

// One session as the host runs it, every call inside `armed`. Results are not looked at: the point
// is that each returns.
void Session(const std::function<void(const std::function<void()>&)>& armed) {
  IReplObjHandler* handler = nullptr;
  armed([&] { InitObjType(const_cast<LPWSTR>(TEXT("Ink")), &handler, 1); });
  OBJTYPEINFO type = {};
  type.cbStruct = sizeof(type);
  wcscpy(type.szObjType, TEXT("Ink"));
  armed([&] { GetObjTypeInfo(&type); });
  FINDOBJINFO find = {};
  wcscpy(find.szObjType, TEXT("Ink"));
  armed([&] { FindObjects(&find); });
  UINT first = find.poid && find.cUnChg + find.cChg ? find.poid[0] : 0;
  find.uFlags = FO_DONE_ONE_VOL;
  armed([&] { FindObjects(&find); });
  CEOID kept = OidListUpdateByName(DocPath(TEXT("Notes\\kept.pwi")).c_str());
  if (handler) {
    REPLSETUP send = {};
    send.cbStruct = sizeof(send);
    send.fRead = TRUE;
    send.oid = first;
    armed([&] {
      if (handler->Setup(&send) != S_OK) return;
      LPBYTE data = nullptr;
      DWORD size = 0;
      for (int i = 0; i < 4 && handler->GetPacket(&data, &size, 8192) == S_OK; ++i) {
      }
      handler->Reset(&send);
    });
    REPLSETUP receive = {};
    receive.cbStruct = sizeof(receive);
    receive.oid = kept;
    std::string packet = std::string("\x80\0\0\0", 4) + std::string("k\0e\0p\0t\0.\0p\0w\0i\0\0\0", 18) + "new content";
    armed([&] {
      if (handler->Setup(&receive) != S_OK) return;
      handler->SetPacket(reinterpret_cast<LPBYTE>(packet.data()), static_cast<DWORD>(packet.size()));
      handler->Reset(&receive);
    });
    OBJNOTIFY notify = {};
    notify.cbStruct = sizeof(notify);
    wcscpy(notify.szObjType, TEXT("Ink"));
    notify.uFlags = ONF_FILE | ONF_CHANGED;
    notify.oidObject = kept;
    armed([&] { ObjectNotify(&notify); });
    REPLSETUP gone = {};
    gone.cbStruct = sizeof(gone);
    gone.oid = 0x8123;
    armed([&] { handler->DeleteObj(&gone); });
  }
  IReplObjHandler* none = nullptr;
  armed([&] { InitObjType(nullptr, &none, 0); });
  if (handler) handler->Release();
}

class NoThrow : public synctest::ProviderTest {};

TEST_F(NoThrow, EveryAllocationFailingInTurnThrowsNothingOutAndLosesNothing) {
  synctest::Settings s;
  s.Enum = 1;  // the walk's trace too
  synctest::WriteSettings(s);
  MakeNote(TEXT("Notes\\kept.pwi"), "old content");
  MakeNote(TEXT("Notes\\other.pwi"), "other");
  MakeNote(TEXT("Work\\deep.pwi"), "deep");

  // Each provider call of the session runs armed; an exception that leaves one is a failure.
  auto armed = [](const std::function<void()>& call) {
    ARMED_LEAKS_IGNORED_BEGIN();
    t_armed = true;
    bool escaped = false;
    try {
      call();
    } catch (...) {
      escaped = true;
    }
    t_armed = false;
    ARMED_LEAKS_IGNORED_END();
    if (escaped) ADD_FAILURE() << "an exception left the provider";
  };
  // How many allocations a session makes on this thread.
  t_count = 0;
  t_left = -1;
  Session(armed);
  const long total = t_count;
  ASSERT_GT(total, 0);
  MakeNote(TEXT("Notes\\kept.pwi"), "old content");

  for (long n = 0; n < total; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    t_left = n;
    Session(armed);
    const bool fired = t_left < 0;
    t_left = -1;
    std::string kept = Content(DocPath(TEXT("Notes\\kept.pwi")));
    EXPECT_TRUE(kept == "old content" || kept == "new content")
        << kept << " " << ::testing::PrintToString(synctest::DeviceListing(synctest::HostPath(TEXT("\\My Documents"))));
    EXPECT_EQ(Content(DocPath(TEXT("Notes\\other.pwi"))), "other");
    EXPECT_EQ(Content(DocPath(TEXT("Work\\deep.pwi"))), "deep");
    if (HasFailure() || !fired) break;
    MakeNote(TEXT("Notes\\kept.pwi"), "old content");
  }
}

}  // namespace
