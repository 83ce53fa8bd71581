#include "KivVeskVoice/Overlay/Qt/tests/xvfb/XServerClient.h"

#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/xvfb/XvfbQtEnvironment.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <string>

namespace kiv::testing {

namespace {
Display* asDisplay(void* display) { return static_cast<Display*>(display); }
}  // namespace

XServerClient::XServerClient() : display_(XOpenDisplay(xvfbDisplay().c_str())) {}

XServerClient::~XServerClient() {
  if (!display_) return;
  actAsCompositor(false);
  XCloseDisplay(asDisplay(display_));
}

void XServerClient::actAsCompositor(bool acting) {
  Display* display = asDisplay(display_);
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  const Atom selection = XInternAtom(display, name.c_str(), False);
  if (acting && !compositorWindow_) {
    compositorWindow_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, selection, compositorWindow_, CurrentTime);
  } else if (!acting && compositorWindow_) {
    XSetSelectionOwner(display, selection, None, CurrentTime);
    XDestroyWindow(display, compositorWindow_);
    compositorWindow_ = 0;
  }
  XSync(display, False);
}

std::uint64_t XServerClient::focus() {
  Window window = 0;
  int revert = 0;
  XGetInputFocus(asDisplay(display_), &window, &revert);
  return window;
}

void XServerClient::click(int x, int y) {
  Display* display = asDisplay(display_);
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
}

}  // namespace kiv::testing
