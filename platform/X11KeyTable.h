#pragma once
// The one translation between X11 keys and the virtual key codes and flag bits used everywhere
// above platform/. Keys match by position: the X key at the US position of A is virtual key 0,
// whatever the layout types there. X key codes are evdev codes plus 8. Modifiers map as
// Ctrl to Command, Alt to Option, Shift to Shift and Super to Control, so the right Ctrl key
// is right Command (virtual key 54). No X header is needed: these are plain numbers.
#include <cstdint>
#include <optional>

namespace kiv::X11KeyTable {

// The core X modifier state bits (Shift, Lock, Control, Mod1 to Mod5).
inline constexpr std::uint32_t shiftMask = 1u << 0;
inline constexpr std::uint32_t lockMask = 1u << 1;
inline constexpr std::uint32_t controlMask = 1u << 2;
inline constexpr std::uint32_t mod1Mask = 1u << 3;  // Alt
inline constexpr std::uint32_t mod2Mask = 1u << 4;  // Num Lock
inline constexpr std::uint32_t mod4Mask = 1u << 6;  // Super

// Absent for a key with no counterpart (the Function key has no X key code).
std::optional<std::uint16_t> virtualKeyCode(std::uint32_t x11KeyCode);
std::optional<std::uint32_t> x11KeyCode(std::uint16_t virtualKeyCode);

// X modifier state to flag bits and back. Num Lock and the level-shift modifiers have no flag
// and are dropped; device bits have no X state bit.
std::uint64_t modifierFlags(std::uint32_t xState);
std::uint32_t xModifierState(std::uint64_t flags);

// The modifier flag and device bit a modifier key sets while it is down (Caps Lock only its
// flag); 0 for any other key.
std::uint64_t modifierKeyFlags(std::uint16_t virtualKeyCode);

// The flags after a key event. X reports the state from before the event, so a modifier key's
// own flag is added on its press and removed on its release.
std::uint64_t flagsAfterKeyEvent(std::uint16_t virtualKeyCode, std::uint32_t xStateBefore, bool isPress);

}  // namespace kiv::X11KeyTable
