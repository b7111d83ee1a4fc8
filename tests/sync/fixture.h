// The provider's test fixture, shared by every test of tests/sync.
//
// The provider keeps its state for the whole process (settings, table mapping, monitor thread, queued
// removals), so each test writes all nine settings to the registry before InitObjType and the fixture
// ends each test the way the host ends a session: InitObjType(nullptr, ...) (monitor joined, table
// closed) and the handler's Release, before the temporary device goes.
//
// Sections: settings, the fixture, notes and files, the trace, child processes.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pellora.h"
#include "qtest.h"

namespace synctest {

// ---- Settings: every value written, none left to the previous test. ----
struct Settings {
  DWORD Full = 0, Enum = 0, Oids = 1, ToNotes = 1, TxtSync = 0, WavSync = 1, PwiSync = 1, Pwi2Txt = 0,
        Templates = 0;
};
// Writes the nine DWORD values under HKEY_LOCAL_MACHINE\<PELLORA_KEY>.
void WriteSettings(const Settings& s);
// Removes the provider's key (for the cases that start without it).
void DeleteSettingsKey();

// ---- The fixture. ----
class ProviderTest : public qtest::DeviceTest {
 protected:
  void SetUp() override;     // writes Settings{} and empties the queued removals
  void TearDown() override;  // Shutdown()

  // Writes the settings, then InitObjType("Ink", &handler, partnerBit); the handler is kept in
  // `handler` and released by Shutdown.
  BOOL Init(const Settings& s = Settings{}, UINT partnerBit = 1);
  // InitObjType(nullptr, &h, 0) and the handler's Release; safe to call twice.
  void Shutdown();

  IReplObjHandler* handler = nullptr;
};

// ---- Notes and files (device paths relative to \My Documents, e.g. u"Notes\\a.pwi"). ----
// The device path of a name under My Documents.
std::u16string DocPath(const std::u16string& relative);
// Host path of a device path.
std::string HostPath(const std::u16string& devicePath);
// Creates the file (and its folders) with the bytes given through the platform, so the archive
// attribute is set as any new content sets it; archive = false clears it afterwards. Returns the
// device path.
std::u16string MakeNote(const std::u16string& relative, const std::string& bytes = "note",
                        bool archive = true);
// Removes a file through the platform.
bool RemoveNote(const std::u16string& relative);
DWORD Attributes(const std::u16string& devicePath);

// ---- The trace: the lines of \.device\debug.log written since the last ClearLog. ----
void ClearLog();
// One entry per message, each with its "\r\n" ending as written.
std::vector<std::u16string> LogLines();
// Count of lines equal to `line`.
int LogCount(const std::u16string& line);
// Lines that begin with `prefix`.
std::vector<std::u16string> LogLinesStartingWith(const std::u16string& prefix);

// ---- Child processes: runs body in a forked child and returns its exit status (0 = passed). A
// child's failed expectation makes it exit with 1. For the cases that need the DLL's first-call state.
int RunInChild(const std::function<void()>& body);

// Polls cond for up to `seconds`, returning whether it became true (for the monitor thread, whose
// timing is the kernel's; never used to assert durations).
bool WaitFor(const std::function<bool()>& cond, int seconds = 20);

// Every folder and file below a device folder outside its own state (\.device), with the files' bytes:
// compared before and after, it shows that nothing was written anywhere.
std::map<std::string, std::string> DeviceListing(const std::string& root);

}  // namespace synctest
