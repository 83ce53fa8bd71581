#include "KivVeskVoice/Shell/Qt/VoiceHeroCard.h"

#include "KivVeskVoice/SharedViews/Qt/AdaptiveRow.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceCardView.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "KivVeskVoice/Shell/Qt/VoiceBrandMark.h"
#include "KivVeskVoice/Shell/Qt/VoicePageCard.h"
#include "KivVeskVoice/Shell/Qt/VoiceShortcutControl.h"
#include "textcore/VoiceL10n.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kiv {

namespace {
QPushButton* makeButton(QWidget* parent, const char* name, const QString& text, std::function<void()> action) {
  auto* button = new QPushButton(buttonText(text), parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, parent, [action = std::move(action)] {
    if (action) action();
  });
  return button;
}

QPushButton* makeLinkButton(QWidget* parent, const char* name, std::string_view symbol, const char* english,
                            std::function<void()> action) {
  auto* button = makeButton(parent, name, voiceLabelText(symbol, toQString(VoiceL10n::format(english))), std::move(action));
  button->setFlat(true);
  button->setFont(voiceFont(VoiceTextStyle::callout));
  setTextColor(button, VoiceColor::accent);
  return button;
}
}  // namespace

VoiceHeroCard::VoiceHeroCard(const VoiceHeroCardModel& model, Actions actions, QWidget* parent) : QWidget(parent) {
  setObjectName("voice.overview.hero");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new VoiceCardView(std::nullopt, std::nullopt, this);
  outer->addWidget(card);
  auto* column = card->contentLayout();
  column->setSpacing(18);

  // Header row: the mark, then the product, tagline, status and a failure's detail.
  auto* header = new QHBoxLayout;
  header->setSpacing(18);
  header->addWidget(new VoiceBrandMark(76, card), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(7);
  QFont productFont = font();
  productFont.setPixelSize(30);
  productFont.setBold(true);
  auto* product = addCardLabel(texts, card, "voice.overview.product", productFont, VoiceColor::primary);
  product->setText(toQString(model.productName));
  auto* tagline =
      addCardLabel(texts, card, "voice.overview.tagline", voiceFont(VoiceTextStyle::title3), VoiceColor::secondary);
  tagline->setText(toQString(model.tagline));
  status_ = addCardLabel(texts, card, "voice.overview.status", voiceFont(VoiceTextStyle::subheadline, QFont::DemiBold),
                         VoiceColor::secondary);
  failedDetail_ =
      addCardLabel(texts, card, "voice.overview.failedDetail", voiceFont(VoiceTextStyle::callout), VoiceColor::orange);
  failedDetail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  header->addLayout(texts, 1);
  column->addLayout(header);

  // The next step: review a pending plan, or return to the field for a waiting result.
  review_ = makeButton(card, "voice.overview.review", voiceLabelText("checkmark.shield", toQString(model.reviewTitle)),
                       actions.review);
  review_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  review_->setMinimumHeight(34);
  QPalette prominent = review_->palette();
  prominent.setColor(QPalette::Button, voiceColor(VoiceColor::accent));
  prominent.setColor(QPalette::ButtonText, Qt::white);
  review_->setPalette(prominent);
  column->addWidget(review_);
  insertHint_ =
      addCardLabel(column, card, "voice.overview.insertHint", voiceFont(VoiceTextStyle::headline), VoiceColor::accent);
  getSpeechModel_ = makeButton(card, "voice.overview.getSpeechModel",
                               voiceLabelText("arrow.down.circle", toQString(model.getSpeechModelTitle)),
                               actions.getSpeechModel);
  getSpeechModel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  getSpeechModel_->setMinimumHeight(34);
  getSpeechModel_->setPalette(prominent);
  column->addWidget(getSpeechModel_);

  auto* separate = addCardLabel(column, card, "voice.overview.separateKeys", voiceFont(VoiceTextStyle::callout),
                                VoiceColor::secondary);
  separate->setText(toQString(model.separateKeysText));

  tiles_ = new AdaptiveRow(12, 12, Qt::AlignTop, card);
  tiles_->setObjectName("voice.overview.tiles");
  dictationTile_ = new VoiceShortcutControl(model.dictationTile, actions.dictation, tiles_);
  dictationTile_->setObjectName("voice.overview.dictationTile");
  conductorTile_ = new VoiceShortcutControl(model.conductorTile, actions.conductor, tiles_);
  conductorTile_->setObjectName("voice.overview.conductorTile");
  tiles_->addWidget(dictationTile_);
  tiles_->addWidget(conductorTile_);
  column->addWidget(tiles_);

  directInsertion_ = addCardLabel(column, card, "voice.overview.directInsertion",
                                  voiceFont(VoiceTextStyle::caption, QFont::Medium), VoiceColor::green);

  auto* actionsRow = new QHBoxLayout;
  actionsRow->setSpacing(12);
  cancel_ = makeButton(card, "voice.overview.cancel", toQString(VoiceL10n::format("Cancel")), actions.cancel);
  actionsRow->addWidget(cancel_);
  actionsRow->addStretch(1);
  changeShortcut_ =
      makeLinkButton(card, "voice.overview.changeShortcut", "keyboard", "Change Shortcut", actions.changeShortcut);
  actionsRow->addWidget(changeShortcut_);
  actionsRow->addWidget(
      makeLinkButton(card, "voice.overview.gettingStarted", "sparkles", "Getting Started", actions.gettingStarted));
  column->addLayout(actionsRow);

  auto* rule = addCardLabel(column, card, "voice.overview.conductorRule", voiceFont(VoiceTextStyle::caption),
                            VoiceColor::secondary);
  rule->setText(voiceLabelText("checkmark.shield", toQString(model.conductorRule)));
  networkNote_ = addCardLabel(column, card, "voice.overview.networkNote", voiceFont(VoiceTextStyle::caption),
                              VoiceColor::secondary);
  render(model);
}

void VoiceHeroCard::render(const VoiceHeroCardModel& model) {
  status_->setText(voiceLabelText(model.statusSymbol, toQString(model.statusTitle)));
  setTextColor(status_, model.statusColor);
  failedDetail_->setVisible(model.failedDetail.has_value());
  failedDetail_->setText(model.failedDetail ? toQString(*model.failedDetail) : QString());
  review_->setVisible(model.nextStep == VoiceHeroCardModel::NextStep::reviewAction);
  insertHint_->setVisible(model.nextStep == VoiceHeroCardModel::NextStep::insertHint);
  insertHint_->setText(voiceLabelText(model.insertHint.systemImage, toQString(model.insertHint.text)));
  setTextColor(insertHint_, model.insertHint.color);
  getSpeechModel_->setVisible(model.nextStep == VoiceHeroCardModel::NextStep::getSpeechModel);
  if (dictationTile_->values() != model.dictationTile) dictationTile_->setValues(model.dictationTile);
  if (conductorTile_->values() != model.conductorTile) conductorTile_->setValues(model.conductorTile);
  directInsertion_->setText(voiceLabelText(model.directInsertionSymbol, toQString(model.directInsertionTitle)));
  setTextColor(directInsertion_, model.directInsertionColor);
  cancel_->setVisible(model.showsCancel);
  changeShortcut_->setEnabled(model.changeShortcutIsEnabled);
  networkNote_->setVisible(model.networkNote.has_value());
  networkNote_->setText(model.networkNote ? toQString(*model.networkNote) : QString());
}

}  // namespace kiv
