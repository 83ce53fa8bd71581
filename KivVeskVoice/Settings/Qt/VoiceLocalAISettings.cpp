#include "KivVeskVoice/Settings/Qt/VoiceLocalAISettings.h"

#include "KivVeskVoice/Settings/Qt/NativeASRSettings.h"
#include "KivVeskVoice/Settings/Qt/VoiceModelSettingsParts.h"
#include "KivVeskVoice/Settings/Qt/WhisperLocalModelSettings.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "KivVeskVoice/Shell/Qt/VoiceModelGuideView.h"
#include "KivVeskVoice/Shell/Qt/VoicePageCard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kiv {

namespace {

using LocalAIModel = VoiceLocalAISettingsModel;
using Section = VoiceLocalAISection;

QComboBox* pickerRow(QWidget* parent, QVBoxLayout* column, const char* name, QLabel*& label) {
  auto* row = new QHBoxLayout;
  label = makeSettingsLabel(parent, "voice.models.picker.label", voiceFont(VoiceTextStyle::body), VoiceColor::primary);
  label->setWordWrap(false);
  auto* picker = new QComboBox(parent);
  picker->setObjectName(name);
  label->setBuddy(picker);
  row->addWidget(label);
  row->addStretch(1);
  row->addWidget(picker);
  column->addLayout(row);
  return picker;
}

}  // namespace

VoiceLocalAISettings::VoiceLocalAISettings(VoiceLocalAIServices services, bool isOnboarding, QWidget* parent)
    : QScrollArea(parent), pane_(services, isOnboarding) {
  const auto m = pane_.model();
  setObjectName(QString::fromStdString(m.accessibilityIdentifier));
  setAccessibleName(QString::fromStdString(m.accessibilityLabel));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(this);
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(20, 20, 20, 20);
  column_->setSpacing(18);

  auto* guideSection = new VoiceFormSection("voice.models.guide", content);
  guideSection->setHeader({});
  guideSection->content()->addWidget(new VoiceModelGuideView(isOnboarding, guideSection->box()));
  guide_ = guideSection;

  auto openLink = [this](const VoiceSettingsLink& link) { pane_.openLink(link); };
  speech_ = new NativeASRSettings(services.model, services.nativeASR, m.showsStandardHint, content);
  whisper_ = new WhisperLocalModelSettings(services.whisperModelManager, openLink, content);
  // Both variants keep their own order; a section the state leaves out is only hidden.
  if (isOnboarding) {
    note_ = buildNote(content);
    for (QWidget* w : {guide_, static_cast<QWidget*>(whisper_), static_cast<QWidget*>(speech_), note_})
      column_->addWidget(w);
  } else {
    card_ = new VoiceModelCardView("voice.models.gemma", "cpu.fill", VoiceColor::purple,
                                   {.primary =
                                        [this] {
                                          pane_.pressPrimary();
                                          render();
                                        },
                                    .remove =
                                        [this] {
                                          pane_.requestRemoval();
                                          render();
                                        },
                                    .openLink = openLink},
                                   content);
    finishing_ = buildFinishing(content);
    howItWorks_ = buildHowItWorks(content);
    for (QWidget* w : {guide_, static_cast<QWidget*>(speech_), static_cast<QWidget*>(whisper_),
                       static_cast<QWidget*>(card_), finishing_, howItWorks_})
      column_->addWidget(w);
  }
  column_->addStretch(1);
  setWidget(content);

  auto redraw = [this] { render(); };
  observations_.push_back(services.model.changed.connect(redraw));
  observations_.push_back(services.gemmaModelManager.stateChanged.connect(redraw));
  observations_.push_back(services.whisperModelManager.changed.connect(redraw));
  observations_.push_back(services.nativeASR.changed.connect(redraw));
  render();
}

VoiceLocalAISettings::~VoiceLocalAISettings() = default;

std::vector<QWidget*> VoiceLocalAISettings::sectionsInOrder() const {
  std::vector<QWidget*> sections;
  for (int i = 0; i < column_->count(); ++i)
    if (auto* w = column_->itemAt(i)->widget()) sections.push_back(w);
  return sections;
}

QWidget* VoiceLocalAISettings::buildNote(QWidget* parent) {
  noteSection_ = new VoiceFormSection("voice.models.gemma.note", parent);
  auto* box = noteSection_->box();
  noteLabel_ = makeSettingsLabel(box, "voice.models.gemma.note.label", voiceFont(VoiceTextStyle::body), VoiceColor::primary);
  noteDetail_ = makeSettingsLabel(box, "voice.models.gemma.note.detail", voiceFont(VoiceTextStyle::callout),
                                  VoiceColor::secondary);
  noteSection_->content()->addWidget(noteLabel_);
  noteSection_->content()->addWidget(noteDetail_);
  return noteSection_;
}

QWidget* VoiceLocalAISettings::gemmaCard() const { return card_; }
QLabel* VoiceLocalAISettings::gemmaState() const { return card_ ? card_->state() : nullptr; }
QLabel* VoiceLocalAISettings::gemmaRuntime() const { return card_ ? card_->detailLine() : nullptr; }
VoiceModelFileProgressView* VoiceLocalAISettings::gemmaProgress() const { return card_ ? card_->progress() : nullptr; }
QLabel* VoiceLocalAISettings::gemmaFailure() const { return card_ ? card_->failure() : nullptr; }
QLabel* VoiceLocalAISettings::gemmaLoadFailure() const { return card_ ? card_->secondFailure() : nullptr; }
QPushButton* VoiceLocalAISettings::gemmaPrimaryButton() const { return card_ ? card_->primaryButton() : nullptr; }
QPushButton* VoiceLocalAISettings::gemmaRemoveButton() const { return card_ ? card_->removeButton() : nullptr; }
QPushButton* VoiceLocalAISettings::gemmaSourceLink() const { return card_ ? card_->firstLink() : nullptr; }

QWidget* VoiceLocalAISettings::buildFinishing(QWidget* parent) {
  finishingSection_ = new VoiceFormSection("voice.models.finishing", parent);
  auto* box = finishingSection_->box();
  auto* column = finishingSection_->content();
  fidelity_ = pickerRow(box, column, "voice.models.fidelity", fidelityLabel_);
  QObject::connect(fidelity_, &QComboBox::activated, this, [this](int index) {
    if (!shown_.textFinishing || index < 0 || index >= int(shown_.textFinishing->fidelity.rows.size())) return;
    pane_.setFidelityMode(shown_.textFinishing->fidelity.rows[std::size_t(index)].first);
    render();
  });
  fidelityCaption_ = makeSettingsLabel(box, "voice.models.fidelity.caption", voiceFont(VoiceTextStyle::caption),
                                       VoiceColor::secondary);
  column->addWidget(fidelityCaption_);
  translation_ = pickerRow(box, column, "voice.models.translation", translationLabel_);
  QObject::connect(translation_, &QComboBox::activated, this, [this](int index) {
    if (!shown_.textFinishing || index < 0 || index >= int(shown_.textFinishing->translation.rows.size())) return;
    pane_.setTranslationTarget(shown_.textFinishing->translation.rows[std::size_t(index)].first);
    render();
  });
  availability_ = makeSettingsLabel(box, "voice.models.translation.availability", voiceFont(VoiceTextStyle::caption),
                                    VoiceColor::secondary);
  column->addWidget(availability_);
  return finishingSection_;
}

QWidget* VoiceLocalAISettings::buildHowItWorks(QWidget* parent) {
  howSection_ = new VoiceFormSection("voice.models.howItWorks", parent);
  auto* box = howSection_->box();
  for (int i = 0; i < 3; ++i) {
    auto* row = new QHBoxLayout;
    auto* label = makeSettingsLabel(box, "voice.models.howItWorks.label", voiceFont(VoiceTextStyle::body), VoiceColor::primary);
    label->setWordWrap(false);
    auto* value = makeSettingsLabel(box, "voice.models.howItWorks.value", voiceFont(VoiceTextStyle::body),
                                    VoiceColor::secondary);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(label);
    row->addWidget(value, 1);
    howSection_->content()->addLayout(row);
    howRows_.emplace_back(label, value);
  }
  detail_ = makeSettingsLabel(box, "voice.models.howItWorks.detail", voiceFont(VoiceTextStyle::caption),
                              VoiceColor::secondary);
  howSection_->content()->addWidget(detail_);
  return howSection_;
}

void VoiceLocalAISettings::render() {
  // A change announced while drawing (a picker's own write) is already in what is drawn.
  if (rendering_) return;
  rendering_ = true;
  const auto m = pane_.model();
  shown_ = m;
  auto has = [&](Section s) { return std::find(m.sections.begin(), m.sections.end(), s) != m.sections.end(); };
  whisper_->setVisible(has(Section::whisper));
  if (has(Section::whisper)) whisper_->render(m.isBusy, m.speechRecognitionEngineTitle, m.speechModelCannotLoad);
  speech_->render();
  if (note_ && m.gemmaNote) {
    noteSection_->setHeader(m.gemmaNote->header);
    showLabel(noteLabel_, m.gemmaNote->label);
    noteDetail_->setText(toQString(m.gemmaNote->detail));
  }
  if (card_ && m.gemmaCard) {
    const auto& c = *m.gemmaCard;
    card_->display({.header = c.header,
                    .title = c.title,
                    .description = c.description,
                    .state = c.state,
                    .detailLine = c.runtime,
                    .progress = c.progress,
                    .failure = c.failureMessage,
                    .secondFailure = c.loadFailureMessage,
                    .primary = c.primaryButton,
                    .remove = c.removeButton,
                    .downloadSize = c.downloadSize,
                    .explanation = c.integrityNote,
                    .firstLink = c.officialModel,
                    .secondLink = c.license});
  }
  if (finishing_ && m.textFinishing) renderFinishing(*m.textFinishing);
  if (howItWorks_ && m.howItWorks) renderHowItWorks(*m.howItWorks);
  presentRemovalAlert(
      this, alert_, m.removalAlert, "voice.models.gemma.alert", [this] { pane_.confirmRemoval(); },
      [this] {
        pane_.cancelRemoval();
        render();
      });
  rendering_ = false;
}

void VoiceLocalAISettings::renderFinishing(const LocalAIModel::TextFinishing& f) {
  finishingSection_->setHeader(f.header);
  auto show = [](QComboBox* picker, QLabel* label, const auto& model) {
    label->setText(toQString(model.label));
    std::vector<std::string> titles;
    int current = -1;
    for (const auto& row : model.rows) {
      if (row.first == model.selection) current = int(titles.size());
      titles.push_back(row.second);
    }
    displayPicker(picker, titles, current, model.isEnabled);
  };
  show(fidelity_, fidelityLabel_, f.fidelity);
  fidelityCaption_->setText(toQString(f.fidelityCaption));
  show(translation_, translationLabel_, f.translation);
  availability_->setText(toQString(f.translationAvailability));
}

void VoiceLocalAISettings::renderHowItWorks(const LocalAIModel::HowItWorks& h) {
  howSection_->setHeader(h.header);
  for (std::size_t i = 0; i < howRows_.size() && i < h.rows.size(); ++i) {
    howRows_[i].first->setText(toQString(h.rows[i].first));
    howRows_[i].second->setText(toQString(h.rows[i].second));
  }
  detail_->setText(toQString(h.detail));
}

}  // namespace kiv
