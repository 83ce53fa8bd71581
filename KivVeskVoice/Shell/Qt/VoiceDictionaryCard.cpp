#include "KivVeskVoice/Shell/Qt/VoiceDictionaryCard.h"

#include "KivVeskVoice/Shell/Qt/VoiceRecognitionLanguagePicker.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiv {

VoiceDictionaryCard::VoiceDictionaryCard(const VoiceDictionaryCardModel& model, std::function<void()> edit,
                                         QWidget* parent)
    : VoicePageCard(VoiceCardKind::dictionary, 16, parent) {
  auto* content = card();
  addCardLabel(column(), content, "voice.card.description", voiceFont(VoiceTextStyle::callout), VoiceColor::secondary)
      ->setText(toQString(model.description));
  auto* tiles = new QHBoxLayout;
  tiles->setSpacing(10);
  for (std::size_t i = 0; i < metrics_.size(); ++i) {
    metrics_[i] = new VoiceMetricTile(model.metrics[i], content);
    metrics_[i]->setObjectName(i == 0 ? "voice.dictionary.terms" : "voice.dictionary.rules");
    tiles->addWidget(metrics_[i], 1);
  }
  column()->addLayout(tiles);
  instruction_ = addCardLabel(column(), content, "voice.dictionary.customInstruction",
                              voiceFont(VoiceTextStyle::callout, QFont::Medium), VoiceColor::secondary);
  auto* row = new QHBoxLayout;
  edit_ = addCardButton(row, content, "voice.dictionary.edit", labelText(model.editButton), std::move(edit));
  // The bordered prominent style: filled with the accent colour.
  QPalette prominent = edit_->palette();
  prominent.setColor(QPalette::Button, voiceColor(VoiceColor::accent));
  prominent.setColor(QPalette::ButtonText, Qt::white);
  edit_->setPalette(prominent);
  row->addStretch(1);
  column()->addLayout(row);
  render(model);
}

void VoiceDictionaryCard::render(const VoiceDictionaryCardModel& model) {
  for (std::size_t i = 0; i < metrics_.size(); ++i) metrics_[i]->display(model.metrics[i]);
  showLabel(instruction_, model.customInstruction);
}

VoiceInputConfigurationCard::VoiceInputConfigurationCard(const VoiceInputConfigurationCardModel& model,
                                                         VoiceAppControlling& controller, QWidget* parent)
    : VoicePageCard(VoiceCardKind::inputConfiguration, 14, parent), controller_(controller), model_(model) {
  auto* content = card();
  // The segmented picker: its label, then the segments joined edge to edge.
  fidelity_ = new QWidget(content);
  fidelity_->setObjectName("voice.inputConfiguration.fidelity");
  auto* row = new QHBoxLayout(fidelity_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  auto* label = new QLabel(toQString(model.fidelityLabel), fidelity_);
  label->setFont(voiceFont(VoiceTextStyle::body));
  row->addWidget(label);
  auto* segments = new QHBoxLayout;
  segments->setSpacing(0);
  group_ = new QButtonGroup(this);
  group_->setExclusive(true);
  for (const auto& segment : model.segments) {
    auto* button = new QPushButton(buttonText(toQString(segment.title)), fidelity_);
    button->setObjectName(toQString("voice.inputConfiguration.fidelity." + std::string(rawValue(segment.mode))));
    button->setCheckable(true);
    button->setAutoDefault(false);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    group_->addButton(button);
    segments->addWidget(button, 1);
    segments_.push_back(button);
    connect(button, &QPushButton::clicked, this, [this, mode = segment.mode] { choose(mode); });
  }
  row->addLayout(segments, 1);
  label->setBuddy(segments_.empty() ? nullptr : segments_.front());
  column()->addWidget(fidelity_);
  description_ = addCardLabel(column(), content, "voice.inputConfiguration.description",
                              voiceFont(VoiceTextStyle::callout), VoiceColor::secondary);
  polish_ = addCardLabel(column(), content, "voice.inputConfiguration.polish", voiceFont(VoiceTextStyle::callout),
                         VoiceColor::green);
  addDivider(column(), content);
  picker_ = new VoiceRecognitionLanguagePicker(controller_, content);
  column()->addWidget(picker_);
  render(model);
}

void VoiceInputConfigurationCard::render(const VoiceInputConfigurationCardModel& model) {
  model_ = model;
  for (std::size_t i = 0; i < segments_.size() && i < model.segments.size(); ++i) {
    segments_[i]->setChecked(model.segments[i].mode == model.selectedMode);
  }
  fidelity_->setEnabled(model.fidelityIsEnabled);
  description_->setText(toQString(model.description));
  polish_->setVisible(model.polishStatus.has_value());
  if (model.polishStatus) showLabel(polish_, *model.polishStatus);
}

void VoiceInputConfigurationCard::choose(VoiceFidelityMode mode) {
  // A click that reached a segment while the controller turned busy changes nothing.
  if (!model_.fidelityIsEnabled) {
    render(model_);
    return;
  }
  if (mode != model_.selectedMode) controller_.setFidelityMode(mode);
  // The segments show what the controller holds, also when it kept its mode.
  render(model_);
}

}  // namespace kiv
