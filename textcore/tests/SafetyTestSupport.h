#pragma once
// Readable test output for violation lists.
#include "textcore/RewriteSafetyViolation.h"
#include "textcore/TranslationSafetyPolicy.h"

#include <array>
#include <ostream>
#include <string>
#include <variant>

namespace kiv {

namespace safety_test {
template <class Case>
void describe(const Case& c, std::ostream* os) {
  if constexpr (requires { c.kind; }) *os << "(" << rawValue(c.kind) << ", \"" << c.value << "\")";
  if constexpr (requires { c.text; }) *os << "(\"" << c.text << "\")";
}

// A text of `n` copies of `piece`.
inline std::string repeated(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}
}  // namespace safety_test

inline void PrintTo(const RewriteSafetyViolation& v, std::ostream* os) {
  static constexpr std::array<const char*, 16> names = {
      "missingProtectedToken", "introducedProtectedToken", "introducedText", "removedText",
      "missingSymbol", "introducedSymbol", "nonFiniteConfidence", "confidenceOutOfRange",
      "sourceTooLong", "candidateTooLong", "emptyCandidate", "removedAllContent",
      "lengthRatioOutOfBounds", "reorderedContent", "unsafeControlCharacter", "changedSpeechAct"};
  *os << names[v.value.index()];
  std::visit([&](const auto& c) { safety_test::describe(c, os); }, v.value);
}

inline void PrintTo(const TranslationSafetyViolation& v, std::ostream* os) {
  static constexpr std::array<const char*, 7> names = {
      "missingProtectedToken", "introducedProtectedToken", "sourceTooLong", "candidateTooLong",
      "emptyCandidate", "lengthRatioOutOfBounds", "unsafeControlCharacter"};
  *os << names[v.value.index()];
  std::visit([&](const auto& c) { safety_test::describe(c, os); }, v.value);
}

}  // namespace kiv
