#include "platform/linux/X11SecureEventInput.h"

#include <X11/Xlib.h>

namespace kiv {

X11SecureEventInput::X11SecureEventInput(std::shared_ptr<X11DesktopConnection> connection)
    : connection_(std::move(connection)) {}

bool X11SecureEventInput::isEnabled() const {
  Display* display = connection_->display();
  if (!display) return true;
  const int status =
      XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (status != GrabSuccess || connection_->isLost()) return true;
  XUngrabKeyboard(display, CurrentTime);
  XSync(display, False);
  return connection_->isLost();
}

}  // namespace kiv
