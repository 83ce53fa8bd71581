#include "KivVeskVoice/Settings/VoiceLocalAIPane.h"

#include "KivVeskVoice/Settings/VoiceTranslationTargetTitles.h"
#include "KivVeskVoice/SharedViews/VoiceFidelityTitles.h"
#include "textcore/VoiceL10n.h"

#include <type_traits>

namespace kiv {

namespace {

using LocalAIModel = VoiceLocalAISettingsModel;
using GemmaState = GemmaModelState;
using R = GemmaRuntimeState;

template <class C>
bool is(const GemmaRuntimeState& state) {
  return std::holds_alternative<C>(state.value);
}

void chooseGemmaPrimary(LocalAIModel::GemmaCard& card, const VoiceLocalAISettingsInputs& in) {
  const auto& state = in.modelState;
  const bool free = !in.isBusy;
  auto set = [&](const char* title, bool prominent, bool enabled, LocalAIModel::PrimaryAction action) {
    card.primaryButton = {VoiceL10n::lookup(title), prominent, enabled};
    card.primaryAction = action;
  };
  if (state.is<GemmaState::NotInstalled>() || state.is<GemmaState::Failed>()) {
    return set("Download", true, free, LocalAIModel::PrimaryAction::download);
  }
  if (state.is<GemmaState::Downloading>()) {
    return set("Cancel", false, free, LocalAIModel::PrimaryAction::cancelDownload);
  }
  if (!state.is<GemmaState::Ready>()) return set("Checking\u2026", false, false, LocalAIModel::PrimaryAction::none);
  const auto& runtime = in.runtimeState;
  if (is<R::Unavailable>(runtime)) return set("Verified", false, free, LocalAIModel::PrimaryAction::retryRuntime);
  if (is<R::Verified>(runtime)) return set("Load now", false, free, LocalAIModel::PrimaryAction::retryRuntime);
  if (is<R::Loading>(runtime)) return set("Loading\u2026", false, false, LocalAIModel::PrimaryAction::none);
  if (is<R::Active>(runtime)) return set("Active", false, false, LocalAIModel::PrimaryAction::none);
  return set("Retry loading", true, free, LocalAIModel::PrimaryAction::retryRuntime);
}

LocalAIModel::GemmaCard makeGemmaCard(const VoiceLocalAISettingsInputs& in) {
  LocalAIModel::GemmaCard card;
  card.header = VoiceL10n::lookup("2. Writing & translation \u00B7 optional");
  card.symbol = "cpu.fill";
  card.title = in.descriptor.displayName;
  card.description = VoiceL10n::lookup(
      "One local model for punctuation, natural rewriting, and translation. Audio and transcripts stay on this Mac.");
  card.state = modelFileStateLabel(in.modelState);
  const bool ready = in.modelState.is<GemmaState::Ready>();
  if (ready) card.runtime = LocalAIModel::runtimeLabel(in.runtimeState);
  card.progress = modelFileProgress(in.modelState);
  card.failureMessage = modelFileFailureMessage(in.modelState);
  if (const auto* failed = std::get_if<R::LoadFailed>(&in.runtimeState.value); failed && ready)
    card.loadFailureMessage = failed->message;
  chooseGemmaPrimary(card, in);
  card.removeButton = modelFileRemoveButton(in.modelState, in.isBusy);
  card.downloadSize = modelFileDownloadSizeText(in.descriptor.expectedByteCount);
  card.integrityNote = VoiceL10n::lookup(
      "The download and SHA-256 verification only prove the model file is intact. KivVoice shows Active only after "
      "the inference runtime loads it successfully.");
  card.officialModel = {VoiceL10n::lookup("Official model"), in.descriptor.sourceURL};
  card.license = {VoiceL10n::lookup("Apache 2.0 license"), in.descriptor.licenseURL};
  return card;
}

LocalAIModel::TextFinishing makeTextFinishing(const VoiceLocalAISettingsInputs& in) {
  LocalAIModel::TextFinishing f;
  f.header = VoiceL10n::lookup("How your text is finished");
  f.fidelity.label = VoiceL10n::lookup("Fidelity");
  for (auto mode : VoiceFidelityModes::allCases) f.fidelity.rows.emplace_back(mode, localizedTitle(mode));
  f.fidelity.selection = in.fidelityMode;
  f.fidelity.isEnabled = !in.isBusy;
  f.fidelityCaption = VoiceL10n::lookup(
      "Fast uses lightweight cleanup. Polished uses a writing model when available. Neither setting changes your "
      "speech recognition model.");
  f.translation.label = VoiceL10n::lookup("Translate output to");
  for (auto target : VoiceTranslationTargets::allCases) f.translation.rows.emplace_back(target, localizedTitle(target));
  // The stored target is shown as it is even while it cannot be changed.
  f.translation.selection = in.translationTarget;
  f.translation.isEnabled = is<R::Active>(in.runtimeState) && !in.isBusy;
  f.translationAvailability = LocalAIModel::translationAvailabilityText(in.runtimeState, in.modelState);
  return f;
}

LocalAIModel::HowItWorks makeHowItWorks(const VoiceLocalAISettingsInputs& in) {
  LocalAIModel::HowItWorks h;
  h.header = VoiceL10n::lookup("How it works");
  h.rows = {{VoiceL10n::lookup("1. Transcribe"), in.speechRecognitionEngineTitle},
            {VoiceL10n::lookup("2. Improve"), in.localAIEngineTitle},
            {VoiceL10n::lookup("3. Protect"), VoiceL10n::lookup("Meaning Lock")}};
  h.detail = LocalAIModel::howItWorksDetail(in.runtimeState);
  return h;
}

}  // namespace

std::string LocalAIModel::runtimeStateTitle(const GemmaRuntimeState& state) { return runtimeLabel(state).text; }

VoiceLabelModel LocalAIModel::runtimeLabel(const GemmaRuntimeState& state) {
  return std::visit(
      [](const auto& s) -> VoiceLabelModel {
        using C = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<C, R::Unavailable>)
          return {VoiceL10n::lookup("Downloaded and verified, but not active"), "circle.dashed", VoiceColor::secondary};
        else if constexpr (std::is_same_v<C, R::Verified>)
          return {VoiceL10n::lookup("Verified \u00B7 waiting until needed"), "cpu", VoiceColor::secondary};
        else if constexpr (std::is_same_v<C, R::Loading>)
          return {VoiceL10n::lookup("Loading Gemma 4 into memory\u2026"), "cpu", VoiceColor::secondary};
        else if constexpr (std::is_same_v<C, R::Active>)
          return {VoiceL10n::lookup("Active \u00B7 Gemma 4 is running locally"), "bolt.shield.fill", VoiceColor::green};
        else
          return {VoiceL10n::lookup("Load failed \u00B7 using Apple on-device AI"), "exclamationmark.triangle.fill",
                  VoiceColor::orange};
      },
      state.value);
}

std::string LocalAIModel::translationAvailabilityText(const GemmaRuntimeState& runtime, const GemmaModelState& model) {
  if (is<R::Active>(runtime))
    return VoiceL10n::lookup(
        "After speech recognition and cleanup, Gemma 4 translates the result locally. Numbers, URLs, email addresses, "
        "and identifiers are verified before insertion.");
  if (model.is<GemmaState::Ready>())
    return VoiceL10n::lookup(
        "Local translation requires Gemma 4 to be active. Downloaded models are verified, loaded, and tested before "
        "use.");
  return VoiceL10n::lookup("Download Gemma 4 to enable local translation.");
}

std::string LocalAIModel::howItWorksDetail(const GemmaRuntimeState& runtime) {
  if (is<R::Unavailable>(runtime))
    return VoiceL10n::lookup(
        "Download Gemma 4 to use it for Polished output and local translation. Until then, Polished uses Apple "
        "on-device AI when available, then deterministic cleanup.");
  if (is<R::Verified>(runtime))
    return VoiceL10n::lookup(
        "Gemma is ready on disk. Fast dictation does not load it into memory. Choose Load now, or use Polished "
        "output when you need it.");
  if (is<R::Loading>(runtime))
    return VoiceL10n::lookup(
        "Gemma 4 is verified but is still loading. Apple on-device AI or deterministic cleanup remains available.");
  if (is<R::Active>(runtime)) return VoiceL10n::lookup("Gemma 4 is active for Polished output and local translation.");
  return VoiceL10n::lookup(
      "Gemma 4 could not become active. Polished output uses Apple on-device AI when available, then the safe "
      "deterministic fallback. Retry loading to use Gemma 4.");
}

LocalAIModel LocalAIModel::make(const VoiceLocalAISettingsInputs& in) {
  LocalAIModel m;
  m.isOnboarding = in.isOnboarding;
  m.accessibilityIdentifier = std::string(in.isOnboarding ? onboardingIdentifier : managerIdentifier);
  m.accessibilityLabel = VoiceL10n::format("Local AI");
  m.isBusy = in.isBusy;
  m.speechRecognitionEngineTitle = in.speechRecognitionEngineTitle;
  m.speechModelCannotLoad = in.speechModelCannotLoad;
  m.showsStandardHint = !in.isOnboarding;
  const bool showsWhisper = in.speechSelection == NativeASREngine::standard || !in.experimentalEngineRuns;
  using Sec = VoiceLocalAISection;
  m.sections.push_back(Sec::guide);
  if (in.isOnboarding) {
    if (showsWhisper) m.sections.push_back(Sec::whisper);
    m.sections.push_back(Sec::speechEngine);
    m.sections.push_back(Sec::gemmaNote);
    m.gemmaNote = GemmaNote{
        VoiceL10n::lookup("2. Writing & translation \u00B7 optional"),
        {VoiceL10n::lookup("Gemma is not required to start dictating."), "sparkles", VoiceColor::primary},
        VoiceL10n::lookup("Add Gemma later from Local AI in the sidebar. Its separate download is about 3.35 GB. Your "
                          "speech model already converts your voice to text.")};
  } else {
    m.sections.push_back(Sec::speechEngine);
    if (showsWhisper) m.sections.push_back(Sec::whisper);
    m.sections.insert(m.sections.end(), {Sec::gemmaCard, Sec::textFinishing, Sec::howItWorks});
    m.gemmaCard = makeGemmaCard(in);
    m.textFinishing = makeTextFinishing(in);
    m.howItWorks = makeHowItWorks(in);
  }
  // The alert belongs to the form, so it exists in onboarding too, where nothing opens it.
  if (in.confirmsRemoval)
    m.removalAlert = VoiceSettingsAlert{
        VoiceL10n::lookup("Remove Gemma 4?"),
        VoiceL10n::lookup("The local model will be removed from this Mac. KivVoice dictation and deterministic cleanup "
                          "will continue to work."),
        VoiceL10n::lookup("Remove"), VoiceL10n::lookup("Cancel")};
  return m;
}

VoiceLocalAISettingsInputs VoiceLocalAIPane::inputs() const {
  VoiceLocalAISettingsInputs in;
  auto& model = services_.model;
  in.isOnboarding = isOnboarding_;
  in.isBusy = model.isBusy();
  in.speechRecognitionEngineTitle = model.speechRecognitionEngineTitle();
  in.speechModelCannotLoad = model.speechModelLoadFailure().has_value();
  in.localAIEngineTitle = model.localAIEngineTitle();
  in.runtimeState = model.gemmaRuntimeState();
  in.fidelityMode = model.fidelityMode();
  in.translationTarget = model.translationTarget();
  in.modelState = services_.gemmaModelManager.state();
  in.descriptor = services_.gemmaModelManager.descriptor();
  in.speechSelection = services_.nativeASR.selection();
  in.experimentalEngineRuns = services_.nativeASR.runsHere();
  in.confirmsRemoval = confirmsRemoval_;
  return in;
}

void VoiceLocalAIPane::setFidelityMode(VoiceFidelityMode mode) {
  const auto m = model();
  if (!m.textFinishing || !m.textFinishing->fidelity.isEnabled) return;
  services_.model.setFidelityMode(mode);
}

void VoiceLocalAIPane::setTranslationTarget(VoiceTranslationTarget target) {
  const auto m = model();
  if (!m.textFinishing || !m.textFinishing->translation.isEnabled) return;
  services_.model.setTranslationTarget(target);
}

void VoiceLocalAIPane::pressPrimary() {
  const auto m = model();
  if (!m.gemmaCard || !m.gemmaCard->primaryButton.isEnabled) return;
  switch (m.gemmaCard->primaryAction) {
    case LocalAIModel::PrimaryAction::download:
      services_.gemmaModelManager.download();
      break;
    case LocalAIModel::PrimaryAction::cancelDownload:
      services_.gemmaModelManager.cancelDownload();
      break;
    case LocalAIModel::PrimaryAction::retryRuntime:
      services_.model.retryGemmaRuntime();
      break;
    case LocalAIModel::PrimaryAction::none:
      break;
  }
}

void VoiceLocalAIPane::requestRemoval() {
  const auto m = model();
  if (!m.gemmaCard || !m.gemmaCard->removeButton || !m.gemmaCard->removeButton->isEnabled) return;
  confirmsRemoval_ = true;
}

void VoiceLocalAIPane::confirmRemoval() {
  confirmsRemoval_ = false;
  // Translation needs the model; it is turned off before the file goes.
  services_.model.setTranslationTarget(VoiceTranslationTarget::none);
  services_.gemmaModelManager.removeModel();
}

bool VoiceLocalAIPane::openLink(const VoiceSettingsLink& link) {
  if (link.url.empty()) return false;
  return services_.workspace.openURL(link.url);
}

}  // namespace kiv
