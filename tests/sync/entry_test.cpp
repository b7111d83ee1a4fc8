// The provider's frame: settings, InitObjType, ReportStatus, the trace.
#include <dlfcn.h>
#include <string.h>

#include "fixture.h"

namespace {

using synctest::LogCount;
using synctest::LogLines;
using synctest::Settings;

class Entry : public synctest::ProviderTest {};

// A separate void function, as ASSERT requires; a failure here returns only to the caller, which
// carries on with the test marked as failed.
void SetValue(HKEY key, const WCHAR* name, DWORD type, const void* data, DWORD size) {
  ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
}

// The order here must match the columns of the expected lists in the test below.
std::vector<BOOL> Flags(const ProviderSettingsRecord& s) {
  return {s.Full, s.Enum, s.Oids, s.ToNotes, s.TxtSync, s.WavSync, s.PwiSync, s.Pwi2Txt, s.Templates};
}

// Each row replaces the key with the values it names; absent values keep what the row before left.
TEST_F(Entry, SettingsKeepTheirLastValuesWhereTheRegistryIsSilent) {
  struct Value {
    const char16_t* name;
    DWORD type;
    std::string bytes;
  };
  // The raw four bytes of a DWORD. The value 0x100 used in one row has a zero low byte, so reading
  // only that byte would take it for off.
  auto dw = [](DWORD v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  // The rows depend on their order, since the settings live in one global record that nothing
  // resets between them. Row two stores only TxtSync = 0, so its list is row one's with the fifth
  // flag cleared. Full = 1 then raises Enum and Oids over their stored zeros, and both remain 1
  // when Full goes off. The 12-byte Templates value does not fit a DWORD, so that flag keeps its
  // 1. Inserting or moving a row changes what the later ones expect.
  struct Row {
    const char* name;
    bool key;
    std::vector<Value> values;
    BOOL result;
    // Full Enum Oids ToNotes TxtSync WavSync PwiSync Pwi2Txt Templates
    std::vector<BOOL> after;
  } rows[] = {
      {"all nine",
       true,
       {{u"Full", REG_DWORD, dw(0)},
        {u"Enum", REG_DWORD, dw(1)},
        {u"Oids", REG_DWORD, dw(0)},
        {u"ToNotes", REG_DWORD, dw(0)},
        {u"TxtSync", REG_DWORD, dw(1)},
        {u"WavSync", REG_DWORD, dw(0)},
        {u"PwiSync", REG_DWORD, dw(0)},
        {u"Pwi2Txt", REG_DWORD, dw(1)},
        {u"Templates", REG_DWORD, dw(1)}},
       TRUE,
       {0, 1, 0, 0, 1, 0, 0, 1, 1}},
      {"one value", true, {{u"TxtSync", REG_DWORD, dw(0)}}, TRUE, {0, 1, 0, 0, 0, 0, 0, 1, 1}},
      {"Full forces Enum and Oids",
       true,
       {{u"Full", REG_DWORD, dw(1)}, {u"Enum", REG_DWORD, dw(0)}, {u"Oids", REG_DWORD, dw(0)}},
       TRUE,
       {1, 1, 1, 0, 0, 0, 0, 1, 1}},
      {"Full off alone: the forced values stay", true, {{u"Full", REG_DWORD, dw(0)}}, TRUE, {0, 1, 1, 0, 0, 0, 0, 1, 1}},
      {"any non-zero is on", true, {{u"WavSync", REG_DWORD, dw(7)}, {u"Enum", REG_DWORD, dw(0)}}, TRUE,
       {0, 0, 1, 0, 0, 1, 0, 1, 1}},
      {"type not looked at", true, {{u"PwiSync", REG_BINARY, dw(0x100)}, {u"Pwi2Txt", REG_BINARY, dw(0)}}, TRUE,
       {0, 0, 1, 0, 0, 1, 1, 0, 1}},
      {"a value too long to read leaves the setting", true, {{u"Templates", REG_SZ, std::string(12, 'a')}}, TRUE,
       {0, 0, 1, 0, 0, 1, 1, 0, 1}},
      {"no key", false, {}, FALSE, {0, 0, 1, 0, 0, 1, 1, 0, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Without this, values stored by the row before would still be in the registry, and a silent
    // value would never be tested.
    synctest::DeleteSettingsKey();
    if (row.key) {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, PELLORA_KEY, 0, nullptr, 0, 0, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      for (const Value& v : row.values)
        SetValue(key, reinterpret_cast<const WCHAR*>(v.name), v.type, v.bytes.data(), static_cast<DWORD>(v.bytes.size()));
      RegCloseKey(key);
    }
    // FALSE reports a missing key only; a value that cannot be read still gives TRUE.
    EXPECT_EQ(ReadProviderSettings(), row.result);
    EXPECT_EQ(Flags(ProviderSettings), row.after);
  }
}

TEST_F(Entry, FullTurnsTheIdentifierTraceOnEvenWithOidsOff) {
  Settings s;
  s.Full = 1;
  s.Oids = 0;
  s.Enum = 0;
  // The first message's gate is the setting the session before left: make it this one.
  synctest::WriteSettings(s);
  ReadProviderSettings();
  ASSERT_TRUE(Init(s));
  EXPECT_TRUE(ProviderSettings.Oids);
  EXPECT_TRUE(ProviderSettings.Enum);
  std::vector<std::u16string> lines = LogLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), u"Pellora:: Entering InitObjType.\r\n");
  // This message is absent when Oids is off, as the quiet test shows, so finding it here proves
  // that the forced value is the one in effect.
  EXPECT_EQ(LogCount(u"Pellora:: OidListInit. [\\Application Data\\Tarsil\\Pellora.vol]\r\n"), 1);
  EXPECT_EQ(lines.back(), u"Pellora:: Initialized.\r\n");
  ASSERT_NE(handler, nullptr);

  synctest::ClearLog();
  // Starts as the live handler, so the null seen afterwards must have been stored by the ending
  // call, which is the one with a null type.
  IReplObjHandler* out = handler;
  EXPECT_TRUE(InitObjType(nullptr, &out, 0));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(LogLines().back(), u"Pellora:: Uninitialized.\r\n");
  EXPECT_TRUE(InitObjType(nullptr, nullptr, 0)) << "ending twice, without an out-pointer, is harmless";
}

TEST_F(Entry, QuietTraceWritesOnlyTheAlwaysMessages) {
  Settings s;
  s.Oids = 0;
  synctest::WriteSettings(s);
  // Applies the quiet settings before the session starts, because the entry message is decided by
  // the settings already in memory, not by those InitObjType reads.
  ReadProviderSettings();
  ASSERT_TRUE(Init(s));
  EXPECT_EQ(LogLines(), (std::vector<std::u16string>{u"Pellora:: Initialized.\r\n"}));
}

// The type name is compared exactly: another case or a trailing blank is refused. The last row has
// the right name but nowhere to put the handler. Each refusal leaves exactly one line in the
// trace, even with Full off.
TEST_F(Entry, InitObjTypeRefusals) {
  struct Row {
    const char16_t* type;
    bool out;
  } rows[] = {{u"ink", true}, {u"Ink ", true}, {u"Ink", false}};
  ProviderSettings.Full = FALSE;  // the entry message's gate is the setting already in effect
  for (const Row& row : rows) {
    SCOPED_TRACE(qrt::ToUtf8(row.type));
    synctest::ClearLog();
    // A marker that is compared but never dereferenced; it shows that a refusal leaves the
    // caller's pointer alone.
    IReplObjHandler* h = reinterpret_cast<IReplObjHandler*>(0x1234);
    // A writable copy, because InitObjType takes a non-const string.
    std::u16string type = row.type;
    EXPECT_FALSE(InitObjType(type.data(), row.out ? &h : nullptr, 1));
    if (row.out) {
      EXPECT_EQ(h, reinterpret_cast<IReplObjHandler*>(0x1234)) << "nothing is handed out";
    }
    EXPECT_EQ(LogLines(),
              (std::vector<std::u16string>{u"Pellora:: ERROR:: InitObjType failure for " + type + u".\r\n"}));
  }
}

// Codes 1 and 2 are traced even with Full off, while an unknown code is traced only with Full on
// and still returns TRUE. The code is printed as a signed number, so 0xFFFFFFFF appears as -1.
TEST_F(Entry, ReportStatusCodes) {
  struct Row {
    UINT code;
    BOOL full;
    std::vector<std::u16string> log;
  } rows[] = {
      {1, FALSE, {u"Pellora:: Syncronization Starting\r\n"}},
      {2, FALSE, {u"Pellora:: Syncronization Ending\r\n"}},
      {7, FALSE, {}},
      {7, TRUE, {u"Pellora:: Unknown Sync Event (7)\r\n"}},
      {0xFFFFFFFF, TRUE, {u"Pellora:: Unknown Sync Event (-1)\r\n"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    // Set directly in the global record, so no registry key or session is needed.
    ProviderSettings.Full = row.full;
    synctest::ClearLog();
    EXPECT_TRUE(ReportStatus(const_cast<LPWSTR>(TEXT("Ink")), row.code, 0));
    EXPECT_EQ(LogLines(), row.log);
  }
}

TEST_F(Entry, LongTraceLinesAreCutTo1023Characters) {
  // The prefix takes 10 characters, so 1013 of the 2000 z's remain and the call still succeeds.
  std::u16string text(2000, u'z');
  EXPECT_TRUE(WriteLog(TEXT("Pellora:: %s"), text.c_str()));
  std::vector<std::u16string> lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 1023u);
  EXPECT_EQ(lines[0], (u"Pellora:: " + text).substr(0, 1023));
  synctest::ClearLog();
  // Covers the conversions the trace uses: a signed number, hexadecimal filled to eight digits,
  // and a 16-bit string.
  EXPECT_TRUE(WriteLog(TEXT("[%d|%08X|%s]\r\n"), -5, 0xBEEFu, TEXT("x")));
  EXPECT_EQ(LogLines(), (std::vector<std::u16string>{u"[-5|0000BEEF|x]\r\n"}));
}

TEST_F(Entry, FoldersOfTheDevice) {
  EXPECT_EQ(std::u16string(GetMyDocumentsPath()), u"\\My Documents");
  EXPECT_EQ(std::u16string(GetTemplatesPath()), u"\\My Documents\\Templates");
  // Reasons 1 and 0 are process attach and detach; both must report success, or loading the
  // library could be refused.
  EXPECT_TRUE(DllMain(nullptr, 1, nullptr));
  EXPECT_TRUE(DllMain(nullptr, 0, nullptr));
}

// The first session of a process, in a fresh copy of the installed library: without the key, the
// defaults of a new process hold (identifier trace on, full trace off, .pwi and .wav notes, no .txt).
TEST_F(Entry, FirstSessionWithoutTheKeyUsesTheDefaults) {
  synctest::DeleteSettingsKey();
  synctest::MakeNote(u"a.pwi");
  synctest::MakeNote(u"b.txt");
  synctest::MakeNote(u"c.wav");
  // Left out of the count below because Templates is off by default, just as b.txt is left out by
  // TxtSync.
  synctest::MakeNote(u"Templates\\d.pwi");
  // A new process is needed because the settings outlive a session: in this one, earlier reads may
  // already have changed them.
  int status = synctest::RunInChild([] {
    void* lib = dlopen(PELLORA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // The entry points are looked up in the loaded library, so the calls go to it and not to the
    // functions linked into this test.
    auto init = reinterpret_cast<PINITOBJTYPE>(dlsym(lib, "InitObjType"));
    auto find = reinterpret_cast<PFINDOBJECTS>(dlsym(lib, "FindObjects"));
    ASSERT_TRUE(init && find);
    IReplObjHandler* h = nullptr;
    ASSERT_TRUE(init(const_cast<LPWSTR>(TEXT("Ink")), &h, 1));
    ASSERT_NE(h, nullptr);
    FINDOBJINFO info = {};
    wcscpy(info.szObjType, TEXT("Ink"));
    EXPECT_EQ(find(&info), S_OK);
    // The sum is checked because only the number of notes found matters here, not whether they
    // count as changed.
    EXPECT_EQ(info.cChg + info.cUnChg, 2u) << "a.pwi and c.wav";
    // The second call ends the enumeration of the volume, and has to come before the session
    // itself is ended.
    info.uFlags = FO_DONE_ONE_VOL;
    find(&info);
    init(nullptr, &h, 0);
    EXPECT_EQ(h, nullptr);
  });
  EXPECT_EQ(status, 0);
  std::vector<std::u16string> lines = LogLines();
  // The child's trace is read from the parent. The two messages expected once and the two expected
  // not at all show which trace settings a new process starts with.
  EXPECT_EQ(LogCount(u"Pellora:: OidListInit. [\\Application Data\\Tarsil\\Pellora.vol]\r\n"), 1) << "Oids on";
  EXPECT_EQ(LogCount(u"Pellora:: Initialized.\r\n"), 1);
  EXPECT_EQ(LogCount(u"Pellora:: Entering InitObjType.\r\n"), 0) << "Full off";
  EXPECT_EQ(LogCount(u"Pellora:: GetFolderObjectInfo Enter.\r\n"), 0) << "Enum off";
}

}  // namespace
