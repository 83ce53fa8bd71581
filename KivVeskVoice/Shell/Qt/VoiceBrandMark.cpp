#include "KivVeskVoice/Shell/Qt/VoiceBrandMark.h"

#include "KivVeskVoice/SharedViews/Qt/VoiceStyle.h"
#include "KivVeskVoice/Shell/VoiceModelGuide.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>

namespace kiv {

VoiceBrandMark::VoiceBrandMark(int size, QWidget* parent) : QWidget(parent), size_(size) {
  setObjectName("voice.brandMark");
  setFixedSize(size, size);
  setAttribute(Qt::WA_TranslucentBackground);
  hideFromAccessibility(this);
}

void VoiceBrandMark::paintEvent(QPaintEvent*) {
  const QIcon icon = QApplication::windowIcon();
  if (icon.isNull()) return;
  const double dpr = devicePixelRatioF();
  // The icon's own shape at the largest size it offers up to what the square needs.
  const int wanted = int(size_ * dpr + 0.5);
  QSize natural = icon.actualSize(QSize(wanted, wanted));
  if (natural.isEmpty()) natural = QSize(wanted, wanted);
  const auto r = brandMarkIconRect(size_, natural.width(), natural.height());
  const QPixmap pixmap = icon.pixmap(natural);
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawPixmap(QRectF(r.x, r.y, r.width, r.height), pixmap, QRectF(pixmap.rect()));
}

}  // namespace kiv
