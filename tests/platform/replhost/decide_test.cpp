// The sync decision table, row by row.
#include "decide.h"

#include <gtest/gtest.h>

#include "qtest.h"

namespace replhost {
namespace {

// Feeds Decide one combination of device state, desktop state, known and same per row, and
// compares the action it returns with the expected one. The rows are independent of each other, so
// they can be added or reordered freely.
class ReplhostDecideTest : public qtest::DeviceTest {};

TEST_F(ReplhostDecideTest, Table) {
  using S = Side;
  using A = Action;
  // Here known means that a record of the note exists, and same that both sides hold equal bytes.
  // The flags can decide the outcome alone: Changed on both sides gives Conflict, but Reconcile
  // when same is true. Absent and Unknown also differ: for a known note unchanged on the desktop,
  // Absent on the device deletes the desktop copy, while Unknown does nothing.
  struct Row {
    const char* what;
    Side device, desktop;
    bool known, same;
    Action want;
  } rows[] = {
      {"new on the device", S::Changed, S::Absent, false, false, A::ToDesktop},
      {"unknown unchanged device note is new too", S::Unchanged, S::Absent, false, false, A::ToDesktop},
      {"new on the desktop", S::Absent, S::Changed, false, false, A::ToDevice},
      {"in step", S::Unchanged, S::Unchanged, true, false, A::None},
      {"changed on the device", S::Changed, S::Unchanged, true, false, A::ToDesktop},
      {"changed on the desktop", S::Unchanged, S::Changed, true, false, A::ToDevice},
      {"changed on both", S::Changed, S::Changed, true, false, A::Conflict},
      {"changed on both to the same bytes", S::Changed, S::Changed, true, true, A::Reconcile},
      {"on both sides, no record, different", S::Unchanged, S::Unchanged, false, false, A::Conflict},
      {"on both sides, no record, same bytes", S::Unchanged, S::Changed, false, true, A::Reconcile},
      {"deleted on the device", S::Absent, S::Unchanged, true, false, A::DeleteOnDesktop},
      {"deleted on the device, changed on the desktop: sent back", S::Absent, S::Changed, true, false, A::ToDevice},
      {"deleted on the desktop", S::Unchanged, S::Absent, true, false, A::DeleteOnDevice},
      {"deleted on the desktop, changed on the device: brought back", S::Changed, S::Absent, true, false, A::ToDesktop},
      {"gone on both", S::Absent, S::Absent, true, false, A::Forget},
      {"nothing anywhere", S::Absent, S::Absent, false, false, A::None},
      {"device never named it, desktop unchanged", S::Unknown, S::Unchanged, true, false, A::None},
      {"device never named it, desktop changed", S::Unknown, S::Changed, true, false, A::ToDevice},
      {"device never named it, desktop deleted", S::Unknown, S::Absent, true, false, A::Forget},
      {"device busy, desktop deleted", S::Busy, S::Absent, true, false, A::None},
      {"device busy, desktop changed", S::Busy, S::Changed, true, false, A::None},
      {"desktop busy, device deleted", S::Absent, S::Busy, true, false, A::None},
      {"desktop busy, device changed", S::Changed, S::Busy, true, false, A::None},
  };
  // Comparing names makes a failure readable, and EXPECT lets the remaining rows run after a
  // mismatch.
  for (const Row& r : rows)
    EXPECT_EQ(ActionName(Decide(r.device, r.desktop, r.known, r.same)), ActionName(r.want)) << r.what;
}

}  // namespace
}  // namespace replhost
