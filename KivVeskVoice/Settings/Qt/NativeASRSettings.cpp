#include "KivVeskVoice/Settings/Qt/NativeASRSettings.h"

#include "KivVeskVoice/Settings/Qt/VoiceModelSettingsParts.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "KivVeskVoice/Shell/Qt/VoicePageCard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace kiv {

using NativeASRModel = NativeASRSettingsModel;

NativeASRSettings::NativeASRSettings(VoiceLocalAIController& model, NativeASRManager& manager, bool showsStandardHint,
                                     QWidget* parent)
    : QWidget(parent), pane_(model, manager), showsStandardHint_(showsStandardHint) {
  setObjectName("voice.models.speech");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  section_ = new VoiceFormSection("voice.models.speech.section", this);
  outer->addWidget(section_);
  auto* box = section_->box();
  auto* column = section_->content();

  auto* pickerRow = new QHBoxLayout;
  auto* pickerLabel = makeSettingsLabel(box, "voice.models.speech-engine.label", voiceFont(VoiceTextStyle::body),
                                        VoiceColor::primary);
  pickerLabel->setWordWrap(false);
  pickerLabel->setText(toQString(NativeASRModel::make({}).pickerLabel));
  picker_ = new QComboBox(box);
  picker_->setObjectName(
      QString::fromUtf8(NativeASRModel::pickerIdentifier.data(), int(NativeASRModel::pickerIdentifier.size())));
  pickerLabel->setBuddy(picker_);
  pickerRow->addWidget(pickerLabel);
  pickerRow->addStretch(1);
  pickerRow->addWidget(picker_);
  column->addLayout(pickerRow);
  QObject::connect(picker_, &QComboBox::activated, this, [this](int index) {
    if (index < 0 || index >= int(NativeASREngines::allCases.size())) return;
    pane_.select(NativeASREngines::allCases[std::size_t(index)]);
    render();
  });

  description_ = makeSettingsLabel(box, "voice.models.speech.description", voiceFont(VoiceTextStyle::callout),
                                   VoiceColor::secondary);
  column->addWidget(description_);
  warning_ = makeSettingsLabel(box, "voice.models.speech.warning", voiceFont(VoiceTextStyle::callout), VoiceColor::orange);
  column->addWidget(warning_);
  useJapanese_ = makeSettingsButton(box, "voice.models.speech.useJapanese", [this] {
    pane_.useJapaneseForRecognition();
    render();
  });
  column->addWidget(useJapanese_, 0, Qt::AlignLeading);

  blockText_ = makeSettingsLabel(box, "voice.models.speech.block", voiceFont(VoiceTextStyle::callout),
                                 VoiceColor::secondary);
  column->addWidget(blockText_);
  status_ = makeSettingsLabel(box, "nativeASRStatus", voiceFont(VoiceTextStyle::callout), VoiceColor::primary);
  column->addWidget(status_);

  actionRow_ = new QWidget(box);
  actionRow_->setObjectName("voice.models.speech.actions");
  auto* actions = new QHBoxLayout(actionRow_);
  actions->setContentsMargins(0, 0, 0, 0);
  progress_ = new VoiceModelFileProgressView("voice.models.speech.progress", actionRow_);
  actions->addWidget(progress_, 1);
  cancel_ = makeSettingsButton(actionRow_, "voice.models.speech.cancel", [this] {
    pane_.cancel();
    render();
  });
  actions->addWidget(cancel_);
  download_ = makeSettingsButton(actionRow_, "voice.models.speech.download", [this] {
    pane_.downloadAndUse();
    render();
  });
  actions->addWidget(download_);
  verify_ = makeSettingsButton(actionRow_, "voice.models.speech.verify", [this] {
    pane_.verifyAndPrepare();
    render();
  });
  actions->addWidget(verify_);
  actions->addStretch(0);
  column->addWidget(actionRow_);

  note_ = makeSettingsLabel(box, "voice.models.speech.note", voiceFont(VoiceTextStyle::caption), VoiceColor::secondary);
  column->addWidget(note_);
  render();
}

void NativeASRSettings::render() {
  const auto m = pane_.model(showsStandardHint_);
  section_->setHeader(m.header);

  std::vector<std::string> titles;
  int current = -1;
  for (const auto& row : m.rows) {
    if (row.engine == m.selection) current = int(titles.size());
    titles.push_back(row.title);
  }
  displayPicker(picker_, titles, current, m.pickerIsEnabled);
  if (auto* items = qobject_cast<QStandardItemModel*>(picker_->model()))
    for (std::size_t i = 0; i < m.rows.size(); ++i)
      if (auto* item = items->item(int(i))) item->setEnabled(m.rows[i].isEnabled);
  description_->setText(toQString(m.description));

  warning_->setVisible(m.languageWarning.has_value());
  useJapanese_->setVisible(m.languageWarning.has_value());
  if (m.languageWarning) {
    showLabel(warning_, m.languageWarning->label);
    displayButton(useJapanese_, m.languageWarning->fix);
  }

  using Block = NativeASRModel::EngineBlock;
  const bool experimental = m.engineBlock == Block::experimental;
  blockText_->setVisible(m.engineBlock != Block::nothing);
  blockText_->setText(toQString(m.text));
  blockText_->setFont(voiceFont(m.engineBlock == Block::systemTooOld ? VoiceTextStyle::body : VoiceTextStyle::callout));
  setTextColor(blockText_, m.engineBlock == Block::systemTooOld ? VoiceColor::primary : VoiceColor::secondary);
  // The status row is there, even empty, whenever the experimental block is.
  status_->setVisible(experimental);
  status_->setText(toQString(m.status));
  actionRow_->setVisible(experimental);
  note_->setVisible(experimental);
  note_->setText(toQString(m.note));
  const auto& row = m.actions;
  progress_->setVisible(row.isWorking);
  if (row.isWorking) progress_->display(row.progress);
  cancel_->setVisible(row.cancel.has_value());
  if (row.cancel) displayButton(cancel_, *row.cancel);
  download_->setVisible(row.download.has_value());
  if (row.download) displayButton(download_, *row.download);
  verify_->setVisible(row.verify.has_value());
  if (row.verify) displayButton(verify_, *row.verify);
}

}  // namespace kiv
