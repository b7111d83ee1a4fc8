/*
 * Arms one failing call per run and compares the runtime's call count with N to learn whether it
 * was reached. An operation of three writes that stops at its first failure faults in runs 1 to 3,
 * counts 3 in run 4, and yields 3.
 */
#include "faultloop.h"

#include <gtest/gtest.h>

namespace qtest {

const char* FaultName(qrt::Fault kind) {
  switch (kind) {
    case qrt::Fault::Alloc: return "alloc";
    case qrt::Fault::Write: return "write";
    case qrt::Fault::Flush: return "flush";
    case qrt::Fault::Create: return "create";
    case qrt::Fault::Move: return "move";
    case qrt::Fault::Registry: return "registry";
  }
  return "?";
}

int RunFaultLoop(const FaultLoop& loop) {
  int faulted = 0;
  for (int n = 1;; ++n) {
    FaultRun run;
    run.n = n;
    run.what = std::string(FaultName(loop.kind)) + " #" + std::to_string(n);
    SCOPED_TRACE(run.what);
    if (n > loop.limit) {
      ADD_FAILURE() << "the operation still reached a fault after " << loop.limit << " runs";
      break;
    }
    if (loop.prepare) loop.prepare();
    qrt::FailNth(loop.kind, n, loop.error);
    loop.operation();
    run.faulted = qrt::FaultCalls(loop.kind) >= n;
    qrt::ClearFaults();
    if (loop.check) loop.check(run);
    // An ASSERT inside a callback returns only from that callback, so a fatal failure must be
    // looked for here.
    if (!run.faulted || ::testing::Test::HasFatalFailure()) break;  // every call of the kind has had its turn
    ++faulted;
  }
  EXPECT_GT(faulted, 0) << FaultName(loop.kind) << ": no run ever reached a fault";
  return faulted;
}

}  // namespace qtest
