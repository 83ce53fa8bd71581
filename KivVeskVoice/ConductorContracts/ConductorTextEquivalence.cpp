#include "KivVeskVoice/ConductorContracts/ConductorTextEquivalence.h"

#include "common/TextUnits.h"
#include "textcore/SafetyText.h"

#include <algorithm>

namespace kiv {

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Repair would make two different broken texts equal; unequal bytes stay unequal.
  if (!isValidUtf8(a) || !isValidUtf8(b)) return false;
  return safety_text::nfc(a) == safety_text::nfc(b);
}

bool canonicallyEquivalent(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || canonicallyEquivalent(*a, *b);
}

bool canonicallyEquivalent(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return std::ranges::equal(a, b, [](const std::string& x, const std::string& y) {
    return canonicallyEquivalent(x, y);
  });
}

}  // namespace kiv
