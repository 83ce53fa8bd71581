#include "KivVeskVoice/SharedViews/Qt/VoiceCardView.h"

#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "KivVeskVoice/SharedViews/VoiceCardParts.h"

#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QVBoxLayout>

namespace kiv {

VoiceCardView::VoiceCardView(const std::optional<std::string>& title, const std::optional<std::string>& systemImage,
                             QWidget* parent)
    : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 18, 18, 18);
  layout->setSpacing(14);
  if (auto h = voiceCardHeader(title, systemImage)) {
    header_ = new QLabel(voiceLabelText(h->systemImage, toQString(h->title)), this);
    header_->setObjectName("voice.card.header");
    header_->setFont(voiceFont(VoiceTextStyle::headline));
    layout->addWidget(header_);
  }
  content_ = new QVBoxLayout;
  content_->setContentsMargins(0, 0, 0, 0);
  content_->setSpacing(14);
  layout->addLayout(content_);
}

void VoiceCardView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor fill = palette().color(QPalette::Base);
  fill.setAlphaF(0.72);
  paintRoundedBox(p, QRectF(rect()), 16, fill, voiceColor(VoiceColor::primary, 0.08));
}

}  // namespace kiv
