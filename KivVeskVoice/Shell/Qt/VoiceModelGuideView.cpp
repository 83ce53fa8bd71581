#include "KivVeskVoice/Shell/Qt/VoiceModelGuideView.h"

#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "KivVeskVoice/Shell/VoiceModelGuide.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kiv {

namespace {
QLabel* label(QWidget* parent, const QString& text, const QFont& font, const char* name) {
  auto* l = new QLabel(text, parent);
  l->setFont(font);
  l->setObjectName(name);
  l->setWordWrap(true);
  return l;
}
}  // namespace

VoiceModelGuideView::VoiceModelGuideView(bool isOnboarding, QWidget* parent) : QWidget(parent) {
  const auto guide = VoiceModelGuide::make(isOnboarding);
  setObjectName(toQString(VoiceModelGuide::accessibilityIdentifier));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 8, 0, 8);
  column->setSpacing(16);
  if (guide.heading) {
    auto* heading = label(this, toQString(*guide.heading), voiceFont(VoiceTextStyle::title2, QFont::Bold),
                          "voice.models.heading");
    markAsHeading(heading);
    column->addWidget(heading);
  }
  for (const auto& role : guide.roles) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    auto* icon = label(this, voiceSymbolGlyph(role.icon), voiceFont(VoiceTextStyle::title3), "voice.models.role.icon");
    icon->setFixedWidth(26);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setTextColor(icon, VoiceColor::accent);
    hideFromAccessibility(icon);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(label(this, toQString(role.title), voiceFont(VoiceTextStyle::headline), "voice.models.role.title"));
    texts->addWidget(
        label(this, toQString(role.models), voiceFont(VoiceTextStyle::callout, QFont::Medium), "voice.models.role.models"));
    if (role.detail) {
      auto* detail = label(this, toQString(*role.detail), voiceFont(VoiceTextStyle::callout), "voice.models.role.detail");
      setTextColor(detail, VoiceColor::secondary);
      texts->addWidget(detail);
    }
    row->addLayout(texts, 1);
    column->addLayout(row);
  }
  auto* hint = label(this, voiceLabelText(guide.hintSymbol, toQString(guide.hint)), voiceFont(VoiceTextStyle::callout),
                     "voice.models.hint");
  setTextColor(hint, VoiceColor::secondary);
  column->addWidget(hint);
}

}  // namespace kiv
