#include "testsupport/WindowManager.h"

#include "testsupport/DesktopSession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <spawn.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

extern char** environ;

namespace kiv::testing {

namespace {

std::optional<Window> windowProperty(Display* display, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<Window> value;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
          Success &&
      data && count == 1 && format == 32) {
    value = *reinterpret_cast<unsigned long*>(data);
  }
  if (data) XFree(data);
  return value;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

bool isRunning(Display* display) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const auto window = windowProperty(display, DefaultRootWindow(display), check);
  return window && *window != None && windowProperty(display, *window, check) == window;
}

bool manages(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), 0,
                         1024, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    const auto* windows = reinterpret_cast<unsigned long*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = windows[i] == window;
  }
  if (data) XFree(data);
  return found;
}

// Openbox names its check window before it has settled and drops a window mapped meanwhile: it
// is ready once it manages a probe window of ours, mapped again until it does.
bool managesAProbe(Display* display) {
  const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
  bool managed = false;
  for (int i = 0; i < 1500 && !managed; ++i) {
    if (i % 20 == 0) XMapWindow(display, probe);
    XSync(display, False);
    managed = manages(display, probe);
    if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  XDestroyWindow(display, probe);
  XSync(display, False);
  return managed;
}

}  // namespace

WindowManager::WindowManager() {
  std::string program = "openbox";
  std::string noSession = "--sm-disable";
  char* argv[] = {program.data(), noSession.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int failed = posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) {
    pid_ = -1;
    throw std::runtime_error("cannot start openbox (scripts/setup.sh installs it)");
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    endProcessTree(pid_);
    throw std::runtime_error("no X display for the window manager");
  }
  auto previous = XSetErrorHandler(ignoreErrors);
  bool running = false;
  for (int i = 0; i < 1500 && !running; ++i) {
    running = isRunning(display);
    if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const bool ready = running && managesAProbe(display);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  if (!ready) {
    endProcessTree(pid_);
    pid_ = -1;
    throw std::runtime_error("openbox did not become ready");
  }
}

WindowManager::~WindowManager() { endProcessTree(pid_); }

}  // namespace kiv::testing
