#include "KivVeskVoice/Settings/NativeASRPane.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

namespace {

using NativeASRModel = NativeASRSettingsModel;

NativeASRModel::ActionRow actionRow(const NativeASRSettingsInputs& in) {
  NativeASRModel::ActionRow row;
  if (in.isWorking) {
    row.isWorking = true;
    if (in.progress)
      row.progress = {VoiceModelFileProgress::Kind::bar, *in.progress, 1.0, {}};
    else
      row.progress = {VoiceModelFileProgress::Kind::spinner, 0, 1, {}};
    row.cancel = VoiceSettingsButton{VoiceL10n::lookup("Cancel"), false, true};
    return row;
  }
  if (!in.hasReadyModel)
    row.download = VoiceSettingsButton{VoiceL10n::lookup("Download and use model") + " \u00B7 " + in.sizeLabel, true,
                                       !in.isBusy};
  row.verify = VoiceSettingsButton{VoiceL10n::lookup("Verify and prepare"), false, !in.isBusy};
  return row;
}

}  // namespace

NativeASRModel NativeASRModel::make(const NativeASRSettingsInputs& in) {
  NativeASRModel m;
  m.header = VoiceL10n::lookup("1. Speech recognition \u00B7 choose one");
  m.pickerLabel = VoiceL10n::lookup("Speech recognition engine");
  for (auto engine : NativeASREngines::allCases)
    m.rows.push_back({engine, title(engine), engine != NativeASREngine::parakeet || in.meetsMinimumSystem});
  // An engine that cannot run here is never shown as the one in use: Whisper is.
  m.selection = in.meetsMinimumSystem ? in.selection : NativeASREngine::standard;
  m.pickerIsEnabled = !in.isBusy && !in.isWorking;
  m.description = VoiceL10n::lookup(
      "Whisper: standard multilingual input. Parakeet: experimental Japanese input, macOS 15+, up to 120 seconds "
      "per recording.");

  if (m.selection == NativeASREngine::parakeet && !in.selectedLanguageIdentifier.starts_with("ja"))
    m.languageWarning = LanguageWarning{
        {VoiceL10n::lookup("This engine needs Japanese as the recognition language."), "exclamationmark.triangle",
         VoiceColor::orange},
        {VoiceL10n::lookup("Use Japanese for recognition"), false, !in.isBusy}};

  if (!in.meetsMinimumSystem) {
    m.engineBlock = EngineBlock::systemTooOld;
    m.text = VoiceL10n::lookup("Experimental engines require macOS 15 or later.");
  } else if (in.selection == NativeASREngine::parakeet) {
    m.engineBlock = EngineBlock::experimental;
    m.text = VoiceL10n::lookup(
        "Experimental \u00B7 Japanese input only. Models run locally with no per-use API fee. Downloads need an "
        "internet connection.");
    m.status = in.status;
    m.actions = actionRow(in);
    m.note = VoiceL10n::lookup(
        "After verification, this engine is used automatically for your next recording. To return, select Whisper / "
        "Apple above. Language and text formatting are configured separately.");
  } else if (in.showsStandardHint) {
    m.engineBlock = EngineBlock::standardHint;
    m.text = VoiceL10n::lookup(
        "Uses the selected Whisper model below, or Apple Speech when no Whisper model is installed.");
  }
  return m;
}

NativeASRSettingsInputs NativeASRPane::inputs(bool showsStandardHint) const {
  NativeASRSettingsInputs in;
  in.selection = manager_.selection();
  in.status = manager_.status();
  in.progress = manager_.progress();
  in.isWorking = manager_.isWorking();
  in.hasReadyModel = manager_.readyURL().has_value();
  in.sizeLabel = manager_.sizeLabel();
  in.meetsMinimumSystem = manager_.runsHere();
  in.isBusy = model_.isBusy();
  in.selectedLanguageIdentifier = model_.selectedLanguageIdentifier();
  in.showsStandardHint = showsStandardHint;
  return in;
}

void NativeASRPane::select(NativeASREngine engine) {
  const auto m = model(true);
  if (!m.pickerIsEnabled || engine == m.selection) return;
  for (const auto& row : m.rows)
    if (row.engine == engine && !row.isEnabled) return;
  manager_.setSelection(engine);
}

void NativeASRPane::useJapaneseForRecognition() {
  if (model_.isBusy()) return;
  model_.setSelectedLanguageIdentifier(std::string(NativeASRModel::japaneseLanguageIdentifier));
}

void NativeASRPane::downloadAndUse() {
  const auto m = model(true);
  if (m.engineBlock != NativeASRModel::EngineBlock::experimental || !m.actions.download ||
      !m.actions.download->isEnabled) {
    return;
  }
  manager_.prepare(true);
}

void NativeASRPane::verifyAndPrepare() {
  const auto m = model(true);
  if (m.engineBlock != NativeASRModel::EngineBlock::experimental || !m.actions.verify || !m.actions.verify->isEnabled) {
    return;
  }
  manager_.prepare(false);
}

}  // namespace kiv
