#include "KivVeskVoice/Overlay/Qt/VoiceOverlayAccessible.h"

#include "KivVeskVoice/Overlay/Qt/VoiceOverlayView.h"
#include "KivVeskVoice/Overlay/VoiceOverlayViewModel.h"

namespace kiv {

VoiceOverlayAccessible::VoiceOverlayAccessible(VoiceOverlayView* view) : QAccessibleWidget(view) {}

VoiceOverlayView* VoiceOverlayAccessible::view() const { return static_cast<VoiceOverlayView*>(widget()); }

QString VoiceOverlayAccessible::text(QAccessible::Text t) const {
  const VoiceOverlayState& model = view()->model();
  switch (t) {
    case QAccessible::Name:
      return QString::fromStdString(model.primaryActionAccessibilityLabel());
    case QAccessible::Value:
      return QString::fromStdString(VoiceOverlayViewModel::detailText(model));
    case QAccessible::Description: {
      // The card's detail, which says why ("Error" alone tells nothing): Qt's AT-SPI bridge
      // carries no Value text for a label. When the card cuts what does not fit, the description
      // carries both lines whole.
      const auto shown = view()->cardTexts(view()->cardTextWidth());
      const QString detail = QString::fromStdString(VoiceOverlayViewModel::cardDetail(model));
      if (!shown.elided) return detail;
      const QString title = QString::fromStdString(model.displayTitle());
      return detail.isEmpty() ? title : title + QLatin1Char('\n') + detail;
    }
    default:
      return {};
  }
}

QAccessible::Role VoiceOverlayAccessible::role() const {
  return view()->model().primaryAction() ? QAccessible::Button : QAccessible::StaticText;
}

QAccessible::State VoiceOverlayAccessible::state() const {
  QAccessible::State s = QAccessibleWidget::state();
  s.focusable = false;
  s.focused = false;
  return s;
}

QStringList VoiceOverlayAccessible::actionNames() const {
  if (!view()->model().primaryAction()) return {};
  return {QAccessibleActionInterface::pressAction()};
}

void VoiceOverlayAccessible::doAction(const QString& actionName) {
  if (actionName == QAccessibleActionInterface::pressAction()) view()->activate();
}

void installVoiceOverlayAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory([](const QString&, QObject* object) -> QAccessibleInterface* {
      if (auto* view = dynamic_cast<VoiceOverlayView*>(object)) return new VoiceOverlayAccessible(view);
      return nullptr;
    });
    return true;
  }();
  (void)installed;
}

}  // namespace kiv
