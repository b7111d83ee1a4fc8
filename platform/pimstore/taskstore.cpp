// Task records in pim.db: the table, and saving, loading, deleting and listing tasks.
#include "taskstore.h"

#include "pimdb.h"

namespace pimstore {
namespace {

// Texts are kept as their 16-bit units (a NULL column: never set); dates as the object model's
// DATE values; the ink body as its bytes.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS tasks(oid INTEGER PRIMARY KEY AUTOINCREMENT, subject BLOB, categories BLOB,"
    " body BLOB, sound BLOB, start REAL NOT NULL, due REAL NOT NULL, completed REAL NOT NULL,"
    " reminder_time REAL NOT NULL, importance INTEGER NOT NULL, sensitivity INTEGER NOT NULL,"
    " reminder_options INTEGER NOT NULL, complete INTEGER NOT NULL, team INTEGER NOT NULL,"
    " reminder_set INTEGER NOT NULL, ink BLOB, recurrence INTEGER NOT NULL DEFAULT 0);";

// Registers the table while static objects are initialised, before any call here needs it. The
// comma expression only gives the call a value to initialise, and nothing reads the variable.
[[maybe_unused]] const bool g_schema = (pimdb::AddSchema(kSchema), true);

// ReadRow picks columns by position, so this order is a contract with it. Columns count from 0 and
// parameters from 1: subject is column 1 but ?2, recurrence is column 16 but ?17. A new field must
// be added in both places and in both statements of SaveTask.
constexpr const char* kColumns =
    "oid, subject, categories, body, sound, start, due, completed, reminder_time, importance, sensitivity,"
    " reminder_options, complete, team, reminder_set, ink, recurrence";

void BindText(pimdb::Stmt& s, int i, const std::optional<std::u16string>& t) {
  if (t)
    s.Text16(i, *t);
  else
    s.Null(i);
}

// Binds ?2 … ?17 in the order of kColumns after the oid.
void BindFields(pimdb::Stmt& s, const TaskRecord& t) {
  BindText(s, 2, t.subject);
  BindText(s, 3, t.categories);
  BindText(s, 4, t.body);
  BindText(s, 5, t.soundFile);
  s.Real(6, t.start).Real(7, t.due).Real(8, t.dateCompleted).Real(9, t.reminderTime);
  s.Int(10, t.importance).Int(11, t.sensitivity).Int(12, t.reminderOptions);
  s.Int(13, t.complete).Int(14, t.teamTask).Int(15, t.reminderSet);
  if (t.ink)
    s.Blob(16, t.ink->data(), t.ink->size());
  else
    s.Null(16);
  s.Int(17, t.recurrence);
}

// NULL is tested first so that a text never set comes back as no value rather than as an empty
// one.
std::optional<std::u16string> TextColumn(const pimdb::Stmt& s, int i) {
  if (s.ColNull(i)) return std::nullopt;
  return s.ColText16(i);
}

// The statement must be standing on a row, that is, its last Step returned SQLITE_ROW.
TaskRecord ReadRow(const pimdb::Stmt& s) {
  TaskRecord t;
  t.oid = static_cast<long>(s.ColInt(0));
  t.subject = TextColumn(s, 1);
  t.categories = TextColumn(s, 2);
  t.body = TextColumn(s, 3);
  t.soundFile = TextColumn(s, 4);
  t.start = s.ColReal(5);
  t.due = s.ColReal(6);
  t.dateCompleted = s.ColReal(7);
  t.reminderTime = s.ColReal(8);
  t.importance = static_cast<long>(s.ColInt(9));
  t.sensitivity = static_cast<long>(s.ColInt(10));
  t.reminderOptions = static_cast<long>(s.ColInt(11));
  t.complete = s.ColInt(12) != 0;
  t.teamTask = s.ColInt(13) != 0;
  t.reminderSet = s.ColInt(14) != 0;
  if (!s.ColNull(15)) t.ink = s.ColBlob(15);
  t.recurrence = static_cast<long>(s.ColInt(16));
  return t;
}

}  // namespace

HRESULT SaveTask(TaskRecord& task) {
  HRESULT hr = E_FAIL;
  // Held outside the record until Run has succeeded. A failed insert thus leaves oid at 0, and a
  // retry inserts again instead of updating a row that does not exist.
  long newOid = 0;
  bool ok = pimdb::Run(true, [&](sqlite3* db) {
    if (task.oid == 0) {
      // The NULL oid makes SQLite assign the key, and AUTOINCREMENT keeps it from reusing the oid
      // of a deleted task. Numbering starts at ?2 so that BindFields serves the update as well.
      pimdb::Stmt s(db,
                    "INSERT INTO tasks(oid, subject, categories, body, sound, start, due, completed, reminder_time,"
                    " importance, sensitivity, reminder_options, complete, team, reminder_set, ink, recurrence)"
                    " VALUES(NULL, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)");
      BindFields(s, task);
      if (!s.Exec()) return false;
      newOid = static_cast<long>(sqlite3_last_insert_rowid(db));
      return true;
    }
    pimdb::Stmt s(db,
                  "UPDATE tasks SET subject = ?2, categories = ?3, body = ?4, sound = ?5, start = ?6, due = ?7,"
                  " completed = ?8, reminder_time = ?9, importance = ?10, sensitivity = ?11, reminder_options = ?12,"
                  " complete = ?13, team = ?14, reminder_set = ?15, ink = ?16, recurrence = ?17 WHERE oid = ?1");
    s.Int(1, task.oid);
    BindFields(s, task);
    if (!s.Exec()) return false;
    // SQLite counts matched rows even when the values are the same, so 0 means the row is gone,
    // not that nothing differed.
    if (sqlite3_changes(db) == 0) {
      hr = E_UNEXPECTED;
      return false;
    }
    return true;
  });
  if (!ok) return hr;
  if (task.oid == 0) task.oid = newOid;
  return S_OK;
}

HRESULT LoadTask(long oid, TaskRecord* task) {
  HRESULT hr = E_FAIL;
  // The callback returns true even when the read fails, so hr carries the outcome: a row sets
  // S_OK, no row S_FALSE, and anything else leaves E_FAIL. The caller's record is written only
  // when a row was found.
  bool ok = pimdb::Run(false, [&](sqlite3* db) {
    std::string sql = std::string("SELECT ") + kColumns + " FROM tasks WHERE oid = ?1";
    pimdb::Stmt s(db, sql.c_str());
    s.Int(1, oid);
    int rc = s.Step();
    if (rc == SQLITE_ROW) {
      *task = ReadRow(s);
      hr = S_OK;
    } else if (rc == SQLITE_DONE) {
      hr = S_FALSE;
    }
    return true;
  });
  return ok ? hr : E_FAIL;
}

HRESULT DeleteTask(long oid) {
  HRESULT hr = E_FAIL;
  bool ok = pimdb::Run(true, [&](sqlite3* db) {
    pimdb::Stmt s(db, "DELETE FROM tasks WHERE oid = ?1");
    s.Int(1, oid);
    if (!s.Exec()) return false;
    // S_FALSE is still a success code, so Task::Delete treats a missing row as deleted.
    hr = sqlite3_changes(db) ? S_OK : S_FALSE;
    return true;
  });
  return ok ? hr : E_FAIL;
}

bool ListTasks(std::vector<TaskRecord>* tasks) {
  tasks->clear();
  return pimdb::Run(false, [&](sqlite3* db) {
    std::string sql = std::string("SELECT ") + kColumns + " FROM tasks ORDER BY oid";
    pimdb::Stmt s(db, sql.c_str());
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) tasks->push_back(ReadRow(s));
    // The loop also stops on an error, and only SQLITE_DONE proves the list is complete. After
    // false, the vector may hold the rows read so far.
    return rc == SQLITE_DONE;
  });
}

}  // namespace pimstore
