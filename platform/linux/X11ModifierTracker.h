#pragma once
// Turns the raw key and button events of an X server into the tap's events: which modifier keys
// are down gives the flags word (by X11KeyTable's mapping, with the left and right device bits),
// a modifier key's press or release is a flags change, any other key's press a key down, and a
// button press a mouse down. The Function key sends nothing on PC keyboards, so a substitute key
// stands in for it (virtual key 63, flag 0x800000).
#include <bitset>
#include <cstdint>
#include <optional>

#include "platform/EventTap.h"

namespace kiv {

class X11ModifierTracker {
 public:
  // The virtual key code a key without a counterpart is reported with.
  static constexpr std::uint16_t unknownKeyCode = 0xFFFF;

  explicit X11ModifierTracker(std::optional<std::uint32_t> functionSubstitute = std::nullopt)
      : functionSubstitute_(functionSubstitute) {}

  void setFunctionSubstitute(std::optional<std::uint32_t> x11KeyCode) { functionSubstitute_ = x11KeyCode; }
  // Starts over from the keys down right now (X key codes) and the Caps Lock state.
  void reset(const std::bitset<256>& keysDown, bool capsLockOn);

  // Absent when the event means nothing to the tap (a release of an ordinary key, a scroll).
  std::optional<EventTap::Event> rawKey(std::uint32_t x11KeyCode, bool isPress);
  std::optional<EventTap::Event> rawButton(std::uint32_t button) const;

  std::uint64_t flags() const { return flags_; }

 private:
  std::optional<std::uint16_t> virtualKey(std::uint32_t x11KeyCode) const;
  void recompute();

  std::optional<std::uint32_t> functionSubstitute_;
  // Modifier keys down, by virtual key code (54 to 63).
  std::bitset<10> held_;
  bool capsLock_ = false;
  std::uint64_t flags_ = 0;
};

}  // namespace kiv
