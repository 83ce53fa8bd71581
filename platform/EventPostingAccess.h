#pragma once
// Whether this process may post synthetic keyboard events to other applications.
namespace kiv {

class EventPostingAccess {
 public:
  virtual ~EventPostingAccess() = default;
  virtual bool mayPostEvents() const = 0;
  // False where the desktop offers no way at all to post them (Wayland): no permission would
  // help, so callers do not ask for one.
  virtual bool isAvailable() const { return true; }
};

}  // namespace kiv
