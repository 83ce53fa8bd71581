// The catalog of one request and the recognition terms are rebuilt on every planning request and
// routine check: measured at the limits (32 Voice Routines of four phrases, 32 stored Context
// Routines).
#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

std::string routineText(int voiceRoutines) {
  static const char* const words[] = {"morning", "focus", "Tagebuch", "café", "日報", "메모", "résumé", "notes"};
  std::string text;
  for (int i = 0; i < voiceRoutines; ++i) {
    std::string name = std::string("Routine ") + words[i % 8] + " " + std::to_string(i);
    for (int j = 0; j < 4; ++j)
      text += "start " + std::string(words[(i + j) % 8]) + " " + std::to_string(i) + " " + std::to_string(j) + " => " +
              name + "\n";
  }
  return text;
}

std::vector<kiv::ConductorContextRoutine> contextRoutines() {
  std::vector<kiv::ConductorContextRoutine> routines;
  for (unsigned n = 0; n < 32; ++n) {
    char id[37];
    std::snprintf(id, sizeof id, "6BA7B810-9DAD-41D1-80B4-%012X", n);
    routines.push_back(
        {*kiv::Uuid::parse(id), "rewrite selection " + std::to_string(n), "Rewrite " + std::to_string(n)});
  }
  return routines;
}

// The argument is the number of Voice Routines: 32 leaves no room for Context Routine actions,
// 16 lets 16 of them be built and checked.
void BM_MakeCatalog(benchmark::State& state) {
  const auto text = routineText(static_cast<int>(state.range(0)));
  const auto context = contextRoutines();
  kiv::ConductorActionCatalog::builtInActions();  // built once per process, not per request
  for (auto _ : state) benchmark::DoNotOptimize(kiv::ConductorActionCatalog::make(text, context));
}
BENCHMARK(BM_MakeCatalog)->Arg(32)->Arg(16)->Unit(benchmark::kMicrosecond);

void BM_RecognitionTerms(benchmark::State& state) {
  const auto text = routineText(static_cast<int>(state.range(0)));
  const auto context = contextRoutines();
  kiv::ConductorActionCatalog::builtInActions();
  for (auto _ : state) benchmark::DoNotOptimize(kiv::ConductorActionCatalog::recognitionTerms(text, context));
}
BENCHMARK(BM_RecognitionTerms)->Arg(32)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace
