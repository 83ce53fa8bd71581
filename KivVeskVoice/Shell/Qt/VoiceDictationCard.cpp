#include "KivVeskVoice/Shell/Qt/VoiceDictationCard.h"

#include "KivVeskVoice/Shell/Qt/VoiceShortcutControl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiv {

namespace {
// The card's one-sentence description.
void addDescription(QBoxLayout* column, QWidget* parent, const std::string& text) {
  addCardLabel(column, parent, "voice.card.description", voiceFont(VoiceTextStyle::callout), VoiceColor::secondary)
      ->setText(toQString(text));
}

// A row of small controls: one at the leading edge, one at the trailing edge.
QHBoxLayout* addButtonRow(QBoxLayout* column) {
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  column->addLayout(row);
  return row;
}
}  // namespace

VoiceDictationCard::VoiceDictationCard(const VoiceDictationCardModel& model, Actions actions, QWidget* parent)
    : VoicePageCard(VoiceCardKind::dictation, 14, parent) {
  auto* content = card();
  addDescription(column(), content, model.description);
  tile_ = new VoiceShortcutControl(model.shortcutControl, std::move(actions.dictation), content);
  tile_->setObjectName("voice.dictation.shortcut");
  column()->addWidget(tile_);
  status_ = addCardLabel(column(), content, "voice.dictation.directInsertion",
                         voiceFont(VoiceTextStyle::caption, QFont::Medium), VoiceColor::orange);
  auto* row = addButtonRow(column());
  addCardButton(row, content, "voice.dictation.compatibility", labelText(model.compatibilityButton),
                std::move(actions.compatibility));
  row->addStretch(1);
  addCardButton(row, content, "voice.dictation.guidedSetup", labelText(model.guidedSetupButton),
                std::move(actions.guidedSetup));
  render(model);
}

void VoiceDictationCard::render(const VoiceDictationCardModel& model) {
  if (tile_->values() != model.shortcutControl) tile_->setValues(model.shortcutControl);
  showLabel(status_, model.directInsertionStatus);
}

VoiceConductorCard::VoiceConductorCard(const VoiceConductorCardModel& model, Actions actions, QWidget* parent)
    : VoicePageCard(VoiceCardKind::conductor, 14, parent) {
  auto* content = card();
  addDescription(column(), content, model.description);
  tile_ = new VoiceShortcutControl(model.shortcutControl, std::move(actions.conductor), content);
  tile_->setObjectName("voice.conductor.shortcut");
  column()->addWidget(tile_);

  // Two tiles share the row equally.
  auto* tiles = new QHBoxLayout;
  tiles->setSpacing(10);
  for (std::size_t i = 0; i < metrics_.size(); ++i) {
    metrics_[i] = new VoiceMetricTile(model.metrics[i], content);
    metrics_[i]->setObjectName(i == 0 ? "voice.conductor.builtInActions" : "voice.conductor.voiceRoutines");
    tiles->addWidget(metrics_[i], 1);
  }
  column()->addLayout(tiles);

  auto* examples = new QVBoxLayout;
  examples->setSpacing(7);
  showLabel(addCardLabel(examples, content, "voice.conductor.trySaying",
                         voiceFont(VoiceTextStyle::caption, QFont::DemiBold), VoiceColor::primary),
            model.trySaying);
  addCardLabel(examples, content, "voice.conductor.examples", voiceFont(VoiceTextStyle::callout), VoiceColor::secondary)
      ->setText(toQString(model.examples));
  column()->addLayout(examples);

  auto* row = addButtonRow(column());
  addCardButton(row, content, "voice.conductor.register", labelText(model.registerButton),
                std::move(actions.registerActions));
  row->addStretch(1);
  review_ = addCardButton(row, content, "voice.conductor.openActionReview", labelText(model.openActionReviewButton),
                          std::move(actions.openActionReview));
  showLabel(addCardLabel(column(), content, "voice.conductor.safetyNote", voiceFont(VoiceTextStyle::caption),
                         VoiceColor::secondary),
            model.safetyNote);
  render(model);
}

void VoiceConductorCard::render(const VoiceConductorCardModel& model) {
  if (tile_->values() != model.shortcutControl) tile_->setValues(model.shortcutControl);
  for (std::size_t i = 0; i < metrics_.size(); ++i) metrics_[i]->display(model.metrics[i]);
  review_->setVisible(model.showsOpenActionReview);
}

}  // namespace kiv
