#pragma once
// A spoken calendar command's whole path, for tests: the real calendar parser in Berlin, the
// coordinator's review and confirmation, and the executor with the back-ends the application
// builds on Linux, writing into the calendar service (Evolution Data Server) that the rig starts
// on a private session bus.
#include "KivVeskVoice/ConductorBackends/CalendarEventCommandParser.h"
#include "KivVeskVoice/ConductorExecutor/LocalConductorActionExecutor.h"
#include "KivVeskVoice/ConductorOrchestration/tests/CoordinatorTestSupport.h"
#include "platform/sim/SimulatedSystemLocale.h"
#include "platform/sim/SimulatedWorkspace.h"
#include "testsupport/ExecutorPump.h"
#include "testsupport/PrivateCalendarService.h"

#include <unicode/timezone.h>

#include <gtest/gtest.h>

namespace kiv::executor_testing {

struct SpokenCalendarRig {
  static constexpr auto wait = std::chrono::seconds(60);  // the service's first start takes a second

  // The command planned and left for review, as the session resolves it; whether the coordinator
  // asked for the review goes to `reviewRequired`.
  ConductorActionPlan reviewed(const std::string& command, bool* reviewRequired = nullptr) {
    std::optional<ConductorPlanningResult> planned;
    coordinator.preparePlan(command, "en-US", [&](ConductorPlanningResult r) { planned = std::move(r); });
    main.runUntilIdle();
    EXPECT_TRUE(planned && planned->hasValue()) << coordinator_testing::describe(planned);
    std::optional<ConductorCoordinator::ResolutionResult> resolved;
    coordinator.resolvePreparedPlan(planned->value().id(),
                                    [&](ConductorCoordinator::ResolutionResult r) { resolved = std::move(r); });
    main.runUntilIdle();
    if (reviewRequired) {
      *reviewRequired = resolved && resolved->has_value() && resolved->value() &&
                        std::holds_alternative<ConductorPreparedActionResolution::ReviewRequired>(
                            (*resolved)->value().value);
    }
    return planned->value();
  }

  // The user's confirmation of the plan under review; the outer absence means no answer came.
  std::optional<std::optional<ConductorActionReceipt>> confirm(const ConductorActionPlan& plan) {
    std::optional<std::optional<ConductorActionReceipt>> heard;
    coordinator.confirm(plan.id(), [&](std::optional<ConductorActionReceipt> r) { heard = std::move(r); });
    main.runUntilIdle();
    testsupport::pumpUntil(main, [&] { return heard.has_value(); }, wait);
    return heard;
  }

  testing::PrivateCalendarService service;  // first: everything that reaches it ends before it does
  ManualExecutor main;
  InMemoryPreferencesStore defaults;
  coordinator_testing::HeldPlanner planner;
  coordinator_testing::ScriptedContextReader reader;
  SimulatedWorkspace workspace;
  SimulatedSystemLocale locale;
  std::unique_ptr<icu::TimeZone> berlin{icu::TimeZone::createTimeZone("Europe/Berlin")};
  CalendarEventCommandParser parser{*berlin};
  LocalConductorActionExecutor executor{main, workspace, locale};
  ConductorCoordinator coordinator{main, defaults, planner, executor, reader, parser};
};

}  // namespace kiv::executor_testing
