// Planning a spoken command: the busy refusal, the stages in their order, the selected-text
// capture, supersession and cancellation, the direct and the review branch, and the resets.
#include "KivVeskVoice/ConductorContracts/tests/QueryResultFixtures.h"
#include "KivVeskVoice/ConductorOrchestration/tests/CoordinatorTestSupport.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using namespace coordinator_testing;
using Probe = ConductorCoordinatorProbe;
using Error = VoiceConductorPlannerError;
using Property = ConductorCoordinator::Property;

constexpr std::string_view building = "Building a locked action plan on this Mac\u2026";
constexpr std::string_view processing = "Processing\u2026";
constexpr std::string_view reviewRequired = "Review required. Nothing has run yet.";

// A transcript that every deterministic stage misses.
constexpr std::string_view unmatched = "please make me a sandwich";
constexpr std::string_view weatherQuestion = "what is the weather in Tokyo";

ConductorCalendarEventPayload calendarEvent() {
  const ConductorDate start = addingSeconds(fixedNow(), 86'400);
  auto payload = ConductorCalendarEventPayload::make("Dentist", start, addingSeconds(start, 1800), false, "Asia/Tokyo",
                                                     ConductorCalendarDurationSource::defaultThirtyMinutes);
  EXPECT_TRUE(payload.has_value());
  return *payload;
}

ConductorQueryResult someQueryResult() {
  return {ConductorQueryOutput(testing_support::weather()), fixedNow(), addingSeconds(fixedNow(), 600)};
}

template <class E>
void expectError(const std::optional<ConductorPlanningResult>& result, E error) {
  ASSERT_TRUE(result && result->hasError()) << describe(result);
  const E* got = result->error().get<E>();
  ASSERT_TRUE(got) << describe(result);
  EXPECT_EQ(*got, error) << describe(result);
}

void expectIdleWithoutPlan(const ConductorCoordinator& c) {
  EXPECT_FALSE(c.isPlanning());
  EXPECT_FALSE(c.pendingPlan().has_value());
  EXPECT_FALSE(Probe::preparedDirectPlan(c).has_value());
  EXPECT_FALSE(Probe::gateHolds(c));
}

class CoordinatorPlanningTest : public CoordinatorTest {
 protected:
  void immediateActions(bool on) { defaults.set(ConductorCoordinator::immediateActionsKey, on); }
};

// ---- Busy refusal --------------------------------------------------------------------------

enum class Busy { planning, executing, pending, prepared };

class CoordinatorBusyTest : public CoordinatorPlanningTest, public ::testing::WithParamInterface<Busy> {};

TEST_P(CoordinatorBusyTest, RefusesWithAmbiguousAndChangesNothing) {
  immediateActions(GetParam() != Busy::pending);
  make();
  switch (GetParam()) {
    case Busy::planning: ASSERT_FALSE(plan(std::string(unmatched)).has_value()); break;
    case Busy::executing: Probe::setIsExecuting(c(), true); break;
    case Busy::pending:
    case Busy::prepared: ASSERT_TRUE(planThroughPlanner("open safari")->hasValue()); break;
  }
  const auto epoch = Probe::planningEpoch(c());
  const auto pending = c().pendingPlan();
  const auto prepared = Probe::preparedDirectPlan(c());
  const auto message = c().detailMessage();
  const bool planning = c().isPlanning();
  const auto plannerCalls = planner.calls.size();
  const int calendarCalls = calendar.calls;
  int emissions = 0;
  auto watch = c().changed.connect([&](Property) { ++emissions; });

  expectError(plan("open mail"), Error::ambiguous);

  EXPECT_EQ(emissions, 0);
  EXPECT_EQ(Probe::planningEpoch(c()), epoch);
  EXPECT_EQ(c().pendingPlan(), pending);
  EXPECT_EQ(Probe::preparedDirectPlan(c()), prepared);
  EXPECT_EQ(c().detailMessage(), message);
  EXPECT_EQ(c().isPlanning(), planning);
  EXPECT_EQ(planner.calls.size(), plannerCalls);
  EXPECT_EQ(calendar.calls, calendarCalls);
}

INSTANTIATE_TEST_SUITE_P(EachBusyState, CoordinatorBusyTest,
                         ::testing::Values(Busy::planning, Busy::executing, Busy::pending, Busy::prepared),
                         [](const auto& info) {
                           switch (info.param) {
                             case Busy::planning: return "Planning";
                             case Busy::executing: return "Executing";
                             case Busy::pending: return "PendingPlan";
                             case Busy::prepared: return "PreparedPlan";
                           }
                           return "";
                         });

// ---- Stages ----------------------------------------------------------------------------------

TEST_F(CoordinatorPlanningTest, CalendarEventIsPlannedBeforeAnyAliasOrThePlanner) {
  immediateActions(false);
  calendar.result = {CalendarEventCommandParseResult::Event{calendarEvent()}};
  // An application alias: the calendar stage must win before the alias planner sees it.
  const auto result = plan("open safari");
  ASSERT_TRUE(result && result->hasValue()) << describe(result);
  const auto& p = result->value();
  EXPECT_EQ(p.action().id(), "system.calendar.create");
  EXPECT_EQ(p.source(), ConductorPlannerSource::deterministic);
  EXPECT_EQ(p.calendarEvent(), calendarEvent());
  EXPECT_FALSE(p.readQuery().has_value());
  EXPECT_EQ(p.sourceText(), "open safari");
  EXPECT_EQ(p.catalogVersion(), ConductorActionCatalog::catalogVersion);
  EXPECT_EQ(p.issuedAt(), fixedNow());
  EXPECT_EQ(p.expiresAt(), addingSeconds(fixedNow(), 120));
  EXPECT_TRUE(planner.calls.empty());
  EXPECT_EQ(c().pendingPlan(), p);
  EXPECT_FALSE(c().isPlanning());
}

TEST_F(CoordinatorPlanningTest, CalendarClarificationEndsPlanning) {
  calendar.result = {CalendarEventCommandParseResult::NeedsClarification{}};
  expectError(plan("add something to my calendar"), Error::calendarDetailsRequired);
  expectIdleWithoutPlan(c());
  EXPECT_TRUE(planner.calls.empty());
  // The status line is the session controller's to set on a failure.
  EXPECT_EQ(c().detailMessage(), building);
}

TEST_F(CoordinatorPlanningTest, WeatherQuestionWithoutAliasIsPlannedWithItsQuery) {
  immediateActions(false);
  ASSERT_FALSE(c().requiresModelPlanning(weatherQuestion, "en-US", fixedNow()));
  const auto result = plan(std::string(weatherQuestion));
  ASSERT_TRUE(result && result->hasValue()) << describe(result);
  EXPECT_EQ(result->value().action().id(), "knowledge.weather");
  EXPECT_EQ(result->value().source(), ConductorPlannerSource::deterministic);
  EXPECT_EQ(result->value().readQuery(), ConductorReadQueryPayload(ConductorReadQueryPayload::Weather{"Tokyo"}));
  EXPECT_TRUE(planner.calls.empty());
}

// An alias settles a read-only action only together with a query of the same kind that the
// read-query parser finds in the same words.
TEST_F(CoordinatorPlanningTest, ReadOnlyAliasNeedsAMatchingQuery) {
  immediateActions(false);
  struct Row {
    std::string transcript;
    std::optional<Error> error;
  };
  for (const auto& row : std::vector<Row>{
           {"tell me the weather", Error::noSafeAction},           // no place to look up
           {"look this up online", Error::noSafeAction},           // nothing to search for
           {"what is the weather", Error::invalidModelSelection},  // parsed as a web search
           {"曲名を教えて", Error::invalidModelSelection},         // the song alias, parsed as a web search
           {"what song is this", std::nullopt},
       }) {
    SCOPED_TRACE(row.transcript);
    c().clear();
    const auto result = plan(row.transcript);
    if (row.error) {
      expectError(result, *row.error);
      expectIdleWithoutPlan(c());
      continue;
    }
    ASSERT_TRUE(result && result->hasValue()) << describe(result);
    EXPECT_EQ(result->value().action().id(), "knowledge.song");
    EXPECT_EQ(result->value().source(), ConductorPlannerSource::deterministic);
    EXPECT_EQ(result->value().readQuery(),
              ConductorReadQueryPayload(ConductorReadQueryPayload::SongIdentification{}));
  }
  EXPECT_TRUE(planner.calls.empty());
}

TEST_F(CoordinatorPlanningTest, ApplicationAliasGoesThroughThePlannerOnce) {
  immediateActions(false);
  const auto result = planThroughPlanner("open safari");
  ASSERT_TRUE(result && result->hasValue()) << describe(result);
  EXPECT_EQ(result->value().action().id(), "app.safari");
  EXPECT_EQ(result->value().source(), ConductorPlannerSource::deterministic);
  ASSERT_EQ(planner.calls.size(), 1u);
  EXPECT_EQ(planner.calls[0].transcript, "open safari");
  EXPECT_EQ(planner.calls[0].localeIdentifier, "en-US");
  EXPECT_EQ(planner.calls[0].catalog, ConductorActionCatalog::make("", {}));
  EXPECT_EQ(c().pendingPlan(), result->value());
  EXPECT_EQ(c().detailMessage(), reviewRequired);
}

TEST_F(CoordinatorPlanningTest, PlannerCandidatesAreBoundOrRefused) {
  immediateActions(false);
  struct Row {
    std::string name;
    VoiceConductorPlanningResult answer;
    std::optional<Error> error;
  };
  for (auto& row : std::vector<Row>{
           {"model choice", VoiceConductorPlanningResult::success({"app.mail", ConductorPlannerSource::gemma4}), {}},
           {"unknown action",
            VoiceConductorPlanningResult::success({"app.nothing", ConductorPlannerSource::gemma4}),
            Error::invalidModelSelection},
           {"planner error", VoiceConductorPlanningResult::failure(Error::onDeviceModelUnavailable),
            Error::onDeviceModelUnavailable},
       }) {
    SCOPED_TRACE(row.name);
    c().clear();
    auto out = std::make_shared<std::optional<ConductorPlanningResult>>();
    c().preparePlan(std::string(unmatched), "en-US", [out](ConductorPlanningResult r) { *out = std::move(r); });
    main.runUntilIdle();
    planner.answer(planner.calls.size() - 1, row.answer);
    main.runUntilIdle();
    if (row.error) {
      expectError(*out, *row.error);
      expectIdleWithoutPlan(c());
    } else {
      ASSERT_TRUE(*out && (*out)->hasValue()) << describe(*out);
      EXPECT_EQ((*out)->value().source(), ConductorPlannerSource::gemma4);
      EXPECT_EQ(c().pendingPlan(), (*out)->value());
    }
  }
}

TEST_F(CoordinatorPlanningTest, ModelPlanningIsForecastOnlyWhenEveryStageMisses) {
  struct Row {
    std::string transcript;
    CalendarEventCommandParseResult calendar;
    bool expected;
  };
  const CalendarEventCommandParseResult notCalendar{CalendarEventCommandParseResult::NotCalendarIntent{}};
  for (const auto& row : std::vector<Row>{
           {std::string(unmatched), notCalendar, true},
           {std::string(unmatched), {CalendarEventCommandParseResult::Event{calendarEvent()}}, false},
           {std::string(unmatched), {CalendarEventCommandParseResult::NeedsClarification{}}, false},
           {"open safari", notCalendar, false},          // an alias
           {"what is the weather", notCalendar, false},  // a read-only alias without a query
           {std::string(weatherQuestion), notCalendar, false},
       }) {
    SCOPED_TRACE(row.transcript);
    calendar.result = row.calendar;
    int emissions = 0;
    auto watch = c().changed.connect([&](Property) { ++emissions; });
    EXPECT_EQ(c().requiresModelPlanning(row.transcript, "en-US", fixedNow()), row.expected);
    EXPECT_EQ(emissions, 0);
  }
  EXPECT_TRUE(planner.calls.empty());
  EXPECT_EQ(Probe::planningEpoch(c()), 0u);
}

TEST_F(CoordinatorPlanningTest, ForecastSeesTheRoutinesOfTheCurrentSettings) {
  defaults.set(ConductorCoordinator::voiceRoutinesKey, "make me a sandwich => Sandwich");
  EXPECT_FALSE(c().requiresModelPlanning("make me a sandwich", "en-US", fixedNow()));
  EXPECT_TRUE(c().requiresModelPlanning("make me a salad", "en-US", fixedNow()));
}

// ---- Selected-text context -------------------------------------------------------------------

class CoordinatorContextTest : public CoordinatorPlanningTest {
 protected:
  void withContextRoutine() {
    const std::string routines = R"([{"id":"6BA7B810-9DAD-41D1-80B4-000000000001",)"
                                 R"("shortcutName":"Summarize","spokenPhrase":"summarize this"}])";
    defaults.set(ConductorCoordinator::contextRoutinesKey, bytes(routines));
    immediateActions(false);
    make();
    ASSERT_EQ(c().contextRoutines().size(), 1u);
  }
};

TEST_F(CoordinatorContextTest, NothingIsCapturedWithoutAUsableContextRoutine) {
  // A stored routine whose phrase is empty is not usable.
  defaults.set(ConductorCoordinator::contextRoutinesKey,
               bytes(R"([{"id":"6BA7B810-9DAD-41D1-80B4-000000000001","shortcutName":"S","spokenPhrase":""}])"));
  reader.captureResult = std::unexpected(ConductorSelectedTextContextError::NoSelection{});
  c().capturePotentialContextTarget();
  EXPECT_EQ(reader.captures, 0);
  EXPECT_EQ(reader.clears, 1);
  EXPECT_FALSE(Probe::capturedContextError(c()).has_value());
}

TEST_F(CoordinatorContextTest, SelectedTextBecomesTheInputOfAContextRoutine) {
  withContextRoutine();
  reader.consumeResult = std::string("Some selected words\nover two lines");
  c().capturePotentialContextTarget();
  EXPECT_EQ(reader.captures, 1);
  EXPECT_TRUE(reader.holdsTarget);

  const auto result = planThroughPlanner("summarize this");
  ASSERT_TRUE(result && result->hasValue()) << describe(result);
  ASSERT_TRUE(result->value().input().has_value());
  EXPECT_EQ(result->value().input()->source(), ConductorActionInputSource::selectedText);
  EXPECT_EQ(result->value().input()->text(), "Some selected words\nover two lines");
  EXPECT_EQ(reader.consumes, 1);
  EXPECT_FALSE(reader.holdsTarget);
}

TEST_F(CoordinatorContextTest, StoredCaptureErrorIsThrownOnlyForAContextRoutine) {
  withContextRoutine();
  const ConductorSelectedTextContextError failure = ConductorSelectedTextContextError::ProtectedContent{};
  reader.captureResult = std::unexpected(failure);

  c().capturePotentialContextTarget();
  EXPECT_EQ(Probe::capturedContextError(c()), failure);
  expectError(planThroughPlanner("summarize this"), failure);
  EXPECT_EQ(reader.consumes, 0);
  expectIdleWithoutPlan(c());
  // The run forgets the capture whatever its end.
  EXPECT_FALSE(Probe::capturedContextError(c()).has_value());

  c().capturePotentialContextTarget();
  const auto other = plan(std::string(weatherQuestion));
  ASSERT_TRUE(other && other->hasValue()) << describe(other);
  EXPECT_FALSE(other->value().input().has_value());
  EXPECT_FALSE(Probe::capturedContextError(c()).has_value());
}

TEST_F(CoordinatorContextTest, ReaderErrorsAndUnusableTextEndPlanning) {
  withContextRoutine();
  c().capturePotentialContextTarget();
  reader.consumeResult = std::unexpected(ConductorSelectedTextContextError::TargetChanged{});
  expectError(planThroughPlanner("summarize this"),
              ConductorSelectedTextContextError(ConductorSelectedTextContextError::TargetChanged{}));
  expectIdleWithoutPlan(c());

  c().capturePotentialContextTarget();
  reader.consumeResult = std::string("bad \x07 bell");
  expectError(planThroughPlanner("summarize this"), ConductorActionPlanError::invalidInput);
  expectIdleWithoutPlan(c());
}

// The program's reader answers later, on the main executor, in the order asked: the run waits
// for the text as for the planner, a failed capture answered after the plan began is still
// the reason, and a run superseded or a coordinator gone meanwhile takes nothing from the late
// answer.
TEST_F(CoordinatorContextTest, ARunWaitsForTheSelectedTextAnsweredLater) {
  withContextRoutine();
  reader.holdAnswers = true;
  struct Case {
    const char* name;
    std::expected<void, ConductorSelectedTextContextError> capture;
    enum { answered, superseded, destroyed } meanwhile;
  };
  const Case cases[] = {
      {"the text arrives", {}, Case::answered},
      {"the capture failed", std::unexpected(ConductorSelectedTextContextError::ProtectedContent{}), Case::answered},
      {"superseded while reading", {}, Case::superseded},
      {"the coordinator goes while reading", {}, Case::destroyed},
  };
  for (const Case& c_ : cases) {
    SCOPED_TRACE(c_.name);
    make();
    reader.held.clear();
    reader.captureResult = c_.capture;
    reader.consumeResult = std::string("words");
    c().capturePotentialContextTarget();
    auto out = std::make_shared<std::optional<ConductorPlanningResult>>();
    const auto before = planner.calls.size();
    c().preparePlan("summarize this", "en-US", [out](ConductorPlanningResult r) { *out = std::move(r); });
    main.runUntilIdle();
    ASSERT_EQ(planner.calls.size(), before + 1);
    planner.answerWithAliasPlanner(before);
    main.runUntilIdle();
    // Asked, not answered: the run is still planning.
    EXPECT_EQ(reader.held.size(), 2u);
    EXPECT_FALSE(out->has_value());
    EXPECT_TRUE(c().isPlanning());
    if (c_.meanwhile == Case::superseded) c().failPlanning("Planning took too long.");
    if (c_.meanwhile == Case::destroyed) coordinator.reset();
    reader.answerHeld();
    main.runUntilIdle();
    ASSERT_TRUE(out->has_value());
    if (c_.meanwhile != Case::answered) {
      EXPECT_TRUE((*out)->isCancelled()) << describe(*out);
      continue;
    }
    if (!c_.capture) {
      expectError(*out, ConductorSelectedTextContextError(c_.capture.error()));
    } else {
      ASSERT_TRUE((*out)->hasValue()) << describe(*out);
      EXPECT_EQ((*out)->value().input()->text(), "words");
    }
    EXPECT_FALSE(c().isPlanning());
    EXPECT_FALSE(Probe::capturedContextError(c()).has_value());
  }
}

// ---- Supersession and cancellation -----------------------------------------------------------

TEST_F(CoordinatorPlanningTest, FailingWhileThePlannerWorksSupersedesTheRun) {
  immediateActions(false);
  c().capturePotentialContextTarget();
  EXPECT_FALSE(plan("open safari").has_value());
  ASSERT_EQ(planner.calls.size(), 1u);
  ASSERT_TRUE(c().isPlanning());
  const int clearsBefore = reader.clears;

  c().failPlanning("Planning took too long.");
  EXPECT_FALSE(c().isPlanning());
  EXPECT_EQ(c().detailMessage(), "Planning took too long.");
  EXPECT_EQ(reader.clears, clearsBefore + 1);

  // A new run starts while the first still waits; the late candidate must not touch it.
  auto out = std::make_shared<std::optional<ConductorPlanningResult>>();
  c().preparePlan("open mail", "en-US", [out](ConductorPlanningResult r) { *out = std::move(r); });
  ASSERT_EQ(planner.calls.size(), 2u);
  ASSERT_TRUE(c().isPlanning());
  planner.answerWithAliasPlanner(0);
  main.runUntilIdle();
  EXPECT_TRUE(c().isPlanning());
  EXPECT_FALSE(c().pendingPlan().has_value());
  EXPECT_FALSE(out->has_value());

  planner.answerWithAliasPlanner(1);
  main.runUntilIdle();
  ASSERT_TRUE(*out && (*out)->hasValue()) << describe(*out);
  EXPECT_EQ((*out)->value().action().id(), "app.mail");
  EXPECT_FALSE(c().isPlanning());
}

TEST_F(CoordinatorPlanningTest, LateCandidateOfASupersededRunEndsAsCancelled) {
  auto out = std::make_shared<std::optional<ConductorPlanningResult>>();
  c().preparePlan("open safari", "en-US", [out](ConductorPlanningResult r) { *out = std::move(r); });
  main.runUntilIdle();
  c().failPlanning("Stopped.");
  planner.answerWithAliasPlanner(0);
  main.runUntilIdle();
  ASSERT_TRUE(out->has_value());
  EXPECT_TRUE((*out)->isCancelled()) << describe(*out);
  expectIdleWithoutPlan(c());
  EXPECT_EQ(c().detailMessage(), "Stopped.");
}

TEST_F(CoordinatorContextTest, LateEndOfASupersededRunKeepsTheNextCommandsCapture) {
  withContextRoutine();
  c().capturePotentialContextTarget();
  EXPECT_FALSE(plan(std::string(unmatched)).has_value());
  c().failPlanning("Planning took too long.");
  EXPECT_FALSE(reader.holdsTarget);

  // The next command starts and captures while the first run's planner still works.
  reader.captureResult = std::unexpected(ConductorSelectedTextContextError::NoSelection{});
  c().capturePotentialContextTarget();
  reader.captureResult = {};
  const int clears = reader.clears;
  planner.answer(0, VoiceConductorPlanningResult::failure(Error::noSafeAction));
  main.runUntilIdle();
  EXPECT_EQ(reader.clears, clears);
  EXPECT_EQ(Probe::capturedContextError(c()),
            ConductorSelectedTextContextError(ConductorSelectedTextContextError::NoSelection{}));

  c().capturePotentialContextTarget();
  EXPECT_FALSE(plan(std::string(unmatched)).has_value());
  c().clear();
  c().capturePotentialContextTarget();
  planner.answer(1, VoiceConductorPlanningResult::success({"app.mail", ConductorPlannerSource::gemma4}));
  main.runUntilIdle();
  EXPECT_TRUE(reader.holdsTarget);
}

TEST_F(CoordinatorPlanningTest, ClearSupersedesAWaitingRunToo) {
  auto out = std::make_shared<std::optional<ConductorPlanningResult>>();
  c().preparePlan("open safari", "en-US", [out](ConductorPlanningResult r) { *out = std::move(r); });
  c().clear();
  planner.answerWithAliasPlanner(0);
  main.runUntilIdle();
  ASSERT_TRUE(out->has_value());
  EXPECT_TRUE((*out)->isCancelled()) << describe(*out);
  expectIdleWithoutPlan(c());
  EXPECT_EQ(c().detailMessage(), "");
}

TEST_F(CoordinatorPlanningTest, CallerCancellationStopsThePlannerAndEndsAsCancelled) {
  auto out = std::make_shared<std::optional<ConductorPlanningResult>>();
  auto handle = c().preparePlan(std::string(unmatched), "en-US",
                                [out](ConductorPlanningResult r) { *out = std::move(r); });
  handle.cancel();
  ASSERT_EQ(planner.calls.size(), 1u);
  EXPECT_TRUE(planner.calls[0].handle.isCancelled());
  // Even a planner that answers with a candidate after the stop yields no plan.
  planner.answer(0, VoiceConductorPlanningResult::success({"app.mail", ConductorPlannerSource::gemma4}));
  main.runUntilIdle();
  ASSERT_TRUE(out->has_value());
  EXPECT_TRUE((*out)->isCancelled()) << describe(*out);
  expectIdleWithoutPlan(c());
}

TEST_F(CoordinatorPlanningTest, DestroyingTheCoordinatorEndsAWaitingRunAsCancelled) {
  auto out = std::make_shared<std::optional<ConductorPlanningResult>>();
  c().preparePlan(std::string(unmatched), "en-US", [out](ConductorPlanningResult r) { *out = std::move(r); });
  coordinator.reset();
  EXPECT_TRUE(planner.calls[0].handle.isCancelled());
  planner.answer(0, VoiceConductorPlanningResult::cancelled());  // reaches nothing
  main.runUntilIdle();
  ASSERT_TRUE(out->has_value());
  EXPECT_TRUE((*out)->isCancelled());
}

// ---- The two branches ------------------------------------------------------------------------

TEST_F(CoordinatorPlanningTest, EligiblePlanIsPreparedForADirectRun) {
  make();  // immediate actions are on in an empty store
  ASSERT_TRUE(c().immediateActionsEnabled());
  const auto earlier = planThroughPlanner("open mail");
  ASSERT_TRUE(earlier && earlier->hasValue());
  Probe::setLatestReceipt(c(), ConductorActionReceipt(Uuid::random(), earlier->value(), "NSWorkspace",
                                                      ConductorActionOutcome::handedOff, fixedNow()));
  Probe::setLatestQueryResult(c(), someQueryResult());
  c().failPlanning("");  // drops the prepared plan, keeps receipt and result

  std::vector<std::pair<Property, bool>> seen;  // what the state already was at each emission
  auto watch = c().changed.connect([&](Property p) {
    if (p == Property::isPlanning) seen.emplace_back(p, c().isPlanning());
    if (p == Property::latestReceipt) seen.emplace_back(p, c().latestReceipt().has_value());
  });
  const auto result = planThroughPlanner("open safari");
  ASSERT_TRUE(result && result->hasValue()) << describe(result);
  EXPECT_EQ(Probe::preparedDirectPlan(c()), result->value());
  EXPECT_FALSE(c().pendingPlan().has_value());
  EXPECT_FALSE(Probe::gateHolds(c()));
  EXPECT_EQ(c().detailMessage(), processing);
  EXPECT_FALSE(c().latestReceipt().has_value());
  EXPECT_FALSE(c().latestQueryResult().has_value());
  EXPECT_FALSE(c().isPlanning());
  EXPECT_EQ(seen, (std::vector<std::pair<Property, bool>>{
                      {Property::isPlanning, true}, {Property::latestReceipt, false}, {Property::isPlanning, false}}));
}

TEST_F(CoordinatorPlanningTest, PlanThatMayNotRunDirectlyAwaitsReview) {
  // A Voice Routine runs a Shortcut: never without review.
  defaults.set(ConductorCoordinator::voiceRoutinesKey, "sandwich time => Sandwich");
  const auto result = planThroughPlanner("sandwich time");
  ASSERT_TRUE(result && result->hasValue()) << describe(result);
  EXPECT_EQ(c().pendingPlan(), result->value());
  EXPECT_TRUE(Probe::gateHolds(c()));
  EXPECT_FALSE(Probe::preparedDirectPlan(c()).has_value());
  EXPECT_EQ(c().detailMessage(), reviewRequired);
  EXPECT_TRUE(c().hasPendingPlan());
}

TEST_F(CoordinatorPlanningTest, FailureBeforeBindingKeepsTheLastOutcome) {
  Probe::setLatestQueryResult(c(), someQueryResult());
  calendar.result = {CalendarEventCommandParseResult::NeedsClarification{}};
  expectError(plan("add to my calendar"), Error::calendarDetailsRequired);
  EXPECT_EQ(c().latestQueryResult(), someQueryResult());
}

// ---- Resets --------------------------------------------------------------------------------

TEST_F(CoordinatorPlanningTest, FailPlanningDropsThePendingPlanButKeepsTheOutcome) {
  immediateActions(false);
  ASSERT_TRUE(planThroughPlanner("open safari")->hasValue());
  Probe::setLatestQueryResult(c(), someQueryResult());
  Probe::setIsExecuting(c(), true);
  const auto epoch = Probe::planningEpoch(c());
  c().failPlanning("No allowed action matched. Nothing was run.");
  EXPECT_EQ(Probe::planningEpoch(c()), epoch + 1);
  expectIdleWithoutPlan(c());
  EXPECT_EQ(c().detailMessage(), "No allowed action matched. Nothing was run.");
  EXPECT_EQ(c().latestQueryResult(), someQueryResult());
  EXPECT_TRUE(c().isExecuting());
}

TEST_F(CoordinatorPlanningTest, ClearForgetsEverythingButARunningExecution) {
  immediateActions(false);
  ASSERT_TRUE(planThroughPlanner("open safari")->hasValue());
  Probe::setLatestQueryResult(c(), someQueryResult());
  Probe::setIsExecuting(c(), true);
  const auto planning = Probe::planningEpoch(c());
  const auto execution = Probe::executionEpoch(c());
  const int clears = reader.clears;
  c().clear();
  EXPECT_EQ(Probe::planningEpoch(c()), planning + 1);
  EXPECT_EQ(Probe::executionEpoch(c()), execution + 1);
  expectIdleWithoutPlan(c());
  EXPECT_FALSE(c().latestQueryResult().has_value());
  EXPECT_FALSE(c().latestReceipt().has_value());
  EXPECT_EQ(c().detailMessage(), "");
  EXPECT_EQ(reader.clears, clears + 1);
  EXPECT_TRUE(c().isExecuting());
}

}  // namespace
}  // namespace kiv
