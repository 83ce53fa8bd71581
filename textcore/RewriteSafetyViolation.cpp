#include "textcore/RewriteSafetyViolation.h"

#include <unordered_set>

namespace kiv {

std::vector<RewriteSafetyViolation> firstOccurrences(const std::vector<RewriteSafetyViolation>& violations,
                                                     std::size_t limit) {
  std::vector<RewriteSafetyViolation> out;
  std::unordered_set<RewriteSafetyViolation> seen;
  for (const auto& violation : violations) {
    if (out.size() >= limit) break;
    if (seen.insert(violation).second) out.push_back(violation);
  }
  return out;
}

}  // namespace kiv

std::size_t std::hash<kiv::RewriteSafetyViolation>::operator()(const kiv::RewriteSafetyViolation& violation) const noexcept {
  std::size_t seed = violation.value.index();
  std::visit(
      [&](const auto& c) {
        if constexpr (requires { c.kind; }) seed = seed * 31 + static_cast<std::size_t>(c.kind);
        if constexpr (requires { c.value; }) seed = seed * 31 + std::hash<std::string>{}(c.value);
        if constexpr (requires { c.text; }) seed = seed * 31 + std::hash<std::string>{}(c.text);
      },
      violation.value);
  return seed;
}
