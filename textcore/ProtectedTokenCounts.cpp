#include "textcore/ProtectedTokenCounts.h"

#include "textcore/SafetyText.h"

namespace kiv::token_counts {

bool operator<(const TokenKey& a, const TokenKey& b) {
  if (a.kind != b.kind) return rawValue(a.kind) < rawValue(b.kind);
  // Byte order of UTF-8 is scalar order.
  return a.value < b.value;
}

TokenCounts count(const std::vector<ProtectedToken>& tokens) {
  TokenCounts counts;
  for (const auto& token : tokens) ++counts[TokenKey{token.kind, safety_text::nfc(token.value)}];
  return counts;
}

}  // namespace kiv::token_counts
