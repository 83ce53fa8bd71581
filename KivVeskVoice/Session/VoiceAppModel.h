#pragma once
// The session controller: the one main-thread object that runs every dictation and spoken
// command, owns the long-lived services, keeps the dictation settings and publishes what every
// window shows. Here: its state, its settings, its construction and the values views derive.
// Every published change emits `changed` after the change.
#include "KivVeskVoice/Overlay/VoiceOverlayController.h"
#include "KivVeskVoice/Session/GemmaRuntimeState.h"
#include "KivVeskVoice/Session/VoiceDictationSettings.h"
#include "KivVeskVoice/Session/VoiceInteractionMode.h"
#include "KivVeskVoice/Session/VoiceMeaningLockReport.h"
#include "KivVeskVoice/Session/VoicePermissionState.h"
#include "KivVeskVoice/Session/VoiceSessionNeighbours.h"
#include "KivVeskVoice/Session/VoiceSessionState.h"
#include "KivVeskVoice/Shell/VoiceUsageMetricsStore.h"
#include "common/CanonicalJson.h"
#include "common/Executor.h"
#include "common/Signal.h"
#include "common/Uuid.h"
#include "platform/KeyboardLayout.h"
#include "platform/SpeechRecognizer.h"
#include "platform/SystemLocale.h"
#include "textcore/JapaneseRewriteSafetyPolicy.h"
#include "textcore/RewriteSafetyPolicy.h"
#include "textcore/TranslationSafetyPolicy.h"
#include "textcore/VoiceCleanupEngine.h"
#include "textcore/VoiceMessagePresentation.h"
#include "textcore/VoiceReplacementEngine.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

// What the recognition of the selected language can do now.
struct VoiceSpeechAvailability {
  bool isAvailable = false;
  bool supportsOnDeviceRecognition = false;
  friend bool operator==(const VoiceSpeechAvailability&, const VoiceSpeechAvailability&) = default;
};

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
  const std::string& routeInspectionMessage() const { return routeInspectionMessage_; }
  bool canUndo() const { return canUndo_; }
  bool resultNeedsInsertion() const { return resultNeedsInsertion_; }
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
  std::string currentModeShortcutDisplayName() const;
  void refreshShortcutDisplayName();

  // Entry points that the overlay's clicks reach; their flows come with the session operations.
  std::function<void()> onToggleDictation;
  std::function<void()> onPresentConductorReview;

  // How often the local runtimes were asked to follow the settings (their synchronization
  // comes with the local model steps).
  int gemmaSynchronizationCount() const { return gemmaSynchronizations_; }
  int whisperSynchronizationCount() const { return whisperSynchronizations_; }

 private:
  template <class T>
  void publish(T& field, T value);
  // Runs `fn` later on the main executor unless the controller is gone by then.
  void postGuarded(std::function<void(VoiceAppModel&)> fn);
  void subscribe(bool preparesLocalModels);
  bool hasNativeEngine() const;
  std::optional<WhisperModelDescriptor> activeWhisperDescriptor() const;
  void settingsChanged();

  // Placeholders for the local-model runtime synchronization built with the local model steps.
  void synchronizeGemmaRuntime();
  void synchronizeWhisperRuntime();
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
  std::string routeInspectionMessage_;
  bool canUndo_ = false;
  bool resultNeedsInsertion_ = false;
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
  std::unique_ptr<VoiceOverlayController> overlayController_;
  std::uint32_t pushToTalkHotKeyIdentifier_ = 1;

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
};

}  // namespace kiv
