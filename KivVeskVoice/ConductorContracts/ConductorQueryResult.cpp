#include "KivVeskVoice/ConductorContracts/ConductorQueryResult.h"

#include <algorithm>

namespace kiv {

bool urlsAreSecure(std::span<const std::optional<ConductorURL>> urls) {
  return std::ranges::all_of(urls, [](const std::optional<ConductorURL>& url) {
    return !url || (url->hasHTTPSScheme() && url->host().has_value());
  });
}

}  // namespace kiv
