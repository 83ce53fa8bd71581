#include "KivVeskVoice/Settings/WhisperLocalModelPane.h"

#include "textcore/VoiceL10n.h"

#include <algorithm>

namespace kiv {

namespace {

using WhisperPaneModel = WhisperLocalModelSettingsModel;
using WhisperState = WhisperModelState;

const WhisperModelDescriptor* find(const std::vector<WhisperModelDescriptor>& descriptors, WhisperModelID id) {
  auto it = std::find_if(descriptors.begin(), descriptors.end(), [id](const auto& d) { return d.id == id; });
  return it == descriptors.end() ? nullptr : &*it;
}

void chooseWhisperPrimary(WhisperPaneModel& m, const WhisperLocalModelSettingsInputs& in) {
  const auto& state = in.selectedState;
  if (state.is<WhisperState::NotInstalled>() || state.is<WhisperState::Failed>()) {
    m.primaryButton = {VoiceL10n::lookup("Download and use model"), true, !in.isBusy && !in.isDownloadRunning};
    m.primaryAction = WhisperPaneModel::PrimaryAction::download;
  } else if (state.is<WhisperState::Downloading>()) {
    m.primaryButton = {VoiceL10n::lookup("Cancel"), false, !in.isBusy};
    m.primaryAction = WhisperPaneModel::PrimaryAction::cancelDownload;
  } else if (state.is<WhisperState::Checking>() || state.is<WhisperState::Verifying>()) {
    m.primaryButton = {VoiceL10n::lookup("Checking\u2026"), false, false};
  } else {
    // Unlike the language model's card, a ready Whisper model has nothing to load by hand.
    m.primaryButton = {VoiceL10n::lookup("Verified"), false, false};
  }
}

}  // namespace

WhisperPaneModel WhisperPaneModel::make(const WhisperLocalModelSettingsInputs& in) {
  WhisperPaneModel m;
  m.header = VoiceL10n::lookup("Whisper local speech models");
  m.pickerLabel = VoiceL10n::lookup("Local speech model");
  for (const auto& d : in.descriptors) m.rows.push_back({d.id, VoiceL10n::lookup(d.displayKey)});
  m.selectedModelID = in.selectedModelID;
  m.pickerIsEnabled = !in.isBusy && !in.isDownloadRunning;

  const WhisperModelDescriptor* selected = find(in.descriptors, in.selectedModelID);
  if (selected) m.title = VoiceL10n::lookup(selected->displayKey);
  m.description = VoiceL10n::lookup(
      "Download and verify a local multilingual model with one click. No OpenAI API key or per-use API fee is "
      "required.");
  m.state = modelFileStateLabel(in.selectedState);
  m.engineLine = {in.engineTitle, "",
                  in.selectedState.is<WhisperState::Ready>() ? VoiceColor::green : VoiceColor::secondary};
  m.progress = modelFileProgress(in.selectedState);
  m.failureMessage = modelFileFailureMessage(in.selectedState);
  if (in.cannotLoad && in.selectedState.is<WhisperState::Ready>()) {
    // The file is the pinned one, yet unusable here: what to do is to fetch it again or to
    // choose a model that fits.
    m.state = modelFileStateLabel(WhisperState::Failed{});
    m.engineLine.color = VoiceColor::orange;
    m.failureMessage = VoiceL10n::lookup(
        "Whisper could not load this verified model. Remove it and download it again, or choose a smaller model.");
  }
  chooseWhisperPrimary(m, in);
  m.removeButton = modelFileRemoveButton(in.selectedState, in.isBusy);

  m.downloadSize = modelFileDownloadSizeText(selected ? selected->expectedByteCount : 0);
  m.explanation = VoiceL10n::lookup(
      "After verification, the selected Whisper model loads locally and is automatically used from the next voice "
      "session. Removing it returns recognition to Apple Speech.");
  m.officialModel = {VoiceL10n::lookup("Official model"), selected ? selected->sourceURL : std::string()};
  m.license = {VoiceL10n::lookup("MIT license"), selected ? selected->licenseURL : std::string()};

  if (in.confirmsRemoval)
    m.removalAlert = VoiceSettingsAlert{VoiceL10n::lookup("Remove Whisper model?"),
                                        VoiceL10n::lookup("The selected Whisper model will be removed from this Mac."),
                                        VoiceL10n::lookup("Remove"), VoiceL10n::lookup("Cancel")};
  return m;
}

WhisperLocalModelSettingsInputs WhisperLocalModelPane::inputs(bool isBusy, std::string engineTitle,
                                                              bool cannotLoad) const {
  WhisperLocalModelSettingsInputs in;
  in.descriptors = manager_.descriptors();
  in.selectedModelID = manager_.selectedModelID();
  in.selectedState = manager_.state(in.selectedModelID);
  in.isDownloadRunning = manager_.isDownloading();
  in.isBusy = isBusy;
  in.engineTitle = std::move(engineTitle);
  in.cannotLoad = cannotLoad;
  in.confirmsRemoval = confirmsRemoval_;
  return in;
}

void WhisperLocalModelPane::pressPrimary(bool isBusy) {
  const auto m = model(isBusy, {});
  if (!m.primaryButton.isEnabled) return;
  switch (m.primaryAction) {
    case WhisperPaneModel::PrimaryAction::download:
      manager_.downloadSelected();
      break;
    case WhisperPaneModel::PrimaryAction::cancelDownload:
      manager_.cancelDownload();
      break;
    case WhisperPaneModel::PrimaryAction::none:
      break;
  }
}

void WhisperLocalModelPane::requestRemoval(bool isBusy) {
  const auto remove = modelFileRemoveButton(manager_.state(manager_.selectedModelID()), isBusy);
  if (remove && remove->isEnabled) confirmsRemoval_ = true;
}

void WhisperLocalModelPane::confirmRemoval() {
  confirmsRemoval_ = false;
  manager_.removeSelectedModel();
}

}  // namespace kiv
