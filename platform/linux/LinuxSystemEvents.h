#pragma once
// The system notifications Linux offers the controller without a login-manager connection:
// input-source changes from the keyboard layout, screen changes from the screen list. Sleep and
// the end of the active user session need the login manager, and screen sleep has no Linux
// signal, so those are never posted here.
#include "platform/KeyboardLayout.h"
#include "platform/ScreenInfo.h"
#include "platform/SystemEvents.h"

namespace kiv {

class LinuxSystemEvents final : public SystemEventCenter {
 public:
  // Both sources emit on the main executor and must outlive this.
  LinuxSystemEvents(KeyboardLayout& keyboard, ScreenInfo& screens) {
    layout_ = keyboard.selectionChanged().connect([this] { post(Notification::selectedInputSourceChanged); });
    screens_ = screens.screensChanged.connect([this] { post(Notification::screenParametersChanged); });
  }

 private:
  Connection layout_;
  Connection screens_;
};

}  // namespace kiv
