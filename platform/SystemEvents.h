#pragma once
// The desktop's notifications that the session controller follows while it runs: another
// keyboard input source was selected, the user session stopped being the active one (a user
// switch or a lock), the machine is about to sleep, the screens went to sleep, the screens or
// their arrangement changed, and the desktop's accessibility switch changed. Observers are
// called on the main executor.
#include "common/Signal.h"

#include <array>
#include <cstddef>
#include <functional>

namespace kiv {

class SystemEvents {
 public:
  enum class Notification {
    selectedInputSourceChanged,
    sessionResignedActive,
    willSleep,
    screensDidSleep,
    screenParametersChanged,
    accessibilityStatusChanged,
  };
  static constexpr std::size_t notificationCount = 6;

  virtual ~SystemEvents() = default;
  // `handler` runs each time the notification is posted, for as long as the connection lives.
  [[nodiscard]] virtual Connection observe(Notification notification, std::function<void()> handler) = 0;
};

// Posts to its observers on the calling thread, which must be the main executor's; the
// implementations feed it from their sources.
class SystemEventCenter : public SystemEvents {
 public:
  Connection observe(Notification notification, std::function<void()> handler) override {
    return signal(notification).connect([handler = std::move(handler)] { handler(); });
  }
  void post(Notification notification) const { signals_[static_cast<std::size_t>(notification)].emit(); }
  std::size_t observerCount(Notification notification) const {
    return signals_[static_cast<std::size_t>(notification)].slotCount();
  }

 private:
  Signal<>& signal(Notification notification) { return signals_[static_cast<std::size_t>(notification)]; }
  std::array<Signal<>, notificationCount> signals_;
};

}  // namespace kiv
