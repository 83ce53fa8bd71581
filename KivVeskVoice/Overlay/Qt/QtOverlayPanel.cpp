#include "KivVeskVoice/Overlay/Qt/QtOverlayPanel.h"

#include "KivVeskVoice/Overlay/Qt/QtScreenInfo.h"
#include "common/Logger.h"

#include <QGuiApplication>
#include <QPolygon>
#include <QRegion>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

#include <X11/Xlib.h>

#include <cmath>
#include <string>

namespace kiv {

namespace {

const Logger& overlayLogger() {
  static const Logger logger("Overlay");
  return logger;
}

}  // namespace

QtOverlayPanel::QtOverlayPanel(const OverlayPanelConfiguration& configuration, VoiceOverlayState& model,
                               std::function<void()> onClick, const AccessibilityDisplaySettings& displaySettings)
    : QWidget(nullptr),
      view_(new VoiceOverlayView(model, std::move(onClick), displaySettings, this)),
      entrance_(new QVariantAnimation(this)),
      size_(configuration.contentSize),
      shadow_(configuration.hasShadow) {
  Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus;
  if (QGuiApplication::platformName() == QLatin1String("xcb")) flags |= Qt::X11BypassWindowManagerHint;
  // On Wayland every ordinary window takes the keyboard from the field being dictated into
  // when it appears, and Qt 6 here has no layer-shell: the panel is a popup instead, which
  // never takes the focus (see orderFront()).
  if (onWayland()) flags = Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
  setWindowFlags(flags);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  setObjectName("com.kivvoice.app.overlay-panel");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  entrance_->setEasingCurve(QEasingCurve::OutCubic);
  entrance_->setStartValue(0.0);
  entrance_->setEndValue(1.0);
  place();
  // The native window exists from the start, so input transparency can be set before showing.
  create();
  setIgnoresMouseEvents(configuration.ignoresMouseEvents);
  // A new state can change the outline's corner radius at the same size. The window is named
  // by the card's title for screen readers (its view inside says why, in its description).
  const auto update = [this, &model] {
    const QString title = QString::fromStdString(model.displayTitle());
    if (accessibleName() != title) setAccessibleName(title);
    updateShapeMask();
  };
  modelConnection_ = model.changed.connect([update](VoiceOverlayState::Field) { update(); });
  update();
}

QtOverlayPanel::~QtOverlayPanel() { entrance_->stop(); }

bool QtOverlayPanel::onWayland() { return QGuiApplication::platformName() == QLatin1String("wayland"); }

void QtOverlayPanel::orderFront() {
  if (onWayland()) {
    // A popup belongs to a window of ours that is on screen, and the compositor places it
    // beside that window, the active one where one of ours is; with none on screen the
    // indicator stays hidden.
    const auto fits = [this](QWindow* window) {
      return window && window != windowHandle() && window->isVisible() && window->handle() &&
             window->type() != Qt::ToolTip && window->type() != Qt::Popup;
    };
    QWindow* parent = fits(QGuiApplication::focusWindow()) ? QGuiApplication::focusWindow() : nullptr;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
      if (parent) break;
      if (fits(window)) parent = window;
    }
    if (!parent) {
      overlayLogger().info("event=overlay_hidden reason=no_window_on_screen");
      return;
    }
    if (QWindow* window = windowHandle()) window->setTransientParent(parent);
    popupParent_ = parent;
    place();
    overlayLogger().info("event=overlay_popup");
  }
  show();
  raise();
}

void QtOverlayPanel::orderOut() {
  entrance_->stop();
  hide();
}

void QtOverlayPanel::setAlpha(double alpha) {
  alpha_ = alpha;
  // Wayland's Qt platform has no window opacity; the panel shows at full strength there.
  if (!onWayland()) setWindowOpacity(alpha);
}

void QtOverlayPanel::setIgnoresMouseEvents(bool ignores) {
  ignoresMouse_ = ignores;
  // Set on the native window, which passes clicks and hovering to what lies below; changing the
  // widget's flags would hide and recreate the window.
  if (QWindow* window = windowHandle()) window->setFlag(Qt::WindowTransparentForInput, ignores);
}

void QtOverlayPanel::setContentSize(OverlaySize size) {
  size_ = size;
  place();
}

void QtOverlayPanel::setOrigin(OverlayPoint origin) {
  // A new place cuts a running entrance short (the panel is shown again while it comes in): the
  // panel then stands at its entrance's end, fully shown, never at the nearly transparent alpha
  // the entrance had reached a few milliseconds after it began.
  if (isEntranceRunning()) {
    entrance_->stop();
    setAlpha(entranceAlpha_);
  }
  origin_ = origin;
  place();
}

void QtOverlayPanel::place() {
  const int w = int(std::lround(size_.width));
  const int h = int(std::lround(size_.height));
  const ScreenRect frame = flipVertically({origin_.x, origin_.y, double(w), double(h)}, screenFlipAxis());
  const bool resized = size() != QSize(w, h);
  setFixedSize(w, h);
  if (onWayland() && popupParent_) {
    // The compositor alone knows where windows are; a popup is placed relative to its parent,
    // here near its top left corner, which stays in the part a tiling compositor shows.
    move(popupParent_->x() + 8, popupParent_->y() + 8);
  } else {
    move(int(std::lround(frame.x)), int(std::lround(frame.y)));
  }
  updateShapeMask();
  // On X11 a window that takes input gets an input shape of its size at that moment; a resize
  // leaves the old shape, so it is made again.
  if (resized && !ignoresMouse_) {
    if (QWindow* window = windowHandle()) {
      window->setFlag(Qt::WindowTransparentForInput, true);
      window->setFlag(Qt::WindowTransparentForInput, false);
    }
  }
}

bool QtOverlayPanel::compositorRuns() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 ? x11->display() : nullptr;
  // Other platforms composite their windows themselves.
  if (!display) return true;
  const std::string selection = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  const Atom atom = XInternAtom(display, selection.c_str(), False);
  return atom != None && XGetSelectionOwner(display, atom) != None;
}

void QtOverlayPanel::updateShapeMask() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  if (compositorRuns()) {
    if (!mask().isEmpty()) clearMask();
    return;
  }
  view_->resize(size());
  const QRegion shape(view_->outline().toFillPolygon().toPolygon());
  if (shape != mask()) setMask(shape);
}

bool QtOverlayPanel::isEntranceRunning() const { return entrance_->state() == QAbstractAnimation::Running; }

void QtOverlayPanel::animateEntrance(OverlayPoint target, double alpha, double seconds) {
  entrance_->stop();
  QObject::disconnect(entrance_, nullptr, this, nullptr);
  const OverlayPoint from = origin_;
  const double fromAlpha = alpha_;
  entranceAlpha_ = alpha;
  entrance_->setDuration(int(std::lround(seconds * 1000)));
  QObject::connect(entrance_, &QVariantAnimation::valueChanged, this, [=, this](const QVariant& value) {
    const double k = value.toDouble();
    origin_ = {from.x + (target.x - from.x) * k, from.y + (target.y - from.y) * k};
    place();
    setAlpha(fromAlpha + (alpha - fromAlpha) * k);
  });
  QObject::connect(entrance_, &QVariantAnimation::finished, this, [=, this] {
    origin_ = target;
    place();
    setAlpha(alpha);
  });
  entrance_->start();
}

}  // namespace kiv
