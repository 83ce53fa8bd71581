#include "KivVeskVoice/Shell/Qt/ShrinkingLabel.h"

#include <QFontMetrics>

#include <algorithm>

namespace kiv {

ShrinkingLabel::ShrinkingLabel(const QFont& font, QWidget* parent) : QLabel(parent), base_(font) {
  setFont(font);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setMinimumWidth(40);
}

void ShrinkingLabel::setFullText(const QString& text) {
  full_ = text;
  fit();
}

QSize ShrinkingLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  return {QFontMetrics(base_).horizontalAdvance(full_) + 2 + m.left() + m.right(),
          QFontMetrics(base_).height() + m.top() + m.bottom()};
}

QSize ShrinkingLabel::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  return {minimumWidth(), QFontMetrics(base_).height() + m.top() + m.bottom()};
}

void ShrinkingLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  fit();
}

void ShrinkingLabel::fit() {
  QFont font = base_;
  const double full = base_.pointSizeF() > 0 ? base_.pointSizeF() : base_.pixelSize();
  const auto setSize = [&](double size) {
    if (base_.pointSizeF() > 0) {
      font.setPointSizeF(size);
    } else {
      font.setPixelSize(std::max(1, int(size)));
    }
  };
  const int room = contentsRect().width();
  for (double scale = 1.0; scale >= 0.75; scale -= 0.05) {
    setSize(full * scale);
    if (QFontMetrics(font).horizontalAdvance(full_) <= room) break;
  }
  setFont(font);
  QLabel::setText(QFontMetrics(font).elidedText(full_, Qt::ElideRight, room));
}

}  // namespace kiv
