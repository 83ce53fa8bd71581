#pragma once
// Synthetic key events posted to whatever has keyboard focus, as if typed on the keyboard. Keys
// are virtual key codes (see X11KeyTable); flags are EventModifierFlags.
#include <cstdint>
#include <optional>

namespace kiv {

class KeyEventPoster {
 public:
  struct KeyEvent {
    std::uint16_t virtualKeyCode = 0;
    bool keyDown = true;
    std::uint64_t flags = 0;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
  };

  virtual ~KeyEventPoster() = default;
  // An event ready to post; none when the event source or the event cannot be created.
  virtual std::optional<KeyEvent> makeKeyEvent(std::uint16_t virtualKeyCode, bool keyDown, std::uint64_t flags) = 0;
  virtual void post(const KeyEvent& event) = 0;
};

}  // namespace kiv
