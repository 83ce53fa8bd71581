#include "KivVeskVoice/Overlay/Qt/LayerShellOverlayPanel.h"

#include "KivVeskVoice/Overlay/Qt/QtScreenInfo.h"
#include "common/Logger.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <cstring>

namespace kiv {

namespace {

const Logger& panelLogger() {
  static const Logger logger("Overlay");
  return logger;
}

// Often enough for the listening pill's motion; a picture that did not change is not sent.
constexpr int kFrameMilliseconds = 33;

}  // namespace

LayerShellOverlayPanel::LayerShellOverlayPanel(std::unique_ptr<QtOverlayPanel> panel)
    : WrappedOverlayPanel(std::move(panel)), frames_(new QTimer(this)) {
  frames_->setInterval(kFrameMilliseconds);
  QObject::connect(frames_, &QTimer::timeout, this, [this] { render(); });
  // The surface's thread reports here through the event loop; a report that comes after the
  // panel went is dropped with it.
  surface_ = std::make_unique<WaylandLayerSurface>(
      [this](WaylandLayerSurface::Availability availability) {
        QMetaObject::invokeMethod(this, [this, availability] { availabilityKnown(availability); }, Qt::QueuedConnection);
      },
      [this](const WaylandLayerSurface::PointerEvent& event) {
        QMetaObject::invokeMethod(this, [this, event] { pointer(event); }, Qt::QueuedConnection);
      });
}

LayerShellOverlayPanel::~LayerShellOverlayPanel() = default;

bool LayerShellOverlayPanel::usesLayerSurface() const {
  return !fallback_ && surface_->availability() != WaylandLayerSurface::Availability::unavailable;
}

void LayerShellOverlayPanel::availabilityKnown(WaylandLayerSurface::Availability availability) {
  if (availability != WaylandLayerSurface::Availability::unavailable || fallback_) return;
  fallback_ = true;
  frames_->stop();
  // Shown while the compositor was still being asked, or when the connection to it was lost:
  // the popup takes over.
  if (visible_) panel_->orderFront();
}

void LayerShellOverlayPanel::orderFront() {
  if (!usesLayerSurface()) {
    panel_->orderFront();
    return;
  }
  if (!visible_) panelLogger().info("event=overlay_layer_surface shown=true");
  visible_ = true;
  frames_->start();
  render();
}

void LayerShellOverlayPanel::orderOut() {
  panel_->orderOut();
  if (visible_) panelLogger().info("event=overlay_layer_surface shown=false");
  visible_ = false;
  placed_ = QRect();
  frames_->stop();
  surface_->hide();
}

bool LayerShellOverlayPanel::isVisible() const { return usesLayerSurface() ? visible_ : panel_->isVisible(); }

void LayerShellOverlayPanel::setAlpha(double alpha) {
  panel_->setAlpha(alpha);
  render();
}

void LayerShellOverlayPanel::setIgnoresMouseEvents(bool ignores) {
  panel_->setIgnoresMouseEvents(ignores);
  render();
}

void LayerShellOverlayPanel::setContentSize(OverlaySize size) {
  panel_->setContentSize(size);
  render();
}

void LayerShellOverlayPanel::setOrigin(OverlayPoint origin) {
  panel_->setOrigin(origin);
  render();
}

void LayerShellOverlayPanel::animateEntrance(OverlayPoint origin, double alpha, double seconds) {
  // The popup's animation moves its origin and alpha; each frame here draws what it reached.
  panel_->animateEntrance(origin, alpha, seconds);
  render();
}

void LayerShellOverlayPanel::render() {
  if (!visible_ || !usesLayerSurface()) return;
  const OverlaySize size = panel_->contentSize();
  const int w = int(std::lround(size.width));
  const int h = int(std::lround(size.height));
  if (w <= 0 || h <= 0) return;
  const OverlayPoint origin = panel_->origin();
  const ScreenRect frame = flipVertically({origin.x, origin.y, double(w), double(h)}, screenFlipAxis());
  const QPoint topLeft(int(std::lround(frame.x)), int(std::lround(frame.y)));
  // The compositor places the surface on an output of its choice, the one in use; the place is
  // counted from that screen's corner.
  const QScreen* screen = QGuiApplication::screenAt(topLeft + QPoint(w / 2, h / 2));
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QPoint corner = screen ? screen->geometry().topLeft() : QPoint();

  VoiceOverlayView& view = panel_->view();
  if (view.size() != QSize(w, h)) view.resize(w, h);
  QImage drawn(w, h, QImage::Format_ARGB32_Premultiplied);
  drawn.fill(Qt::transparent);
  view.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
  QImage picture(w, h, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  {
    QPainter painter(&picture);
    painter.setOpacity(std::clamp(panel_->alpha(), 0.0, 1.0));
    painter.drawImage(0, 0, drawn);
  }

  WaylandLayerSurface::Frame out;
  out.width = w;
  out.height = h;
  out.left = std::max(0, topLeft.x() - corner.x());
  out.top = std::max(0, topLeft.y() - corner.y());
  out.takesPointer = !panel_->ignoresMouseEvents();
  if (const QRect placed(out.left, out.top, w, h); placed != placed_) {
    placed_ = placed;
    panelLogger().info("event=overlay_layer_frame left=%d top=%d width=%d height=%d", out.left, out.top, w, h);
  }
  out.pixels.resize(std::size_t(w) * std::size_t(h));
  for (int y = 0; y < h; ++y)
    std::memcpy(out.pixels.data() + std::size_t(y) * std::size_t(w), picture.constScanLine(y), std::size_t(w) * 4);
  surface_->show(std::move(out));
}

void LayerShellOverlayPanel::pointer(const WaylandLayerSurface::PointerEvent& event) {
  if (!visible_ || panel_->ignoresMouseEvents()) return;
  VoiceOverlayView& view = panel_->view();
  const QPointF local(event.x, event.y);
  using Kind = WaylandLayerSurface::PointerEvent::Kind;
  switch (event.kind) {
    case Kind::enter: {
      QEnterEvent enter(local, local, local);
      QCoreApplication::sendEvent(&view, &enter);
      break;
    }
    case Kind::leave: {
      QEvent leave(QEvent::Leave);
      QCoreApplication::sendEvent(&view, &leave);
      break;
    }
    case Kind::motion:
      break;
    case Kind::press:
    case Kind::release: {
      const bool press = event.kind == Kind::press;
      QMouseEvent mouse(press ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, local, local, local,
                        Qt::LeftButton, press ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&view, &mouse);
      break;
    }
  }
  render();
}

}  // namespace kiv
