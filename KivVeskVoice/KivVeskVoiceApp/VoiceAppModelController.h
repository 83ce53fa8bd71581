#pragma once
// The real session controller behind the shell's surface, with the services it is built on.
// It owns, in this order, the platform services the application chose, the Whisper model
// files and recognition service, the local language model file, the stand-ins for neighbours
// not yet in the application, and the controller itself, and it forwards the controller's
// announcements.
#include "KivVeskVoice/ConductorBackends/CalendarEventCommandParser.h"
#include "KivVeskVoice/ConductorExecutor/LocalConductorActionExecutor.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorCoordinator.h"
#include "KivVeskVoice/ConductorOrchestration/VoiceConductorPlannerService.h"
#include "KivVeskVoice/ControllerSurface/VoiceAppControlling.h"
#include "KivVeskVoice/HotKeysInsertion/BackgroundInputMethodCompatibility.h"
#include "KivVeskVoice/HotKeysInsertion/InputMethodCompatibilityService.h"
#include "KivVeskVoice/HotKeysInsertion/ModifierOnlyEventTapHub.h"
#include "KivVeskVoice/HotKeysInsertion/TextInsertionService.h"
#include "KivVeskVoice/KivVeskVoiceApp/ConductorCoordinatorAdapter.h"
#include "KivVeskVoice/KivVeskVoiceApp/VoiceAppStandIns.h"
#include "KivVeskVoice/LocalModel/GemmaDictationRewriting.h"
#include "KivVeskVoice/LocalModel/GemmaModelManager.h"
#include "KivVeskVoice/LocalModel/VoiceConversationPersistence.h"
#include "KivVeskVoice/LocalModel/VoiceConversationStore.h"
#include "KivVeskVoice/LocalModel/VoicePolishService.h"
#include "KivVeskVoice/NativeASR/NativeASRManager.h"
#include "KivVeskVoice/Overlay/VoiceOverlayController.h"
#include "KivVeskVoice/Session/VoiceAppModel.h"
#include "KivVeskVoice/Settings/VoiceLocalAIController.h"
#include "KivVeskVoice/Settings/VoiceLocalAIPane.h"
#include "KivVeskVoice/Whisper/WhisperModelManager.h"
#include "KivVeskVoice/Whisper/WhisperRecognitionService.h"
#include "common/CanonicalJson.h"
#include "common/Executor.h"
#include "common/MainThreadCalls.h"
#include "platform/AccessibilityClient.h"
#include "platform/AudioEngine.h"
#include "platform/AudioPropertySource.h"
#include "platform/CapturePermissions.h"
#include "platform/EventPostingAccess.h"
#include "platform/EventTap.h"
#include "platform/HotKeyCenter.h"
#include "platform/InputMonitoringAccess.h"
#include "platform/InputSourceRegistry.h"
#include "platform/KeyEventPoster.h"
#include "platform/KeyboardLayout.h"
#include "platform/Keychain.h"
#include "platform/Pasteboard.h"
#include "platform/PreferencesStore.h"
#include "platform/ScreenInfo.h"
#include "platform/ShellOverlayExtension.h"
#include "platform/SecureEventInput.h"
#include "platform/SpeechRecognizer.h"
#include "platform/SystemEvents.h"
#include "platform/SystemLanguageModel.h"
#include "platform/SystemLocale.h"
#include "platform/Workspace.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace kiv {

// What the application picked for each platform service, in one place.
struct VoiceAppPlatform {
  std::unique_ptr<SystemLocale> locale;
  std::unique_ptr<SpeechRecognizerFactory> speechRecognizers;
  std::unique_ptr<KeyboardLayout> keyboardLayout;
  std::unique_ptr<ScreenInfo> screens;
  std::unique_ptr<AccessibilityAnnouncer> announcer;
  std::unique_ptr<AccessibilityDisplaySettings> displaySettings;
  VoiceOverlayController::PanelFactory makeOverlayPanel;
  VoiceOverlayController::TextLineCounter countOverlayTextLines;
  // The shell extension that draws the overlay above every window, where the desktop needs one.
  std::shared_ptr<ShellOverlayExtension> overlayExtension;
  std::unique_ptr<AudioEngine> audioEngine;
  std::unique_ptr<CapturePermissions> capturePermissions;
  std::shared_ptr<WhisperRuntime> whisperRuntime;
  // The local language model's dictation prompts (the process-wide engine) and the system
  // language model. Without the first the controller keeps its polish stand-in.
  GemmaDictationRewriting* gemma = nullptr;
  // The local model's choice of a spoken action (the process-wide engine). Without it the
  // Conductor's model planning goes to the system language model alone.
  GemmaConductorActionSelecting* conductorActionSelector = nullptr;
  std::unique_ptr<SystemLanguageModel> systemLanguageModel;
  // The AI Chat's answers (the process-wide engine) and the keyring that holds the chat
  // history's key. Without both the controller keeps a chat stand-in with nothing to stop.
  VoiceConversationResponding* chat = nullptr;
  std::unique_ptr<Keychain> keychain;
  // Where the Whisper models live; none means Application Support's Whisper folder.
  std::optional<std::filesystem::path> whisperModelsDirectory;
  // Checks the selected Whisper model when made.
  bool refreshesWhisperModels = true;
  // Where the experimental speech engine's models live; none means Application Support's.
  std::optional<std::filesystem::path> nativeASRModelsDirectory;
  // Where the local language model file lives; none means Application Support's Gemma folder.
  std::optional<std::filesystem::path> gemmaModelsDirectory;
  // The global keys. The connection they share is held first, so it goes after them; without
  // a center, a tap factory and the Input Monitoring check no key can be registered.
  std::shared_ptr<void> inputConnection;
  std::unique_ptr<HotKeyCenter> hotKeys;
  std::unique_ptr<EventTapFactory> eventTaps;
  std::unique_ptr<InputMonitoringAccess> inputMonitoring;
  // Opens links and names the frontmost application; where the audio route is read; the
  // system's notifications.
  std::unique_ptr<Workspace> workspace;
  std::unique_ptr<AudioPropertySource> audioRoute;
  std::unique_ptr<SystemEvents> systemEvents;
  // The name of the key that stands in for the Function key.
  std::function<std::string()> functionKeyDisplayName;
  // That key by its X keysym name, and the change to another one (which the platform stores),
  // where the program listens for the key itself; absent where the desktop's bindings deliver
  // the keys.
  std::function<std::string()> functionKey;
  std::function<void(const std::string&)> setFunctionKey;
  // Text insertion: the accessibility service (whose trust is the Accessibility permission),
  // secure keyboard entry, synthetic paste, the clipboard and the input-method helper's bridge.
  // Without all of them the controller keeps its insertion stand-in, which inserts nothing.
  // With an insertion thread (below), that thread's client stands in for `accessibility`.
  std::unique_ptr<AccessibilityClient> accessibility;
  std::unique_ptr<SecureEventInput> secureEventInput;
  std::unique_ptr<EventPostingAccess> eventPosting;
  std::unique_ptr<KeyEventPoster> keyEvents;
  std::unique_ptr<Pasteboard> pasteboard;
  // The PRIMARY selection where the desktop has one; optional.
  std::unique_ptr<Pasteboard> selection;
  TextInsertionService::InputMethodBridge inputMethod;
  // Installing the input-method helper: the input-source registry, the reader of code
  // identities, and the application's bundle and the home folder it installs from and into.
  // Without the registry, the reader and a workspace the controller keeps a stand-in whose state
  // never changes.
  std::unique_ptr<InputSourceRegistry> inputSources;
  std::unique_ptr<KivVoiceSecurityIdentityResolver> codeIdentities;
  std::filesystem::path bundleURL;
  std::filesystem::path homeDirectory;
  // Follows the helper as it starts and ends: `changed` runs on the main executor at each start
  // and end, and once after the watch began. The state is held by what it returns. None: the
  // installation is read only when asked.
  std::function<std::shared_ptr<void>(std::function<void()> changed)> watchInputMethodHelper;
  // Whatever keeps the services above fed (event-loop watchers); released before them.
  std::shared_ptr<void> attachments;

  // Where the insertion asks other applications, when it has a thread of its own: one that
  // does not answer then never holds the main thread. The insertion service runs there over
  // this thread's own accessibility client and frontmost application, and over
  // `secureEventInput`, `eventPosting` and `keyEvents`, which are made for that thread; the
  // main thread's own questions (the permission, a spoken command's selected text) are asked
  // there too and answered through completions. The clipboard, the keyboard layout and this
  // program's own field are reached on the main thread through `mainCalls`. None: everything
  // runs on the main thread (tests).
  struct InsertionThread {
    InsertionThread() = default;
    // The main thread's calls are closed first, so a question waiting for one ends, and the
    // thread can stop before what it used goes.
    ~InsertionThread() {
      if (mainCalls) mainCalls->close();
      executor.reset();
    }
    InsertionThread(const InsertionThread&) = delete;
    InsertionThread& operator=(const InsertionThread&) = delete;

    std::unique_ptr<MainThreadCalls> mainCalls;
    std::unique_ptr<AccessibilityClient> accessibility;
    std::shared_ptr<Workspace> workspace;
    std::unique_ptr<Executor> executor;
  };
  std::unique_ptr<InsertionThread> insertionThread;
  // A thread where the paste reads other programs' clipboard contents; optional (the insertion
  // service's own thread then reads them). Last, so it goes first: a read under way hands its
  // contents to the insertion thread, which must still be there.
  std::unique_ptr<Executor> clipboardReads;
};

// The input-method helper's installation as the controller observes it, over the real file
// system; its questions to the daemon and the helper run off the main thread.
class InputMethodCompatibilityState final : public InputMethodCompatibilityObservable {
 public:
  InputMethodCompatibilityState(Executor& main, const KivVoiceSecurityIdentityResolver& resolver,
                                Workspace& workspace, InputSourceRegistry& registry,
                                const std::filesystem::path& bundleURL, const std::filesystem::path& homeDirectory,
                                std::function<bool()> helperAnswers,
                                const std::function<std::shared_ptr<void>(std::function<void()>)>& watchHelper);
  BackgroundInputMethodCompatibility& service() { return service_; }

 private:
  HelperFileManager files_;
  BackgroundInputMethodCompatibility service_;
  Connection forward_;
  // Goes before the service it asks to recheck.
  std::shared_ptr<void> helperWatch_;
};

// The experimental speech engine's manager as the controller reads it: the engine the user
// chose, its prepared model and its transcriptions.
class NativeASREngineState final : public NativeASRManaging {
 public:
  explicit NativeASREngineState(NativeASRManager& manager);
  std::optional<std::string> selectedEngineTitle() const override;
  std::optional<std::filesystem::path> readyURL() const override { return manager_.readyURL(); }
  bool isWorking() const override { return manager_.isWorking(); }
  std::string status() const override { return manager_.status(); }
  void transcribe(const std::string& engine, const std::filesystem::path& directory, std::vector<float> samples,
                  TranscriptionReply reply) override;

 private:
  NativeASRManager& manager_;
  Connection forward_;
};

// The Whisper model files as the controller reads them.
class WhisperModelFiles final : public WhisperModelManaging {
 public:
  explicit WhisperModelFiles(WhisperModelManager& manager);
  WhisperModelID selectedModelID() const override { return manager_.selectedModelID(); }
  std::optional<std::filesystem::path> modelURL(WhisperModelID id) const override { return manager_.modelURL(id); }
  WhisperModelState state(WhisperModelID id) const override { return manager_.state(id); }
  WhisperModelDescriptor descriptor(WhisperModelID id) const override;

 private:
  WhisperModelManager& manager_;
  Connection forward_;
};

// The local language model file as the controller reads it.
class GemmaModelFiles final : public GemmaModelManaging {
 public:
  explicit GemmaModelFiles(GemmaModelManager& manager);
  GemmaModelState state() const override { return manager_.state(); }
  std::optional<std::filesystem::path> modelURL() const override { return manager_.modelURL(); }

 private:
  GemmaModelManager& manager_;
  Connection forward_;
};

// The Whisper recognition service's runtime as the controller reads it.
class WhisperRuntimeReadiness final : public WhisperRuntimeObservable {
 public:
  explicit WhisperRuntimeReadiness(WhisperRecognitionService& service);
  WhisperRuntimeState runtimeState() const override { return service_.runtimeState(); }

 private:
  WhisperRecognitionService& service_;
  Connection forward_;
};

// The polish and translation service as the controller reads it; it owns the service.
class VoicePolishAvailability final : public VoicePolishing {
 public:
  VoicePolishAvailability(Executor& main, GemmaDictationRewriting& gemma, SystemLanguageModel& systemModel)
      : service_(main, gemma, systemModel) {}
  bool isAvailable(const std::string& localeIdentifier,
                   const std::optional<std::filesystem::path>& gemmaModelURL) const override {
    return service_.isAvailable(localeIdentifier, gemmaModelURL);
  }
  void polish(std::string text, std::string localeIdentifier, std::vector<std::string> protectedTokens,
              std::string customInstructions, std::optional<std::filesystem::path> gemmaModelURL, RewriteReply reply,
              std::stop_token cancel) override {
    service_.polish(
        std::move(text), std::move(localeIdentifier), std::move(protectedTokens), std::move(customInstructions),
        std::move(gemmaModelURL),
        [reply = std::move(reply)](VoicePolishService::Result<VoicePolishService::PolishResult> result) {
          if (!result) return reply(std::unexpected(result.error().localizedDescription()));
          reply(Rewrite{std::move(result->text), result->engine == VoicePolishService::PolishEngine::gemma4,
                        std::move(result->fallbackNote)});
        },
        std::move(cancel));
  }
  void translate(std::string text, std::string sourceLocaleIdentifier, std::string targetLocaleIdentifier,
                 std::vector<std::string> protectedTokens, std::optional<std::filesystem::path> gemmaModelURL,
                 TranslationReply reply, std::stop_token cancel) override {
    service_.translate(
        std::move(text), std::move(sourceLocaleIdentifier), std::move(targetLocaleIdentifier),
        std::move(protectedTokens), std::move(gemmaModelURL),
        [reply = std::move(reply)](VoicePolishService::Result<std::string> result) {
          if (!result) return reply(std::unexpected(result.error().localizedDescription()));
          reply(std::move(*result));
        },
        std::move(cancel));
  }
  void prewarmGemma(std::filesystem::path modelURL, PrewarmReply reply, std::stop_token cancel) override {
    service_.prewarmGemma(
        std::move(modelURL),
        [reply = std::move(reply)](VoicePolishService::Result<void> result) {
          if (!result) return reply(std::unexpected(result.error().localizedDescription()));
          reply({});
        },
        std::move(cancel));
  }
  void unloadGemma() override { service_.unloadGemma(); }
  VoicePolishService& service() { return service_; }

 private:
  VoicePolishService service_;
};

// The AI Chat's store as the controller reads it; it owns the store and the history under it
// (the default file, the keyring's key). Made on first use; making it touches neither.
class ChatConversations final : public VoiceConversations {
 public:
  ChatConversations(Executor& main, Keychain& keychain, VoiceConversationResponding& responder)
      : persistence_(main, keychain), store_(main, persistence_, responder) {}
  void stop() override { store_.stop(); }
  VoiceConversationStore& store() { return store_; }

 private:
  VoiceConversationPersistence persistence_;
  VoiceConversationStore store_;  // goes first: its saves and answers end before the history
};

class VoiceAppModelController final : public VoiceAppControlling {
 public:
  // `resources` holds the application's resources (the Whisper model catalog and the local
  // model's descriptor among them).
  VoiceAppModelController(Executor& main, PreferencesStore& defaults, const Json& info,
                          const std::filesystem::path& resources, VoiceAppPlatform platform);
  ~VoiceAppModelController() override;

  VoiceAppModel& model() { return *model_; }
  // The Conductor coordinator the controller runs its spoken commands through.
  ConductorCoordinator& conductorCoordinator() { return *coordinator_; }
  // The one manager of the local language model file, made at start-up.
  GemmaModelManager& gemmaModel() { return *gemmaModel_; }

  VoiceSessionState sessionState() const override { return model_->sessionState(); }
  VoiceInteractionMode interactionMode() const override { return model_->interactionMode(); }
  bool resultNeedsInsertion() const override { return model_->resultNeedsInsertion(); }
  bool isBusy() const override { return model_->isBusy(); }
  bool isConductorConfirmationInFlight() const override { return model_->isConductorConfirmationInFlight(); }
  bool onDeviceOnly() const override { return model_->onDeviceOnly(); }
  std::string sessionDisplayTitle() const override { return model_->sessionDisplayTitle(); }
  std::string sessionDisplaySystemImage() const override { return model_->sessionDisplaySystemImage(); }
  bool conductorHasPendingPlan() const override { return conductorView_->hasPendingPlan(); }
  bool conductorIsExecuting() const override { return conductorView_->isExecuting(); }
  std::string detailMessage() const override { return model_->detailMessage(); }
  std::string pushToTalkShortcutDisplayName() const override { return model_->pushToTalkShortcutDisplayName(); }
  std::string conductorShortcutDisplayName() const override {
    return platform_.functionKeyDisplayName ? platform_.functionKeyDisplayName() : "fn";
  }
  std::string conductorKey() const override {
    return platform_.setFunctionKey && platform_.functionKey ? platform_.functionKey() : std::string();
  }
  void setConductorKey(const std::string& keysym) override;
  bool isHotKeyRegistered() const override { return model_->isHotKeyRegistered(); }
  bool isConductorHotKeyRegistered() const override { return model_->isConductorHotKeyRegistered(); }
  VoicePermissionState microphonePermission() const override { return model_->microphonePermission(); }
  VoicePermissionState accessibilityPermission() const override { return model_->accessibilityPermission(); }
  VoicePermissionState inputMonitoringPermission() const override { return model_->inputMonitoringPermission(); }
  bool effectiveSpeechIsLocal() const override { return model_->effectiveSpeechIsLocal(); }
  bool effectiveSpeechUsesAppleNetwork() const override { return model_->effectiveSpeechUsesAppleNetwork(); }
  bool needsSpeechModel() const override { return model_->needsSpeechModel(); }
  std::optional<std::string> speechModelLoadFailure() const override { return model_->speechModelLoadFailure(); }
  bool effectiveSpeechPermissionIsAuthorized() const override {
    return model_->effectiveSpeechPermissionIsAuthorized();
  }
  bool routeGuardIsBlocking() const override { return model_->routeGuardIsBlocking(); }
  bool hasCurrentRoute() const override { return model_->currentRoute().has_value(); }
  std::string routeInspectionMessage() const override { return model_->routeInspectionMessage(); }
  bool conductorHasLatestReceipt() const override { return conductorView_->latestReceiptOutcome().has_value(); }
  std::string currentLanguageName() const override { return model_->currentLanguageName(); }
  VoiceFidelityMode fidelityMode() const override { return model_->fidelityMode(); }
  std::string finalTranscript() const override { return model_->finalTranscript(); }
  bool canUndo() const override { return model_->canUndo(); }
  VoiceUsageMetricsStore& usageMetrics() override { return model_->usageMetrics(); }
  VoicePermissionState speechPermission() const override { return model_->speechPermission(); }
  bool isAdHocTestBuild() const override { return model_->isAdHocTestBuild(); }
  bool routeGuardEnabled() const override { return model_->routeGuardEnabled(); }
  std::string routeSummary() const override { return model_->routeSummary(); }
  bool bluetoothInputOutputActive() const override { return model_->bluetoothInputOutputActive(); }
  std::string personalDictionaryText() const override { return model_->personalDictionaryText(); }
  std::string replacementRulesText() const override { return model_->replacementRulesText(); }
  std::string customInstructionsText() const override { return model_->customInstructionsText(); }
  bool isPolishAvailable() const override { return model_->isPolishAvailable(); }
  std::string localAIEngineTitle() const override { return model_->localAIEngineTitle(); }
  std::string liveTranscript() const override { return model_->liveTranscript(); }
  VoiceMeaningLockReport meaningLockReport() const override { return model_->meaningLockReport(); }
  std::size_t conductorBuiltInActionCount() const override;
  std::size_t conductorVoiceRoutineCount() const override;

  void startup() override;
  void shutdown() override;
  void refreshPermissionsAndRoute() override;
  void toggleDictation() override;
  void toggleConductor() override;
  void pressHoldKey(VoiceInteractionMode mode) override;
  void releaseHoldKey(VoiceInteractionMode mode) override;
  void undoLastInsertion() override;
  void insertReadyText() override;
  void cancelDictation() override;
  void copyReadyText() override;
  void cancelPendingConductorAction() override;
  void clearTranscript() override { model_->clearTranscript(); }
  void setFidelityMode(VoiceFidelityMode mode) override { model_->setFidelityMode(mode); }
  void requestMicrophonePermission() override { model_->requestMicrophonePermission(); }
  void requestSpeechPermission() override { model_->requestSpeechPermission(); }
  void requestAccessibilityPermission() override { model_->requestAccessibilityPermission(); }
  void requestInputMonitoringPermission() override { model_->requestInputMonitoringPermission(); }
  void refreshRoute() override { model_->refreshRoute(); }
  void openSoundInputSettings() override { model_->openSoundInputSettings(); }
  // The controller keeps the review-window closures itself.
  void setOpenActionReviewWindow(std::function<void()> open) override {
    model_->openActionReviewWindow = std::move(open);
  }
  void setDismissActionReviewWindow(std::function<void()> dismiss) override {
    model_->dismissActionReviewWindow = std::move(dismiss);
  }
  std::optional<ConductorActionPlan> conductorPendingPlan() const override { return conductorView_->pendingPlan(); }
  std::optional<ConductorActionReceipt> conductorLatestReceipt() const override {
    return conductorView_->latestReceipt();
  }
  std::optional<ConductorQueryResult> conductorLatestQueryResult() const override {
    return conductorView_->latestQueryResult();
  }
  void confirmConductorAction(const Uuid& planID) override { model_->confirmConductorAction(planID); }
  bool presentConductorReview() override { return model_->presentConductorReview(); }
  void completeActionReviewDismissal() override { model_->completeActionReviewDismissal(); }

  // The language settings go straight to the controller, which checks and stores them.
  VoiceInputLanguageMode inputLanguageMode() const override { return model_->inputLanguageMode(); }
  void setInputLanguageMode(VoiceInputLanguageMode mode) override { model_->setInputLanguageMode(mode); }
  std::string selectedLanguageIdentifier() const override { return model_->selectedLanguageIdentifier(); }
  void setSelectedLanguageIdentifier(std::string identifier) override {
    model_->setSelectedLanguageIdentifier(std::move(identifier));
  }
  std::vector<std::string> preferredInputLanguages() const override { return model_->preferredInputLanguages(); }
  void setPreferredInputLanguages(std::vector<std::string> identifiers) override {
    model_->setPreferredInputLanguages(std::move(identifiers));
  }
  std::optional<std::string> detectedInputLanguageIdentifier() const override {
    return model_->detectedInputLanguageIdentifier();
  }
  bool detectedLanguageNeedsReview() const override { return model_->detectedLanguageNeedsReview(); }
  std::string recognitionLanguageGuidance() const override { return model_->recognitionLanguageGuidance(); }
  bool nativeASRIsWorking() const override { return nativeASRManager_->isWorking(); }
  NativeASREngine nativeASRSelection() const override { return nativeASRManager_->selection(); }
  void setNativeASRSelection(NativeASREngine engine) override;
  std::string currentLocaleIdentifier() const override { return platform_.locale->currentIdentifier(); }

  VoiceConversationStore* conversationStore() override;
  GemmaRuntimeState gemmaRuntimeState() const override { return model_->gemmaRuntimeState(); }
  void retryGemmaRuntime() override { model_->retryGemmaRuntime(); }
  std::optional<std::filesystem::path> gemmaModelURL() const override { return gemmaModel_->modelURL(); }
  VoicePushToTalkShortcut pushToTalkShortcut() const override { return model_->pushToTalkShortcut(); }
  std::string shortcutMessage() const override { return model_->shortcutMessage(); }
  void updatePushToTalkShortcut(const VoicePushToTalkShortcut& shortcut) override {
    model_->updatePushToTalkShortcut(shortcut);
  }
  void reportShortcutValidationError(VoicePushToTalkShortcut::Validation validation) override {
    model_->reportShortcutValidationError(validation);
  }
  void setShortcutRecorderIsActive(bool active) override { model_->setShortcutRecorderIsActive(active); }
  const KeyboardLayout& keyboardLayout() const override { return *platform_.keyboardLayout; }

  void setOnDeviceOnly(bool value) override { model_->setOnDeviceOnly(value); }
  void setRouteGuardEnabled(bool value) override { model_->setRouteGuardEnabled(value); }
  std::string speechRecognitionEngineTitle() const override { return model_->speechRecognitionEngineTitle(); }
  VoiceSpeechAvailability selectedLanguageSpeechAvailability() const override {
    return model_->selectedLanguageSpeechAvailability();
  }
  bool shortcutRecorderIsActive() const override { return model_->shortcutRecorderIsActive(); }
  VoiceMessageStyle messageStyle() const override { return model_->messageStyle(); }
  void setMessageStyle(VoiceMessageStyle style) override { model_->setMessageStyle(style); }
  bool messageStyleLineOnly() const override { return model_->messageStyleLineOnly(); }
  void setMessageStyleLineOnly(bool value) override { model_->setMessageStyleLineOnly(value); }
  bool emojiCommandsEnabled() const override { return model_->emojiCommandsEnabled(); }
  void setEmojiCommandsEnabled(bool value) override { model_->setEmojiCommandsEnabled(value); }
  void setPersonalDictionaryText(std::string text) override { model_->setPersonalDictionaryText(std::move(text)); }
  void setReplacementRulesText(std::string text) override { model_->setReplacementRulesText(std::move(text)); }
  void setCustomInstructionsText(std::string text) override { model_->setCustomInstructionsText(std::move(text)); }
  std::optional<std::string> unopenedSettingsURL() const override { return model_->unopenedSettingsURL(); }
  InputMethodCompatibilityService::State inputCompatibilityState() const override;
  std::string inputCompatibilityDetailMessage() const override;
  void refreshInputCompatibility() override;
  void installAndEnableInputCompatibility() override;
  void disableInputCompatibility() override;
  void removeInputCompatibility() override;
  ConductorCoordinator* conductor() override { return coordinator_.get(); }
  Workspace& workspace() override { return platform_.workspace ? *platform_.workspace : *noWorkspace_; }
  VoiceLocalAIServices* localAIServices() override { return localAIServices_ ? &*localAIServices_ : nullptr; }
  InProcessTextTargets* inProcessTextTargets() override { return &inProcessTargets_; }

  // The helper's installation; none while the controller keeps its stand-in.
  BackgroundInputMethodCompatibility* inputMethodCompatibility() const {
    auto* state = dynamic_cast<InputMethodCompatibilityState*>(inputCompatibility_.get());
    return state ? &state->service() : nullptr;
  }

 private:
  // Builds the Conductor over the platform's services, with a stand-in for each one missing.
  void makeConductor(Executor& main, PreferencesStore& defaults);

  VoiceAppPlatform platform_;
  // The one field of our own windows the insertion service may write into; outlives the service.
  InProcessTextTargets inProcessTargets_;
  // The main thread's clipboards and keyboard layout as the insertion thread reaches them.
  std::unique_ptr<Pasteboard> insertionPasteboard_;
  std::unique_ptr<Pasteboard> insertionSelection_;
  std::unique_ptr<KeyboardLayout> insertionKeyboardLayout_;
  std::unique_ptr<WhisperModelManager> whisperModels_;
  std::unique_ptr<WhisperRecognitionService> whisperService_;
  std::unique_ptr<WhisperModelFiles> whisperModelFiles_;
  std::unique_ptr<WhisperRuntimeReadiness> whisperReadiness_;
  std::unique_ptr<GemmaModelManager> gemmaModel_;
  std::unique_ptr<GemmaModelFiles> gemmaModelFiles_;
  // The Conductor: its planner, executor, selection reader and calendar parser, the
  // coordinator over them and the controller's view of it.
  SystemTimeZoneCalendarEventCommandParser calendarParser_;
  std::unique_ptr<GemmaConductorActionSelecting> unavailableActionSelector_;
  std::unique_ptr<VoiceConductorPlannerService> conductorPlanner_;
  std::unique_ptr<Workspace> noWorkspace_;
  std::unique_ptr<LocalConductorActionExecutor> conductorExecutor_;
  std::unique_ptr<ConductorSelectedTextContextReading> contextReader_;
  std::unique_ptr<ConductorCoordinator> coordinator_;
  std::unique_ptr<ConductorCoordinatorAdapter> conductorView_;
  // The real installation when the platform can have one, else a stand-in.
  std::unique_ptr<InputMethodCompatibilityObservable> inputCompatibility_;
  std::unique_ptr<NativeASRManager> nativeASRManager_;
  std::unique_ptr<NativeASREngineState> nativeASR_;
  // The one modifier tap of the process, shared by the modifier-only keys.
  std::shared_ptr<ModifierOnlyEventTapHub> modifierTap_;
  std::unique_ptr<VoiceAppModel> model_;
  // The Local AI pane's view of the controller and the three model managers.
  std::unique_ptr<VoiceLocalAIControllerOver<VoiceAppModel>> localAIController_;
  std::optional<VoiceLocalAIServices> localAIServices_;
  Connection forward_;
};

}  // namespace kiv
