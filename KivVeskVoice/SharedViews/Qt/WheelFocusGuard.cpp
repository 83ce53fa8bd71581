#include "KivVeskVoice/SharedViews/Qt/WheelFocusGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>

namespace kiv {

namespace {

constexpr const char* kInstalledProperty = "kiv.wheelFocusGuard";

// The value control `widget` belongs to (a spin box's line edit belongs to its spin box), or none.
QWidget* valueControl(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)) return w;
    // A scroll bar is the page's own way to scroll; it keeps the wheel.
    if (auto* slider = qobject_cast<QAbstractSlider*>(w)) return qobject_cast<QScrollBar*>(slider) ? nullptr : w;
    if (w->isWindow()) return nullptr;
  }
  return nullptr;
}

// The nearest scroll area whose page holds `control`.
QAbstractScrollArea* enclosingScrollArea(QWidget* control) {
  for (QWidget* w = control->parentWidget(); w; w = w->parentWidget()) {
    auto* area = qobject_cast<QAbstractScrollArea*>(w);
    if (area && area->viewport()->isAncestorOf(control)) return area;
    if (w->isWindow()) return nullptr;
  }
  return nullptr;
}

}  // namespace

void WheelFocusGuard::install(QApplication& application) {
  if (application.property(kInstalledProperty).toBool()) return;
  application.setProperty(kInstalledProperty, true);
  application.installEventFilter(new WheelFocusGuard(&application));
}

bool WheelFocusGuard::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Polish && event->type() != QEvent::Wheel) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return false;

  if (event->type() == QEvent::Polish) {
    // Without this the wheel itself would give the control focus before it turned it.
    if (valueControl(widget) == widget && (widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) {
      widget->setFocusPolicy(Qt::StrongFocus);
    }
    return false;
  }

  QWidget* control = valueControl(widget);
  if (!control || control->hasFocus()) return false;
  if (QAbstractScrollArea* area = enclosingScrollArea(control)) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    QWidget* viewport = area->viewport();
    const QPointF position = viewport->mapFromGlobal(wheel->globalPosition());
    QWheelEvent forwarded(position, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                          wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(), Qt::MouseEventNotSynthesized,
                          wheel->pointingDevice());
    QCoreApplication::sendEvent(viewport, &forwarded);
  }
  // The control never sees the wheel while it lacks focus.
  return true;
}

}  // namespace kiv
