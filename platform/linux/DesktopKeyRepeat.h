#pragma once
// The desktop's key auto-repeat, as GNOME keeps it (org.gnome.desktop.peripherals.keyboard):
// how long a key is held before it repeats, and how often it repeats then. Read in-process
// through GSettings; absent where that schema is not installed.
#include <chrono>
#include <optional>

namespace kiv {

struct DesktopKeyRepeat {
  std::chrono::milliseconds delay;
  std::chrono::milliseconds interval;
};

std::optional<DesktopKeyRepeat> readDesktopKeyRepeat();

}  // namespace kiv
