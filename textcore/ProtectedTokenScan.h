#pragma once
// The scan behind RewriteSafetyPolicy::protectedTokens. Callers use the policy; this entry point
// exists so tests can check that the fast walk finds exactly what ICU's plain find loop finds.
#include "textcore/ProtectedToken.h"

#include <unicode/unistr.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace kiv {

std::vector<ProtectedToken> scanProtectedTokens(std::string_view text, std::int64_t maxInputScalars,
                                                bool useStartFilters);

// The same scan for a caller that already holds the text, cut to the bound, in UTF-16 with its
// character boundaries as GraphemeSegmenter::boundaryBits gives them.
std::vector<ProtectedToken> scanProtectedTokens(const icu::UnicodeString& scanned,
                                                const std::vector<std::uint64_t>& boundaryBits);

}  // namespace kiv
