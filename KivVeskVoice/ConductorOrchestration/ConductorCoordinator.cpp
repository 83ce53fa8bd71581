// The coordinator's state and planning: construction, the capture of the selected-text target,
// the forecast, the planning run with its stages, binding and exit, and the two resets.
#include "KivVeskVoice/ConductorOrchestration/ConductorCoordinator.h"

#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"
#include "common/Logger.h"
#include "common/Overloaded.h"
#include "conductorcore/ConductorActionPolicy.h"
#include "conductorcore/ConductorExecutionPolicy.h"
#include "conductorcore/ConductorIntentPlanner.h"
#include "conductorcore/ConductorReadQueryIntentParser.h"
#include "textcore/VoiceL10n.h"

#include <algorithm>
#include <chrono>

namespace kiv {

namespace {

const Logger& coordinatorLog() {
  static const Logger logger("ConductorCoordinator");
  return logger;
}

using Error = VoiceConductorPlannerError;

// The catalog actions the coordinator binds each read-only kind to.
std::optional<std::string_view> readQueryActionID(const ConductorActionKind& kind) {
  switch (kind.kindCase()) {
    case ConductorActionKind::Case::searchLocalFiles: return "local.files.search";
    case ConductorActionKind::Case::queryWeather: return "knowledge.weather";
    case ConductorActionKind::Case::identifySong: return "knowledge.song";
    case ConductorActionKind::Case::searchWeb: return "knowledge.web";
    default: return std::nullopt;
  }
}

// The one definition of `catalog` with this identifier; none when there is none or several.
const ConductorActionDefinition* uniqueDefinition(const std::vector<ConductorActionDefinition>& catalog,
                                                  std::string_view actionID) {
  const ConductorActionDefinition* found = nullptr;
  for (const auto& definition : catalog) {
    if (definition.id() != actionID) continue;
    if (found) return nullptr;
    found = &definition;
  }
  return found;
}

std::string_view resultName(const ConductorPlanningResult& result) {
  if (result.hasValue()) return "plan";
  if (result.isCancelled()) return "cancelled";
  return std::visit(Overloaded{[](VoiceConductorPlannerError) { return std::string_view("planner_error"); },
                               [](const ConductorSelectedTextContextError&) { return std::string_view("context_error"); },
                               [](ConductorActionPlanError) { return std::string_view("plan_error"); }},
                    result.error().value);
}

}  // namespace

struct ConductorCoordinator::PlanningRun {
  std::uint64_t epoch = 0;
  std::string transcript;
  std::string localeIdentifier;
  std::vector<ConductorActionDefinition> catalog;
  ConductorCancellationHandle handle;  // the caller's
  PlanCompletion completion;
  bool finished = false;
};

// What the deterministic stages make of a transcript.
struct ConductorCoordinator::StageOutcome {
  struct Found {
    ConductorActionCandidate candidate;
    std::optional<ConductorCalendarEventPayload> calendarEvent;
    std::optional<ConductorReadQueryPayload> readQuery;
  };
  struct AskPlanner {
    bool everyStageMissed = false;  // false when an alias matched but only the planner may decide
  };
  std::variant<Found, AskPlanner, VoiceConductorPlannerError> value;
};

ConductorDate ConductorCoordinator::systemNow() {
  return std::chrono::time_point_cast<ConductorMilliseconds>(std::chrono::system_clock::now());
}

ConductorCoordinator::ConductorCoordinator(Executor& main, PreferencesStore& defaults, VoiceConductorPlanning& planner,
                                           ConductorActionExecuting& executor,
                                           ConductorSelectedTextContextReading& contextReader,
                                           const CalendarEventCommandParsing& calendarParser, Clock clock)
    : main_(main),
      clock_(std::move(clock)),
      defaults_(defaults),
      planner_(planner),
      executor_(executor),
      contextReader_(contextReader),
      calendarParser_(calendarParser) {
  loadRoutineSettings();
}

ConductorCoordinator::~ConductorCoordinator() {
  abandonExecution();
  // The planner's late answers find the lifetime gone; the callers hear the cancellation now.
  auto waiting = std::move(waitingRuns_);
  for (const auto& run : waiting) {
    run->finished = true;
    main_.post([completion = std::move(run->completion)] { completion(ConductorPlanningResult::cancelled()); });
    run->handle.cancel();
  }
}

void ConductorCoordinator::setPendingPlan(std::optional<ConductorActionPlan> value) {
  assign(pendingPlan_, std::move(value), Property::pendingPlan);
}
void ConductorCoordinator::setLatestReceipt(std::optional<ConductorActionReceipt> value) {
  assign(latestReceipt_, std::move(value), Property::latestReceipt);
}
void ConductorCoordinator::setLatestQueryResult(std::optional<ConductorQueryResult> value) {
  assign(latestQueryResult_, std::move(value), Property::latestQueryResult);
}
void ConductorCoordinator::setDetailMessage(std::string value) {
  assign(detailMessage_, std::move(value), Property::detailMessage);
}
void ConductorCoordinator::setIsPlanning(bool value) { assign(isPlanning_, value, Property::isPlanning); }
void ConductorCoordinator::setIsExecuting(bool value) { assign(isExecuting_, value, Property::isExecuting); }

void ConductorCoordinator::forgetCapturedContext() {
  contextReader_.clearCapturedTarget();
  capturedContextError_.reset();
  ++captureGeneration_;
}

void ConductorCoordinator::capturePotentialContextTarget() {
  forgetCapturedContext();
  if (ConductorActionCatalog::validatedContextRoutines(contextRoutines_, shortcutNamesText_).empty()) return;
  // The reader answers in the order it was asked: a failed capture is known before the read of
  // its text answers.
  contextReader_.captureFocusedSelectionTarget(lifetime_.guard(
      lifetime_.current(),
      [this, generation = captureGeneration_](std::expected<void, ConductorSelectedTextContextError> captured) {
        if (captured || generation != captureGeneration_) return;
        capturedContextError_ = captured.error();
        coordinatorLog().info("context_capture=failed");
      }));
}

ConductorCoordinator::StageOutcome ConductorCoordinator::deterministicStages(const PlanningRun& run,
                                                                             ConductorDate now) const {
  using Found = StageOutcome::Found;
  using AskPlanner = StageOutcome::AskPlanner;
  using Parsed = ConductorReadQueryIntentParserResult;

  // 1. A calendar write.
  const auto calendar = calendarParser_.parse(run.transcript, run.localeIdentifier, now);
  if (const auto* event = std::get_if<CalendarEventCommandParseResult::Event>(&calendar.value))
    return {Found{{"system.calendar.create", ConductorPlannerSource::deterministic}, event->payload, std::nullopt}};
  if (std::holds_alternative<CalendarEventCommandParseResult::NeedsClarification>(calendar.value))
    return {Error::calendarDetailsRequired};

  // 2. A whole-utterance alias. Only a read-only action is settled here, with its query; every
  // other outcome goes to the planner, which repeats the alias planner and answers alike.
  const auto alias = ConductorIntentPlanner::plan(run.transcript, run.catalog);
  if (const auto* matched = std::get_if<ConductorIntentPlannerResult::Candidate>(&alias.value)) {
    const auto* definition = uniqueDefinition(run.catalog, matched->candidate.actionID);
    if (!definition || !definition->kind().isReadQuery()) return {AskPlanner{}};
    // 2a. The read query the alias's action needs.
    const auto parsed = ConductorReadQueryIntentParser::parse(run.transcript);
    return std::visit(
        Overloaded{[&](const Parsed::Intent& i) -> StageOutcome {
                     const auto boundID = readQueryActionID(i.intent.actionKind());
                     if (i.intent.actionKind() != definition->kind() || boundID != matched->candidate.actionID)
                       return {Error::invalidModelSelection};
                     return {Found{matched->candidate, std::nullopt, i.intent.payload()}};
                   },
                   [](const Parsed::Ambiguous&) -> StageOutcome { return {Error::ambiguous}; },
                   [](const Parsed::RejectedInput&) -> StageOutcome { return {Error::rejectedInput}; },
                   [](const Parsed::NoMatch&) -> StageOutcome { return {Error::noSafeAction}; }},
        parsed.value);
  }
  if (!std::holds_alternative<ConductorIntentPlannerResult::NoMatch>(alias.value)) return {AskPlanner{}};

  // 3. A read-only request said in its own words.
  const auto parsed = ConductorReadQueryIntentParser::parse(run.transcript);
  return std::visit(
      Overloaded{[](const Parsed::Intent& i) -> StageOutcome {
                   const auto boundID = readQueryActionID(i.intent.actionKind());
                   if (!boundID) return {Error::invalidModelSelection};
                   return {Found{{std::string(*boundID), ConductorPlannerSource::deterministic}, std::nullopt,
                                 i.intent.payload()}};
                 },
                 [](const Parsed::Ambiguous&) -> StageOutcome { return {Error::ambiguous}; },
                 [](const Parsed::RejectedInput&) -> StageOutcome { return {Error::rejectedInput}; },
                 [](const Parsed::NoMatch&) -> StageOutcome { return {AskPlanner{true}}; }},
      parsed.value);
}

bool ConductorCoordinator::requiresModelPlanning(std::string_view transcript, std::string_view localeIdentifier,
                                                 ConductorDate now) const {
  PlanningRun forecast;
  forecast.transcript = transcript;
  forecast.localeIdentifier = localeIdentifier;
  forecast.catalog = ConductorActionCatalog::make(shortcutNamesText_, contextRoutines_);
  const auto outcome = deterministicStages(forecast, now);
  const auto* ask = std::get_if<StageOutcome::AskPlanner>(&outcome.value);
  return ask && ask->everyStageMissed;
}

ConductorCancellationHandle ConductorCoordinator::preparePlan(std::string transcript, std::string localeIdentifier,
                                                              PlanCompletion completion) {
  auto run = std::make_shared<PlanningRun>();
  run->handle = ConductorCancellationHandle::make();
  if (isPlanning_ || isExecuting_ || pendingPlan_ || preparedDirectPlan_) {
    // Busy: nothing changes, not even the status line.
    main_.post([completion = std::move(completion)] {
      completion(ConductorPlanningResult::failure(VoiceConductorPlannerError::ambiguous));
    });
    return run->handle;
  }

  run->epoch = ++planningEpoch_;
  run->transcript = std::move(transcript);
  run->localeIdentifier = std::move(localeIdentifier);
  run->completion = std::move(completion);
  setIsPlanning(true);
  setDetailMessage(VoiceL10n::format("Building a locked action plan on this Mac…"));
  // One catalog for every stage and the plan of this run.
  run->catalog = ConductorActionCatalog::make(shortcutNamesText_, contextRoutines_);

  auto outcome = deterministicStages(*run, clock_());
  if (auto* found = std::get_if<StageOutcome::Found>(&outcome.value)) {
    bindAndFinish(run, found->candidate, std::move(found->calendarEvent), std::move(found->readQuery));
  } else if (const auto* error = std::get_if<VoiceConductorPlannerError>(&outcome.value)) {
    finish(run, ConductorPlanningResult::failure(*error));
  } else {
    // 4. The model planner, on its own queue; the run waits for it.
    waitingRuns_.push_back(run);
    const auto plannerCall = planner_.selectCandidate(
        run->transcript, run->localeIdentifier, run->catalog,
        lifetime_.guard(lifetime_.current(), [this, run](VoiceConductorPlanningResult result) {
          receivePlannerResult(run, std::move(result));
        }));
    run->handle.onCancel([plannerCall] { plannerCall.cancel(); });
  }
  return run->handle;
}

void ConductorCoordinator::receivePlannerResult(const std::shared_ptr<PlanningRun>& run,
                                                VoiceConductorPlanningResult result) {
  if (run->finished) return;
  std::erase(waitingRuns_, run);
  // Stopped by the caller: the cancellation, whatever the planner made of it.
  if (run->handle.isCancelled() || result.isCancelled()) return finish(run, ConductorPlanningResult::cancelled());
  if (result.hasError()) return finish(run, ConductorPlanningResult::failure(result.error()));
  bindAndFinish(run, result.value(), std::nullopt, std::nullopt);
}

void ConductorCoordinator::bindAndFinish(const std::shared_ptr<PlanningRun>& run,
                                         const ConductorActionCandidate& candidate,
                                         std::optional<ConductorCalendarEventPayload> calendarEvent,
                                         std::optional<ConductorReadQueryPayload> readQuery) {
  const auto* definition = uniqueDefinition(run->catalog, candidate.actionID);
  const bool needsSelectedText =
      definition && definition->kind().kindCase() == ConductorActionKind::Case::runShortcutWithSelectedText;
  if (!needsSelectedText || run->handle.isCancelled() || planningEpoch_ != run->epoch || capturedContextError_) {
    return finish(run, bind(*run, candidate, std::move(calendarEvent), std::move(readQuery), std::nullopt));
  }
  // The text is read from the other application off the main thread; the run waits for it.
  waitingRuns_.push_back(run);
  contextReader_.consumeSelectedText(lifetime_.guard(
      lifetime_.current(),
      [this, run, candidate, calendarEvent = std::move(calendarEvent), readQuery = std::move(readQuery)](
          std::expected<std::string, ConductorSelectedTextContextError> text) mutable {
        if (run->finished) return;
        std::erase(waitingRuns_, run);
        finish(run, bind(*run, candidate, std::move(calendarEvent), std::move(readQuery), std::move(text)));
      }));
}

ConductorPlanningResult ConductorCoordinator::bind(
    const PlanningRun& run, const ConductorActionCandidate& candidate,
    std::optional<ConductorCalendarEventPayload> calendarEvent, std::optional<ConductorReadQueryPayload> readQuery,
    std::optional<std::expected<std::string, ConductorSelectedTextContextError>> selectedText) {
  using Result = ConductorPlanningResult;
  // Checked before any state is touched: the run may have waited while the world moved on.
  if (run.handle.isCancelled()) return Result::cancelled();
  if (planningEpoch_ != run.epoch) return Result::cancelled();

  const auto* definition = uniqueDefinition(run.catalog, candidate.actionID);
  if (!definition) return Result::failure(Error::invalidModelSelection);

  std::optional<ConductorActionInput> input;
  if (definition->kind().kindCase() == ConductorActionKind::Case::runShortcutWithSelectedText) {
    // A failed capture is the reason, whatever the read that followed it found.
    if (capturedContextError_) return Result::failure(*capturedContextError_);
    if (!selectedText) return Result::failure(ConductorSelectedTextContextError::NoSelection{});
    if (!*selectedText) return Result::failure(selectedText->error());
    auto made = ConductorActionInput::make(ConductorActionInputSource::selectedText, std::move(**selectedText));
    if (!made) return Result::failure(made.error());
    input = std::move(*made);
  }

  auto plan = ConductorActionPolicy::makePlan(candidate, run.catalog, ConductorActionCatalog::catalogVersion,
                                              run.transcript, std::move(input), std::move(calendarEvent),
                                              std::move(readQuery), Uuid::random(), clock_(), planLifetimeSeconds);
  if (!plan) return Result::failure(plan.error());

  setLatestReceipt(std::nullopt);
  setLatestQueryResult(std::nullopt);
  if (immediateActionsEnabled_ && ConductorDirectExecutionPolicy::isEligible(*plan)) {
    preparedDirectPlan_ = *plan;
    setDetailMessage(VoiceL10n::format("Processing…"));
  } else {
    if (auto presented = confirmationGate_.present(*plan); !presented) return Result::failure(presented.error());
    setPendingPlan(*plan);
    setDetailMessage(VoiceL10n::format("Review required. Nothing has run yet."));
  }
  coordinatorLog().info("planning=locked source=%s review=%s", std::string(rawValue(plan->source())).c_str(),
             pendingPlan_ ? "yes" : "no");
  return Result::success(std::move(*plan));
}

void ConductorCoordinator::finish(const std::shared_ptr<PlanningRun>& run, ConductorPlanningResult result) {
  run->finished = true;
  // A superseded run leaves both to what superseded it, which has forgotten this command's
  // capture already; a capture made since belongs to a newer command.
  if (planningEpoch_ == run->epoch) {
    forgetCapturedContext();
    setIsPlanning(false);
  }
  if (!result.hasValue()) coordinatorLog().info("planning=ended result=%s", std::string(resultName(result)).c_str());
  main_.post([completion = std::move(run->completion), result = std::move(result)]() mutable {
    completion(std::move(result));
  });
}

void ConductorCoordinator::supersedePlanning() {
  ++planningEpoch_;
  setIsPlanning(false);
  confirmationGate_.clear();
  forgetCapturedContext();
  preparedDirectPlan_.reset();
  setPendingPlan(std::nullopt);
}

void ConductorCoordinator::resetConductor() {
  supersedePlanning();
  setLatestReceipt(std::nullopt);
  setLatestQueryResult(std::nullopt);
}

void ConductorCoordinator::failPlanning(std::string message) {
  supersedePlanning();
  setDetailMessage(std::move(message));
}

void ConductorCoordinator::clear() {
  resetConductor();
  ++executionEpoch_;
  setDetailMessage({});
}

}  // namespace kiv
