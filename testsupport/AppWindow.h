#pragma once
// A user's application in desktop tests: a program of its own with one plain X11 window of a
// given WM_CLASS class, on $DISPLAY. The window takes pasted text (Ctrl+V, from the CLIPBOARD)
// and records the keys it receives; it shows assistive technology nothing. Ended by its process
// id when the object goes.
#include <sys/types.h>

#include <string>

namespace kiv::testing {

class AppWindow {
 public:
  struct Options {
    // Without it the window sets no _NET_WM_PID, as many older X11 programs do.
    bool namesProcess = true;
  };
  // `windowClass` empty: the window has no WM_CLASS. Throws std::runtime_error when the window
  // is not mapped within 15 s.
  explicit AppWindow(const std::string& windowClass, Options options);
  explicit AppWindow(const std::string& windowClass) : AppWindow(windowClass, Options{}) {}
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  pid_t pid() const { return pid_; }
  unsigned long window() const { return window_; }

  // The text pasted into the window so far.
  std::string text();
  // The key events the window received since the last call: "+135" a press and "-135" a
  // release of X key code 135, space separated; "none" when there were none.
  std::string receivedKeys();
  // Asks the window manager to activate the window and gives it the input focus.
  void focus();

  // Kills the program, waits for its death and leaves it unreaped, a zombie, until `reap`.
  void killWithoutReaping();
  void reap();

 private:
  pid_t pid_ = -1;
  int toProgram_ = -1;
  int fromProgram_ = -1;
  unsigned long window_ = 0;
  std::string pending_;
  // One command and its one-line answer; throws when no answer comes within 15 s.
  std::string command(const std::string& line);
  std::string readLine();
};

}  // namespace kiv::testing
