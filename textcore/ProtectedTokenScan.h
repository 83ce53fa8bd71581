#pragma once
// The scan behind RewriteSafetyPolicy::protectedTokens. Callers use the policy; this entry point
// exists so tests can check that the fast walk finds exactly what ICU's plain find loop finds.
#include "textcore/ProtectedToken.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kiv {

std::vector<ProtectedToken> scanProtectedTokens(std::string_view text, std::int64_t maxInputScalars,
                                                bool useStartFilters);

}  // namespace kiv
