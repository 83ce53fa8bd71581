#include "KivVeskVoice/HotKeysInsertion/VoiceShortcutRecorderEventInterpreter.h"

#include "platform/EventModifierFlags.h"

namespace kiv::VoiceShortcutRecorderEventInterpreter {

namespace {

namespace F = EventModifierFlags;
using Decision = VoiceShortcutRecorderInputDecision;

constexpr std::uint16_t kDelete = 51;
constexpr std::uint16_t kForwardDelete = 117;
constexpr std::uint16_t kEscape = 53;
constexpr std::uint16_t kCapsLock = 57;
constexpr std::uint16_t kFunction = 63;

}  // namespace

VoiceShortcutModifiers modifiers(std::uint64_t modifierFlags) {
  using M = VoiceShortcutModifiers;
  M result;
  if (modifierFlags & F::control) result.insert(M::control);
  if (modifierFlags & F::option) result.insert(M::option);
  if (modifierFlags & F::shift) result.insert(M::shift);
  if (modifierFlags & F::command) result.insert(M::command);
  return result;
}

Decision modifierDecision(std::uint16_t keyCode, std::uint64_t modifierFlags) {
  // Only the modifier keys count, Caps Lock aside.
  std::uint64_t own = keyCode == kCapsLock ? 0 : F::ownFlag(keyCode);
  if (own == 0) return Decision::Ignore{};
  if (!(modifierFlags & own)) return Decision::Ignore{};  // the key went up
  // Another modifier pressed while Function is held is not recorded.
  if (keyCode != kFunction && (modifierFlags & F::function)) return Decision::Ignore{};
  return Decision::Shortcut{VoicePushToTalkShortcut(keyCode, modifiers(modifierFlags))};
}

Decision keyDownDecision(std::uint16_t keyCode, std::uint64_t modifierFlags, bool isRepeat) {
  if (isRepeat) return Decision::Ignore{};
  auto held = modifiers(modifierFlags);
  if (!held.isEmpty()) return Decision::Shortcut{VoicePushToTalkShortcut(keyCode, held)};
  switch (keyCode) {
    case kDelete:
    case kForwardDelete:
      return Decision::RestoreDefault{};
    case kEscape:
      return Decision::Cancel{};
    default:
      return Decision::Shortcut{VoicePushToTalkShortcut(keyCode, held)};
  }
}

}  // namespace kiv::VoiceShortcutRecorderEventInterpreter
