// A plain X11 top-level window that plays a user's application in desktop tests: its WM_CLASS
// class is the first argument ("-" for none), its _NET_WM_PID this process. Prints the window's
// id once the window is mapped, then lives until its standard input closes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  const Window root = DefaultRootWindow(display);
  const Window window = XCreateSimpleWindow(display, root, 20, 20, 240, 120, 0, 0, 0xffffff);
  std::string name = "kivappwindow";
  std::string windowClass = argc > 1 ? argv[1] : "-";
  if (windowClass != "-") {
    XClassHint hint{name.data(), windowClass.data()};
    XSetClassHint(display, window, &hint);
  }
  XStoreName(display, window, ("KivVoice test " + windowClass).c_str());
  const unsigned long pid = static_cast<unsigned long>(getpid());
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XSelectInput(display, window, StructureNotifyMask);
  XMapWindow(display, window);
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == MapNotify && event.xmap.window == window) break;
  }
  std::printf("%lu\n", window);
  std::fflush(stdout);

  pollfd fds[2] = {{0, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
    }
    if (poll(fds, 2, -1) < 0) break;
    if (fds[0].revents) {
      char buffer[64];
      if (read(0, buffer, sizeof buffer) <= 0) break;
    }
    if (fds[1].revents & (POLLHUP | POLLERR)) break;
  }
  XCloseDisplay(display);
  return 0;
}
