#include "textcore/VoicePushToTalkShortcut.h"

#include "textcore/VoiceL10n.h"

namespace kiv {

namespace {
constexpr std::uint16_t kRightCommand = 54;
constexpr std::uint16_t kSpace = 49;
constexpr std::uint16_t kHighestKeyCode = 127;
}  // namespace

const std::set<std::uint16_t>& VoicePushToTalkShortcut::modifierKeyCodes() {
  // Right Command, Command, Shift, right Shift, Caps Lock, Option, right Option, Control,
  // right Control, Function.
  static const std::set<std::uint16_t> codes{54, 55, 56, 60, 57, 58, 61, 59, 62, 63};
  return codes;
}

const std::set<std::uint16_t>& VoicePushToTalkShortcut::functionKeyCodes() {
  // F1 to F20.
  static const std::set<std::uint16_t> codes{122, 120, 99,  118, 96,  97, 98, 100, 101, 109,
                                             103, 111, 105, 107, 113, 106, 64, 79, 80,  90};
  return codes;
}

VoicePushToTalkShortcut::Validation VoicePushToTalkShortcut::validation() const {
  if (keyCode > kHighestKeyCode) return Validation::keyCodeOutOfRange;
  if (modifiers.rawValue > VoiceShortcutModifiers::allowed.rawValue) return Validation::unsupportedModifiers;
  if (*this == defaultShortcut) return Validation::valid;
  // A modifier cannot be the main key; right Command is only accepted in the exact form above.
  if (modifierKeyCodes().contains(keyCode)) return Validation::modifierKey;
  if (keyCode == kSpace && !modifiers.isEmpty()) {
    return *this == exactUndo ? Validation::reservedForExactUndo : Validation::valid;
  }
  if (!modifiers.isEmpty()) return Validation::valid;
  return functionKeyCodes().contains(keyCode) ? Validation::valid : Validation::modifierRequired;
}

std::optional<VoicePushToTalkShortcut::ModifierOnlyKey> VoicePushToTalkShortcut::modifierOnlyKey() const {
  if (keyCode == kRightCommand && modifiers == VoiceShortcutModifiers::command) return ModifierOnlyKey::rightCommand;
  return std::nullopt;
}

std::optional<std::string> localizedErrorDescription(VoicePushToTalkShortcut::Validation validation) {
  using V = VoicePushToTalkShortcut::Validation;
  switch (validation) {
    case V::valid:
      return std::nullopt;
    case V::keyCodeOutOfRange:
    case V::unsupportedModifiers:
      return VoiceL10n::format("That shortcut is not supported.");
    case V::modifierKey:
      return VoiceL10n::format("Only Right Command can be used by itself. Choose a key combination otherwise.");
    case V::modifierRequired:
      return VoiceL10n::format("Add Command, Control, Option, or Shift. F1–F20 may be used alone.");
    case V::reservedForExactUndo:
      return VoiceL10n::format("That shortcut is reserved for Exact Undo.");
  }
  return std::nullopt;
}

}  // namespace kiv
