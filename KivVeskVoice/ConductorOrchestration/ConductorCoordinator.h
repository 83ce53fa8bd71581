#pragma once
// The one object through which a spoken command becomes a locked plan. Each planning run builds
// one catalog from the current routines and asks, in a fixed order, the calendar command
// parser, the alias planner, the read-query parser and only then the model planner; the plan is
// then held for the user's review or, when immediate actions are on and the plan qualifies,
// prepared for a direct run. A plan runs only on a fresh authorization, once, and what the
// executor answers is checked against the plan before it is shown. It also keeps the Conductor's
// routine settings: loaded from the preferences store when it is made, stored at once on every
// change, and each routine change supersedes whatever was planned from the old settings.
//
// Lives on the main executor: every operation, completion and emission runs there. It owns no
// thread and no timer; the only waits are the model planner and the executor. Two
// epochs mark superseded work: a run that finds the planning epoch moved while it waited ends
// with the cancellation and leaves the state to whatever moved it. Plans, receipts and query
// results live in memory only. Transcripts and selected text are never logged.
#include "KivVeskVoice/ConductorContracts/CalendarEventCommandParsing.h"
#include "KivVeskVoice/ConductorContracts/ConductorActionExecuting.h"
#include "KivVeskVoice/ConductorContracts/ConductorAsync.h"
#include "KivVeskVoice/ConductorContracts/ConductorQueryResult.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorContextRoutine.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorPlanningError.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorPreparedActionResolution.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorRoutineInputMode.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorRoutineRegistrationResult.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorSelectedTextContextReading.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorShortcutRoutine.h"
#include "KivVeskVoice/ConductorOrchestration/VoiceConductorPlanning.h"
#include "common/Executor.h"
#include "common/Generation.h"
#include "common/Signal.h"
#include "conductorcore/ConductorActionReceipt.h"
#include "conductorcore/ConductorConfirmationGate.h"
#include "platform/PreferencesStore.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

using ConductorPlanningResult = ConductorAsyncResult<ConductorActionPlan, ConductorPlanningError>;

class ConductorCoordinator final {
 public:
  // The published state, named in the emission that follows each assignment.
  enum class Property {
    pendingPlan,
    latestReceipt,
    latestQueryResult,
    detailMessage,
    isPlanning,
    isExecuting,
    contextRoutines,
    immediateActionsEnabled,
    shortcutNamesText
  };
  using Clock = std::function<ConductorDate()>;
  using PlanCompletion = ConductorAsyncCompletion<ConductorActionPlan, ConductorPlanningError>;
  // Absent when there was nothing to resolve; the error when the direct run was refused.
  using ResolutionResult = std::expected<std::optional<ConductorPreparedActionResolution>, ConductorActionPlanError>;
  using ResolutionCompletion = std::function<void(ResolutionResult)>;
  using ReceiptCompletion = std::function<void(std::optional<ConductorActionReceipt>)>;

  static constexpr std::string_view immediateActionsKey = "voice.conductor.immediateActions.v1";
  static constexpr std::string_view voiceRoutinesKey = "voice.conductor.voiceRoutines.v2";
  static constexpr std::string_view legacyShortcutNamesKey = "voice.conductor.shortcutNames.v1";
  static constexpr std::string_view contextRoutinesKey = "voice.conductor.contextRoutines.v1";

  static constexpr double planLifetimeSeconds = 120;
  static constexpr double authorizationLifetimeSeconds = 15;
  static constexpr double maximumResultClockSkewSeconds = 5;  // a result's generatedAt after now
  static constexpr std::size_t maximumShortcutNamesTextScalars = 4096;
  static constexpr std::size_t maximumEncodedContextRoutinesBytes = 65536;

  // The wall clock, read for the calendar stage and for each plan's issue time.
  static ConductorDate systemNow();

  // Every collaborator must outlive the coordinator; completions of the planner and the
  // executor must run on `main`. Loads the three routine settings from `defaults`, migrating
  // the legacy routine text once.
  ConductorCoordinator(Executor& main, PreferencesStore& defaults, VoiceConductorPlanning& planner,
                       ConductorActionExecuting& executor, ConductorSelectedTextContextReading& contextReader,
                       const CalendarEventCommandParsing& calendarParser, Clock clock = systemNow);
  // A planning run still waiting for the planner is stopped; its caller hears the cancellation.
  ~ConductorCoordinator();
  ConductorCoordinator(const ConductorCoordinator&) = delete;
  ConductorCoordinator& operator=(const ConductorCoordinator&) = delete;

  const std::optional<ConductorActionPlan>& pendingPlan() const { return pendingPlan_; }
  const std::optional<ConductorActionReceipt>& latestReceipt() const { return latestReceipt_; }
  const std::optional<ConductorQueryResult>& latestQueryResult() const { return latestQueryResult_; }
  const std::string& detailMessage() const { return detailMessage_; }
  bool isPlanning() const { return isPlanning_; }
  bool isExecuting() const { return isExecuting_; }
  const std::vector<ConductorContextRoutine>& contextRoutines() const { return contextRoutines_; }
  bool immediateActionsEnabled() const { return immediateActionsEnabled_; }
  const std::string& shortcutNamesText() const { return shortcutNamesText_; }
  bool hasPendingPlan() const { return pendingPlan_.has_value(); }

  // The routine settings. A refused change puts the previous value back, published again so a
  // bound control snaps back, and stores nothing; an equal value does nothing more.
  // Refused while planning or executing. Otherwise stored; a plan prepared for a direct run is
  // dropped, a plan under review kept.
  void setImmediateActionsEnabled(bool value);
  // Refused while executing and above 4096 scalars. Otherwise stored, and the Conductor is reset.
  void setShortcutNamesText(std::string value);
  // Stored as given (registration is where routines are checked) and the Conductor reset; an
  // equal list, or one whose stored form is not UTF-8 or exceeds 65536 bytes, changes nothing.
  void replaceContextRoutines(std::vector<ConductorContextRoutine> routines);

  // The Voice Routines of the text, in order, that became actions of the current catalog.
  std::vector<ConductorShortcutRoutine> activeVoiceRoutines() const;
  // Voice Routines of the text and every Context Routine held, usable or not; 32 is the limit
  // registration applies.
  std::size_t voiceRoutineCount() const;
  // Faults of the text and the Context Routines that would not become actions.
  std::size_t voiceRoutineIssueCount() const;
  // The three above and the Context Routines that became actions, worked out together.
  ConductorActionCatalog::RoutineOverview voiceRoutineOverview() const;

  // Adds a Voice Routine line or a Context Routine for a phrase and a Shortcut, both trimmed;
  // stores only when the answer is `added`.
  ConductorRoutineRegistrationResult registerVoiceRoutine(std::string_view spokenPhrase,
                                                          std::string_view shortcutName,
                                                          ConductorRoutineInputMode inputMode);
  // True when lines of that Shortcut were removed. Refused (false) while planning, executing or
  // while a plan awaits review.
  bool removeVoiceRoutine(std::string_view shortcutName);
  // True when Context Routines with that identifier were removed; refused as above.
  bool removeContextRoutine(const Uuid& id);

  // As a Conductor capture starts, while the application with the selection is still in front:
  // remembers the focused selection when a usable Context Routine exists. A failure is kept and
  // reported only if the plan turns out to need the selected text.
  void capturePotentialContextTarget();

  // Whether every deterministic stage misses, so that planning would reach the model planner.
  // Changes nothing.
  bool requiresModelPlanning(std::string_view transcript, std::string_view localeIdentifier, ConductorDate now) const;

  // Returns at once. `completion` runs once, later, on the main executor: with the plan (now
  // pending review or prepared for a direct run), with the failure, or with the cancellation
  // when the caller cancelled or the run was superseded while it waited. While planning, while
  // executing, or while a plan is pending or prepared, it refuses with `ambiguous` and changes
  // nothing.
  ConductorCancellationHandle preparePlan(std::string transcript, std::string localeIdentifier,
                                          PlanCompletion completion);

  // Called with the identifier of the plan `preparePlan` has just made. The plan waiting for
  // review comes back as `ReviewRequired`; a plan prepared for a direct run is authorized
  // again, over a fresh catalog, and run once: `Executed` with the checked receipt, or absent
  // when a `clear()` made the run stale. A refused authorization drops the plan and is the
  // error; nothing ran. Any other identifier, or a call while executing, gives absent and
  // changes nothing. State changes at once; `completion` runs later on the main executor.
  void resolvePreparedPlan(const Uuid& planID, ResolutionCompletion completion);
  // The user confirmed the plan under review: runs it once on the gate's authorization and
  // gives the checked receipt. A confirmation the gate refuses (expired, another plan) drops
  // the plan and gives a blocked receipt. Absent for another identifier, while executing, or
  // when the run went stale; then nothing changed.
  void confirm(const Uuid& planID, ReceiptCompletion completion);
  // Ends planning and drops a prepared plan; a plan under review becomes a cancelled receipt.
  void cancelPendingPlan();

  // Planning failed or timed out: supersedes a waiting run, drops any pending or prepared plan
  // and the captured selection, and shows `message` as it is.
  void failPlanning(std::string message);
  // The Conductor session ended: supersedes planning and execution and forgets every plan,
  // receipt, result and the status line. A running execution keeps `isExecuting` until it ends.
  void clear();

  // Emitted after each assignment of a published property, also of an unchanged value.
  Signal<Property> changed;

 private:
  struct PlanningRun;
  struct StageOutcome;
  struct Execution;
  friend struct ConductorCoordinatorProbe;  // tests reach state that later steps set

  // Loading at construction.
  void loadRoutineSettings();
  static std::string migratedLegacyText(std::string_view text);
  static std::vector<ConductorContextRoutine> decodedContextRoutines(const std::optional<PreferenceData>& data);
  static std::optional<PreferenceData> encodedContextRoutines(const std::vector<ConductorContextRoutine>& routines);
  static void persistContextRoutines(const std::vector<ConductorContextRoutine>& routines,
                                     PreferencesStore& defaults);
  ConductorRoutineRegistrationResult registerContextRoutine(std::string_view phrase, std::string_view name);
  ConductorRoutineRegistrationResult registerShortcutRoutine(std::string_view phrase, std::string_view name,
                                                             std::string_view normalizedPhrase);
  // After a routine setting changed: whatever was planned, prepared or shown from the old
  // settings goes; the status line stays.
  void resetConductor();
  // What every reset does to planning: a waiting run is superseded, no plan is left.
  void supersedePlanning();

  // The deterministic stages of one run, in their order.
  StageOutcome deterministicStages(const PlanningRun& run, ConductorDate now) const;
  void receivePlannerResult(const std::shared_ptr<PlanningRun>& run, VoiceConductorPlanningResult result);
  // Binds the candidate and finishes the run: at once, or once the selected text it needs has
  // been read (the run then waits as for the planner).
  void bindAndFinish(const std::shared_ptr<PlanningRun>& run, const ConductorActionCandidate& candidate,
                     std::optional<ConductorCalendarEventPayload> calendarEvent,
                     std::optional<ConductorReadQueryPayload> readQuery);
  // `selectedText`: what the reader answered, for a candidate that needs it.
  ConductorPlanningResult bind(
      const PlanningRun& run, const ConductorActionCandidate& candidate,
      std::optional<ConductorCalendarEventPayload> calendarEvent, std::optional<ConductorReadQueryPayload> readQuery,
      std::optional<std::expected<std::string, ConductorSelectedTextContextError>> selectedText);
  // The exit every run passes once, then the caller's completion.
  void finish(const std::shared_ptr<PlanningRun>& run, ConductorPlanningResult result);
  void forgetCapturedContext();

  // Execution and the checks of what the executor answers.
  void executeAuthorizedPlan(const ConductorActionPlan& plan, const ConductorExecutionAuthorization& authorization,
                             const std::vector<ConductorActionDefinition>& catalogSnapshot, ReceiptCompletion done);
  // At destruction: the caller of a running execution hears absent; the late answer is dropped.
  void abandonExecution();
  void receiveExecutionResponse(const std::shared_ptr<Execution>& execution, ConductorExecutionResponse response);
  ConductorActionReceipt validatedExecutionReceipt(const ConductorActionReceipt& receipt,
                                                   const ConductorActionPlan& plan) const;
  static std::optional<ConductorQueryResult> validatedQueryResult(const std::optional<ConductorQueryResult>& result,
                                                                  const ConductorActionPlan& plan,
                                                                  const ConductorActionReceipt& receipt,
                                                                  ConductorDate now);
  static std::vector<std::string_view> allowedReadQueryConnectors(const ConductorActionKind& kind);
  static bool validAttribution(const QuerySourceAttribution& attribution);
  static std::string localizedConductorMessage(const ConductorActionReceipt& receipt);
  // A receipt of the coordinator's own, from "Intent Lock", for `plan` at the current instant.
  ConductorActionReceipt ownReceipt(const ConductorActionPlan& plan, ConductorActionOutcome outcome) const;

  void setPendingPlan(std::optional<ConductorActionPlan> value);
  void setLatestReceipt(std::optional<ConductorActionReceipt> value);
  void setLatestQueryResult(std::optional<ConductorQueryResult> value);
  void setDetailMessage(std::string value);
  void setIsPlanning(bool value);
  void setIsExecuting(bool value);
  void setContextRoutines(std::vector<ConductorContextRoutine> value);
  template <class T>
  void assign(T& field, T value, Property name) {
    field = std::move(value);
    changed.emit(name);
  }

  Executor& main_;
  Clock clock_;

  std::optional<ConductorActionPlan> pendingPlan_;
  std::optional<ConductorActionReceipt> latestReceipt_;
  std::optional<ConductorQueryResult> latestQueryResult_;
  std::string detailMessage_;
  bool isPlanning_ = false;
  bool isExecuting_ = false;
  std::vector<ConductorContextRoutine> contextRoutines_;
  bool immediateActionsEnabled_ = true;
  std::string shortcutNamesText_;

  PreferencesStore& defaults_;
  VoiceConductorPlanning& planner_;
  ConductorActionExecuting& executor_;
  ConductorSelectedTextContextReading& contextReader_;
  const CalendarEventCommandParsing& calendarParser_;
  ConductorConfirmationGate confirmationGate_;
  std::optional<ConductorActionPlan> preparedDirectPlan_;
  std::uint64_t planningEpoch_ = 0;
  std::uint64_t executionEpoch_ = 0;
  std::optional<ConductorSelectedTextContextError> capturedContextError_;
  // Moves on whenever the capture is forgotten, so a capture's late answer is dropped.
  std::uint64_t captureGeneration_ = 0;

  std::vector<std::shared_ptr<PlanningRun>> waitingRuns_;  // runs waiting for the planner or the reader
  std::shared_ptr<Execution> runningExecution_;             // waiting for the executor
  Generation lifetime_;
};

}  // namespace kiv
