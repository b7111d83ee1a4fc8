// The task store through the object model, as the provider's registration drives it, and as the
// device tool reads it back.
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "pimstore.h"
#include "qtest.h"
#include "taskstore.h"

namespace {

// Drives the task store through its COM object model and checks the outcome by reading records
// back with pimstore::ListTasks, so a property must survive the trip into the store and not just
// sit in the object. TaskTest creates a fresh application object for each test but leaves Logon to
// the test bodies, since some of them check what happens without a session. Items come from that
// object as IDispatch and are queried for ITask; their changes reach the store on Save. The two
// TaskStoreFailure tests use a TempDevice of their own instead of the fixture, because they spoil
// the database file itself.
extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);

// Like other helpers here that return a value, it reports failure with EXPECT, since ASSERT needs
// a void function. The result would then be whatever the conversion left in date, which starts at
// 0.
DATE DateOf(WORD y, WORD mo, WORD d, WORD h, WORD mi, WORD s) {
  SYSTEMTIME st = {};
  st.wYear = y;
  st.wMonth = mo;
  st.wDay = d;
  st.wHour = h;
  st.wMinute = mi;
  st.wSecond = s;
  DATE date = 0;
  EXPECT_TRUE(SystemTimeToVariantTime(&st, &date));
  return date;
}

class TaskTest : public qtest::DeviceTest {
 protected:
  // Stops short of Logon, so a test that needs items must log on itself before it calls NewTask.
  void SetUp() override {
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp,
                                     reinterpret_cast<void**>(&app)));
    ASSERT_NE(nullptr, app);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so app may still be null. It
    // has to be released before COM is shut down.
    if (app) app->Release();
    CoUninitialize();
  }
  // Returns a task with one reference that the caller must release, or null when creation failed.
  // The intermediate IDispatch is released here, because QueryInterface added a separate reference
  // for the task.
  ITask* NewTask() {
    IDispatch* item = nullptr;
    EXPECT_EQ(S_OK, app->CreateItem(olTaskItem, &item));
    ITask* task = nullptr;
    if (item) {
      EXPECT_EQ(S_OK, item->QueryInterface(IID_ITask, reinterpret_cast<void**>(&task)));
      item->Release();
    }
    return task;
  }
  // Reads the store directly, without the application object, so it also works when no session is
  // open.
  std::vector<pimstore::TaskRecord> Tasks() {
    std::vector<pimstore::TaskRecord> tasks;
    EXPECT_TRUE(pimstore::ListTasks(&tasks));
    return tasks;
  }
  IPOutlookApp* app = nullptr;
};

// The registration's own sequence, with a plain 16-bit text (not a BSTR) for every text property.
void WriteInstructionTask(ITask* task, DATE date, CEBLOB* ink) {
  EXPECT_EQ(S_OK, task->put_Subject(const_cast<BSTR>(TEXT("How to Enable Desktop Pellora"))));
  EXPECT_EQ(S_OK, task->put_Importance(olImportanceHigh));
  EXPECT_EQ(S_OK, task->put_StartDate(date));
  EXPECT_EQ(S_OK, task->put_DueDate(date));
  EXPECT_EQ(S_OK, task->put_BodyInk(ink));
  EXPECT_EQ(S_OK, task->put_Complete(VARIANT_FALSE));
  // Must succeed even on a task that has no recurrence to clear.
  EXPECT_EQ(S_OK, task->ClearRecurrencePattern());
  EXPECT_EQ(S_OK, task->put_ReminderTime(date));
  EXPECT_EQ(S_OK, task->put_ReminderSet(VARIANT_TRUE));
  // These three flags combine to 14, the number the test below expects in the stored record.
  EXPECT_EQ(S_OK, task->put_ReminderOptions(olDialog | olSound | olVibrate));
  EXPECT_EQ(S_OK, task->put_ReminderSoundFile(const_cast<BSTR>(TEXT("reminder.wav"))));
  EXPECT_EQ(S_OK, task->put_Sensitivity(olNormal));
  EXPECT_EQ(S_OK, task->Save());
}

TEST_F(TaskTest, RegistrationSequenceIsSavedWithEveryProperty) {
  ASSERT_EQ(S_OK, app->Logon(0));
  ITask* task = NewTask();
  ASSERT_NE(nullptr, task);
  // The same value goes into start, due and reminder, and is later compared for exact equality, so
  // the store may not round away the 45 seconds or any of the fraction.
  DATE date = DateOf(2026, 12, 18, 11, 0, 45);
  // The zero bytes in the middle and at the end would be lost if the ink were handled as
  // terminated text; 8 bytes must come back.
  BYTE inkBytes[] = {'P', 'W', 'I', 0, 0, 1, 0xFF, 0};
  CEBLOB ink = {sizeof(inkBytes), inkBytes};
  WriteInstructionTask(task, date, &ink);
  long oid = 0;
  // The identifier is read after Save, once the task has a place in the store, and must match the
  // record's oid.
  EXPECT_EQ(S_OK, task->get_Oid(&oid));
  EXPECT_NE(0, oid);
  task->Release();
  EXPECT_EQ(S_OK, app->Logoff());

  auto tasks = Tasks();
  ASSERT_EQ(1u, tasks.size());
  const pimstore::TaskRecord& t = tasks[0];
  EXPECT_EQ(oid, t.oid);
  // The text fields are optional; the "?" stands in for a missing value, so an absent subject
  // fails the comparison rather than being dereferenced.
  EXPECT_EQ(u"How to Enable Desktop Pellora", t.subject.value_or(u"?"));
  EXPECT_EQ(olImportanceHigh, t.importance);
  EXPECT_EQ(date, t.start);
  EXPECT_EQ(date, t.due);
  EXPECT_EQ(date, t.reminderTime);
  EXPECT_TRUE(t.reminderSet);
  EXPECT_EQ(14, t.reminderOptions);
  EXPECT_EQ(u"reminder.wav", t.soundFile.value_or(u"?"));
  EXPECT_FALSE(t.complete);
  EXPECT_EQ(DATE_NONE, t.dateCompleted);
  EXPECT_EQ(olNormal, t.sensitivity);
  EXPECT_EQ(0, t.recurrence);
  // A body that was not put stays absent, which is distinct from an empty text.
  EXPECT_FALSE(t.body.has_value());
  ASSERT_TRUE(t.ink.has_value());
  EXPECT_EQ(std::vector<BYTE>(inkBytes, inkBytes + sizeof(inkBytes)), *t.ink);

  // The same task comes back through the interface of a new session.
  ASSERT_EQ(S_OK, app->Logon(0));
  IDispatch* item = nullptr;
  ASSERT_EQ(S_OK, app->GetItemFromOid(oid, &item));
  ITask* again = nullptr;
  ASSERT_EQ(S_OK, item->QueryInterface(IID_ITask, reinterpret_cast<void**>(&again)));
  item->Release();
  BSTR subject = nullptr;
  ASSERT_EQ(S_OK, again->get_Subject(&subject));
  EXPECT_EQ(std::u16string(u"How to Enable Desktop Pellora"), std::u16string(subject));
  // SysStringLen reads the length stored ahead of the text, so this checks that the getter returns
  // a real BSTR, although the setter was given a plain literal. The text has 29 characters.
  EXPECT_EQ(29u, SysStringLen(subject));
  SysFreeString(subject);
  // Starts with a bogus count and pointer to show that the getter overwrites both instead of
  // reading them.
  CEBLOB back = {0xDEAD, reinterpret_cast<LPBYTE>(1)};
  ASSERT_EQ(S_OK, again->get_BodyInk(&back));
  ASSERT_EQ(sizeof(inkBytes), back.dwCount);
  EXPECT_EQ(0, memcmp(inkBytes, back.lpb, sizeof(inkBytes)));
  // The getter hands over a buffer that the caller must free with LocalFree.
  LocalFree(back.lpb);
  again->Release();
}

TEST_F(TaskTest, ItemsNeedASession) {
  // A non-null marker makes the null check below meaningful: it passes only if the failing call
  // cleared the output.
  IDispatch* item = reinterpret_cast<IDispatch*>(0x1234);
  EXPECT_EQ(E_UNEXPECTED, app->CreateItem(olTaskItem, &item));
  EXPECT_EQ(nullptr, item);
  EXPECT_EQ(S_FALSE, app->Logoff());  // already logged off

  ASSERT_EQ(S_OK, app->Logon(0));
  EXPECT_EQ(S_FALSE, app->Logon(0));  // already logged on
  // This task is made while the session is open and kept across Logoff, to show that holding the
  // object does not keep the session usable.
  ITask* task = NewTask();
  ASSERT_NE(nullptr, task);
  ASSERT_EQ(S_OK, app->Logoff());
  // An item made in a session cannot be written once the session is over.
  EXPECT_EQ(E_UNEXPECTED, task->Save());
  task->Release();
  item = reinterpret_cast<IDispatch*>(0x1234);
  EXPECT_EQ(E_UNEXPECTED, app->CreateItem(olTaskItem, &item));
  EXPECT_EQ(nullptr, item);
  // Confirms that the refused Save wrote nothing.
  EXPECT_TRUE(Tasks().empty());
}

TEST_F(TaskTest, OnlyTasksCanBeCreated) {
  ASSERT_EQ(S_OK, app->Logon(0));
  // Mixes named item kinds other than tasks with the numbers 0 and 99; each must be refused and
  // must clear the output pointer.
  for (int kind : {0, int(olAppointmentItem), int(olContactItem), int(olCityItem), 99}) {
    IDispatch* item = reinterpret_cast<IDispatch*>(0x1234);
    EXPECT_EQ(E_INVALIDARG, app->CreateItem(kind, &item)) << "item kind " << kind;
    EXPECT_EQ(nullptr, item) << "item kind " << kind;
  }
  // With a valid kind but nowhere to put the item, the error is about the pointer, not the
  // argument.
  EXPECT_EQ(E_POINTER, app->CreateItem(olTaskItem, nullptr));
}

TEST_F(TaskTest, UnsavedTaskLeavesNothingAndSaveUpdatesInPlace) {
  ASSERT_EQ(S_OK, app->Logon(0));
  // Released without Save, so its subject must not reach the store.
  ITask* dropped = NewTask();
  ASSERT_EQ(S_OK, dropped->put_Subject(const_cast<BSTR>(TEXT("never saved"))));
  dropped->Release();
  EXPECT_TRUE(Tasks().empty());

  ITask* task = NewTask();
  ASSERT_EQ(S_OK, task->put_Subject(const_cast<BSTR>(TEXT("first"))));
  ASSERT_EQ(S_OK, task->Save());
  ASSERT_EQ(S_OK, task->put_Subject(const_cast<BSTR>(TEXT("second"))));
  ASSERT_EQ(S_OK, task->put_Body(const_cast<BSTR>(TEXT("line 1\r\nline 2"))));
  ASSERT_EQ(S_OK, task->Save());
  auto tasks = Tasks();
  // Two saves of one object still give one record, holding the later subject and the body added in
  // between.
  ASSERT_EQ(1u, tasks.size());
  EXPECT_EQ(u"second", tasks[0].subject.value_or(u""));
  EXPECT_EQ(u"line 1\r\nline 2", tasks[0].body.value_or(u""));

  // A second registration adds a second task.
  ITask* other = NewTask();
  ASSERT_EQ(S_OK, other->Save());
  EXPECT_EQ(2u, Tasks().size());

  // Delete removes the stored record but leaves the object alive. Its oid goes back to 0, and the
  // -1 below shows that the getter really wrote that 0.
  EXPECT_EQ(S_OK, task->Delete());
  long oid = -1;
  EXPECT_EQ(S_OK, task->get_Oid(&oid));
  EXPECT_EQ(0, oid);
  tasks = Tasks();
  ASSERT_EQ(1u, tasks.size());
  ITask* unsaved = NewTask();
  // A task that was not saved has no record to delete, so the call is refused.
  EXPECT_EQ(E_UNEXPECTED, unsaved->Delete());
  unsaved->Release();
  other->Release();
  task->Release();
}

// Values out of the model's ranges are refused and leave the property as it was.
TEST_F(TaskTest, PropertyRangesAreEnforced) {
  ASSERT_EQ(S_OK, app->Logon(0));
  ITask* task = NewTask();
  ASSERT_NE(nullptr, task);
  // Member pointers let one loop check several properties. The rows share one task and run in
  // order, so after is the value left by the last accepted put: importance is set to 0, then -1
  // and 3 are refused and it still reads 0. Reordering the rows would change the expected values.
  struct LongCase {
    const char* name;
    HRESULT (STDMETHODCALLTYPE ITask::*put)(long);
    HRESULT (STDMETHODCALLTYPE ITask::*get)(long*);
    long value;
    HRESULT expected;
    long after;
  };
  const LongCase longs[] = {
      {"importance low", &ITask::put_Importance, &ITask::get_Importance, olImportanceLow, S_OK, 0},
      {"importance -1", &ITask::put_Importance, &ITask::get_Importance, -1, E_INVALIDARG, 0},
      {"importance 3", &ITask::put_Importance, &ITask::get_Importance, 3, E_INVALIDARG, 0},
      {"sensitivity private", &ITask::put_Sensitivity, &ITask::get_Sensitivity, olPrivate, S_OK, 2},
      {"sensitivity 4", &ITask::put_Sensitivity, &ITask::get_Sensitivity, 4, E_INVALIDARG, 2},
      {"options all", &ITask::put_ReminderOptions, &ITask::get_ReminderOptions, 31, S_OK, 31},
      {"options 32", &ITask::put_ReminderOptions, &ITask::get_ReminderOptions, 32, E_INVALIDARG, 31},
      {"options -1", &ITask::put_ReminderOptions, &ITask::get_ReminderOptions, -1, E_INVALIDARG, 31},
  };
  for (const LongCase& c : longs) {
    EXPECT_EQ(c.expected, (task->*c.put)(c.value)) << c.name;
    // An arbitrary start value, so a getter that wrote nothing would fail the comparison.
    long now = 0x5A5A;
    EXPECT_EQ(S_OK, (task->*c.get)(&now)) << c.name;
    EXPECT_EQ(c.after, now) << c.name;
  }
  struct DateCase {
    const char* name;
    DATE value;
    HRESULT expected;
  };
  // A DATE counts days from 30 December 1899, so 2.0 is 1 January 1900 and 1.0 the day before it.
  // The upper limit is exclusive at 401769.0: 401768.9, late on the last day, is still accepted.
  // DATE_NONE is accepted as well. Not-a-number needs its own row because it compares false with
  // both limits, so a test for "too low or too high" would let it through.
  const DateCase dates[] = {
      {"1 Jan 1900", 2.0, S_OK},         {"31 Dec 1899", 1.0, E_INVALIDARG},
      {"31 Dec 2999 late", 401768.9, S_OK}, {"1 Jan 3000", 401769.0, E_INVALIDARG},
      {"none", DATE_NONE, S_OK},         {"not a number", std::nan(""), E_INVALIDARG},
  };
  for (const DateCase& c : dates) {
    // Puts a known valid date back before each case, so a refused value must leave 100.0 rather
    // than the result of the previous row.
    ASSERT_EQ(S_OK, task->put_DueDate(100.0));
    EXPECT_EQ(c.expected, task->put_DueDate(c.value)) << c.name;
    DATE now = 0;
    ASSERT_EQ(S_OK, task->get_DueDate(&now));
    if (c.expected == S_OK)
      EXPECT_EQ(c.value, now) << c.name;
    else
      EXPECT_EQ(100.0, now) << c.name;
  }
  // A count of 4 without data is an invalid argument, whereas a missing CEBLOB is a pointer error.
  CEBLOB broken = {4, nullptr};
  EXPECT_EQ(E_INVALIDARG, task->put_BodyInk(&broken));
  EXPECT_EQ(E_POINTER, task->put_BodyInk(nullptr));
  EXPECT_EQ(E_POINTER, task->get_Subject(nullptr));
  task->Release();
}

TEST_F(TaskTest, ClearingRecurrenceMakesASingleTask) {
  // Written straight into the store to get a record that already repeats. SaveTask fills in the
  // oid of the record passed to it, which the lookup below relies on.
  pimstore::TaskRecord repeating;
  repeating.subject = u"weekly";
  repeating.recurrence = 1;
  ASSERT_EQ(S_OK, pimstore::SaveTask(repeating));
  ASSERT_EQ(S_OK, app->Logon(0));
  IDispatch* item = nullptr;
  ASSERT_EQ(S_OK, app->GetItemFromOid(repeating.oid, &item));
  ITask* task = nullptr;
  ASSERT_EQ(S_OK, item->QueryInterface(IID_ITask, reinterpret_cast<void**>(&task)));
  item->Release();
  VARIANT_BOOL recurring = VARIANT_FALSE;
  ASSERT_EQ(S_OK, task->get_IsRecurring(&recurring));
  EXPECT_EQ(VARIANT_TRUE, recurring);
  // Changes the object at once; the stored record is checked after Save further down.
  EXPECT_EQ(S_OK, task->ClearRecurrencePattern());
  ASSERT_EQ(S_OK, task->get_IsRecurring(&recurring));
  EXPECT_EQ(VARIANT_FALSE, recurring);
  // With the pattern gone there is no occurrence to skip.
  EXPECT_EQ(E_UNEXPECTED, task->SkipRecurrence());
  ASSERT_EQ(S_OK, task->Save());
  task->Release();
  auto tasks = Tasks();
  ASSERT_EQ(1u, tasks.size());
  EXPECT_EQ(0, tasks[0].recurrence);
  IDispatch* missing = reinterpret_cast<IDispatch*>(0x1234);
  // The store holds a single task, so an oid 100 higher matches nothing; the lookup must fail and
  // clear its output.
  EXPECT_EQ(E_INVALIDARG, app->GetItemFromOid(repeating.oid + 100, &missing));
  EXPECT_EQ(nullptr, missing);
}

TEST_F(TaskTest, CompletingStampsTheDay) {
  ASSERT_EQ(S_OK, app->Logon(0));
  ITask* task = NewTask();
  ASSERT_EQ(S_OK, task->put_Complete(VARIANT_TRUE));
  DATE done = DATE_NONE;
  ASSERT_EQ(S_OK, task->get_DateCompleted(&done));
  EXPECT_NE(DATE_NONE, done);
  // The completion date is a whole day without a time: 100.0 would pass and 100.5 would not.
  EXPECT_EQ(std::floor(done), done);
  // Taking the completion back must also remove the date, not leave the old stamp behind.
  ASSERT_EQ(S_OK, task->put_Complete(VARIANT_FALSE));
  ASSERT_EQ(S_OK, task->get_DateCompleted(&done));
  EXPECT_EQ(DATE_NONE, done);
  task->Release();
}

TEST_F(TaskTest, ClassObjectThroughTheExport) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(S_OK, DllGetClassObject(CLSID_Application, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
  // The marker is set here and again before the last call, so each null check proves that the
  // failing call itself cleared the output.
  void* out = reinterpret_cast<void*>(0x1234);
  // The outer object is never called: only its address is handed in.
  EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IPOutlookApp, &out));
  EXPECT_EQ(nullptr, out);
  IPOutlookApp* second = nullptr;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IPOutlookApp, reinterpret_cast<void**>(&second)));
  // The factory can make the object, but the object does not offer IClassFactory, so the error
  // concerns the interface and not the class.
  EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IClassFactory, &out));
  second->Release();
  factory->Release();
  out = reinterpret_cast<void*>(0x1234);
  // An interface identifier is passed where a class identifier belongs, giving an identifier the
  // export does not serve.
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, DllGetClassObject(IID_ITask, IID_IClassFactory, &out));
  EXPECT_EQ(nullptr, out);
}

// A task written by another process of the device is there for this one.
TEST_F(TaskTest, TaskWrittenByAChildProcessIsSeen) {
  // The child inherits the application object made by SetUp and logs on by itself; the parent does
  // not log on in this test.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child gathers its result in ok instead of using test macros, whose failures would be
    // recorded in the child's copy of the test state. The && chain also stops before a null item
    // or task is used.
    bool ok = app->Logon(0) == S_OK;
    IDispatch* item = nullptr;
    ok = ok && app->CreateItem(olTaskItem, &item) == S_OK;
    ITask* task = nullptr;
    ok = ok && item->QueryInterface(IID_ITask, reinterpret_cast<void**>(&task)) == S_OK;
    BYTE bytes[3] = {1, 2, 3};
    CEBLOB ink = {3, bytes};
    ok = ok && task->put_Subject(const_cast<BSTR>(TEXT("from the child"))) == S_OK;
    ok = ok && task->put_BodyInk(&ink) == S_OK && task->Save() == S_OK;
    // _exit ends the child without returning into the test, so TearDown and exit handlers do not
    // run a second time there. The exit code carries the result to the parent.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  // Waiting for the child to end guarantees that its Save is over before the store is listed.
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(0, WEXITSTATUS(status));
  auto tasks = Tasks();
  ASSERT_EQ(1u, tasks.size());
  EXPECT_EQ(u"from the child", tasks[0].subject.value_or(u""));
  EXPECT_EQ(3u, tasks[0].ink.value_or(std::vector<BYTE>()).size());
}

}  // namespace

namespace {

// A store damaged while it is open (its tables' pages overwritten, then another connection
// writing, so that this one reads them again) is set aside when an operation meets the damage,
// so that the next operations work on a new store instead of failing for ever.
TEST(TaskStoreFailure, DamageMetDuringAnOperationSetsTheStoreAside) {
  qtest::TempDevice device;
  // 200 subjects of 200 characters take at least 40,000 bytes, well past the 12,288 checked below,
  // so there are table pages to damage.
  for (int i = 0; i < 200; ++i) {
    pimstore::TaskRecord t;
    t.subject = std::u16string(200, static_cast<char16_t>(u'a' + i % 26));
    ASSERT_EQ(S_OK, pimstore::SaveTask(t));
  }
  const std::string db = device.Host("\\.device\\pim.db");
  sqlite3* other = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(db.c_str(), &other));
  // Moves the write-ahead log into the main file and empties it; otherwise intact copies of pages
  // in the log could hide the damage.
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr));
  std::string bytes = qtest::ReadHostFile(db);
  ASSERT_GT(bytes.size(), 3 * 4096u);
  // Keeps the first 4096 bytes, which include the SQLite header, so the file is still recognised
  // as a database and the damage shows up when later pages are read.
  std::fill(bytes.begin() + 4096, bytes.end(), '\x5A');
  qtest::WriteHostFile(db, bytes);
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(other, "CREATE TABLE elsewhere(x)", nullptr, nullptr, nullptr));
  sqlite3_close(other);

  std::vector<pimstore::TaskRecord> tasks;
  EXPECT_FALSE(pimstore::ListTasks(&tasks));  // meets the damage
  EXPECT_TRUE(qtest::HostFileExists(db + ".damaged-1"));
  tasks.clear();
  EXPECT_TRUE(pimstore::ListTasks(&tasks));
  EXPECT_TRUE(tasks.empty());
  pimstore::TaskRecord t;
  t.subject = u"after";
  EXPECT_EQ(S_OK, pimstore::SaveTask(t));
  EXPECT_TRUE(pimstore::ListTasks(&tasks));
  // Just the new task is listed; the 200 earlier ones are not carried over into the new store.
  EXPECT_EQ(1u, tasks.size());
}

// A store that cannot be opened refuses the session instead of pretending to keep tasks.
TEST(TaskStoreFailure, UnopenableStoreRefusesLogon) {
  qtest::TempDevice device;
  // A directory in the place of the database file makes opening it fail.
  ASSERT_EQ(0, mkdir(device.Host("\\.device\\pim.db").c_str(), 0700));
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  IPOutlookApp* app = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp,
                                   reinterpret_cast<void**>(&app)));
  EXPECT_EQ(E_FAIL, app->Logon(0));
  IDispatch* item = nullptr;
  // A failed Logon leaves no session behind, so this gives the same error as not having logged on.
  EXPECT_EQ(E_UNEXPECTED, app->CreateItem(olTaskItem, &item));
  pimstore::TaskRecord t;
  EXPECT_EQ(E_FAIL, pimstore::SaveTask(t));
  // A failed save must not hand out an identifier; 0 still means not stored.
  EXPECT_EQ(0, t.oid);
  std::vector<pimstore::TaskRecord> tasks;
  EXPECT_FALSE(pimstore::ListTasks(&tasks));
  app->Release();
  CoUninitialize();
}

}  // namespace
