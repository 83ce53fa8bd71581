#pragma once
// One event of the shared modifier tap, as the modifier-only services read it.
#include <cstdint>
#include <optional>

namespace kiv {

struct ModifierOnlyEventSnapshot {
  enum class Kind { flagsChanged, keyDown, mouseDown, monitorInvalidated, other };
  Kind kind = Kind::other;
  std::optional<std::uint16_t> keyCode;
  std::uint64_t modifierFlagsRawValue = 0;
  friend constexpr bool operator==(const ModifierOnlyEventSnapshot&, const ModifierOnlyEventSnapshot&) = default;
};

}  // namespace kiv
