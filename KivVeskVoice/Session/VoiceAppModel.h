#pragma once
// The session controller: the one main-thread object that runs every dictation and spoken
// command, owns the long-lived services, keeps the dictation settings and publishes what every
// window shows. Here: its state, its settings, its construction and the values views derive.
// Every published change emits `changed` after the change.
#include "KivVeskVoice/ConductorOrchestration/ConductorPlanningTimeoutPolicy.h"
#include "KivVeskVoice/HotKeysInsertion/GlobalPushToTalkShortcutService.h"
#include "KivVeskVoice/LocalModel/GemmaRuntimeState.h"
#include "KivVeskVoice/Overlay/VoiceOverlayController.h"
#include "KivVeskVoice/Overlay/VoiceOverlayDismissalTimer.h"
#include "KivVeskVoice/Session/VoiceDictationSettings.h"
#include "KivVeskVoice/Session/VoiceSessionNeighbours.h"
#include "KivVeskVoice/Session/VoiceSessionServices.h"
#include "KivVeskVoice/SessionState/VoiceInteractionMode.h"
#include "KivVeskVoice/SessionState/VoiceMeaningLockReport.h"
#include "KivVeskVoice/SessionState/VoicePermissionState.h"
#include "KivVeskVoice/SessionState/VoiceSessionState.h"
#include "KivVeskVoice/SessionState/VoiceSpeechAvailability.h"
#include "KivVeskVoice/Speech/MicrophoneRouteGuard.h"
#include "KivVeskVoice/Speech/SpeechRecognitionService.h"
#include "KivVeskVoice/Usage/VoiceUsageMetricsStore.h"
#include "KivVeskVoice/Whisper/WhisperRecognitionResult.h"
#include "KivVeskVoice/Whisper/WhisperRecognitionService.h"
#include "common/CanonicalJson.h"
#include "common/Executor.h"
#include "common/Logger.h"
#include "common/Signal.h"
#include "common/Uuid.h"
#include "platform/AccessibilityClient.h"
#include "platform/InputMonitoringAccess.h"
#include "platform/KeyboardLayout.h"
#include "platform/SpeechRecognizer.h"
#include "platform/SystemEvents.h"
#include "platform/SystemLocale.h"
#include "platform/Workspace.h"
#include "textcore/JapaneseRewriteSafetyPolicy.h"
#include "textcore/PushToTalkReducer.h"
#include "textcore/RewriteSafetyPolicy.h"
#include "textcore/TranslationSafetyPolicy.h"
#include "textcore/VoiceCleanupEngine.h"
#include "textcore/VoiceLanguage.h"
#include "textcore/VoiceMessagePresentation.h"
#include "textcore/VoiceReplacementEngine.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace kiv {

class VoiceAppModel {
 public:
  // The neighbours and platform services; the application shell fills it.
  struct Environment {
    SystemLocale& locale;
    SpeechRecognizerFactory& speechRecognizers;
    KeyboardLayout& keyboardLayout;
    VoiceOverlayController::Services overlay;
    ConductorCoordinating& conductor;
    InputMethodCompatibilityObservable& inputCompatibility;
    GemmaModelManaging& gemmaModelManager;
    WhisperModelManaging& whisperModelManager;
    WhisperRuntimeObservable& whisperService;
    NativeASRManaging& nativeASR;
    std::function<std::unique_ptr<VoiceConversations>()> makeConversations;
    // The system recognizer's capture; without both the controller has no system recognizer.
    AudioEngine* audioEngine = nullptr;
    CapturePermissions* capturePermissions = nullptr;
    // Each owned service is made once, during construction; an empty factory gives the
    // service's "unavailable" stand-in.
    std::function<std::unique_ptr<VoiceTextInsertion>()> makeInsertionService = nullptr;
    std::function<std::unique_ptr<VoicePolishing>()> makePolishService = nullptr;
    std::function<std::unique_ptr<ActionReviewFocusCoordinating>()> makeActionReviewFocusCoordinator = nullptr;
    // The process-wide local recognition service (Whisper and the native engine); without it
    // a local engine cannot start.
    WhisperRecognitionService* whisperRecognition = nullptr;
    // The frontmost application, which picks the message style; none is assumed without it.
    Workspace* workspace = nullptr;
    // Where the audio route is read. Without it the route cannot be verified, so the route
    // guard, while switched on, refuses every capture.
    AudioPropertySource* audioRoute = nullptr;
    // The global keys: the hot-key center and the shared modifier tap. Without them no key
    // can be registered (each reports its failure).
    std::optional<GlobalShortcutPlatform> shortcuts = std::nullopt;
    // Whether the keys of the whole session may be read; without it, never.
    InputMonitoringAccess* inputMonitoring = nullptr;
    // The Accessibility service whose trust is the Accessibility permission; without it the
    // process is not trusted.
    AccessibilityClient* accessibility = nullptr;
    // The thread `accessibility` is asked on (the one its library dispatches on); its answers
    // come back to the main executor, which never waits for them. Without it, asked at once.
    Executor* accessibilityThread = nullptr;
    // Input-source, privacy and screen notifications; without it none is observed.
    SystemEvents* systemEvents = nullptr;
    // What the Conductor key is called where the Function key is stood in for by another
    // key; without it, "fn".
    std::function<std::string()> functionKeyDisplayName = nullptr;
  };

  // `info` is the application's information dictionary.
  VoiceAppModel(Executor& mainExecutor, PreferencesStore& defaults, bool preparesLocalModels, const Json& info,
                Environment environment);
  VoiceAppModel(const VoiceAppModel&) = delete;
  VoiceAppModel& operator=(const VoiceAppModel&) = delete;
  ~VoiceAppModel();

  // Emitted after any published value changed (the views redraw).
  Signal<> changed;

  // Session result and status.
  const VoiceSessionState& sessionState() const { return sessionState_; }
  bool isAdHocTestBuild() const { return isAdHocTestBuild_; }
  const std::string& liveTranscript() const { return liveTranscript_; }
  const std::string& rawTranscript() const { return rawTranscript_; }
  const std::string& finalTranscript() const { return finalTranscript_; }
  const std::string& detailMessage() const { return detailMessage_; }
  VoicePermissionState microphonePermission() const { return microphonePermission_; }
  VoicePermissionState speechPermission() const { return speechPermission_; }
  VoicePermissionState accessibilityPermission() const { return accessibilityPermission_; }
  VoicePermissionState inputMonitoringPermission() const { return inputMonitoringPermission_; }
  // The last inspected audio route; absent until one was inspected and after a failed inspection.
  const std::optional<MicrophoneRouteGuard::RouteSnapshot>& currentRoute() const { return currentRoute_; }
  const std::string& routeInspectionMessage() const { return routeInspectionMessage_; }
  bool canUndo() const { return canUndo_; }
  // Whether Insert Result is offered for the ready result: not while the clipboard that refused
  // its paste would refuse that too (Copy stays).
  bool resultNeedsInsertion() const { return resultNeedsInsertion_ && !resultKeptForCopy_; }
  bool isPolishAvailable() const { return isPolishAvailable_; }
  const GemmaRuntimeState& gemmaRuntimeState() const { return gemmaRuntimeState_; }
  bool isHotKeyRegistered() const { return isHotKeyRegistered_; }
  bool isConductorHotKeyRegistered() const { return isConductorHotKeyRegistered_; }
  bool isUndoHotKeyRegistered() const { return isUndoHotKeyRegistered_; }
  const VoiceMeaningLockReport& meaningLockReport() const { return meaningLockReport_; }
  const VoicePushToTalkShortcut& pushToTalkShortcut() const { return pushToTalkShortcut_; }
  const std::string& pushToTalkShortcutDisplayName() const { return pushToTalkShortcutDisplayName_; }
  const std::string& shortcutMessage() const { return shortcutMessage_; }
  bool isConductorConfirmationInFlight() const { return isConductorConfirmationInFlight_; }
  VoiceInteractionMode interactionMode() const { return interactionMode_; }
  const std::optional<std::string>& detectedInputLanguageIdentifier() const { return detectedInputLanguageIdentifier_; }
  bool detectedLanguageNeedsReview() const { return detectedLanguageNeedsReview_; }

  // Settings. Each setter stores its key on every assignment, an unchanged value included.
  const std::string& selectedLanguageIdentifier() const { return settings_.selectedLanguageIdentifier; }
  VoiceInputLanguageMode inputLanguageMode() const { return settings_.inputLanguageMode; }
  const std::vector<std::string>& preferredInputLanguages() const { return settings_.preferredInputLanguages; }
  VoiceFidelityMode fidelityMode() const { return settings_.fidelityMode; }
  bool onDeviceOnly() const { return settings_.onDeviceOnly; }
  bool routeGuardEnabled() const { return settings_.routeGuardEnabled; }
  VoiceTranslationTarget translationTarget() const { return settings_.translationTarget; }
  const std::string& personalDictionaryText() const { return settings_.personalDictionaryText; }
  const std::string& replacementRulesText() const { return settings_.replacementRulesText; }
  const std::string& customInstructionsText() const { return settings_.customInstructionsText; }
  VoiceMessageStyle messageStyle() const { return settings_.messageStyle; }
  bool messageStyleLineOnly() const { return settings_.messageStyleLineOnly; }
  bool emojiCommandsEnabled() const { return settings_.emojiCommandsEnabled; }

  // An unsupported language is replaced by the default one.
  void setSelectedLanguageIdentifier(std::string value);
  void setInputLanguageMode(VoiceInputLanguageMode value);
  // Sanitized: canonical identifiers, no repeats, at most eight.
  void setPreferredInputLanguages(std::vector<std::string> value);
  void setFidelityMode(VoiceFidelityMode value);
  void setOnDeviceOnly(bool value);
  void setRouteGuardEnabled(bool value);
  void setTranslationTarget(VoiceTranslationTarget value);
  // Texts are cut to their limits in Unicode scalars, never refused.
  void setPersonalDictionaryText(std::string value);
  void setReplacementRulesText(std::string value);
  void setCustomInstructionsText(std::string value);
  void setMessageStyle(VoiceMessageStyle value);
  void setMessageStyleLineOnly(bool value);
  void setEmojiCommandsEnabled(bool value);

  // Services the controller owns or shares.
  PreferencesStore& defaults() const { return defaults_; }
  // Absent when the application gave no audio engine.
  SpeechRecognitionService* speechService() { return speechService_.get(); }
  VoiceTextInsertion& insertionService() { return *insertionService_; }
  VoicePolishing& polishService() { return *polishService_; }
  ActionReviewFocusCoordinating& actionReviewFocusCoordinator() { return *actionReviewFocusCoordinator_; }
  VoiceUsageMetricsStore& usageMetrics() { return *usageMetrics_; }
  VoiceOverlayController& overlayController() { return *overlayController_; }
  const VoiceCleanupEngine& cleanupEngine() const { return cleanupEngine_; }
  const VoiceReplacementEngine& replacementEngine() const { return replacementEngine_; }
  const RewriteSafetyPolicy& meaningLockTokenPolicy() const { return meaningLockTokenPolicy_; }
  const RewriteSafetyPolicy& rewriteSafetyPolicy() const { return rewriteSafetyPolicy_; }
  const JapaneseRewriteSafetyPolicy& japaneseRewriteSafetyPolicy() const { return japaneseRewriteSafetyPolicy_; }
  const TranslationSafetyPolicy& translationSafetyPolicy() const { return translationSafetyPolicy_; }
  const VoiceMessagePresentation& pendingMessagePresentation() const { return pendingMessagePresentation_; }
  std::uint32_t pushToTalkHotKeyIdentifier() const { return pushToTalkHotKeyIdentifier_; }
  // Made on first read, then the same store on every read.
  VoiceConversations& conversations();
  bool hasConversations() const { return conversations_ != nullptr; }

  // Presentation, derived on every read.
  bool isBusy() const;
  std::string sessionDisplayTitle() const;
  std::string sessionDisplaySystemImage() const;
  std::string currentLanguageName() const;
  std::string localAIEngineTitle() const;
  std::string speechRecognitionEngineTitle() const;
  bool effectiveSpeechIsLocal() const;
  bool effectiveSpeechUsesAppleNetwork() const;
  bool effectiveSpeechPermissionIsAuthorized() const;
  std::string recognitionLanguageGuidance() const;
  VoiceSpeechAvailability selectedLanguageSpeechAvailability() const;
  // Nothing can recognize speech at all: no verified Whisper model, no ready native engine, and
  // no system recognizer (Linux has none).
  bool needsSpeechModel() const;
  // The selected Whisper model is the engine and passed its check, but the runtime could not
  // load it: the sentence that says so. A press is refused with it until a load succeeds.
  std::optional<std::string> speechModelLoadFailure() const;
  std::string currentModeShortcutDisplayName() const;
  std::string routeSummary() const;
  // The route guard is on and one Bluetooth device is both microphone and output.
  bool routeGuardIsBlocking() const;
  bool bluetoothInputOutputActive() const;
  void refreshShortcutDisplayName();

  // Sessions. A start clears the previous result and either begins a capture, refuses with a
  // notice (idle), fails (failed) or, while an insertion or a spoken action runs, does nothing.
  void startDictation();
  // Ends listening; the engine's one completion then carries the session on.
  void stopDictation();
  // Starts or stops a dictation without a held key; a spoken-command capture is left alone.
  void toggleDictation();
  // The press and release of a hold key, wherever the key was heard.
  void beginPushToTalk(VoiceInteractionMode mode);
  void endPushToTalk(VoiceInteractionMode mode);
  // Abandons the current capture, planning or result; a running action or insertion is left
  // to finish.
  void cancelDictation();
  // Ends everything and erases the visible result.
  void clearTranscript();

  // Result delivery. Insert Result puts a ready result into the captured field, else into the
  // field focused now; Copy puts it on the clipboard; the exact-undo key takes the last
  // verified insertion back out.
  void insertReadyText();
  void copyReadyText();
  void undoLastInsertion();

  // Life. The first start-up observes the system, reads permissions and the route and
  // registers the three keys; later ones only refresh. Shut-down releases everything in a
  // fixed order and may run more than once.
  void startup();
  void shutdown();
  // Reads the audio route for the views.
  void refreshRoute();

  // Permissions. A refused permission opens its System Settings pane instead of asking again.
  void refreshPermissionsAndRoute();
  // Reads the Accessibility permission again, as the desktop's accessibility switch now says.
  void refreshAccessibilityPermission();
  void requestMicrophonePermission();
  void requestSpeechPermission();
  void requestAccessibilityPermission();
  void requestInputMonitoringPermission();
  void openSoundInputSettings();
  // The last System Settings link this desktop could not open, for the views to turn into
  // guidance; absent while every link opened.
  const std::optional<std::string>& unopenedSettingsURL() const { return unopenedSettingsURL_; }

  // Shortcuts. A recorded push-to-talk shortcut replaces the current one only once it is
  // registered; the recorder's refusals are reported through the second.
  void updatePushToTalkShortcut(const VoicePushToTalkShortcut& shortcut);
  void reportShortcutValidationError(VoicePushToTalkShortcut::Validation validation);

  // Entry point that the overlay's click on the pill reaches.
  std::function<void()> onToggleDictation;

  // Spoken commands. The Conductor button starts or stops a command capture; a dictation
  // result still waiting for insertion is set aside meanwhile and comes back when the command
  // ends. Confirm runs only the plan under review, once; Cancel drops it.
  void toggleConductor();
  void confirmConductorAction(const Uuid& planID);
  void cancelPendingConductorAction();
  // Opens the Action Review window for the plan under review or the latest receipt; false when
  // there is none, an action runs or no window can be opened.
  bool presentConductorReview();
  // The review window has gone: focus goes back, once, to the application that was in front.
  void completeActionReviewDismissal();

  // Installed by the main window: open and close the Action Review window. While the first is
  // absent no review window can be opened.
  std::function<void()> openActionReviewWindow;
  std::function<void()> dismissActionReviewWindow;
  bool isActionReviewPresented() const { return isActionReviewPresented_; }

  // Set by the shortcut recorder while it records: push-to-talk presses and the exact-undo key
  // are ignored meanwhile.
  bool shortcutRecorderIsActive() const { return shortcutRecorderIsActive_; }
  void setShortcutRecorderIsActive(bool value) { shortcutRecorderIsActive_ = value; }

  // Loads the local model file again, also over a failed or running load (the AI Chat's retry
  // and the Local AI settings' button). Nothing without a verified file.
  void retryGemmaRuntime();

  // How often the local runtimes were asked to follow their model files.
  int gemmaSynchronizationCount() const { return gemmaSynchronizations_; }
  int whisperSynchronizationCount() const { return whisperSynchronizations_; }

 private:
  friend class VoiceAppModelTestPeer;

  // The settings one session runs with, frozen when it starts: later stages of that session
  // never read the live settings, so a change during a session affects only the next one.
  struct SpeechEngineSnapshot {
    struct Apple {
      // No member initializer: the case must be default-constructible inside this class.
      bool onDeviceOnly;
      friend bool operator==(const Apple&, const Apple&) = default;
    };
    struct Whisper {
      std::filesystem::path modelURL;
      WhisperModelID modelID = WhisperModelID::recommended;
      friend bool operator==(const Whisper&, const Whisper&) = default;
    };
    struct Native {
      // The selected native engine, as its manager names it.
      std::string engine;
      std::filesystem::path modelURL;
      friend bool operator==(const Native&, const Native&) = default;
    };
    using Value = std::variant<Apple, Whisper, Native>;
    Value value;
    friend bool operator==(const SpeechEngineSnapshot&, const SpeechEngineSnapshot&) = default;
  };

  struct SessionSnapshot {
    std::string localeIdentifier;
    std::vector<std::string> preferredLanguageCodes;
    VoiceInteractionMode interactionMode = VoiceInteractionMode::dictation;
    VoiceFidelityMode fidelityMode = VoiceFidelityMode::clean;
    SpeechEngineSnapshot speechEngine;
    bool routeGuardEnabled = false;
    std::vector<std::string> contextualStrings;
    std::string replacementRulesText;
    std::string customInstructionsText;
    VoiceTranslationTarget translationTarget = VoiceTranslationTarget::none;
    VoiceMessageStyle messageStyle = VoiceMessageStyle::unchanged;
    bool emojiCommandsEnabled = false;
    friend bool operator==(const SessionSnapshot&, const SessionSnapshot&) = default;
  };

  // The capture path running now; the native engine runs on the Whisper path.
  enum class ActiveRecognitionEngine { apple, whisper };

  // A recognition that finished while the key was still held; processed on release. The
  // failure type covers both capture paths.
  struct DeferredPushToTalkCompletion {
    std::expected<std::string, WhisperRecognitionFailure> result;
    SessionSnapshot session;
  };

  // The visible state of an uninserted dictation, set aside while a spoken command runs.
  struct SuspendedDictationResult {
    std::string rawTranscript;
    std::string finalTranscript;
    std::string detailMessage;
    VoiceMeaningLockReport meaningLockReport;
    friend bool operator==(const SuspendedDictationResult&, const SuspendedDictationResult&) = default;
  };

  // Where each result leaves this part of the pipeline; the later steps take them over.
  struct FinalizeHandOff {
    std::string text;
    VoiceFidelityMode fidelityMode = VoiceFidelityMode::clean;
    // The presentation the pipeline left for finalization to apply.
    VoiceMessagePresentation presentation;
    friend bool operator==(const FinalizeHandOff&, const FinalizeHandOff&) = default;
  };
  struct PolishHandOff {
    std::string text;
    std::string localeIdentifier;
    std::string customInstructions;
    std::int64_t replacementCount = 0;
    std::int64_t invalidReplacementRuleCount = 0;
    bool wasReplacementRejectedForOutputLimit = false;
    VoiceTranslationTarget translationTarget = VoiceTranslationTarget::none;
    friend bool operator==(const PolishHandOff&, const PolishHandOff&) = default;
  };
  struct TranslationHandOff {
    std::string text;
    std::string sourceLocaleIdentifier;
    std::string targetLocaleIdentifier;
    VoiceFidelityMode fallbackFidelityMode = VoiceFidelityMode::clean;
    friend bool operator==(const TranslationHandOff&, const TranslationHandOff&) = default;
  };
  using HandOff = std::variant<FinalizeHandOff, PolishHandOff, TranslationHandOff>;

  using RecognitionResult = std::expected<std::string, WhisperRecognitionFailure>;

  // The three log categories of the controller, made on first use.
  static const Logger& insertionLogger();
  static const Logger& performanceLogger();
  static const Logger& voiceSessionLogger();
  // One latency line: the stage and the milliseconds since `startedAt` (uptime nanoseconds).
  void logLatency(const std::string& stage, std::uint64_t startedAt) const;
  static std::string latencyLine(const std::string& stage, std::uint64_t startedAt, std::uint64_t now);

  // Push-to-talk (the press and release of a hold key) are public: the hot-key registration
  // wires them, and keys handed over by the desktop's own bindings reach them directly.
  PushToTalkReducer::SessionPhase pushToTalkPhase() const;
  // Forgets every held key: a later release does nothing.
  void resetPushToTalkPress();

  // The three keys (issue of registration): the push-to-talk service for a shortcut, and the
  // Conductor and exact-undo services, made on first use.
  struct HoldKeyCallbacks {
    std::function<void()> press, release, cancel;
  };
  HoldKeyCallbacks holdKeyCallbacks(VoiceInteractionMode mode);
  std::unique_ptr<GlobalPushToTalkShortcutService> makePushToTalkHotKeyService(const VoicePushToTalkShortcut& shortcut,
                                                                               std::uint32_t identifier);
  GlobalModifierOnlyHotKeyService& conductorHotKeyService();
  GlobalHotKeyService& undoHotKeyService();
  const GlobalShortcutPlatform& shortcutPlatform();
  void registerHotKeysAtStartup();
  bool inputMonitoringShortcutsNeedRegistration();
  void synchronizeInputMonitoringShortcuts();

  // Privacy events (a user switch, sleep) end the session and erase undelivered voice data.
  void handleWorkspacePrivacyEvent();
  void eraseEphemeralVoiceDataDuringProtectedAction();

  // Permissions.
  using CapturePermissionRequest = void (SpeechRecognitionService::*)(std::function<void(bool)>);
  void requestCapturePermission(VoicePermissionState current, const char* anchor, CapturePermissionRequest request);
  void openPrivacySettings(const std::string& anchor);
  void openSettingsURL(const std::string& url);
  void beginPermissionRefreshPolling();
  void pollPermissions(int count);
  static VoicePermissionState permissionState(CapturePermissions::Status status);
  // False while a reviewed plan waits, planning runs or a confirmed action runs (the last
  // with its notice).
  bool voiceSessionMayStart();

  // Why the route guard refused a capture; its description is the failure message.
  enum class VoiceRouteGuardError { routeUnknown, bluetoothInputAndOutput };
  static std::string routeGuardErrorDescription(VoiceRouteGuardError error);
  // The forms in which a caller's check before capture hands its refusal to an engine.
  static PlatformError routeGuardPlatformError(VoiceRouteGuardError error);
  static PlatformError insertionPlatformError(const TextInsertionServiceError& error);
  static WhisperRecognitionFailure whisperFailure(const VoiceRecognitionFailure& failure);
  // Inspects the audio route when the guard is on: refuses when it cannot be read, or when
  // the microphone and the output are both Bluetooth.
  std::expected<void, VoiceRouteGuardError> verifyCurrentRoute(bool enabled);

  // Start.
  // Empties the visible result: texts, undo, the insertion flag, the detected language and the
  // text pipeline's report.
  void discardVisibleResult();
  std::vector<std::string> recognitionTerms(VoiceInteractionMode mode) const;
  std::vector<std::string> personalDictionaryTerms() const;
  std::optional<SpeechEngineSnapshot> chooseEngine();
  // The press's second half, once a field that network recognition needs has been captured.
  void startCapture(const SpeechEngineSnapshot& engine);
  std::expected<void, VoiceRecognitionFailure> startEngine(const SessionSnapshot& session, bool holdStarted);
  std::expected<void, PlatformError> beforeCapture(const SessionSnapshot& session);
  void showListeningOverlay(bool holdStarted);
  // Cancels the capturing engine (its completion never comes) and forgets it.
  void cancelActiveEngine();

  // Stop and completion.
  void completeRecognition(RecognitionResult result, const SessionSnapshot& session);
  void completeWhisperRecognition(WhisperRecognitionService::Result result, SessionSnapshot session);
  void processRecognition(RecognitionResult result, const SessionSnapshot& session);
  void showRetryableStartNotice(const std::string& message);
  void fail(const std::string& message);
  void finishNoSpeechResult();
  void showProcessingOverlay();
  static VoiceLanguage cleanupLanguage(const std::string& localeIdentifier);
  static bool sameLanguage(const std::string& a, const std::string& b);
  static std::string insertionFailureCode(const TextInsertionServiceError& error);

  // Monitors of a running capture.
  void startRouteMonitor();
  void startCloudTargetMonitor(bool usesAppleNetwork);
  void startDictationTimeout();
  void checkRoute();
  // Why the audio route could not be read: the description, and whether the sound server itself
  // was out of reach (it went away or is restarting).
  struct RouteInspectionFailure {
    std::string description;
    bool soundServerUnreachable = false;
  };
  // The current audio route, or why it could not be read.
  std::expected<MicrophoneRouteGuard::RouteSnapshot, RouteInspectionFailure> inspectRoute() const;
  void scheduleCloudTargetCheck(VoiceTextInsertion::TargetHandle target, Executor::Duration delay);
  void checkCloudTarget(const VoiceTextInsertion::TargetHandle& target);
  void dictationTimedOut();
  void cancelCaptureMonitors();
  // Cancels each task and empties its field.
  static void cancelTasks(std::initializer_list<TaskHandle*> tasks);

  // Finalization: the one way a dictation result leaves the text pipeline. It fixes the exact
  // text, records the session's usage once and starts the insertion or keeps the result ready.
  void finalize(std::string text, VoiceFidelityMode fidelityMode);
  // The session's one usage sample, taken at most once; none for a session without a usage
  // identity.
  std::optional<VoiceUsageSample> takeFinalizedUsageSample(const std::string& output);
  // The fixed text to the captured field, to the one focused now, or kept ready; `usage` is
  // stored once that insertion has ended, or at once when none starts.
  void deliverFinalText(std::string output, std::optional<VoiceUsageSample> usage);
  // The end of a delivery whose target was captured after the text was ready.
  void deliverToRecoveredTarget(std::string output, std::optional<VoiceUsageSample> usage,
                                std::expected<VoiceTextInsertion::TargetHandle, TextInsertionServiceError> recovered);
  // A result no field takes keeps waiting, ready, for Insert Result or Copy.
  // `reason`: why the field found could not be written; none when no field was found.
  void keepResultReady(std::optional<VoiceUsageSample> usage, std::optional<std::string> reason = std::nullopt);

  // Targets. A capture asks another application, so its answer may come in a later turn; it
  // counts only while no session change has forgotten it since.
  using CaptureAnswer = std::expected<VoiceTextInsertion::TargetHandle, TextInsertionServiceError>;
  struct TargetCapture;
  void captureTarget(std::function<void(VoiceAppModel&, CaptureAnswer, TargetCapture&)> then);
  // Drops the captured target and any capture still waiting for its answer.
  void forgetTarget();
  // The answer of the capture made once the engine runs; `late` when it came after the start's
  // own turn had ended.
  void takeStartTarget(CaptureAnswer captured, TargetCapture& capture, bool holdStarted, bool late);

  // Insertion: one at a time, and once started it always finishes.
  // `usage`, a dictation's sample, is stored when the insertion has ended.
  void beginInsertion(std::string text, VoiceTextInsertion::TargetHandle target, std::string operation,
                      std::optional<VoiceUsageSample> usage = std::nullopt);
  void completeInsertion(const VoiceTextInsertion::InsertionResult& result);
  std::string insertionSuccessMessage(const VoiceTextInsertion::InsertionResult& result) const;
  void handleInsertionFailure(const TextInsertionServiceError& error, const std::string& operation);
  static std::string insertionFailureOverlayMessage(const TextInsertionServiceError& error);
  // One try of the exact undo; while nothing has the keyboard focus and `giveUpAt` is still
  // ahead, the record is kept and the next try follows 0.1 s later.
  void attemptUndo(Executor::TimePoint giveUpAt);
  // The undo's answer: the log line, the status and message, and an overlay notice.
  void finishUndo(const std::expected<void, TextInsertionServiceError>& undone);
  // The overlay notices of an insertion's end; the first two hide after 1.4 s, the last after 4 s.
  void showTransientSuccess();
  // `mayNotHaveArrived`: the route lost the text on its way, rather than sent it unconfirmed.
  void showTransientUnconfirmedSubmission(bool mayNotHaveArrived);
  void presentInsertionRecovery(const std::string& message);

  // What the pipeline handed on to its later steps, recorded so tests can see it.
  void recordHandOff(HandOff handOff);
  void beginPolish(PolishHandOff request);
  void beginTranslation(std::string text, std::string sourceLocaleIdentifier, std::string targetLocaleIdentifier,
                        VoiceFidelityMode fallbackFidelityMode);

  // Spoken commands. Planning runs against a time-out under `conductorGeneration_`: of the plan
  // and the time-out, whichever comes first clears it and the other finds it changed. Every
  // command ends in one of the three finish paths, which restore a parked dictation result.
  void beginConductorPlanning(std::string transcript, std::string localeIdentifier);
  void finishConductorPlanningFailure(const std::string& message);
  void finishConductorResolutionUnavailable();
  void finishConductorWithoutReceipt(const std::string& message, bool planningFailed);
  void finishConductorExecution(const ConductorActionReceipt& receipt);
  void rearmVoiceInputAfterConductorTerminalState();
  static VoiceOverlayActivity conductorReceiptActivity(const ConductorActionReceipt& receipt,
                                                       const std::optional<ConductorQueryResult>& queryResult);
  static std::string conductorErrorDescription(const ConductorPlanningError& error);
  static std::string conductorErrorDescription(ConductorActionPlanError error);
  // Closes an open review window the way the window itself would report it.
  void closeActionReviewWindow();
  // The card of a dictation result that came back after a cancelled command; it stays up.
  void showRestoredResultOverlay();

  // The model steps of a dictation. Each ends in a text: the model's when its safety policy
  // finds no violation, otherwise the text the step started from; no model outcome fails a
  // session. Rewrite and translation share `polishGeneration_`: of a step's answer and its
  // time-out, whichever comes first clears it and the other finds it changed.
  void finishPolishResult(const std::string& sourceLocaleIdentifier, VoiceTranslationTarget translationTarget);
  // Cancels the running step's tasks and its request, and opens a new generation.
  Uuid beginModelStep();
  // Whether `generation` is still the running step's; if so the step ends here.
  bool endModelStep(const Uuid& generation);
  // The local model file a step may use: only while the runtime is usable.
  std::optional<std::filesystem::path> modelFileForStep() const;
  bool gemmaRuntimeIsUsable() const;
  // A local-model error seen by a rewrite or translation: the runtime is marked failed and
  // the model unloaded.
  void recordGemmaRuntimeFailure(const std::string& message);

  // The local model's runtime follows its file: verified once the file is, loaded ahead when
  // the settings or a starting session will need it, unloaded when the file goes. A load's
  // outcome applies only under its own `gemmaRuntimeGeneration_` (and, once loaded, while the
  // file is still the one it loaded); at most one load runs.
  void synchronizeGemmaRuntime(const GemmaModelState& artifactState);
  void startGemmaRuntimeLoad(const std::filesystem::path& modelURL);
  void startGemmaPrewarmIfNeeded(const SessionSnapshot& session);
  // Drops the running load's outcome and tells the service to stop it.
  void cancelGemmaLoad();
  void setGemmaRuntimeState(GemmaRuntimeState state);
  // A target that names a language other than the one spoken.
  static bool translationRequested(const std::string& localeIdentifier, VoiceTranslationTarget target);
  // The selected Whisper model is loaded while its file is ready and released once it is gone;
  // the native engine releases it unless a session runs.
  void synchronizeWhisperRuntime();
  // Parks an uninserted dictation result before a command starts; false when it must not
  // start (a result that cannot be parked). The restore brings it back as ready, with
  // `detailMessage` when given, else its own; false when nothing was parked.
  bool suspendPendingDictationForConductorIfNeeded();
  bool restoreSuspendedDictationResult(const std::optional<std::string>& detailMessage);

  // Hides the overlay after `delay`, or after the time its sentence takes to read when that is
  // longer, unless a plan waits for review or a session is busy then; a new schedule replaces
  // the pending one.
  void scheduleOverlayHide(Executor::Duration delay);
  // Shows the click-to-dictate launcher when nothing waits or runs, else hides the overlay.
  void restoreClickLauncherIfSafe();
  // The time base of usage durations: the executor's monotonic clock.
  Executor::TimePoint usageClockNow() const { return executor_.now(); }
  // System uptime in nanoseconds, the start point of latency log stages.
  std::uint64_t uptimeNanoseconds() const;

  template <class T>
  void publish(T& field, T value) {
    field = std::move(value);
    changed.emit();
  }
  // Runs `fn` later on the main executor unless the controller is gone by then.
  void postGuarded(std::function<void(VoiceAppModel&)> fn);
  // Asks the accessibility service on its thread; `answer` runs on the main executor, not
  // after the model has gone.
  void askAccessibility(std::function<bool(AccessibilityClient&)> question,
                        std::function<void(VoiceAppModel&, bool)> answer);
  void publishAccessibilityTrust(bool trusted);
  void subscribe(bool preparesLocalModels);
  bool hasNativeEngine() const;
  std::optional<WhisperModelDescriptor> activeWhisperDescriptor() const;
  void settingsChanged();

  // Whether a rewrite can run for the selected language; an answer that comes back after the
  // language changed is dropped.
  void updatePolishAvailability();

  Executor& executor_;
  Environment env_;
  std::shared_ptr<VoiceAppModel*> alive_;

  VoiceSessionState sessionState_;
  bool isAdHocTestBuild_ = false;
  std::string liveTranscript_;
  std::string rawTranscript_;
  std::string finalTranscript_;
  std::string detailMessage_;
  VoicePermissionState microphonePermission_ = VoicePermissionState::notDetermined;
  VoicePermissionState speechPermission_ = VoicePermissionState::notDetermined;
  VoicePermissionState accessibilityPermission_ = VoicePermissionState::notDetermined;
  VoicePermissionState inputMonitoringPermission_ = VoicePermissionState::notDetermined;
  std::optional<MicrophoneRouteGuard::RouteSnapshot> currentRoute_;
  std::string routeInspectionMessage_;
  bool canUndo_ = false;
  bool resultNeedsInsertion_ = false;
  // The ready result's insertion was undone (the result needs inserting again).
  bool resultUndone_ = false;
  // The ready result was refused because the user's clipboard could not be saved for its paste.
  // It is still a result that was not inserted (its status says so, a spoken command parks it,
  // the undo key knows nothing was inserted), but only Copy is offered for it.
  bool resultKeptForCopy_ = false;
  bool isPolishAvailable_ = false;
  GemmaRuntimeState gemmaRuntimeState_;
  bool isHotKeyRegistered_ = false;
  bool isConductorHotKeyRegistered_ = false;
  bool isUndoHotKeyRegistered_ = false;
  VoiceMeaningLockReport meaningLockReport_;
  VoicePushToTalkShortcut pushToTalkShortcut_ = VoicePushToTalkShortcut::defaultShortcut;
  std::string pushToTalkShortcutDisplayName_;
  std::string shortcutMessage_;
  bool isConductorConfirmationInFlight_ = false;
  VoiceInteractionMode interactionMode_ = VoiceInteractionMode::dictation;
  VoiceDictationSettings settings_;
  std::optional<std::string> detectedInputLanguageIdentifier_;
  bool detectedLanguageNeedsReview_ = false;

  VoiceMessagePresentation pendingMessagePresentation_;
  PreferencesStore& defaults_;
  std::unique_ptr<VoiceConversations> conversations_;
  std::unique_ptr<VoiceUsageMetricsStore> usageMetrics_;
  VoiceCleanupEngine cleanupEngine_;
  VoiceReplacementEngine replacementEngine_;
  RewriteSafetyPolicy meaningLockTokenPolicy_;
  RewriteSafetyPolicy rewriteSafetyPolicy_;
  JapaneseRewriteSafetyPolicy japaneseRewriteSafetyPolicy_;
  TranslationSafetyPolicy translationSafetyPolicy_;
  std::unique_ptr<SpeechRecognitionService> speechService_;
  std::unique_ptr<VoiceTextInsertion> insertionService_;
  std::unique_ptr<VoicePolishing> polishService_;
  std::unique_ptr<VoiceOverlayController> overlayController_;
  std::unique_ptr<ActionReviewFocusCoordinating> actionReviewFocusCoordinator_;
  std::uint32_t pushToTalkHotKeyIdentifier_ = 1;
  // The three keys' services: push-to-talk from start-up on, the other two on first use.
  std::unique_ptr<GlobalPushToTalkShortcutService> hotKeyService_;
  std::unique_ptr<GlobalModifierOnlyHotKeyService> conductorHotKeyService_;
  std::unique_ptr<GlobalHotKeyService> undoHotKeyService_;
  // Stands in for the platform when the application gave none; every key then fails.
  struct UnavailableShortcutPlatform;
  std::shared_ptr<UnavailableShortcutPlatform> unavailableShortcuts_;
  std::optional<std::string> unopenedSettingsURL_;

  // Session, task, timer and observer state. Tasks are handles to posted work: cancelling one
  // keeps its work from running.
  VoiceTextInsertion::TargetHandle pendingTarget_;  // null: no target captured
  // The capture waiting for its answer, if any; only its own answer is taken.
  struct TargetCapture {
    // A final text that was ready before the start's capture answered, with its usage sample:
    // it goes to that target, or is recorded if the capture is forgotten.
    std::optional<std::string> waitingText;
    std::optional<VoiceUsageSample> waitingUsage;
  };
  std::shared_ptr<TargetCapture> targetCapture_;
  bool isCopyInFlight_ = false;
  bool isUndoInFlight_ = false;
  bool startupCompleted_ = false;
  bool shortcutRegistrationCompleted_ = false;
  TaskHandle permissionRefreshTask_;
  VoiceOverlayDismissalTimer overlayDismissalTimer_;
  TaskHandle gemmaPrewarmTask_;
  // Stops the running load inside the polish service.
  std::stop_source gemmaLoadStop_;
  TaskHandle polishTask_;
  TaskHandle polishTimeoutTask_;
  // Stops the running model step's request inside the polish service.
  std::stop_source polishStop_;
  TaskHandle conductorPlanningTask_;
  TaskHandle conductorTimeoutTask_;
  // The one longer wait for a plan while the local model may still be loading.
  ConductorPlanningTimeoutPolicy conductorPlanningTimeoutPolicy_;
  TaskHandle routeMonitorTask_;
  TaskHandle cloudTargetMonitorTask_;
  TaskHandle dictationTimeoutTask_;
  std::vector<Connection> workspaceObserverTokens_;
  Connection screenParametersObserver_;
  Connection accessibilityStatusObserver_;
  Connection keyboardInputSourceObserver_;
  PushToTalkReducer pushToTalkReducer_;
  std::optional<VoiceInteractionMode> activePushToTalkMode_;
  std::optional<DeferredPushToTalkCompletion> deferredPushToTalkCompletion_;
  bool shortcutRecorderIsActive_ = false;
  std::optional<ActiveRecognitionEngine> activeRecognitionEngine_;
  std::optional<std::uint64_t> dictationReleasedAt_;
  // The identity under which a session's usage is recorded at most once; no generation token.
  std::optional<Uuid> usageSessionID_;
  std::optional<Executor::TimePoint> usageStartedAt_;
  // The usage sample of a result that was not inserted (yet): "Words dictated" counts a
  // dictation once its text went into a field, so it is recorded when Insert Result does that,
  // and dropped with the result.
  std::optional<VoiceUsageSample> readyUsage_;
  bool isInsertionInFlight_ = false;
  std::optional<SuspendedDictationResult> suspendedDictationResult_;
  bool discardConductorResultAfterPrivacyEvent_ = false;
  bool isActionReviewPresented_ = false;
  TaskHandle actionReviewFocusRestoreTask_;
  // The next try of an exact undo that waits for the target to take its focus back.
  TaskHandle undoRetryTask_;
  // Shows the listening overlay when the field's application is slow to answer the capture.
  TaskHandle listeningOverlayTask_;

  // Generation tokens: absent until a run of their kind starts.
  std::optional<Uuid> gemmaRuntimeGeneration_;
  std::optional<Uuid> polishGeneration_;
  std::optional<Uuid> conductorGeneration_;

  Connection conductorObservation_;
  Connection usageMetricsObservation_;
  Connection inputCompatibilityObservation_;
  Connection gemmaModelObservation_;
  Connection whisperModelObservation_;
  Connection whisperRuntimeObservation_;
  Connection nativeASRObservation_;

  int gemmaSynchronizations_ = 0;
  int whisperSynchronizations_ = 0;
  int clickLauncherRestores_ = 0;
  std::vector<HandOff> handOffs_;
  int permissionPolls_ = 0;
};

}  // namespace kiv
