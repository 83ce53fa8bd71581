// The deterministic part of planning runs on the main executor before every Conductor command:
// the forecast that picks the planning time-out, and a planning run up to the model planner.
// Measured for a transcript every deterministic stage misses, with 16 Voice Routines of four
// phrases and 16 Context Routines stored, so that the catalog holds 32 routine actions.
#include "bench/ConductorCoordinatorBenchSupport.h"
#include "common/CanonicalJson.h"

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

using namespace kiv;
using namespace kiv::coordinator_bench;

constexpr std::string_view transcript = "please make me a sandwich with extra cheese";

void storeRoutines(PreferencesStore& store) {
  std::string text;
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 4; ++j)
      text += "start routine " + std::to_string(i) + " step " + std::to_string(j) + " => Routine " +
              std::to_string(i) + "\n";
  store.set(ConductorCoordinator::voiceRoutinesKey, text);
  Json routines = Json::array();
  for (unsigned n = 0; n < 16; ++n) {
    char id[37];
    std::snprintf(id, sizeof id, "6BA7B810-9DAD-41D1-80B4-%012X", n);
    routines.push_back({{"id", id},
                        {"spokenPhrase", "rewrite selection " + std::to_string(n)},
                        {"shortcutName", "Rewrite " + std::to_string(n)}});
  }
  const std::string data = canonicalJson(routines);
  store.set(ConductorCoordinator::contextRoutinesKey, PreferenceData(data.begin(), data.end()));
}

struct Setup : CoordinatorWorld {
  Setup() : CoordinatorWorld(storeRoutines) {}
};

void BM_RequiresModelPlanning(benchmark::State& state) {
  Setup setup;
  if (!setup.coordinator->requiresModelPlanning(transcript, "en-US", fixedNow())) state.SkipWithError("not a miss");
  for (auto _ : state)
    benchmark::DoNotOptimize(setup.coordinator->requiresModelPlanning(transcript, "en-US", fixedNow()));
}
BENCHMARK(BM_RequiresModelPlanning)->Unit(benchmark::kMicrosecond);

// One run from the call to its end with the planner's answer: the stages, the hand-over to the
// planner, the exit and the completion.
void BM_PreparePlanUpToThePlanner(benchmark::State& state) {
  Setup setup;
  int completions = 0;
  for (auto _ : state) {
    setup.coordinator->preparePlan(std::string(transcript), "en-US", [&](ConductorPlanningResult) { ++completions; });
    setup.main.runUntilIdle();
  }
  if (completions != static_cast<int>(state.iterations())) state.SkipWithError("a run did not end");
}
BENCHMARK(BM_PreparePlanUpToThePlanner)->Unit(benchmark::kMicrosecond);

}  // namespace
