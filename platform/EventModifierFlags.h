#pragma once
// The modifier flag bits of a key event, as every layer above platform/ uses them: one bit per
// modifier the user means, plus device bits that tell the left key from the right one. On this
// system Command is the Ctrl key, Option is Alt, Control is Super (X11KeyTable maps them).
#include <cstdint>

namespace kiv::EventModifierFlags {

inline constexpr std::uint64_t capsLock = 0x10000;
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t numericPad = 0x200000;
inline constexpr std::uint64_t help = 0x400000;
inline constexpr std::uint64_t function = 0x800000;

// Which physical key holds a modifier down.
inline constexpr std::uint64_t leftControlKey = 0x1;
inline constexpr std::uint64_t leftShiftKey = 0x2;
inline constexpr std::uint64_t rightShiftKey = 0x4;
inline constexpr std::uint64_t leftCommandKey = 0x8;
inline constexpr std::uint64_t rightCommandKey = 0x10;
inline constexpr std::uint64_t leftOptionKey = 0x20;
inline constexpr std::uint64_t rightOptionKey = 0x40;
inline constexpr std::uint64_t rightControlKey = 0x2000;

// The flag a modifier key (virtual key codes 54 to 63) sets while it is down, and its device
// bit; 0 for any other key. Caps Lock and Function have no device bit.
constexpr std::uint64_t ownFlag(std::uint16_t virtualKeyCode) {
  switch (virtualKeyCode) {
    case 54:
    case 55:
      return command;
    case 56:
    case 60:
      return shift;
    case 58:
    case 61:
      return option;
    case 59:
    case 62:
      return control;
    case 57:
      return capsLock;
    case 63:
      return function;
    default:
      return 0;
  }
}
constexpr std::uint64_t deviceFlag(std::uint16_t virtualKeyCode) {
  switch (virtualKeyCode) {
    case 54:
      return rightCommandKey;
    case 55:
      return leftCommandKey;
    case 56:
      return leftShiftKey;
    case 60:
      return rightShiftKey;
    case 58:
      return leftOptionKey;
    case 61:
      return rightOptionKey;
    case 59:
      return leftControlKey;
    case 62:
      return rightControlKey;
    default:
      return 0;
  }
}

}  // namespace kiv::EventModifierFlags
