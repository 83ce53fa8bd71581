#pragma once
// What one key event means to the shortcut recorder while it records. Pure: the widget reads
// the key code and the flags from the event and acts on the decision.
#include <cstdint>
#include <type_traits>
#include <variant>

#include "textcore/VoicePushToTalkShortcut.h"

namespace kiv {

struct VoiceShortcutRecorderInputDecision {
  struct Shortcut {
    VoicePushToTalkShortcut shortcut;
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
  };
  struct Ignore {
    friend bool operator==(const Ignore&, const Ignore&) = default;
  };
  struct Cancel {
    friend bool operator==(const Cancel&, const Cancel&) = default;
  };
  struct RestoreDefault {
    friend bool operator==(const RestoreDefault&, const RestoreDefault&) = default;
  };
  // Declaration order of the cases.
  using Value = std::variant<Shortcut, Ignore, Cancel, RestoreDefault>;

  Value value;

  template <class C>
  requires std::is_constructible_v<Value, C>
  VoiceShortcutRecorderInputDecision(C c) : value(std::move(c)) {}  // NOLINT: a decision is its case

  friend bool operator==(const VoiceShortcutRecorderInputDecision&, const VoiceShortcutRecorderInputDecision&) = default;
};

namespace VoiceShortcutRecorderEventInterpreter {

// Control, Option, Shift and Command among the event's flags; the Function flag is never a
// shortcut modifier.
VoiceShortcutModifiers modifiers(std::uint64_t modifierFlags);

// A modifier key changed (`modifierFlags` are the flags after the change): only a lone
// modifier going down becomes a shortcut, which validation then judges.
VoiceShortcutRecorderInputDecision modifierDecision(std::uint16_t keyCode, std::uint64_t modifierFlags);

// Any other key went down. Escape cancels and Delete or Forward Delete restore the default,
// but only without modifiers: with one they are ordinary shortcuts.
VoiceShortcutRecorderInputDecision keyDownDecision(std::uint16_t keyCode, std::uint64_t modifierFlags, bool isRepeat);

}  // namespace VoiceShortcutRecorderEventInterpreter

}  // namespace kiv
