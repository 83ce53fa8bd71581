// The security walk and the direct-route walk of one capture over a 64-element ancestry, on
// the simulated desktop: the cost of our own logic, without any real application behind it.
#include "KivVeskVoice/HotKeysInsertion/TextInsertionAccessibility.h"
#include "platform/sim/SimulatedDesktop.h"

#include <benchmark/benchmark.h>

namespace {

void BM_RequireNonSecureAndDirectElement64(benchmark::State& state) {
  kiv::SimulatedDesktop desktop;
  auto app = desktop.addApplication(4242, "com.example.editor");
  // The application and 63 groups: both walks examine all 64 elements.
  auto focused = desktop.addChain(app, 63);
  const kiv::Executor::TimePoint fixed{};
  kiv::TextInsertionAccessibility accessibility(desktop, desktop, [fixed] { return fixed; });
  for (auto _ : state) {
    auto budget = accessibility.makeBudget();
    auto secure = accessibility.requireNonSecureTarget(focused, budget);
    auto direct = accessibility.directInsertionElement(focused, 4242, budget);
    if (!secure || !direct || direct->has_value()) state.SkipWithError("unexpected walk result");
    benchmark::DoNotOptimize(direct);
  }
}
BENCHMARK(BM_RequireNonSecureAndDirectElement64)->Unit(benchmark::kMicrosecond);

}  // namespace
