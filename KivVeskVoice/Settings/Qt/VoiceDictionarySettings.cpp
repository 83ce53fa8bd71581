#include "KivVeskVoice/Settings/Qt/VoiceDictionarySettings.h"

#include "KivVeskVoice/Settings/Qt/VoiceMessageSettingsView.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "KivVeskVoice/SharedViews/Qt/VoiceTextPreferenceSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace kiv {

VoiceDictionarySettings::VoiceDictionarySettings(VoiceAppControlling& model, QWidget* parent)
    : QScrollArea(parent), model_(model) {
  setObjectName("voice.settings.dictionary");
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* content = new QWidget(this);
  content->setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);

  const auto m = VoiceDictionarySettingsModel::make(model_.isBusy());
  auto* heading = new QHBoxLayout;
  heading->setSpacing(12);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(4);
  auto* title = new QLabel(toQString(m.title), content);
  title->setFont(voiceFont(VoiceTextStyle::title2, QFont::DemiBold));
  markAsHeading(title);
  auto* subtitle = new QLabel(toQString(m.subtitle), content);
  subtitle->setFont(voiceFont(VoiceTextStyle::callout));
  subtitle->setWordWrap(true);
  setTextColor(subtitle, VoiceColor::secondary);
  titles->addWidget(title);
  titles->addWidget(subtitle);
  heading->addLayout(titles, 1);
  heading->addSpacing(12);
  badge_ = new QLabel(content);
  badge_->setObjectName("voice.settings.dictionary.lock");
  badge_->setFont(voiceFont(VoiceTextStyle::caption, QFont::Medium));
  badge_->setContentsMargins(9, 6, 9, 6);
  badge_->setStyleSheet(QString("background: %1; border-radius: 11px;").arg(voiceQuaternaryFill(0.65).name(QColor::HexArgb)));
  setTextColor(badge_, VoiceColor::secondary);
  heading->addWidget(badge_, 0, Qt::AlignTop);
  column->addLayout(heading);

  messages_ = new VoiceMessageSettingsView(model_, content);
  column->addWidget(messages_);

  for (const auto& card : m.cards) {
    const auto which = card.text;
    auto* section = new VoiceTextPreferenceSection(card.values, card.accent,
                                                   [this, which](std::string text) { write(which, std::move(text)); },
                                                   content);
    cards_[static_cast<size_t>(which)] = section;
    column->addWidget(section);
  }
  column->addStretch(1);
  setWidget(content);
  render();
}

std::string VoiceDictionarySettings::text(VoiceDictionaryText which) const {
  switch (which) {
    case VoiceDictionaryText::recognitionTerms:
      return model_.personalDictionaryText();
    case VoiceDictionaryText::replacementRules:
      return model_.replacementRulesText();
    case VoiceDictionaryText::customInstructions:
      return model_.customInstructionsText();
  }
  return {};
}

void VoiceDictionarySettings::write(VoiceDictionaryText which, std::string text) {
  switch (which) {
    case VoiceDictionaryText::recognitionTerms:
      model_.setPersonalDictionaryText(std::move(text));
      break;
    case VoiceDictionaryText::replacementRules:
      model_.setReplacementRulesText(std::move(text));
      break;
    case VoiceDictionaryText::customInstructions:
      model_.setCustomInstructionsText(std::move(text));
      break;
  }
  // What the controller kept goes back into the card, also when it cut the text.
  render();
}

void VoiceDictionarySettings::render() {
  const auto m = VoiceDictionarySettingsModel::make(model_.isBusy());
  badge_->setVisible(m.lockBadge.has_value());
  if (m.lockBadge) {
    badge_->setText(voiceLabelText(m.lockBadge->systemImage, toQString(m.lockBadge->text)));
    badge_->setAccessibleName(toQString(m.lockBadge->accessibilityLabel));
  }
  messages_->render();
  for (const auto& card : m.cards) cards_[static_cast<size_t>(card.text)]->render(text(card.text), card.isDisabled);
}

void VoiceDictionarySettings::paintEvent(QPaintEvent* event) {
  // A faint wash behind the page: cyan at the top leading corner to purple at the bottom
  // trailing one.
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), palette().window());
  QLinearGradient wash(viewport()->rect().topLeft(), viewport()->rect().bottomRight());
  wash.setColorAt(0, voiceColor(VoiceColor::cyan, 0.035));
  wash.setColorAt(0.5, Qt::transparent);
  wash.setColorAt(1, voiceColor(VoiceColor::purple, 0.035));
  painter.fillRect(viewport()->rect(), wash);
  painter.end();
  QScrollArea::paintEvent(event);
}

}  // namespace kiv
