#pragma once
// Shared by the coordinator's tests: scripted collaborators, a held executor, a probe into the
// state that later steps of a run set, and a fixture on the manual executor with a wall clock
// the test sets.
#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorCoordinator.h"
#include "common/ManualExecutor.h"
#include "conductorcore/ConductorIntentPlanner.h"
#include "platform/sim/InMemoryPreferencesStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

struct ConductorCoordinatorProbe {
  static std::uint64_t planningEpoch(const ConductorCoordinator& c) { return c.planningEpoch_; }
  static std::uint64_t executionEpoch(const ConductorCoordinator& c) { return c.executionEpoch_; }
  static const std::optional<ConductorActionPlan>& preparedDirectPlan(const ConductorCoordinator& c) {
    return c.preparedDirectPlan_;
  }
  static bool gateHolds(const ConductorCoordinator& c) { return c.confirmationGate_.hasPendingPlan(); }
  static const std::optional<ConductorSelectedTextContextError>& capturedContextError(const ConductorCoordinator& c) {
    return c.capturedContextError_;
  }
  static void setIsExecuting(ConductorCoordinator& c, bool value) { c.isExecuting_ = value; }
  static void setImmediateActionsEnabled(ConductorCoordinator& c, bool value) { c.immediateActionsEnabled_ = value; }
  // As planning leaves a plan that needs review.
  static void presentForReview(ConductorCoordinator& c, const ConductorActionPlan& plan) {
    ASSERT_TRUE(c.confirmationGate_.present(plan).has_value());
    c.pendingPlan_ = plan;
  }
  static void setLatestReceipt(ConductorCoordinator& c, ConductorActionReceipt receipt) {
    c.latestReceipt_ = std::move(receipt);
  }
  static void setLatestQueryResult(ConductorCoordinator& c, ConductorQueryResult result) {
    c.latestQueryResult_ = std::move(result);
  }
};

namespace coordinator_testing {

inline ConductorDate fixedNow() { return conductorDate(1'767'225'600'000.0); }  // 2026-01-01 00:00 UTC

class ScriptedCalendarParser final : public CalendarEventCommandParsing {
 public:
  CalendarEventCommandParseResult result{CalendarEventCommandParseResult::NotCalendarIntent{}};
  mutable int calls = 0;

  CalendarEventCommandParseResult parse(std::string_view, std::string_view, ConductorDate) const override {
    ++calls;
    return result;
  }
};

// Holds every request until the test answers it, on the test's (main) thread.
class HeldPlanner final : public VoiceConductorPlanning {
 public:
  struct Call {
    std::string transcript;
    std::string localeIdentifier;
    std::vector<ConductorActionDefinition> catalog;
    Completion completion;
    ConductorCancellationHandle handle;
  };
  std::vector<Call> calls;

  ConductorCancellationHandle selectCandidate(std::string transcript, std::string localeIdentifier,
                                              std::vector<ConductorActionDefinition> catalog,
                                              Completion completion) override {
    auto handle = ConductorCancellationHandle::make();
    calls.push_back({std::move(transcript), std::move(localeIdentifier), std::move(catalog), std::move(completion),
                     handle});
    return handle;
  }

  void answer(std::size_t index, VoiceConductorPlanningResult result) {
    auto completion = std::move(calls.at(index).completion);
    ASSERT_TRUE(completion) << "answered twice";
    completion(std::move(result));
  }
  // As the model planner does first: the alias planner's candidate, or its refusal.
  void answerWithAliasPlanner(std::size_t index) {
    const auto& call = calls.at(index);
    const auto alias = ConductorIntentPlanner::plan(call.transcript, call.catalog);
    if (const auto* c = std::get_if<ConductorIntentPlannerResult::Candidate>(&alias.value))
      return answer(index, VoiceConductorPlanningResult::success(c->candidate));
    if (std::holds_alternative<ConductorIntentPlannerResult::Ambiguous>(alias.value))
      return answer(index, VoiceConductorPlanningResult::failure(VoiceConductorPlannerError::ambiguous));
    if (std::holds_alternative<ConductorIntentPlannerResult::RejectedInput>(alias.value))
      return answer(index, VoiceConductorPlanningResult::failure(VoiceConductorPlannerError::rejectedInput));
    answer(index, VoiceConductorPlanningResult::failure(VoiceConductorPlannerError::noSafeAction));
  }
};

class ScriptedContextReader final : public ConductorSelectedTextContextReading {
 public:
  std::expected<void, ConductorSelectedTextContextError> captureResult;
  std::expected<std::string, ConductorSelectedTextContextError> consumeResult = std::string("selected words");
  int captures = 0;
  int consumes = 0;
  int clears = 0;
  bool holdsTarget = false;
  // Whether the answers wait for `answerHeld()`, as the program's reader's answers wait for
  // the other application; otherwise each answers before its call returns.
  bool holdAnswers = false;
  std::vector<std::function<void()>> held;

  void captureFocusedSelectionTarget(CaptureCompletion completion) override {
    ++captures;
    holdsTarget = captureResult.has_value();
    answer([completion = std::move(completion), result = captureResult] { completion(result); });
  }
  void consumeSelectedText(TextCompletion completion) override {
    ++consumes;
    holdsTarget = false;
    answer([completion = std::move(completion), result = consumeResult] { completion(result); });
  }
  void clearCapturedTarget() override {
    ++clears;
    holdsTarget = false;
  }
  // Delivers the held answers in the order asked.
  void answerHeld() {
    auto answers = std::exchange(held, {});
    for (auto& a : answers) a();
  }

 private:
  void answer(std::function<void()> a) {
    if (holdAnswers) {
      held.push_back(std::move(a));
    } else {
      a();
    }
  }
};

// Holds every run until the test releases its response, on the test's (main) thread.
class HeldExecutor final : public ConductorActionExecuting {
 public:
  struct Call {
    ConductorActionPlan plan;
    ConductorExecutionAuthorization authorization;
    std::vector<ConductorActionDefinition> catalogSnapshot;
    ConductorDate now;
    Completion completion;
  };
  std::vector<Call> calls;

  ConductorCancellationHandle execute(const ConductorActionPlan& plan, const ConductorExecutionAuthorization& authorization,
                                      const std::vector<ConductorActionDefinition>& catalogSnapshot, ConductorDate now,
                                      Completion completion) override {
    calls.push_back({plan, authorization, catalogSnapshot, now, std::move(completion)});
    return ConductorCancellationHandle::make();
  }

  void answer(std::size_t index, ConductorExecutionResponse response) {
    auto completion = std::move(calls.at(index).completion);
    ASSERT_TRUE(completion) << "answered twice";
    completion(std::move(response));
  }
};

inline std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

class CoordinatorTest : public ::testing::Test {
 protected:
  ManualExecutor main;
  InMemoryPreferencesStore defaults;
  ScriptedCalendarParser calendar;
  HeldPlanner planner;
  ScriptedContextReader reader;
  HeldExecutor executor;
  ConductorDate now = fixedNow();  // the coordinator's wall clock
  std::unique_ptr<ConductorCoordinator> coordinator;

  ConductorCoordinator& make() {
    coordinator = std::make_unique<ConductorCoordinator>(main, defaults, planner, executor, reader, calendar,
                                                         [this] { return now; });
    return *coordinator;
  }
  ConductorCoordinator& c() { return coordinator ? *coordinator : make(); }

  // Starts planning and runs the executor; the result when the run has ended by then.
  std::optional<ConductorPlanningResult> plan(std::string transcript, std::string locale = "en-US") {
    auto out = std::make_shared<std::optional<ConductorPlanningResult>>();
    c().preparePlan(std::move(transcript), std::move(locale), [out](ConductorPlanningResult r) { *out = std::move(r); });
    main.runUntilIdle();
    return *out;
  }
  // The same when the run reaches the planner, which answers as the alias planner does.
  std::optional<ConductorPlanningResult> planThroughPlanner(std::string transcript) {
    auto out = std::make_shared<std::optional<ConductorPlanningResult>>();
    const auto before = planner.calls.size();
    c().preparePlan(std::move(transcript), "en-US", [out](ConductorPlanningResult r) { *out = std::move(r); });
    main.runUntilIdle();
    EXPECT_EQ(planner.calls.size(), before + 1);
    if (planner.calls.size() == before + 1) planner.answerWithAliasPlanner(before);
    main.runUntilIdle();
    return *out;
  }
};

inline std::string describe(const std::optional<ConductorPlanningResult>& result) {
  if (!result) return "no result";
  if (result->isCancelled()) return "cancelled";
  if (result->hasValue()) return "plan " + result->value().action().id();
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, VoiceConductorPlannerError>) return "planner: " + localizedDescription(e);
        else if constexpr (std::is_same_v<E, ConductorSelectedTextContextError>) return "context: " + e.errorDescription();
        else return "plan error " + std::to_string(static_cast<int>(e));
      },
      result->error().value);
}

}  // namespace coordinator_testing
}  // namespace kiv
