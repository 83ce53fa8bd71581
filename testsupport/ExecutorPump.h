#pragma once
// Runs a manual executor until a condition holds, waiting in real time for the work that other
// threads (sockets, hashing, serial queues) post to it. For tests of real back-ends; logic that
// only needs time to pass uses the executor's virtual clock instead.
#include <chrono>

#include "common/ManualExecutor.h"

namespace kiv::testsupport {

// False when `limit` of real time passes before `done` holds. Work already queued is not run
// before the first look at `done`; callers that need it run the executor first.
template <class Pred>
bool pumpUntil(ManualExecutor& executor, Pred done, std::chrono::milliseconds limit,
               std::chrono::milliseconds poll = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    executor.waitForWork(poll);
    executor.runUntilIdle();
  }
  return true;
}

}  // namespace kiv::testsupport
