#include "KivVeskVoice/Settings/Qt/WhisperLocalModelSettings.h"

#include "KivVeskVoice/Settings/Qt/VoiceModelSettingsParts.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiv {

WhisperLocalModelSettings::WhisperLocalModelSettings(WhisperModelManager& manager,
                                                     std::function<void(const VoiceSettingsLink&)> openLink,
                                                     QWidget* parent)
    : QWidget(parent), pane_(manager) {
  setObjectName("voice.models.whisper");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  card_ = new VoiceModelCardView("voice.models.whisper", "waveform.badge.mic", VoiceColor::cyan,
                                 {.primary =
                                      [this] {
                                        pane_.pressPrimary(isBusy_);
                                        rerender();
                                      },
                                  .remove =
                                      [this] {
                                        pane_.requestRemoval(isBusy_);
                                        rerender();
                                      },
                                  .openLink = std::move(openLink)},
                                 this);
  outer->addWidget(card_);

  // The picker stands above the card, in the same box.
  auto* box = card_->section()->box();
  auto* pickerRow = new QHBoxLayout;
  auto* pickerLabel = makeSettingsLabel(box, "voice.models.whisper.picker.label", voiceFont(VoiceTextStyle::body),
                                        VoiceColor::primary);
  pickerLabel->setWordWrap(false);
  picker_ = new QComboBox(box);
  picker_->setObjectName("voice.models.whisper.picker");
  pickerLabel->setBuddy(picker_);
  pickerLabel->setText(toQString(WhisperLocalModelSettingsModel::make({}).pickerLabel));
  pickerRow->addWidget(pickerLabel);
  pickerRow->addStretch(1);
  pickerRow->addWidget(picker_);
  card_->section()->content()->insertLayout(0, pickerRow);
  QObject::connect(picker_, &QComboBox::activated, this, [this](int index) {
    if (index < 0 || index >= int(shown_.rows.size())) return;
    pane_.select(shown_.rows[std::size_t(index)].id);
    rerender();
  });
  render(false, {});
}

WhisperLocalModelSettings::~WhisperLocalModelSettings() = default;

QLabel* WhisperLocalModelSettings::title() const { return card_->title(); }
QLabel* WhisperLocalModelSettings::stateLabel() const { return card_->state(); }
QLabel* WhisperLocalModelSettings::engineLine() const { return card_->detailLine(); }
QPushButton* WhisperLocalModelSettings::primaryButton() const { return card_->primaryButton(); }
QPushButton* WhisperLocalModelSettings::removeButton() const { return card_->removeButton(); }
QLabel* WhisperLocalModelSettings::downloadSize() const { return card_->downloadSize(); }
QPushButton* WhisperLocalModelSettings::officialModelLink() const { return card_->firstLink(); }
QPushButton* WhisperLocalModelSettings::licenseLink() const { return card_->secondLink(); }

void WhisperLocalModelSettings::render(bool isBusy, const std::string& engineTitle, bool cannotLoad) {
  isBusy_ = isBusy;
  engineTitle_ = engineTitle;
  cannotLoad_ = cannotLoad;
  const auto m = pane_.model(isBusy, engineTitle, cannotLoad);
  shown_ = m;
  std::vector<std::string> titles;
  int current = -1;
  for (const auto& row : m.rows) {
    if (row.id == m.selectedModelID) current = int(titles.size());
    titles.push_back(row.title);
  }
  displayPicker(picker_, titles, current, m.pickerIsEnabled);
  card_->display({.header = m.header,
                  .title = m.title,
                  .description = m.description,
                  .state = m.state,
                  .detailLine = m.engineLine,
                  .progress = m.progress,
                  .failure = m.failureMessage,
                  .secondFailure = std::nullopt,
                  .primary = m.primaryButton,
                  .remove = m.removeButton,
                  .downloadSize = m.downloadSize,
                  .explanation = m.explanation,
                  .firstLink = m.officialModel,
                  .secondLink = m.license});
  presentRemovalAlert(
      this, alert_, m.removalAlert, "voice.models.whisper.alert", [this] { pane_.confirmRemoval(); },
      [this] {
        pane_.cancelRemoval();
        rerender();
      });
}

}  // namespace kiv
