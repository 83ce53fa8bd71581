#pragma once
// A listen-only tap on the key and mouse events of the whole login session: flag changes of the
// modifier keys, key presses and mouse-button presses, each with its key code and the modifier
// flags word (EventModifierFlags) after the event. Nothing is modified or swallowed.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>

namespace kiv {

class EventTap {
 public:
  // Event types, numbered as the tap's mask bits are.
  static constexpr std::int32_t leftMouseDown = 1;
  static constexpr std::int32_t rightMouseDown = 3;
  static constexpr std::int32_t keyDown = 10;
  static constexpr std::int32_t flagsChanged = 12;
  static constexpr std::int32_t otherMouseDown = 25;
  // Notices: the tap stopped delivering and stays off until enabled again.
  static constexpr std::int32_t tapDisabledByTimeout = -2;
  static constexpr std::int32_t tapDisabledByUserInput = -1;

  struct Event {
    std::int32_t type = 0;
    // The key's virtual key code; 0 for mouse events and notices.
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;
    friend constexpr bool operator==(const Event&, const Event&) = default;
  };
  using Callback = std::function<void(const Event&)>;

  virtual ~EventTap() = default;
  // Enables or disables delivery. Enabling a tap whose source went away tries to reach it again.
  virtual void setEnabled(bool enabled) = 0;
  virtual bool isEnabled() const = 0;
  // The keys the tap's subscribers hold as shortcuts, by virtual key code; each call replaces
  // the last. Where such a key is an ordinary key of the desktop that would also reach the
  // focused application (the Function key's stand-in on X11), the tap keeps its presses and
  // releases to itself while it is enabled; a modifier key is only listened to.
  virtual void setHeldKeys(const std::set<std::uint16_t>& virtualKeyCodes) { (void)virtualKeyCodes; }
};

// Makes taps. A tap delivers its events on the executor its factory was made with, and stops
// for good when destroyed.
class EventTapFactory {
 public:
  virtual ~EventTapFactory() = default;
  // Absent when no tap can be made (no event source reachable). A new tap starts disabled.
  virtual std::unique_ptr<EventTap> createListenOnlyTap(std::uint64_t eventMask, EventTap::Callback callback) = 0;
};

}  // namespace kiv
