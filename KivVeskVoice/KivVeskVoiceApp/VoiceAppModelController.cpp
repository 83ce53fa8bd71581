#include "KivVeskVoice/KivVeskVoiceApp/VoiceAppModelController.h"

#include "KivVeskVoice/ConductorOrchestration/ConductorActionAvailability.h"
#include "KivVeskVoice/ConductorOrchestration/ConductorActionCatalog.h"
#include "KivVeskVoice/ConductorOrchestration/SelectedText/ConductorSelectedTextContextOnThread.h"
#include "KivVeskVoice/ConductorOrchestration/SelectedText/ConductorSelectedTextContextService.h"
#include "KivVeskVoice/ConductorPresentation/ActionReviewFocusCoordinator.h"
#include "KivVeskVoice/HotKeysInsertion/ConductorKeyChoices.h"
#include "KivVeskVoice/Session/TextInsertionServiceAdapter.h"
#include "common/Logger.h"
#include "platform/MainThreadServices.h"

#include <thread>

#include <unistd.h>

namespace kiv {

namespace {
const Logger& log() {
  static const Logger logger("Application");
  return logger;
}

// The return of focus after review, over the platform's desktop, as the controller calls it.
class WorkspaceActionReviewFocus final : public ActionReviewFocusCoordinating {
 public:
  explicit WorkspaceActionReviewFocus(Workspace& workspace) : coordinator_(workspace) {}
  void prepareForPresentation() override { coordinator_.prepareForPresentation(); }
  bool restoreAfterDismissal() override { return coordinator_.restoreAfterDismissal(); }
  void forgetReturnApplication() override { coordinator_.forgetReturnApplication(); }

 private:
  ActionReviewFocusCoordinator coordinator_;
};
}  // namespace

WhisperModelFiles::WhisperModelFiles(WhisperModelManager& manager) : manager_(manager) {
  forward_ = manager_.changed.connect([this] { changed.emit(); });
}

WhisperModelDescriptor WhisperModelFiles::descriptor(WhisperModelID id) const {
  const auto& all = manager_.descriptorsByID();
  if (auto it = all.find(id); it != all.end()) return it->second;
  WhisperModelDescriptor unknown;
  unknown.id = id;
  return unknown;
}

GemmaModelFiles::GemmaModelFiles(GemmaModelManager& manager) : manager_(manager) {
  forward_ = manager_.stateChanged.connect([this] { stateChanged.emit(); });
}

WhisperRuntimeReadiness::WhisperRuntimeReadiness(WhisperRecognitionService& service) : service_(service) {
  forward_ = service_.runtimeStateChanged.connect([this] { runtimeStateChanged.emit(); });
}

InputMethodCompatibilityState::InputMethodCompatibilityState(Executor& main,
                                                             const KivVoiceSecurityIdentityResolver& resolver,
                                                             Workspace& workspace, InputSourceRegistry& registry,
                                                             const std::filesystem::path& bundleURL,
                                                             const std::filesystem::path& homeDirectory,
                                                             std::function<bool()> helperAnswers,
                                                             const std::function<std::shared_ptr<void>(
                                                                 std::function<void()>)>& watchHelper)
    : service_(main, {resolver, workspace, registry, files_,
                [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); },
                static_cast<std::uint32_t>(::geteuid()), std::move(helperAnswers)},
               bundleURL, homeDirectory) {
  forward_ = service_.changed.connect([this] { changed.emit(); });
  // Asked at once, so that Settings and Getting Started open on a known state rather than on
  // "not available" until their own question is answered.
  service_.refresh();
  // The helper's start and end change the state whether or not a window asks: a row that
  // waited for its window's activation would say ready of a helper gone long ago.
  if (watchHelper) helperWatch_ = watchHelper([this] { service_.recheck(); });
}

VoiceAppModelController::VoiceAppModelController(Executor& main, PreferencesStore& defaults, const Json& info,
                                                 const std::filesystem::path& resources, VoiceAppPlatform platform)
    : platform_(std::move(platform)) {
  WhisperModelManager::Options options;
  options.modelsDirectory = platform_.whisperModelsDirectory;
  options.autoRefresh = platform_.refreshesWhisperModels;
  whisperModels_ = std::make_unique<WhisperModelManager>(main, defaults, WhisperModelCatalog::load(resources),
                                                         std::move(options));
  whisperService_ = std::make_unique<WhisperRecognitionService>(main, *platform_.audioEngine,
                                                                *platform_.capturePermissions, platform_.whisperRuntime);
  whisperModelFiles_ = std::make_unique<WhisperModelFiles>(*whisperModels_);
  whisperReadiness_ = std::make_unique<WhisperRuntimeReadiness>(*whisperService_);
  const auto gemmaPin = Gemma4ModelPin::load(resources);
  gemmaModel_ = std::make_unique<GemmaModelManager>(
      main, Gemma4ModelDescriptor::kivVoiceDefault(gemmaPin),
      GemmaModelManager::Options{.trustedHost = gemmaPin ? gemmaPin->host : std::string(),
                                 .modelsDirectory = platform_.gemmaModelsDirectory});
  gemmaModelFiles_ = std::make_unique<GemmaModelFiles>(*gemmaModel_);
  nativeASRManager_ = std::make_unique<NativeASRManager>(
      main, defaults,
      NativeASRManager::Options{.resourceDirectory = resources, .root = platform_.nativeASRModelsDirectory});
  nativeASR_ = std::make_unique<NativeASREngineState>(*nativeASRManager_);
  makeConductor(main, defaults);
  if (platform_.inputSources && platform_.codeIdentities && platform_.workspace) {
    inputCompatibility_ = std::make_unique<InputMethodCompatibilityState>(
        main, *platform_.codeIdentities, *platform_.workspace, *platform_.inputSources, platform_.bundleURL,
        platform_.homeDirectory, platform_.inputMethod.helperAnswers, platform_.watchInputMethodHelper);
  } else {
    inputCompatibility_ = std::make_unique<UnchangingInputMethodCompatibility>();
  }

  VoiceAppModel::Environment environment{
      *platform_.locale,
      *platform_.speechRecognizers,
      *platform_.keyboardLayout,
      VoiceOverlayController::Services{*platform_.screens, *platform_.announcer, *platform_.displaySettings,
                                       platform_.makeOverlayPanel,
                                       [] { return VoiceOverlayController::Clock::now(); },
                                       platform_.countOverlayTextLines},
      *conductorView_,
      *inputCompatibility_,
      *gemmaModelFiles_,
      *whisperModelFiles_,
      *whisperReadiness_,
      *nativeASR_,
      [] { return std::make_unique<NoConversations>(); },
  };
  if (platform_.chat && platform_.keychain) {
    environment.makeConversations = [&main, chat = platform_.chat, keychain = platform_.keychain.get()] {
      return std::make_unique<ChatConversations>(main, *keychain, *chat);
    };
  }
  // One microphone: the system recognizer captures through the same engine as Whisper.
  environment.audioEngine = platform_.audioEngine.get();
  environment.capturePermissions = platform_.capturePermissions.get();
  if (platform_.gemma && platform_.systemLanguageModel) {
    environment.makePolishService = [&main, gemma = platform_.gemma, system = platform_.systemLanguageModel.get()] {
      return std::make_unique<VoicePolishAvailability>(main, *gemma, *system);
    };
  }
  environment.whisperRecognition = whisperService_.get();
  environment.workspace = platform_.workspace.get();
  if (platform_.workspace) {
    environment.makeActionReviewFocusCoordinator = [workspace = platform_.workspace.get()] {
      return std::make_unique<WorkspaceActionReviewFocus>(*workspace);
    };
  }
  environment.audioRoute = platform_.audioRoute.get();
  environment.systemEvents = platform_.systemEvents.get();
  environment.inputMonitoring = platform_.inputMonitoring.get();
  environment.functionKeyDisplayName = platform_.functionKeyDisplayName;
  // With an insertion thread, accessibility is asked there only, by the session's services
  // through completions.
  environment.accessibility =
      platform_.insertionThread ? platform_.insertionThread->accessibility.get() : platform_.accessibility.get();
  environment.accessibilityThread = platform_.insertionThread ? platform_.insertionThread->executor.get() : nullptr;
  if (environment.accessibility && platform_.workspace && platform_.secureEventInput && platform_.eventPosting &&
      platform_.keyEvents && platform_.pasteboard) {
    environment.makeInsertionService = [this, &main]() -> std::unique_ptr<VoiceTextInsertion> {
      if (!platform_.insertionThread) {
        TextInsertionService::Environment service{
            *platform_.accessibility, *platform_.workspace, *platform_.secureEventInput, *platform_.eventPosting, main,
            *platform_.pasteboard, *platform_.keyEvents, *platform_.keyboardLayout, platform_.inputMethod,
            &inProcessTargets_, platform_.selection.get()};
        service.clipboardReads = platform_.clipboardReads.get();
        return std::make_unique<TextInsertionServiceAdapter>(std::move(service));
      }
      // The service on the insertion thread; what lives on the main thread is reached there.
      auto& thread = *platform_.insertionThread;
      MainThreadCalls& calls = *thread.mainCalls;
      insertionPasteboard_ = std::make_unique<MainThreadPasteboard>(*platform_.pasteboard, calls);
      if (platform_.selection) insertionSelection_ = std::make_unique<MainThreadPasteboard>(*platform_.selection, calls);
      insertionKeyboardLayout_ = std::make_unique<MainThreadKeyboardLayout>(*platform_.keyboardLayout, calls);
      inProcessTargets_.useFromOtherThreads(calls);
      auto inputMethod = platform_.inputMethod;
      inputMethod.helperIsEnabled = [&calls, enabled = platform_.inputMethod.helperIsEnabled] {
        return calls.get<bool>(enabled).value_or(false);
      };
      TextInsertionService::Environment service{*thread.accessibility, *thread.workspace,
                                                *platform_.secureEventInput, *platform_.eventPosting,
                                                *thread.executor, *insertionPasteboard_, *platform_.keyEvents,
                                                *insertionKeyboardLayout_, std::move(inputMethod), &inProcessTargets_,
                                                insertionSelection_.get()};
      service.clipboardReads = platform_.clipboardReads.get();
      return std::make_unique<TextInsertionServiceAdapter>(std::move(service), main,
                                                           TextInsertionServiceAdapter::Worker{*thread.executor, calls});
    };
  }
  if (platform_.hotKeys && platform_.eventTaps && platform_.inputMonitoring) {
    modifierTap_ = ModifierOnlyEventTapHub::make(main, *platform_.eventTaps, *platform_.inputMonitoring);
    environment.shortcuts.emplace(GlobalShortcutPlatform{*platform_.hotKeys, modifierTap_});
  }
  model_ = std::make_unique<VoiceAppModel>(main, defaults, true, info, std::move(environment));
  localAIController_ = std::make_unique<VoiceLocalAIControllerOver<VoiceAppModel>>(*model_);
  localAIServices_.emplace(
      VoiceLocalAIServices{*localAIController_, *gemmaModel_, *whisperModels_, *nativeASRManager_, workspace()});
  forward_ = model_->changed.connect([this] { changed.emit(); });
  if (platform_.overlayExtension) setOverlayExtension(platform_.overlayExtension.get());
}

void VoiceAppModelController::makeConductor(Executor& main, PreferencesStore& defaults) {
  GemmaConductorActionSelecting* selector = platform_.conductorActionSelector;
  if (!selector) {
    unavailableActionSelector_ = std::make_unique<UnavailableConductorActionSelector>();
    selector = unavailableActionSelector_.get();
  }
  VoiceConductorPlannerService::AppleModelSelector systemSelector =
      [](const std::string&, const std::string&, std::span<const ConductorActionDefinition>, std::stop_token)
      -> std::expected<std::string, VoiceConductorPlannerService::ModelSelectorError> {
    return std::unexpected(VoiceConductorPlannerError::onDeviceModelUnavailable);
  };
  if (platform_.systemLanguageModel) {
    systemSelector = VoiceConductorPlannerService::systemModelSelector(*platform_.systemLanguageModel);
  }
  conductorPlanner_ = std::make_unique<VoiceConductorPlannerService>(
      main, *selector,
      VoiceConductorPlannerService::modelURLOnMain(main, [gemma = gemmaModel_.get()] { return gemma->modelURL(); }),
      std::move(systemSelector));

  Workspace* workspace = platform_.workspace.get();
  if (!workspace) {
    noWorkspace_ = std::make_unique<NoWorkspace>();
    workspace = noWorkspace_.get();
  }
  // One executor for the application's life, over each back-end's Linux form.
  conductorExecutor_ = std::make_unique<LocalConductorActionExecutor>(main, *workspace, *platform_.locale);
  if (platform_.insertionThread) {
    // Read on the insertion thread, with what is made for it, and answered on the main executor.
    auto& thread = *platform_.insertionThread;
    contextReader_ = std::make_unique<ConductorSelectedTextContextOnThread>(
        std::make_unique<ConductorSelectedTextContextService>(*thread.accessibility, *thread.workspace,
                                                              *thread.executor),
        thread.executor.get(), main);
  } else if (platform_.accessibility) {
    contextReader_ = std::make_unique<ConductorSelectedTextContextOnThread>(
        std::make_unique<ConductorSelectedTextContextService>(*platform_.accessibility, *workspace, main), nullptr,
        main);
  } else {
    contextReader_ = std::make_unique<UntrustedSelectedTextReader>();
  }
  coordinator_ = std::make_unique<ConductorCoordinator>(main, defaults, *conductorPlanner_, *conductorExecutor_,
                                                        *contextReader_, calendarParser_);
  conductorView_ = std::make_unique<ConductorCoordinatorAdapter>(*coordinator_);
}

VoiceAppModelController::~VoiceAppModelController() {
  // The controller goes before the services it was built on.
  forward_.disconnect();
  model_.reset();
}

// The controller's life is logged, so that its start and end can be told from the log.
void VoiceAppModelController::startup() {
  log().notice("event=controller_operation operation=startup");
  model_->startup();
}
void VoiceAppModelController::shutdown() {
  log().notice("event=controller_operation operation=shutdown");
  model_->shutdown();
}
void VoiceAppModelController::refreshPermissionsAndRoute() {
  log().notice("event=controller_operation operation=refreshPermissionsAndRoute");
  model_->refreshPermissionsAndRoute();
}
void VoiceAppModelController::toggleDictation() { model_->toggleDictation(); }
void VoiceAppModelController::toggleConductor() { model_->toggleConductor(); }
void VoiceAppModelController::pressHoldKey(VoiceInteractionMode mode) { model_->beginPushToTalk(mode); }
void VoiceAppModelController::releaseHoldKey(VoiceInteractionMode mode) { model_->endPushToTalk(mode); }
void VoiceAppModelController::undoLastInsertion() { model_->undoLastInsertion(); }
void VoiceAppModelController::insertReadyText() { model_->insertReadyText(); }
void VoiceAppModelController::cancelDictation() { model_->cancelDictation(); }
void VoiceAppModelController::copyReadyText() { model_->copyReadyText(); }
void VoiceAppModelController::cancelPendingConductorAction() { model_->cancelPendingConductorAction(); }

// Without an installation service (a platform without the registry, the identity reader or a
// workspace) the helper stays unavailable and nothing is asked of it.
InputMethodCompatibilityService::State VoiceAppModelController::inputCompatibilityState() const {
  auto* service = inputMethodCompatibility();
  return service ? service->state() : InputMethodCompatibilityService::State::unavailableInBuild;
}

std::string VoiceAppModelController::inputCompatibilityDetailMessage() const {
  auto* service = inputMethodCompatibility();
  return service ? service->detailMessage() : std::string();
}

void VoiceAppModelController::refreshInputCompatibility() {
  if (auto* service = inputMethodCompatibility()) service->refresh();
}

void VoiceAppModelController::installAndEnableInputCompatibility() {
  if (auto* service = inputMethodCompatibility()) service->installAndEnable();
}

void VoiceAppModelController::disableInputCompatibility() {
  if (auto* service = inputMethodCompatibility()) service->disable();
}

void VoiceAppModelController::removeInputCompatibility() {
  if (auto* service = inputMethodCompatibility()) service->remove();
}

std::size_t VoiceAppModelController::conductorBuiltInActionCount() const {
  return ConductorActionAvailability::runnableBuiltInActionCount(platform_.workspace ? *platform_.workspace
                                                                                   : *noWorkspace_);
}

std::size_t VoiceAppModelController::conductorVoiceRoutineCount() const { return coordinator_->voiceRoutineCount(); }

// Only the standard engines exist here; choosing them is already done, and the native engine
// cannot be chosen until its manager is part of the application.
void VoiceAppModelController::setNativeASRSelection(NativeASREngine engine) {
  if (engine == nativeASRSelection()) return;
  nativeASRManager_->setSelection(engine);
}

NativeASREngineState::NativeASREngineState(NativeASRManager& manager)
    : manager_(manager), forward_(manager.changed.connect([this] { changed.emit(); })) {}

std::optional<std::string> NativeASREngineState::selectedEngineTitle() const {
  if (manager_.selection() == NativeASREngine::standard || !manager_.runsHere()) return std::nullopt;
  return title(manager_.selection());
}

void NativeASREngineState::transcribe(const std::string&, const std::filesystem::path& directory,
                                      std::vector<float> samples, TranscriptionReply reply) {
  // The session's interface has no cancellation, so the call's handle is not kept.
  (void)manager_.transcribe(manager_.selection(), directory, std::move(samples),
                              [reply = std::move(reply)](NativeASRManager::TranscriptionResult result) {
                                if (!result) {
                                  return reply(std::unexpected(
                                      PlatformError{"KivVoice.NativeASR", 0, errorDescription(result.error())}));
                                }
                                reply(std::move(*result));
                              });
}

VoiceConversationStore* VoiceAppModelController::conversationStore() {
  // Without the chat's engine and keyring the controller holds a stand-in with no store.
  auto* chat = dynamic_cast<ChatConversations*>(&model_->conversations());
  return chat ? &chat->store() : nullptr;
}

void VoiceAppModelController::setConductorKey(const std::string& keysym) {
  // Only a key of the offered choices, and only where the program holds the key itself; the
  // key the user stored by hand stays until another is chosen.
  if (!platform_.setFunctionKey || !ConductorKeyChoices::contains(keysym) || model_->isBusy()) return;
  if (platform_.functionKey && platform_.functionKey() == keysym) return;
  platform_.setFunctionKey(keysym);
  changed.emit();
}

}  // namespace kiv
