#pragma once
// Writes a push-to-talk shortcut the way the user's own keyboard shows it: the modifier keys by
// name in a fixed order, then the key's label ("Ctrl+Shift+A"). The names are those of the keys
// pressed on this desktop: Ctrl stands for Command, Alt for Option, Super for Control (see
// platform/X11KeyTable.h). Keys that type no character (Space, arrows, the keypad, F-keys)
// have fixed names; a character key takes what the current layout types for it.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "textcore/VoicePushToTalkShortcut.h"

namespace kiv::ShortcutDisplayNameFormatter {

// Key code to label for the keys whose name does not come from the layout. Built on first use
// (its localized entries are looked up then) and never changed afterwards.
const std::unordered_map<std::uint16_t, std::string>& semanticKeyLabels();

// Each modifier with the name of its key, in the order they are written (Ctrl, Alt, Shift,
// Super). Built on first use, like the labels.
const std::vector<std::pair<VoiceShortcutModifiers, std::string>>& modifierKeyNames();

// `translatedKeyLabel` is what the current layout types for the key (not needed for the right
// Command default).
std::string displayName(const VoicePushToTalkShortcut& shortcut, const std::optional<std::string>& translatedKeyLabel);

// Cleans a layout's label: composed (NFC), at most 8 UTF-16 units, no control, white-space,
// unassigned or private-use character, upper-cased in the current locale unless that changes
// the number of characters. Absent when the label is unusable.
std::optional<std::string> normalizedTranslatedLabel(const std::optional<std::string>& label);

}  // namespace kiv::ShortcutDisplayNameFormatter
