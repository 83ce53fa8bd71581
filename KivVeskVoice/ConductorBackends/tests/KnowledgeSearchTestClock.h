#pragma once
// The knowledge search service's clock in its tests: set by hand, and reads are counted, so a
// lookup that never touches the cache can be seen never to read it.
#include "conductorcore/ConductorDate.h"

#include <atomic>

namespace kiv::testing {

inline constexpr double kKnowledgeSearchStart = 1'700'000'000'000.0;

struct KnowledgeSearchTestClock {
  std::atomic<double> milliseconds{kKnowledgeSearchStart};
  std::atomic<int> reads{0};
  ConductorDate read() {
    ++reads;
    return conductorDate(milliseconds.load());
  }
  void advance(double seconds) { milliseconds = milliseconds.load() + seconds * 1000.0; }
};

}  // namespace kiv::testing
