#include "KivVeskVoice/ConductorContracts/ConductorURL.h"

#include "conductorcore/ConductorValidation.h"

namespace kiv {

std::optional<ConductorURL> ConductorURL::parse(std::string_view text) {
  auto components = ConductorValidation::urlComponents(text);
  if (!components) return std::nullopt;
  ConductorURL url;
  url.absoluteString_ = std::string(text);
  url.scheme_ = std::move(components->scheme);
  if (components->hasAuthority && !components->host.empty()) url.host_ = std::move(components->host);
  return url;
}

bool ConductorURL::hasHTTPSScheme() const {
  std::string lower = scheme_;
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
  return lower == "https";
}

}  // namespace kiv
