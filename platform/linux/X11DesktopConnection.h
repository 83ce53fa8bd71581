#pragma once
// One Xlib connection for the desktop questions asked from the main thread: which window has
// the keyboard and whose it is, synthetic key events through XTest, and whether another client
// holds the keyboard. Opened on first use and again after the server was lost; with no server
// every question gets its "cannot tell" answer.
#include <atomic>
#include <memory>
#include <string>

struct _XDisplay;

namespace kiv {

class X11DesktopConnection {
 public:
  // `display` empty: $DISPLAY.
  explicit X11DesktopConnection(std::string display = {});
  ~X11DesktopConnection();
  X11DesktopConnection(const X11DesktopConnection&) = delete;
  X11DesktopConnection& operator=(const X11DesktopConnection&) = delete;

  // The open connection, or null when no server answers.
  _XDisplay* display();
  // Whether the connection broke since it was opened; its answers mean nothing then.
  bool isLost() const { return lost_ && *lost_; }
  // Whether the server offers XTest (synthetic input).
  bool hasXTest();

 private:
  void close();

  std::string name_;
  _XDisplay* display_ = nullptr;
  std::shared_ptr<std::atomic<bool>> lost_;
  int xtest_ = -1;
};

}  // namespace kiv
