#pragma once
// Translates between key codes and characters through the keyboard layout selected right now:
// the label a key shows, and the key that types a character (the guarded paste uses it to
// find the key that types "v"). Whoever shows a label again when the user switches layouts
// watches the layout's selectionChanged.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/KeyboardLayout.h"

namespace kiv {

class TISKeyboardLayoutTranslator {
 public:
  explicit TISKeyboardLayoutTranslator(const KeyboardLayout& layout) : layout_(&layout) {}

  // What the key types with no modifier held: 1 to 8 UTF-16 units, else absent.
  std::optional<std::string> unmodifiedLabel(std::uint16_t keyCode) const;
  // The first key code from 0 to 127 that types `character` with no modifier, compared after
  // composition and lower-casing (so "V" finds the key of "v"). Absent if none does.
  std::optional<std::uint16_t> unmodifiedKeyCode(std::string_view character) const;

 private:
  const KeyboardLayout* layout_;
};

}  // namespace kiv
