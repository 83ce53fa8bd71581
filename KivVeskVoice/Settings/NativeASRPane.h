#pragma once
// The speech engine section of the Local AI pane: the engine picker, the warning when the
// experimental engine meets a recognition language that is not Japanese (with its fix), and
// the engine block: the experimental engine's status and its action row (progress and
// "Cancel" while the manager works, else the download and "Verify and prepare" buttons), the
// hint towards the Whisper section, or the minimum-system notice. Choosing an engine never
// downloads; only the download button does.
#include "KivVeskVoice/NativeASR/NativeASRManager.h"
#include "KivVeskVoice/Settings/VoiceLocalAIController.h"
#include "KivVeskVoice/Settings/VoiceModelFilePresentation.h"
#include "KivVeskVoice/Speech/NativeASREngine.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct NativeASRSettingsInputs {
  NativeASREngine selection = NativeASREngine::standard;
  std::string status;
  std::optional<double> progress;
  bool isWorking = false;
  bool hasReadyModel = false;  // the manager's readyURL is present
  std::string sizeLabel;
  bool meetsMinimumSystem = true;
  bool isBusy = false;
  std::string selectedLanguageIdentifier;
  bool showsStandardHint = true;
};

struct NativeASRSettingsModel {
  static constexpr std::string_view pickerIdentifier = "voice.models.speech-engine";
  static constexpr std::string_view statusIdentifier = "nativeASRStatus";
  static constexpr std::string_view japaneseLanguageIdentifier = "ja-JP";

  struct PickerRow {
    NativeASREngine engine = NativeASREngine::standard;
    std::string title;
    bool isEnabled = true;
    friend bool operator==(const PickerRow&, const PickerRow&) = default;
  };
  struct LanguageWarning {
    VoiceLabelModel label;
    VoiceSettingsButton fix;  // sets the recognition language to Japanese
    friend bool operator==(const LanguageWarning&, const LanguageWarning&) = default;
  };
  // The experimental engine's row of actions.
  struct ActionRow {
    // While the manager works: a spinner (no progress reported) or a bar out of 1, and "Cancel",
    // which is never disabled.
    bool isWorking = false;
    VoiceModelFileProgress progress;
    std::optional<VoiceSettingsButton> cancel;
    // Otherwise: the download button while no model is ready, then "Verify and prepare"; both
    // disabled while the session is busy.
    std::optional<VoiceSettingsButton> download;
    std::optional<VoiceSettingsButton> verify;
    friend bool operator==(const ActionRow&, const ActionRow&) = default;
  };
  enum class EngineBlock { experimental, standardHint, nothing, systemTooOld };

  std::string header;
  std::string pickerLabel;
  std::vector<PickerRow> rows;
  NativeASREngine selection = NativeASREngine::standard;
  bool pickerIsEnabled = true;
  std::string description;
  std::optional<LanguageWarning> languageWarning;

  EngineBlock engineBlock = EngineBlock::nothing;
  // experimental: the introduction, the status (present even while empty), the action row and
  // the closing note; standardHint and systemTooOld: `text` alone.
  std::string text;
  std::string status;
  ActionRow actions;
  std::string note;
  friend bool operator==(const NativeASRSettingsModel&, const NativeASRSettingsModel&) = default;

  static NativeASRSettingsModel make(const NativeASRSettingsInputs& inputs);
};

class NativeASRPane {
 public:
  // Both must outlive the pane.
  NativeASRPane(VoiceLocalAIController& model, NativeASRManager& manager) : model_(model), manager_(manager) {}

  NativeASRManager& manager() const { return manager_; }
  NativeASRSettingsInputs inputs(bool showsStandardHint) const;
  NativeASRSettingsModel model(bool showsStandardHint) const {
    return NativeASRSettingsModel::make(inputs(showsStandardHint));
  }

  // The picker: stores the choice and lets the manager check the engine (no download). A choice
  // the model shows disabled (the picker or the row) does nothing.
  void select(NativeASREngine engine);
  void useJapaneseForRecognition();
  void downloadAndUse();
  void verifyAndPrepare();
  void cancel() { manager_.cancelDownload(); }

 private:
  VoiceLocalAIController& model_;
  NativeASRManager& manager_;
};

}  // namespace kiv
