// A fault loop: an operation run with its Nth call of one kind (allocation, write, flush, create,
// move, registry write) failing, for N = 1, 2, … until a run completes with no fault reached.
// After every run the caller's check sees whether the fault fired and proves that the state holds
// all of the old data or all of the new.
#pragma once
#include <functional>
#include <string>

#include "qrt.h"

namespace qtest {

struct FaultRun {
  int n = 0;             // the Nth call of the kind was armed to fail
  bool faulted = false;  // and was reached, so it failed
  std::string what;      // "<kind> #n", for messages
};

struct FaultLoop {
  qrt::Fault kind = qrt::Fault::Write;
  DWORD error = 0;  // the last error the failing call leaves
  std::function<void()> prepare;                // puts back the old state before each run (may be empty)
  std::function<void()> operation;              // runs with the Nth call failing
  std::function<void(const FaultRun&)> check;   // after the run, with the fault cleared
  int limit = 200;  // runs allowed before the loop counts as never completing
};

// Runs the loop (each run under a trace naming it) and fails the test when no run ever reached the
// fault or the loop does not complete within its limit. Returns the number of runs that faulted.
int RunFaultLoop(const FaultLoop& loop);

const char* FaultName(qrt::Fault kind);

}  // namespace qtest
