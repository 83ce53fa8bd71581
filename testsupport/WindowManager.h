#pragma once
// A window manager for desktop tests: openbox on $DISPLAY, which keeps `_NET_ACTIVE_WINDOW`
// and the stacking list and honours activation requests. Ready once it manages windows;
// stopped by its own process id when the object goes.
#include <sys/types.h>

namespace kiv::testing {

class WindowManager {
 public:
  // Throws std::runtime_error when openbox cannot start or is not ready within 15 s.
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace kiv::testing
