#pragma once
// The push-to-talk shortcut: a macOS virtual key code plus the modifiers held with it, and the
// rules that decide which combinations may start a dictation. Key codes are plain numbers so
// this stays free of any platform header.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>

namespace kiv {

// Option set over an 8-bit raw value. Any raw value can be held; bits above the four known
// members are caught by shortcut validation rather than dropped here.
struct VoiceShortcutModifiers {
  std::uint8_t rawValue = 0;

  constexpr VoiceShortcutModifiers() = default;
  constexpr explicit VoiceShortcutModifiers(std::uint8_t raw) : rawValue(raw) {}
  constexpr VoiceShortcutModifiers(std::initializer_list<VoiceShortcutModifiers> members) {
    for (auto m : members) rawValue |= m.rawValue;
  }

  static const VoiceShortcutModifiers control;
  static const VoiceShortcutModifiers option;
  static const VoiceShortcutModifiers shift;
  static const VoiceShortcutModifiers command;
  static const VoiceShortcutModifiers allowed;

  constexpr bool isEmpty() const { return rawValue == 0; }
  constexpr bool contains(VoiceShortcutModifiers m) const { return (rawValue & m.rawValue) == m.rawValue; }
  constexpr bool isSubset(VoiceShortcutModifiers of) const { return (rawValue & ~of.rawValue) == 0; }
  constexpr bool isDisjoint(VoiceShortcutModifiers with) const { return (rawValue & with.rawValue) == 0; }

  constexpr VoiceShortcutModifiers unionWith(VoiceShortcutModifiers o) const {
    return VoiceShortcutModifiers(static_cast<std::uint8_t>(rawValue | o.rawValue));
  }
  constexpr VoiceShortcutModifiers intersection(VoiceShortcutModifiers o) const {
    return VoiceShortcutModifiers(static_cast<std::uint8_t>(rawValue & o.rawValue));
  }
  constexpr VoiceShortcutModifiers symmetricDifference(VoiceShortcutModifiers o) const {
    return VoiceShortcutModifiers(static_cast<std::uint8_t>(rawValue ^ o.rawValue));
  }
  constexpr VoiceShortcutModifiers subtracting(VoiceShortcutModifiers o) const {
    return VoiceShortcutModifiers(static_cast<std::uint8_t>(rawValue & ~o.rawValue));
  }

  // Mutating forms. insert and remove report what changed, as a set's insert and remove do:
  // insert whether the member was new, remove the part of it that was present.
  constexpr bool insert(VoiceShortcutModifiers m) {
    bool wasNew = !contains(m);
    rawValue |= m.rawValue;
    return wasNew;
  }
  constexpr std::optional<VoiceShortcutModifiers> remove(VoiceShortcutModifiers m) {
    auto present = intersection(m);
    rawValue = subtracting(m).rawValue;
    if (present.isEmpty()) return std::nullopt;
    return present;
  }
  constexpr std::optional<VoiceShortcutModifiers> update(VoiceShortcutModifiers m) {
    auto present = intersection(m);
    rawValue |= m.rawValue;
    if (present.isEmpty()) return std::nullopt;
    return present;
  }
  constexpr void formUnion(VoiceShortcutModifiers o) { rawValue |= o.rawValue; }
  constexpr void formIntersection(VoiceShortcutModifiers o) { rawValue &= o.rawValue; }
  constexpr void formSymmetricDifference(VoiceShortcutModifiers o) { rawValue ^= o.rawValue; }
  constexpr void subtract(VoiceShortcutModifiers o) { rawValue = subtracting(o).rawValue; }

  friend constexpr bool operator==(VoiceShortcutModifiers, VoiceShortcutModifiers) = default;
};

inline constexpr VoiceShortcutModifiers VoiceShortcutModifiers::control(std::uint8_t{1});
inline constexpr VoiceShortcutModifiers VoiceShortcutModifiers::option(std::uint8_t{2});
inline constexpr VoiceShortcutModifiers VoiceShortcutModifiers::shift(std::uint8_t{4});
inline constexpr VoiceShortcutModifiers VoiceShortcutModifiers::command(std::uint8_t{8});
inline constexpr VoiceShortcutModifiers VoiceShortcutModifiers::allowed(std::uint8_t{15});

struct VoicePushToTalkShortcut {
  // The one key that may serve alone, without a main key.
  enum class ModifierOnlyKey { rightCommand };

  enum class Validation {
    valid,
    keyCodeOutOfRange,
    unsupportedModifiers,
    modifierKey,
    modifierRequired,
    reservedForExactUndo,
  };

  std::uint16_t keyCode = 0;
  VoiceShortcutModifiers modifiers;

  constexpr VoicePushToTalkShortcut(std::uint16_t keyCode, VoiceShortcutModifiers modifiers)
      : keyCode(keyCode), modifiers(modifiers) {}

  // Right Command held alone.
  static const VoicePushToTalkShortcut defaultShortcut;
  // Option-Space, the earlier default that settings migrate away from once.
  static const VoicePushToTalkShortcut legacyOptionSpace;
  // Shift-Option-Space, kept for undoing the last insertion.
  static const VoicePushToTalkShortcut exactUndo;

  // Keys that are themselves modifiers, and F1 to F20.
  static const std::set<std::uint16_t>& modifierKeyCodes();
  static const std::set<std::uint16_t>& functionKeyCodes();

  Validation validation() const;
  bool isValid() const { return validation() == Validation::valid; }
  std::optional<ModifierOnlyKey> modifierOnlyKey() const;

  friend constexpr bool operator==(const VoicePushToTalkShortcut&, const VoicePushToTalkShortcut&) = default;
};

inline constexpr VoicePushToTalkShortcut VoicePushToTalkShortcut::defaultShortcut{
    54, VoiceShortcutModifiers::command};
inline constexpr VoicePushToTalkShortcut VoicePushToTalkShortcut::legacyOptionSpace{
    49, VoiceShortcutModifiers::option};
inline constexpr VoicePushToTalkShortcut VoicePushToTalkShortcut::exactUndo{
    49, {VoiceShortcutModifiers::option, VoiceShortcutModifiers::shift}};

// The sentence shown when a shortcut is refused; absent for a valid one.
std::optional<std::string> localizedErrorDescription(VoicePushToTalkShortcut::Validation validation);

}  // namespace kiv

template <>
struct std::hash<kiv::VoiceShortcutModifiers> {
  std::size_t operator()(kiv::VoiceShortcutModifiers m) const noexcept {
    return std::hash<std::uint8_t>{}(m.rawValue);
  }
};

template <>
struct std::hash<kiv::VoicePushToTalkShortcut> {
  std::size_t operator()(const kiv::VoicePushToTalkShortcut& s) const noexcept {
    std::size_t h = std::hash<std::uint16_t>{}(s.keyCode);
    return h ^ (std::hash<std::uint8_t>{}(s.modifiers.rawValue) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
  }
};
