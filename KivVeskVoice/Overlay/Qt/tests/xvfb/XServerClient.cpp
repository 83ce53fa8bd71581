#include "KivVeskVoice/Overlay/Qt/tests/xvfb/XServerClient.h"

#include "KivVeskVoice/KivVeskVoiceApp/Qt/tests/xvfb/XvfbQtEnvironment.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace kiv::testing {

namespace {
Display* asDisplay(void* display) { return static_cast<Display*>(display); }
}  // namespace

XServerClient::XServerClient() : display_(XOpenDisplay(xvfbDisplay().c_str())) {}

XServerClient::~XServerClient() {
  if (display_) XCloseDisplay(asDisplay(display_));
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
