#include "platform/linux/X11DesktopConnection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include "platform/linux/X11ErrorTrap.h"

namespace kiv {

namespace {
void onDesktopConnectionBroken(Display*, void* user) { static_cast<std::atomic<bool>*>(user)->store(true); }
}  // namespace

X11DesktopConnection::X11DesktopConnection(std::string display) : name_(std::move(display)) {}

X11DesktopConnection::~X11DesktopConnection() { close(); }

void X11DesktopConnection::close() {
  if (!display_) return;
  // A server that went away since the last question is found out while our handlers still
  // cover the connection.
  if (!*lost_) {
    XNoOp(display_);
    XSync(display_, False);
  }
  unwatchErrors(display_);
  if (*lost_) {
    // Xlib leaves its lock taken on a broken connection, so XCloseDisplay would wait forever.
    ::close(ConnectionNumber(display_));
  } else {
    XCloseDisplay(display_);
  }
  display_ = nullptr;
  xtest_ = -1;
}

Display* X11DesktopConnection::display() {
  if (display_ && lost_ && *lost_) close();
  if (display_) return display_;
  XInitThreads();
  Display* display = XOpenDisplay(name_.empty() ? nullptr : name_.c_str());
  if (!display) return nullptr;
  lost_ = std::make_shared<std::atomic<bool>>(false);
  XSetIOErrorExitHandler(display, onDesktopConnectionBroken, lost_.get());
  watchErrors(display);
  display_ = display;
  return display_;
}

bool X11DesktopConnection::hasXTest() {
  Display* d = display();
  if (!d) return false;
  if (xtest_ < 0) {
    int event = 0, error = 0, major = 0, minor = 0;
    xtest_ = XTestQueryExtension(d, &event, &error, &major, &minor) ? 1 : 0;
  }
  return xtest_ == 1;
}

}  // namespace kiv
