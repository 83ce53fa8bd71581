#pragma once
// The keyboard layout the user has selected right now: which text a key types. Keys are
// virtual key codes (see X11KeyTable for how they sit on the keyboard).
#include <cstdint>
#include <optional>
#include <string>

#include "common/Signal.h"

namespace kiv {

class KeyboardLayout {
 public:
  virtual ~KeyboardLayout() = default;

  // What the key types in the current layout with no modifier held, as UTF-8. A dead key gives
  // its own spacing character rather than waiting for the next key. Absent when there is no
  // current layout, the key is not on it, or it types nothing or more than 8 UTF-16 units.
  virtual std::optional<std::string> translateUnmodified(std::uint16_t virtualKeyCode) const = 0;

  // Emitted on the owner's thread after the user selected another layout.
  Signal<>& selectionChanged() { return selectionChanged_; }

 protected:
  Signal<> selectionChanged_;
};

}  // namespace kiv
