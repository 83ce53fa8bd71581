#include "platform/linux/X11ModifierTracker.h"

#include "platform/EventModifierFlags.h"
#include "platform/X11KeyTable.h"

namespace kiv {

namespace {
namespace F = EventModifierFlags;
constexpr std::uint16_t kFirstModifier = 54;
constexpr std::uint16_t kCapsLock = 57;
constexpr std::uint16_t kFunction = 63;

bool isModifier(std::uint16_t vk) { return vk >= kFirstModifier && vk <= kFunction && F::ownFlag(vk) != 0; }
}  // namespace

std::optional<std::uint16_t> X11ModifierTracker::virtualKey(std::uint32_t x11KeyCode) const {
  if (functionSubstitute_ && *functionSubstitute_ == x11KeyCode) return kFunction;
  return X11KeyTable::virtualKeyCode(x11KeyCode);
}

void X11ModifierTracker::reset(const std::bitset<256>& keysDown, bool capsLockOn) {
  held_.reset();
  for (std::uint32_t x = 0; x < 256; ++x) {
    if (!keysDown[x]) continue;
    if (auto vk = virtualKey(x); vk && isModifier(*vk) && *vk != kCapsLock) held_[*vk - kFirstModifier] = true;
  }
  capsLock_ = capsLockOn;
  recompute();
}

void X11ModifierTracker::recompute() {
  std::uint64_t flags = capsLock_ ? F::capsLock : 0;
  for (std::uint16_t i = 0; i < held_.size(); ++i) {
    if (held_[i]) {
      const auto vk = static_cast<std::uint16_t>(kFirstModifier + i);
      flags |= F::ownFlag(vk) | F::deviceFlag(vk);
    }
  }
  flags_ = flags;
}

std::optional<EventTap::Event> X11ModifierTracker::rawKey(std::uint32_t x11KeyCode, bool isPress) {
  const auto vk = virtualKey(x11KeyCode);
  if (vk && isModifier(*vk)) {
    if (*vk == kCapsLock) {
      // The lock flips on the press; its release changes nothing.
      if (!isPress) return std::nullopt;
      capsLock_ = !capsLock_;
    } else {
      held_[*vk - kFirstModifier] = isPress;
    }
    recompute();
    return EventTap::Event{.type = EventTap::flagsChanged, .keyCode = *vk, .flags = flags_};
  }
  if (!isPress) return std::nullopt;
  return EventTap::Event{.type = EventTap::keyDown, .keyCode = vk.value_or(unknownKeyCode), .flags = flags_};
}

std::optional<EventTap::Event> X11ModifierTracker::rawButton(std::uint32_t button) const {
  switch (button) {
    case 1:
      return EventTap::Event{.type = EventTap::leftMouseDown, .flags = flags_};
    case 3:
      return EventTap::Event{.type = EventTap::rightMouseDown, .flags = flags_};
    case 4:
    case 5:
    case 6:
    case 7:
      return std::nullopt;  // wheel steps, not presses
    default:
      return EventTap::Event{.type = EventTap::otherMouseDown, .flags = flags_};
  }
}

}  // namespace kiv
