#include "KivVeskVoice/ConductorBackends/WikidataStructuredFactParser.h"

#include "KivVeskVoice/ConductorBackends/KnowledgeSearchReplies.h"
#include "KivVeskVoice/ConductorContracts/ConductorQueryInput.h"
#include "common/CLocale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace kiv::WikidataStructuredFactParser {
namespace {

// The concept URIs Wikidata writes into a quantity's unit for metre and kilometre.
constexpr std::string_view kMetreUnit = "http://www.wikidata.org/entity/Q11573";
constexpr std::string_view kKilometreUnit = "http://www.wikidata.org/entity/Q828224";

constexpr std::int64_t kMaximumTitleScalars = 300;

const WikidataEntityDataResponse::Entity* entityIn(const WikidataEntityDataResponse& document,
                                                   std::string_view entityID) {
  auto found = document.entities.find(std::string(entityID));
  return found == document.entities.end() ? nullptr : &found->second;
}

std::string sitelinkSite(std::string_view language) {
  for (std::string_view known : {"ja", "zh", "ko", "de", "fr", "es"})
    if (language == known) return std::string(known) + "wiki";
  return "enwiki";
}

// The C locale's floating-point syntax whatever the process locale is: one leading sign
// allowed, no white space before, nothing after, finite only.
std::optional<double> amountValue(const std::string& text) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, cLocale());
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> wikipediaSitelinkTitle(std::string_view document, std::string_view entityID,
                                                  std::string_view language) {
  auto decoded = WikidataEntityDataResponse::decode(document);
  if (!decoded) return std::nullopt;
  const auto* entity = entityIn(*decoded, entityID);
  if (!entity) return std::nullopt;
  auto link = entity->sitelinks.find(sitelinkSite(language));
  if (link == entity->sitelinks.end()) return std::nullopt;
  return ConductorQueryInput::normalized(link->second.title, kMaximumTitleScalars);
}

std::optional<double> elevationMeters(std::string_view document, std::string_view entityID) {
  auto decoded = WikidataEntityDataResponse::decode(document);
  if (!decoded) return std::nullopt;
  const auto* entity = entityIn(*decoded, entityID);
  if (!entity) return std::nullopt;

  const auto& statements = entity->claims.elevation;
  const bool anyPreferred = std::ranges::any_of(statements, [](const auto& claim) { return claim.rank == "preferred"; });
  const std::string_view wantedRank = anyPreferred ? "preferred" : "normal";

  std::vector<double> values;
  for (const auto& claim : statements) {
    if (claim.rank != wantedRank || !claim.mainsnak.datavalue) continue;
    const auto& quantity = claim.mainsnak.datavalue->value;
    auto amount = amountValue(quantity.amount);
    if (!amount) continue;
    double meters = 0;
    if (quantity.unit == kMetreUnit) {
      meters = *amount;
    } else if (quantity.unit == kKilometreUnit) {
      meters = *amount * 1000;
    } else {
      continue;
    }
    if (std::isfinite(meters)) values.push_back(meters);  // a huge kilometre value overflows
  }
  if (values.empty() || materiallyConflict(values)) return std::nullopt;
  return values.front();
}

bool materiallyConflict(std::span<const double> values) {
  if (values.empty()) return false;
  const auto [low, high] = std::ranges::minmax(values);
  const double tolerance = std::max(std::max(std::fabs(low), std::fabs(high)) * 0.01, 10.0);
  return high - low > tolerance;
}

}  // namespace kiv::WikidataStructuredFactParser
