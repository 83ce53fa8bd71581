#include "platform/linux/X11Workspace.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/X11ErrorTrap.h"

namespace kiv {

namespace {

// Windows examined when looking for a process's window: a desktop has far fewer top levels.
constexpr unsigned maximumTopLevels = 4096;

// One 32-bit value of a property; of any type unless `requested` names one.
std::optional<unsigned long> cardinalProperty(Display* display, Window window, const char* name,
                                              Atom requested = AnyPropertyType) {
  const Atom property = XInternAtom(display, name, True);
  if (property == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  clearTrappedError(display);
  const int status = XGetWindowProperty(display, window, property, 0, 1, False, requested, &type, &format, &count,
                                        &after, &data);
  std::optional<unsigned long> value;
  if (status == Success && trappedError(display) == Success && data && count == 1 && format == 32) {
    value = *reinterpret_cast<unsigned long*>(data);
  }
  if (data) XFree(data);
  return value;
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

std::vector<unsigned long> longListProperty(Display* display, Window window, const char* name, Atom type) {
  std::vector<unsigned long> values;
  const Atom property = XInternAtom(display, name, True);
  if (property == None) return values;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  clearTrappedError(display);
  if (XGetWindowProperty(display, window, property, 0, maximumTopLevels, False, type, &actual, &format, &count,
                         &after, &data) == Success &&
      trappedError(display) == Success && data && format == 32) {
    const auto* items = reinterpret_cast<unsigned long*>(data);
    values.assign(items, items + count);
  }
  if (data) XFree(data);
  return values;
}

// A window manager lists its client windows (its frames are what the root holds).
std::vector<Window> clientList(Display* display, Window root) {
  return longListProperty(display, root, "_NET_CLIENT_LIST", XA_WINDOW);
}

// A running EWMH window manager: its check window names itself (a stale one, left by a manager
// that died, does not), and it takes activation requests.
bool hasEwmhWindowManager(Display* display, Window root) {
  const auto check = cardinalProperty(display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (!check || *check == None || cardinalProperty(display, *check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) != check) {
    return false;
  }
  const Atom activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
  if (activeWindow == None) return false;
  for (unsigned long atom : longListProperty(display, root, "_NET_SUPPORTED", XA_ATOM)) {
    if (atom == activeWindow) return true;
  }
  return false;
}

// The process of the client that made the window, as the X server knows it (X-Resource 1.2):
// none for a remote client, a server without the extension, or a window that is gone.
std::optional<std::int32_t> clientProcess(Display* display, Window window) {
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XResQueryExtension(display, &event, &error)) return std::nullopt;
  clearTrappedError(display);
  if (!XResQueryVersion(display, &major, &minor) || trappedError(display) != Success ||
      (major < 1 || (major == 1 && minor < 2))) {
    return std::nullopt;
  }
  XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  clearTrappedError(display);
  const Status status = XResQueryClientIds(display, 1, &spec, &count, &values);
  std::optional<std::int32_t> pid;
  if (status == Success && trappedError(display) == Success) {
    for (long i = 0; i < count && !pid; ++i) {
      if (XResGetClientIdType(&values[i]) != XRES_CLIENT_ID_PID) continue;
      if (const pid_t found = XResGetClientPid(&values[i]); found > 0) pid = static_cast<std::int32_t>(found);
    }
  }
  if (values) XResClientIdsDestroy(count, values);
  return pid;
}

bool windowExists(Display* display, Window window) {
  XWindowAttributes attributes{};
  clearTrappedError(display);
  const Status ok = XGetWindowAttributes(display, window, &attributes);
  return ok && trappedError(display) == Success;
}

enum class ProcessState { gone, running, terminated };

// From /proc: a zombie (or a process being torn down) has ended though its entry remains.
ProcessState processState(std::int32_t pid) {
  if (pid < 1) return ProcessState::gone;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!stat || !std::getline(stat, line)) return ProcessState::gone;
  // The command name in parentheses may itself hold ")"; the state follows the last one.
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return ProcessState::gone;
  const char state = line[close + 2];
  return state == 'Z' || state == 'X' || state == 'x' ? ProcessState::terminated : ProcessState::running;
}

}  // namespace

X11Workspace::X11Workspace(std::shared_ptr<X11DesktopConnection> connection, IdentifierRule isBundleIdentifier)
    : connection_(std::move(connection)), isBundleIdentifier_(std::move(isBundleIdentifier)) {}

std::optional<X11Workspace::WindowOwner> X11Workspace::ownerOfWindow(unsigned long start, bool named,
                                                                  bool withClass) const {
  Display* display = connection_->display();
  if (!display) return std::nullopt;
  WindowOwner owner;
  // The focus can sit on a child window; the process and the class are named on the top level.
  std::optional<std::string> firstClass;
  for (std::optional<Window> window = start; window; window = parentOf(display, *window)) {
    if (withClass && named && !firstClass) firstClass = windowClass(display, *window);
    const auto pid = cardinalProperty(display, *window, "_NET_WM_PID");
    if (!pid) continue;
    if (*pid == 0 || *pid > 0x7fffffffUL) return std::nullopt;
    owner.processIdentifier = static_cast<std::int32_t>(*pid);
    // The start window's class was read already: a second read would ask the server again.
    if (withClass) owner.windowClass = *window == start && named ? firstClass : windowClass(display, *window);
    return owner;
  }
  owner.windowClass = std::move(firstClass);
  // No window names a process. Only a window the desktop named as the keyboard's may stand
  // for its client: an ancestor can be the window manager's frame.
  if (!named || !windowExists(display, start)) return std::nullopt;
  owner.processIdentifier = clientProcess(display, start).value_or(0);
  return owner;
}

std::optional<RunningApplication> X11Workspace::applicationOfWindow(unsigned long start, bool active,
                                                                   bool named) const {
  auto owner = ownerOfWindow(start, named, true);
  if (!owner) return std::nullopt;
  RunningApplication application;
  application.isActive = active;
  if (named) application.window = start;
  application.processIdentifier = owner->processIdentifier;
  application.windowClass = owner->windowClass;
  if (owner->windowClass && isBundleIdentifier_(*owner->windowClass)) {
    application.bundleIdentifier = std::move(owner->windowClass);
  }
  application.isTerminated = application.processIdentifier != 0 &&
                             processState(application.processIdentifier) != ProcessState::running;
  return application;
}

std::optional<unsigned long> X11Workspace::focusedWindow(bool& named) const {
  Display* display = connection_->display();
  if (!display) return std::nullopt;
  const Window root = DefaultRootWindow(display);
  if (auto active = cardinalProperty(display, root, "_NET_ACTIVE_WINDOW"); active && *active != None) {
    named = true;
    return *active;
  }
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  if (focus == None || focus == PointerRoot || focus == root) return std::nullopt;
  // A window manager that names no active window may hold the focus on a window of its own.
  named = !hasEwmhWindowManager(display, root);
  return focus;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const {
  bool named = false;
  const auto window = focusedWindow(named);
  if (!window) return std::nullopt;
  return applicationOfWindow(*window, true, named);
}

std::optional<std::int32_t> X11Workspace::frontmostProcessIdentifier() const {
  bool named = false;
  const auto window = focusedWindow(named);
  if (!window) return std::nullopt;
  auto owner = ownerOfWindow(*window, named, false);
  if (!owner) return std::nullopt;
  return owner->processIdentifier;
}

std::optional<RunningApplication> X11Workspace::runningApplication(std::int32_t processIdentifier) const {
  const ProcessState state = processState(processIdentifier);
  if (state == ProcessState::gone) return std::nullopt;
  // A process without a window (or without a server to ask) still runs, with no identifier.
  if (auto front = frontmostApplication(); front && front->processIdentifier == processIdentifier) return front;
  if (auto window = topLevelOfProcess(processIdentifier, false)) {
    if (auto found = applicationOfWindow(*window, false)) return found;
  }
  return RunningApplication{processIdentifier, std::nullopt, false, state == ProcessState::terminated};
}

std::optional<unsigned long> X11Workspace::topLevelOfProcess(std::int32_t processIdentifier, bool managedOnly) const {
  Display* display = connection_->display();
  if (!display || processIdentifier < 1) return std::nullopt;
  const Window root = DefaultRootWindow(display);
  std::vector<Window> topLevels;
  if (managedOnly) {
    // Bottom to top: the topmost window is the last.
    topLevels = longListProperty(display, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    std::reverse(topLevels.begin(), topLevels.end());
  } else {
    topLevels = clientList(display, root);
  }
  if (topLevels.empty() && !managedOnly) {
    Window rootReturn = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    clearTrappedError(display);
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) && trappedError(display) == Success) {
      topLevels.assign(children, children + std::min(count, maximumTopLevels));
    }
    if (children) XFree(children);
  }
  for (Window window : topLevels) {
    const auto pid = cardinalProperty(display, window, "_NET_WM_PID");
    if (pid && *pid == static_cast<unsigned long>(processIdentifier)) return window;
  }
  return std::nullopt;
}

bool X11Workspace::activateApplication(std::int32_t processIdentifier) {
  if (processState(processIdentifier) != ProcessState::running) return false;
  Display* display = connection_->display();
  if (!display) return false;
  const Window root = DefaultRootWindow(display);
  if (!hasEwmhWindowManager(display, root)) return false;
  const auto window = topLevelOfProcess(processIdentifier, true);
  if (!window) return false;
  // Source 2: a direct user action (the user closed our window to go back), which window
  // managers let through their focus-stealing prevention. Nothing is waited for.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = *window;
  event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;
  event.xclient.data.l[1] = CurrentTime;
  event.xclient.data.l[2] = None;
  clearTrappedError(display);
  const Status sent =
      XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
  return sent != 0 && !connection_->isLost();
}

}  // namespace kiv
