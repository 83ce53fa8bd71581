#pragma once
// A session controller for the shell's tests: every value is a field the test sets, every
// operation is counted, and publish() announces a change as the real controller does.
#include "KivVeskVoice/ConductorOrchestration/ConductorActionAvailability.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"
#include "KivVeskVoice/ControllerSurface/VoiceAppControlling.h"
#include "KivVeskVoice/HotKeysInsertion/ConductorKeyChoices.h"
#include "KivVeskVoice/KivVeskVoiceApp/VoiceAppStandIns.h"
#include "platform/sim/InMemoryPreferencesStore.h"
#include "platform/sim/SimulatedKeyboardLayout.h"

#include <string>
#include <vector>

namespace kiv {

class SimulatedVoiceAppController final : public VoiceAppControlling {
 public:
  VoiceSessionState state;
  VoiceInteractionMode mode = VoiceInteractionMode::dictation;
  bool needsInsertion = false;
  bool busy = false;
  bool confirmationInFlight = false;
  bool onDevice = true;
  bool pendingPlan = false;
  bool executing = false;
  std::string displayTitle = "Ready";
  std::string displaySystemImage = "mic.circle";
  std::string detail;
  std::string pushToTalkName = "Right Ctrl";
  std::string conductorKeyName = "Menu";
  // Empty: the key cannot be chosen here (the desktop delivers it).
  std::string conductorKeysym = "Menu";
  bool hotKeyRegistered = true;
  bool conductorHotKeyRegistered = true;
  VoicePermissionState microphone = VoicePermissionState::authorized;
  VoicePermissionState accessibility = VoicePermissionState::authorized;
  VoicePermissionState inputMonitoring = VoicePermissionState::authorized;
  bool speechIsLocal = true;
  bool usesNetworkRecognition = false;
  bool speechPermissionAuthorized = true;
  bool speechModelMissing = false;
  std::optional<std::string> speechModelUnloadable;
  bool routeBlocking = false;
  bool routeKnown = true;
  std::string routeMessage;
  bool latestReceipt = false;
  std::string languageName = "English (United States)";
  VoiceFidelityMode fidelity = VoiceFidelityMode::clean;
  std::string transcript;
  bool undoable = false;
  VoicePermissionState speech = VoicePermissionState::authorized;
  bool adHocTestBuild = false;
  bool routeGuard = true;
  std::string routeSummaryText = "Input: Built-in Microphone \u00B7 Output: Built-in Speakers";
  bool bluetoothActive = false;
  std::string dictionaryText;
  std::string rulesText;
  std::string instructionsText;
  bool polishAvailable = true;
  std::string engineTitle = "Gemma 4 E2B";
  std::string liveText;
  VoiceMeaningLockReport meaningLock;
  // As on a desktop that offers none of the applications and no file search.
  std::size_t builtInActionCount = ConductorActionAvailability::runnableBuiltInActionCount(NoWorkspace{});
  std::size_t voiceRoutineCount = 0;
  // The usage totals over a store of their own.
  InMemoryPreferencesStore usageDefaults;
  VoiceUsageMetricsStore usage{usageDefaults};

  // Every operation by name, in call order ("startup", "toggleDictation", ...).
  std::vector<std::string> calls;
  int count(const std::string& operation) const;

  std::function<void()> openActionReviewWindow;
  std::function<void()> dismissActionReviewWindow;

  void publish() { changed.emit(); }

  VoiceSessionState sessionState() const override { return state; }
  VoiceInteractionMode interactionMode() const override { return mode; }
  bool resultNeedsInsertion() const override { return needsInsertion; }
  bool isBusy() const override { return busy; }
  bool isConductorConfirmationInFlight() const override { return confirmationInFlight; }
  bool onDeviceOnly() const override { return onDevice; }
  std::string sessionDisplayTitle() const override { return displayTitle; }
  std::string sessionDisplaySystemImage() const override { return displaySystemImage; }
  bool conductorHasPendingPlan() const override { return pendingPlan || plan.has_value(); }
  bool conductorIsExecuting() const override { return executing; }
  std::string detailMessage() const override { return detail; }
  std::string pushToTalkShortcutDisplayName() const override { return pushToTalkName; }
  std::string conductorShortcutDisplayName() const override { return conductorKeyName; }
  std::string conductorKey() const override { return conductorKeysym; }
  void setConductorKey(const std::string& keysym) override {
    calls.push_back("setConductorKey");
    conductorKeysym = keysym;
    conductorKeyName = ConductorKeyChoices::displayName(keysym);
    publish();
  }
  bool isHotKeyRegistered() const override { return hotKeyRegistered; }
  bool isConductorHotKeyRegistered() const override { return conductorHotKeyRegistered; }
  VoicePermissionState microphonePermission() const override { return microphone; }
  VoicePermissionState accessibilityPermission() const override { return accessibility; }
  VoicePermissionState inputMonitoringPermission() const override { return inputMonitoring; }
  bool effectiveSpeechIsLocal() const override { return speechIsLocal; }
  bool effectiveSpeechUsesAppleNetwork() const override { return usesNetworkRecognition; }
  bool effectiveSpeechPermissionIsAuthorized() const override { return speechPermissionAuthorized; }
  bool needsSpeechModel() const override { return speechModelMissing; }
  std::optional<std::string> speechModelLoadFailure() const override { return speechModelUnloadable; }
  bool routeGuardIsBlocking() const override { return routeBlocking; }
  bool hasCurrentRoute() const override { return routeKnown; }
  std::string routeInspectionMessage() const override { return routeMessage; }
  bool conductorHasLatestReceipt() const override { return latestReceipt || receipt.has_value(); }
  std::string currentLanguageName() const override { return languageName; }
  VoiceFidelityMode fidelityMode() const override { return fidelity; }
  std::string finalTranscript() const override { return transcript; }
  bool canUndo() const override { return undoable; }
  VoiceUsageMetricsStore& usageMetrics() override { return usage; }
  VoicePermissionState speechPermission() const override { return speech; }
  bool isAdHocTestBuild() const override { return adHocTestBuild; }
  bool routeGuardEnabled() const override { return routeGuard; }
  std::string routeSummary() const override { return routeSummaryText; }
  bool bluetoothInputOutputActive() const override { return bluetoothActive; }
  std::string personalDictionaryText() const override { return dictionaryText; }
  std::string replacementRulesText() const override { return rulesText; }
  std::string customInstructionsText() const override { return instructionsText; }
  bool isPolishAvailable() const override { return polishAvailable; }
  std::string localAIEngineTitle() const override { return engineTitle; }
  std::string liveTranscript() const override { return liveText; }
  VoiceMeaningLockReport meaningLockReport() const override { return meaningLock; }
  std::size_t conductorBuiltInActionCount() const override { return builtInActionCount; }
  std::size_t conductorVoiceRoutineCount() const override { return voiceRoutineCount; }

  void startup() override { calls.push_back("startup"); }
  void shutdown() override { calls.push_back("shutdown"); }
  void refreshPermissionsAndRoute() override { calls.push_back("refreshPermissionsAndRoute"); }
  void toggleDictation() override { calls.push_back("toggleDictation"); }
  void toggleConductor() override { calls.push_back("toggleConductor"); }
  void pressHoldKey(VoiceInteractionMode mode) override {
    calls.push_back(mode == VoiceInteractionMode::dictation ? "pressDictationKey" : "pressConductorKey");
  }
  void releaseHoldKey(VoiceInteractionMode mode) override {
    calls.push_back(mode == VoiceInteractionMode::dictation ? "releaseDictationKey" : "releaseConductorKey");
  }
  void undoLastInsertion() override { calls.push_back("undoLastInsertion"); }
  void insertReadyText() override { calls.push_back("insertReadyText"); }
  void cancelDictation() override { calls.push_back("cancelDictation"); }
  void copyReadyText() override { calls.push_back("copyReadyText"); }
  void cancelPendingConductorAction() override { calls.push_back("cancelPendingConductorAction"); }
  void clearTranscript() override { calls.push_back("clearTranscript"); }
  // Keeps the mode and publishes, as the controller does.
  void setFidelityMode(VoiceFidelityMode mode) override;
  void requestMicrophonePermission() override { calls.push_back("requestMicrophonePermission"); }
  void requestSpeechPermission() override { calls.push_back("requestSpeechPermission"); }
  void requestAccessibilityPermission() override { calls.push_back("requestAccessibilityPermission"); }
  void requestInputMonitoringPermission() override { calls.push_back("requestInputMonitoringPermission"); }
  void refreshRoute() override { calls.push_back("refreshRoute"); }
  void openSoundInputSettings() override { calls.push_back("openSoundInputSettings"); }
  void setOpenActionReviewWindow(std::function<void()> open) override { openActionReviewWindow = std::move(open); }
  void setDismissActionReviewWindow(std::function<void()> dismiss) override {
    dismissActionReviewWindow = std::move(dismiss);
  }

  // The Conductor's review values (the flags above stand for a plan or a receipt a test needs
  // only as such). The operations keep the controller's rules: a confirmation is taken only for
  // the pending plan while none is in flight and nothing runs; the review request remembers that
  // it opened the window, and the dismissal's body runs once per such opening.
  std::optional<ConductorActionPlan> plan;
  std::optional<ConductorActionReceipt> receipt;
  std::optional<ConductorQueryResult> queryResult;
  std::vector<Uuid> confirmedPlans;
  bool actionReviewPresented = false;
  int dismissalsCompleted = 0;

  std::optional<ConductorActionPlan> conductorPendingPlan() const override { return plan; }
  std::optional<ConductorActionReceipt> conductorLatestReceipt() const override { return receipt; }
  std::optional<ConductorQueryResult> conductorLatestQueryResult() const override { return queryResult; }
  void confirmConductorAction(const Uuid& planID) override;
  bool presentConductorReview() override;
  void completeActionReviewDismissal() override;
  // What the controller does when a pending action ends: closes the window it opened, then
  // reports the dismissal itself.
  void closeActionReviewWindow();

  // The language settings. The writes keep what they are given, as the controller keeps a
  // valid value, and publish.
  VoiceInputLanguageMode languageMode = VoiceInputLanguageMode::fixed;
  std::string selectedLanguage = "en-US";
  std::vector<std::string> preferredLanguages;
  std::optional<std::string> detectedLanguage;
  bool detectionNeedsReview = false;
  std::string languageGuidance;
  bool nativeWorking = false;
  NativeASREngine nativeSelection = NativeASREngine::standard;
  std::string localeIdentifier = "en_US";

  VoiceInputLanguageMode inputLanguageMode() const override { return languageMode; }
  void setInputLanguageMode(VoiceInputLanguageMode mode) override;
  std::string selectedLanguageIdentifier() const override { return selectedLanguage; }
  void setSelectedLanguageIdentifier(std::string identifier) override;
  std::vector<std::string> preferredInputLanguages() const override { return preferredLanguages; }
  void setPreferredInputLanguages(std::vector<std::string> identifiers) override;
  std::optional<std::string> detectedInputLanguageIdentifier() const override { return detectedLanguage; }
  bool detectedLanguageNeedsReview() const override { return detectionNeedsReview; }
  std::string recognitionLanguageGuidance() const override { return languageGuidance; }
  bool nativeASRIsWorking() const override { return nativeWorking; }
  NativeASREngine nativeASRSelection() const override { return nativeSelection; }
  void setNativeASRSelection(NativeASREngine engine) override;
  std::string currentLocaleIdentifier() const override { return localeIdentifier; }

  // The AI Chat's values; the store is the test's own.
  VoiceConversationStore* chatStore = nullptr;
  GemmaRuntimeState gemmaRuntime;
  std::optional<std::filesystem::path> gemmaModel;

  // The settings window's values. The writes keep what they are given (the texts cut to their
  // limits from the end, as the controller cuts them) and publish.
  std::string engineLine = "Whisper \u00B7 Recommended \u00B7 Whisper Small Q5 \u00B7 active";
  VoiceMessageStyle style = VoiceMessageStyle::unchanged;
  bool lineOnly = true;
  bool emojiCommands = false;
  std::optional<std::string> unopenedSettingsLink;
  VoiceSpeechAvailability speechAvailability{true, true};
  InputMethodCompatibilityService::State compatibilityState = InputMethodCompatibilityService::State::notInstalled;
  std::string compatibilityDetail;
  ConductorCoordinator* coordinator = nullptr;
  NoWorkspace desktop;

  void setOnDeviceOnly(bool value) override;
  void setRouteGuardEnabled(bool value) override;
  std::string speechRecognitionEngineTitle() const override { return engineLine; }
  VoiceSpeechAvailability selectedLanguageSpeechAvailability() const override { return speechAvailability; }
  bool shortcutRecorderIsActive() const override { return recorderIsActive; }
  VoiceMessageStyle messageStyle() const override { return style; }
  void setMessageStyle(VoiceMessageStyle value) override;
  bool messageStyleLineOnly() const override { return lineOnly; }
  void setMessageStyleLineOnly(bool value) override;
  bool emojiCommandsEnabled() const override { return emojiCommands; }
  void setEmojiCommandsEnabled(bool value) override;
  void setPersonalDictionaryText(std::string text) override;
  void setReplacementRulesText(std::string text) override;
  void setCustomInstructionsText(std::string text) override;
  std::optional<std::string> unopenedSettingsURL() const override { return unopenedSettingsLink; }
  InputMethodCompatibilityService::State inputCompatibilityState() const override { return compatibilityState; }
  std::string inputCompatibilityDetailMessage() const override { return compatibilityDetail; }
  void refreshInputCompatibility() override { calls.push_back("refreshInputCompatibility"); }
  void installAndEnableInputCompatibility() override { calls.push_back("installAndEnableInputCompatibility"); }
  void disableInputCompatibility() override { calls.push_back("disableInputCompatibility"); }
  void removeInputCompatibility() override { calls.push_back("removeInputCompatibility"); }
  ConductorCoordinator* conductor() override { return coordinator; }
  Workspace& workspace() override { return desktop; }
  // The test's own, when it has them.
  VoiceLocalAIServices* localAI = nullptr;
  VoiceLocalAIServices* localAIServices() override { return localAI; }
  // What the windows register; the test reads it as the insertion service would.
  InProcessTextTargets inProcessTargets;
  InProcessTextTargets* inProcessTextTargets() override { return &inProcessTargets; }

  VoiceConversationStore* conversationStore() override { return chatStore; }
  GemmaRuntimeState gemmaRuntimeState() const override { return gemmaRuntime; }
  void retryGemmaRuntime() override { calls.push_back("retryGemmaRuntime"); }
  std::optional<std::filesystem::path> gemmaModelURL() const override { return gemmaModel; }

  // The dictation shortcut. A change is kept as given and published; the recorder's state and
  // refusals are recorded.
  VoicePushToTalkShortcut shortcut = VoicePushToTalkShortcut::defaultShortcut;
  std::string shortcutMessageText;
  bool recorderIsActive = false;
  std::vector<VoicePushToTalkShortcut::Validation> validationErrors;
  SimulatedKeyboardLayout layout;

  VoicePushToTalkShortcut pushToTalkShortcut() const override { return shortcut; }
  std::string shortcutMessage() const override { return shortcutMessageText; }
  void updatePushToTalkShortcut(const VoicePushToTalkShortcut& value) override;
  void reportShortcutValidationError(VoicePushToTalkShortcut::Validation validation) override;
  void setShortcutRecorderIsActive(bool active) override { recorderIsActive = active; }
  const KeyboardLayout& keyboardLayout() const override { return layout; }
};

}  // namespace kiv
