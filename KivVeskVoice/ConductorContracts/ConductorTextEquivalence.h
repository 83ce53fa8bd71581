#pragma once
// Text equality of the Conductor's results: canonically equivalent texts are equal (an "é"
// written precomposed or as "e" and a combining accent), as the results' readers compare them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// Byte-equal texts are equal; otherwise both must be valid UTF-8 with the same NFC form.
bool canonicallyEquivalent(std::string_view a, std::string_view b);
inline bool canonicallyEquivalent(const std::string& a, const std::string& b) {
  return canonicallyEquivalent(std::string_view(a), std::string_view(b));
}
bool canonicallyEquivalent(const std::optional<std::string>& a, const std::optional<std::string>& b);
bool canonicallyEquivalent(const std::vector<std::string>& a, const std::vector<std::string>& b);

}  // namespace kiv
