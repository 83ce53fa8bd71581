// A plain X11 top-level window that plays a user's application in desktop tests: its WM_CLASS
// class is the first argument ("-" for none), its _NET_WM_PID this process unless the second
// argument is "nopid" (as many older X11 programs have it). Prints the window's id once the
// window is mapped, then lives until its standard input closes.
//
// It behaves as a one-line text field with no accessibility: Ctrl+V asks the CLIPBOARD owner for
// UTF8_STRING and appends what comes. It answers one line per command read on standard input:
// "text" prints the text so far; "keys" prints the key events it received since the last
// "keys" ("+135" a press, "-135" a release of key code 135), or "none"; "focus" asks the window
// manager to activate the window and sets the input focus on it, then prints "ok".
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string readProperty(Display* display, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 8) {
    text.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data) XFree(data);
  return text;
}

void activate(Display* display, Window root, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
}

}  // namespace

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  const Window root = DefaultRootWindow(display);
  const Window window = XCreateSimpleWindow(display, root, 20, 20, 240, 120, 0, 0, 0xffffff);
  std::string name = "kivappwindow";
  std::string windowClass = argc > 1 ? argv[1] : "-";
  const bool namesProcess = !(argc > 2 && std::strcmp(argv[2], "nopid") == 0);
  if (windowClass != "-") {
    XClassHint hint{name.data(), windowClass.data()};
    XSetClassHint(display, window, &hint);
  }
  XStoreName(display, window, ("KivVoice test " + windowClass).c_str());
  if (namesProcess) {
    const unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
  }
  XWMHints hints{};
  hints.flags = InputHint;
  hints.input = True;
  XSetWMHints(display, window, &hints);
  XSelectInput(display, window, StructureNotifyMask | KeyPressMask | KeyReleaseMask);
  XMapWindow(display, window);
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == MapNotify && event.xmap.window == window) break;
  }
  std::printf("%lu\n", window);
  std::fflush(stdout);

  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom pasted = XInternAtom(display, "KIV_PASTED", False);
  std::string text;
  std::string keys;
  std::string input;

  auto handleEvents = [&] {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == KeyPress || event.type == KeyRelease) {
        keys += (keys.empty() ? "" : " ") + std::string(event.type == KeyPress ? "+" : "-") +
                std::to_string(event.xkey.keycode);
        if (event.type == KeyPress && (event.xkey.state & ControlMask) && XLookupKeysym(&event.xkey, 0) == XK_v) {
          XConvertSelection(display, clipboard, utf8, pasted, window, event.xkey.time);
          XFlush(display);
        }
      } else if (event.type == SelectionNotify && event.xselection.property != None) {
        text += readProperty(display, window, event.xselection.property);
      }
    }
  };

  pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
  for (;;) {
    handleEvents();
    if (poll(fds, 2, -1) < 0) break;
    if (fds[0].revents) {
      char buffer[256];
      const ssize_t n = read(0, buffer, sizeof buffer);
      if (n <= 0) break;
      input.append(buffer, static_cast<std::size_t>(n));
      for (auto end = input.find('\n'); end != std::string::npos; end = input.find('\n')) {
        const std::string command = input.substr(0, end);
        input.erase(0, end + 1);
        // Everything the server sent before the question counts.
        XSync(display, False);
        handleEvents();
        std::string answer = "?";
        if (command == "text") {
          answer = text;
        } else if (command == "keys") {
          answer = keys.empty() ? "none" : keys;
          keys.clear();
        } else if (command == "focus") {
          activate(display, root, window);
          answer = "ok";
        }
        std::printf("%s\n", answer.c_str());
        std::fflush(stdout);
      }
    }
    if (fds[1].revents & (POLLHUP | POLLERR)) break;
  }
  XCloseDisplay(display);
  return 0;
}
