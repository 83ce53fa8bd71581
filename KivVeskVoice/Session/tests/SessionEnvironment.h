#pragma once
// The session controller's surroundings for tests and benchmarks: a manual executor, an
// in-memory store, the simulated platform and a scriptable fake per neighbour and owned
// service. Tests use it through SessionTestbed (SessionTestbed.h) and reach private state
// through VoiceAppModelTestPeer.
#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorCoordinator.h"
#include "KivVeskVoice/Session/VoiceAppModel.h"
#include "KivVeskVoice/Session/tests/VoiceAppModelTestPeer.h"
#include "KivVeskVoice/Whisper/tests/ScriptedWhisperRuntime.h"
#include "KivVeskVoice/Whisper/tests/WhisperTestSpeech.h"
#include "common/ManualExecutor.h"
#include "conductorcore/ConductorActionPolicy.h"
#include "platform/sim/InMemoryPreferencesStore.h"
#include "platform/sim/SimulatedAccessibilityAnnouncer.h"
#include "platform/sim/SimulatedAccessibilityDisplaySettings.h"
#include "platform/sim/SimulatedAudioEngine.h"
#include "platform/sim/SimulatedAudioPropertySource.h"
#include "platform/sim/SimulatedCapturePermissions.h"
#include "platform/sim/SimulatedDesktop.h"
#include "platform/sim/SimulatedEventTap.h"
#include "platform/sim/SimulatedHotKeyCenter.h"
#include "platform/sim/SimulatedKeyboardLayout.h"
#include "platform/sim/SimulatedOverlayPanel.h"
#include "platform/sim/SimulatedScreenInfo.h"
#include "platform/sim/SimulatedSpeechRecognizer.h"
#include "platform/sim/SimulatedSystemEvents.h"
#include "platform/sim/SimulatedSystemLocale.h"
#include "platform/sim/SimulatedWorkspace.h"

#include <deque>
#include <map>

namespace kiv::testbed {

// A scriptable coordinator: each asynchronous call waits in its list until the test answers it.
// The published state is plain fields; `pending` and `outcome` stand for a plan and a receipt
// that a test needs only as flags.
struct FakeConductor : ConductorCoordinating {
  bool pending = false, planning = false, executing = false;
  std::optional<ConductorActionOutcome> outcome;
  std::optional<ConductorActionPlan> plan;
  std::optional<ConductorActionReceipt> receipt;
  std::optional<ConductorQueryResult> queryResult;
  std::string detail;
  std::string shortcutNames;
  std::vector<ConductorContextRoutine> routines;
  bool needsModelPlanning = false;
  int clears = 0, contextCaptures = 0, cancels = 0;
  struct PlanRequest {
    std::string transcript, localeIdentifier;
    PlanCompletion completion;
    ConductorCancellationHandle handle;
  };
  struct ResolutionRequest {
    Uuid planID;
    ResolutionCompletion completion;
  };
  struct ConfirmRequest {
    Uuid planID;
    ReceiptCompletion completion;
  };
  std::vector<std::string> modelPlanningQuestions;
  std::vector<PlanRequest> planRequests;
  std::vector<ResolutionRequest> resolutions;
  std::vector<ConfirmRequest> confirmations;
  std::vector<std::string> failures;

  // A plan of a built-in action (by default launching an application), made now.
  static ConductorActionPlan makePlan(const std::string& actionID = "app.safari") {
    const auto catalog = ConductorActionCatalog::make("", {});
    return *ConductorActionPolicy::makePlan({actionID, ConductorPlannerSource::deterministic}, catalog,
                                            ConductorActionCatalog::catalogVersion, "open safari", std::nullopt,
                                            std::nullopt, std::nullopt, Uuid::random(), ConductorCoordinator::systemNow(),
                                            ConductorCoordinator::planLifetimeSeconds);
  }
  static ConductorActionReceipt makeReceipt(const ConductorActionPlan& plan, ConductorActionOutcome outcome) {
    return ConductorActionReceipt(Uuid::random(), plan, "Workspace", outcome, ConductorCoordinator::systemNow());
  }

  bool hasPendingPlan() const override { return pending || plan.has_value(); }
  std::optional<ConductorActionPlan> pendingPlan() const override { return plan; }
  bool isPlanning() const override { return planning; }
  bool isExecuting() const override { return executing; }
  std::optional<ConductorActionReceipt> latestReceipt() const override {
    if (receipt || !outcome) return receipt;
    return makeReceipt(makePlan(), *outcome);
  }
  std::optional<ConductorQueryResult> latestQueryResult() const override { return queryResult; }
  std::string detailMessage() const override { return detail; }
  std::string shortcutNamesText() const override { return shortcutNames; }
  std::vector<ConductorContextRoutine> contextRoutines() const override { return routines; }
  bool requiresModelPlanning(std::string_view transcript, std::string_view, ConductorDate) const override {
    const_cast<FakeConductor*>(this)->modelPlanningQuestions.emplace_back(transcript);
    return needsModelPlanning;
  }
  ConductorCancellationHandle preparePlan(std::string transcript, std::string localeIdentifier,
                                          PlanCompletion completion) override {
    auto handle = ConductorCancellationHandle::make();
    planRequests.push_back({std::move(transcript), std::move(localeIdentifier), std::move(completion), handle});
    return handle;
  }
  void resolvePreparedPlan(const Uuid& planID, ResolutionCompletion completion) override {
    resolutions.push_back({planID, std::move(completion)});
  }
  void confirm(const Uuid& planID, ReceiptCompletion completion) override {
    confirmations.push_back({planID, std::move(completion)});
  }
  void cancelPendingPlan() override {
    ++cancels;
    if (plan) receipt = makeReceipt(*plan, ConductorActionOutcome::cancelled);
    plan.reset();
    pending = false;
    detail = "Action cancelled. Nothing was run.";
    changed.emit();
  }
  void failPlanning(std::string message) override {
    failures.push_back(message);
    planning = false;
    plan.reset();
    detail = std::move(message);
    changed.emit();
  }
  // Runs at every clear, after it was counted.
  std::function<void()> onClear;
  void clear() override {
    ++clears;
    plan.reset();
    receipt.reset();
    queryResult.reset();
    detail.clear();
    if (onClear) onClear();
  }
  void capturePotentialContextTarget() override { ++contextCaptures; }
};
struct FakeInputCompatibility : InputMethodCompatibilityObservable {};
// Ready while it has a file, unless a test sets another state.
struct FakeGemma : GemmaModelManaging {
  std::optional<std::filesystem::path> url;
  std::optional<GemmaModelState> fileState;
  GemmaModelState state() const override {
    if (fileState) return *fileState;
    return url ? GemmaModelState(GemmaModelState::Ready{}) : GemmaModelState(GemmaModelState::NotInstalled{});
  }
  std::optional<std::filesystem::path> modelURL() const override { return url; }
  // Announces a new state of the file, with its file while ready.
  void publish(GemmaModelState state, std::optional<std::filesystem::path> file = std::nullopt) {
    fileState = std::move(state);
    url = std::move(file);
    stateChanged.emit();
  }
};
struct FakeWhisperModels : WhisperModelManaging {
  WhisperModelID selected = WhisperModelID::recommended;
  // Ready models; every other model is in its entry of `states`, else not installed.
  std::map<WhisperModelID, std::filesystem::path> files;
  std::map<WhisperModelID, WhisperModelState> states;
  void setState(WhisperModelID id, WhisperModelState state) { states.insert_or_assign(id, std::move(state)); }
  WhisperModelID selectedModelID() const override { return selected; }
  std::optional<std::filesystem::path> modelURL(WhisperModelID id) const override {
    auto it = files.find(id);
    return it == files.end() ? std::nullopt : std::optional(it->second);
  }
  WhisperModelState state(WhisperModelID id) const override {
    if (files.contains(id)) return WhisperModelState::Ready{};
    auto it = states.find(id);
    return it == states.end() ? WhisperModelState(WhisperModelState::NotInstalled{}) : it->second;
  }
  // Every identifier has a descriptor; its display key names the identifier.
  WhisperModelDescriptor descriptor(WhisperModelID id) const override {
    WhisperModelDescriptor d;
    d.id = id;
    d.displayKey = id == WhisperModelID::fast ? "Fast" : id == WhisperModelID::recommended ? "Recommended" : "Accurate";
    d.fileName = std::string(rawValue(id)) + ".bin";
    return d;
  }
};
struct FakeWhisperRuntime : WhisperRuntimeObservable {
  WhisperRuntimeState state;
  WhisperRuntimeState runtimeState() const override { return state; }
};
struct FakeNativeASR : NativeASRManaging {
  struct Request {
    std::string engine;
    std::filesystem::path directory;
    std::size_t sampleCount = 0;
  };
  std::optional<std::string> engine;
  std::optional<std::filesystem::path> ready;
  bool working = false;
  std::string statusText = "Parakeet is not ready.";
  // What every transcription answers at once; none keeps the reply waiting in `pending`.
  std::optional<std::expected<std::string, PlatformError>> answer = std::string("transcribed");
  std::vector<Request> requests;
  std::vector<TranscriptionReply> pending;
  std::optional<std::string> selectedEngineTitle() const override { return engine; }
  std::optional<std::filesystem::path> readyURL() const override { return ready; }
  bool isWorking() const override { return working; }
  std::string status() const override { return statusText; }
  void transcribe(const std::string& e, const std::filesystem::path& directory, std::vector<float> samples,
                  TranscriptionReply reply) override {
    requests.push_back({e, directory, samples.size()});
    if (answer) {
      reply(*answer);
    } else {
      pending.push_back(std::move(reply));
    }
  }
};
struct FakeConversations : VoiceConversations {
  int stops = 0;
  void stop() override { ++stops; }
};

// A captured field the fake insertion service hands out, named so tests can tell them apart.
struct FakeInsertionTarget : VoiceTextInsertion::Target {
  explicit FakeInsertionTarget(std::string n) : name(std::move(n)) {}
  std::string name;
};
struct FakeInsertion : VoiceTextInsertion {
  // What the next capture returns: a target of this name, or the error.
  std::expected<std::string, TextInsertionServiceError> nextCapture = std::string("field");
  // What every verification answers.
  std::expected<void, TextInsertionServiceError> verification;
  int captures = 0, discardedUndos = 0;
  std::vector<std::string> verified;  // the names of the targets verified, in order
  // Captures answer inside the call unless this is set: they then wait in `heldCaptures` until
  // the test answers them, as a slow application's answer comes in a later turn.
  bool holdCaptures = false;
  std::vector<std::function<void()>> heldCaptures;
  void captureFocusedTarget(CaptureCompletion completion) override {
    ++captures;
    std::expected<TargetHandle, TextInsertionServiceError> answer =
        nextCapture ? std::expected<TargetHandle, TextInsertionServiceError>(
                          std::make_shared<const FakeInsertionTarget>(*nextCapture))
                    : std::unexpected(nextCapture.error());
    if (holdCaptures) {
      heldCaptures.push_back([completion = std::move(completion), answer] { completion(answer); });
      return;
    }
    completion(std::move(answer));
  }
  // Answers the held captures, oldest first.
  void answerHeldCaptures() {
    auto held = std::move(heldCaptures);
    heldCaptures.clear();
    for (auto& answer : held) answer();
  }
  // Runs at every verification, before it answers.
  std::function<void()> onVerify;
  void verifyFocusedTarget(const TargetHandle& target, AnswerCompletion completion) override {
    completion(verifyFocusedTargetNow(target));
  }
  Answer verifyFocusedTargetNow(const TargetHandle& target) override {
    verified.push_back(static_cast<const FakeInsertionTarget&>(*target).name);
    if (onVerify) onVerify();
    return verification;
  }
  // Runs at every discard, after it was counted.
  std::function<void()> onDiscardUndo;
  void discardUndo() override {
    ++discardedUndos;
    if (onDiscardUndo) onDiscardUndo();
  }

  struct Insertion {
    std::string text;
    std::string target;  // the name of the target inserted into
  };
  // Answers from this executor, like the real service; without one, inside insert.
  Executor* executor = nullptr;
  // What every insertion answers; none keeps the completion waiting in `pendingInsertions`.
  std::optional<std::expected<InsertionResult, TextInsertionServiceError>> insertAnswer =
      InsertionResult{true, true};
  std::vector<Insertion> insertions;
  std::vector<InsertionCompletion> pendingInsertions;
  // Runs at every insertion, after it was counted.
  std::function<void()> onInsert;
  void insert(std::string text, const TargetHandle& target, InsertionCompletion completion) override {
    insertions.push_back({std::move(text), static_cast<const FakeInsertionTarget&>(*target).name});
    if (onInsert) onInsert();
    if (!insertAnswer) {
      pendingInsertions.push_back(std::move(completion));
    } else if (executor) {
      executor->post([completion = std::move(completion), answer = *insertAnswer] { completion(answer); });
    } else {
      completion(*insertAnswer);
    }
  }
  // What every copy and every undo answers.
  std::expected<void, TextInsertionServiceError> copyAnswer;
  std::expected<void, TextInsertionServiceError> undoAnswer;
  std::vector<std::string> copies;
  int undos = 0;
  void copyToClipboard(const std::string& text, AnswerCompletion completion) override {
    copies.push_back(text);
    completion(copyAnswer);
  }
  // Answers for the next undos in turn; once used up, every undo answers `undoAnswer`.
  std::deque<std::expected<void, TextInsertionServiceError>> undoAnswers;
  // The virtual time of each undo and whether it asked to keep the record while nothing had focus.
  std::vector<std::pair<Executor::TimePoint, bool>> undoCalls;
  void undoLastInsertion(bool keepWhileNothingHasFocus, AnswerCompletion completion) override {
    ++undos;
    undoCalls.emplace_back(executor ? executor->now() : Executor::TimePoint{}, keepWhileNothingHasFocus);
    if (undoAnswers.empty()) return completion(undoAnswer);
    auto answer = undoAnswers.front();
    undoAnswers.pop_front();
    completion(answer);
  }

};
// Holds every rewrite and translation request until the test answers it.
struct FakePolishing : VoicePolishing {
  struct PolishRequest {
    std::string text, localeIdentifier;
    std::vector<std::string> protectedTokens;
    std::string customInstructions;
    std::optional<std::filesystem::path> modelURL;
    RewriteReply reply;
    std::stop_token cancel;
  };
  struct TranslationRequest {
    std::string text, sourceLocaleIdentifier, targetLocaleIdentifier;
    std::vector<std::string> protectedTokens;
    std::optional<std::filesystem::path> modelURL;
    TranslationReply reply;
    std::stop_token cancel;
  };
  bool available = true;
  mutable std::vector<std::pair<std::string, std::optional<std::filesystem::path>>> asked;
  std::vector<PolishRequest> polishes;
  std::vector<TranslationRequest> translations;
  struct PrewarmRequest {
    std::filesystem::path modelURL;
    PrewarmReply reply;
    std::stop_token cancel;
  };
  std::vector<PrewarmRequest> prewarms;
  int unloads = 0;
  bool isAvailable(const std::string& locale, const std::optional<std::filesystem::path>& model) const override {
    asked.emplace_back(locale, model);
    return available;
  }
  void polish(std::string text, std::string locale, std::vector<std::string> tokens, std::string instructions,
              std::optional<std::filesystem::path> model, RewriteReply reply, std::stop_token cancel) override {
    polishes.push_back({std::move(text), std::move(locale), std::move(tokens), std::move(instructions),
                        std::move(model), std::move(reply), std::move(cancel)});
  }
  void translate(std::string text, std::string source, std::string target, std::vector<std::string> tokens,
                 std::optional<std::filesystem::path> model, TranslationReply reply, std::stop_token cancel) override {
    translations.push_back({std::move(text), std::move(source), std::move(target), std::move(tokens),
                            std::move(model), std::move(reply), std::move(cancel)});
  }
  void prewarmGemma(std::filesystem::path model, PrewarmReply reply, std::stop_token cancel) override {
    prewarms.push_back({std::move(model), std::move(reply), std::move(cancel)});
  }
  void unloadGemma() override { ++unloads; }
};
struct FakeActionReviewFocus : ActionReviewFocusCoordinating {
  int prepared = 0, restored = 0, forgotten = 0;
  bool restoreResult = true;
  void prepareForPresentation() override { ++prepared; }
  bool restoreAfterDismissal() override {
    ++restored;
    return restoreResult;
  }
  void forgetReturnApplication() override { ++forgotten; }
};

class SessionEnvironment {
 public:
  // The environment a test's controller is made with; tests may change it before make().
  VoiceAppModel::Environment environment() {
    VoiceAppModel::Environment env{
        locale,
        recognizers,
        keyboard,
        VoiceOverlayController::Services{screens, announcer, displaySettings,
                                         [](const OverlayPanelConfiguration& c, VoiceOverlayState&,
                                            std::function<void()>) {
                                           return std::make_unique<SimulatedOverlayPanel>(c);
                                         }},
        conductor,
        inputCompatibility,
        gemma,
        whisperModels,
        whisperRuntime,
        nativeASR,
        [this] {
          ++conversationsMade;
          auto store = std::make_unique<FakeConversations>();
          conversationStore = store.get();
          return store;
        }};
    env.audioEngine = &audioEngine;
    env.capturePermissions = &capturePermissions;
    env.makeInsertionService = [this] {
      ++servicesMade;
      auto service = std::make_unique<FakeInsertion>();
      service->executor = &executor;
      insertion = service.get();
      return service;
    };
    env.makePolishService = [this] {
      ++servicesMade;
      auto service = std::make_unique<FakePolishing>();
      polish = service.get();
      return service;
    };
    env.whisperRecognition = &whisperService;
    env.workspace = &workspace;
    env.audioRoute = &audioRoute;
    env.shortcuts.emplace(GlobalShortcutPlatform{hotKeys, modifierTap});
    env.inputMonitoring = &inputMonitoringAccess;
    env.accessibility = &accessibilityClient;
    env.systemEvents = &systemEvents;
    env.makeActionReviewFocusCoordinator = [this] {
      ++servicesMade;
      auto service = std::make_unique<FakeActionReviewFocus>();
      reviewFocus = service.get();
      return service;
    };
    return env;
  }

  std::unique_ptr<VoiceAppModel> make(bool preparesLocalModels = true, Json info = Json::object()) {
    return make(environment(), preparesLocalModels, std::move(info));
  }

  std::unique_ptr<VoiceAppModel> make(VoiceAppModel::Environment env, bool preparesLocalModels = true,
                                      Json info = Json::object()) {
    auto model = std::make_unique<VoiceAppModel>(executor, store, preparesLocalModels, info, std::move(env));
    changes = std::make_shared<int>(0);
    connection = model->changed.connect([c = changes] { ++*c; });
    return model;
  }

  // A controller that may start a capture, from the default settings: both permissions granted
  // and, unless a test turns it on, the route guard off. Its construction's posted work has run.
  std::unique_ptr<VoiceAppModel> makeReady() {
    forgetSettings();
    auto model = make();
    VoiceAppModelTestPeer peer(*model);
    peer.microphonePermission() = VoicePermissionState::authorized;
    peer.speechPermission() = VoicePermissionState::authorized;
    model->setRouteGuardEnabled(false);
    executor.runUntilIdle();
    // The first synchronization found no local model file and asked for an unload; tests count
    // the unloads of what they do.
    polish->unloads = 0;
    return model;
  }

  // A ready controller after its start-up: its keys registered, the system observed.
  std::unique_ptr<VoiceAppModel> makeStarted() {
    auto model = makeReady();
    model->startup();
    executor.runUntilIdle();
    return model;
  }

  // The default microphone and output, each Bluetooth or built in.
  static SimulatedAudioPropertySource route(bool bluetoothInput, bool bluetoothOutput) {
    namespace ap = audio_property;
    SimulatedAudioPropertySource source;
    source.addDevice(40, {bluetoothInput ? "AirPods Microphone" : "Built-in Microphone", "mic",
                          bluetoothInput ? ap::transportBluetooth : ap::transportBuiltIn, 48000, {1}, {}, 1});
    source.addDevice(50, {bluetoothOutput ? "AirPods" : "Built-in Speakers", "out",
                          bluetoothOutput ? ap::transportBluetoothLE : ap::transportBuiltIn, 48000, {}, {2}, 1});
    source.setDefaultInput(40);
    source.setDefaultOutput(50);
    return source;
  }

  // Empties the store, so that the next controller starts from the default settings.
  void forgetSettings() {
    for (const auto& entry : store.dictionaryRepresentation()) store.remove(entry.first);
  }

  // `seconds` of speech into the microphone's running tap.
  void speak(double seconds) {
    testing::enqueueSpeech(audioEngine, seconds);
    audioEngine.play();
  }

  // Lets a stopped local capture run out its tail, so its samples reach the transcriber.
  void endWhisperTail() { executor.advance(durationFromSeconds(WhisperRecognitionService::stopTailSeconds)); }

  ManualExecutor executor;
  InMemoryPreferencesStore store;
  SimulatedSystemLocale locale{{"en-US"}, "en_US"};
  SimulatedSpeechRecognizerFactory recognizers;
  SimulatedKeyboardLayout keyboard;
  SimulatedScreenInfo screens;
  SimulatedAccessibilityAnnouncer announcer;
  SimulatedAccessibilityDisplaySettings displaySettings;
  SimulatedAudioEngine audioEngine;
  SimulatedCapturePermissions capturePermissions;
  SimulatedWorkspace workspace;
  SimulatedAudioPropertySource audioRoute = route(false, false);
  std::shared_ptr<testing::ScriptedWhisperRuntime> whisperEngine = std::make_shared<testing::ScriptedWhisperRuntime>();
  // The process-wide local recognition service, over the same microphone as the system one.
  WhisperRecognitionService whisperService{executor, audioEngine, capturePermissions, whisperEngine};
  // The global keys: the hot-key center, the modifier tap and its access, and the notices
  // of the system.
  SimulatedHotKeyCenter hotKeys;
  SimulatedEventTapFactory taps;
  SimulatedInputMonitoringAccess inputMonitoringAccess{true};
  std::shared_ptr<ModifierOnlyEventTapHub> modifierTap =
      ModifierOnlyEventTapHub::make(executor, taps, inputMonitoringAccess);
  SimulatedSystemEvents systemEvents;
  // Whose trust is the Accessibility permission.
  SimulatedDesktop accessibilityClient;
  FakeConductor conductor;
  FakeInputCompatibility inputCompatibility;
  FakeGemma gemma;
  FakeWhisperModels whisperModels;
  FakeWhisperRuntime whisperRuntime;
  FakeNativeASR nativeASR;
  int conversationsMade = 0;
  FakeConversations* conversationStore = nullptr;
  // The owned services the last make() created, and how many factories ran.
  FakeInsertion* insertion = nullptr;
  FakePolishing* polish = nullptr;
  FakeActionReviewFocus* reviewFocus = nullptr;
  int servicesMade = 0;
  std::shared_ptr<int> changes = std::make_shared<int>(0);
  Connection connection;
};

}  // namespace kiv::testbed
