// `qdev tasks`: every task of the device's task store.
#include <cstdio>

#include "objbase.h"
#include "pimlist.h"

namespace qdev {
namespace {

// The task's dates are local times already (the object model keeps what it was given).
std::string DateText(DATE d) {
  // The no-date marker is tested before the conversion, so an unset date reads "none" and only a
  // value that VariantTimeToSystemTime rejects reads "invalid".
  if (d == DATE_NONE) return "none";
  SYSTEMTIME st;
  if (!VariantTimeToSystemTime(d, &st)) return "invalid";
  return SystemTimeText(st);
}

std::string Line(const char* name, const std::string& value) { return std::string("  ") + name + ": " + value + "\n"; }

}  // namespace

// Builds the whole listing in memory, in the order given, and prints nothing itself; an empty
// vector gives an empty string.
std::string FormatTasks(const std::vector<pimstore::TaskRecord>& tasks) {
  std::string out;
  for (const pimstore::TaskRecord& t : tasks) {
    out += "task " + std::to_string(t.oid) + "\n";
    // A missing subject prints the same as an empty one, so the line is there for every task.
    out += Line("subject", Quote(t.subject.value_or(u"")));
    out += Line("importance", std::to_string(t.importance));
    out += Line("start", DateText(t.start));
    out += Line("due", DateText(t.due));
    out += Line("reminder", DateText(t.reminderTime));
    out += Line("reminder set", t.reminderSet ? "1" : "0");
    out += Line("reminder options", std::to_string(t.reminderOptions));
    out += Line("reminder sound", Quote(t.soundFile.value_or(u"")));
    out += Line("complete", t.complete ? "1" : "0");
    out += Line("sensitivity", std::to_string(t.sensitivity));
    // Unlike subject and sound, an absent body drops its line, while a present but empty one still
    // prints.
    if (t.body) out += Line("body", Quote(*t.body));
    out += Line("ink", std::to_string(t.ink ? t.ink->size() : 0) + " bytes");
  }
  return out;
}

// Returns 2 for stray arguments, 1 when reading or writing fails, and 0 otherwise, even with no
// tasks.
int TasksCommand(const std::vector<std::string>& args) {
  if (!args.empty()) {
    fprintf(stderr, "qdev: tasks takes nothing more\n");
    return 2;
  }
  std::vector<pimstore::TaskRecord> tasks;
  if (!pimstore::ListTasks(&tasks)) {
    fprintf(stderr, "qdev: the device's task store (\\.device\\pim.db) cannot be read\n");
    return 1;
  }
  std::string text = FormatTasks(tasks);
  // fwrite may only fill stdio's buffer, so the flush is checked too; otherwise a failed write
  // could still return 0.
  return fwrite(text.data(), 1, text.size(), stdout) == text.size() && fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace qdev
