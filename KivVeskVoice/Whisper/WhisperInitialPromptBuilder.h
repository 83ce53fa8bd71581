#pragma once
// The decoder's initial prompt from the session's recognition terms: at most 100 non-empty
// terms of at most 64 Unicode scalars each, joined by ", ", at most 512 scalars in all.
#include <string>
#include <string_view>
#include <vector>

namespace kiv::WhisperInitialPromptBuilder {

inline constexpr std::size_t maximumTermScalars = 64;
inline constexpr std::size_t maximumTerms = 100;
inline constexpr std::size_t maximumPromptScalars = 512;

// The locale does not change the prompt; it is taken so callers need not know that.
std::string make(std::string_view localeIdentifier, const std::vector<std::string>& contextualStrings);

}  // namespace kiv::WhisperInitialPromptBuilder
