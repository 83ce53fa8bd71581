#pragma once
// A user's application in desktop tests: a program of its own with one plain X11 window of a
// given WM_CLASS class, on $DISPLAY. Ended by its process id when the object goes.
#include <sys/types.h>

#include <string>

namespace kiv::testing {

class AppWindow {
 public:
  // `windowClass` empty: the window has no WM_CLASS. Throws std::runtime_error when the window
  // is not mapped within 15 s.
  explicit AppWindow(const std::string& windowClass);
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  pid_t pid() const { return pid_; }
  unsigned long window() const { return window_; }

  // Kills the program, waits for its death and leaves it unreaped, a zombie, until `reap`.
  void killWithoutReaping();
  void reap();

 private:
  pid_t pid_ = -1;
  int toProgram_ = -1;
  unsigned long window_ = 0;
};

}  // namespace kiv::testing
