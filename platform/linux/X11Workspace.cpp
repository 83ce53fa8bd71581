#include "platform/linux/X11Workspace.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <cerrno>
#include <vector>

#include "platform/linux/X11ErrorTrap.h"

namespace kiv {

namespace {

// Windows examined when looking for a process's window: a desktop has far fewer top levels.
constexpr unsigned maximumTopLevels = 4096;

std::optional<unsigned long> cardinalProperty(Display* display, Window window, const char* name) {
  const Atom property = XInternAtom(display, name, True);
  if (property == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  clearTrappedError(display);
  const int status = XGetWindowProperty(display, window, property, 0, 1, False, AnyPropertyType, &type, &format,
                                        &count, &after, &data);
  std::optional<unsigned long> value;
  if (status == Success && trappedError(display) == Success && data && count == 1 && format == 32) {
    value = *reinterpret_cast<unsigned long*>(data);
  }
  if (data) XFree(data);
  return value;
}

// A window manager lists its client windows (its frames are what the root holds).
std::vector<Window> clientList(Display* display, Window root) {
  std::vector<Window> windows;
  const Atom property = XInternAtom(display, "_NET_CLIENT_LIST", True);
  if (property == None) return windows;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  clearTrappedError(display);
  if (XGetWindowProperty(display, root, property, 0, maximumTopLevels, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) == Success &&
      trappedError(display) == Success && data && format == 32) {
    const auto* ids = reinterpret_cast<unsigned long*>(data);
    windows.assign(ids, ids + count);
  }
  if (data) XFree(data);
  return windows;
}

std::optional<Window> parentOf(Display* display, Window window) {
  Window root = None, parent = None;
  Window* children = nullptr;
  unsigned count = 0;
  clearTrappedError(display);
  const Status ok = XQueryTree(display, window, &root, &parent, &children, &count);
  if (children) XFree(children);
  if (!ok || trappedError(display) != Success || parent == None || parent == root) return std::nullopt;
  return parent;
}

std::optional<std::string> windowClass(Display* display, Window window) {
  XClassHint hint{nullptr, nullptr};
  clearTrappedError(display);
  if (!XGetClassHint(display, window, &hint) || trappedError(display) != Success) return std::nullopt;
  std::optional<std::string> result;
  if (hint.res_class) result = std::string(hint.res_class);
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return result;
}

bool processGone(std::int32_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

X11Workspace::X11Workspace(std::shared_ptr<X11DesktopConnection> connection, IdentifierRule isBundleIdentifier)
    : connection_(std::move(connection)), isBundleIdentifier_(std::move(isBundleIdentifier)) {}

std::optional<RunningApplication> X11Workspace::applicationOfWindow(unsigned long start, bool active) const {
  Display* display = connection_->display();
  if (!display) return std::nullopt;
  // The focus can sit on a child window; the process is named on the top level.
  for (std::optional<Window> window = start; window; window = parentOf(display, *window)) {
    const auto pid = cardinalProperty(display, *window, "_NET_WM_PID");
    if (!pid) continue;
    if (*pid == 0 || *pid > 0x7fffffffUL) return std::nullopt;
    RunningApplication application;
    application.processIdentifier = static_cast<std::int32_t>(*pid);
    if (auto identifier = windowClass(display, *window); identifier && isBundleIdentifier_(*identifier)) {
      application.bundleIdentifier = std::move(identifier);
    }
    application.isActive = active;
    application.isTerminated = processGone(application.processIdentifier);
    return application;
  }
  return std::nullopt;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const {
  Display* display = connection_->display();
  if (!display) return std::nullopt;
  const Window root = DefaultRootWindow(display);
  if (auto active = cardinalProperty(display, root, "_NET_ACTIVE_WINDOW"); active && *active != None) {
    return applicationOfWindow(*active, true);
  }
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus == None || focus == PointerRoot || focus == root) return std::nullopt;
  return applicationOfWindow(focus, true);
}

std::optional<RunningApplication> X11Workspace::runningApplication(std::int32_t processIdentifier) const {
  if (processIdentifier < 1) return std::nullopt;
  const auto front = frontmostApplication();
  if (front && front->processIdentifier == processIdentifier) return front;
  Display* display = connection_->display();
  if (!display) return std::nullopt;
  std::vector<Window> topLevels = clientList(display, DefaultRootWindow(display));
  if (topLevels.empty()) {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    clearTrappedError(display);
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return std::nullopt;
    topLevels.assign(children, children + std::min(count, maximumTopLevels));
    if (children) XFree(children);
  }
  for (Window window : topLevels) {
    const auto pid = cardinalProperty(display, window, "_NET_WM_PID");
    if (pid && *pid == static_cast<unsigned long>(processIdentifier)) return applicationOfWindow(window, false);
  }
  return std::nullopt;
}

}  // namespace kiv
