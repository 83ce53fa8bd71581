#include "KivVeskVoice/Session/VoiceAppModel.h"

#include "KivVeskVoice/ConductorPresentation/ConductorActionOutcomeTitle.h"
#include "KivVeskVoice/HotKeysInsertion/ShortcutDisplayNameFormatter.h"
#include "KivVeskVoice/HotKeysInsertion/TISKeyboardLayoutTranslator.h"
#include "KivVeskVoice/Overlay/VoiceOverlayDisplayText.h"
#include "KivVeskVoice/Overlay/VoiceOverlayViewModel.h"
#include "KivVeskVoice/Speech/VoiceLocaleOption.h"
#include "textcore/VoiceL10n.h"

namespace kiv {

namespace P = VoiceSettingsPersistence;
namespace K = VoiceSettingsKeys;

namespace {

bool isAdHocSigning(const Json& info) {
  if (!info.is_object()) return false;
  auto it = info.find("KivVoiceSigningMode");
  return it != info.end() && it->is_string() && it->get<std::string>() == "adhoc-local";
}

// The application's service, or the stand-in when it gave none.
template <class StandIn, class Interface>
std::unique_ptr<Interface> makeOwned(const std::function<std::unique_ptr<Interface>()>& factory) {
  if (factory) {
    if (auto service = factory()) return service;
  }
  return std::make_unique<StandIn>();
}

}  // namespace

VoiceAppModel::VoiceAppModel(Executor& mainExecutor, PreferencesStore& defaults, bool preparesLocalModels,
                             const Json& info, Environment environment)
    : executor_(mainExecutor),
      env_(std::move(environment)),
      alive_(std::make_shared<VoiceAppModel*>(this)),
      isAdHocTestBuild_(isAdHocSigning(info)),
      defaults_(defaults),
      cleanupEngine_(VoiceCleanupEngine::Configuration(16000)),
      replacementEngine_(VoiceReplacementEngine::Configuration(100, 64, 512, 16000, 16000, 64000, 100000, 8192)),
      meaningLockTokenPolicy_(RewriteSafetyPolicy::Configuration(16000, 0.2, 1.35, 12, 128)),
      rewriteSafetyPolicy_(RewriteSafetyPolicy::Configuration(4000, 0.5, 1.2, 24, 128)),
      japaneseRewriteSafetyPolicy_(JapaneseRewriteSafetyPolicy::Configuration(4000, 0.5, 1.35, 32, 0.6)),
      translationSafetyPolicy_(TranslationSafetyPolicy::Configuration(4000, 8000, 0.08, 5)),
      overlayDismissalTimer_(mainExecutor) {
  if (env_.audioEngine && env_.capturePermissions) {
    speechService_ = std::make_unique<SpeechRecognitionService>(executor_, *env_.audioEngine, env_.speechRecognizers,
                                                                *env_.capturePermissions);
  }
  insertionService_ = makeOwned<UnavailableTextInsertion>(env_.makeInsertionService);
  polishService_ = makeOwned<UnavailablePolishing>(env_.makePolishService);
  overlayController_ = std::make_unique<VoiceOverlayController>(env_.overlay);
  actionReviewFocusCoordinator_ =
      makeOwned<UnavailableActionReviewFocusCoordinator>(env_.makeActionReviewFocusCoordinator);
  usageMetrics_ = std::make_unique<VoiceUsageMetricsStore>(defaults_);
  // Loading assigns initial values: nothing is written back except the shortcut record.
  settings_ = P::load(defaults_, VoiceLocaleOption::defaultIdentifier(env_.locale));
  pushToTalkShortcut_ = settings_.pushToTalkShortcut;

  std::weak_ptr<VoiceAppModel*> weak = alive_;
  overlayController_->onPrimaryAction = [weak] {
    if (auto self = weak.lock(); self && (*self)->onToggleDictation) (*self)->onToggleDictation();
  };
  overlayController_->onActionReview = [weak] {
    if (auto self = weak.lock()) (*self)->presentConductorReview();
  };

  // Only the current fidelity key survives a start.
  defaults_.set(K::fidelity, std::string(rawValue(settings_.fidelityMode)));
  for (auto key : {K::fidelityV4, K::fidelityV3, K::fidelityV2, K::fidelityV1}) defaults_.remove(key);

  subscribe(preparesLocalModels);
  if (preparesLocalModels) synchronizeWhisperRuntime();
  refreshShortcutDisplayName();
}

VoiceAppModel::~VoiceAppModel() = default;

void VoiceAppModel::postGuarded(std::function<void(VoiceAppModel&)> fn) {
  executor_.post([weak = std::weak_ptr<VoiceAppModel*>(alive_), fn = std::move(fn)] {
    if (auto self = weak.lock()) fn(**self);
  });
}

void VoiceAppModel::subscribe(bool preparesLocalModels) {
  std::weak_ptr<VoiceAppModel*> weak = alive_;
  auto forward = [weak] {
    if (auto self = weak.lock()) (*self)->changed.emit();
  };
  conductorObservation_ = env_.conductor.changed.connect(forward);
  usageMetricsObservation_ = usageMetrics_->changed.connect(forward);
  inputCompatibilityObservation_ = env_.inputCompatibility.changed.connect(forward);
  if (!preparesLocalModels) return;

  // The managers' new state is read on the next turn of the main executor, after the change
  // that announced it has fully landed.
  auto onGemma = [weak] {
    if (auto self = weak.lock()) (*self)->postGuarded([](VoiceAppModel& m) {
        m.synchronizeGemmaRuntime(m.env_.gemmaModelManager.state());
        m.changed.emit();
      });
  };
  auto onWhisperModels = [weak] {
    if (auto self = weak.lock()) (*self)->postGuarded([](VoiceAppModel& m) {
        m.synchronizeWhisperRuntime();
        m.changed.emit();
      });
  };
  gemmaModelObservation_ = env_.gemmaModelManager.stateChanged.connect(onGemma);
  whisperModelObservation_ = env_.whisperModelManager.changed.connect(onWhisperModels);
  whisperRuntimeObservation_ = env_.whisperService.runtimeStateChanged.connect(forward);
  nativeASRObservation_ = env_.nativeASR.changed.connect(onWhisperModels);
  // A published value is delivered once on subscription: one Gemma synchronization after the
  // constructor returns, and one announcement for the Whisper runtime.
  onGemma();
  forward();
}

void VoiceAppModel::scheduleOverlayHide(Executor::Duration delay) {
  // Up at least as long as what it shows takes to read: its title and its detail (a failed
  // undo's card has two sentences), or a refused start's message, which stands alone as its title.
  const VoiceOverlayState& shown = overlayController_->state();
  const std::string title = shown.displayTitle();
  const std::string detail =
      shown.showsNotice() && !shown.noticeTitle() ? std::string() : VoiceOverlayViewModel::cardDetail(shown);
  const std::string sentence = detail.empty() || detail == title ? title : title + " " + detail;
  delay = std::max(delay, durationFromSeconds(VoiceOverlayDisplayText::readingSeconds(sentence, 0)));
  overlayDismissalTimer_.schedule(delay, [weak = std::weak_ptr<VoiceAppModel*>(alive_)] {
    auto self = weak.lock();
    if (!self) return;
    VoiceAppModel& m = **self;
    if (m.env_.conductor.hasPendingPlan() || m.isBusy()) return;
    m.restoreClickLauncherIfSafe();
  });
}

std::uint64_t VoiceAppModel::uptimeNanoseconds() const {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(executor_.now().time_since_epoch()).count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

VoiceConversations& VoiceAppModel::conversations() {
  if (!conversations_) conversations_ = env_.makeConversations();
  return *conversations_;
}

void VoiceAppModel::settingsChanged() { changed.emit(); }

void VoiceAppModel::setSelectedLanguageIdentifier(std::string value) {
  if (!P::isSupportedLanguageIdentifier(value)) value = VoiceLocaleOption::defaultIdentifier(env_.locale);
  settings_.selectedLanguageIdentifier = value;
  defaults_.set(K::language, value);
  updatePolishAvailability();
  settingsChanged();
}

void VoiceAppModel::setInputLanguageMode(VoiceInputLanguageMode value) {
  settings_.inputLanguageMode = value;
  defaults_.set(K::languageMode, std::string(rawValue(value)));
  settingsChanged();
}

void VoiceAppModel::setPreferredInputLanguages(std::vector<std::string> value) {
  settings_.preferredInputLanguages = VoiceInputLanguageModes::sanitizedPreferences(value);
  defaults_.set(K::preferredLanguages, settings_.preferredInputLanguages);
  settingsChanged();
}

void VoiceAppModel::setFidelityMode(VoiceFidelityMode value) {
  settings_.fidelityMode = value;
  defaults_.set(K::fidelity, std::string(rawValue(value)));
  updatePolishAvailability();
  settingsChanged();
}

void VoiceAppModel::setOnDeviceOnly(bool value) {
  settings_.onDeviceOnly = value;
  defaults_.set(K::onDeviceOnly, value);
  settingsChanged();
}

void VoiceAppModel::setRouteGuardEnabled(bool value) {
  settings_.routeGuardEnabled = value;
  defaults_.set(K::routeGuard, value);
  settingsChanged();
}

void VoiceAppModel::setTranslationTarget(VoiceTranslationTarget value) {
  settings_.translationTarget = value;
  defaults_.set(K::translationTarget, std::string(rawValue(value)));
  settingsChanged();
}

void VoiceAppModel::setPersonalDictionaryText(std::string value) {
  settings_.personalDictionaryText = P::cutToScalars(value, kMaximumDictionaryScalars);
  defaults_.set(K::dictionary, settings_.personalDictionaryText);
  settingsChanged();
}

void VoiceAppModel::setReplacementRulesText(std::string value) {
  settings_.replacementRulesText = P::cutToScalars(value, kMaximumReplacementRulesScalars);
  defaults_.set(K::replacementRules, settings_.replacementRulesText);
  settingsChanged();
}

void VoiceAppModel::setCustomInstructionsText(std::string value) {
  settings_.customInstructionsText = P::cutToScalars(value, kMaximumCustomInstructionsScalars);
  defaults_.set(K::customInstructions, settings_.customInstructionsText);
  settingsChanged();
}

void VoiceAppModel::setMessageStyle(VoiceMessageStyle value) {
  settings_.messageStyle = value;
  defaults_.set(K::messageStyle, std::string(rawValue(value)));
  settingsChanged();
}

void VoiceAppModel::setMessageStyleLineOnly(bool value) {
  settings_.messageStyleLineOnly = value;
  defaults_.set(K::messageStyleLineOnly, value);
  settingsChanged();
}

void VoiceAppModel::setEmojiCommandsEnabled(bool value) {
  settings_.emojiCommandsEnabled = value;
  defaults_.set(K::emojiCommands, value);
  settingsChanged();
}

// Presentation.

bool VoiceAppModel::isBusy() const {
  using C = VoiceSessionState::Case;
  return sessionState_.is(C::listening) || sessionState_.is(C::processing) || env_.conductor.isPlanning() ||
         env_.conductor.isExecuting() || isConductorConfirmationInFlight_;
}

std::string VoiceAppModel::sessionDisplayTitle() const {
  if (sessionState_.is(VoiceSessionState::Case::ready) && resultNeedsInsertion_) {
    // A result ready again because its insertion was undone was inserted once: the status says
    // what happened to it.
    return VoiceL10n::format(resultUndone_ ? "Insertion undone" : "Text ready — not inserted");
  }
  if (env_.conductor.hasPendingPlan()) return VoiceL10n::format("Action ready — review required");
  if (auto outcome = env_.conductor.latestReceiptOutcome()) return localizedTitle(*outcome);
  return sessionState_.title();
}

std::string VoiceAppModel::sessionDisplaySystemImage() const {
  if (env_.conductor.hasPendingPlan()) return "checkmark.shield";
  if (auto outcome = env_.conductor.latestReceiptOutcome()) {
    switch (*outcome) {
      case ConductorActionOutcome::launched:
      case ConductorActionOutcome::completed:
        return "checkmark.circle.fill";
      case ConductorActionOutcome::handedOff:
        return "arrow.up.forward.circle.fill";
      case ConductorActionOutcome::failed:
        return "xmark.circle.fill";
      case ConductorActionOutcome::timedOut:
        return "clock.badge.exclamationmark.fill";
      case ConductorActionOutcome::blocked:
        return "hand.raised.circle.fill";
      case ConductorActionOutcome::cancelled:
        return "minus.circle.fill";
    }
  }
  using C = VoiceSessionState::Case;
  switch (sessionState_.kindCase()) {
    case C::idle:
      return "mic.circle";
    case C::listening:
      return "waveform.circle.fill";
    case C::processing:
      return "sparkles";
    case C::ready:
      return "text.cursor";
    case C::inserted:
      return "checkmark.circle.fill";
    case C::submittedUnconfirmed:
      return "questionmark.diamond.fill";
    case C::failed:
      return "exclamationmark.triangle.fill";
  }
  return "mic.circle";
}

std::string VoiceAppModel::currentLanguageName() const {
  if (settings_.inputLanguageMode != VoiceInputLanguageMode::fixed) return title(settings_.inputLanguageMode);
  for (const auto& option : VoiceLocaleOption::supported()) {
    if (option.id == settings_.selectedLanguageIdentifier) return option.localizedName(env_.locale);
  }
  return settings_.selectedLanguageIdentifier;
}

std::string VoiceAppModel::localAIEngineTitle() const {
  struct Titles {
    std::string operator()(const GemmaRuntimeState::LoadFailed&) const {
      return VoiceL10n::format("Apple on-device AI · Gemma 4 load failed");
    }
    std::string operator()(const GemmaRuntimeState::Unavailable&) const {
      return VoiceL10n::format("Apple on-device AI");
    }
    std::string operator()(const GemmaRuntimeState::Verified&) const {
      return VoiceL10n::format("Gemma 4 E2B · verified");
    }
    std::string operator()(const GemmaRuntimeState::Loading&) const {
      return VoiceL10n::format("Gemma 4 E2B · loading");
    }
    std::string operator()(const GemmaRuntimeState::Active&) const { return "Gemma 4 E2B"; }
  };
  return std::visit(Titles{}, gemmaRuntimeState_.value);
}

bool VoiceAppModel::hasNativeEngine() const { return env_.nativeASR.selectedEngineTitle().has_value(); }

std::optional<WhisperModelDescriptor> VoiceAppModel::activeWhisperDescriptor() const {
  auto id = env_.whisperModelManager.selectedModelID();
  if (!env_.whisperModelManager.modelURL(id)) return std::nullopt;
  return env_.whisperModelManager.descriptor(id);
}

std::string VoiceAppModel::speechRecognitionEngineTitle() const {
  if (auto native = env_.nativeASR.selectedEngineTitle()) return *native;
  auto descriptor = activeWhisperDescriptor();
  if (!descriptor) {
    return settings_.onDeviceOnly ? VoiceL10n::format("Apple on-device speech") : VoiceL10n::format("Apple Speech");
  }
  auto name = VoiceL10n::format(descriptor->displayKey);
  const auto file = env_.whisperModelManager.modelURL(descriptor->id);
  const WhisperRuntimeState runtime = env_.whisperService.runtimeState();
  if (file && runtime.isReady(*file)) return VoiceL10n::format("Whisper · %@ · active", name);
  if (file && runtime.loadFailure(*file)) return VoiceL10n::format("Whisper · %@ · could not be loaded", name);
  // "Loading" only while a load of this file runs; otherwise the next recording loads it.
  if (file && runtime.isPreparingOrReady(*file)) return VoiceL10n::format("Whisper · %@ · loading", name);
  return VoiceL10n::format("Whisper · %@ · not loaded", name);
}

bool VoiceAppModel::effectiveSpeechIsLocal() const {
  return hasNativeEngine() || activeWhisperDescriptor() || settings_.onDeviceOnly;
}

bool VoiceAppModel::effectiveSpeechUsesAppleNetwork() const {
  if (hasNativeEngine() || activeWhisperDescriptor()) return false;
  return !settings_.onDeviceOnly;
}

bool VoiceAppModel::effectiveSpeechPermissionIsAuthorized() const {
  // The local engines need no speech-recognition permission.
  if (hasNativeEngine() || activeWhisperDescriptor()) return true;
  return speechPermission_ == VoicePermissionState::authorized;
}

std::string VoiceAppModel::recognitionLanguageGuidance() const {
  if (settings_.inputLanguageMode != VoiceInputLanguageMode::fixed) {
    return VoiceL10n::format(
        "Automatic detection requires a downloaded Whisper model. Short speech can be misdetected. Fixed language "
        "remains available; no automatic cloud fallback.");
  }
  if (hasNativeEngine()) {
    return VoiceL10n::format(
        "This engine currently supports Japanese only. Select Whisper to use other input languages.");
  }
  if (activeWhisperDescriptor()) {
    return VoiceL10n::format(
        "Whisper supports 99 input languages locally. Choose the language you speak; this does not enable "
        "translation.");
  }
  return VoiceL10n::format(
      "Apple Speech availability depends on your Mac and language. For all 99 input languages, download and select "
      "a Whisper model in Local AI.");
}

VoiceSpeechAvailability VoiceAppModel::selectedLanguageSpeechAvailability() const {
  const auto mode = settings_.inputLanguageMode;
  if (mode == VoiceInputLanguageMode::preferred && settings_.preferredInputLanguages.empty()) return {false, false};
  const bool native = hasNativeEngine();
  const bool whisper = activeWhisperDescriptor().has_value();
  if (mode != VoiceInputLanguageMode::fixed) {
    if (native || !whisper) return {false, false};
    return {true, true};
  }
  if (native) {
    if (!env_.nativeASR.readyURL()) return {false, true};
    return {settings_.selectedLanguageIdentifier.starts_with("ja"), true};
  }
  if (whisper) return {true, true};
  auto recognizer = env_.speechRecognizers.recognizer(settings_.selectedLanguageIdentifier);
  if (!recognizer) return {false, false};
  return {recognizer->isAvailable(), recognizer->supportsOnDeviceRecognition()};
}

bool VoiceAppModel::needsSpeechModel() const {
  if (activeWhisperDescriptor()) return false;
  if (hasNativeEngine()) return !env_.nativeASR.readyURL().has_value();
  return !env_.speechRecognizers.hasSystemRecognizer();
}

std::optional<std::string> VoiceAppModel::speechModelLoadFailure() const {
  if (hasNativeEngine()) return std::nullopt;
  const auto file = env_.whisperModelManager.modelURL(env_.whisperModelManager.selectedModelID());
  if (!file) return std::nullopt;
  return env_.whisperService.runtimeState().loadFailure(*file);
}

std::string VoiceAppModel::currentModeShortcutDisplayName() const {
  if (interactionMode_ != VoiceInteractionMode::conductor) return pushToTalkShortcutDisplayName_;
  // Where the Function key sends nothing, the key that stands in for it is named.
  return env_.functionKeyDisplayName ? env_.functionKeyDisplayName() : "fn";
}

std::string VoiceAppModel::routeSummary() const {
  if (!currentRoute_) return VoiceL10n::format("Audio route unavailable");
  return VoiceL10n::format("Input: %@ · Output: %@", currentRoute_->input.name, currentRoute_->output.name);
}

bool VoiceAppModel::routeGuardIsBlocking() const {
  return settings_.routeGuardEnabled && bluetoothInputOutputActive();
}

bool VoiceAppModel::bluetoothInputOutputActive() const {
  return currentRoute_ && currentRoute_->mayReduceBluetoothPlaybackQuality();
}

void VoiceAppModel::refreshShortcutDisplayName() {
  std::optional<std::string> label;
  // Right Command alone is named the same on every keyboard layout.
  if (pushToTalkShortcut_ != VoicePushToTalkShortcut::defaultShortcut) {
    label = TISKeyboardLayoutTranslator(env_.keyboardLayout).unmodifiedLabel(pushToTalkShortcut_.keyCode);
  }
  auto name = ShortcutDisplayNameFormatter::displayName(pushToTalkShortcut_, label);
  if (name != pushToTalkShortcutDisplayName_) publish(pushToTalkShortcutDisplayName_, name);
  overlayController_->state().setShortcutDisplayName(name);
}

}  // namespace kiv
