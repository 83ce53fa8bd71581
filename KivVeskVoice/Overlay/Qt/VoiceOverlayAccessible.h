#pragma once
// The overlay panel as one accessibility element: the primary action's label as its name, the
// detail text as its value, and, only while the panel can be clicked, the button role with a
// press action that does what a click does. Nothing inside it is exposed on its own.
#include <QAccessibleWidget>

namespace kiv {

class VoiceOverlayView;

class VoiceOverlayAccessible final : public QAccessibleWidget {
 public:
  explicit VoiceOverlayAccessible(VoiceOverlayView* view);

  QString text(QAccessible::Text t) const override;
  QAccessible::Role role() const override;
  QAccessible::State state() const override;
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  QStringList actionNames() const override;
  void doAction(const QString& actionName) override;
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  VoiceOverlayView* view() const;
};

// Registers the element's factory with Qt once.
void installVoiceOverlayAccessibility();

}  // namespace kiv
