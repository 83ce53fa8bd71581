// What becomes of a plan once it is made: the direct run and the review, confirmation and
// cancellation, one executor run per authorization, the checks of the executor's receipt and
// result, and an execution that a cleared session makes stale.
#include "KivVeskVoice/ConductorContracts/ConductorConnector.h"
#include "KivVeskVoice/ConductorContracts/tests/QueryResultFixtures.h"
#include "KivVeskVoice/ConductorOrchestration/tests/CoordinatorTestSupport.h"
#include "conductorcore/ConductorActionPolicy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace kiv {
namespace {

using namespace coordinator_testing;
using Probe = ConductorCoordinatorProbe;
using Outcome = ConductorActionOutcome;
using Resolution = ConductorPreparedActionResolution;
using Payload = ConductorReadQueryPayload;
using SearchMode = ConductorWebSearchMode;
using KnowledgeKind = KnowledgeSearchOutput::Kind;
namespace Connector = ConductorConnector;
namespace fx = testing_support;

constexpr std::string_view lockSentence = "Intent Lock blocked the action. Nothing was run.";
constexpr std::string_view cancelledSentence = "Action cancelled. Nothing was run.";
constexpr std::string_view executionWeatherQuestion = "what is the weather in Tokyo";
constexpr std::string_view routineText = "sandwich time => Sandwich";

// The plans the tests run, one per group of action kinds.
enum class Kind { application, website, shortcut, audio, calendar, files, weather, song, webFact, webNews, webGeneral };

std::string actionIDFor(Kind kind) {
  switch (kind) {
    case Kind::application: return "app.safari";
    case Kind::website: return "web.github";
    case Kind::audio: return "system.audio.mute";
    case Kind::calendar: return "system.calendar.create";
    case Kind::files: return "local.files.search";
    case Kind::weather: return "knowledge.weather";
    case Kind::song: return "knowledge.song";
    case Kind::webFact:
    case Kind::webNews:
    case Kind::webGeneral: return "knowledge.web";
    case Kind::shortcut: break;
  }
  for (const auto& d : ConductorActionCatalog::make(routineText, {}))
    if (d.kind().kindCase() == ConductorActionKind::Case::runShortcut) return d.id();
  ADD_FAILURE() << "no Shortcut action in the catalog";
  return {};
}

std::optional<Payload> readQueryFor(Kind kind) {
  switch (kind) {
    case Kind::files: return Payload::LocalFiles{"report", 5};
    case Kind::weather: return Payload::Weather{"Tokyo"};
    case Kind::song: return Payload::SongIdentification{};
    case Kind::webFact: return Payload::Web{"capital of japan", SearchMode::fact};
    case Kind::webNews: return Payload::Web{"capital of japan", SearchMode::news};
    case Kind::webGeneral: return Payload::Web{"capital of japan", SearchMode::general};
    default: return std::nullopt;
  }
}

ConductorCalendarEventPayload plannedCalendarEvent() {
  const ConductorDate start = addingSeconds(fixedNow(), 86'400);
  return *ConductorCalendarEventPayload::make("Dentist", start, addingSeconds(start, 1800), false, "Asia/Tokyo",
                                              ConductorCalendarDurationSource::defaultThirtyMinutes);
}

ConductorActionPlan planFor(Kind kind) {
  const auto catalog = ConductorActionCatalog::make(routineText, {});
  auto plan = ConductorActionPolicy::makePlan(
      {actionIDFor(kind), ConductorPlannerSource::deterministic}, catalog, ConductorActionCatalog::catalogVersion,
      "the spoken command", std::nullopt,
      kind == Kind::calendar ? std::optional(plannedCalendarEvent()) : std::nullopt, readQueryFor(kind), Uuid::random(),
      fixedNow(), ConductorCoordinator::planLifetimeSeconds);
  EXPECT_TRUE(plan.has_value()) << actionIDFor(kind);
  return *plan;
}

// A result that passes every check for the plan of `kind`; none for a kind that reads nothing.
std::optional<ConductorQueryResult> validResultFor(Kind kind) {
  auto result = [](ConductorQueryOutput output) {
    return ConductorQueryResult{std::move(output), fixedNow(), addingSeconds(fixedNow(), 600)};
  };
  const std::vector items{fx::item("Tokyo", "The capital of Japan.")};
  switch (kind) {
    case Kind::files: return result(LocalFileSearchOutput{"report", true});
    case Kind::weather: return result(fx::weather());
    case Kind::song: return result(fx::song());
    case Kind::webFact: return result(fx::knowledge(KnowledgeKind::fact, items));
    case Kind::webNews: return result(fx::knowledge(KnowledgeKind::latestNews, items));
    case Kind::webGeneral: return result(fx::knowledge(KnowledgeKind::generalWeb, items));
    default: return std::nullopt;
  }
}

ConductorActionReceipt receiptFor(const ConductorActionPlan& plan, std::string_view connector, Outcome outcome) {
  return ConductorActionReceipt(Uuid::random(), plan, std::string(connector), outcome, fixedNow());
}

// A receipt the coordinator made itself for `plan`.
void expectOwnReceipt(const std::optional<ConductorActionReceipt>& receipt, const ConductorActionPlan& plan,
                      Outcome outcome, ConductorDate at) {
  ASSERT_TRUE(receipt.has_value());
  EXPECT_EQ(receipt->connector(), Connector::intentLock);
  EXPECT_EQ(receipt->outcome(), outcome);
  EXPECT_EQ(receipt->planID(), plan.id());
  EXPECT_EQ(receipt->actionID(), plan.action().id());
  EXPECT_EQ(receipt->actionTitle(), plan.action().title());
  EXPECT_EQ(receipt->target(), plan.action().target());
  EXPECT_EQ(receipt->executedAt(), at);
}

// What a caller of `confirm` heard: nothing yet, or the answer.
using Heard = std::optional<std::optional<ConductorActionReceipt>>;
Heard answered(std::optional<ConductorActionReceipt> receipt) { return Heard(std::in_place, std::move(receipt)); }

class CoordinatorExecutionTest : public CoordinatorTest {
 protected:
  // Confirms `plan` as if the user had reviewed it; the executor holds the run.
  std::shared_ptr<Heard> confirmReviewed(const ConductorActionPlan& plan) {
    Probe::presentForReview(c(), plan);
    auto out = std::make_shared<Heard>();
    c().confirm(plan.id(), [out](std::optional<ConductorActionReceipt> r) { *out = std::move(r); });
    main.runUntilIdle();
    return out;
  }
  // Runs `plan` through review and confirmation, and answers with `response`.
  std::optional<ConductorActionReceipt> run(const ConductorActionPlan& plan, ConductorExecutionResponse response) {
    const auto before = executor.calls.size();
    auto out = confirmReviewed(plan);
    EXPECT_EQ(executor.calls.size(), before + 1);
    if (executor.calls.size() != before + 1) return std::nullopt;
    executor.answer(before, std::move(response));
    main.runUntilIdle();
    EXPECT_TRUE(out->has_value()) << "the caller heard nothing";
    return out->value_or(std::nullopt);
  }
  std::shared_ptr<std::optional<ConductorCoordinator::ResolutionResult>> resolve(const Uuid& planID) {
    auto out = std::make_shared<std::optional<ConductorCoordinator::ResolutionResult>>();
    c().resolvePreparedPlan(planID, [out](ConductorCoordinator::ResolutionResult r) { *out = std::move(r); });
    main.runUntilIdle();
    return out;
  }
  ConductorActionPlan preparedWeatherPlan() {
    auto result = plan(std::string(executionWeatherQuestion));
    EXPECT_TRUE(result && result->hasValue()) << describe(result);
    EXPECT_TRUE(Probe::preparedDirectPlan(c()).has_value());
    return result->value();
  }
};

// ---- Resolving a plan just made --------------------------------------------------------------

TEST_F(CoordinatorExecutionTest, PendingPlanIsHandedBackForReviewUnchanged) {
  defaults.set(ConductorCoordinator::voiceRoutinesKey, std::string(routineText));
  const auto made = planThroughPlanner("sandwich time");
  ASSERT_TRUE(made && made->hasValue()) << describe(made);
  const std::string detail = c().detailMessage();

  const auto out = resolve(made->value().id());
  ASSERT_TRUE(out->has_value() && (*out)->has_value());
  EXPECT_EQ(***out, Resolution{Resolution::ReviewRequired{made->value()}});
  EXPECT_EQ(c().pendingPlan(), made->value());
  EXPECT_TRUE(Probe::gateHolds(c()));
  EXPECT_EQ(c().detailMessage(), detail);
  EXPECT_TRUE(executor.calls.empty());

  // Any other identifier is nothing to resolve.
  const auto other = resolve(Uuid::random());
  ASSERT_TRUE(other->has_value() && (*other)->has_value());
  EXPECT_FALSE((*other)->value().has_value());
  EXPECT_EQ(c().pendingPlan(), made->value());
}

TEST_F(CoordinatorExecutionTest, PreparedPlanRunsOnceOnAFreshDirectAuthorization) {
  const auto plan = preparedWeatherPlan();
  now = addingSeconds(now, 2);
  auto out = std::make_shared<std::optional<ConductorCoordinator::ResolutionResult>>();
  c().resolvePreparedPlan(plan.id(), [out](ConductorCoordinator::ResolutionResult r) { *out = std::move(r); });

  // The executor has the run at once, on a 15 s authorization for this very plan.
  ASSERT_EQ(executor.calls.size(), 1u);
  const auto& call = executor.calls[0];
  EXPECT_EQ(call.plan, plan);
  EXPECT_EQ(call.authorization.planID(), plan.id());
  EXPECT_EQ(call.authorization.planDigest(), plan.digest());
  EXPECT_EQ(call.authorization.grantedAt(), now);
  EXPECT_EQ(call.authorization.expiresAt(), addingSeconds(now, 15));
  EXPECT_EQ(call.catalogSnapshot, ConductorActionCatalog::make(c().shortcutNamesText(), c().contextRoutines()));
  EXPECT_EQ(call.now, now);
  EXPECT_TRUE(c().isExecuting());
  EXPECT_FALSE(Probe::preparedDirectPlan(c()).has_value());

  // While it runs nothing else starts.
  EXPECT_EQ(resolve(plan.id())->value(), std::nullopt);
  ASSERT_FALSE(out->has_value());

  const auto receipt = receiptFor(plan, Connector::weatherKit, Outcome::completed);
  const auto result = validResultFor(Kind::weather);
  executor.answer(0, {receipt, result});
  main.runUntilIdle();
  ASSERT_TRUE(out->has_value() && (*out)->has_value());
  EXPECT_EQ(***out, Resolution{Resolution::Executed{receipt}});
  EXPECT_EQ(c().latestReceipt(), receipt);
  EXPECT_EQ(c().latestQueryResult(), result);
  EXPECT_EQ(c().detailMessage(), result->localizedSummary());
  EXPECT_FALSE(c().isExecuting());
  EXPECT_EQ(executor.calls.size(), 1u);
}

TEST_F(CoordinatorExecutionTest, PreparedPlanWaitsWhileImmediateActionsAreOff) {
  const auto plan = preparedWeatherPlan();
  Probe::setImmediateActionsEnabled(c(), false);
  const auto out = resolve(plan.id());
  ASSERT_TRUE(out->has_value() && (*out)->has_value());
  EXPECT_FALSE((*out)->value().has_value());
  EXPECT_EQ(Probe::preparedDirectPlan(c()), plan);
  EXPECT_TRUE(executor.calls.empty());
}

TEST_F(CoordinatorExecutionTest, RefusedDirectAuthorizationDropsThePlanAndIsTheError) {
  const auto plan = preparedWeatherPlan();
  now = plan.expiresAt();
  const auto out = resolve(plan.id());
  ASSERT_TRUE(out->has_value());
  ASSERT_FALSE((*out)->has_value());
  EXPECT_EQ((*out)->error(), ConductorActionPlanError::expired);
  EXPECT_FALSE(Probe::preparedDirectPlan(c()).has_value());
  EXPECT_FALSE(c().latestReceipt().has_value());
  EXPECT_FALSE(c().isExecuting());
  EXPECT_TRUE(executor.calls.empty());
}

// ---- Review: confirm and cancel ----------------------------------------------------------------

TEST_F(CoordinatorExecutionTest, ConfirmedPlanRunsExactlyOnce) {
  const auto plan = planFor(Kind::shortcut);
  const auto out = confirmReviewed(plan);
  ASSERT_EQ(executor.calls.size(), 1u);
  EXPECT_EQ(executor.calls[0].authorization.planID(), plan.id());
  EXPECT_EQ(executor.calls[0].authorization.expiresAt(), addingSeconds(now, 15));
  EXPECT_FALSE(c().pendingPlan().has_value());
  EXPECT_FALSE(Probe::gateHolds(c()));

  // A second confirmation finds no plan, also once the first run has ended.
  const auto again = std::make_shared<Heard>();
  c().confirm(plan.id(), [again](std::optional<ConductorActionReceipt> r) { *again = std::move(r); });
  const auto receipt = receiptFor(plan, Connector::shortcuts, Outcome::completed);
  executor.answer(0, {receipt, std::nullopt});
  main.runUntilIdle();
  c().confirm(plan.id(), [again](std::optional<ConductorActionReceipt> r) { *again = std::move(r); });
  main.runUntilIdle();
  EXPECT_EQ(executor.calls.size(), 1u);
  EXPECT_EQ(*again, answered(std::nullopt));
  EXPECT_EQ(*out, answered(receipt));
  EXPECT_EQ(c().detailMessage(), "The verified system action completed.");
}

TEST_F(CoordinatorExecutionTest, ConfirmationOfAnotherPlanChangesNothing) {
  const auto plan = planFor(Kind::shortcut);
  Probe::presentForReview(c(), plan);
  auto out = std::make_shared<Heard>();
  c().confirm(Uuid::random(), [out](std::optional<ConductorActionReceipt> r) { *out = std::move(r); });
  main.runUntilIdle();
  EXPECT_EQ(*out, answered(std::nullopt));
  EXPECT_EQ(c().pendingPlan(), plan);
  EXPECT_TRUE(Probe::gateHolds(c()));
  EXPECT_TRUE(executor.calls.empty());
}

TEST_F(CoordinatorExecutionTest, ConfirmationAfterTheReviewWindowIsBlocked) {
  const auto plan = planFor(Kind::shortcut);
  now = addingSeconds(plan.expiresAt(), 1);
  const auto out = confirmReviewed(plan);
  ASSERT_TRUE(out->has_value());
  expectOwnReceipt(**out, plan, Outcome::blocked, now);
  EXPECT_EQ(c().latestReceipt(), **out);
  EXPECT_EQ(c().detailMessage(), lockSentence);
  EXPECT_FALSE(c().pendingPlan().has_value());
  EXPECT_FALSE(Probe::gateHolds(c()));
  EXPECT_FALSE(c().isExecuting());
  EXPECT_TRUE(executor.calls.empty());
}

TEST_F(CoordinatorExecutionTest, CancellingWithoutAPendingPlanEndsPlanningQuietly) {
  const auto plan = preparedWeatherPlan();
  c().preparePlan("please make me a sandwich", "en-US", [](ConductorPlanningResult) {});  // refused: busy
  Probe::setLatestQueryResult(c(), *validResultFor(Kind::weather));
  const auto epoch = Probe::planningEpoch(c());
  const int clears = reader.clears;
  c().cancelPendingPlan();
  EXPECT_EQ(Probe::planningEpoch(c()), epoch + 1);
  EXPECT_FALSE(c().isPlanning());
  EXPECT_FALSE(Probe::preparedDirectPlan(c()).has_value());
  EXPECT_EQ(reader.clears, clears + 1);
  EXPECT_FALSE(c().latestReceipt().has_value());
  EXPECT_EQ(c().latestQueryResult(), validResultFor(Kind::weather));
  EXPECT_EQ(resolve(plan.id())->value(), std::nullopt);
}

TEST_F(CoordinatorExecutionTest, CancellingThePendingPlanPublishesACancelledReceipt) {
  const auto plan = planFor(Kind::shortcut);
  Probe::presentForReview(c(), plan);
  Probe::setLatestQueryResult(c(), *validResultFor(Kind::weather));
  now = addingSeconds(now, 3);
  c().cancelPendingPlan();
  expectOwnReceipt(c().latestReceipt(), plan, Outcome::cancelled, now);
  EXPECT_EQ(c().detailMessage(), cancelledSentence);
  EXPECT_FALSE(c().pendingPlan().has_value());
  EXPECT_FALSE(Probe::gateHolds(c()));
  EXPECT_EQ(c().latestQueryResult(), validResultFor(Kind::weather));
}

TEST_F(CoordinatorExecutionTest, PlanningRunWaitingForThePlannerIsSupersededByCancelling) {
  auto out = std::make_shared<std::optional<ConductorPlanningResult>>();
  c().preparePlan("please make me a sandwich", "en-US", [out](ConductorPlanningResult r) { *out = std::move(r); });
  main.runUntilIdle();
  ASSERT_EQ(planner.calls.size(), 1u);
  ASSERT_TRUE(c().isPlanning());
  c().cancelPendingPlan();
  EXPECT_FALSE(c().isPlanning());
  planner.answer(0, VoiceConductorPlanningResult::success({"app.safari", ConductorPlannerSource::onDeviceModel}));
  main.runUntilIdle();
  ASSERT_TRUE(out->has_value());
  EXPECT_TRUE((*out)->isCancelled());
  EXPECT_FALSE(c().pendingPlan().has_value());
  EXPECT_FALSE(Probe::preparedDirectPlan(c()).has_value());
}

// ---- The receipt check -----------------------------------------------------------------------

TEST_F(CoordinatorExecutionTest, ReceiptIsKeptOnlyWhenOutcomeAndConnectorFitTheKind) {
  struct Case {
    Kind kind;
    Outcome outcome;
    std::string_view connector;
    bool kept;
  };
  const Case cases[] = {
      {Kind::application, Outcome::launched, Connector::workspace, false},
      {Kind::application, Outcome::handedOff, Connector::workspace, true},
      {Kind::application, Outcome::handedOff, Connector::intentLock, false},
      {Kind::application, Outcome::completed, Connector::workspace, false},
      {Kind::application, Outcome::failed, Connector::workspace, true},
      {Kind::application, Outcome::failed, Connector::coreAudio, false},
      {Kind::application, Outcome::timedOut, Connector::workspace, false},
      {Kind::application, Outcome::blocked, Connector::intentLock, true},
      {Kind::application, Outcome::blocked, Connector::workspace, true},
      {Kind::application, Outcome::blocked, Connector::eventKit, false},
      {Kind::application, Outcome::cancelled, Connector::intentLock, false},
      {Kind::website, Outcome::handedOff, Connector::workspace, true},
      {Kind::website, Outcome::handedOff, "nsworkspace", false},
      {Kind::shortcut, Outcome::launched, Connector::shortcuts, false},
      {Kind::shortcut, Outcome::handedOff, Connector::shortcuts, false},
      {Kind::shortcut, Outcome::completed, Connector::shortcuts, true},
      {Kind::shortcut, Outcome::timedOut, Connector::shortcuts, true},
      {Kind::shortcut, Outcome::failed, Connector::shortcuts, true},
      {Kind::audio, Outcome::completed, Connector::coreAudio, true},
      {Kind::audio, Outcome::timedOut, Connector::coreAudio, false},
      {Kind::audio, Outcome::blocked, Connector::coreAudio, true},
      {Kind::calendar, Outcome::completed, Connector::eventKit, true},
      {Kind::calendar, Outcome::handedOff, Connector::eventKit, false},
      {Kind::calendar, Outcome::blocked, Connector::eventKit, true},
      {Kind::files, Outcome::handedOff, Connector::fileSearch, true},
      {Kind::files, Outcome::completed, Connector::fileSearch, false},
      {Kind::files, Outcome::handedOff, Connector::workspace, false},
      {Kind::files, Outcome::timedOut, Connector::fileSearch, true},
      {Kind::files, Outcome::timedOut, Connector::shortcuts, false},
      {Kind::weather, Outcome::launched, Connector::weatherKit, false},
      {Kind::weather, Outcome::completed, Connector::weatherKit, true},
      {Kind::weather, Outcome::completed, Connector::metNorway, true},
      {Kind::weather, Outcome::completed, Connector::shazamKit, false},
      {Kind::weather, Outcome::handedOff, Connector::weatherKit, false},
      {Kind::weather, Outcome::failed, Connector::weatherKit, true},
      {Kind::weather, Outcome::failed, Connector::metNorway, false},
      {Kind::weather, Outcome::timedOut, Connector::metNorway, true},
      {Kind::weather, Outcome::blocked, Connector::metNorway, false},
      {Kind::song, Outcome::completed, Connector::shazamKit, true},
      {Kind::song, Outcome::completed, Connector::metNorway, false},
      {Kind::webFact, Outcome::completed, Connector::wikimedia, true},
      {Kind::webFact, Outcome::completed, Connector::braveSearch, true},
      {Kind::webFact, Outcome::failed, Connector::wikimedia, true},
      {Kind::webFact, Outcome::blocked, Connector::wikimedia, true},
      {Kind::webNews, Outcome::failed, Connector::gdelt, true},
      {Kind::webNews, Outcome::failed, Connector::wikimedia, false},
      {Kind::webNews, Outcome::timedOut, Connector::braveSearch, true},
      {Kind::webGeneral, Outcome::handedOff, Connector::webSearchHandoff, true},
      {Kind::webGeneral, Outcome::handedOff, Connector::braveSearch, false},
      {Kind::webGeneral, Outcome::failed, Connector::webSearchHandoff, false},
      {Kind::webGeneral, Outcome::completed, Connector::braveSearch, true},
      {Kind::webGeneral, Outcome::cancelled, Connector::intentLock, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << actionIDFor(k.kind) << " " << rawValue(k.outcome) << " " << k.connector);
    const auto plan = planFor(k.kind);
    const bool success = k.outcome == Outcome::handedOff || k.outcome == Outcome::completed;
    const auto result = success ? validResultFor(k.kind) : std::nullopt;
    const auto receipt = receiptFor(plan, k.connector, k.outcome);
    now = addingSeconds(now, 1);
    const auto published = run(plan, {receipt, result});
    if (k.kept) {
      EXPECT_EQ(published, receipt);
      EXPECT_EQ(c().latestQueryResult(), k.outcome == Outcome::blocked ? std::nullopt : result);
    } else {
      expectOwnReceipt(published, plan, Outcome::blocked, now);
      EXPECT_NE(published->id(), receipt.id());
      EXPECT_FALSE(c().latestQueryResult().has_value());
      EXPECT_EQ(c().detailMessage(), lockSentence);
    }
    EXPECT_EQ(c().latestReceipt(), published);
    EXPECT_FALSE(c().isExecuting());
  }
}

TEST_F(CoordinatorExecutionTest, ReceiptOfAnotherPlanOrActionIsBlocked) {
  const auto plan = planFor(Kind::application);
  for (const auto& other : {planFor(Kind::application), planFor(Kind::website)}) {
    const auto published = run(plan, {receiptFor(other, Connector::workspace, Outcome::handedOff), std::nullopt});
    expectOwnReceipt(published, plan, Outcome::blocked, now);
  }
}

TEST_F(CoordinatorExecutionTest, EachKeptReceiptShowsItsOwnSentence) {
  struct Case {
    Kind kind;
    Outcome outcome;
    std::string_view connector;
    std::string_view sentence;
  };
  const Case cases[] = {
      {Kind::application, Outcome::handedOff, Connector::workspace,
       "The action was handed to the verified system connector."},
      {Kind::shortcut, Outcome::completed, Connector::shortcuts, "The verified system action completed."},
      {Kind::application, Outcome::failed, Connector::workspace, "The system connector could not start the action."},
      {Kind::shortcut, Outcome::timedOut, Connector::shortcuts,
       "Completion was not confirmed before timeout. The Shortcut may have partially completed; KivVoice did not "
       "retry it."},
      {Kind::audio, Outcome::blocked, Connector::coreAudio,
       "The current output device does not support this control. Nothing was changed."},
      {Kind::calendar, Outcome::blocked, Connector::eventKit,
       "Calendar could not create the event. Nothing was changed."},
      {Kind::audio, Outcome::blocked, Connector::intentLock, lockSentence},
      {Kind::application, Outcome::blocked, Connector::workspace,
       "No trusted application of this kind is set as the default on this computer. Nothing was opened."},
      // The file manager was asked and did not answer: not a refusal, and not a Shortcut.
      {Kind::files, Outcome::timedOut, Connector::fileSearch,
       "The file manager did not answer. Its search window may still open; KivVoice did not ask again."},
      // A read-only action that could not run has no result to summarise.
      {Kind::weather, Outcome::failed, Connector::weatherKit, "The system connector could not start the action."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << actionIDFor(k.kind) << " " << rawValue(k.outcome));
    const auto plan = planFor(k.kind);
    const auto receipt = receiptFor(plan, k.connector, k.outcome);
    EXPECT_EQ(run(plan, {receipt, std::nullopt}), receipt);
    EXPECT_EQ(c().detailMessage(), k.sentence);
  }
}

// The executor's reason for a failure replaces the bare sentence, and an application or a
// website handed to an application says which one was started; a receipt the coordinator had to
// refuse keeps the lock's sentence, whatever reason or name came with it.
TEST_F(CoordinatorExecutionTest, TheExecutorsReasonOrStartedApplicationIsShown) {
  const std::string offline =
      "The online service could not be reached. Check that this computer is connected to the internet.";
  struct Case {
    Kind kind;
    Outcome outcome;
    std::string_view connector;
    std::optional<std::string> reason;
    std::string_view sentence;
    std::optional<std::string> started = std::nullopt;
  };
  const std::string checked = " KivVoice checked that the system installed it, not what it does next.";
  const std::string mailStarted = "Thunderbird Mail was started." + checked;
  const std::string pageOpened = "The page was opened in Firefox ESR." + checked;
  const Case cases[] = {
      {Kind::weather, Outcome::failed, Connector::weatherKit, offline, offline},
      {Kind::weather, Outcome::failed, Connector::weatherKit, "That place could not be located.",
       "That place could not be located."},
      {Kind::weather, Outcome::failed, Connector::weatherKit, "The online service returned HTTP 403.",
       "The online service returned HTTP 403."},
      {Kind::weather, Outcome::failed, Connector::weatherKit, std::nullopt,
       "The system connector could not start the action."},
      {Kind::weather, Outcome::failed, Connector::weatherKit, std::string(), "The system connector could not start the action."},
      // A connector that does not fit the kind: refused, and the reason with it.
      {Kind::weather, Outcome::failed, Connector::workspace, offline, lockSentence},
      {Kind::application, Outcome::handedOff, Connector::workspace, std::nullopt, mailStarted, "Thunderbird Mail"},
      {Kind::website, Outcome::handedOff, Connector::workspace, std::nullopt, pageOpened, "Firefox ESR"},
      {Kind::application, Outcome::handedOff, Connector::workspace, std::nullopt,
       "The action was handed to the verified system connector."},
      {Kind::application, Outcome::failed, Connector::workspace, std::nullopt,
       "The system connector could not start the action.", "Thunderbird Mail"},
      {Kind::application, Outcome::handedOff, Connector::shortcuts, std::nullopt, lockSentence, "Thunderbird Mail"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.connector << " " << k.reason.value_or("none") << " "
                                      << k.started.value_or("none"));
    const auto plan = planFor(k.kind);
    const auto receipt = receiptFor(plan, k.connector, k.outcome);
    run(plan, {receipt, std::nullopt, k.reason, k.started});
    EXPECT_EQ(c().detailMessage(), k.sentence);
  }
}

// ---- The result check ------------------------------------------------------------------------

struct ResultCase {
  std::string name;
  Kind kind;
  Outcome outcome;
  std::string_view connector;
  std::function<void(ConductorQueryResult&)> change;
  bool kept;
};

template <class Output>
std::function<void(ConductorQueryResult&)> changing(std::function<void(Output&)> change) {
  return [change](ConductorQueryResult& r) { change(std::get<Output>(r.output.value)); };
}

TEST_F(CoordinatorExecutionTest, ResultIsShownOnlyWhenItFitsThePlannedQuery) {
  using Weather = WeatherLookupOutput;
  using Song = SongRecognitionOutput;
  using Knowledge = KnowledgeSearchOutput;
  const auto unchanged = [](ConductorQueryResult&) {};
  const auto url = [](std::string_view text) { return fx::url(text); };
  const ResultCase cases[] = {
      {"weather as found", Kind::weather, Outcome::completed, Connector::weatherKit, unchanged, true},
      {"70.0 degrees", Kind::weather, Outcome::completed, Connector::weatherKit,
       changing<Weather>([](Weather& w) { w.temperatureCelsius = 70.0; }), true},
      {"70.1 degrees", Kind::weather, Outcome::completed, Connector::weatherKit,
       changing<Weather>([](Weather& w) { w.temperatureCelsius = 70.1; }), false},
      {"-100.0 degrees", Kind::weather, Outcome::completed, Connector::metNorway,
       changing<Weather>([](Weather& w) { w.temperatureCelsius = -100.0; }), true},
      {"not a number", Kind::weather, Outcome::completed, Connector::weatherKit,
       changing<Weather>([](Weather& w) { w.temperatureCelsius = std::numeric_limits<double>::quiet_NaN(); }), false},
      {"another place", Kind::weather, Outcome::completed, Connector::weatherKit,
       changing<Weather>([](Weather& w) { w.requestedPlace = "Osaka"; }), false},
      {"generated 5 s ahead", Kind::weather, Outcome::completed, Connector::weatherKit,
       [](ConductorQueryResult& r) { r.generatedAt = addingSeconds(fixedNow(), 5); }, true},
      {"generated 6 s ahead", Kind::weather, Outcome::completed, Connector::weatherKit,
       [](ConductorQueryResult& r) { r.generatedAt = addingSeconds(fixedNow(), 6); }, false},
      {"expires now", Kind::weather, Outcome::completed, Connector::weatherKit,
       [](ConductorQueryResult& r) { r.expiresAt = fixedNow(); }, false},
      {"never expires", Kind::weather, Outcome::completed, Connector::weatherKit,
       [](ConductorQueryResult& r) { r.expiresAt.reset(); }, true},
      {"legal page over http", Kind::weather, Outcome::completed, Connector::weatherKit,
       changing<Weather>([url](Weather& w) { w.attribution.legalURL = url("http://weather.example.com/legal"); }),
       false},
      {"mark in capitals", Kind::weather, Outcome::completed, Connector::weatherKit,
       changing<Weather>([url](Weather& w) { w.attribution.markURL = url("HTTPS://weather.example.com/m.png"); }),
       true},
      {"no service name", Kind::weather, Outcome::completed, Connector::weatherKit,
       changing<Weather>([](Weather& w) { w.attribution.serviceName.clear(); }), false},
      {"service name of 121", Kind::weather, Outcome::completed, Connector::weatherKit,
       changing<Weather>([](Weather& w) { w.attribution.serviceName = std::string(121, 'x'); }), false},
      {"song output for weather", Kind::weather, Outcome::completed, Connector::weatherKit,
       [](ConductorQueryResult& r) { r.output = fx::song(); }, false},
      {"song as found", Kind::song, Outcome::completed, Connector::shazamKit, unchanged, true},
      {"artwork over http", Kind::song, Outcome::completed, Connector::shazamKit,
       changing<Song>([url](Song& s) { s.artworkURL = url("http://songs.example.com/art.jpg"); }), false},
      {"song without title", Kind::song, Outcome::completed, Connector::shazamKit,
       changing<Song>([](Song& s) { s.title.clear(); }), false},
      {"song title of 240", Kind::song, Outcome::completed, Connector::shazamKit,
       changing<Song>([](Song& s) { s.title = std::string(240, 'x'); }), true},
      {"files refused by the file manager", Kind::files, Outcome::handedOff, Connector::fileSearch,
       changing<LocalFileSearchOutput>([](LocalFileSearchOutput& f) { f.finderAcceptedQuery = false; }), false},
      {"files for another query", Kind::files, Outcome::handedOff, Connector::fileSearch,
       changing<LocalFileSearchOutput>([](LocalFileSearchOutput& f) { f.query = "invoice"; }), false},
      {"general hand-off without items", Kind::webGeneral, Outcome::handedOff, Connector::webSearchHandoff,
       changing<Knowledge>([url](Knowledge& k) {
         k.items.clear();
         k.browserHandoffURL = url("https://search.example.com/?q=capital");
       }),
       true},
      {"fact hand-off without items", Kind::webFact, Outcome::handedOff, Connector::webSearchHandoff,
       changing<Knowledge>([url](Knowledge& k) {
         k.items.clear();
         k.browserHandoffURL = url("https://search.example.com/?q=capital");
       }),
       false},
      {"news without items or hand-off", Kind::webNews, Outcome::completed, Connector::gdelt,
       changing<Knowledge>([](Knowledge& k) { k.items.clear(); }), false},
      {"news answered as a fact", Kind::webNews, Outcome::completed, Connector::gdelt,
       changing<Knowledge>([](Knowledge& k) { k.kind = KnowledgeKind::fact; }), false},
      {"another query", Kind::webFact, Outcome::completed, Connector::wikimedia,
       changing<Knowledge>([](Knowledge& k) { k.query = "capital of france"; }), false},
      {"six items", Kind::webFact, Outcome::completed, Connector::wikimedia,
       changing<Knowledge>([](Knowledge& k) { k.items.resize(6, k.items.front()); }), false},
      {"item link over http", Kind::webFact, Outcome::completed, Connector::wikimedia,
       changing<Knowledge>([url](Knowledge& k) { k.items[0].url = url("http://en.wikipedia.org/wiki/Tokyo"); }),
       false},
      {"item without title", Kind::webFact, Outcome::completed, Connector::wikimedia,
       changing<Knowledge>([](Knowledge& k) { k.items[0].title.clear(); }), false},
      {"empty snippet", Kind::webFact, Outcome::completed, Connector::wikimedia,
       changing<Knowledge>([](Knowledge& k) { k.items[0].snippet.clear(); }), true},
      {"snippet of 1201", Kind::webFact, Outcome::completed, Connector::wikimedia,
       changing<Knowledge>([](Knowledge& k) { k.items[0].snippet = std::string(1201, 'x'); }), false},
  };
  for (const ResultCase& k : cases) {
    SCOPED_TRACE(k.name);
    const auto plan = planFor(k.kind);
    auto result = *validResultFor(k.kind);
    k.change(result);
    const auto receipt = receiptFor(plan, k.connector, k.outcome);
    const auto published = run(plan, {receipt, result});
    if (k.kept) {
      EXPECT_EQ(published, receipt);
      ASSERT_TRUE(c().latestQueryResult().has_value());
      EXPECT_EQ(c().detailMessage(), result.localizedSummary());
    } else {
      // A read-only success without a result it may show is blocked as a whole.
      expectOwnReceipt(published, plan, Outcome::blocked, now);
      EXPECT_FALSE(c().latestQueryResult().has_value());
      EXPECT_EQ(c().detailMessage(), lockSentence);
    }
  }
}

TEST_F(CoordinatorExecutionTest, OnlyASuccessfulReadOnlyActionPublishesAResult) {
  // A Shortcut that brings a result is blocked.
  const auto shortcut = planFor(Kind::shortcut);
  expectOwnReceipt(run(shortcut, {receiptFor(shortcut, Connector::shortcuts, Outcome::completed),
                                  validResultFor(Kind::weather)}),
                   shortcut, Outcome::blocked, now);
  EXPECT_FALSE(c().latestQueryResult().has_value());

  // A kept blocked receipt shows no result, however valid.
  const auto weather = planFor(Kind::weather);
  const auto blocked = receiptFor(weather, Connector::intentLock, Outcome::blocked);
  EXPECT_EQ(run(weather, {blocked, validResultFor(Kind::weather)}), blocked);
  EXPECT_FALSE(c().latestQueryResult().has_value());
  EXPECT_EQ(c().detailMessage(), lockSentence);

  // A failure keeps its receipt and drops the result.
  const auto failed = receiptFor(weather, Connector::weatherKit, Outcome::failed);
  EXPECT_EQ(run(weather, {failed, validResultFor(Kind::weather)}), failed);
  EXPECT_FALSE(c().latestQueryResult().has_value());

  // A success without a result is blocked.
  expectOwnReceipt(run(weather, {receiptFor(weather, Connector::weatherKit, Outcome::completed), std::nullopt}),
                   weather, Outcome::blocked, now);
}

// ---- A stale execution -----------------------------------------------------------------------

TEST_F(CoordinatorExecutionTest, ClearDuringExecutionDropsTheOutcomeUnseen) {
  const auto plan = planFor(Kind::weather);
  const auto out = confirmReviewed(plan);
  ASSERT_EQ(executor.calls.size(), 1u);
  c().clear();
  EXPECT_TRUE(c().isExecuting());
  // Still executing: nothing new runs.
  Probe::presentForReview(c(), plan);
  c().confirm(plan.id(), [](std::optional<ConductorActionReceipt>) {});
  EXPECT_EQ(executor.calls.size(), 1u);
  c().clear();

  std::vector<ConductorCoordinator::Property> seen;
  auto watch = c().changed.connect([&](ConductorCoordinator::Property p) { seen.push_back(p); });
  executor.answer(0, {receiptFor(plan, Connector::weatherKit, Outcome::completed), validResultFor(Kind::weather)});
  main.runUntilIdle();
  EXPECT_FALSE(c().isExecuting());
  EXPECT_FALSE(c().latestReceipt().has_value());
  EXPECT_FALSE(c().latestQueryResult().has_value());
  EXPECT_EQ(c().detailMessage(), "");
  EXPECT_EQ(seen, std::vector{ConductorCoordinator::Property::isExecuting});
  EXPECT_EQ(*out, answered(std::nullopt));
}

TEST_F(CoordinatorExecutionTest, DestroyingTheCoordinatorEndsARunningExecutionWithNothing) {
  const auto out = confirmReviewed(planFor(Kind::shortcut));
  ASSERT_EQ(executor.calls.size(), 1u);
  coordinator.reset();
  main.runUntilIdle();
  EXPECT_EQ(*out, answered(std::nullopt));
  // The executor's late answer reaches nobody.
  const auto plan = executor.calls[0].plan;
  executor.answer(0, {receiptFor(plan, Connector::shortcuts, Outcome::completed), std::nullopt});
  main.runUntilIdle();
}

}  // namespace
}  // namespace kiv
