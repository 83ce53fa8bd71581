#include "KivVeskVoice/ConductorContracts/ConductorQueryResult.h"

#include <algorithm>

namespace kiv {

bool urlsAreSecure(std::span<const std::optional<ConductorURL>> urls) {
  return std::ranges::all_of(urls, [](const std::optional<ConductorURL>& url) {
    if (!url) return true;
    std::string scheme = url->scheme();
    std::ranges::transform(scheme, scheme.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; });
    return scheme == "https" && url->host().has_value();
  });
}

}  // namespace kiv
