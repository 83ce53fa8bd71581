#include "KivVeskVoice/Overlay/Qt/QtScreenInfo.h"

#include <QCursor>
#include <QGuiApplication>
#include <QObject>
#include <QScreen>

namespace kiv {

double screenFlipAxis() {
  QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return 0;
  const QRect g = primary->geometry();
  return double(g.y()) + g.height();
}

ScreenRect flipVertically(const ScreenRect& rect, double axis) {
  return {rect.x, axis - (rect.y + rect.height), rect.width, rect.height};
}

QtScreenInfo::QtScreenInfo() : connections_(std::make_unique<QObject>()) {
  auto changed = [this] {
    watch();
    screensChanged.emit();
  };
  QObject::connect(qApp, &QGuiApplication::screenAdded, connections_.get(), changed);
  QObject::connect(qApp, &QGuiApplication::screenRemoved, connections_.get(), changed);
  QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, connections_.get(), changed);
  watch();
}

QtScreenInfo::~QtScreenInfo() = default;

void QtScreenInfo::watch() {
  for (QScreen* screen : QGuiApplication::screens()) {
    QObject::disconnect(screen, nullptr, connections_.get(), nullptr);
    QObject::connect(screen, &QScreen::geometryChanged, connections_.get(), [this] { screensChanged.emit(); });
    QObject::connect(screen, &QScreen::availableGeometryChanged, connections_.get(),
                     [this] { screensChanged.emit(); });
  }
}

std::optional<ScreenGeometry> QtScreenInfo::mainScreen() const {
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  const double axis = screenFlipAxis();
  const auto convert = [axis](const QRect& r) {
    return flipVertically(ScreenRect{double(r.x()), double(r.y()), double(r.width()), double(r.height())}, axis);
  };
  ScreenGeometry geometry;
  geometry.frame = convert(screen->geometry());
  geometry.visibleFrame = convert(screen->availableGeometry());
  return geometry;
}

}  // namespace kiv
