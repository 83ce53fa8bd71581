// Keeps the mouse wheel from changing a setting by accident: a combo box, spin box or slider
// that does not have keyboard focus hands the wheel to the page that holds it, so scrolling a
// long settings page over such a control scrolls the page and changes nothing.
#pragma once

#include <QObject>

class QApplication;

namespace kiv {

class WheelFocusGuard final : public QObject {
 public:
  // Installs one guard on the application, for every window; a second call does nothing.
  static void install(QApplication& application);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit WheelFocusGuard(QObject* parent) : QObject(parent) {}
};

}  // namespace kiv
