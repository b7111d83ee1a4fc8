// Registration, as the installer calls it: the installed library (\Windows\Pellora.dll) is loaded
// and its exports called, so that it finds itself and its own resources by name.
//
// Sections: helpers, the ink template, registering, the task, failing, unregistering.
#include <filesystem>
#include <map>

#include "../../platform/pimstore/taskstore.h"
#include "cemapi.h"
#include "faultloop.h"
#include "fixture.h"
#include "pimstore.h"
#include "pwi.h"
#include "resources/resource.h"
#include "wcs16.h"

namespace {

// ---- helpers ----

using Export = HRESULT (*)();

// Puts the built library where the installer would, loads it by its bare name and looks up both
// exports. The tests call registration through these pointers, so the code that runs is the
// installed copy, with its own path and resources.
class RegisterTest : public qtest::DeviceTest {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    // The copy comes before the load, because the loader has to find the library in the device's
    // Windows folder and registration later writes that path to the registry.
    std::string target = device.Host("\\Windows\\Pellora.dll");
    fs::create_directories(fs::path(target).parent_path());
    fs::copy_file(PELLORA_LIBRARY, target, fs::copy_options::overwrite_existing);
    module = LoadLibraryW(TEXT("Pellora.dll"));
    ASSERT_NE(module, nullptr) << GetLastError();
    // Casting by way of a plain pointer avoids the warning that compilers give for a direct cast
    // between unlike function types.
    reg = reinterpret_cast<Export>(reinterpret_cast<void*>(GetProcAddressW(module, TEXT("DllRegisterServer"))));
    unreg = reinterpret_cast<Export>(reinterpret_cast<void*>(GetProcAddressW(module, TEXT("DllUnregisterServer"))));
    ASSERT_NE(reg, nullptr);
    ASSERT_NE(unreg, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when an assertion stopped SetUp early, so the module may still be null.
    if (module) FreeLibrary(module);
  }

  HMODULE module = nullptr;
  Export reg = nullptr;
  Export unreg = nullptr;
};

bool KeyExists() {
  HKEY key = nullptr;
  // Any failure to open counts as absent, running out of key handles included. The answer is
  // therefore meaningful only while handles are available.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, PELLORA_KEY, 0, 0, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// A value's bytes exactly as stored, with its type.
std::string ValueBytes(const WCHAR* name, DWORD* type = nullptr) {
  // A missing key and a missing value give different marker texts, so a comparison that fails
  // shows which of the two it was. A value of more than 1024 bytes does not fit the buffer and
  // reads as missing. When the key cannot be opened, the caller's type is left as it was.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, PELLORA_KEY, 0, 0, &key) != ERROR_SUCCESS) return "<no key>";
  BYTE data[1024];
  DWORD size = sizeof data;
  DWORD t = 0;
  LONG rc = RegQueryValueExW(key, name, nullptr, &t, data, &size);
  RegCloseKey(key);
  if (type) *type = t;
  return rc == ERROR_SUCCESS ? std::string(reinterpret_cast<char*>(data), size) : "<no value>";
}

// The text's bytes without a terminator, so "Notes" gives 10 bytes. Comparing them with ValueBytes
// also catches a stored terminating zero, which would make the value two bytes longer.
std::string Utf16Le(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

std::vector<pimstore::TaskRecord> Tasks() {
  std::vector<pimstore::TaskRecord> tasks;
  // A listing that fails is recorded as a test failure here, so an empty result is not mistaken
  // for a store without tasks.
  EXPECT_TRUE(pimstore::ListTasks(&tasks));
  return tasks;
}

// Subjects of the messages in one folder of the ActiveSync store.
std::vector<std::u16string> Subjects(ULONG folderTag) {
  // Each object is opened inside the test of the one before it and released on the way out, so a
  // failure at any depth gives back just what was obtained. A store or folder that cannot be
  // opened yields an empty list; only a failed MAPI start yields the marker text.
  std::vector<std::u16string> out;
  if (FAILED(MAPIInitialize(nullptr))) return {TEXT("<no MAPI>")};
  IMAPISession* session = nullptr;
  if (SUCCEEDED(MAPILogonEx(0, nullptr, nullptr, 0, &session)) && session) {
    if (IMsgStore* store = FindActiveSyncStore(session)) {
      if (IMAPIFolder* folder = OpenStoreFolder(store, folderTag)) {
        IMAPITable* table = nullptr;
        if (SUCCEEDED(folder->GetContentsTable(0, &table)) && table) {
          SizedSPropTagArray(1, columns) = {1, {PR_SUBJECT_W}};
          table->SetColumns(reinterpret_cast<LPSPropTagArray>(&columns), 0);
          LPSRowSet rows = nullptr;
          // Rows are fetched one at a time until a set comes back empty. That last set is still an
          // allocation, which the call after the loop frees.
          while (SUCCEEDED(table->QueryRows(1, 0, &rows)) && rows && rows->cRows) {
            const SRow& row = rows->aRow[0];
            // A message without a subject comes back with an error tag in this column, so the tag
            // is compared before the string pointer is read. Such a message is missing from the
            // result.
            for (ULONG i = 0; i < row.cValues; ++i)
              if (row.lpProps[i].ulPropTag == PR_SUBJECT_W) out.push_back(row.lpProps[i].Value.lpszW);
            FreeProws(rows);
            // Cleared so that a failing next query cannot leave the freed set behind to be freed
            // again after the loop.
            rows = nullptr;
          }
          if (rows) FreeProws(rows);
          table->Release();
        }
        folder->Release();
      }
      store->Release();
    }
    session->Logoff(0, 0, 0);
    session->Release();
  }
  MAPIUninitialize();
  return out;
}

std::map<std::string, std::string> Listing(const std::string& root) { return synctest::DeviceListing(root); }

std::u16string LoadString16(HMODULE module, UINT id) {
  WCHAR buffer[4096];
  int n = LoadStringW(module, id, buffer, 4096);
  // The returned length excludes the terminator and is 0 for an unknown id, which gives an empty
  // string. Text beyond the 4096-unit buffer would be cut off.
  return std::u16string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string InkTemplate(HMODULE module) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(IDR_INSTALL_INK), MAKEINTRESOURCEW(RT_PWI_INK));
  if (!found) return "";
  HGLOBAL loaded = LoadResource(module, found);
  const char* bytes = static_cast<const char*>(LockResource(loaded));
  // The length comes from the resource, not from a terminator, so zero bytes inside the ink data
  // are kept. The locked bytes belong to the module, hence the copy and the absence of any free.
  return bytes ? std::string(bytes, SizeofResource(module, found)) : "";
}

// ---- the ink template ----

TEST_F(RegisterTest, StringsAndInkTemplateCarryTheInstructions) {
  EXPECT_EQ(LoadString16(module, 102), TEXT("How to Enable Desktop Pellora"));
  EXPECT_EQ(LoadString16(module, 103), TEXT("Pellora Installation Failed"));
  EXPECT_EQ(LoadString16(module, 105),
            TEXT("Pellora installation has failed. The install was unable to register Pellora as an ActiveSync ")
            TEXT("service provider."));
  std::u16string body = LoadString16(module, 104);
  const std::u16string head =
      TEXT("Congratulations,\r\n\r\nQuillet Mobile has been successfully installed and the Pellora component has ")
      TEXT("been enabled on the device. You may need to enable Pellora synchronization for your Personal Computer. ")
      TEXT("Follow these steps to enable Pellora synchronization.\r\n\r\n1. Open ActiveSync; double click the Task ")
      TEXT("Bar Icon.\r\n\r\n2. Open ActiveSync Options; select Tools > Options.\r\n\r\n3. Select Notes; check to ")
      TEXT("enable synchronization.\r\n\r\n\r\nPLEASE NOTE: If the Notes item is not visible, please visit ");
  const std::u16string tail = TEXT(" from your Personal Computer.");
  // The body is the head, an address and the tail. Asserting that it is longer than both ends
  // together keeps the subtraction for the middle part from wrapping around and ensures that the
  // address is not empty.
  ASSERT_GT(body.size(), head.size() + tail.size());
  EXPECT_EQ(body.substr(0, head.size()), head);
  EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
  std::u16string page = body.substr(head.size(), body.size() - head.size() - tail.size());
  EXPECT_EQ(page.rfind(TEXT("https://"), 0), 0u) << qrt::ToUtf8(page);

  // The ink note, read by the provider's own converter, says the same in paragraphs.
  std::string ink = InkTemplate(module);
  ASSERT_FALSE(ink.empty());
  const BYTE* data = reinterpret_cast<const BYTE*>(ink.data());
  // Called without an output buffer, the converter returns the number of units it needs. The
  // second call fills a buffer one unit larger and must return the same number.
  int n = ConvertPwi2Txt(data, static_cast<int>(ink.size()), nullptr);
  ASSERT_GT(n, 0);
  std::vector<WCHAR> out(static_cast<size_t>(n) + 1);
  ASSERT_EQ(ConvertPwi2Txt(data, static_cast<int>(ink.size()), out.data()), n);
  std::u16string text(out.data(), static_cast<size_t>(n));
  std::vector<std::u16string> paragraphs;
  // Splits at CR LF and steps over it, so a text of A, CR LF, B, CR LF gives two paragraphs and
  // stops with the position at the end. Empty paragraphs are kept, and text after the last CR LF
  // fails the assertion.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find(TEXT("\r\n"), at);
    ASSERT_NE(end, std::u16string::npos) << "every paragraph ends with CR LF";
    paragraphs.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  const std::u16string expected[] = {
      TEXT("How to Enable Desktop Pellora"),
      TEXT("Congratulations,"),
      TEXT("Quillet Mobile has been successfully installed and the Pellora component has been enabled on the device. ")
      TEXT("You may need to enable Pellora synchronization for your Personal Computer. Follow these steps to enable ")
      TEXT("Pellora synchronization."),
      TEXT("1. Open ActiveSync; double click the Task Bar Icon."),
      TEXT("2. Open ActiveSync Options; select Tools > Options."),
      TEXT("3. Select Notes; check to enable synchronization."),
      TEXT("Notes item missing?"),
  };
  // The seven fixed paragraphs must be followed by the one with the link, at index 7, and at least
  // one closing line, so nine is the minimum. The assertion also guards the indexing below.
  ASSERT_GE(paragraphs.size(), std::size(expected) + 2);
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(paragraphs[i], expected[i]) << i;
  const std::u16string& link = paragraphs[std::size(expected)];
  // The address cut out of string 104 must appear in the ink note too, so changing it in one
  // resource and not in the other fails here.
  EXPECT_NE(link.find(page), std::u16string::npos);
  EXPECT_NE(link.find(TEXT("Click Here to enable Outlook Notes Sync for Windows Mobile Smartphone; please select run ")
                      TEXT("when prompted.")),
            std::u16string::npos);
  EXPECT_FALSE(paragraphs.back().empty());  // the closing line
}

// ---- registering ----

TEST_F(RegisterTest, RegisteringWritesTheKeyTheFolderAndOneTask) {
  // Starting without the key proves that what is read below was written by this call.
  ASSERT_FALSE(KeyExists());
  EXPECT_EQ(reg(), S_OK);
  DWORD type = 0;
  EXPECT_EQ(ValueBytes(TEXT("Store"), &type), Utf16Le(TEXT("\\Windows\\Pellora.dll")));  // no terminating 0
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(ValueBytes(TEXT("Display"), &type), Utf16Le(TEXT("Notes")));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  DWORD attributes = GetFileAttributesW(TEXT("\\My Documents\\Notes"));
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
  auto tasks = Tasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].subject.value_or(TEXT("")), TEXT("How to Enable Desktop Pellora"));
  EXPECT_TRUE(Subjects(0x81060102).empty());

  // Again: the values are written over (a stale one included) and another task is added.
  HKEY key = nullptr;
  // The key already exists, so this opens it. The stale path is 18 units, 36 bytes, and shorter
  // than the real one at 40 bytes, so the second registration must replace the length as well as
  // the content.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, PELLORA_KEY, 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
  RegSetValueExW(key, TEXT("Store"), 0, REG_SZ, reinterpret_cast<const BYTE*>(TEXT("\\elsewhere\\old.dll")), 36);
  RegCloseKey(key);
  EXPECT_EQ(reg(), S_OK);
  EXPECT_EQ(ValueBytes(TEXT("Store")), Utf16Le(TEXT("\\Windows\\Pellora.dll")));
  EXPECT_EQ(Tasks().size(), 2u);
}

TEST_F(RegisterTest, OnAPocketPCBothExportsDoNothing) {
  ASSERT_TRUE(qrt::UseDevice(device.root(), "pocketpc"));
  // The listing is taken after the switch of device, so that whatever the switch writes is not
  // held against the export. An equal listing afterwards means that not even the Notes folder was
  // made. The library was loaded before the switch, so the exports have to look at the device when
  // they are called.
  auto before = Listing(device.root());
  EXPECT_EQ(reg(), S_OK);
  EXPECT_FALSE(KeyExists());
  EXPECT_TRUE(Tasks().empty());
  EXPECT_EQ(Listing(device.root()), before);
  // Unregistering leaves a key it finds alone, too.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, PELLORA_KEY, 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(unreg(), S_OK);
  EXPECT_TRUE(KeyExists());
}

// ---- the task ----

DATE At(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  // Zeroing the structure leaves the day of the week and the milliseconds at 0. A DATE counts days
  // with the time as a fraction, so 30 seconds are 30 / 86400.
  SYSTEMTIME t{};
  t.wYear = year;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = hour;
  t.wMinute = minute;
  t.wSecond = second;
  DATE d = 0;
  EXPECT_TRUE(SystemTimeToVariantTime(&t, &d));
  return d;
}

TEST_F(RegisterTest, TaskIsDueAboutHalfAMinuteAheadWithItsReminder) {
  // The third number of each time is the day of the week, left at 0. At 10:59:10 the task is due
  // 30 seconds later, still within the minute. At 10:59:45 those 30 seconds would pass into the
  // next minute, and a full 60 are expected instead. The last row takes the same step across
  // midnight and the end of the year.
  struct Row {
    SYSTEMTIME now;
    DATE expected;
  } rows[] = {
      {{2026, 3, 0, 14, 10, 59, 45, 0}, At(2026, 3, 14, 11, 0, 45)},
      {{2026, 3, 0, 14, 10, 59, 10, 0}, At(2026, 3, 14, 10, 59, 40)},
      {{2026, 12, 0, 31, 23, 59, 50, 0}, At(2027, 1, 1, 0, 0, 50)},
  };
  // The clock runs on between setting it and the call: a few seconds are allowed, never the other rule.
  const DATE slack = 4.0 / 86400.0;
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(SetLocalTime(&rows[i].now));
    ASSERT_EQ(reg(), S_OK);
    auto tasks = Tasks();
    // The rows share one device, so tasks pile up: one after the first pass, two after the second.
    // The newest is taken from the end of the list.
    ASSERT_EQ(tasks.size(), i + 1);
    long oid = tasks.back().oid;

    // Read back through the object model, as any program on the device would.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    IPOutlookApp* app = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp,
                               reinterpret_cast<LPVOID*>(&app)),
              S_OK);
    ASSERT_EQ(app->Logon(0), S_OK);
    IDispatch* item = nullptr;
    ASSERT_EQ(app->GetItemFromOid(oid, &item), S_OK);
    ITask* task = nullptr;
    ASSERT_EQ(item->QueryInterface(IID_ITask, reinterpret_cast<void**>(&task)), S_OK);
    DATE start = 0, due = 0, reminder = 0;
    // The starting values differ from the expected ones: -1 where 0 is expected, 0 where something
    // else is. Several getters below are called without a look at their result, and one that wrote
    // nothing would then show up in the comparisons.
    long importance = 0, options = 0, sensitivity = -1;
    VARIANT_BOOL complete = -1, reminderSet = 0;
    BSTR subject = nullptr, sound = nullptr;
    CEBLOB ink{};
    EXPECT_EQ(task->get_StartDate(&start), S_OK);
    EXPECT_EQ(task->get_DueDate(&due), S_OK);
    EXPECT_EQ(task->get_ReminderTime(&reminder), S_OK);
    for (DATE d : {start, due, reminder}) {
      // The small allowance absorbs rounding in the fraction of a day; 1e-9 of a day is under a
      // tenth of a millisecond.
      EXPECT_GE(d, rows[i].expected - 1e-9);
      EXPECT_LE(d, rows[i].expected + slack);
    }
    // The three times must be exactly equal, with no slack, so working them out from separate
    // readings of the clock could fail here.
    EXPECT_EQ(start, due);
    EXPECT_EQ(due, reminder);
    task->get_Importance(&importance);
    task->get_ReminderOptions(&options);
    task->get_Sensitivity(&sensitivity);
    task->get_Complete(&complete);
    task->get_ReminderSet(&reminderSet);
    task->get_Subject(&subject);
    task->get_ReminderSoundFile(&sound);
    EXPECT_EQ(importance, 2);
    EXPECT_EQ(options, 14);
    EXPECT_EQ(sensitivity, 0);
    EXPECT_EQ(complete, VARIANT_FALSE);
    // Compared with false because a true VARIANT_BOOL is -1, not 1.
    EXPECT_NE(reminderSet, VARIANT_FALSE);
    EXPECT_EQ(std::u16string(subject ? subject : TEXT("")), TEXT("How to Enable Desktop Pellora"));
    EXPECT_EQ(std::u16string(sound ? sound : TEXT("")), TEXT("reminder.wav"));
    ASSERT_EQ(task->get_BodyInk(&ink), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ink.lpb), ink.dwCount), InkTemplate(module));
    // The ink buffer comes from the local heap and the strings below from the BSTR allocator, so
    // each needs its own free function.
    if (ink.lpb) LocalFree(ink.lpb);
    SysFreeString(subject);
    SysFreeString(sound);
    // The task and the item are two references to one object, and both are released before the
    // application logs off. COM is closed last, when no interface is held any more.
    task->Release();
    item->Release();
    app->Logoff();
    app->Release();
    CoUninitialize();
  }
}

// ---- failing ----

TEST_F(RegisterTest, KeyThatCannotBeCreatedPostsTheFailureMessageAndNoTask) {
  // The registry hands out a bounded number of open keys: with all of them taken, no key can be
  // created. They are given back before anything is checked.
  HKEY base = nullptr;
  // Makes sure that the Software key exists. Otherwise the first open in the loop would fail for
  // that reason and the loop would end with handles still to be had.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, TEXT("Software"), 0, nullptr, 0, 0, nullptr, &base, nullptr),
            ERROR_SUCCESS);
  std::vector<HKEY> held{base};
  for (;;) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("Software"), 0, 0, &k) != ERROR_SUCCESS) break;
    held.push_back(k);
    // A bound on the loop, in case the registry never runs out of handles.
    ASSERT_LT(held.size(), 1000000u);
  }
  HRESULT hr = reg();
  // The checks below open keys and stores of their own, so the handles must be free again by then.
  for (HKEY k : held) RegCloseKey(k);

  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(ValueBytes(TEXT("Store")), "<no value>");
  EXPECT_TRUE(Tasks().empty());
  EXPECT_EQ(Subjects(0x81060102), (std::vector<std::u16string>{TEXT("Pellora Installation Failed")}));
  EXPECT_TRUE(Subjects(0x81040102).empty());  // moved, not copied
}

// Each registry write of a registration fails in turn, on a fresh device and over an earlier
// registration: the key then holds all of the old values or all of the new, a failure is reported
// and posted to the user with no task, and a success leaves one more task.
TEST_F(RegisterTest, FailingRegistryWriteLeavesTheOldRegistration) {
  const std::string path = Utf16Le(TEXT("\\Windows\\Pellora.dll"));
  const std::string old = Utf16Le(TEXT("\\elsewhere\\old.dll"));
  for (bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "over an earlier registration" : "fresh");
    HRESULT hr = S_OK;
    // Taken anew before each run, because tasks and messages from earlier runs stay on the device.
    // The check compares against these counts and not against fixed numbers.
    size_t tasks = 0, notices = 0;
    qtest::RunFaultLoop(
        {.kind = qrt::Fault::Registry,
         .error = ERROR_DISK_FULL,
         .prepare =
             [&] {
               // The result is ignored, since the key may not exist yet. Deleting it gives each
               // run the same starting point whatever the one before left.
               RegDeleteKeyW(HKEY_LOCAL_MACHINE, PELLORA_KEY);
               if (earlier) {
                 HKEY key = nullptr;
                 // An assertion inside a lambda leaves just the lambda; the test itself goes on.
                 ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, PELLORA_KEY, 0, nullptr, 0, 0, nullptr, &key, nullptr),
                           ERROR_SUCCESS);
                 RegSetValueExW(key, TEXT("Store"), 0, REG_SZ, reinterpret_cast<const BYTE*>(old.data()),
                                static_cast<DWORD>(old.size()));
                 RegSetValueExW(key, TEXT("Display"), 0, REG_SZ, reinterpret_cast<const BYTE*>(TEXT("Notes")), 10);
                 RegCloseKey(key);
               }
               tasks = Tasks().size();
               notices = Subjects(0x81060102).size();
             },
         .operation = [&] { hr = reg(); },
         .check =
             [&](const qtest::FaultRun& run) {
               // Store alone tells old from new, because Display is the same text in both. If it
               // holds the new path, Display must be in place too, so a half-written pair fails.
               bool isNew = ValueBytes(TEXT("Store")) == path;
               if (isNew) {
                 EXPECT_EQ(ValueBytes(TEXT("Display")), Utf16Le(TEXT("Notes")));
               } else if (earlier) {
                 EXPECT_EQ(ValueBytes(TEXT("Store")), old);
                 EXPECT_EQ(ValueBytes(TEXT("Display")), Utf16Le(TEXT("Notes")));
               } else {
                 EXPECT_FALSE(KeyExists()) << "a half-made key stayed";
               }
               // A failure is reported even when the value that failed already held what it was to be.
               EXPECT_TRUE(hr == S_OK || hr == E_FAIL) << hr;
               // Success requires the new values, but the new values do not require success. If
               // the write of Display fails over an earlier registration, Store may be new and
               // Display right already, and the call still reports E_FAIL.
               if (hr == S_OK) {
                 EXPECT_TRUE(isNew);
               }
               // Each run adds exactly one thing: a task when it succeeds, or a message when it
               // fails.
               EXPECT_EQ(Tasks().size(), tasks + (hr == S_OK ? 1 : 0));
               EXPECT_EQ(Subjects(0x81060102).size(), notices + (hr == S_OK ? 0 : 1));
               // Ties the result to the injected fault in both directions: a failed write must not
               // be swallowed, and a run in which no write failed must succeed.
               EXPECT_EQ(hr == S_OK, !run.faulted);
             }});
  }
}

// ---- unregistering ----

TEST_F(RegisterTest, UnregisteringRemovesTheKeyOnce) {
  ASSERT_EQ(reg(), S_OK);
  ASSERT_TRUE(KeyExists());
  EXPECT_EQ(unreg(), S_OK);
  EXPECT_FALSE(KeyExists());
  // The key is gone by now, and removing what is not there is reported as a failure.
  EXPECT_EQ(unreg(), E_FAIL);
  EXPECT_EQ(Tasks().size(), 1u);  // the user's reminder stays
}

}  // namespace
