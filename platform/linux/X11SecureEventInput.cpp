#include "platform/linux/X11SecureEventInput.h"

#include "platform/linux/X11ErrorTrap.h"

#include <X11/Xlib.h>

namespace kiv {

X11SecureEventInput::X11SecureEventInput(std::shared_ptr<X11DesktopConnection> connection)
    : connection_(std::move(connection)) {}

bool X11SecureEventInput::isEnabled() const {
  Display* display = connection_->display();
  if (!display) return true;
  // A grab that takes effect tells the window with the keyboard that it lost it until the grab
  // ends (FocusOut and FocusIn, mode Grab); GTK takes that for a real focus change and moves its
  // input method off the field meanwhile. So the probe asks for a grab on a window that is not
  // viewable: the server first refuses a keyboard another client holds (AlreadyGrabbed, or
  // Frozen), and otherwise refuses the unviewable window (NotViewable). No grab ever starts.
  XSetWindowAttributes attributes{};
  const Window probe = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, InputOnly,
                                     CopyFromParent, 0, &attributes);
  clearTrappedError(display);
  const int status = XGrabKeyboard(display, probe, False, GrabModeAsync, GrabModeAsync, CurrentTime);
  // A server that granted it after all: let go at once.
  if (status == GrabSuccess) XUngrabKeyboard(display, CurrentTime);
  XDestroyWindow(display, probe);
  XSync(display, False);
  const bool answered = trappedError(display) == Success && !connection_->isLost();
  return !answered || (status != GrabNotViewable && status != GrabSuccess);
}

}  // namespace kiv
