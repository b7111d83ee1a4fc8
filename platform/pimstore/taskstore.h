// The task store: task records as pim.db keeps them. The object model (poom.cpp) reads and writes
// through these calls; the device tool lists tasks with them. Runtime-only: device code uses the
// object model's interfaces.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "objbase.h"
#include "pimstore.h"

namespace pimstore {

struct TaskRecord {
  long oid = 0;  // 0 until saved
  std::optional<std::u16string> subject, categories, body, soundFile;
  DATE start = DATE_NONE, due = DATE_NONE, dateCompleted = DATE_NONE, reminderTime = DATE_NONE;
  long importance = olImportanceNormal;
  long sensitivity = olNormal;
  long reminderOptions = 0;
  bool complete = false, teamTask = false, reminderSet = false;
  std::optional<std::vector<BYTE>> ink;
  // The recurrence kind (0: none). The object model only ever clears it; it is kept so that a task
  // written by another program keeps its pattern until cleared.
  long recurrence = 0;
};

// Inserts (oid 0: the new oid is stored in the record) or updates a task. S_OK, or E_FAIL when the
// store cannot be written; E_UNEXPECTED when the task was deleted meanwhile.
HRESULT SaveTask(TaskRecord& task);
// S_OK, S_FALSE when there is no such task, E_FAIL when the store cannot be read.
HRESULT LoadTask(long oid, TaskRecord* task);
HRESULT DeleteTask(long oid);
// Every task, in the order of their oids. False when the store cannot be read.
bool ListTasks(std::vector<TaskRecord>* tasks);

}  // namespace pimstore
