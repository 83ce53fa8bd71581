#pragma once
// The coordinator's collaborators for benchmarks: nothing is a calendar command, the model
// planner finds no action at once, no selection is read and nothing runs.
#include "KivVeskVoice/ConductorOrchestration/ConductorCoordinator.h"
#include "common/Logger.h"
#include "common/ManualExecutor.h"
#include "platform/sim/InMemoryPreferencesStore.h"

#include <functional>
#include <memory>

namespace kiv::coordinator_bench {

inline ConductorDate fixedNow() { return conductorDate(1'767'225'600'000.0); }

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
  void captureFocusedSelectionTarget(CaptureCompletion completion) override { completion({}); }
  void consumeSelectedText(TextCompletion completion) override {
    completion(std::unexpected(ConductorSelectedTextContextError::NoSelection{}));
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

// A coordinator over an in-memory store that `prepare` fills first, with the log silenced: one
// line per run would measure the terminal.
struct CoordinatorWorld {
  ManualExecutor main;
  InMemoryPreferencesStore defaults;
  NotCalendar calendar;
  NoActionPlanner planner{main};
  NoReader reader;
  NoExecutor executor;
  std::unique_ptr<ConductorCoordinator> coordinator;

  explicit CoordinatorWorld(const std::function<void(PreferencesStore&)>& prepare = {}) {
    Logger::setSink([](const LogRecord&) {});
    if (prepare) prepare(defaults);
    coordinator = std::make_unique<ConductorCoordinator>(main, defaults, planner, executor, reader, calendar, fixedNow);
  }
  ~CoordinatorWorld() { Logger::setSink({}); }
};

}  // namespace kiv::coordinator_bench
