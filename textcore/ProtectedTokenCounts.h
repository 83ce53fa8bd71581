#pragma once
// Compares the protected tokens of two texts by kind and value, the way every check of model
// output does: a token counts as kept only when the other text holds it as often.
#include "textcore/ProtectedToken.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kiv::token_counts {

// Ordered by the kind's raw value ("codeIdentifier", "email", "number", "url"), then by value
// in canonical (NFC) form scalar by scalar; canonically equivalent values are one key.
struct TokenKey {
  ProtectedTokenKind kind;
  std::string value;  // NFC

  friend bool operator==(const TokenKey&, const TokenKey&) = default;
  friend bool operator<(const TokenKey& a, const TokenKey& b);
};

using TokenCounts = std::map<TokenKey, std::int64_t>;

TokenCounts count(const std::vector<ProtectedToken>& tokens);

// Calls `missing(key)` for each key, in key order, that `original` holds more often than
// `candidate`, then `introduced(key)` for each key the candidate holds more often. Either
// callback returns false to end the comparison at once.
template <class Missing, class Introduced>
void compare(const TokenCounts& original, const TokenCounts& candidate, Missing&& missing,
             Introduced&& introduced) {
  auto countIn = [](const TokenCounts& counts, const TokenKey& key) -> std::int64_t {
    auto it = counts.find(key);
    return it == counts.end() ? 0 : it->second;
  };
  for (const auto& [key, n] : original) {
    if (n > countIn(candidate, key) && !missing(key)) return;
  }
  for (const auto& [key, n] : candidate) {
    if (n > countIn(original, key) && !introduced(key)) return;
  }
}

// Appends a missing-token violation per key the candidate holds fewer of, then an
// introduced-token violation per key it holds more of, with no cap.
template <class Violation>
void appendViolations(const std::vector<ProtectedToken>& original, const std::vector<ProtectedToken>& candidate,
                      std::vector<Violation>& out) {
  compare(
      count(original), count(candidate),
      [&](const TokenKey& key) {
        out.push_back(typename Violation::MissingProtectedToken{key.kind, key.value});
        return true;
      },
      [&](const TokenKey& key) {
        out.push_back(typename Violation::IntroducedProtectedToken{key.kind, key.value});
        return true;
      });
}

}  // namespace kiv::token_counts
