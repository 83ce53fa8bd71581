#pragma once
// The Whisper model section of the Local AI pane: the model picker, the selected model's card
// (state, the engine line, progress, failure, the main button and "Remove…"), the footer with
// the selected model's size and links, and the removal alert. The pane chooses texts and calls
// the manager; all file work is the manager's.
#include "KivVeskVoice/Settings/VoiceModelFilePresentation.h"
#include "KivVeskVoice/Whisper/WhisperModelDescriptor.h"
#include "KivVeskVoice/Whisper/WhisperModelManager.h"
#include "KivVeskVoice/Whisper/WhisperModelState.h"

#include <optional>
#include <string>
#include <vector>

namespace kiv {

// One reading of everything the section looks at.
struct WhisperLocalModelSettingsInputs {
  std::vector<WhisperModelDescriptor> descriptors;  // catalog order
  WhisperModelID selectedModelID = WhisperModelID::recommended;
  WhisperModelState selectedState = WhisperModelState::NotInstalled{};
  bool isDownloadRunning = false;
  bool isBusy = false;
  std::string engineTitle;  // the engine the next recording uses
  // The selected model passed its check but the runtime could not load it.
  bool cannotLoad = false;
  bool confirmsRemoval = false;
};

struct WhisperLocalModelSettingsModel {
  enum class PrimaryAction { download, cancelDownload, none };
  struct PickerRow {
    WhisperModelID id = WhisperModelID::recommended;
    std::string title;
    friend bool operator==(const PickerRow&, const PickerRow&) = default;
  };

  std::string header;
  std::string pickerLabel;
  std::vector<PickerRow> rows;
  WhisperModelID selectedModelID = WhisperModelID::recommended;
  bool pickerIsEnabled = true;

  std::string title;  // the selected model's name
  std::string description;
  VoiceLabelModel state;
  VoiceLabelModel engineLine;  // green only while the selected model is ready
  VoiceModelFileProgress progress;
  std::optional<std::string> failureMessage;
  VoiceSettingsButton primaryButton;
  PrimaryAction primaryAction = PrimaryAction::none;
  std::optional<VoiceSettingsButton> removeButton;

  // The footer describes the selected model.
  std::string downloadSize;
  std::string explanation;
  VoiceSettingsLink officialModel;
  VoiceSettingsLink license;

  std::optional<VoiceSettingsAlert> removalAlert;  // while the removal is being confirmed
  friend bool operator==(const WhisperLocalModelSettingsModel&, const WhisperLocalModelSettingsModel&) = default;

  static WhisperLocalModelSettingsModel make(const WhisperLocalModelSettingsInputs& inputs);
};

class WhisperLocalModelPane {
 public:
  // `manager` must outlive the pane.
  explicit WhisperLocalModelPane(WhisperModelManager& manager) : manager_(manager) {}

  WhisperModelManager& manager() const { return manager_; }
  WhisperLocalModelSettingsInputs inputs(bool isBusy, std::string engineTitle, bool cannotLoad = false) const;
  WhisperLocalModelSettingsModel model(bool isBusy, std::string engineTitle, bool cannotLoad = false) const {
    return WhisperLocalModelSettingsModel::make(inputs(isBusy, std::move(engineTitle), cannotLoad));
  }

  // The picker: the manager ignores a choice while a download runs.
  void select(WhisperModelID id) { manager_.select(id); }
  // The main button: downloads, cancels or does nothing, by the model the pane shows now. A
  // press the model shows disabled does nothing.
  void pressPrimary(bool isBusy);
  // "Remove…" only asks for confirmation (not while busy, nor without a ready model); the
  // alert's "Remove" removes the selected model.
  void requestRemoval(bool isBusy);
  bool confirmsRemoval() const { return confirmsRemoval_; }
  void confirmRemoval();
  void cancelRemoval() { confirmsRemoval_ = false; }

 private:
  WhisperModelManager& manager_;
  bool confirmsRemoval_ = false;
};

}  // namespace kiv
