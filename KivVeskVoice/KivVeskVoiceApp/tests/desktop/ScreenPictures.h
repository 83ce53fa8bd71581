#pragma once
// Pictures of a program's windows on the scene's X server, saved as PNG: the program's mapped
// top-level windows found by their `_NET_WM_PID`, and the pixels of a window or of a part of
// the screen. Without a compositor the server holds every window's pixels as shown.
#include <QImage>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace kiv::testing::desktop {

// Programs make and drop windows as they start and end: a window gone between the listing and a
// question about it is no error of the test's (Xlib's default handler would end the process).
class IgnoredXErrors {
 public:
  IgnoredXErrors() : previous_(XSetErrorHandler([](Display*, XErrorEvent*) { return 0; })) {}
  ~IgnoredXErrors() { XSetErrorHandler(previous_); }
  IgnoredXErrors(const IgnoredXErrors&) = delete;
  IgnoredXErrors& operator=(const IgnoredXErrors&) = delete;

 private:
  XErrorHandler previous_;
};

// The window's title as UTF-8 (`_NET_WM_NAME`, UTF8_STRING); empty when it has none. WM_NAME,
// which XFetchName reads, is in the encoding of the program's locale (COMPOUND_TEXT where a
// Japanese locale exists), not the UTF-8 the tests compare with.
inline std::string windowTitle(Display* display, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 4096, False,
                         XInternAtom(display, "UTF8_STRING", False), &type, &format, &items, &after,
                         &data) == Success &&
      data && format == 8)
    title.assign(reinterpret_cast<const char*>(data), items);
  if (data) XFree(data);
  return title;
}

struct ShownWindow {
  Window window = 0;
  std::string title;
  bool overrideRedirect = false;
  int x = 0, y = 0, width = 0, height = 0;
};

// The program's top-level windows that are mapped and viewable, bottom to top.
inline std::vector<ShownWindow> shownWindows(Display* display, pid_t pid) {
  Window root = DefaultRootWindow(display), parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<ShownWindow> shown;
  const IgnoredXErrors ignored;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return shown;
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    bool ours = false;
    if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success && data && items == 1) {
      ours = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
    }
    if (data) XFree(data);
    if (!ours) continue;
    ShownWindow window{children[i], {}, attributes.override_redirect == True, attributes.x, attributes.y,
                       attributes.width, attributes.height};
    window.title = windowTitle(display, children[i]);
    shown.push_back(window);
  }
  if (children) XFree(children);
  return shown;
}

// The program's top-level window titled `title`, as this X server has it mapped; 0 when none.
// The desktop shows a window of the program's titled as Qt words it: followed by " — " and the
// program's name, unless it ends with that name.
inline Window topLevelWindow(Display* display, pid_t pid, const std::string& title) {
  for (const auto& shown : shownWindows(display, pid))
    if (shown.title == title || shown.title == title + " \u2014 KivVoice") return shown.window;
  return 0;
}

// The pixels of `width` × `height` at (x, y) of `window` as a PNG.
inline bool saveArea(Window window, int x, int y, int width, int height, const std::filesystem::path& file) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  bool saved = false;
  if (XImage* image = XGetImage(display, window, x, y, width, height, AllPlanes, ZPixmap)) {
    if (image->bits_per_pixel == 32) {
      const QImage picture(reinterpret_cast<const uchar*>(image->data), image->width, image->height,
                           image->bytes_per_line, QImage::Format_RGB32);
      std::filesystem::create_directories(file.parent_path());
      saved = picture.copy().save(QString::fromStdString(file.string()), "PNG");
    }
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return saved;
}

// The window's pixels as a PNG.
inline bool saveWindow(Window window, const std::filesystem::path& file) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XWindowAttributes attributes;
  bool known = false;
  {
    const IgnoredXErrors ignored;
    known = XGetWindowAttributes(display, window, &attributes);
  }
  XCloseDisplay(display);
  return known && saveArea(window, 0, 0, attributes.width, attributes.height, file);
}

// The program's top-level window titled `title`, brought to the top first (there is no window
// manager, and another of its windows may cover it), as a PNG.
inline bool saveRaisedWindow(pid_t pid, const std::string& title, const std::filesystem::path& file) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Window window = topLevelWindow(display, pid, title);
  if (window) {
    XRaiseWindow(display, window);
    XFlush(display);
  }
  XCloseDisplay(display);
  if (!window) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return saveWindow(window, file);
}

}  // namespace kiv::testing::desktop
