// The device tool's task listing on tasks written through the object model.
#include "pimlist.h"
#include "pimstore.h"
#include "qtest.h"

namespace {

// Writes two tasks through the Outlook object model, ends the session, then lists the store with
// pimstore::ListTasks and compares the text from qdev::FormatTasks with a literal. The first task
// sets a wide spread of properties, while the second sets just a body and a sensitivity, so the
// expected text also pins how untouched properties are printed. The listing runs after
// CoUninitialize and therefore depends on what Save stored, not on a live task object.
class TaskListing : public qtest::DeviceTest {};

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value; a failed
// conversion is reported and the test goes on.
DATE At(WORD h, WORD mi, WORD s) {
  SYSTEMTIME st = {};
  st.wYear = 2026;
  st.wMonth = 12;
  st.wDay = 18;
  st.wHour = h;
  st.wMinute = mi;
  st.wSecond = s;
  DATE d = 0;
  EXPECT_TRUE(SystemTimeToVariantTime(&st, &d));
  return d;
}

TEST_F(TaskListing, EveryFieldOnItsOwnLine) {
  ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  IPOutlookApp* app = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Application, nullptr, CLSCTX_INPROC_SERVER, IID_IPOutlookApp,
                                   reinterpret_cast<void**>(&app)));
  ASSERT_EQ(S_OK, app->Logon(0));
  IDispatch* item = nullptr;
  ASSERT_EQ(S_OK, app->CreateItem(olTaskItem, &item));
  ITask* task = nullptr;
  ASSERT_EQ(S_OK, item->QueryInterface(IID_ITask, reinterpret_cast<void**>(&task)));
  // QueryInterface gave the task its own reference, so the dispatch pointer can go at once.
  item->Release();
  BYTE ink[300] = {};
  CEBLOB blob = {sizeof(ink), ink};
  // The quote and the tab must come out escaped, while é is printed as its two UTF-8 bytes, C3 A9.
  ASSERT_EQ(S_OK, task->put_Subject(const_cast<BSTR>(TEXT("How to \"Enable\"\tDesktop é"))));
  ASSERT_EQ(S_OK, task->put_Importance(olImportanceHigh));
  ASSERT_EQ(S_OK, task->put_StartDate(At(11, 0, 45)));
  ASSERT_EQ(S_OK, task->put_DueDate(At(11, 0, 45)));
  ASSERT_EQ(S_OK, task->put_BodyInk(&blob));
  ASSERT_EQ(S_OK, task->put_ReminderTime(At(23, 59, 59)));
  ASSERT_EQ(S_OK, task->put_ReminderSet(VARIANT_TRUE));
  ASSERT_EQ(S_OK, task->put_ReminderOptions(14));
  ASSERT_EQ(S_OK, task->put_ReminderSoundFile(const_cast<BSTR>(TEXT("reminder.wav"))));
  ASSERT_EQ(S_OK, task->Save());
  task->Release();
  ASSERT_EQ(S_OK, app->CreateItem(olTaskItem, &item));
  ASSERT_EQ(S_OK, item->QueryInterface(IID_ITask, reinterpret_cast<void**>(&task)));
  item->Release();
  // Covers the other escapes: CR, LF, a backslash and the control character 1, which is printed as
  // \x01.
  ASSERT_EQ(S_OK, task->put_Body(const_cast<BSTR>(TEXT("a\r\nb\\\x01"))));
  ASSERT_EQ(S_OK, task->put_Sensitivity(olPrivate));
  ASSERT_EQ(S_OK, task->Save());
  task->Release();
  app->Logoff();
  app->Release();
  CoUninitialize();

  std::vector<pimstore::TaskRecord> tasks;
  ASSERT_TRUE(pimstore::ListTasks(&tasks));
  // Task 1 has no body line because its body was not set, yet task 2 still prints its unset
  // subject as an empty string.
  EXPECT_EQ(
      "task 1\n"
      "  subject: \"How to \\\"Enable\\\"\\tDesktop \xC3\xA9\"\n"
      "  importance: 2\n"
      "  start: 2026-12-18 11:00:45\n"
      "  due: 2026-12-18 11:00:45\n"
      "  reminder: 2026-12-18 23:59:59\n"
      "  reminder set: 1\n"
      "  reminder options: 14\n"
      "  reminder sound: \"reminder.wav\"\n"
      "  complete: 0\n"
      "  sensitivity: 0\n"
      "  ink: 300 bytes\n"
      "task 2\n"
      "  subject: \"\"\n"
      "  importance: 1\n"
      "  start: none\n"
      "  due: none\n"
      "  reminder: none\n"
      "  reminder set: 0\n"
      "  reminder options: 0\n"
      "  reminder sound: \"\"\n"
      "  complete: 0\n"
      "  sensitivity: 2\n"
      "  body: \"a\\r\\nb\\\\\\x01\"\n"
      "  ink: 0 bytes\n",
      qdev::FormatTasks(tasks));
}

}  // namespace
