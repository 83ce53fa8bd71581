#pragma once
// One line of the permission card: a status icon, the permission's name and explanation and,
// while the permission is missing, an action hint. A missing permission makes the whole row one
// button (a click anywhere in it runs the action once); an authorized row is static.
#include "KivVeskVoice/SessionState/VoicePermissionState.h"

#include <QAbstractButton>

#include <functional>
#include <string>

namespace kiv {

class PermissionRow final : public QAbstractButton {
 public:
  struct Values {
    std::string title;
    std::string detail;
    VoicePermissionState state = VoicePermissionState::notDetermined;
    std::string actionTitle;
    std::function<void()> action;
  };

  explicit PermissionRow(Values values, QWidget* parent = nullptr);

  bool isStatic() const { return static_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  bool static_;
};

}  // namespace kiv
