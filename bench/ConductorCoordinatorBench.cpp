// The deterministic part of planning runs on the main executor before every Conductor command:
// the forecast that picks the planning time-out, and a planning run up to the model planner.
// Measured for a transcript every deterministic stage misses, with 16 Voice Routines of four
// phrases and 16 Context Routines stored, so that the catalog holds 32 routine actions.
#include "KivVeskVoice/ConductorOrchestration/ConductorCoordinator.h"
#include "common/CanonicalJson.h"
#include "common/Logger.h"
#include "common/ManualExecutor.h"
#include "platform/sim/InMemoryPreferencesStore.h"

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

using namespace kiv;

constexpr std::string_view transcript = "please make me a sandwich with extra cheese";

ConductorDate fixedNow() { return conductorDate(1'767'225'600'000.0); }

class NotCalendar final : public CalendarEventCommandParsing {
 public:
  CalendarEventCommandParseResult parse(std::string_view, std::string_view, ConductorDate) const override {
    return {CalendarEventCommandParseResult::NotCalendarIntent{}};
  }
};

// Answers at once with no safe action, on the main executor, as a model would that found none.
class NoActionPlanner final : public VoiceConductorPlanning {
 public:
  explicit NoActionPlanner(Executor& main) : main_(main) {}
  ConductorCancellationHandle selectCandidate(std::string, std::string, std::vector<ConductorActionDefinition>,
                                              Completion completion) override {
    main_.post([completion = std::move(completion)] {
      completion(VoiceConductorPlanningResult::failure(VoiceConductorPlannerError::noSafeAction));
    });
    return ConductorCancellationHandle::make();
  }

 private:
  Executor& main_;
};

class NoReader final : public ConductorSelectedTextContextReading {
 public:
  std::expected<void, ConductorSelectedTextContextError> captureFocusedSelectionTarget() override { return {}; }
  std::expected<std::string, ConductorSelectedTextContextError> consumeSelectedText() override {
    return std::unexpected(ConductorSelectedTextContextError::NoSelection{});
  }
  void clearCapturedTarget() override {}
};

class NoExecutor final : public ConductorActionExecuting {
 public:
  ConductorCancellationHandle execute(const ConductorActionPlan&, const ConductorExecutionAuthorization&,
                                      const std::vector<ConductorActionDefinition>&, ConductorDate,
                                      Completion) override {
    return {};
  }
};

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

struct Setup {
  ManualExecutor main;
  InMemoryPreferencesStore defaults;
  NotCalendar calendar;
  NoActionPlanner planner{main};
  NoReader reader;
  NoExecutor executor;
  std::unique_ptr<ConductorCoordinator> coordinator;

  Setup() {
    Logger::setSink([](const LogRecord&) {});  // one line per run would measure the terminal
    storeRoutines(defaults);
    coordinator = std::make_unique<ConductorCoordinator>(main, defaults, planner, executor, reader, calendar, fixedNow);
  }
  ~Setup() { Logger::setSink({}); }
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
