#include "KivVeskVoice/ConductorContracts/ConductorQueryInput.h"

#include "common/TextUnits.h"
#include "textcore/SafetyText.h"

#include <unicode/uchar.h>

namespace kiv::ConductorQueryInput {

std::optional<std::string> normalized(std::string_view text, std::int64_t maximumScalars) {
  if (maximumScalars <= 0 || !isValidUtf8(text)) return std::nullopt;
  const std::string_view trimmed = safety_text::trimWhitespaceAndNewlines(text);
  if (trimmed.empty()) return std::nullopt;
  const auto bound = static_cast<std::size_t>(maximumScalars);
  if (safety_text::scalarCountUpTo(trimmed, bound) > bound) return std::nullopt;
  for (std::size_t pos = 0; pos < trimmed.size();)
    if (safety_text::inCategories(decodeScalar(trimmed, pos), U_GC_CC_MASK | U_GC_CF_MASK)) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace kiv::ConductorQueryInput
