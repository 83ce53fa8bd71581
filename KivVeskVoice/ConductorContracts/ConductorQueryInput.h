#pragma once
// The one rule that bounds every query text before it leaves the application or enters a
// result: trimmed at both ends, then refused (never cut) when empty, longer than the caller's
// bound, or holding a control or format character. Each caller picks its bound and turns a
// refusal into its own error.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::ConductorQueryInput {

// Trims Unicode white space (category Z) and U+0009..U+000D, U+0085 from both ends; nothing
// inside changes. Answers nothing for an empty trimmed text, one of more than `maximumScalars`
// Unicode scalars (a bound of 0 or less refuses everything), one with a Cc or Cf scalar, and
// text that is not valid UTF-8.
std::optional<std::string> normalized(std::string_view text, std::int64_t maximumScalars);

}  // namespace kiv::ConductorQueryInput
